#pragma once
// The rotate-by-angle dialog: one signed angle in degrees, two decimals. The page view's
// deskew by a typed angle and the scan preview ask with it.

#include <QDialog>
#include <QString>

class CMyCustomEdit;

class CInputAngleDlg : public QDialog {
 public:
  explicit CInputAngleDlg(QWidget* parent = nullptr);

  // The angle as text: set before exec() ("0.00" by the callers), read after OK.
  QString m_strAngle;
  double m_dAngle = 0.0;
  CMyCustomEdit* m_editAngle = nullptr;

  // The shown text of a typed angle: a full turn or anything beyond it is no rotation.
  static QString NormalizedAngleText(const QString& typed, double* value = nullptr);

  // Takes the edit's text as the angle and shows it normalised (also on leaving the edit).
  void ValidateAngle();
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool m_bInitialized = false;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
