#include "scanui/customsizedlg.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QHeaderView>
#include <QFontMetrics>
#include <QVBoxLayout>
#include <QtEndian>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "controls/spinbuttonctrl.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/papersizes.h"

namespace {

constexpr int kRecordBytes = 24;
constexpr int kTextLimit = 4;
constexpr int kFirstNameId = 41000;

int ClampCorrection(qint64 value) { return int(std::clamp<qint64>(value, -kCorrectionLimit, kCorrectionLimit)); }

// The operator's number in an edit: "" and "-" count as 0.
int EditValue(const QLineEdit* edit) { return edit->text().toInt(); }

QString MillimetreText(int pixels, int resolution) {
  return QString::asprintf("%.2f", (25.4 / resolution) * pixels);
}

}  // namespace

QByteArray EncodeCorrectionFile(int resolution, const CustomSizeRecords& records) {
  QByteArray bytes(kCorrectionFileBytes, '\0');
  char* p = bytes.data();
  qToLittleEndian<uint32_t>(kCorrectionFileMagic, p);
  qToLittleEndian<int32_t>(resolution, p + 4);
  p += 8;
  for (const customSizeRec& r : records) {
    // Bytes 0..7 of a record are reserved and stay zero.
    qToLittleEndian<int32_t>(r.width, p + 8);
    qToLittleEndian<int32_t>(r.length, p + 12);
    for (int k = 0; k < 4; ++k) qToLittleEndian<int16_t>(r.corr[k], p + 16 + 2 * k);
    p += kRecordBytes;
  }
  return bytes;
}

bool DecodeCorrectionFile(QByteArrayView bytes, int minResolution, int maxResolution, int& resolution,
                          CustomSizeRecords& records) {
  if (bytes.size() != kCorrectionFileBytes) return false;
  const char* p = bytes.data();
  if (qFromLittleEndian<uint32_t>(p) != kCorrectionFileMagic) return false;
  const int res = qFromLittleEndian<int32_t>(p + 4);
  if (res < std::max(1, minResolution) || res > maxResolution) return false;
  CustomSizeRecords read{};
  p += 8;
  for (customSizeRec& r : read) {
    r.width = qFromLittleEndian<int32_t>(p + 8);
    r.length = qFromLittleEndian<int32_t>(p + 12);
    if (r.width <= 0 || r.length <= 0) return false;
    for (int k = 0; k < 4; ++k) {
      r.corr[k] = qFromLittleEndian<int16_t>(p + 16 + 2 * k);
      if (r.corr[k] < -kCorrectionLimit || r.corr[k] > kCorrectionLimit) return false;
    }
    p += kRecordBytes;
  }
  resolution = res;
  records = read;
  return true;
}

