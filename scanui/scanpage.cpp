#include "scanui/scanpage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

#include "controls/formscrolling.h"
#include "docview/scanprefdoc.h"
#include "scanui/scanpagehost.h"

void CPageEdit::focusOutEvent(QFocusEvent* event) {
  if (onLeaving) onLeaving();
  CMyCustomEdit::focusOutEvent(event);
}

CScanSettingsPage::CScanSettingsPage(int templateId, IScanPageHost* owner, QWidget* parent)
    : CResizablePage(templateId, parent), m_pOwner(owner) {}

bool CScanSettingsPage::HasSettings() const { return m_pOwner && m_pOwner->Document(); }

CScanParam& CScanSettingsPage::ActiveParam() const { return m_pOwner->Document()->GetActiveScanParam(); }

bool CScanSettingsPage::OnInitDialog() {
  // The pages add no anchors; their controls sit in layouts.
  m_bInitDone = 1;
  return true;
}

bool CScanSettingsPage::focusNextPrevChild(bool next) {
  // A control disabled while it has the focus leaves the focus with the form around the page
  // (with the page where it is a window of its own), not with the page's next control.
  if (const QWidget* focus = focusWidget(); focus && focus != this && !focus->isEnabled())
    return isWindow() ? KeepFocusOfDisabledControl(this) : CResizablePage::focusNextPrevChild(next);
  QList<QWidget*> chain;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus))
      chain.append(w);
  }
  QWidget* current = QApplication::focusWidget();
  const qsizetype at = chain.indexOf(current);
  // Past the last control (or before the first) the focus leaves the page for the rest of the
  // window it sits in, as in any dialog; only a page that is a window of its own wraps around.
  const bool leaving = at >= 0 && (next ? at == chain.size() - 1 : at == 0);
  if (chain.isEmpty() || (leaving && !isWindow())) return CResizablePage::focusNextPrevChild(next);
  qsizetype target;
  if (at < 0)
    target = next ? 0 : chain.size() - 1;
  else
    target = (at + (next ? 1 : chain.size() - 1)) % chain.size();
  chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void CScanSettingsPage::SetListEnabled(bool enable) {
  if (enable) m_bListHeldOff = false;
  for (const auto& w : m_controls)
    if (w) w->setEnabled(enable);
}

void CScanSettingsPage::HoldListOff() {
  m_bListHeldOff = true;
  for (const auto& w : m_controls)
    if (w) w->installEventFilter(this);
  SetListEnabled(false);
}

void CScanSettingsPage::OnPageInitialized() {
  CResizablePage::OnPageInitialized();
  if (m_bListHeldOff) HoldListOff();
}

bool CScanSettingsPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange && m_bListHeldOff) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->isEnabled() && m_controls.contains(w)) w->setEnabled(false);
  }
  return CResizablePage::eventFilter(watched, event);
}

void CheckButton(QAbstractButton* button, bool checked) {
  // Radios of one group are unchecked individually, so the group's exclusivity is lifted.
  const bool exclusive = button->autoExclusive();
  button->setAutoExclusive(false);
  button->setChecked(checked);
  button->setAutoExclusive(exclusive);
}

void SelectComboIndex(QComboBox* combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}
