#pragma once
// The dialog that moves the current page before or after another page.

#include <QDialog>
#include <cstdint>

class CSpinButtonCtrl;
class QLineEdit;
class QRadioButton;

class CSwapPageDlg : public QDialog {
 public:
  explicit CSwapPageDlg(QWidget* parent = nullptr);

  // Set by the caller before the dialog is shown.
  uint16_t m_nCurPage = 1;
  uint16_t m_nPageCount = 1;
  // Results after OK: the page typed (1..page count) and 1 for before it, 0 for after it.
  uint16_t m_nTargetPage = 1;
  int m_bBefore = 0;

  // The page proposed at the start: the one after the current page, else the one before it.
  void OnInitDialog();
  // Leaving the number: the typed page, kept inside 1..page count (the text stays as typed).
  void OnKillFocusPage();
  void accept() override;

  QLineEdit* PageEdit() const { return m_editPage; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  uint16_t TypedPage() const;

  QLineEdit* m_editPage;
  CSpinButtonCtrl* m_spinPage;
  QRadioButton* m_radioBefore;
  QRadioButton* m_radioAfter;
  bool m_bInitialized = false;
};
