#pragma once
// The About box: the program's name and its version, "Ver " followed by the product version
// with commas turned into dots and blanks removed ("1, 1, 0, 2" shows "Ver 1.1.0.2").

#include <QDialog>

enum : int { IDD_ABOUTBOX = 100, IDC_ABOUT_VERSION = 1053 };

// The version line for a product version text ("" when the program has none).
QString AboutVersionText(const QString& productVersion);

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
