#include "scanui/pagesetup1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "controls/controlid.h"
#include "controls/spinbuttonctrl.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/units.h"

namespace {

constexpr int kWidthPixelLimit = 21600;
constexpr int kLengthPixelLimit = 65500;
constexpr int kXdwLengthPixelLimit = 65535;
constexpr int kMinScaledPixels = 10000;
constexpr int kMaxScaledPixels = 240000;
constexpr int kEditMinResolution = 100;
constexpr int kEditMaxResolution = 600;
constexpr int kOutputXdw = 3;

// The page arithmetic: T truncates towards zero, R rounds half up.
long long T(double x) { return static_cast<long long>(std::trunc(x)); }
long long R(double x) { return T(x + 0.5); }
// Pixels of a size of `mm` millimetres scaled by `s` percent at `r` dpi, the scaled size
// rounded half up (first width tests) or truncated (length tests, width reductions).
long long HalfUpPixels(int mm, int r, double s) { return R(r * double(R(mm * s / 100)) / 25.4); }
long long TruncPixels(int mm, int r, double s) { return R(r * double(T(mm * s / 100)) / 25.4); }

// Two decimals with the last digit cut: one decimal, truncated (25.06 gives "25.0").
QString CutToOneDecimal(double value) {
  QString text = QString::asprintf("%.2f", value);
  text.chop(1);
  return text;
}

bool IsFullOrGrey(int colorMode) { return colorMode == 4 || colorMode == 5; }
bool IsRedBlack(int colorMode) { return colorMode == 2 || colorMode == 3; }
bool IsSpecifiedOrFree(int sizeMode) { return sizeMode == 2 || sizeMode == 3; }

QStringList SeriesNames(const QString& suffix) {
  const char* names[] = {"JIS-A　  ", "JIS-B　  ", "ISO-B　  ", "特A880mm ", "特A870mm ",
                         "特A860mm ", "ANSI　　 ", "Arch　　 ", "Arch30　 "};
  QStringList list;
  for (const char* n : names) list << QString::fromUtf8(n) + suffix;
  return list;
}

// The sizes of each series, largest first, in the row order of the standard-size table.
struct SeriesSizes {
  QString prefix;
  QStringList sizes;
};
QList<SeriesSizes> TableSeries() {
  return {
      {QStringLiteral("JIS-"), {"A0", "A1", "A2", "A3", "A4"}},
      {QStringLiteral("JIS-"), {"B1", "B2", "B3", "B4", "B5"}},
      {QStringLiteral("ISO-"), {"B1", "B2", "B3", "B4", "B5"}},
      {QString::fromUtf8("特A880-"), {"A0", "A1", "A2", "A3", "A4"}},
      {QString::fromUtf8("特A870-"), {"A0", "A1", "A2", "A3", "A4"}},
      {QString::fromUtf8("特A860-"), {"A0", "A1", "A2", "A3"}},
      {QString(), {"E-ANSI", "D-ANSI", "C-ANSI", "B-ANSI", "A-ANSI"}},
      {QString(), {"E-Arch", "D-Arch", "C-Arch", "B-Arch", "A-Arch"}},
      {QString(), {"E-Arch30", "D-Arch30", "C-Arch30", "B-Arch30"}},
  };
}

// Combo 1073: every series' portrait sizes, then its landscape sizes without the largest.
QStringList SpecifiedSizeItems() {
  QStringList items;
  for (const SeriesSizes& series : TableSeries()) {
    for (const QString& size : series.sizes) items << series.prefix + size + QString::fromUtf8("   縦");
    for (qsizetype i = 1; i < series.sizes.size(); ++i)
      items << series.prefix + series.sizes[i] + QString::fromUtf8("   横");
  }
  return items;
}

// Combo 1074: the portrait sizes without orientation.
QStringList SaveSizeItems() {
  QStringList items;
  for (const SeriesSizes& series : TableSeries())
    for (const QString& size : series.sizes) items << series.prefix + size;
  return items;
}

void Message(int id, unsigned type, const QString& arg = QString()) { AfxMessageBox(id, type, arg); }

CPageSetup1::PaperSizeDialog& PaperSizeHook() {
  static CPageSetup1::PaperSizeDialog hook;
  return hook;
}

template <class W>
W* Make(QWidget* parent, int id, const QString& text = QString()) {
  W* w;
  if constexpr (std::is_constructible_v<W, QString, QWidget*>)
    w = new W(text, parent);
  else
    w = new W(parent);
  SetControlId(w, id);
  return w;
}

}  // namespace

