#include "scanui/pagesetup2.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/mysliderctrl.h"
#include "controls/spinbuttonctrl.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup3.h"
#include "scan/usbkorvel.h"
#include "scanui/scanpagehost.h"
#include "settings/appstate.h"
#include "settings/units.h"

namespace {

constexpr int kLengthPixelLimit = 65500;
const char* const kOriginalNames[8] = {"文字線画",   "文字写真",     "印刷写真", "印画紙写真",
                                       "青焼き原稿", "濃度ムラ原稿", "透過原稿", "濃い地色"};
const char* const kBgMethodNames[3] = {"なし", "自動", "マニュアル"};

QList<int> OriginalTypesOf(int colorMode) {
  switch (colorMode) {
    case 0:
    case 2:
      return {0, 1, 4, 5, 6, 7};
    case 5:
      return {0, 1, 2, 3};
    default:
      return {0, 1, 2, 3, 4, 5, 6, 7};
  }
}

QList<int> BgMethodsOf(int originalType) {
  if (originalType == 2 || originalType == 3) return {0, 2};
  return {0, 1, 2};
}

void FillCodes(QComboBox* combo, const QList<int>& codes, const char* const* names) {
  combo->clear();
  for (int code : codes) combo->addItem(QString::fromUtf8(names[code]), code);
}

// Selects the item whose data is `code`; false (first item selected) when there is none.
bool SelectCode(QComboBox* combo, int code) {
  const int at = combo->findData(code);
  combo->setCurrentIndex(at >= 0 ? at : (combo->count() ? 0 : -1));
  return at >= 0;
}

}  // namespace

