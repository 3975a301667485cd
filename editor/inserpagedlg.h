#pragma once
// The insert-page dialog: all pages of a multi-page file, or a range of them.

#include <QDialog>
#include <QString>

class CSpinButtonCtrl;
class QLabel;
class QLineEdit;
class QRadioButton;

class CInserpageDlg : public QDialog {
 public:
  explicit CInserpageDlg(QWidget* parent = nullptr);

  // Set by the caller before the dialog is shown; read after OK (Cancel leaves them).
  QString m_strFileName;
  int m_nPageCount = 1;
  int m_nFrom = 1;
  int m_nTo = 1;
  int m_bAll = 1;

  // Leaving the from and to edits: the typed page is kept inside 1..page count and the range
  // in order.
  void OnKillFocusFrom();
  void OnKillFocusTo();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void EnableRange(bool enable);
  int TypedPage(const QLineEdit* edit) const;

  QRadioButton* m_radioAll;
  QRadioButton* m_radioRange;
  QLineEdit* m_editFrom;
  QLineEdit* m_editTo;
  CSpinButtonCtrl* m_spinFrom;
  CSpinButtonCtrl* m_spinTo;
  QLabel* m_labelFrom;
  QLabel* m_labelTo;
  QLabel* m_labelName;
  QLabel* m_labelCount;
  bool m_bInitialized = false;
};