void CPageSetup1::SetPaperSizeDialog(PaperSizeDialog dialog) { PaperSizeHook() = std::move(dialog); }

CPageSetup1::CPageSetup1(IScanPageHost* owner, QWidget* parent) : CScanSettingsPage(IDD, owner, parent) {
  m_editResolution = Make<CPageEdit>(this, 1088);
  m_editScale = Make<CPageEdit>(this, 1165);
  m_editStartX = Make<CPageEdit>(this, 1020);
  m_editStartY = Make<CPageEdit>(this, 1006);
  m_editWidth = Make<CPageEdit>(this, 1098);
  m_editHeight = Make<CPageEdit>(this, 1099);
  m_spinResolution = Make<CSpinButtonCtrl>(this, 1089);
  m_spinScale = Make<CSpinButtonCtrl>(this, 1148);
  m_spinStartX = Make<CSpinButtonCtrl>(this, 1079);
  m_spinStartY = Make<CSpinButtonCtrl>(this, 1081);
  m_spinWidth = Make<CSpinButtonCtrl>(this, 1075);
  m_spinHeight = Make<CSpinButtonCtrl>(this, 1077);
  m_checkStandardRes = Make<QCheckBox>(this, 1095, QString::fromUtf8("標準"));
  m_comboAutoSeries = Make<QComboBox>(this, 1023);
  m_comboSynchroSeries = Make<QComboBox>(this, 1025);
  m_comboSpecifiedSize = Make<QComboBox>(this, 1073);
  m_comboSaveSize = Make<QComboBox>(this, 1074);
  m_checkLowSpeed = Make<QCheckBox>(this, 1049, QString::fromUtf8("低速"));
  m_checkLowSpeed->hide();
  m_comboStartMethod = Make<QComboBox>(this, 1011);
  m_comboStartMethod->setAccessibleName(QString::fromUtf8("読み取り開始方法"));  // it has no label on the page
  m_buttonPaperSize = Make<QPushButton>(this, 1087, QString::fromUtf8("用紙サイズ"));
  const char* sizeCaptions[4] = {"自動判定（定形サイズ）", "自動判定（シンクロ）", "特定サイズ指定", "任意サイズ指定"};
  const int sizeIds[4] = {1096, 1100, 1097, 1101};
  auto* sizeGroup = new QGroupBox(this);
  for (int mode = 0; mode < 4; ++mode)
    m_radioSize[mode] = Make<QRadioButton>(sizeGroup, sizeIds[mode], QString::fromUtf8(sizeCaptions[mode]));
  m_checkFixedSaveSize = Make<QCheckBox>(this, 1105, QString::fromUtf8("保存サイズ固定(縮小のみ)"));
  const char* speedCaptions[4] = {"高速", "中速", "低速", "超低速"};
  const int speedIds[4] = {1102, 1103, 1104, 1106};
  auto* speedGroup = new QGroupBox(this);
  for (int speed = 0; speed < 4; ++speed)
    m_radioSpeed[speed] = Make<QRadioButton>(speedGroup, speedIds[speed], QString::fromUtf8(speedCaptions[speed]));
  m_checkSynchroCut = Make<QCheckBox>(this, 1107, QString::fromUtf8("シンクロカット"));

  m_comboAutoSeries->addItems(SeriesNames(QString::fromUtf8("定形")));
  m_comboSynchroSeries->addItems(SeriesNames(QString::fromUtf8("定形幅")));
  m_comboSpecifiedSize->addItems(SpecifiedSizeItems());
  m_comboSaveSize->addItems(SaveSizeItems());
  m_comboStartMethod->addItems({QString::fromUtf8("本体の設定に依存"), QString::fromUtf8("自動スタート"),
                                QString::fromUtf8("マニュアルスタート")});

  // Layout.
  auto* sizeLayout = new QGridLayout(sizeGroup);
  sizeLayout->addWidget(m_radioSize[0], 0, 0);
  sizeLayout->addWidget(m_comboAutoSeries, 0, 1);
  sizeLayout->addWidget(m_radioSize[1], 1, 0);
  sizeLayout->addWidget(m_comboSynchroSeries, 1, 1);
  sizeLayout->addWidget(m_checkSynchroCut, 1, 2);
  sizeLayout->addWidget(m_radioSize[2], 2, 0);
  sizeLayout->addWidget(m_comboSpecifiedSize, 2, 1);
  sizeLayout->addWidget(m_radioSize[3], 3, 0);
  auto editRow = [](QGridLayout* grid, int row, int column, const QString& label, CPageEdit* edit,
                    CSpinButtonCtrl* spin) {
    grid->addWidget(new QLabel(label), row, column);
    auto* box = new QHBoxLayout;
    box->addWidget(edit);
    box->addWidget(spin);
    grid->addLayout(box, row, column + 1);
  };
  editRow(sizeLayout, 4, 0, QString::fromUtf8("横(mm)"), m_editWidth, m_spinWidth);
  editRow(sizeLayout, 5, 0, QString::fromUtf8("縦(mm)"), m_editHeight, m_spinHeight);
  auto* speedLayout = new QHBoxLayout(speedGroup);
  for (QRadioButton* radio : m_radioSpeed) speedLayout->addWidget(radio);
  auto* grid = new QGridLayout(this);
  grid->addWidget(sizeGroup, 0, 0, 1, 4);
  editRow(grid, 1, 0, QString::fromUtf8("開始位置 X(mm)"), m_editStartX, m_spinStartX);
  editRow(grid, 1, 2, QString::fromUtf8("Y(mm)"), m_editStartY, m_spinStartY);
  editRow(grid, 2, 0, QString::fromUtf8("解像度(dpi)"), m_editResolution, m_spinResolution);
  grid->addWidget(m_checkStandardRes, 2, 2);
  editRow(grid, 3, 0, QString::fromUtf8("拡大縮小(%)"), m_editScale, m_spinScale);
  grid->addWidget(m_buttonPaperSize, 3, 2);
  grid->addWidget(m_checkFixedSaveSize, 4, 0, 1, 2);
  grid->addWidget(m_comboSaveSize, 4, 2);
  grid->addWidget(speedGroup, 5, 0, 1, 4);
  grid->addWidget(m_checkLowSpeed, 6, 0);
  grid->addWidget(m_comboStartMethod, 6, 2);
  grid->setRowStretch(7, 1);

  // Handlers act on what the operator does, never on programmatic changes.
  for (int mode = 0; mode < 4; ++mode)
    connect(m_radioSize[mode], &QAbstractButton::clicked, this, [this, mode] { OnSizeModeClicked(mode); });
  connect(m_comboAutoSeries, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && HasSettings()) ActiveParam().standardSeries = i;
  });
  connect(m_comboSynchroSeries, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && HasSettings()) ActiveParam().synchroSeries = i;
  });
  connect(m_comboSaveSize, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && HasSettings()) ActiveParam().saveSizeIndex = i;
  });
  connect(m_comboStartMethod, &QComboBox::activated, this, [this](int i) {
    if (i >= 0 && HasSettings()) ActiveParam().startMethod = i;
  });
  connect(m_comboSpecifiedSize, &QComboBox::activated, this, [this] { OnSelChangeSpecifiedSize(); });
  m_editResolution->onLeaving = [this] { OnKillFocusResolution(); };
  m_editWidth->onLeaving = [this] { OnKillFocusWidth(); };
  m_editHeight->onLeaving = [this] { OnKillFocusHeight(); };
  m_editStartX->onLeaving = [this] { OnKillFocusStartX(); };
  m_editStartY->onLeaving = [this] { OnKillFocusStartY(); };
  m_editScale->onLeaving = [this] { OnScaleLeft(); };
  // The scale edit checks while typing: the record follows every accepted keystroke.
  connect(m_editScale, &QLineEdit::textEdited, this, [this] {
    if (HasSettings()) ActiveParam().scale = m_editScale->GetRealValue();
  });
  connect(m_checkStandardRes, &QAbstractButton::clicked, this, [this] { OnStandardResolution(); });
  connect(m_buttonPaperSize, &QAbstractButton::clicked, this, [this] { OnPaperSize(); });
  connect(m_checkFixedSaveSize, &QAbstractButton::clicked, this, [this] { OnFixedSaveSize(); });
  for (int speed = 0; speed < 4; ++speed)
    connect(m_radioSpeed[speed], &QAbstractButton::clicked, this, [this, speed] {
      if (HasSettings()) ActiveParam().readSpeed = speed;
    });
  connect(m_checkLowSpeed, &QAbstractButton::clicked, this, [this](bool on) {
    if (HasSettings()) ActiveParam().readSpeed = on ? 1 : 0;
  });
  connect(m_checkSynchroCut, &QAbstractButton::clicked, this, [this] { OnSynchroCut(); });
  for (CSpinButtonCtrl* spin : {m_spinWidth, m_spinHeight, m_spinResolution, m_spinStartX, m_spinStartY, m_spinScale})
    spin->SetScrollHandler([this](CSpinButtonCtrl* s) { OnSpinScroll(s); });
}

