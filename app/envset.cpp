#include "app/envset.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QtEndian>
#include <utility>

#include "app/envimgqdlg.h"
#include "app/profilewrites.h"
#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "controls/taborder.h"
#include "controls/typedcombo.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/filenames.h"

namespace {

constexpr int kMsgEditNotApplied = 216;
constexpr int kMsgNameTooLong = 2035;
constexpr int kMsgNameTooShort = 2048;
constexpr int kMsgForbiddenChars = 1001;
constexpr int kMsgEmptyExtension = 3017;
constexpr int kMsgBadExtension = 3018;
constexpr int kMsgImageExtension = 3019;
constexpr int kStrViewerFilter = 217;
constexpr int kStrViewerTitle = 507;

const int kJpegQualities[5] = {100, 80, 60, 40, 10};

const QString kSpace = QStringLiteral("<space>");
const QString kNull = QStringLiteral("<NULL>");

TextStampEditor& StampEditor() {
  static TextStampEditor editor;
  return editor;
}

// The leading number of `text` as the C library reads it (blanks, sign, digits; 0 for none).
int LeadingNumber(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
  while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) ++i;
  bool ok = false;
  const qlonglong v = t.left(i).toLongLong(&ok);
  if (!ok) return 0;
  return static_cast<int>(std::clamp<qlonglong>(v, INT_MIN, INT_MAX));
}

bool HasForbiddenChar(const QString& text) {
  for (const QChar c : text)
    if (kForbiddenFileNameChars.contains(c)) return true;
  return false;
}

QComboBox* MakeList(QWidget* parent, int id, std::initializer_list<const char*> items) {
  auto* combo = new QComboBox(parent);
  SetControlId(combo, id);
  for (const char* item : items) combo->addItem(QString::fromUtf8(item));
  return combo;
}

template <typename T>
T* Named(T* widget, int id) {
  SetControlId(widget, id);
  return widget;
}

// Selects `index`, or `def` when the stored value is outside the list.
void SelectOrDefault(QComboBox* combo, int index, int def) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : def);
}

bool EditTextStamp(QByteArray& member, const char* key, QWidget* parent) {
  if (!StampEditor()) return false;
  QByteArray copy = member;
  if (!StampEditor()(parent, copy)) return false;
  member = copy;
  CProfileWriter writer(ProfileScope::User);
  writer.WriteBinary(kSettingsSection, QLatin1String(key), member);
  CommitOrReport(writer);
  return true;
}

}  // namespace

int JpegQualityFromSlider(int position) { return kJpegQualities[std::clamp(position, 1, 5) - 1]; }

int SliderFromJpegQuality(int quality) {
  for (int i : {0, 1, 3, 4})
    if (kJpegQualities[i] == quality) return i + 1;
  return 3;
}

int ClampReleaseTime(const QString& text) { return std::clamp(LeadingNumber(text), 1, 300); }

int ClampPreviewScale(const QString& text) { return std::clamp(LeadingNumber(text), 1, 100); }

QString CatStringForDisplay(const QString& text) {
  if (text == QLatin1String(" ") || text == QLatin1String("  ")) return kSpace;
  if (text.isEmpty()) return kNull;
  return text;
}

int CheckCsvMaxLength(const QString& text, int* value) {
  const int n = LeadingNumber(text);
  if (n >= 257) return kMsgNameTooLong;
  if (n <= 31) return kMsgNameTooShort;
  *value = n;
  return 0;
}

int CheckCatString(const QString& text, QString* value) {
  const QString decoded = text == kSpace ? QStringLiteral(" ") : text == kNull ? QString() : text;
  if (HasForbiddenChar(decoded)) return kMsgForbiddenChars;
  *value = decoded;
  return 0;
}

int CheckResultExtension(const QString& text, QString* value) {
  if (text.isEmpty() || text == QLatin1String(".")) return kMsgEmptyExtension;
  if (HasForbiddenChar(text)) return kMsgForbiddenChars;
  const QString ext = text.startsWith(u'.') ? text : u'.' + text;
  if (ext.size() >= 5) return kMsgBadExtension;
  static const QStringList kImage = {QStringLiteral(".tif"), QStringLiteral(".pdf"), QStringLiteral(".xdw"),
                                     QStringLiteral(".jpg")};
  if (kImage.contains(ext.toLower())) return kMsgImageExtension;
  if (ext.endsWith(u'.')) return kMsgBadExtension;
  *value = ext;
  return 0;
}

