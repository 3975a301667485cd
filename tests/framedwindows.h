#pragma once
// A window manager for tests. The offscreen platform frames no window as a window manager does
// (it puts a thin frame around each one the moment it exists); this one puts `frame` around the
// windows it has framed and none around the others, and frames a window as a real one does:
// after the window was shown, with the expose that follows the framing and no move.

#include <QCoreApplication>
#include <QExposeEvent>
#include <QMoveEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <QWindow>
#include <vector>

#include "controls/dialogunits.h"

class CTestWindowManager {
 public:
  // `onShow`: every shown window is framed from the start; otherwise only those passed to Frame.
  CTestWindowManager(const QMargins& frame, bool onShow) : m_frame(frame), m_onShow(onShow) {
    SetWindowFrameReaderForTests([this](const QWidget* w) {
      if (!w || !w->isVisible()) return QMargins();
      if (m_onShow) return m_frame;
      for (const QPointer<QWidget>& framed : m_framed)
        if (framed == w) return m_frame;
      return QMargins();
    });
  }
  ~CTestWindowManager() { SetWindowFrameReaderForTests({}); }
  CTestWindowManager(const CTestWindowManager&) = delete;
  CTestWindowManager& operator=(const CTestWindowManager&) = delete;

  // Frames the shown `window` now, and serves the events that come of it: the window is exposed,
  // or with `moveOnly` only moved where it is (the window manager exposes it later: Expose).
  void Frame(QWidget* window, bool moveOnly = false) {
    m_framed.emplace_back(window);
    if (moveOnly) {
      QMoveEvent move(window->pos(), window->pos());
      QCoreApplication::sendEvent(window, &move);
      QCoreApplication::processEvents();
    } else {
      Expose(window);
    }
  }
  // Frames the shown `window` with nothing that tells the program: the frame is there to be
  // read, and no event of the window's own follows.
  void FrameUnannounced(QWidget* window) { m_framed.emplace_back(window); }
  void Expose(QWidget* window) {
    if (QWindow* handle = window->windowHandle()) {
      QExposeEvent expose{QRegion(QRect(QPoint(), handle->size()))};
      QCoreApplication::sendEvent(handle, &expose);
    }
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  const QMargins& FrameMargins() const { return m_frame; }

 private:
  QMargins m_frame;
  bool m_onShow;
  std::vector<QPointer<QWidget>> m_framed;
};