CPageSetup1::~CPageSetup1() = default;

bool CPageSetup1::OnInitDialog() {
  CScanSettingsPage::OnInitDialog();
  const std::pair<CPageEdit*, CSpinButtonCtrl*> links[] = {
      {m_editResolution, m_spinResolution}, {m_editScale, m_spinScale}, {m_editStartY, m_spinStartY},
      {m_editStartX, m_spinStartX},         {m_editWidth, m_spinWidth}, {m_editHeight, m_spinHeight}};
  for (const auto& [edit, spin] : links) {
    edit->SetSpin(spin);
    spin->SetBuddy(edit);
  }
  m_editResolution->SetCheckBox(m_checkStandardRes);
  m_editResolution->SetIntRange(3, 400, kEditMaxResolution, kEditMinResolution);
  m_editScale->SetRealRange(25.0, 400.0, 100.0, CMyCustomEdit::MODE_REAL, 5, 1);
  m_editStartX->SetIntRange(4, 0, 500, -500);
  m_editStartY->SetIntRange(4, 0, 999, -999);
  m_editWidth->SetIntRange(3, 0, 914, 100);
  m_editHeight->SetIntRange(5, 0, 15000, 100);
  for (CPageEdit* edit : {m_editResolution, m_editStartX, m_editStartY, m_editWidth, m_editHeight})
    edit->SetLiveUpdate(false);
  // The controls a run locks, known whether or not the page has its settings yet: a page made
  // visible before its view has a document is initialised without them.
  m_controls = {m_editResolution,    m_editScale,          m_editStartY,         m_editStartX,
                m_editHeight,        m_editWidth,          m_checkStandardRes,   m_checkLowSpeed,
                m_comboStartMethod,  m_comboSpecifiedSize, m_comboSynchroSeries, m_comboAutoSeries,
                m_buttonPaperSize,   m_radioSize[0],       m_radioSize[2],       m_radioSize[3],
                m_radioSize[1],      m_checkFixedSaveSize, m_comboSaveSize,      m_radioSpeed[0],
                m_radioSpeed[1],     m_radioSpeed[2],      m_radioSpeed[3],      m_checkSynchroCut};
  if (theAppState().m_bNotReady || !HasSettings()) return false;
  LoadSettings();
  SyncSpins();
  return true;
}

