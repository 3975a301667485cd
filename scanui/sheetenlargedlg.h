#pragma once
// The scale-from-paper-sizes dialog: the scale in percent that turns the paper size being
// scanned into the paper size the page is saved at (ratio of their short sides at 400 dpi),
// adjustable in a numeric edit. Scales outside 25 to 400 percent are refused and the dialog
// stays open.

#include <QDialog>

class CMyCustomEdit;
class CSpinButtonCtrl;
class QComboBox;

class CSheetEnlargeDlg : public QDialog {
 public:
  enum { IDD = 355, IDC_SCALE = 1165, IDC_SPIN = 1148, IDC_ORIGINAL = 1051, IDC_SAVED = 1074 };
  static constexpr int kSizeCount = 44;

  explicit CSheetEnlargeDlg(QWidget* parent = nullptr);

  double m_dScale = 100.0;
  CMyCustomEdit* m_editScale;
  CSpinButtonCtrl* m_spinScale;
  QComboBox* m_comboOriginalSize;
  QComboBox* m_comboSavedSize;

  // The label and short side in pixels at 400 dpi of item `index` (0: no size, 0 pixels).
  static QString SizeLabel(int index);
  static unsigned SizePixels(int index);
  // The scale from the original size's short side to the saved size's (percent, unclamped).
  static double ScaleOf(unsigned savedPixels, unsigned originalPixels);

  void OnInitDialog();
  void OnSizeChanged();
  void OnOK();

  // Runs the dialog over `parent` with `scale`; true (and the new scale) after OK.
  static bool Edit(QWidget* parent, double& scale);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool m_bInitDone = false;
};
