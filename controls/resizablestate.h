#pragma once
// The parts that complete a resizable dialog or sheet: a size grip in the bottom-right corner,
// the tracking limits, and the window's placement saved in the application profile.
// Each reaches its window through an accessor that the window class implements.

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

#include <QSizeGrip>
class QWidget;

// The size grip: a QSizeGrip in the bottom-right corner of the client area (bottom-left in a
// right-to-left window, where it sizes that corner), disabled while the window is maximised.
// It follows the window's size, state and direction by itself once created.
class CResizableGrip {
 public:
  CResizableGrip();
  virtual ~CResizableGrip();

  // Creates the grip at its corner and shows it; false when there is no window.
  bool CreateSizeGrip();
  // Puts the grip in its corner again, on top, enabled unless the window is maximised.
  void UpdateSizeGrip();
  QSizeGrip* SizeGrip() const { return m_wndGrip; }
  QSize GripSize() const { return m_sizeGrip; }

 protected:
  virtual QWidget* GetResizableWnd() const = 0;

 private:
  QSize m_sizeGrip;  // the style's scroll-bar extent in both directions
  QPointer<QSizeGrip> m_wndGrip;
};

// Tracking limits. The dialog and the sheet use only the minimum: their size at the end of
// their initialisation.
class CResizableMinMax {
 public:
  virtual ~CResizableMinMax() = default;

  void SetMinTrackSize(const QSize& size);
  // The minimum set, or an invalid size when none is.
  QSize MinTrackSize() const { return m_bUseMinTrack ? m_ptMinTrackSize : QSize(); }
  void SetMaxTrackSize(const QSize& size);
  void ResetAllRects();
  // Gives the window the limits whose use is set.
  void ApplyMinMax(QWidget* wnd) const;

 private:
  bool m_bUseMaxTrack = false;
  bool m_bUseMinTrack = false;
  QSize m_ptMinTrackSize;
  QSize m_ptMaxTrackSize;
};

// The placement as stored: "WindowPlacement" = "left,top,right,bottom,show command,flags".
struct CStoredPlacement {
  QRect rect;       // the window's normal rectangle
  int showCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  int flags = 0;    // 2: restores to maximised from minimised
  QString Format() const;
  // Nullopt unless `text` is exactly six whole numbers separated by commas and describes a
  // rectangle that is not inverted or empty.
  static std::optional<CStoredPlacement> Parse(const QString& text);
};

class CResizableState {
 public:
  virtual ~CResizableState() = default;

  // Saving switched on for `section`: the stored placement is applied now when the window is
  // initialised (`initialized`), otherwise by LoadPendingPlacement at the end of its
  // initialisation; SavePlacementIfEnabled (when the window goes) writes it back, but only for
  // a window that has been shown: one that never was has no placement of the operator's, and
  // its made-up one would replace the stored one.
  void EnableSaveRestore(const QString& section, bool rectOnly, bool initialized);
  void LoadPendingPlacement();
  void SavePlacementIfEnabled();
  // The window class calls this whenever the window has become visible.
  void NoteShown() { m_bShown = true; }

  // Writes the placement as "WindowPlacement" of `section`. Rectangle-only writes the current
  // rectangle with show command 1 and flags 0; otherwise the normal rectangle, the show
  // command and the flags. False when the window is missing or the profile cannot be written.
  [[nodiscard]] bool SaveWindowRect(const QString& section, bool rectOnly);
  // Applies the stored placement of `section` through PlaceOnScreen: the rectangle is brought
  // onto the screen it lands on (the primary one when it lands on none). Rectangle-only moves and
  // sizes the window; otherwise the normal rectangle and the minimised or maximised state are
  // applied too. False, with the window unchanged, for a missing or malformed value.
  bool LoadWindowRect(const QString& section, bool rectOnly);

 protected:
  virtual QWidget* GetResizableWnd() const = 0;

 private:
  bool m_bEnableSaveRestore = false;
  bool m_bRectOnly = false;
  bool m_bLoadPending = false;
  bool m_bShown = false;
  QString m_sSection;
};

// The profile value name of placements.
inline constexpr char kWindowPlacementValue[] = "WindowPlacement";