void CPageSetup1::LoadSettings() {
  if (!HasSettings()) return;
  const CScanParam& p = ActiveParam();
  SelectComboIndex(m_comboSpecifiedSize, p.specifiedSize);
  SelectComboIndex(m_comboAutoSeries, p.standardSeries);
  SelectComboIndex(m_comboSynchroSeries, p.synchroSeries);
  SelectComboIndex(m_comboSaveSize, p.saveSizeIndex);
  m_editResolution->setText(QString::number(p.resolution));
  m_checkStandardRes->setChecked(p.resolution == 400);
  m_editScale->setText(QString::asprintf("%.1f", p.scale));
  m_editWidth->setText(QString::number(p.freeWidth));
  m_editHeight->setText(QString::number(p.freeLength));
  m_editStartX->setText(QString::number(p.startX));
  m_editStartY->setText(QString::number(p.startY));
  m_checkLowSpeed->setChecked(p.readSpeed != 0);
  SelectComboIndex(m_comboStartMethod, p.startMethod);
  m_checkFixedSaveSize->setChecked(p.fixedSaveSize != 0);
  m_checkSynchroCut->setChecked(p.synchroCut != 0);
  OnFixedSaveSize();
  UpdateSizeMode();
  UpdateSpeedRadios();
}

void CPageSetup1::EnableControls(bool enable) {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  if (p.readMode == 1) {
    SetListEnabled(false);
  } else {
    SetListEnabled(enable);
    if (enable) {
      UpdateSizeMode();
      OnFixedSaveSize();
    }
  }
  if (enable) {
    m_checkFixedSaveSize->setEnabled(true);
    m_comboSaveSize->setEnabled(p.fixedSaveSize != 0);
  }
  if (p.fixedSaveSize) {
    p.scale = 100.0;
    m_editScale->setText(QStringLiteral("100.0"));
  }
  if (p.readMode != 0) {
    m_checkLowSpeed->setEnabled(false);
    m_comboStartMethod->setEnabled(false);
    for (QRadioButton* radio : m_radioSpeed) radio->setEnabled(false);
  } else if (enable) {
    UpdateSpeedRadios();
  }
  SyncSpins();
}