CPageSetup2::CPageSetup2(IScanPageHost* owner, QWidget* parent) : CScanSettingsPage(IDD, owner, parent) {
  auto radio = [this](int id, const char* text) {
    auto* r = new QRadioButton(QString::fromUtf8(text), this);
    SetControlId(r, id);
    return r;
  };
  m_radioNegative[0] = radio(1046, "しない");
  m_radioNegative[1] = radio(1047, "する");
  m_radioMirror[0] = radio(1050, "正像");
  m_radioMirror[1] = radio(1051, "鏡像");
  // Each pair is a group of its own, as both sit on the page; grouped, they stay radio buttons
  // for assistive technology too.
  for (QRadioButton* const* pair : {m_radioNegative, m_radioMirror}) {
    auto* group = new QButtonGroup(this);
    group->addButton(pair[0]);
    group->addButton(pair[1]);
  }
  const int spinIds[4] = {1083, 1094, 1092, 1090};
  const int eraseIds[4] = {1082, 1093, 1091, 1086};
  for (int i = 0; i < 4; ++i) {
    m_spinErase[i] = new CSpinButtonCtrl(this);
    SetControlId(m_spinErase[i], spinIds[i]);
    m_editErase[i] = new CPageEdit(this);
    SetControlId(m_editErase[i], eraseIds[i]);
  }
  auto group = [this](Group& g, int editId, int sliderId, int checkId) {
    g.edit = new CPageEdit(this);
    SetControlId(g.edit, editId);
    g.slider = new CMySliderCtrl(this);
    g.slider->setOrientation(Qt::Horizontal);
    g.slider->setMinimumWidth(kSliderMinWidth);
    SetControlId(g.slider, sliderId);
    g.defaultCheck = new QCheckBox(QString::fromUtf8("デフォルト"), this);
    SetControlId(g.defaultCheck, checkId);
  };
  group(m_threshold, 1060, 1021, 1015);
  group(m_bgLevel, 1061, 1022, 1016);
  group(m_sharpness, 1007, 1029, 1006);
  group(m_unevenness, 1058, 1019, 1013);
  group(m_density, 1059, 1020, 1014);
  group(m_contrast, 1032, 1025, 1010);
  group(m_red, 1062, 1023, 1017);
  group(m_black, 1063, 1024, 1018);
  m_checkFrameErase = new QCheckBox(QString::fromUtf8("有効"), this);
  SetControlId(m_checkFrameErase, 1187);
  m_comboBgMethod = new QComboBox(this);
  SetControlId(m_comboBgMethod, 1008);
  m_comboOriginal = new QComboBox(this);
  SetControlId(m_comboOriginal, 1009);
  m_comboColorMode = new QComboBox(this);
  SetControlId(m_comboColorMode, 1011);
  for (const char* mode : {"白黒(2値)", "白黒擬似階調(2値)", "赤黒(2値)", "赤黒擬似階調(2値)", "グレースケール(256階調)",
                           "フルカラー"})
    m_comboColorMode->addItem(QString::fromUtf8(mode));
  FillCodes(m_comboOriginal, OriginalTypesOf(1), kOriginalNames);
  FillCodes(m_comboBgMethod, BgMethodsOf(0), kBgMethodNames);

  // The widths of the frame to erase and the two densities have no label of their own on the
  // page: they are named for what they hold.
  const char* sides[4] = {"わく消し 上", "わく消し 右", "わく消し 左", "わく消し 下"};
  for (int i = 0; i < 4; ++i) m_editErase[i]->setAccessibleName(QString::fromUtf8(sides[i]));
  m_red.edit->setAccessibleName(QString::fromUtf8("赤の濃度"));
  m_black.edit->setAccessibleName(QString::fromUtf8("黒の濃度"));

  // Layout: one titled box per setting.
  auto* grid = new QGridLayout(this);
  int row = 0;
  // A box with one row of controls, or two rows where one would make the page too wide.
  auto box = [&](const char* title, std::initializer_list<QWidget*> widgets, int column,
                 std::initializer_list<QWidget*> second = {}) {
    auto* b = new QGroupBox(QString::fromUtf8(title), this);
    auto* rows = new QVBoxLayout(b);
    for (const auto& list : {widgets, second}) {
      if (list.size() == 0) continue;
      auto* l = new QHBoxLayout;
      for (QWidget* w : list) l->addWidget(w);
      rows->addLayout(l);
    }
    grid->addWidget(b, row / 2, column);
    ++row;
  };
  auto groupBox = [&](const char* title, Group& g) {
    box(title, {g.slider, g.edit, g.defaultCheck}, row % 2);
  };
  box("カラーモード", {m_comboColorMode}, 0);
  box("原稿の画質", {m_comboOriginal}, 1);
  groupBox("濃度ムラ", m_unevenness);
  groupBox("読み取り濃度", m_density);
  groupBox("中間色の2値化振分け", m_threshold);
  box("地色除去", {new QLabel(QString::fromUtf8("方式："), this), m_comboBgMethod}, row % 2,
      {m_bgLevel.slider, m_bgLevel.edit, m_bgLevel.defaultCheck});
  box("わく消し", {m_checkFrameErase, m_editErase[0], m_spinErase[0], m_editErase[2], m_spinErase[2], m_editErase[3],
                   m_spinErase[3], m_editErase[1], m_spinErase[1]},
      row % 2);
  box("鏡像", {m_radioMirror[0], m_radioMirror[1]}, row % 2);
  box("ネガポジ反転", {m_radioNegative[0], m_radioNegative[1]}, row % 2);
  groupBox("シャープネス", m_sharpness);
  groupBox("コントラスト", m_contrast);
  box("濃度調節 赤黒個別(次の読み取りから有効)", {m_red.slider, m_red.edit, m_red.defaultCheck}, row % 2,
      {m_black.slider, m_black.edit, m_black.defaultCheck});

  // Handlers act on what the operator does.
  connect(m_comboColorMode, &QComboBox::activated, this, [this] { OnSelChangeColorMode(); });
  connect(m_comboOriginal, &QComboBox::activated, this, [this] { OnSelChangeOriginalType(); });
  connect(m_comboBgMethod, &QComboBox::activated, this, [this] { OnSelChangeBgMethod(); });
  connect(m_checkFrameErase, &QAbstractButton::clicked, this, [this] { OnFrameErase(); });
  for (int on = 0; on < 2; ++on) {
    connect(m_radioMirror[on], &QAbstractButton::clicked, this, [this, on] {
      if (!HasSettings()) return;
      Quality().mirror = on;
      ShowPair(m_radioMirror, on);
    });
    connect(m_radioNegative[on], &QAbstractButton::clicked, this, [this, on] {
      if (!HasSettings()) return;
      Quality().negative = on;
      ShowPair(m_radioNegative, on);
    });
  }
  for (Group* g : Groups()) {
    connect(g->defaultCheck, &QAbstractButton::clicked, this, [this, g] { OnDefaultClicked(*g); });
    connect(g->slider, &QAbstractSlider::actionTriggered, this,
            [this, g](int) { OnSliderMoved(*g, g->slider->sliderPosition()); });
    g->edit->onLeaving = [this, g] { OnGroupEditLeft(*g); };
    connect(g->edit, &QLineEdit::textEdited, this, [this, g] { OnGroupEditLeft(*g); });
  }
  int32_t tagScanParam::*eraseFields[4] = {&tagScanParam::eraseTop, &tagScanParam::eraseRight,
                                           &tagScanParam::eraseLeft, &tagScanParam::eraseBottom};
  for (int i = 0; i < 4; ++i) {
    auto field = eraseFields[i];
    CPageEdit* edit = m_editErase[i];
    edit->onLeaving = [this, edit, field] {
      if (!HasSettings()) return;
      edit->ValidateIntValue();
      ActiveParam().*field = edit->GetIntValue();
    };
    m_spinErase[i]->SetScrollHandler([this, field](CSpinButtonCtrl* spin) {
      if (HasSettings()) ActiveParam().*field = spin->GetPos();
    });
  }
}

