#include "scan/gui/scsitest.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "controls/controlid.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"

namespace {

const char kNotConnected[] = "接続されていません";

// A UTF-16 text of the information record. The record comes from the device: the text is read
// within a bound and stops at its terminator.
QString RecordText(const daiInformationRec* info, int offset) {
  const char16_t* p = nullptr;
  std::memcpy(&p, info->bytes + offset, sizeof(p));
  if (!p) return QString();
  constexpr int kMaxChars = 256;
  int n = 0;
  while (n < kMaxChars && p[n] != u'\0') ++n;
  return QString::fromUtf16(p, n);
}

// Keeps the scanner's wait cursor on screen for the length of a scope.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CScsiTest::CScsiTest(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("スキャナ情報"));
  setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
  static const char* const kLabels[7] = {"ベンダーID：",   "プロダクトID：", "リビジョン：", "カラーモード：",
                                         "ページメモリ：", "HDDサイズ：",    "スキャナ構成："};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 7; ++i) {
    grid->addWidget(new QLabel(QString::fromUtf8(kLabels[i]), this), i, 0);
    m_pText[i] = new QLabel(QString::fromUtf8(kNotConnected), this);
    m_pText[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetControlId(m_pText[i], IDC_VENDOR + i);
    grid->addWidget(m_pText[i], i, 1);
  }
  m_pSelfTest = new QPushButton(QStringLiteral("セルフテスト実行"), this);
  SetControlId(m_pSelfTest, IDC_SELFTEST);
  auto* close = new QPushButton(QStringLiteral("閉じる"), this);
  SetControlId(close, IDOK);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, [this] { done(IDOK); });
  // The self test is offered once the scanner answered; the button does nothing.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_pSelfTest);
  buttons->addStretch();
  buttons->addWidget(close);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addLayout(buttons);
}

CScsiTest::~CScsiTest() { CloseDevice(); }

QString CScsiTest::RevisionText(const QString& r) {
  // First character, second character, then the rest: "0102" shows as "0.1.02". A shorter
  // revision shows what is there.
  return QStringLiteral("%1.%2.%3").arg(r.left(1), r.mid(1, 1), r.mid(2));
}

QString CScsiTest::ColourModesText(uint32_t caps) {
  QString s;
  if (caps & DAI_CAP_FULLCOLOR) s += QStringLiteral("Color ");
  if (caps & DAI_CAP_GRAY) s += QStringLiteral("Gray ");
  if (caps & DAI_CAP_HALFTONE) s += QStringLiteral("Halftone ");
  if (caps & DAI_CAP_BW) s += QStringLiteral("BW ");
  if (caps & DAI_CAP_REDBLACK) s += QStringLiteral("RedBlack ");
  return s;
}

QString CScsiTest::ConfigurationText(uint32_t config) {
  switch (config & 3u) {
    case 0: return QStringLiteral("Scanner Only");
    case 1: return QStringLiteral("MF");
    default: return QString();
  }
}

bool CScsiTest::OnInitDialog() {
  if (m_bInitDone) return true;
  m_bInitDone = true;
  WaitCursor wait;
  m_pSelfTest->setEnabled(false);
  // Device names as the scanner session prepares them.
  for (int i = 0; i < 3; ++i) {
    std::fill(std::begin(m_szDeviceNames[i]), std::end(m_szDeviceNames[i]), u'\0');
    const QString name = LoadStringRes(63000 + i);
    const int n = std::min<int>(name.size(), 127);
    for (int k = 0; k < n; ++k) m_szDeviceNames[i][k] = char16_t(name.at(k).unicode());
  }
  const char16_t* names[2] = {m_szDeviceNames[0], m_szDeviceNames[1]};
  DAIHANDLE handle = 0;
  const DAIRESULT r = daiOpenMulti(names, 2, 0, 1, nullptr, &handle);
  if (r == DAI_OK) m_hDevice = handle;
  switch (r) {
    case DAI_CANCEL:
      return false;
    case DAI_ERR_OLDVERSION_DAI:
      AfxMessageBox(109, MB_OK);
      return false;
    case DAI_ERR_OLDVERSION_STI:
      AfxMessageBox(110, MB_OK);
      return false;
    case DAI_OK: {
      daiInformationRec* info = nullptr;
      if (daiGetInformation(m_hDevice, &info) == DAI_OK && info) {
        ShowInformation(info);
        void* record = info;
        daiFreeMemory(&record);
      }
      return true;
    }
    default:
      // No scanner: the fields keep their template text.
      return true;
  }
}

void CScsiTest::ShowInformation(const daiInformationRec* info) {
  m_pSelfTest->setEnabled(true);
  m_pText[0]->setText(RecordText(info, DAI_INFO_VENDOR_OFF));
  m_pText[1]->setText(RecordText(info, DAI_INFO_PRODUCT_OFF));
  m_pText[2]->setText(RevisionText(RecordText(info, DAI_INFO_REVISION_OFF)));
  m_pText[3]->setText(ColourModesText(DaiGet32(info, DAI_INFO_COLORCAPS_OFF)));
  m_pText[4]->setText(QStringLiteral("%1 MB").arg(int(DaiGet32(info, DAI_INFO_MEMORY_MB_OFF))));
  m_pText[5]->setText(QStringLiteral("%1 MB").arg(int(DaiGet32(info, DAI_INFO_DISK_MB_OFF))));
  m_pText[6]->setText(ConfigurationText(DaiGet32(info, DAI_INFO_CONFIG_OFF)));
}

int CScsiTest::DoModal() {
  if (!OnInitDialog()) {
    CloseDevice();
    return IDCANCEL;
  }
  return exec();
}

void CScsiTest::done(int result) {
  CloseDevice();
  QDialog::done(result);
}

void CScsiTest::CloseDevice() {
  if (m_hDevice) {
    daiClose(&m_hDevice);
    m_hDevice = 0;
  }
}