void CPageSetup1::CopyControlStates(const CPageSetup1& source) {
  const std::pair<QComboBox*, QComboBox*> combos[] = {{m_comboAutoSeries, source.m_comboAutoSeries},
                                                      {m_comboSynchroSeries, source.m_comboSynchroSeries},
                                                      {m_comboSpecifiedSize, source.m_comboSpecifiedSize},
                                                      {m_comboSaveSize, source.m_comboSaveSize}};
  for (const auto& [to, from] : combos) to->setCurrentIndex(from->currentIndex());
  for (const auto& [to, from] : {std::pair{m_editWidth, source.m_editWidth}, std::pair{m_editHeight, source.m_editHeight},
                                 std::pair{m_editStartX, source.m_editStartX}, std::pair{m_editStartY, source.m_editStartY}})
    to->setText(from->text());
  m_checkStandardRes->setChecked(source.m_checkStandardRes->isChecked());
  m_editResolution->setText(source.m_editResolution->text());
  m_editScale->setText(source.m_editScale->text());
  m_checkLowSpeed->setChecked(source.m_checkLowSpeed->isChecked());
  m_comboStartMethod->setCurrentIndex(source.m_comboStartMethod->currentIndex());
  m_checkFixedSaveSize->setChecked(source.m_checkFixedSaveSize->isChecked());
  for (int speed = 0; speed < 4; ++speed) CheckButton(m_radioSpeed[speed], source.m_radioSpeed[speed]->isChecked());
  m_checkSynchroCut->setChecked(source.m_checkSynchroCut->isChecked());
  OnFixedSaveSize();
  UpdateSizeMode();
  UpdateSpeedRadios();
}

void CPageSetup1::OnSizeModeClicked(int mode) {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  if (mode == 3 && IsRedBlack(p.colorMode) && p.sizeMode == 3 && theAppState().m_nActionModeSpeed == 0 &&
      p.freeLength > 7500) {
    Message(2037, MB_OK);
    CheckButton(m_radioSize[p.sizeMode], true);
    return;
  }
  p.sizeMode = mode;
  UpdateSizeMode();
}

void CPageSetup1::ValidateScale() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  const int r = p.resolution;
  const double b = m_editScale->text().toDouble();
  auto show = [&](const QString& text, double value, int messageId) {
    m_editScale->setText(text);
    p.scale = value;
    Message(messageId, MB_ICONEXCLAMATION, QString::asprintf("%.1f", value));
  };
  if (b * r < kMinScaledPixels) {
    double v = std::max(b, 25.0);
    while (R(r * v) < kMinScaledPixels) v += 0.1;
    const QString text = CutToOneDecimal(v);
    show(text, text.toDouble(), 2501);
  } else if (b * r > kMaxScaledPixels) {
    const double v = std::min(double(kMaxScaledPixels) / r, 400.0);
    show(QString::asprintf("%.1f", v), v, 2502);
  }
  if (IsSpecifiedOrFree(p.sizeMode) && HalfUpPixels(p.freeWidth, r, p.scale) > kWidthPixelLimit) {
    const QString text = CutToOneDecimal(kWidthPixelLimit / double(R(p.freeWidth * r / 25.4)) * 100);
    show(text, text.toDouble(), 2502);
  }
  if (IsSpecifiedOrFree(p.sizeMode) && IsFullOrGrey(p.colorMode) &&
      TruncPixels(p.freeLength, r, p.scale) > kLengthPixelLimit) {
    const double v = kLengthPixelLimit / double(R(p.freeLength * r / 25.4)) * 100;
    show(QString::number(v, 'f', 1), v, 2502);
  }
}

