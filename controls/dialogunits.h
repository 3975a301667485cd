#pragma once
// Dialog units: the coordinates of the dialog templates. A horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its height; conversions
// round to the nearest pixel. A template rectangle (x, y, cx, cy) is converted corner by
// corner, so neighbouring controls stay adjacent.

#include <QFont>
#include <QMargins>
#include <QString>
#include <QRect>
#include <functional>

class QHeaderView;
class QWidget;

class CDialogUnits {
 public:
  // Base units in pixels: average character width and character height.
  CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}
  // The base units of `font`: the average width of the 52 Latin letters and the line height.
  static CDialogUnits ForFont(const QFont& font);
  // The base units of the widget's font (the application font without a widget).
  static CDialogUnits ForWidget(const QWidget* widget);

  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }
  int X(int units) const;
  int Y(int units) const;
  QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }
  QRect Rect(int x, int y, int cx, int cy) const;
  // Places `widget` at the template rectangle (x, y, cx, cy).
  void Place(QWidget* widget, int x, int y, int cx, int cy) const;

 private:
  int m_baseX;
  int m_baseY;
};

// The width in pixels of `text` in the font of `dialog` (the application font without one).
int GetDlgTextWidth(const QString& text, const QWidget* dialog);

// ---- Fitting placed controls to the font really used ----
// Controls are placed at the template's places, designed for one font; with another font a text
// may need more room than its control has. Nothing is ever cut: the control grows to its text.

// The width a control needs to show its text whole: labels (single-line text), check boxes and
// radio buttons their size hint, push buttons their text plus the style's margins, group boxes
// their caption, drop-down lists their widest entry beside the arrow; 0 for any other control
// and for a control without text.
int TextNeedWidth(const QWidget* control);
// The width a list heading needs to be drawn whole; 0 when the section shows no text.
int HeaderSectionNeed(const QHeaderView* header, int logicalIndex);

// Gives every control placed on `container` (its direct children, and those of plain containers
// and group boxes placed on it without a layout) the width its text needs. A control that grows
// pushes the controls to its right in its rows by as much, and a group box or frame grows with
// what it holds. List headings that would be elided get wider columns. Returns how much the
// extent of the controls grew in each direction.
QSize FitTemplateControls(QWidget* container);

// The width `window` needs for its title to show whole in a window manager's title bar: the
// title in the bold face title bars use, beside the window's icon and its three buttons.
int TitleNeedWidth(const QWidget* window);
// Makes the window at least as wide as its title needs.
void FitWidthToTitle(QWidget* window);

// Moves and if need be shrinks `frame` (a window's frame rectangle) so that it lies inside
// `available`; the top-left corner wins when the frame is larger than the area.
QRect ClampToArea(const QRect& frame, const QRect& available);
// The smallest inside size of a window whose outer size (`frame` added: title bar and border)
// is to be `outer`, but never larger than `available`.
QSize MinimumInsideSize(const QSize& outer, const QMargins& frame, const QRect& available);
// The frame a window manager puts around `window`: its own once it has been framed, else that
// of its owner or of another framed window of the program; before any window has been framed,
// a usual title bar and border. Every size and place that reckons with a frame takes it here.
QMargins WindowFrameMargins(const QWidget* window);
// The frame the window manager has put around the top-level `window` itself (its frame
// geometry less its geometry); none before it is framed.
QMargins OwnWindowFrame(const QWidget* window);
// Tests stand in for a window manager: `reader` tells each window's own frame (none for a window
// not framed yet) in place of the window system. An empty reader gives the window system back.
void SetWindowFrameReaderForTests(std::function<QMargins(const QWidget*)> reader);
// The largest inside size `window` may have with its frame (WindowFrameMargins) on the
// available area of its screen (that of its owner when the owner is shown); invalid without
// a screen.
QSize AvailableInsideSize(const QWidget* window);
// Keeps the top-level `window` wholly on the available area of its screen (the screen of its
// owner when it has one), title bar included: moved in, and made smaller when it is larger.
// A window laid out by a layout that cannot become that small shows its contents in a
// scroll area (ScrollContentsToFit), its button boxes staying under it.
void KeepOnScreen(QWidget* window);
// Once only, for a `window` laid out by a layout: everything but its button boxes
// (QDialogButtonBox) goes into a scroll area that fills the window above them, so the window
// can be made smaller than its contents and its buttons stay in sight. False when it has no
// layout or was done before.
bool ScrollContentsToFit(QWidget* window);
// Once per application: every dialog with a layout of its own that is shown is first made to
// fit the available area of its screen, title bar included (message boxes size themselves).
// The dialogs built on the resizable classes keep themselves on the screen.
void InstallDialogsFitTheScreen();
// Raises `window` above the others and makes it the active window (nothing for null).
void BringWindowToFront(QWidget* window);
// The same around a dialog's showing, called right before and right after it shows. A dialog
// placed before (a stored placement, or shown before) is kept on the screen first; one never
// placed is left to the showing, which centres it over its owner, and kept on the screen after.
// Once shown it keeps its place when it is shown again.
void KeepOnScreenBeforeShow(QWidget* window);
void KeepOnScreenAfterShow(QWidget* window);
