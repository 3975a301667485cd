#pragma once
// The text-stamp settings dialog: where a stamp goes (corner and offsets in millimetres) and
// what it holds (fixed text, date and time in one of four formats, file name), in a chosen
// font and size. It edits m_rec only; the caller copies the record in before and back after
// OK. OK is offered only while at least one of text, date and file name is ticked.

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <functional>

#include "imagefiles/stringpattern.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

class CStrAnnDlg : public QDialog {
 public:
  enum {
    IDD = 332,
    IDC_FILENAME = 1017,
    IDC_DATE = 1012,
    IDC_CORNER = 1110,      // 1110..1113
    IDC_DATEFORMAT = 1013,  // 1013..1016
    IDC_OFFSET_X = 1020,
    IDC_OFFSET_Y = 1006,
    IDC_FONTLABEL = 1018,
    IDC_TEXT = 1011,
    IDC_CORNERPIC = 1021,
    IDC_TEXTSWITCH = 1022,
    IDC_FONT = 1019,
  };

  explicit CStrAnnDlg(QWidget* parent = nullptr);

  StringPatternRec m_rec;

  QCheckBox* m_chkFileName;
  QCheckBox* m_chkDate;
  QRadioButton* m_radioCorner[4];
  QRadioButton* m_radioDateFormat[4];
  QLineEdit* m_editOffsetX;
  QLineEdit* m_editOffsetY;
  QLineEdit* m_editFont;
  QLineEdit* m_editText;
  QPixmap m_cornerBitmaps[4];
  QLabel* m_picCorner;
  QCheckBox* m_chkText;
  QPushButton* m_btnOk;

  // The font size a chosen font gives: below 10 becomes 10, above 1000 becomes 999.
  static int ClampFontSize(int points);

  // The font chooser: edits `font` over `parent`, true on OK. Tests install a scripted one;
  // an empty function restores the font dialog.
  using FontChooser = std::function<bool(QWidget* parent, QFont& font)>;
  static void SetFontChooser(FontChooser chooser);

  void OnInitDialog();
  void OnFont();
  void OnCorner(int corner);
  void OnDateClicked();
  void OnDateFormat(int format);
  void OnFileNameClicked();
  void OnInsertTextClicked();
  void OnOkClicked();
  // Timer 1000: OK follows the three switches.
  void OnTimer();

  // Runs the dialog over `parent` on a copy of the 672-byte record `record`; true (and the
  // edited record) after OK.
  static bool Edit(QWidget* parent, QByteArray& record);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool AnySwitchTicked() const;
  void ShowFontLabel();
  QTimer* m_timer;
  bool m_bInitDone = false;
};
