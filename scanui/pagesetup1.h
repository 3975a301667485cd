#pragma once
// The first scan settings page ("読み取りサイズ"): how the reading size is found, the size
// series or paper, the free size, the start offsets, resolution, scale, reading speed, start
// method and the fixed save size. Every control writes straight into the document's active
// settings; the checks keep resolution, scale and sizes within the scanner's pixel limits.

#include <functional>

#include "scanui/scanpage.h"

class CSpinButtonCtrl;
class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

class CPageSetup1 : public CScanSettingsPage {
 public:
  enum { IDD = 337, kTitleStringId = 513 };
  // The scale-from-paper-sizes dialog: runs modally over `parent` with `scale`; true (and the
  // new scale in `scale`) on OK. Installed by the scan settings view; without one the button
  // does nothing but re-check the scale.
  using PaperSizeDialog = std::function<bool(QWidget* parent, double& scale)>;
  static void SetPaperSizeDialog(PaperSizeDialog dialog);

  explicit CPageSetup1(IScanPageHost* owner, QWidget* parent = nullptr);
  ~CPageSetup1() override;

  void LoadSettings();
  void EnableControls(bool enable);
  void CopyControlStates(const CPageSetup1& source);
  void UpdateSpeedRadios();

  // The checks, also run by the handlers below.
  void ValidateScale();
  void ValidateResolution();
  void LimitFreeWidth();
  void UpdateSizeMode();
  void OnSelChangeSpecifiedSize();
  void OnFixedSaveSize();
  void OnKillFocusResolution();
  void OnKillFocusWidth();
  void OnKillFocusHeight();
  void OnPaperSize();

  // Controls, in declaration order.
  CPageEdit* m_editResolution;  // 1088
  CPageEdit* m_editScale;       // 1165
  CPageEdit* m_editStartX;      // 1020
  CPageEdit* m_editStartY;      // 1006
  CPageEdit* m_editWidth;       // 1098
  CPageEdit* m_editHeight;      // 1099
  CSpinButtonCtrl* m_spinResolution;  // 1089
  CSpinButtonCtrl* m_spinScale;       // 1148
  CSpinButtonCtrl* m_spinStartX;      // 1079
  CSpinButtonCtrl* m_spinStartY;      // 1081
  CSpinButtonCtrl* m_spinWidth;       // 1075
  CSpinButtonCtrl* m_spinHeight;      // 1077
  QCheckBox* m_checkStandardRes;      // 1095
  QComboBox* m_comboAutoSeries;       // 1023
  QComboBox* m_comboSynchroSeries;    // 1025
  QComboBox* m_comboSpecifiedSize;    // 1073
  QComboBox* m_comboSaveSize;         // 1074
  QCheckBox* m_checkLowSpeed;         // 1049, hidden
  QComboBox* m_comboStartMethod;      // 1011
  QPushButton* m_buttonPaperSize;     // 1087
  QRadioButton* m_radioSize[4];       // by size mode: 1096, 1100, 1097, 1101
  QCheckBox* m_checkFixedSaveSize;    // 1105
  QRadioButton* m_radioSpeed[4];      // 1102, 1103, 1104, 1106
  QCheckBox* m_checkSynchroCut;       // 1107

 protected:
  bool OnInitDialog() override;

 private:
  void OnSizeModeClicked(int mode);
  void OnKillFocusStartX();
  void OnKillFocusStartY();
  void OnScaleLeft();
  void OnStandardResolution();
  void OnSynchroCut();
  void OnSpinScroll(CSpinButtonCtrl* spin);
  // The length check of free size against 65500 (greyscale and full colour) or 65535 (XDW);
  // writes the edit and the field and shows `messageId` when `length` is too long.
  int LimitLength(int length, int pixelLimit, int messageId);
  // Spin buttons follow the enabled state of their edits.
  void SyncSpins();

  int m_nScrolling = 0;
};
