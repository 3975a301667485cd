#pragma once
// The wait cursor over the whole program while a step runs on the GUI thread: set when the
// object is made, taken back when it goes, also on an early return.

#include <QGuiApplication>

// The same cursor for a step whose start and end are told apart: calls come in pairs.
inline void SetWaitCursor(bool shown) {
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