CCustomSizeDlg::CCustomSizeDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("定形サイズ補正"));

  m_pList = new CMyListCtrl(this);
  SetControlId(m_pList, IDC_LIST);
  const int spinIds[4] = {IDC_SPIN_WIDTH1, IDC_SPIN_WIDTH2, IDC_SPIN_LENGTH1, IDC_SPIN_LENGTH2};
  const int editIds[4] = {IDC_EDIT_WIDTH1, IDC_EDIT_WIDTH2, IDC_EDIT_LENGTH1, IDC_EDIT_LENGTH2};
  const auto* signedDigits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), this);
  for (int i = 0; i < 4; ++i) {
    m_pCorrEdit[i] = new QLineEdit(this);
    SetControlId(m_pCorrEdit[i], editIds[i]);
    m_pCorrEdit[i]->setValidator(signedDigits);
    m_pCorrEdit[i]->installEventFilter(this);
    m_pSpin[i] = new CSpinButtonCtrl(this);
    SetControlId(m_pSpin[i], spinIds[i]);
    m_pSpin[i]->SetBuddy(m_pCorrEdit[i]);
    connect(m_pCorrEdit[i], &QLineEdit::textEdited, this, [this, i] { OnCorrectionEdited(i); });
    m_pSpin[i]->SetScrollHandler([this, i](CSpinButtonCtrl*) { OnCorrectionEdited(i); });
  }
  m_pResolution = new QLineEdit(this);
  SetControlId(m_pResolution, IDC_EDIT_RESOLUTION);
  m_pResolution->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
  m_pResolution->installEventFilter(this);

  // Layout: the list under its group box, the corrections around a page sketch, the buttons.
  auto* top = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("原稿サイズ ： 画素数"), this);
  (new QVBoxLayout(group))->addWidget(m_pList);
  top->addWidget(group, 1);
  auto* grid = new QGridLayout;
  auto* resolutionLabel = new QLabel(QStringLiteral("適用解像度"), this);
  resolutionLabel->setBuddy(m_pResolution);  // the edits are named by their labels
  grid->addWidget(resolutionLabel, 0, 0);
  grid->addWidget(m_pResolution, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("dpi"), this), 0, 2);
  const char* corrLabels[4] = {"横 1", "横 2", "縦 1", "縦 2"};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(QString::fromUtf8(corrLabels[i]), this);
    label->setBuddy(m_pCorrEdit[i]);
    grid->addWidget(label, 1 + i, 0);
    grid->addWidget(m_pCorrEdit[i], 1 + i, 1);
    grid->addWidget(m_pSpin[i], 1 + i, 2);
  }
  top->addLayout(grid);
  top->addWidget(new QLabel(QStringLiteral("読み取りの方法に関わらず、適用解像度のときの定形サイズに対して有効になります"), this));
  auto* buttons = new QHBoxLayout;
  const struct {
    int id;
    const char* text;
  } buttonDefs[] = {{IDC_FACTORY_RESET, "出荷時設定に戻す"}, {IDC_SAVE, "設定を保存"}, {IDC_LOAD, "設定を読み込む"},
                    {IDC_OK, "OK"}, {IDCANCEL, "キャンセル"}};
  for (const auto& b : buttonDefs) {
    auto* button = new QPushButton(QString::fromUtf8(b.text), this);
    SetControlId(button, b.id);
    // Enter is the dialog's own (see keyPressEvent); only a click runs a button.
    button->setAutoDefault(false);
    buttons->addWidget(button);
    switch (b.id) {
      case IDC_FACTORY_RESET: connect(button, &QPushButton::clicked, this, [this] { FactoryReset(); }); break;
      case IDC_SAVE: connect(button, &QPushButton::clicked, this, [this] { Save(); }); break;
      case IDC_LOAD: connect(button, &QPushButton::clicked, this, [this] { Load(); }); break;
      case IDC_OK: connect(button, &QPushButton::clicked, this, [this] { OnOK(); }); break;
      default: connect(button, &QPushButton::clicked, this, &QDialog::reject); break;
    }
  }
  top->addLayout(buttons);

  // The list: full-row selection, nine right-aligned columns as wide as their headings.
  m_pList->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_pList->SetExtendedStyle(m_pList->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const int headings[9] = {208, 209, 210, 211, 211, 212, 210, 211, 211};
  for (int c = 0; c < 9; ++c) {
    const QString text = LoadStringRes(headings[c]);
    m_pList->InsertColumn(c, text, LVCFMT_RIGHT, GetDlgTextWidth(text, this));
  }
  for (int i = 0; i < kCustomSizeCount; ++i) m_pList->InsertItem(i, LoadStringRes(kFirstNameId + i));
  connect(m_pList, &CListCtrl::ItemStateChanged, this, [this](int item, unsigned now, unsigned before) {
    if ((now & LVIS_SELECTED) && !(before & LVIS_SELECTED)) ShowCorrections(item);
  });

  m_nResolution = theAppState().m_nBaseResolution;
  LoadFromTable();
  FillList();
  FitColumns();
  SelectRow(0);
  m_pResolution->setText(QString::number(m_nResolution));
  ShowCorrections(0);
  for (CSpinButtonCtrl* spin : m_pSpin) spin->SetRange32(-kCorrectionLimit, kCorrectionLimit);
  for (QLineEdit* edit : m_pCorrEdit) edit->setMaxLength(kTextLimit);
  m_pResolution->setMaxLength(kTextLimit);
  NameFieldsByLabels(this);
}

