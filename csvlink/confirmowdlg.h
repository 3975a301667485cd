#pragma once
// "上書きの確認": the question the check-out output asks before it replaces an existing
// destination, with "はい" (IDOK), "いいえ" (IDCANCEL, also Escape) and the box
// "以降の処理にも適用", whose state both buttons store so the caller can apply the answer to
// the following files.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;

class CConfirmOWDlg : public QDialog {
 public:
  enum : int { IDD = 375, IDC_APPLYTOALL = 1077, IDC_MESSAGE = 1078 };
  explicit CConfirmOWDlg(QWidget* parent = nullptr);

  // Set before exec(); shown when the dialog opens.
  QString m_strMessage;
  QCheckBox* m_checkApplyToAll = nullptr;
  // The box's state when the dialog closed: 1 ticked.
  int m_bApplyToAll = 0;

  void accept() override;
  void reject() override;

  // Runs the dialog with `text` (modal, on the GUI thread); IDOK or IDCANCEL, the box's state
  // into `applyToAll`.
  static int Ask(QWidget* parent, const QString& text, bool* applyToAll);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* m_label = nullptr;
};
