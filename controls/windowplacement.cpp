#include "controls/windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "controls/dialogunits.h"

QScreen* ScreenForRect(const QRect& frame) {
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(frame);
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best ? best : QGuiApplication::primaryScreen();
}

QRect FitInsideArea(const QRect& inside, const QMargins& frame, const QSize& minimum, const QRect& available) {
  if (available.isEmpty()) return inside;
  const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(0, 0));
  const QSize size = inside.size().boundedTo(room).expandedTo(minimum);
  QRect outer = QRect(inside.topLeft(), size).marginsAdded(frame);
  if (outer.right() > available.right()) outer.moveRight(available.right());
  if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
  if (outer.left() < available.left()) outer.moveLeft(available.left());
  if (outer.top() < available.top()) outer.moveTop(available.top());
  return outer.marginsRemoved(frame);
}

void PlaceOnScreen(QWidget* window, const QRect& normal, Qt::WindowStates state) {
  if (!window || !window->isWindow() || normal.isEmpty()) return;
  const QMargins frame = WindowFrameMargins(window);
  QScreen* screen = ScreenForRect(normal.marginsAdded(frame));
  const Qt::WindowStates kept = window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  if (kept != window->windowState()) window->setWindowState(kept);  // the rectangle is the normal one
  if (screen) {
    // Maximised, the window fills the screen it is on: this one.
    window->setScreen(screen);
    window->setGeometry(FitInsideArea(normal, frame, window->minimumSize(), screen->availableGeometry()));
  } else {
    window->setGeometry(normal);
  }
  const Qt::WindowStates shown = state & (Qt::WindowMinimized | Qt::WindowMaximized);
  if (shown) window->setWindowState(kept | shown);
}

namespace {

// Looks at the frame of one window on the events that come with its framing.
class CFrameWatch : public QObject {
 public:
  CFrameWatch(QWidget* window, std::function<void()> changed, std::function<void()> exposed)
      : QObject(window), m_window(window), m_changed(std::move(changed)), m_exposed(std::move(exposed)),
        m_seen(OwnWindowFrame(window)) {
    window->installEventFilter(this);
    WatchHandle();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
        WatchHandle();
        Check();
        break;
      case QEvent::Move: case QEvent::Resize: case QEvent::WindowActivate: case QEvent::WindowStateChange:
        Check();
        break;
      case QEvent::Expose:
        // The window manager maps a window once it has framed it. The window is being drawn
        // now: it is looked at once that is done.
        if (watched == m_handle)
          QTimer::singleShot(0, this, [this] {
            Check();
            if (m_exposed && m_window && m_window->isVisible()) m_exposed();
          });
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void WatchHandle() {
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (!handle || handle == m_handle) return;
    if (m_handle) m_handle->removeEventFilter(this);
    m_handle = handle;
    handle->installEventFilter(this);
  }
  void Check() {
    if (!m_window || !m_window->isVisible()) return;
    const QMargins now = OwnWindowFrame(m_window);
    if (now == m_seen) return;
    m_seen = now;
    m_changed();
  }

  QPointer<QWidget> m_window;
  QPointer<QWindow> m_handle;
  std::function<void()> m_changed;
  std::function<void()> m_exposed;
  QMargins m_seen;
};

}  // namespace

void WatchWindowFrame(QWidget* window, std::function<void()> changed, std::function<void()> exposed) {
  if (window && changed) new CFrameWatch(window, std::move(changed), std::move(exposed));
}