CPageSetup2::~CPageSetup2() = default;

QList<CPageSetup2::Group*> CPageSetup2::Groups() {
  return {&m_threshold, &m_bgLevel, &m_sharpness, &m_unevenness, &m_density, &m_contrast, &m_red, &m_black};
}

qualityGroup& CPageSetup2::Quality() const { return ActiveParam().ActiveQuality(); }

int* CPageSetup2::Field(const Group& g) const {
  CScanParam& p = ActiveParam();
  qualityGroup& q = p.ActiveQuality();
  if (&g == &m_threshold) return &q.threshold;
  if (&g == &m_bgLevel) return q.bgMethod == 2 ? &q.bgLevelManual : (q.bgMethod == 1 ? &q.bgLevelAuto : nullptr);
  if (&g == &m_sharpness) return &q.sharpness;
  if (&g == &m_unevenness) return &q.unevenLevel;
  if (&g == &m_density) return &q.density;
  if (&g == &m_contrast) return &q.contrast;
  if (&g == &m_red) return &p.redDensity;
  if (&g == &m_black) return &p.blackDensity;
  return nullptr;
}

int CPageSetup2::DefaultOf(const Group& g) const { return g.edit->m_nCheckValue; }

bool CPageSetup2::OnInitDialog() {
  CScanSettingsPage::OnInitDialog();
  if (theAppState().m_bNotReady || !HasSettings()) return false;
  for (int i = 0; i < 4; ++i) {
    m_editErase[i]->SetSpin(m_spinErase[i]);
    m_spinErase[i]->SetBuddy(m_editErase[i]);
    m_editErase[i]->SetIntRange(2, 0, 50, 0);
  }
  for (Group* g : Groups()) {
    g->edit->SetSlider(g->slider);
    g->edit->SetCheckBox(g->defaultCheck);
  }
  m_red.edit->SetIntRange(3, 128, 255, 1);
  m_black.edit->SetIntRange(3, 128, 255, 1);
  m_threshold.edit->SetIntRange(3, 128, 254, 0);
  SetLevelRange(Quality().bgMethod);
  m_sharpness.edit->SetIntRange(1, 2, 4, 0);
  m_unevenness.edit->SetIntRange(2, 20, 79, 0);
  m_density.edit->SetIntRange(1, 4, 8, 0);
  m_contrast.edit->SetIntRange(1, 2, 4, 0);
  LoadSettings();
  RefreshColorModeControls(false);
  SelectCode(m_comboOriginal, Quality().originalType);
  m_controls = {m_radioNegative[1], m_radioNegative[0], m_radioMirror[1], m_radioMirror[0], m_checkFrameErase};
  for (Group* g : {&m_threshold, &m_bgLevel, &m_sharpness, &m_unevenness, &m_density, &m_contrast})
    m_controls << g->defaultCheck;
  m_controls << m_comboBgMethod << m_comboOriginal;
  for (Group* g : {&m_threshold, &m_bgLevel, &m_unevenness, &m_density, &m_contrast, &m_sharpness})
    m_controls << g->slider;
  for (CPageEdit* e : m_editErase) m_controls << e;
  for (Group* g : {&m_threshold, &m_bgLevel, &m_sharpness, &m_unevenness, &m_density, &m_contrast})
    m_controls << g->edit;
  m_controls << m_comboColorMode << m_red.edit << m_black.edit << m_red.defaultCheck << m_black.defaultCheck
             << m_red.slider << m_black.slider;
  // The colour-dependent controls of all three pages settle once the hosts have built them.
  QTimer::singleShot(10, this, [this] {
    if (HasSettings() && !m_pOwner->Document()->m_bCsvLink) OnSelChangeColorMode();
  });
  return true;
}

