#pragma once
// A control disabled while it has the focus hands the focus on: in the program's forms and
// dialogs to the form itself (formscrolling.h), elsewhere to the next control in the Tab order,
// which can lie far from it. Enabled again, the control takes the focus back when nothing has
// moved it since, so the operator's next key acts where it did; this does so in any window.

#include <QPointer>
#include <QWidget>

class CFocusReturn {
 public:
  explicit CFocusReturn(QWidget* control = nullptr) : m_pControl(control) {}
  void SetControl(QWidget* control) { m_pControl = control; }

  // Enables or disables the control, handing the focus on and back as above. A control enabled
  // while its parent stays disabled takes nothing back until it can hold the focus.
  void SetEnabled(bool enable);

 private:
  QPointer<QWidget> m_pControl;
  QPointer<QWidget> m_pHandedTo;  // where the focus went when the control was disabled
  bool m_bHandedOn = false;
};

// Gives the focus to the first control inside `container`, in the Tab order, that Tab would
// stop at (enabled, shown, taking the focus by Tab). False when there is none.
bool FocusFirstControl(QWidget* container);
