#include "controls/controlid.h"

void SetControlId(QObject* control, int id) {
  if (control) control->setObjectName(id ? QString::number(id) : QString());
}

int GetControlId(const QObject* control) {
  if (!control) return 0;
  bool ok = false;
  const int id = control->objectName().toInt(&ok, 10);
  return ok ? id : 0;
}

QWidget* GetDlgItem(const QWidget* parent, int id) {
  if (!parent || id == 0) return nullptr;
  return parent->findChild<QWidget*>(QString::number(id));
}
