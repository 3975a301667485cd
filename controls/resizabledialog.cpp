#include "controls/resizabledialog.h"

#include <QResizeEvent>

#include "controls/dialogunits.h"

CResizableDialog::CResizableDialog(QWidget* parent) : QDialog(parent) {
  setSizeGripEnabled(false);  // the dialog has its own grip
  CreateSizeGrip();
}

CResizableDialog::~CResizableDialog() {
  SavePlacementIfEnabled();
  RemoveAllAnchors();
}

void CResizableDialog::InitDialog() {
  if (m_bInitCalled) return;
  m_bInitCalled = true;
  // The size the dialog comes up with is fixed before the anchors are measured against it,
  // with room for every text in the font really used.
  FitControlsOnce();
  if (!testAttribute(Qt::WA_Resized)) adjustSize();
  OnInitDialog();
  LoadPendingPlacement();
}

bool CResizableDialog::OnInitDialog() {
  SetMinTrackSize(size());
  ApplyMinMax(this);
  UpdateSizeGrip();
  m_bInitDone = true;
  return true;
}

void CResizableDialog::setVisible(bool visible) {
  // Stored and computed placements alike are kept on the screen.
  if (visible) {
    InitDialog();
    KeepOnScreenBeforeShow(this);
  }
  QDialog::setVisible(visible);
  if (visible) KeepOnScreenAfterShow(this);
  if (isVisible()) NoteShown();
}

void CResizableDialog::EnableSaveRestore(const QString& section, bool rectOnly) {
  CResizableState::EnableSaveRestore(section, rectOnly, m_bInitDone);
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (m_bInitDone) ArrangeLayout();
}
