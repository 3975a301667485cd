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

bool FocusFirstControl(QWidget* container) {
  if (!container) return false;
  // The chain runs through the whole window; it holds each widget once.
  for (QWidget* w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain()) {
    if (!container->isAncestorOf(w) || w->focusProxy()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() || !w->isVisibleTo(container)) continue;
    w->setFocus(Qt::TabFocusReason);
    return true;
  }
  return false;
}
