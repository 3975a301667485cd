#include "controls/dialogbuttons.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "controls/controlid.h"
#include "platform/uiservices.h"

QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, const QString& cancelText) {
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  SetControlId(ok, IDOK);
  SetControlId(buttons->addButton(cancelText, QDialogButtonBox::RejectRole), IDCANCEL);
  ok->setDefault(true);
  return buttons;
}
