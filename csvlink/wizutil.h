#pragma once
// Small helpers of the wizard's pages.

#include <QGuiApplication>

#include "controls/controlid.h"

// Gives a new control its control id.
template <typename T>
T* Named(T* control, int id) {
  SetControlId(control, id);
  return control;
}

// The wait cursor for the length of a scope.
struct CWizWaitCursor {
  CWizWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWizWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  CWizWaitCursor(const CWizWaitCursor&) = delete;
  CWizWaitCursor& operator=(const CWizWaitCursor&) = delete;
};
