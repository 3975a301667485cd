#pragma once
// The environment settings: automatic stop of reading, log files, image editing, the default
// save format and the compression per format and colour class, JPEG quality, TIFF byte order,
// the preview's scale and position, the external viewer, automatic saving and text stamping,
// the red-black reading method, the multi-page list selection and the CSV linkage options.
//
// The dialog works on the application's values: OK stores its controls into them (after the
// CSV fields passed their checks, so a refusal followed by Cancel changes nothing); the
// environment command then writes them to the profile. Three buttons open sub-dialogs that
// store and write their own values at once.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <functional>

class CAppState;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

enum : int {
  IDD_ENV_SETTINGS = 388,
  IDC_ENV_ENABLE_RELEASE = 1122,
  IDC_ENV_RELEASE_TIME = 1123,
  IDC_ENV_RELEASE_LABEL = 1124,
  IDC_ENV_LOGFILE = 1125,
  IDC_ENV_CAN_EDIT = 1020,
  IDC_ENV_VIEWER_STAMP = 1178,
  IDC_ENV_SAVE_DOCTYPE = 1194,
  IDC_ENV_INTEL = 1184,
  IDC_ENV_MOTOROLA = 1185,
  IDC_ENV_TIFF_BW = 1192,
  IDC_ENV_TIFF_INDEX = 1199,
  IDC_ENV_TIFF_GRAY = 1193,
  IDC_ENV_PDF_BW = 1195,
  IDC_ENV_PDF_INDEX = 1200,
  IDC_ENV_PDF_GRAY = 1196,
  IDC_ENV_XDW_BW = 1197,
  IDC_ENV_XDW_INDEX = 1201,
  IDC_ENV_XDW_GRAY = 1198,
  IDC_ENV_XDW_COMPATIBLE = 1026,
  IDC_ENV_JPEG_QUALITY = 1000,
  IDC_ENV_DISPLAY_MODE = 1019,
  IDC_ENV_VIEWER_BROWSE = 1175,
  IDC_ENV_VIEWER_PATH = 1174,
  IDC_ENV_VIEWER_NOTE = 1128,
  IDC_ENV_PREVIEW_ALL = 1021,
  IDC_ENV_PREVIEW_SCALE = 1022,
  IDC_ENV_PREVIEW_POSITION = 1023,
  IDC_ENV_AUTOSAVE_PREVIEW = 1025,
  IDC_ENV_STRPAT_ON_SCAN = 1024,
  IDC_ENV_STRPAT_COLOUR = 1036,
  IDC_ENV_SCAN_STAMP = 1176,
  IDC_ENV_ACTION_MODE = 1037,
  IDC_ENV_IMAGE_QUALITY = 1177,
  IDC_ENV_SELECT_ONE = 1069,
  IDC_ENV_SELECT_ALL = 1070,
  IDC_ENV_CSV_MAX_LENGTH = 1063,
  IDC_ENV_CSV_CAT_STRING = 1002,
  IDC_ENV_CSV_RESULT_EXT = 1003,
  IDC_ENV_CHECKOUT_VIEW = 1060,
  IDC_ENV_CHECKOUT_AT_ONCE = 1061,
};

// ---- The dialog's rules, without widgets ----

// JPEG quality of slider positions 1..5 (100, 80, 60, 40, 10), and the position that shows a
// stored quality (3 for any value but 10, 40, 80, 100).
int JpegQualityFromSlider(int position);
int SliderFromJpegQuality(int quality);
// The release-time edit when it loses the focus: its number clamped to 1..300.
int ClampReleaseTime(const QString& text);
// The preview scale's text when it loses the focus: its number clamped to 1..100.
int ClampPreviewScale(const QString& text);
// The join string as the edit shows it: "<space>" for one or two blanks, "<NULL>" for nothing.
QString CatStringForDisplay(const QString& text);
// The checks of OK: 0 and the value to store, or the message id of the refusal.
int CheckCsvMaxLength(const QString& text, int* value);
int CheckCatString(const QString& text, QString* value);
int CheckResultExtension(const QString& text, QString* value);

// The text-stamp settings dialog, run on a copy of a 672-byte record: true after OK with the
// edited record in place. Installed by the window that owns that dialog; while none is
// installed, the text-stamp buttons are disabled. Setting one returns the one it replaces.
using TextStampEditor = std::function<bool(QWidget* parent, QByteArray& record)>;
TextStampEditor SetTextStampEditor(TextStampEditor editor);
bool HasTextStampEditor();
// The two text-stamp commands (scanning's record, the viewers' record): run the editor on a copy
// and, after OK, store it into `app` and write it to the profile at once. True after OK.
bool EditScanTextStamp(CAppState& app, QWidget* parent);
bool EditViewerTextStamp(CAppState& app, QWidget* parent);

class CEnvSet : public QDialog {
 public:
  // `xdwMajorVersion`: the major version of the XDW library, 0 when there is none.
  CEnvSet(CAppState& app, int xdwMajorVersion, QWidget* parent = nullptr);

  // Fills every control from the application's values.
  void OnInitDialog();

  int m_nReleaseTime = 1;       // minutes, 1..300
  QString m_strExternalViewer;  // shown in 1174

 protected:
  void accept() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateEnables();
  void OnChooseViewer();
  void ApplyFocusLossRules(QObject* edit);
  bool Refuse(QLineEdit* edit, int messageId);

  CAppState& m_app;
  int m_nXdwMajorVersion;
  QCheckBox* m_pEnableRelease;
  QLineEdit* m_pReleaseTime;
  QLabel* m_pReleaseLabel;
  QCheckBox* m_pLogFile;
  QCheckBox* m_pCanEdit;
  QComboBox* m_pSaveDocType;
  QRadioButton* m_pIntel;
  QRadioButton* m_pMotorola;
  QComboBox* m_pCompression[9];  // TIFF, PDF, XDW; each black and white, red-black, grey
  QCheckBox* m_pXdwCompatible;
  QSlider* m_pJpegQuality;
  QCheckBox* m_pDisplayMode;
  QLabel* m_pViewerPath;
  QCheckBox* m_pPreviewAll;
  QComboBox* m_pPreviewScale;
  QComboBox* m_pPreviewPosition;
  QCheckBox* m_pAutoSavePreview;
  QCheckBox* m_pStrpatOnScan;
  QComboBox* m_pStrpatColour;
  QComboBox* m_pActionMode;
  QRadioButton* m_pSelectOne;
  QRadioButton* m_pSelectAll;
  QLineEdit* m_pCsvMaxLength;
  QLineEdit* m_pCatString;
  QLineEdit* m_pResultExt;
  QRadioButton* m_pCheckoutView;
  QRadioButton* m_pCheckoutAtOnce;
  QPushButton* m_pScanStamp;
  QPushButton* m_pViewerStamp;
};

// The environment command's write: the 39 values in their order, in one profile pass. False
// (after telling the operator) when the profile could not be written.
bool WriteEnvironmentSettings(const CAppState& app);
// The environment command: runs CEnvSet and, after OK, stores the release time and writes the
// values. Refused while a scan runs or printing is in progress. True after OK.
bool RunEnvironmentSettings(CAppState& app, int xdwMajorVersion, QWidget* parent);