TextStampEditor SetTextStampEditor(TextStampEditor editor) { return std::exchange(StampEditor(), std::move(editor)); }
bool HasTextStampEditor() { return static_cast<bool>(StampEditor()); }

bool EditScanTextStamp(CAppState& app, QWidget* parent) {
  return EditTextStamp(app.m_patternRecScan, "StringPatternRecScan", parent);
}

bool EditViewerTextStamp(CAppState& app, QWidget* parent) {
  return EditTextStamp(app.m_patternRecViewer, "StringPatternRecViewer", parent);
}

CEnvSet::CEnvSet(CAppState& app, int xdwMajorVersion, QWidget* parent)
    : QDialog(parent), m_app(app), m_nXdwMajorVersion(xdwMajorVersion) {
  SetControlId(this, IDD_ENV_SETTINGS);
  setWindowTitle(QStringLiteral("環境設定"));
  auto* columns = new QHBoxLayout();
  QVBoxLayout* col[3] = {new QVBoxLayout(), new QVBoxLayout(), new QVBoxLayout()};
  for (QVBoxLayout* c : col) columns->addLayout(c);
  auto group = [this](QVBoxLayout* column, const char* title) {
    auto* box = new QGroupBox(QString::fromUtf8(title), this);
    auto* grid = new QGridLayout(box);
    column->addWidget(box);
    return std::make_pair(box, grid);
  };

  {  // First column: reading, log, editing, save format, TIFF.
    auto [box, g] = group(col[0], "自動読み取り中止");
    m_pEnableRelease = Named(new QCheckBox(QStringLiteral("有効"), box), IDC_ENV_ENABLE_RELEASE);
    m_pReleaseTime = Named(new QLineEdit(box), IDC_ENV_RELEASE_TIME);
    m_pReleaseTime->setMaxLength(3);
    m_pReleaseLabel = Named(new QLabel(QStringLiteral("分後に読み取り中止"), box), IDC_ENV_RELEASE_LABEL);
    g->addWidget(m_pEnableRelease, 0, 0);
    g->addWidget(m_pReleaseTime, 0, 1);
    g->addWidget(m_pReleaseLabel, 0, 2);
    SetFieldLabel(m_pReleaseTime, m_pReleaseLabel);  // its label follows it
  }
  {
    auto [box, g] = group(col[0], "ログファイル");
    m_pLogFile = Named(new QCheckBox(QStringLiteral("作成する"), box), IDC_ENV_LOGFILE);
    g->addWidget(m_pLogFile, 0, 0);
  }
  {
    auto [box, g] = group(col[0], "編集初期設定");
    m_pCanEdit = Named(new QCheckBox(QStringLiteral("画像の編集をする"), box), IDC_ENV_CAN_EDIT);
    m_pViewerStamp = Named(new QPushButton(QStringLiteral("文字入れ設定"), box), IDC_ENV_VIEWER_STAMP);
    g->addWidget(m_pCanEdit, 0, 0);
    g->addWidget(m_pViewerStamp, 0, 1);
  }
  {
    auto [box, g] = group(col[0], "保存ファイルフォーマット");
    m_pSaveDocType = Named(new QComboBox(box), IDC_ENV_SAVE_DOCTYPE);
    g->addWidget(m_pSaveDocType, 0, 0);
  }
  {
    auto [box, g] = group(col[0], "TIFFファイルフォーマット");
    m_pIntel = Named(new QRadioButton(QStringLiteral("インテル"), box), IDC_ENV_INTEL);
    m_pMotorola = Named(new QRadioButton(QStringLiteral("モトローラ"), box), IDC_ENV_MOTOROLA);
    m_pCompression[0] = MakeList(box, IDC_ENV_TIFF_BW, {"圧縮なし", "RLE", "Pack Bits", "Group 3 FAX",
                                                        "Group 3 Modified Huffman", "Group 4 FAX"});
    m_pCompression[1] = MakeList(box, IDC_ENV_TIFF_INDEX, {"圧縮なし", "Pack Bits"});
    m_pCompression[2] = MakeList(box, IDC_ENV_TIFF_GRAY, {"圧縮なし", "Pack Bits", "LZW", "JPEG"});
    g->addWidget(m_pIntel, 0, 0);
    g->addWidget(m_pMotorola, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("白黒"), box), 1, 0);
    g->addWidget(m_pCompression[0], 1, 1);
    g->addWidget(new QLabel(QStringLiteral("赤黒"), box), 2, 0);
    g->addWidget(m_pCompression[1], 2, 1);
    g->addWidget(new QLabel(QStringLiteral("グレー/フルカラー"), box), 3, 0);
    g->addWidget(m_pCompression[2], 3, 1);
  }
  {  // Second column: PDF, XDW, JPEG, display, viewer, preview.
    auto [box, g] = group(col[1], "PDFファイルフォーマット");
    m_pCompression[3] = MakeList(box, IDC_ENV_PDF_BW, {"Group 4 FAX"});
    m_pCompression[4] = MakeList(box, IDC_ENV_PDF_INDEX, {"LZW"});
    m_pCompression[5] = MakeList(box, IDC_ENV_PDF_GRAY, {"LZW", "JPEG"});
    for (int i = 0; i < 3; ++i) g->addWidget(m_pCompression[3 + i], i, 0);
  }
  {
    auto [box, g] = group(col[1], "XDWファイルフォーマット");
    m_pCompression[6] = MakeList(box, IDC_ENV_XDW_BW, {"Group 4 FAX"});
    m_pCompression[7] = MakeList(box, IDC_ENV_XDW_INDEX, {"MRC"});
    m_pCompression[8] = MakeList(box, IDC_ENV_XDW_GRAY, {"JPEG"});
    m_pXdwCompatible = Named(new QCheckBox(QStringLiteral("Ver.6互換形式で保存する"), box), IDC_ENV_XDW_COMPATIBLE);
    for (int i = 0; i < 3; ++i) g->addWidget(m_pCompression[6 + i], i, 0);
    g->addWidget(m_pXdwCompatible, 3, 0);
  }
  {
    // The PDF and XDW lists stand in the rows that the TIFF group labels and have no labels of
    // their own: each is named by its group and its row.
    const char* rows[3] = {"白黒", "赤黒", "グレー/フルカラー"};
    for (int i = 0; i < 3; ++i) {
      m_pCompression[3 + i]->setAccessibleName(QStringLiteral("PDFファイルフォーマット ") + QString::fromUtf8(rows[i]));
      m_pCompression[6 + i]->setAccessibleName(QStringLiteral("XDWファイルフォーマット ") + QString::fromUtf8(rows[i]));
    }
  }
  {
    auto [box, g] = group(col[1], "JPEGファイルフォーマット時の画質");
    m_pJpegQuality = Named(new QSlider(Qt::Horizontal, box), IDC_ENV_JPEG_QUALITY);
    m_pJpegQuality->setRange(1, 5);
    m_pJpegQuality->setTickPosition(QSlider::TicksBelow);
    m_pJpegQuality->setInvertedAppearance(true);  // high quality on the right
    g->addWidget(new QLabel(QStringLiteral("低画質\n(高圧縮)"), box), 0, 0);
    g->addWidget(m_pJpegQuality, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("高画質\n(低圧縮)"), box), 0, 2);
  }
  {
    auto [box, g] = group(col[1], "濃淡表示初期設定");
    m_pDisplayMode = Named(new QCheckBox(QStringLiteral("細線強調で表示"), box), IDC_ENV_DISPLAY_MODE);
    g->addWidget(m_pDisplayMode, 0, 0);
  }
  {
    auto [box, g] = group(col[1], "外部ビューワプログラム");
    m_pViewerPath = Named(new QLabel(box), IDC_ENV_VIEWER_PATH);
    auto* browse = Named(new QPushButton(QStringLiteral("..."), box), IDC_ENV_VIEWER_BROWSE);
    auto* note = Named(new QLabel(QStringLiteral("SHIFTキーを押しながらログリストをダブルクリックしたときに機能します"), box),
                       IDC_ENV_VIEWER_NOTE);
    note->setWordWrap(true);
    g->addWidget(m_pViewerPath, 0, 0);
    g->addWidget(browse, 0, 1);
    g->addWidget(note, 1, 0, 1, 2);
    connect(browse, &QPushButton::clicked, this, [this] { OnChooseViewer(); });
  }
  {
    auto [box, g] = group(col[1], "プレビュー表示倍率");
    m_pPreviewAll = Named(new QCheckBox(QStringLiteral("全体表示をする"), box), IDC_ENV_PREVIEW_ALL);
    m_pPreviewScale = MakeList(box, IDC_ENV_PREVIEW_SCALE, {"5", "10", "25", "50", "75", "100"});
    MakeTypedBox(m_pPreviewScale);
    m_pPreviewPosition = MakeList(box, IDC_ENV_PREVIEW_POSITION, {"中央", "左上", "右上", "左下", "右下"});
    g->addWidget(m_pPreviewAll, 0, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("固定倍率"), box), 1, 0);
    g->addWidget(m_pPreviewScale, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("%"), box), 1, 2);
    g->addWidget(new QLabel(QStringLiteral("表示位置"), box), 2, 0);
    g->addWidget(m_pPreviewPosition, 2, 1);
  }
  {  // Third column: preview and scanning, red-black, multi-page, CSV linkage.
    auto [box, g] = group(col[2], "プレビュー/スキャン");
    m_pAutoSavePreview = Named(new QCheckBox(QStringLiteral("プレビュー時、次原稿挿入で自動保存する"), box),
                               IDC_ENV_AUTOSAVE_PREVIEW);
    m_pStrpatOnScan = Named(new QCheckBox(QStringLiteral("スキャン時に自動で文字入れを行う"), box),
                            IDC_ENV_STRPAT_ON_SCAN);
    m_pStrpatColour = MakeList(box, IDC_ENV_STRPAT_COLOUR, {"黒", "赤", "グレー"});
    m_pScanStamp = Named(new QPushButton(QStringLiteral("文字入れ設定"), box), IDC_ENV_SCAN_STAMP);
    m_pActionMode = MakeList(box, IDC_ENV_ACTION_MODE, {"線画モード", "ハーフトーンモード"});
    auto* quality = Named(new QPushButton(QStringLiteral("細線の処理・ゴミ筋軽減設定"), box), IDC_ENV_IMAGE_QUALITY);
    g->addWidget(m_pAutoSavePreview, 0, 0, 1, 2);
    g->addWidget(m_pStrpatOnScan, 1, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("文字色"), box), 2, 0);
    g->addWidget(m_pStrpatColour, 2, 1);
    g->addWidget(m_pScanStamp, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("赤黒時の読み取り方法"), box), 4, 0);
    g->addWidget(m_pActionMode, 4, 1);
    g->addWidget(quality, 5, 0, 1, 2);
    connect(quality, &QPushButton::clicked, this, [this] { RunImageQualitySettings(m_app, this); });
  }
  {
    auto [box, g] = group(col[2], "マルチページのリスト選択方法");
    m_pSelectOne = Named(new QRadioButton(QStringLiteral("1行選択"), box), IDC_ENV_SELECT_ONE);
    m_pSelectAll = Named(new QRadioButton(QStringLiteral("全行選択"), box), IDC_ENV_SELECT_ALL);
    g->addWidget(m_pSelectOne, 0, 0);
    g->addWidget(m_pSelectAll, 0, 1);
  }
  {
    auto [box, g] = group(col[2], "CSV連携設定");
    m_pCsvMaxLength = Named(new QLineEdit(box), IDC_ENV_CSV_MAX_LENGTH);
    m_pCsvMaxLength->setMaxLength(3);
    m_pCatString = Named(new QLineEdit(box), IDC_ENV_CSV_CAT_STRING);
    m_pResultExt = Named(new QLineEdit(box), IDC_ENV_CSV_RESULT_EXT);
    m_pResultExt->setMaxLength(4);
    m_pCheckoutView = Named(new QRadioButton(QStringLiteral("チェックアウト画面を表示する"), box), IDC_ENV_CHECKOUT_VIEW);
    m_pCheckoutAtOnce = Named(new QRadioButton(QStringLiteral("直ちにチェックアウトする"), box), IDC_ENV_CHECKOUT_AT_ONCE);
    g->addWidget(new QLabel(QStringLiteral("保存ファイル名　最大文字数"), box), 0, 0);
    g->addWidget(m_pCsvMaxLength, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("保存ファイル名生成　結合文字"), box), 1, 0);
    g->addWidget(m_pCatString, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("スキャン結果情報ファイル　拡張子"), box), 2, 0);
    g->addWidget(m_pResultExt, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("チェックイン完了時の動作"), box), 3, 0, 1, 2);
    g->addWidget(m_pCheckoutView, 4, 0, 1, 2);
    g->addWidget(m_pCheckoutAtOnce, 5, 0, 1, 2);
  }
  for (QVBoxLayout* c : col) c->addStretch(1);

  connect(m_pEnableRelease, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
  connect(m_pPreviewAll, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
  connect(m_pStrpatOnScan, &QCheckBox::toggled, this, [this] { UpdateEnables(); });
  connect(m_pScanStamp, &QPushButton::clicked, this, [this] { EditScanTextStamp(m_app, this); });
  connect(m_pViewerStamp, &QPushButton::clicked, this, [this] { EditViewerTextStamp(m_app, this); });
  // The scale box itself is watched: it holds the focus and gets the keys for its edit.
  for (QObject* edit : {static_cast<QObject*>(m_pReleaseTime), static_cast<QObject*>(m_pPreviewScale),
                        static_cast<QObject*>(m_pCatString)})
    edit->installEventFilter(this);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetControlId(buttons->button(QDialogButtonBox::Ok), 1);
  SetControlId(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addWidget(buttons);
  // Tab goes column by column, box by box; each pair of radio buttons is one stop.
  SetTabOrderFromLayout(this);
  NameFieldsByLabels(this);
}

void CEnvSet::OnInitDialog() {
  const CAppState& a = m_app;
  m_pEnableRelease->setChecked(a.m_bEnableRelease != 0);
  m_pReleaseTime->setText(QString::number(std::clamp(m_nReleaseTime, 1, 300)));
  m_pLogFile->setChecked(a.m_bEnableLogFile != 0);
  m_pCanEdit->setChecked(a.m_bCanEditImage != 0);
  m_pSaveDocType->clear();
  m_pSaveDocType->addItems({QStringLiteral("TIFF"), QStringLiteral("PDF"), QStringLiteral("JPEG")});
  if (a.m_bXdwAvailable) m_pSaveDocType->addItem(QStringLiteral("XDW"));
  SelectOrDefault(m_pSaveDocType, a.m_nSaveDocType, 0);
  (a.m_bTiffByteOrderIntel ? m_pIntel : m_pMotorola)->setChecked(true);
  const int compression[9] = {a.m_nTiffCompression, a.m_nTiffCompressionIndex, a.m_nTiffCompressionGray,
                              a.m_nPdfCompression,  a.m_nPdfCompressionIndex,  a.m_nPdfCompressionGray,
                              a.m_nXdwCompression,  a.m_nXdwCompressionIndex,  a.m_nXdwCompressionGray};
  const int compressionDefaults[9] = {5, 1, 3, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 9; ++i) SelectOrDefault(m_pCompression[i], compression[i], compressionDefaults[i]);
  m_pXdwCompatible->setChecked(a.m_bXdwCompatibleV6 != 0);
  m_pXdwCompatible->setEnabled(m_nXdwMajorVersion >= 7);
  m_pJpegQuality->setValue(SliderFromJpegQuality(a.m_nJpegQuality));
  m_pDisplayMode->setChecked(a.m_nDisplayMode != 0);
  m_strExternalViewer = a.m_strExternalViewer;
  m_pViewerPath->setText(m_strExternalViewer);
  m_pPreviewAll->setChecked(a.m_bPreviewAll != 0);
  m_pPreviewScale->setCurrentText(QString::number(std::clamp(a.m_nPreviewScale, 1, 100)));
  SelectOrDefault(m_pPreviewPosition, a.m_nPreviewPosition, 0);
  m_pAutoSavePreview->setChecked(a.m_bAutoSavePreview != 0);
  m_pStrpatOnScan->setChecked(a.m_nStrpatOnScan != 0);
  SelectOrDefault(m_pStrpatColour, a.m_nStrpatPreview, 0);
  m_pActionMode->setCurrentIndex(a.m_nActionModeSpeed == 0 ? 1 : 0);
  (a.m_bSelectAllFnameInMultiPageMode ? m_pSelectAll : m_pSelectOne)->setChecked(true);
  m_pCsvMaxLength->setText(QString::number(a.m_nCsvMaxFileNameLength));
  m_pCatString->setText(CatStringForDisplay(a.m_strCsvCatString));
  m_pResultExt->setText(a.m_strCsvResultExt);
  (a.m_bEnableCheckoutView ? m_pCheckoutView : m_pCheckoutAtOnce)->setChecked(true);
  UpdateEnables();
}

void CEnvSet::UpdateEnables() {
  m_pReleaseTime->setEnabled(m_pEnableRelease->isChecked());
  m_pReleaseLabel->setEnabled(m_pEnableRelease->isChecked());
  m_pPreviewScale->setEnabled(!m_pPreviewAll->isChecked());
  m_pPreviewPosition->setEnabled(!m_pPreviewAll->isChecked());
  m_pStrpatColour->setEnabled(m_pStrpatOnScan->isChecked());
  m_pScanStamp->setEnabled(HasTextStampEditor());
  m_pViewerStamp->setEnabled(HasTextStampEditor());
}

void CEnvSet::OnChooseViewer() {
  CFileDialogRequest request;
  request.title = LoadStringRes(kStrViewerTitle);
  // Programs here carry no extension: the filter takes every file, and only an executable one
  // is taken as the viewer.
  request.filters = {LoadStringRes(kStrViewerFilter).replace(QLatin1String("*.exe"), QLatin1String("*"))};
  if (!m_strExternalViewer.isEmpty()) request.directory = QFileInfo(m_strExternalViewer).absolutePath();
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, request);
  if (!answer.Ok() || !QFileInfo(answer.path).isExecutable() || QFileInfo(answer.path).isDir()) return;
  m_strExternalViewer = QFileInfo(answer.path).absoluteFilePath();
  m_pViewerPath->setText(m_strExternalViewer);
}

bool CEnvSet::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the scale box goes on to OK, which applies the rules itself.
  const bool left =
      watched == m_pPreviewScale ? TypingEndedBy(event) == TypingEnd::Left : event->type() == QEvent::FocusOut;
  if (left) ApplyFocusLossRules(watched);
  // The join string takes at most two typed characters; its placeholders are longer, so the
  // limit applies to typing, as an edit's text limit does, not to the text shown.
  if (watched == m_pCatString && event->type() == QEvent::KeyPress) {
    const QString typed = static_cast<QKeyEvent*>(event)->text();
    if (!typed.isEmpty() && typed[0].isPrint() &&
        m_pCatString->text().size() - m_pCatString->selectedText().size() + typed.size() > 2)
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CEnvSet::ApplyFocusLossRules(QObject* edit) {
  if (edit == m_pReleaseTime) {
    m_pReleaseTime->setText(QString::number(ClampReleaseTime(m_pReleaseTime->text())));
  } else if (edit == m_pPreviewScale) {
    m_pPreviewScale->setCurrentText(QString::number(ClampPreviewScale(m_pPreviewScale->currentText())));
  } else if (edit == m_pCatString) {
    const QString shown = CatStringForDisplay(m_pCatString->text());
    if (shown != m_pCatString->text()) m_pCatString->setText(shown);
  }
}

bool CEnvSet::Refuse(QLineEdit* edit, int messageId) {
  AfxMessageBox(messageId, MB_ICONEXCLAMATION);
  edit->undo();
  edit->setFocus();
  return false;
}

void CEnvSet::accept() {
  // Enter reaches OK without leaving an edit: its focus-loss rules apply first.
  ApplyFocusLossRules(m_pReleaseTime);
  ApplyFocusLossRules(m_pPreviewScale);
  ApplyFocusLossRules(m_pCatString);

  // The CSV fields are checked before anything is stored.
  int maxLength = 0;
  QString catString, resultExt;
  if (const int id = CheckCsvMaxLength(m_pCsvMaxLength->text(), &maxLength)) {
    Refuse(m_pCsvMaxLength, id);
    return;
  }
  if (const int id = CheckCatString(m_pCatString->text(), &catString)) {
    Refuse(m_pCatString, id);
    return;
  }
  if (const int id = CheckResultExtension(m_pResultExt->text(), &resultExt)) {
    Refuse(m_pResultExt, id);
    return;
  }

  CAppState& a = m_app;
  a.m_bEnableRelease = m_pEnableRelease->isChecked() ? 1 : 0;
  a.m_bEnableLogFile = m_pLogFile->isChecked() ? 1 : 0;
  a.m_bTiffByteOrderIntel = m_pIntel->isChecked() ? 1 : 0;
  a.m_strExternalViewer = m_strExternalViewer;
  int* compression[9] = {&a.m_nTiffCompression, &a.m_nTiffCompressionIndex, &a.m_nTiffCompressionGray,
                         &a.m_nPdfCompression,  &a.m_nPdfCompressionIndex,  &a.m_nPdfCompressionGray,
                         &a.m_nXdwCompression,  &a.m_nXdwCompressionIndex,  &a.m_nXdwCompressionGray};
  for (int i = 0; i < 9; ++i) *compression[i] = m_pCompression[i]->currentIndex();
  a.m_nDisplayMode = m_pDisplayMode->isChecked() ? 1 : 0;
  const int canEdit = m_pCanEdit->isChecked() ? 1 : 0;
  if (canEdit != a.m_bCanEditImage && a.m_nImageDocCount > 0) AfxMessageBox(kMsgEditNotApplied, MB_ICONINFORMATION);
  a.m_bCanEditImage = canEdit;
  a.m_bAutoSavePreview = m_pAutoSavePreview->isChecked() ? 1 : 0;
  a.m_bXdwCompatibleV6 = m_pXdwCompatible->isChecked() ? 1 : 0;
  a.m_bPreviewAll = m_pPreviewAll->isChecked() ? 1 : 0;
  a.m_nPreviewScale = ClampPreviewScale(m_pPreviewScale->currentText());
  a.m_nPreviewPosition = m_pPreviewPosition->currentIndex();
  a.m_nSaveDocType = m_pSaveDocType->currentIndex();
  if (a.m_pDefaultScanParam) a.m_pDefaultScanParam->outputFormat = a.m_nSaveDocType;
  a.m_nCsvMaxFileNameLength = maxLength;
  a.m_strCsvCatString = catString;
  a.m_strCsvResultExt = resultExt;
  a.m_bEnableCheckoutView = m_pCheckoutView->isChecked() ? 1 : 0;
  a.m_nJpegQuality = JpegQualityFromSlider(m_pJpegQuality->value());
  a.m_nStrpatOnScan = m_pStrpatOnScan->isChecked() ? 1 : 0;
  a.m_nStrpatPreview = m_pStrpatColour->currentIndex();
  a.m_nActionModeSpeed = m_pActionMode->currentIndex() == 0 ? 1 : 0;
  a.m_bSelectAllFnameInMultiPageMode = m_pSelectAll->isChecked() ? 1 : 0;
  m_nReleaseTime = ClampReleaseTime(m_pReleaseTime->text());
  QDialog::accept();
}

bool WriteEnvironmentSettings(const CAppState& a) {
  CProfileWriter w(ProfileScope::User);
  auto i = [&w](const char* key, int value) { w.WriteInt(kSettingsSection, QLatin1String(key), value); };
  auto s = [&w](const char* key, const QString& value) { w.WriteString(kSettingsSection, QLatin1String(key), value); };
  i("RELEASE_TIME", a.m_nReleaseTime);
  i("ENABLE_RELEASE", a.m_bEnableRelease);
  i("ENABLE_LOGFILE", a.m_bEnableLogFile);
  i("TIFF_BYTE_ORDER_INTEL", a.m_bTiffByteOrderIntel);
  s("EXTERNAL_VIEWER", a.m_strExternalViewer);
  i("displayMode", a.m_nDisplayMode);
  i("canEditImage", a.m_bCanEditImage);
  i("previewAll", a.m_bPreviewAll);
  i("previewScale", a.m_nPreviewScale);
  i("previewPosition", a.m_nPreviewPosition);
  i("TIFF_COMPRESSIONTYPE", a.m_nTiffCompression);
  i("TIFF_COMPRESSIONTYPE_INDEX", a.m_nTiffCompressionIndex);
  i("TIFF_COMPRESSIONTYPE_GRAY", a.m_nTiffCompressionGray);
  i("PDF_COMPRESSIONTYPE", a.m_nPdfCompression);
  i("PDF_COMPRESSIONTYPE_INDEX", a.m_nPdfCompressionIndex);
  i("PDF_COMPRESSIONTYPE_GRAY", a.m_nPdfCompressionGray);
  i("XDW_COMPRESSIONTYPE", a.m_nXdwCompression);
  i("XDW_COMPRESSIONTYPE_INDEX", a.m_nXdwCompressionIndex);
  i("XDW_COMPRESSIONTYPE_GRAY", a.m_nXdwCompressionGray);
  i("JPEG_COMPRESS_JPEGQ", a.m_nJpegQuality);
  i("CSV_ENABLE_CHECKOUTVIEW", a.m_bEnableCheckoutView);
  i("CSV_MAX_FILENAME_LENGTH", a.m_nCsvMaxFileNameLength);
  s("CSV_CAT_STRING", a.m_strCsvCatString);
  s("CSV_RESULT_EXTSTR", a.m_strCsvResultExt);
  i("ENABLE_AUTOSAVE_PREVIEW", a.m_bAutoSavePreview);
  i("SAVE_DOCTYPE", a.m_nSaveDocType);
  // A word without meaning, then the six XDW save preferences.
  QByteArray pref(28, '\0');
  const int32_t words[6] = {a.m_xdwPref.options[0], a.m_xdwPref.options[1], a.m_xdwPref.options[2],
                            a.m_xdwPref.options[3], a.m_xdwPref.paperWidthMm, a.m_xdwPref.paperHeightMm};
  for (int k = 0; k < 6; ++k) qToLittleEndian<int32_t>(words[k], pref.data() + 4 + 4 * k);
  w.WriteBinary(kSettingsSection, QStringLiteral("XDW_PREF"), pref);
  i("QZ6_COMPATIBLE", a.m_bXdwCompatibleV6);
  i("StrpatOnScan", a.m_nStrpatOnScan);
  i("ActionModeSpeed", a.m_nActionModeSpeed);
  for (int k = 0; k < 8; ++k)
    w.WriteInt(kSettingsSection, QStringLiteral("imgQualityFilterType%1").arg(k + 1), a.m_imgQualityFilterType[k]);
  i("SelectALLFnameInMultiPagemode", a.m_bSelectAllFnameInMultiPageMode);
  return CommitOrReport(w);
}

bool RunEnvironmentSettings(CAppState& app, int xdwMajorVersion, QWidget* parent) {
  if (app.m_bScanning || app.m_bPrinting) return false;
  CEnvSet dialog(app, xdwMajorVersion, parent);
  dialog.m_nReleaseTime = app.m_nReleaseTime;
  dialog.OnInitDialog();
  if (dialog.exec() != QDialog::Accepted) return false;
  app.m_nReleaseTime = dialog.m_nReleaseTime;
  WriteEnvironmentSettings(app);
  return true;
}
