#pragma once
// The wait cursor over the whole program while a step runs on the GUI thread: set when the
// object is made, taken back when it goes, also on an early return. Without a GUI (the
// command-line modes) there is no cursor to set.

#include <QCursor>
#include <QGuiApplication>

inline bool HasCursors() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// The same cursor for a step whose start and end are told apart: calls come in pairs.
inline void SetWaitCursor(bool shown) {
  if (!HasCursors()) return;
  if (shown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::restoreOverrideCursor();
}

class CWaitCursor {
 public:
  CWaitCursor() { SetWaitCursor(true); }
  ~CWaitCursor() { SetWaitCursor(false); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// While a message or a question waits for the operator, the pointer is the normal one, also
// in the middle of a step that shows the wait cursor; the step's cursor returns afterwards.
class CNormalCursorWhileAsking {
 public:
  CNormalCursorWhileAsking() : m_set(HasCursors() && QGuiApplication::overrideCursor()) {
    if (m_set) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~CNormalCursorWhileAsking() {
    if (m_set) QGuiApplication::restoreOverrideCursor();
  }
  CNormalCursorWhileAsking(const CNormalCursorWhileAsking&) = delete;
  CNormalCursorWhileAsking& operator=(const CNormalCursorWhileAsking&) = delete;

 private:
  bool m_set;
};