void CPageSetup1::ValidateResolution() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  const double s = p.scale;
  if (s <= 0) return;
  auto store = [&](int v, int messageId) {
    m_editResolution->setText(QString::number(v));
    Message(messageId, MB_ICONEXCLAMATION, QString::number(v));
    p.resolution = v;
  };
  const int v = m_editResolution->text().toInt();
  const double d = v * s;
  if (d < kMinScaledPixels) {
    int v2 = int(std::clamp<long long>(T(kMinScaledPixels / s), kEditMinResolution, kEditMaxResolution));
    while (T(v2 * s) < kMinScaledPixels && v2 < kEditMaxResolution) ++v2;
    store(v2, 2503);
  } else if (d > kMaxScaledPixels) {
    store(int(std::clamp<long long>(T(kMaxScaledPixels / s), kEditMinResolution, kEditMaxResolution)), 2504);
  }
  if (IsSpecifiedOrFree(p.sizeMode) && IsFullOrGrey(p.colorMode)) {
    const long long pixels = TruncPixels(p.freeLength, p.resolution, s);
    if (pixels > kLengthPixelLimit) store(int(T(double(kLengthPixelLimit) / pixels * p.resolution)), 2504);
  }
  if (IsSpecifiedOrFree(p.sizeMode)) {
    const long long pixels = HalfUpPixels(p.freeWidth, p.resolution, s);
    if (pixels > kWidthPixelLimit) store(int(T(double(kWidthPixelLimit) / pixels * p.resolution)), 2504);
  }
}

void CPageSetup1::OnKillFocusResolution() {
  if (!HasSettings()) return;
  m_editResolution->ValidateIntValue();
  const CScannerInfo& scanner = theAppState().m_scannerInfo;
  const int typed = m_editResolution->GetIntValue();
  const int v = std::clamp(typed, scanner.minResolution, std::max(scanner.minResolution, scanner.maxResolution));
  if (v != typed) m_editResolution->setText(QString::number(v));
  m_checkStandardRes->setChecked(v == scanner.standardResolution);
  ActiveParam().resolution = v;
  ValidateResolution();
  OnKillFocusWidth();
  UpdateSpeedRadios();
}

void CPageSetup1::LimitFreeWidth() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  const CScannerInfo& scanner = theAppState().m_scannerInfo;
  m_editWidth->ValidateIntValue();
  int w = m_editWidth->GetIntValue();
  w = std::max(std::min(w, DotsToMm(scanner.maxWidthDots, scanner.standardResolution)), 100);
  const int r = p.resolution;
  const double s = p.scale;
  if (s > 0 && HalfUpPixels(w, r, s) > kWidthPixelLimit) {
    int limit = DotsToMm(int(T(kWidthPixelLimit / s) * 100), r);
    while (limit > 1 && TruncPixels(limit, r, s) > kWidthPixelLimit) --limit;
    w = limit;
    m_editWidth->setText(QString::number(w));
    Message(2505, MB_OK, QString::number(w));
  }
  m_editWidth->setText(QString::number(w));
  p.freeWidth = w;
}

void CPageSetup1::OnKillFocusWidth() {
  if (HasSettings() && ActiveParam().sizeMode == 3) LimitFreeWidth();
}

int CPageSetup1::LimitLength(int length, int pixelLimit, int messageId) {
  CScanParam& p = ActiveParam();
  const int r = p.resolution;
  const double s = p.scale;
  if (s <= 0 || TruncPixels(length, r, s) <= pixelLimit) return length;
  length = DotsToMm(int(T(pixelLimit / s) * 100), r);
  if (TruncPixels(length, r, s) > pixelLimit) --length;
  m_editHeight->setText(QString::number(length));
  p.freeLength = length;
  Message(messageId, MB_OK, QString::number(length));
  return length;
}

void CPageSetup1::OnKillFocusHeight() {
  if (!HasSettings() || ActiveParam().sizeMode != 3) return;
  CScanParam& p = ActiveParam();
  m_editHeight->ValidateIntValue();
  int length = std::min(m_editHeight->GetIntValue(), 15000);
  if (p.colorMode == 5) length = std::min(length, 7500);
  if (IsRedBlack(p.colorMode) && theAppState().m_nActionModeSpeed == 0) length = std::min(length, 7500);
  length = std::max(length, 100);
  if (IsFullOrGrey(p.colorMode)) length = LimitLength(length, kLengthPixelLimit, 2500);
  if (p.outputFormat == kOutputXdw) length = LimitLength(length, kXdwLengthPixelLimit, 2508);
  m_editHeight->setText(QString::number(length));
  p.freeLength = length;
}

