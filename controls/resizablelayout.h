#pragma once
// Anchored layout of a resizable window's child controls. Each child is anchored by two points
// given in per cent of the layout rectangle (its top-left and its bottom-right corner) plus the
// margins in pixels that it had from those points when the anchor was added. Every arrangement
// recomputes each child's rectangle from the current layout rectangle:
//
//   left  = W * tl.x / 100 + margin, right  = W * br.x / 100 + margin   (integer maths,
//   top   = H * tl.y / 100 + margin, bottom = H * br.y / 100 + margin    truncating)
//
// so a child anchored at (0, 0)-(100, 100) stretches with the window and one anchored at
// (100, 100) with NOANCHOR keeps its size and its distance to the bottom-right corner.
//
// Callback entries have no window: at arrangement the owner fills in the entry itself
// (ArrangeLayoutCallback), e.g. the property sheet places whichever page is active. They always
// come after the window entries, which are moved first.
//
// The owner (dialog, form view, page, sheet) adds anchors during its initialisation and calls
// ArrangeLayout on every resize once initialised. Qt repaints moved children itself and does
// not flicker, so the background clipping and the deferred batch of the original design are
// not needed here.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

// An anchor point in per cent of the layout rectangle.
struct CAnchor {
  int x;
  int y;
  friend bool operator==(const CAnchor&, const CAnchor&) = default;
};

inline constexpr CAnchor TOP_LEFT{0, 0};
inline constexpr CAnchor TOP_CENTER{50, 0};
inline constexpr CAnchor TOP_RIGHT{100, 0};
inline constexpr CAnchor MIDDLE_LEFT{0, 50};
inline constexpr CAnchor MIDDLE_CENTER{50, 50};
inline constexpr CAnchor MIDDLE_RIGHT{100, 50};
inline constexpr CAnchor BOTTOM_LEFT{0, 100};
inline constexpr CAnchor BOTTOM_CENTER{50, 100};
inline constexpr CAnchor BOTTOM_RIGHT{100, 100};
// As a bottom-right anchor: none, the top-left anchor serves for both corners (move only).
inline constexpr CAnchor NOANCHOR{-1, -1};

// One anchored child, or one callback entry (no window, callback id not 0).
struct LayoutInfo {
  QPointer<QWidget> hWnd;
  int nCallbackID = 0;
  CAnchor sizeTypeTL{0, 0};
  QPoint sizeMarginTL;
  CAnchor sizeTypeBR{0, 0};
  QPoint sizeMarginBR;
};

class CResizableLayout {
 public:
  virtual ~CResizableLayout() = default;

  // Anchors `child` (a descendant of the resizable window); its margins are measured now,
  // against the current layout rectangle (after FitControlsOnce). Anchoring a child again adds a second entry, as
  // anchoring twice always did; callers anchor each child once.
  void AddAnchor(QWidget* child, CAnchor topLeft, CAnchor bottomRight = NOANCHOR);
  // The same for the descendant with control id `id`; false when there is none.
  bool AddAnchorById(int id, CAnchor topLeft, CAnchor bottomRight = NOANCHOR);
  // Appends a callback entry (no window) after all entries.
  void AddAnchorCallback(int callbackId);
  void RemoveAllAnchors();
  // Moves every anchored child to its place for the current layout rectangle; children whose
  // rectangle is unchanged are not touched.
  void ArrangeLayout();

  const std::vector<LayoutInfo>& Anchors() const { return m_arrLayout; }

 protected:
  // Before the first anchor is measured (a no-op while anchors are held): the controls placed for
  // the template get the room their texts need in the font really used (FitTemplateControls),
  // and GrowLayoutArea makes the window larger by what their extent grew. Fitting again fits
  // only what was added since.
  void FitControlsOnce();
  // By default the resizable window grows by `growth`.
  virtual void GrowLayoutArea(const QSize& growth);
  // The rectangle the percentages refer to, in the layout widget's coordinates: by default
  // its client rectangle.
  virtual QRect GetLayoutRect() const;
  // Fills a callback entry's window and anchors at arrangement time; false skips the entry.
  virtual bool ArrangeLayoutCallback(LayoutInfo& layout) { return false; }
  // The window whose children are laid out.
  virtual QWidget* GetResizableWnd() const = 0;
  // The widget the anchored children are placed in and measured against: by default the
  // resizable window itself; a window whose controls scroll has them in its scrolled contents.
  virtual QWidget* GetLayoutWnd() const { return GetResizableWnd(); }

  // The rectangle of `child` in the layout widget's coordinates (right and bottom
  // exclusive, as the anchor maths has them).
  QRect ChildRect(const QWidget* child) const;

 private:
  std::vector<LayoutInfo> m_arrLayout;
  int m_iFirstCallback = 0;  // window entries before it, callback entries from it on
};
