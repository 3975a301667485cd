#include "scanui/pagesetup3.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/mysliderctrl.h"
#include "docview/scanprefdoc.h"
#include "settings/appstate.h"

namespace {
constexpr int kDefaultDensity = 5;
const char* const kColourNames[CPageSetup3::kColours] = {"赤", "黄", "緑", "水", "青", "紫", "黒", "その他"};
}  // namespace

CPageSetup3::CPageSetup3(IScanPageHost* owner, QWidget* parent) : CScanSettingsPage(IDD, owner, parent) {
  auto* densityBox = new QGroupBox(QString::fromUtf8("色別濃度調整"), this);
  auto* redBox = new QGroupBox(QString::fromUtf8("赤スキャンの色指定（カラーモードが赤黒の時に有効）"), this);
  auto* densityGrid = new QGridLayout(densityBox);
  auto* redRow = new QHBoxLayout(redBox);
  for (int i = 0; i < kColours; ++i) {
    const int base = 1013 + 3 * i;  // slider, default check, edit
    m_slider[i] = new CMySliderCtrl(this);
    m_slider[i]->setOrientation(Qt::Horizontal);
    m_slider[i]->setMinimumWidth(kSliderMinWidth);
    SetControlId(m_slider[i], base);
    m_default[i] = new QCheckBox(QString::fromUtf8("デフォルト"), this);
    SetControlId(m_default[i], base + 1);
    m_edit[i] = new CPageEdit(this);
    SetControlId(m_edit[i], base + 2);
    m_cut[i] = new QCheckBox(QString::fromUtf8("カット"), this);
    SetControlId(m_cut[i], 1038 + i);
    m_redScan[i] = new QCheckBox(QString::fromUtf8(kColourNames[i]), this);
    SetControlId(m_redScan[i], 1046 + (i == 0 ? 0 : i + 1));
    auto* label = new QLabel(QString::fromUtf8(kColourNames[i]), this);
    SetFieldLabel(m_edit[i], label);  // the slider stands between them
    densityGrid->addWidget(label, i, 0);
    densityGrid->addWidget(m_slider[i], i, 1);
    densityGrid->addWidget(m_edit[i], i, 2);
    densityGrid->addWidget(m_default[i], i, 3);
    densityGrid->addWidget(m_cut[i], i, 4);
    redRow->addWidget(m_redScan[i]);
    if (i == kColours - 1)
      for (QWidget* w : std::initializer_list<QWidget*>{label, m_slider[i], m_edit[i], m_default[i], m_cut[i], m_redScan[i]})
        w->setVisible(false);
  }
  auto* notes1037 = new QLabel(QString::fromUtf8("赤スキャンの色指定：次の読み取りから適用されます。\n　「再度読み取り」には適用されません。"), this);
  SetControlId(notes1037, 1037);
  auto* notes1055 = new QLabel(
      QString::fromUtf8("カット：フルカラー以外は次の読み取りから適用されます。\n　「再度読み取り」には適用されません。\n"
                        "濃度調整：フルカラー以外は次の読み取りから適用されます。\n　「再度読み取り」には適用されません。"),
      this);
  SetControlId(notes1055, 1055);
  auto* grid = new QVBoxLayout(this);
  grid->addWidget(densityBox);
  grid->addWidget(notes1055);
  grid->addWidget(redBox);
  grid->addWidget(notes1037);
  grid->addStretch(1);

  for (int i = 0; i < kColours; ++i) {
    connect(m_cut[i], &QAbstractButton::clicked, this, [this, i] { OnCut(i); });
    connect(m_default[i], &QAbstractButton::clicked, this, [this, i] { OnDefault(i); });
    connect(m_redScan[i], &QAbstractButton::clicked, this, [this, i](bool on) {
      if (HasSettings()) ActiveParam().redScanColor[i] = on ? 1 : 0;
    });
    connect(m_slider[i], &QAbstractSlider::actionTriggered, this,
            [this, i](int) { OnSlider(i, m_slider[i]->sliderPosition()); });
    m_edit[i]->onLeaving = [this, i] { OnEditLeft(i); };
    connect(m_edit[i], &QLineEdit::textEdited, this, [this, i] { OnEditLeft(i); });
  }
}

