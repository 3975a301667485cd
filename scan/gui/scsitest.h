#pragma once
// The scanner information dialog: opens the scanner on its own, outside any scan, and shows what
// it reports about itself. The device stays open while the dialog lives and is closed exactly
// once when it goes, whichever way it is closed.

#include <QDialog>
#include <QString>

#include "standins/scannerdriver/daiapi.h"

class QLabel;
class QPushButton;

class CScsiTest : public QDialog {
 public:
  enum : int {
    IDD = 392,
    IDC_VENDOR = 1126,
    IDC_PRODUCT = 1127,
    IDC_REVISION = 1128,
    IDC_COLORMODES = 1129,
    IDC_MEMORY = 1130,
    IDC_DISK = 1131,
    IDC_CONFIG = 1132,
    IDC_SELFTEST = 2001,
  };

  explicit CScsiTest(QWidget* parent = nullptr);
  ~CScsiTest() override;

  // Connects and fills the fields. False when the dialog ended itself (cancelled by the driver,
  // or a version message was shown): DoModal then returns IDCANCEL without showing it.
  bool OnInitDialog();
  // Runs the initialisation and, unless it ended the dialog, shows it modally.
  int DoModal();

  // The texts the information record gives (exposed for the tests and for reuse).
  static QString RevisionText(const QString& revision);
  static QString ColourModesText(uint32_t caps);
  static QString ConfigurationText(uint32_t config);

 protected:
  void done(int result) override;

 private:
  void ShowInformation(const daiInformationRec* info);
  void CloseDevice();

  DAIHANDLE m_hDevice = 0;
  char16_t m_szDeviceNames[3][128] = {};
  QLabel* m_pText[7] = {};
  QPushButton* m_pSelfTest = nullptr;
  bool m_bInitDone = false;
};
