#include "controls/resizabledialog.h"

#include <QEvent>
#include <QResizeEvent>

CResizableDialog::CResizableDialog(QWidget* parent) : QDialog(parent) {
  setSizeGripEnabled(false);  // the dialog has its own grip
  CreateSizeGrip();
}

CResizableDialog::~CResizableDialog() {
  if (m_bEnableSaveRestore) SaveWindowRect(m_sSection, m_bRectOnly);
  RemoveAllAnchors();
}

void CResizableDialog::InitDialog() {
  if (m_bInitCalled) return;
  m_bInitCalled = true;
  // The size the dialog comes up with is fixed before the anchors are measured against it.
  if (!testAttribute(Qt::WA_Resized)) adjustSize();
  OnInitDialog();
  if (m_bLoadPending) {
    m_bLoadPending = false;
    LoadWindowRect(m_sSection, m_bRectOnly);
  }
}

bool CResizableDialog::OnInitDialog() {
  SetMinTrackSize(size());
  ApplyMinMax(this);
  UpdateSizeGrip();
  m_bInitDone = true;
  return true;
}

void CResizableDialog::setVisible(bool visible) {
  if (visible) InitDialog();
  QDialog::setVisible(visible);
}

void CResizableDialog::EnableSaveRestore(const QString& section, bool rectOnly) {
  m_sSection = section;
  m_bRectOnly = rectOnly;
  m_bEnableSaveRestore = true;
  if (m_bInitDone) LoadWindowRect(section, rectOnly);
  else m_bLoadPending = true;
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!m_bInitDone) return;
  UpdateSizeGrip();
  ArrangeLayout();
}

void CResizableDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::LayoutDirectionChange) UpdateSizeGrip();
}
