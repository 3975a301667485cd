#pragma once
// The thin-line and streak-reduction settings: thin-line emphasis per kind of original and the
// streak reduction strength for full colour and for everything else. It edits its members only;
// RunImageQualitySettings runs it on a copy of the application's values and stores them.

#include <QDialog>
#include <array>

class CAppState;
class QCheckBox;
class QComboBox;

enum : int {
  IDD_ENV_IMAGE_QUALITY = 396,
  IDC_IMGQ_FILTER_FIRST = 1054,  // 1054..1061: one check box per kind of original
  IDC_IMGQ_DOT_REMOVAL_BR = 1062,
  IDC_IMGQ_DOT_REMOVAL_GC = 1063,
};

class CEnvImgQDlg : public QDialog {
 public:
  explicit CEnvImgQDlg(QWidget* parent = nullptr);

  // Shows the members in the controls; a strength outside 0..4 shows the default.
  void OnInitDialog();

  std::array<int, 8> m_filterType{};
  int m_nDotRemovalBR = 3;
  int m_nDotRemovalGC = 0;

 protected:
  void accept() override;

 private:
  std::array<QCheckBox*, 8> m_checks{};
  QComboBox* m_pBR = nullptr;
  QComboBox* m_pGC = nullptr;
};

// Runs the dialog on the ten values of `app`; on OK stores them into `app` and writes them to
// the profile at once. Returns true after OK (a failed profile write is reported).
bool RunImageQualitySettings(CAppState& app, QWidget* parent);