void CPageSetup2::OnPageInitialized() {
  CScanSettingsPage::OnPageInitialized();
  // A page first shown while it is held off: its spins follow the edits the hold switched off.
  SyncEraseSpins();
}

void CPageSetup2::SetLevelRange(int method) {
  if (method == 2)
    m_bgLevel.edit->SetIntRange(2, 0, 38, 0);
  else
    m_bgLevel.edit->SetIntRange(1, 3, 6, 0);
}

void CPageSetup2::ShowGroup(const Group& g) {
  if (int* field = Field(g)) g.edit->SetIntValue(*field);
  g.edit->ValidateIntValue();
}

void CPageSetup2::ShowPair(QRadioButton* const pair[2], int on) {
  CheckButton(pair[0], on == 0);
  CheckButton(pair[1], on != 0);
}

void CPageSetup2::LoadSettings() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  const qualityGroup& q = p.ActiveQuality();
  SetLevelRange(q.bgMethod);
  for (Group* g : {&m_threshold, &m_bgLevel, &m_sharpness, &m_unevenness, &m_density, &m_contrast, &m_red, &m_black})
    ShowGroup(*g);
  const bool level = q.bgMethod != 0;
  for (QWidget* w : std::initializer_list<QWidget*>{m_bgLevel.edit, m_bgLevel.slider, m_bgLevel.defaultCheck})
    w->setEnabled(level);
  const int erase[4] = {p.eraseTop, p.eraseRight, p.eraseLeft, p.eraseBottom};
  for (int i = 0; i < 4; ++i) m_editErase[i]->SetIntValue(erase[i]);
  m_checkFrameErase->setChecked(p.frameErase != 0);
  OnFrameErase();
  SelectComboIndex(m_comboColorMode, p.colorMode);
  const bool uneven = q.originalType == 5;
  for (QWidget* w : std::initializer_list<QWidget*>{m_unevenness.edit, m_unevenness.slider, m_unevenness.defaultCheck})
    w->setEnabled(uneven);
  SelectCode(m_comboOriginal, q.originalType);
  SelectCode(m_comboBgMethod, q.bgMethod);
  ShowPair(m_radioMirror, q.mirror);
  ShowPair(m_radioNegative, q.negative);
}

void CPageSetup2::EnableControls(bool enable) {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  if (!enable || p.readMode == 1) {
    // Off as a whole: the reloads after colour-mode and format changes leave it so.
    HoldListOff();
    SyncEraseSpins();
    return;
  }
  SetListEnabled(true);
  OnFrameErase();
  OnSelChangeBgMethod();
  OnSelChangeOriginalType();
  OnSelChangeColorMode();
  RefreshColorModeControls(true);
  if (p.readMode != 0) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_comboColorMode, m_checkFrameErase, m_editErase[0], m_editErase[1], m_editErase[2], m_editErase[3],
             m_red.edit, m_red.slider, m_red.defaultCheck, m_black.edit, m_black.slider, m_black.defaultCheck,
             m_threshold.defaultCheck, m_threshold.edit, m_threshold.slider})
      w->setEnabled(false);
    SyncEraseSpins();
  }
}

