#include "controls/focusreturn.h"

void CFocusReturn::SetEnabled(bool enable) {
  QWidget* control = m_pControl;
  if (!control) return;
  QWidget* top = control->window();
  if (!enable) {
    const bool hadFocus = control->isEnabled() && top->focusWidget() == control;
    control->setEnabled(false);
    if (hadFocus) {
      m_bHandedOn = true;
      m_pHandedTo = top->focusWidget();
    }
    return;
  }
  control->setEnabled(true);
  if (!m_bHandedOn || !control->isEnabled()) return;
  m_bHandedOn = false;
  // The operator (or a dialog) moved the focus on since: it stays where it is now.
  if (top->focusWidget() != m_pHandedTo.data()) return;
  if (control->isVisible()) control->setFocus(Qt::OtherFocusReason);
}
