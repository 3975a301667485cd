#pragma once
// The OK/Cancel row that the small dialogs share: OK (id IDOK, the default button) and Cancel
// (id IDCANCEL). OK emits the box's accepted(), Cancel its rejected().

class QDialog;
class QDialogButtonBox;
class QString;

QDialogButtonBox* MakeOkCancelButtons(QDialog* dialog, const QString& cancelText);