void CPageSetup1::UpdateSizeMode() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  for (int mode = 0; mode < 4; ++mode) CheckButton(m_radioSize[mode], mode == p.sizeMode);
  const bool e = p.readMode != 1;
  for (QWidget* w : std::initializer_list<QWidget*>{m_comboAutoSeries, m_comboSynchroSeries, m_comboSpecifiedSize,
                                                     m_editWidth, m_editHeight, m_checkSynchroCut})
    w->setEnabled(false);
  switch (p.sizeMode) {
    case 0:
      m_comboAutoSeries->setEnabled(e);
      break;
    case 1:
      m_comboSynchroSeries->setEnabled(e);
      break;
    case 2:
      m_comboSpecifiedSize->setEnabled(e);
      OnSelChangeSpecifiedSize();
      break;
    case 3:
      m_editWidth->setEnabled(e);
      m_checkSynchroCut->setEnabled(e);
      m_editHeight->setEnabled(!p.synchroCut);
      if (IsFullOrGrey(p.colorMode)) {
        m_editHeight->ValidateIntValue();
        const int length = LimitLength(m_editHeight->GetIntValue(), kLengthPixelLimit, 2500);
        m_editHeight->setText(QString::number(length));
        p.freeLength = length;
      }
      LimitFreeWidth();
      break;
    default:
      break;
  }
  SyncSpins();
}

void CPageSetup1::OnSelChangeSpecifiedSize() {
  if (!HasSettings()) return;
  const int index = m_comboSpecifiedSize->currentIndex();
  if (index < 0) return;
  CScanParam& p = ActiveParam();
  const int previous = p.specifiedSize;
  const StandardSizeTable& sizes = theAppState().m_standardSizes;
  auto showRow = [&](int row) {
    m_editWidth->setText(QString::number(sizes[row].widthMm));
    m_editHeight->setText(QString::number(sizes[row].heightMm));
    p.freeWidth = sizes[row].widthMm;
    p.freeLength = sizes[row].heightMm;
  };
  int finalIndex = index;
  if (p.sizeMode == 2) {
    showRow(index);
    m_editStartX->setText(QString::number(p.startX));
    m_editStartY->setText(QString::number(p.startY));
  } else if (p.sizeMode == 3) {
    m_editWidth->setText(QString::number(p.freeWidth));
    m_editHeight->setText(QString::number(p.freeLength));
    m_editStartX->setText(QString::number(p.startX));
    m_editStartY->setText(QString::number(p.startY));
  }
  const int r = p.resolution;
  const double s = p.scale;
  auto fits = [&](int row) { return TruncPixels(sizes[row].widthMm, r, s) <= kWidthPixelLimit; };
  if (p.sizeMode == 2 && s > 0 && !fits(index)) {
    Message(2505, MB_OK, QString::number(DotsToMm(int(T(kWidthPixelLimit / s) * 100), r)));
    const int last = std::min(index + 4, kStandardSizeCount - 1);
    int found = -1;
    for (int i = index; i <= last && found < 0; ++i)
      if (fits(i)) found = i;
    for (int i = 0; i <= last && found < 0; ++i)
      if (fits(i)) found = i;
    if (found < 0) found = std::clamp(previous, 0, kStandardSizeCount - 1);
    finalIndex = found;
    m_comboSpecifiedSize->setCurrentIndex(finalIndex);
    showRow(finalIndex);
  }
  p.specifiedSize = finalIndex;
}

void CPageSetup1::OnFixedSaveSize() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  const bool fixed = m_checkFixedSaveSize->isChecked();
  p.fixedSaveSize = fixed ? 1 : 0;
  for (QWidget* w : std::initializer_list<QWidget*>{m_buttonPaperSize, m_spinScale, m_editScale})
    w->setEnabled(p.readMode != 1 && !fixed);
  m_comboSaveSize->setEnabled(fixed);
  if (fixed) {
    p.scale = 100.0;
    m_editScale->setText(QStringLiteral("100.0"));
  }
}

