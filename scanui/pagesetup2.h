#pragma once
// The second scan settings page ("カラーモード"): the colour mode and the image-quality group
// that belongs to it (document type, unevenness, density, threshold, background removal,
// mirror, negative, sharpness, contrast), frame erase and the red and black densities of the
// red-black modes. Each colour mode has its own quality group in the record; the page always
// shows and edits the group of the current mode.

#include "scanui/scanpage.h"

class CMySliderCtrl;
class CSpinButtonCtrl;
class QCheckBox;
class QComboBox;
class QRadioButton;
struct qualityGroup;

class CPageSetup2 : public CScanSettingsPage {
 public:
  enum { IDD = 339, kTitleStringId = 514 };

  explicit CPageSetup2(IScanPageHost* owner, QWidget* parent = nullptr);
  ~CPageSetup2() override;

  void LoadSettings();
  void EnableControls(bool enable);
  virtual void CopyControlStates(const CPageSetup2& source);
  void RefreshColorModeControls(bool quiet);
  void OnSelChangeColorMode();
  void OnSelChangeOriginalType();
  void OnSelChangeBgMethod();
  void OnFrameErase();

  // One numeric value with its slider and default box.
  struct Group {
    CPageEdit* edit = nullptr;
    CMySliderCtrl* slider = nullptr;
    QCheckBox* defaultCheck = nullptr;
  };
  QRadioButton* m_radioNegative[2];  // 1046 (off), 1047 (on)
  QRadioButton* m_radioMirror[2];    // 1050 (off), 1051 (on)
  CSpinButtonCtrl* m_spinErase[4];   // top 1083, right 1094, left 1092, bottom 1090
  CPageEdit* m_editErase[4];         // top 1082, right 1093, left 1091, bottom 1086
  Group m_threshold, m_bgLevel, m_sharpness, m_unevenness, m_density, m_contrast, m_red, m_black;
  QCheckBox* m_checkFrameErase;  // 1187
  QComboBox* m_comboBgMethod;    // 1008
  QComboBox* m_comboOriginal;    // 1009
  QComboBox* m_comboColorMode;   // 1011

 protected:
  bool OnInitDialog() override;
  void OnPageInitialized() override;

 private:
  qualityGroup& Quality() const;
  // The field a group edits in the active record (the level follows the background method).
  int* Field(const Group& group) const;
  int DefaultOf(const Group& group) const;
  void OnDefaultClicked(const Group& group);
  void OnSliderMoved(const Group& group, int position);
  void OnGroupEditLeft(const Group& group);
  void SyncEraseSpins();
  void ShowGroup(const Group& group);
  void ShowPair(QRadioButton* const pair[2], int on);
  // The level edit's range for background method `method`.
  void SetLevelRange(int method);
  QList<Group*> Groups();
};