void CPageSetup2::CopyControlStates(const CPageSetup2& source) {
  m_comboOriginal->clear();
  for (int i = 0; i < source.m_comboOriginal->count(); ++i)
    m_comboOriginal->addItem(source.m_comboOriginal->itemText(i), source.m_comboOriginal->itemData(i));
  m_comboOriginal->setCurrentIndex(source.m_comboOriginal->currentIndex());
  m_comboBgMethod->clear();
  for (int i = 0; i < source.m_comboBgMethod->count(); ++i)
    m_comboBgMethod->addItem(source.m_comboBgMethod->itemText(i), source.m_comboBgMethod->itemData(i));
  m_comboBgMethod->setCurrentIndex(source.m_comboBgMethod->currentIndex());
  m_checkFrameErase->setChecked(source.m_checkFrameErase->isChecked());
  for (int i = 0; i < 4; ++i) m_editErase[i]->setText(source.m_editErase[i]->text());
  const std::pair<const Group*, const Group*> groups[] = {
      {&m_density, &source.m_density},     {&m_unevenness, &source.m_unevenness}, {&m_threshold, &source.m_threshold},
      {&m_bgLevel, &source.m_bgLevel},     {&m_sharpness, &source.m_sharpness},   {&m_contrast, &source.m_contrast},
      {&m_red, &source.m_red},             {&m_black, &source.m_black}};
  m_comboColorMode->setCurrentIndex(source.m_comboColorMode->currentIndex());
  for (const auto& [to, from] : groups) {
    to->edit->SetIntRange(from->edit->m_nLimitText, from->edit->m_nCheckValue, from->edit->m_nMax, from->edit->m_nMin);
    to->edit->setText(from->edit->text());
    to->edit->ValidateIntValue();
  }
  OnFrameErase();
  if (HasSettings()) {
    ShowPair(m_radioMirror, Quality().mirror);
    ShowPair(m_radioNegative, Quality().negative);
  }
  RefreshColorModeControls(false);
}

void CPageSetup2::OnFrameErase() {
  if (!HasSettings()) return;
  const bool on = m_checkFrameErase->isChecked();
  ActiveParam().frameErase = on ? 1 : 0;
  for (int i = 0; i < 4; ++i) m_editErase[i]->setEnabled(on);
  SyncEraseSpins();
}

void CPageSetup2::SyncEraseSpins() {
  // A spin steps its edit: it is usable exactly when the edit is.
  for (int i = 0; i < 4; ++i) m_spinErase[i]->setEnabled(m_editErase[i]->isEnabled());
}

void CPageSetup2::RefreshColorModeControls(bool quiet) {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  const bool e = p.readMode != 1;
  const bool threshold = e && (p.colorMode == 0 || p.colorMode == 2);
  const bool redBlack = e && (p.colorMode == 2 || p.colorMode == 3);
  for (QWidget* w : std::initializer_list<QWidget*>{m_threshold.edit, m_threshold.defaultCheck, m_threshold.slider})
    w->setEnabled(threshold);
  for (QWidget* w : std::initializer_list<QWidget*>{m_red.edit, m_red.defaultCheck, m_red.slider, m_black.edit,
                                                    m_black.defaultCheck, m_black.slider})
    w->setEnabled(redBlack);
  m_threshold.edit->SetIntRange(3, 128, 254, 0);
  qualityGroup& q = p.ActiveQuality();
  FillCodes(m_comboOriginal, OriginalTypesOf(p.colorMode), kOriginalNames);
  if (!SelectCode(m_comboOriginal, q.originalType)) q.originalType = m_comboOriginal->currentData().toInt();
  if (quiet) return;
  OnSelChangeOriginalType();
  // The owner view adapts its own colour-dependent controls.
  m_pOwner->ColourModeChanged();
}

void CPageSetup2::OnSelChangeOriginalType() {
  if (!HasSettings() || m_comboOriginal->currentIndex() < 0) return;
  qualityGroup& q = Quality();
  q.originalType = m_comboOriginal->currentData().toInt();
  const bool uneven = q.originalType == 5;
  for (QWidget* w : std::initializer_list<QWidget*>{m_unevenness.edit, m_unevenness.slider, m_unevenness.defaultCheck})
    w->setEnabled(uneven);
  m_unevenness.edit->SetIntRange(2, 20, 79, 0);
  ShowGroup(m_unevenness);
  FillCodes(m_comboBgMethod, BgMethodsOf(q.originalType), kBgMethodNames);
  if (!SelectCode(m_comboBgMethod, q.bgMethod)) {
    q.bgMethod = m_comboBgMethod->currentData().toInt();
    OnSelChangeBgMethod();
  }
}