void CPageSetup1::OnPaperSize() {
  if (!HasSettings()) return;
  double scale = ActiveParam().scale;
  if (PaperSizeHook() && PaperSizeHook()(this, scale)) ActiveParam().scale = scale;
  activateWindow();
  m_editScale->setText(QString::asprintf("%.1f", ActiveParam().scale));
  ValidateScale();
}

void CPageSetup1::UpdateSpeedRadios() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  if (p.colorMode == 5) {
    const int old = p.readSpeed;
    m_radioSpeed[1]->setEnabled(false);
    if (p.resolution > 300) {
      m_radioSpeed[0]->setEnabled(false);
      if (p.readSpeed < 2) p.readSpeed = 2;
    } else {
      m_radioSpeed[0]->setEnabled(true);
      if (p.readSpeed == 1) p.readSpeed = 2;
    }
    m_radioSpeed[2]->setEnabled(true);
    if (old == 0 && p.readSpeed == 2) Message(1046, MB_OK);
  } else {
    m_radioSpeed[2]->setEnabled(false);
    m_radioSpeed[0]->setEnabled(true);
    m_radioSpeed[1]->setEnabled(true);
    m_radioSpeed[3]->setEnabled(true);
    if (p.readSpeed == 2) p.readSpeed = 1;
  }
  for (int speed = 0; speed < 4; ++speed) CheckButton(m_radioSpeed[speed], speed == p.readSpeed);
  if (p.readMode != 0)
    for (QRadioButton* radio : m_radioSpeed) radio->setEnabled(false);
}

void CPageSetup1::OnKillFocusStartX() {
  if (!HasSettings()) return;
  const int x = std::clamp(m_editStartX->text().toInt(), -500, 500);
  m_editStartX->setText(QString::number(x));
  ActiveParam().startX = x;
}

void CPageSetup1::OnKillFocusStartY() {
  if (!HasSettings()) return;
  const int y = std::clamp(m_editStartY->text().toInt(), -999, 999);
  m_editStartY->setText(QString::number(y));
  ActiveParam().startY = y;
}

void CPageSetup1::OnScaleLeft() {
  if (!HasSettings()) return;
  CScanParam& p = ActiveParam();
  p.scale = m_editScale->text().toDouble();
  ValidateScale();
  // The edit's own range check follows; the record keeps what the edit will show.
  if (p.scale < 25.0 || p.scale > 400.0) {
    p.scale = std::clamp(p.scale, 25.0, 400.0);
    m_editScale->setText(QString::asprintf("%.1f", p.scale));
  }
  OnKillFocusWidth();
}

void CPageSetup1::OnStandardResolution() {
  if (!HasSettings()) return;
  if (m_checkStandardRes->isChecked()) {
    const int base = theAppState().m_scannerInfo.standardResolution;
    m_editResolution->setText(QString::number(base));
    ActiveParam().resolution = base;
    OnKillFocusResolution();
  }
  UpdateSpeedRadios();
}

void CPageSetup1::OnSynchroCut() {
  if (!HasSettings()) return;
  ActiveParam().synchroCut = m_checkSynchroCut->isChecked() ? 1 : 0;
  m_editHeight->setEnabled(!m_checkSynchroCut->isChecked());
  SyncSpins();
}

void CPageSetup1::OnSpinScroll(CSpinButtonCtrl* spin) {
  if (m_nScrolling || !HasSettings()) return;
  m_nScrolling = 1;
  if (spin == m_spinWidth)
    OnKillFocusWidth();
  else if (spin == m_spinHeight)
    OnKillFocusHeight();
  else if (spin == m_spinResolution)
    OnKillFocusResolution();
  else if (spin == m_spinStartX)
    ActiveParam().startX = spin->GetPos();
  else if (spin == m_spinStartY)
    ActiveParam().startY = spin->GetPos();
  else if (spin == m_spinScale)
    OnScaleLeft();
  m_nScrolling = 0;
}

void CPageSetup1::SyncSpins() {
  const std::pair<CPageEdit*, CSpinButtonCtrl*> links[] = {
      {m_editResolution, m_spinResolution}, {m_editScale, m_spinScale}, {m_editStartY, m_spinStartY},
      {m_editStartX, m_spinStartX},         {m_editWidth, m_spinWidth}, {m_editHeight, m_spinHeight}};
  for (const auto& [edit, spin] : links) spin->setEnabled(edit->isEnabled());
}
