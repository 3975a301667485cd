#include "controls/resizablepage.h"

#include <QResizeEvent>

CResizablePage::CResizablePage(int templateId, QWidget* parent) : CPropertyPage(templateId, parent) {}

CResizablePage::~CResizablePage() { RemoveAllAnchors(); }

bool CResizablePage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_bInitDone = 1;
  return true;
}

void CResizablePage::resizeEvent(QResizeEvent* event) {
  CPropertyPage::resizeEvent(event);
  if (m_bInitDone) ArrangeLayout();
}

void CResizablePage::OnPageInitialized() {
  if (m_bInitDone) ArrangeLayout();
}