CPageSetup3::~CPageSetup3() = default;

bool CPageSetup3::OnInitDialog() {
  CScanSettingsPage::OnInitDialog();
  for (int i = 0; i < kColours; ++i) {
    m_edit[i]->SetSlider(m_slider[i]);
    m_edit[i]->SetCheckBox(m_default[i]);
    m_edit[i]->SetIntRange(1, kDefaultDensity, 9, 1);
  }
  if (theAppState().m_bNotReady || !HasSettings()) return false;
  LoadSettings();
  for (QWidget* const* list : {reinterpret_cast<QWidget* const*>(m_edit), reinterpret_cast<QWidget* const*>(m_cut),
                               reinterpret_cast<QWidget* const*>(m_default),
                               reinterpret_cast<QWidget* const*>(m_redScan),
                               reinterpret_cast<QWidget* const*>(m_slider)})
    for (int i = 0; i < kColours; ++i) m_controls << list[i];
  return true;
}

int32_t* CPageSetup3::Densities() const {
  CScanParam& p = ActiveParam();
  return p.colorMode == 5 ? p.colorDensityFull : p.colorDensity;
}

void CPageSetup3::LoadSettings() {
  if (!HasSettings()) return;
  const CScanParam& p = ActiveParam();
  const int32_t* densities = Densities();
  for (int i = 0; i < kColours; ++i) {
    m_edit[i]->SetIntValue(densities[i]);
    m_default[i]->setChecked(densities[i] == kDefaultDensity);
    m_cut[i]->setChecked(p.colorCut[i] != 0);
    OnCut(i);
  }
  const bool redBlack = p.colorMode == 2 || p.colorMode == 3;
  for (int i = 0; i < kColours; ++i) {
    m_redScan[i]->setChecked(p.redScanColor[i] != 0);
    m_redScan[i]->setEnabled(redBlack);
  }
}

void CPageSetup3::EnableControls(bool enable) {
  if (!HasSettings()) return;
  const CScanParam& p = ActiveParam();
  if (enable && p.readMode != 1) {
    SetListEnabled(true);
    for (int i = 0; i < kColours; ++i) OnCut(i);
    for (QCheckBox* check : m_redScan) check->setEnabled(p.colorMode == 2 || p.colorMode == 3);
    if (p.readMode != 0) HoldListOff();
  } else {
    // Off as a whole: the reloads after every colour-mode change leave it so.
    HoldListOff();
  }
  update();
}

void CPageSetup3::CopyControlStates(const CPageSetup3& source) {
  // Every instance edits the same record: only the controls follow; the owners enable the
  // page right afterwards.
  for (int i = 0; i < kColours; ++i) {
    m_edit[i]->setText(source.m_edit[i]->text());
    m_slider[i]->setValue(source.m_slider[i]->value());
    m_default[i]->setChecked(source.m_default[i]->isChecked());
    m_redScan[i]->setChecked(source.m_redScan[i]->isChecked());
    m_cut[i]->setChecked(source.m_cut[i]->isChecked());
  }
}

void CPageSetup3::OnCut(int colour) {
  if (!HasSettings()) return;
  const bool cut = m_cut[colour]->isChecked();
  ActiveParam().colorCut[colour] = cut ? 1 : 0;
  m_slider[colour]->setEnabled(!cut);
  m_edit[colour]->setEnabled(!cut);
  m_default[colour]->setEnabled(!cut);
}

void CPageSetup3::OnDefault(int colour) {
  if (!HasSettings()) return;
  int32_t* densities = Densities();
  if (m_default[colour]->isChecked()) densities[colour] = kDefaultDensity;
  m_edit[colour]->SetIntValue(densities[colour]);
  m_edit[colour]->ValidateIntValue();
}

void CPageSetup3::OnSlider(int colour, int position) {
  if (!HasSettings()) return;
  Densities()[colour] = position;
  m_edit[colour]->setText(QString::number(position));
  m_default[colour]->setChecked(position == kDefaultDensity);
}

void CPageSetup3::OnEditLeft(int colour) {
  if (!HasSettings()) return;
  Densities()[colour] = std::clamp(m_edit[colour]->text().toInt(), 1, 9);
}
