#pragma once
// Where windows open: a stored placement brought onto the screens there are now, and the frame
// the window manager puts around a window followed once it is there.
//
// A placement is stored as the window's normal rectangle (its inside, without the frame). The
// screens may have changed since it was stored (a monitor unplugged, a laptop undocked, a
// login from a smaller remote screen), so a stored rectangle is never applied as it stands.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <Qt>
#include <functional>

class QScreen;
class QWidget;

// The screen the outer rectangle `frame` lands on: the one it overlaps most, the primary screen
// when it overlaps none. Null when there is no screen.
QScreen* ScreenForRect(const QRect& frame);

// The inside rectangle of a window whose inside was `inside`, brought with `frame` around it into
// `available`: moved in, and made smaller where it is larger than the area, but never smaller
// than `minimum`. Where even the minimum is larger than the area, the top-left corner (the title
// bar and the menus) stays inside. `inside` as it is without an area.
QRect FitInsideArea(const QRect& inside, const QMargins& frame, const QSize& minimum, const QRect& available);

// Applies a stored placement to the top-level `window`: its normal rectangle `normal` (the
// inside) is brought onto the available area of the screen it lands on, with the window's frame
// (WindowFrameMargins) and no smaller than its minimum size; then the window takes the minimised
// or maximised state of `state`, on that screen. Every window that stores its placement opens
// through this.
void PlaceOnScreen(QWidget* window, const QRect& normal, Qt::WindowStates state);

// Calls `changed` each time the frame around the top-level `window` is found to differ from the
// one last seen: when the window manager has framed the window, after it was shown. The window
// system announces no frame: it is looked at whenever the window is shown, exposed, moved,
// resized or activated. `exposed`, when given, is called after that each time the window system
// has exposed the window: a window manager has placed and sized a window before it shows it.
// The watch lasts as long as the window.
void WatchWindowFrame(QWidget* window, std::function<void()> changed, std::function<void()> exposed = {});