CCustomSizeDlg::~CCustomSizeDlg() {
  // The edits may lose the focus while they are destroyed: nothing is left to update then.
  for (QLineEdit* edit : m_pCorrEdit) edit->removeEventFilter(this);
  m_pResolution->removeEventFilter(this);
}

void CCustomSizeDlg::LoadFromTable() {
  const CAppState& app = theAppState();
  const int base = app.m_scannerInfo.standardResolution;
  for (int i = 0; i < kCustomSizeCount; ++i) {
    const standardSizeRec& row = app.m_standardSizes[PortraitRowOfIndex(i)];
    customSizeRec& r = m_records[i];
    r.width = row.widthDots;
    r.length = row.heightDots;
    if (m_nResolution != base && base > 0) {
      r.width = int(double(row.widthDots) * m_nResolution / base + 0.5);
      r.length = int(double(row.heightDots) * m_nResolution / base + 0.5);
    }
    std::copy(std::begin(row.corr), std::end(row.corr), r.corr);
  }
}

void CCustomSizeDlg::ChangeResolution(int resolution) {
  if (resolution <= 0 || m_nResolution <= 0) return;
  // value / (old / new), computed exactly and truncated toward zero.
  const auto scale = [&](qint64 value) { return value * resolution / m_nResolution; };
  for (customSizeRec& r : m_records) {
    r.width = int(scale(r.width));
    r.length = int(scale(r.length));
    for (int16_t& c : r.corr) c = int16_t(ClampCorrection(scale(c)));
  }
  m_nResolution = resolution;
  m_pResolution->setText(QString::number(m_nResolution));
  FillList();
  if (const int row = SelectedRow(); row >= 0) ShowCorrections(row);
}

void CCustomSizeDlg::FactoryReset() {
  const int row = SelectedRow();
  m_nResolution = theAppState().m_scannerInfo.standardResolution;
  LoadFromTable();
  for (customSizeRec& r : m_records) std::fill(std::begin(r.corr), std::end(r.corr), int16_t(0));
  FillList();
  SelectRow(row);
  m_pResolution->setText(QString::number(m_nResolution));
  ShowCorrections(0);
}

void CCustomSizeDlg::StoreCorrections() {
  CAppState& app = theAppState();
  for (int i = 0; i < kCustomSizeCount; ++i) {
    standardSizeRec& row = app.m_standardSizes[PortraitRowOfIndex(i)];
    std::copy(std::begin(m_records[i].corr), std::end(m_records[i].corr), row.corr);
  }
}

namespace {
CFileDialogRequest CorrectionFileRequest() {
  CFileDialogRequest request;
  request.directory = QCoreApplication::applicationDirPath();
  request.filters << QStringLiteral("%1 (%2)").arg(LoadStringRes(214), LoadStringRes(218));
  request.defaultExt = QStringLiteral("dat");
  return request;
}
}  // namespace

void CCustomSizeDlg::Save() {
  CFileDialogRequest request = CorrectionFileRequest();
  request.fileName = QStringLiteral("%1.dat").arg(m_nResolution);
  request.extensions << QStringLiteral("dat");
  const CFileDialogAnswer answer = FileDialogs().GetSaveFileName(this, request, false);
  if (!answer.Ok()) return;
  // A new file replaces the old one only once it is complete.
  if (!WriteFileAtomically(answer.path, EncodeCorrectionFile(m_nResolution, m_records)))
    AfxMessageBox(IDS_SAVE_FAILED, MB_ICONERROR);
}

void CCustomSizeDlg::Load() {
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, CorrectionFileRequest());
  if (!answer.Ok()) return;
  QFile file(answer.path);
  QByteArray bytes;
  // Read one byte more than a correction file holds, so a longer file is told apart.
  if (OpenRegularFile(file, QIODevice::ReadOnly)) bytes = file.read(kCorrectionFileBytes + 1);
  const ScannerInfoRec& limits = theAppState().m_scannerInfo;
  int resolution = 0;
  CustomSizeRecords records{};
  if (!file.isOpen() ||
      !DecodeCorrectionFile(bytes, limits.minResolution, limits.maxResolution, resolution, records)) {
    AfxMessageBox(IDS_LOAD_REFUSED, MB_ICONERROR, answer.path);
    return;
  }
  // The corrections go into the dialog only: the application's table changes on OK.
  m_nResolution = resolution;
  m_records = records;
  FillList();
  FitColumns();
  SelectRow(0);
  m_pResolution->setText(QString::number(m_nResolution));
  ShowCorrections(0);
}

