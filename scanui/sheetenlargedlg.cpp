#include "scanui/sheetenlargedlg.h"
#include "controls/accessiblename.h"
#include "controls/dialogbuttons.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/controlid.h"
#include "controls/mycustomedit.h"
#include "controls/spinbuttonctrl.h"
#include "platform/uiservices.h"

namespace {

constexpr int kMsgOver400 = 2506;
constexpr int kMsgUnder25 = 2507;

struct PaperSize {
  const char* label;
  unsigned pixels;
};

constexpr PaperSize kSizes[CSheetEnlargeDlg::kSizeCount] = {
    {"用紙サイズを選択", 0},
    {"JIS-A0", 13244},    {"JIS-A1", 9354},     {"JIS-A2", 6614},     {"JIS-A3", 4677},     {"JIS-A4", 3307},
    {"JIS-B1", 11465},    {"JIS-B2", 8110},     {"JIS-B3", 5732},     {"JIS-B4", 4047},     {"JIS-B5", 2866},
    {"ISO-B1", 11134},    {"ISO-B2", 7874},     {"ISO-B3", 5559},     {"ISO-B4", 3937},     {"ISO-B5", 2772},
    {"特A880-A0", 13858}, {"特A880-A1", 9843},  {"特A880-A2", 6929},  {"特A880-A3", 4921},  {"特A880-A4", 3464},
    {"特A870-A0", 13700}, {"特A870-A1", 9763},  {"特A870-A2", 6866},  {"特A870-A3", 4897},  {"特A870-A4", 3433},
    {"特A860-A0", 13543}, {"特A860-A1", 9764},  {"特A860-A2", 6850},  {"特A860-A3", 4882},
    {"E-ANSI", 13600},    {"D-ANSI", 8800},     {"C-ANSI", 6800},     {"B-ANSI", 4400},     {"A-ANSI", 3400},
    {"E-Arch", 14400},    {"D-Arch", 9600},     {"C-Arch", 7200},     {"B-Arch", 4800},     {"A-Arch", 3600},
    {"E-Arch30", 12000},  {"D-Arch30", 8400},   {"C-Arch30", 6000},   {"B-Arch30", 4200},
};

}  // namespace

QString CSheetEnlargeDlg::SizeLabel(int index) {
  return index >= 0 && index < kSizeCount ? QString::fromUtf8(kSizes[index].label) : QString();
}

unsigned CSheetEnlargeDlg::SizePixels(int index) { return index >= 0 && index < kSizeCount ? kSizes[index].pixels : 0; }

double CSheetEnlargeDlg::ScaleOf(unsigned savedPixels, unsigned originalPixels) {
  if (originalPixels == 0) return 0.0;
  return static_cast<double>(savedPixels) * 100.0 / static_cast<double>(originalPixels);
}

CSheetEnlargeDlg::CSheetEnlargeDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("用紙サイズから倍率を指定"));
  m_editScale = new CMyCustomEdit(this);
  SetControlId(m_editScale, IDC_SCALE);
  m_spinScale = new CSpinButtonCtrl(this);
  SetControlId(m_spinScale, IDC_SPIN);
  m_comboOriginalSize = new QComboBox(this);
  SetControlId(m_comboOriginalSize, IDC_ORIGINAL);
  m_comboSavedSize = new QComboBox(this);
  SetControlId(m_comboSavedSize, IDC_SAVED);
  for (QComboBox* combo : {m_comboOriginalSize, m_comboSavedSize})
    for (int i = 0; i < kSizeCount; ++i) combo->addItem(SizeLabel(i));

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("原稿サイズ（読み取り）"), this), 0, 0);
  grid->addWidget(m_comboOriginalSize, 0, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("保存サイズ"), this), 1, 0);
  grid->addWidget(m_comboSavedSize, 1, 1, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("拡大縮小倍率"), this), 2, 0);
  grid->addWidget(m_editScale, 2, 1);
  grid->addWidget(m_spinScale, 2, 2);
  grid->addWidget(new QLabel(QStringLiteral("%"), this), 2, 3);
  auto* buttons = MakeOkCancelButtons(this, QStringLiteral("キャンセル"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
  connect(m_comboOriginalSize, &QComboBox::activated, this, [this] { OnSizeChanged(); });
  connect(m_comboSavedSize, &QComboBox::activated, this, [this] { OnSizeChanged(); });
  NameFieldsByLabels(this);
}

void CSheetEnlargeDlg::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CSheetEnlargeDlg::OnInitDialog() {
  m_comboOriginalSize->setCurrentIndex(0);
  m_comboSavedSize->setCurrentIndex(0);
  for (int i = 0; i < m_comboOriginalSize->count(); ++i) {
    m_comboOriginalSize->setItemData(i, SizePixels(i));
    m_comboSavedSize->setItemData(i, SizePixels(i));
  }
  m_editScale->SetSpin(m_spinScale);
  m_spinScale->SetBuddy(m_editScale);
  m_editScale->SetRealRange(25.0, 400.0, 100.0, CMyCustomEdit::MODE_REAL, 5, 1);
  m_editScale->SetRealValue(m_dScale);
  m_editScale->BindReal(&m_dScale);
}

void CSheetEnlargeDlg::OnSizeChanged() {
  if (m_comboOriginalSize->currentIndex() <= 0 || m_comboSavedSize->currentIndex() <= 0) return;
  const unsigned original = m_comboOriginalSize->currentData().toUInt();
  const unsigned saved = m_comboSavedSize->currentData().toUInt();
  if (original == 0) return;
  m_editScale->SetRealValue(ScaleOf(saved, original));
}

void CSheetEnlargeDlg::OnOK() {
  const double value = m_editScale->GetRealValue();
  if (value > 400.0) {
    AfxMessageBox(kMsgOver400, MB_OK | MB_ICONERROR);
    return;
  }
  if (value < 25.0) {
    AfxMessageBox(kMsgUnder25, MB_OK | MB_ICONERROR);
    return;
  }
  m_dScale = m_editScale->text().toDouble();
  accept();
}

bool CSheetEnlargeDlg::Edit(QWidget* parent, double& scale) {
  CSheetEnlargeDlg dialog(parent);
  dialog.m_dScale = scale;
  if (dialog.exec() != QDialog::Accepted) return false;
  scale = dialog.m_dScale;
  return true;
}
