#pragma once
// The third scan settings page ("色別濃度調整"): per colour class a reading density, a cut
// switch, and for the red-black modes whether the colour is scanned as red. Full colour keeps
// its own density set; the page shows the set of the current colour mode.

#include "scanui/scanpage.h"

class CMySliderCtrl;
class QCheckBox;

class CPageSetup3 : public CScanSettingsPage {
 public:
  enum { IDD = 341, kTitleStringId = 515, kColours = 8 };

  explicit CPageSetup3(IScanPageHost* owner, QWidget* parent = nullptr);
  ~CPageSetup3() override;

  void LoadSettings();
  void EnableControls(bool enable);
  virtual void CopyControlStates(const CPageSetup3& source);

  // By colour: red, yellow, green, cyan, blue, purple, black, other ("その他", hidden).
  CPageEdit* m_edit[kColours];
  CMySliderCtrl* m_slider[kColours];
  QCheckBox* m_cut[kColours];
  QCheckBox* m_default[kColours];
  QCheckBox* m_redScan[kColours];

 protected:
  bool OnInitDialog() override;

 private:
  // The density set of the current colour mode.
  int32_t* Densities() const;
  void OnCut(int colour);
  void OnDefault(int colour);
  void OnSlider(int colour, int position);
  void OnEditLeft(int colour);
};