void CCustomSizeDlg::OnOK() {
  // A resolution typed and not yet left applies before it is stored.
  CommitResolutionEdit();
  theAppState().m_nBaseResolution = m_nResolution;
  StoreCorrections();
  accept();
}

void CCustomSizeDlg::FillList() {
  for (int i = 0; i < kCustomSizeCount; ++i) RefreshRow(i);
}

void CCustomSizeDlg::RefreshRow(int row) {
  const customSizeRec& r = m_records[row];
  const int width = r.CorrectedWidth();
  const int length = r.CorrectedLength();
  const QString texts[8] = {QString::number(width),     MillimetreText(width, m_nResolution),
                            QString::number(r.corr[0]), QString::number(r.corr[1]),
                            QString::number(length),    MillimetreText(length, m_nResolution),
                            QString::number(r.corr[2]), QString::number(r.corr[3])};
  for (int c = 0; c < 8; ++c) m_pList->SetItemText(row, c + 1, texts[c]);
}

int CCustomSizeDlg::SelectedRow() const { return m_pList->GetNextItem(-1, LVNI_SELECTED); }

void CCustomSizeDlg::SelectRow(int row) {
  if (row < 0) return;
  m_pList->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CCustomSizeDlg::ShowCorrections(int record) {
  if (record < 0 || record >= kCustomSizeCount) return;
  for (int k = 0; k < 4; ++k) {
    m_pCorrEdit[k]->setText(QString::number(m_records[record].corr[k]));
    m_pSpin[k]->SetPos(m_records[record].corr[k]);
  }
}

void CCustomSizeDlg::OnCorrectionEdited(int which) {
  QLineEdit* edit = m_pCorrEdit[which];
  const int typed = EditValue(edit);
  const int value = ClampCorrection(typed);
  if (value != typed) edit->setText(QString::number(value));
  const int row = SelectedRow();
  if (row < 0) return;
  m_records[row].corr[which] = int16_t(value);
  RefreshRow(row);
}

void CCustomSizeDlg::CommitResolutionEdit() {
  const ScannerInfoRec& limits = theAppState().m_scannerInfo;
  const int minimum = std::max(1, limits.minResolution);
  const int resolution = std::clamp(EditValue(m_pResolution), minimum, std::max(minimum, limits.maxResolution));
  m_pResolution->setText(QString::number(resolution));
  if (resolution != m_nResolution) ChangeResolution(resolution);
}

int CCustomSizeDlg::EditIndex(const QObject* edit) const {
  for (int k = 0; k < 4; ++k)
    if (m_pCorrEdit[k] == edit) return k;
  return -1;
}

void CCustomSizeDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter never closes the dialog; in the resolution edit it applies the resolution.
    if (focusWidget() == m_pResolution) CommitResolutionEdit();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool CCustomSizeDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == m_pResolution) {
      CommitResolutionEdit();
    } else if (const int k = EditIndex(watched); k >= 0) {
      m_pCorrEdit[k]->setText(QString::number(ClampCorrection(EditValue(m_pCorrEdit[k]))));
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CCustomSizeDlg::FitColumns() {
  // Every column as wide as its heading and its widest value, and the list as wide as all of
  // them, so that no heading or value is cut.
  const QFontMetrics fm(m_pList->font());
  int total = 2 * m_pList->frameWidth();
  for (int c = 0; c < m_pList->GetColumnCount(); ++c) {
    int width = std::max(m_pList->header()->sectionSize(c), HeaderSectionNeed(m_pList->header(), c));
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
      width = std::max(width, fm.horizontalAdvance(m_pList->GetItemText(i, c)) + 12);
    m_pList->SetColumnWidth(c, width);
    total += width;
  }
  if (m_pList->verticalScrollBar()) total += m_pList->verticalScrollBar()->sizeHint().width();
  m_pList->setMinimumWidth(total);
}
