#pragma once
// The wait cursor over the whole program while a step runs on the GUI thread: set when the
// object is made, taken back when it goes, also on an early return.

#include <QGuiApplication>

class CWaitCursor {
 public:
  CWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