void CPageSetup2::OnSelChangeBgMethod() {
  if (!HasSettings() || m_comboBgMethod->currentIndex() < 0) return;
  qualityGroup& q = Quality();
  q.bgMethod = m_comboBgMethod->currentData().toInt();
  SetLevelRange(q.bgMethod);
  const int level = q.bgMethod == 2 ? q.bgLevelManual : q.bgLevelAuto;
  m_bgLevel.edit->SetIntValue(level);
  m_bgLevel.edit->ValidateIntValue();
  const bool on = q.bgMethod != 0;
  for (QWidget* w : std::initializer_list<QWidget*>{m_bgLevel.edit, m_bgLevel.slider, m_bgLevel.defaultCheck})
    w->setEnabled(on);
}

void CPageSetup2::OnDefaultClicked(const Group& g) {
  if (!HasSettings()) return;
  int* field = Field(g);
  if (!field) return;
  if (g.defaultCheck->isChecked()) *field = DefaultOf(g);
  ShowGroup(g);
}

void CPageSetup2::OnSliderMoved(const Group& g, int position) {
  if (!HasSettings()) return;
  int* field = Field(g);
  if (!field) return;
  *field = position;
  g.defaultCheck->setChecked(position == DefaultOf(g));
  g.edit->setText(QString::number(position));
}

void CPageSetup2::OnGroupEditLeft(const Group& g) {
  if (!HasSettings()) return;
  if (int* field = Field(g)) *field = std::clamp(g.edit->text().toInt(), g.edit->m_nMin, g.edit->m_nMax);
}

void CPageSetup2::OnSelChangeColorMode() {
  if (!HasSettings()) return;
  const int a = m_comboColorMode->currentIndex();
  if (a < 0) return;
  CScanParam& p = ActiveParam();
  const CAppState& app = theAppState();
  auto back = [&] { m_comboColorMode->setCurrentIndex(p.colorMode); };
  if (app.m_bScanning) {
    // The mode the scanner session is reading in, not the settings being edited.
    const int running = g_nScanColorMode;
    const bool redBlack = a == 2 || a == 3;
    bool refused = false;
    if (running == 5 && redBlack) refused = true;
    if ((running == 0 || running == 1 || running == 4) && (redBlack || a == 5)) refused = true;
    if ((running == 2 || running == 3) && a == 5) refused = true;
    if (running == 5 && p.quality[3].negative) refused = true;
    if (p.readMode == 2 && a == 5) refused = true;
    if (refused) return back();
  }
  auto tooLong = [&] {
    return (p.sizeMode == 2 || p.sizeMode == 3) &&
           MmToDots(int(p.freeLength * p.scale / 100), p.resolution) > kLengthPixelLimit;
  };
  if (a == 4 || a == 5) {
    if (a == 5 && p.readMode == 2) return back();
    if (tooLong()) {
      AfxMessageBox(2511, MB_ICONEXCLAMATION);
      return back();
    }
  } else {
    if (p.outputFormat == 2) {
      AfxMessageBox(2509, MB_ICONSTOP);
      return back();
    }
    if (a == 2 || a == 3) {
      if (p.outputFormat == 3 && !app.m_bXdwDecoderOk) {
        AfxMessageBox(2518, MB_ICONSTOP);
        return back();
      }
      if (p.sizeMode == 3 && app.m_nActionModeSpeed == 0 && p.freeLength > 7500) {
        AfxMessageBox(2037, MB_OK);
        return back();
      }
    }
  }
  p.colorMode = a;
  RefreshColorModeControls(false);
  LoadSettings();
  const CScanPageSet view = m_pOwner->ViewPages();
  const CScanPageSet preview = m_pOwner->PreviewPages();
  if (view.page3) view.page3->LoadSettings();
  if (preview.page3) preview.page3->LoadSettings();
  if (!app.m_bScanning && view.page1) view.page1->UpdateSpeedRadios();
  if (preview.page1) preview.page1->UpdateSpeedRadios();
}
