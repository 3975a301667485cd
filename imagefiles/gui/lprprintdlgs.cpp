#include "imagefiles/gui/lprprintdlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "settings/appstate.h"

namespace {

std::function<bool()>& LprSettingsCommand() {
  static std::function<bool()> command;
  return command;
}

// A copy count of two digits: the spin box stands for the edit and its up-down buddy. The edit
// takes any two digits, 0 (no copies) included; the arrows keep to their own range, from
// `lower` to 99, as an up-down control does.
class CCopiesSpin : public QSpinBox {
 public:
  CCopiesSpin(QWidget* parent, int lower) : QSpinBox(parent), m_nLower(lower) { setRange(0, 99); }
  void stepBy(int steps) override { setValue(std::clamp(value() + steps, m_nLower, 99)); }
  // An emptied edit holds no number: it reads as 0, also once it is left.
  void fixup(QString& input) const override {
    if (input.trimmed().isEmpty()) input = QStringLiteral("0");
  }

 protected:
  StepEnabled stepEnabled() const override {
    StepEnabled enabled = StepNone;
    if (value() < 99) enabled |= StepUpEnabled;
    if (value() > m_nLower) enabled |= StepDownEnabled;
    return enabled;
  }

 private:
  int m_nLower;
};

QSpinBox* MakeCopies(QWidget* parent, int id, int lower) {
  auto* spin = new CCopiesSpin(parent, lower);
  spin->setMaximumWidth(spin->fontMetrics().horizontalAdvance(QStringLiteral("999")) + 30);
  SetControlId(spin, id);
  return spin;
}

// The count an edit holds: an emptied edit holds no number and reads as 0.
int CopiesOf(const QSpinBox* spin) { return spin->cleanText().isEmpty() ? 0 : spin->value(); }

QComboBox* MakeCombo(QWidget* parent, int id) {
  auto* combo = new QComboBox(parent);
  combo->setMinimumContentsLength(16);
  SetControlId(combo, id);
  return combo;
}

QLabel* MakeLabel(QWidget* parent, int id, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  if (id) SetControlId(label, id);
  return label;
}

QDialogButtonBox* MakeButtons(QDialog* dlg, const QString& ok, const QString& cancel) {
  auto* box = new QDialogButtonBox(dlg);
  auto* okButton = box->addButton(ok, QDialogButtonBox::AcceptRole);
  auto* cancelButton = box->addButton(cancel, QDialogButtonBox::RejectRole);
  okButton->setDefault(true);
  SetControlId(okButton, 1);
  SetControlId(cancelButton, 2);
  QObject::connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
  return box;
}

// The slots as they stand now: the settings command may replace them while a dialog is open.
CLprServerArray CurrentServers() { return theAppState().LprServers(); }

}  // namespace

// ---- Choice lists ---------------------------------------------------------------------------

int LprSlotOfComboIndex(const CLprServerArray& servers, int index) {
  if (index < 0) return -1;
  int k = 0;
  for (int slot = 0; slot < int(servers.size()); ++slot) {
    if (servers[slot].IsEmpty()) continue;
    if (k++ == index) return slot;
  }
  return -1;
}

void FillLprServerCombo(QComboBox* combo, const CLprServerArray& servers) {
  combo->clear();
  for (const divFTPserverList& slot : servers) {
    if (slot.IsEmpty()) continue;
    const QString alias = slot.Alias();
    combo->addItem(alias.isEmpty() ? slot.Server() : alias);
  }
}

// ---- CSelectFTPDlg --------------------------------------------------------------------------

const int CSelectFTPDlg::kRowCopyIds[3][5] = {
    {1217, 1229, 1239, 1245, 1251}, {1221, 1231, 1241, 1247, 1253}, {1227, 1237, 1243, 1249, 1255}};
const int CSelectFTPDlg::kRowServerIds[3] = {1220, 1224, 1234};

void CSelectFTPDlg::SetLprSettingsCommand(std::function<bool()> command) {
  LprSettingsCommand() = std::move(command);
}

CSelectFTPDlg::CSelectFTPDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("プリント設定"));
  m_pSortBySize = new QCheckBox(QStringLiteral("サイズ別振り分けをする"), this);
  SetControlId(m_pSortBySize, IDC_SORT_BY_SIZE);

  auto* common = new QGroupBox(QStringLiteral("共通設定"), this);
  SetControlId(common, IDC_COMMON_GROUP);
  m_pCommonGroup = common;
  m_pCommonCopies = MakeCopies(common, IDC_COMMON_COPIES, 1);
  m_pCommonServer = MakeCombo(common, IDC_COMMON_SERVER);
  auto* commonLayout = new QHBoxLayout(common);
  commonLayout->addWidget(MakeLabel(common, 1279, "部数"));
  commonLayout->addWidget(m_pCommonCopies);
  commonLayout->addWidget(MakeLabel(common, 1280, "LPRサーバー"));
  commonLayout->addWidget(m_pCommonServer, 1);

  auto* bySize = new QGroupBox(QStringLiteral("振り分け設定"), this);
  SetControlId(bySize, IDC_SIZE_GROUP);
  m_pSizeGroup = bySize;
  auto* grid = new QGridLayout(bySize);
  grid->addWidget(MakeLabel(bySize, 1284, "読み取りサイズ--(部数)"), 0, 0, 1, 5);
  static const char* const kSizes[5] = {"A0", "A1", "A2", "A3", "A4"};
  for (int c = 0; c < 5; ++c) grid->addWidget(MakeLabel(bySize, 1285 + c, kSizes[c]), 1, c);
  grid->addWidget(MakeLabel(bySize, 1290, "LPRサーバー"), 1, 5);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) {
      m_pRowCopies[r][c] = MakeCopies(bySize, kRowCopyIds[r][c], 0);
      grid->addWidget(m_pRowCopies[r][c], 2 + r, c);
    }
    m_pRowServer[r] = MakeCombo(bySize, kRowServerIds[r]);
    grid->addWidget(m_pRowServer[r], 2 + r, 5);
    // A cell of the table is read by its column's heading and its row.
    const QString row = QStringLiteral(" (%1行目)").arg(r + 1);
    for (int c = 0; c < 5; ++c) m_pRowCopies[r][c]->setAccessibleName(QString::fromUtf8(kSizes[c]) + row);
    m_pRowServer[r]->setAccessibleName(QStringLiteral("LPRサーバー") + row);
  }

  auto* settings = new QPushButton(QStringLiteral("LPRプリント設定..."), this);
  SetControlId(settings, ID_LPR_SETTINGS);
  auto* buttons = MakeButtons(this, QStringLiteral("OK"), QStringLiteral("キャンセル"));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(settings);
  bottom->addStretch();
  bottom->addWidget(buttons);

  auto* top = new QVBoxLayout(this);
  top->addWidget(m_pSortBySize);
  top->addWidget(common);
  top->addWidget(bySize);
  top->addLayout(bottom);

  connect(m_pSortBySize, &QCheckBox::clicked, this, [this] { OnSortBySize(); });
  connect(settings, &QPushButton::clicked, this, [this] { OnLprSettings(); });
  NameFieldsByLabels(this);
}

void CSelectFTPDlg::FillCombos() {
  const CLprServerArray servers = CurrentServers();
  // A combo lists the configured slots in order, so its index is the server number.
  const auto select = [&](QComboBox* combo, int stored) {
    FillLprServerCombo(combo, servers);
    combo->setCurrentIndex(stored >= 0 && stored < combo->count() ? stored : -1);
  };
  select(m_pCommonServer, m_lprSettings.commonServer);
  for (int r = 0; r < 3; ++r) select(m_pRowServer[r], m_lprSettings.rows[r].server);
}

void CSelectFTPDlg::OnInitDialog() {
  FillCombos();
  m_pSortBySize->setChecked(m_lprSettings.sortBySize != 0);
  m_pCommonCopies->setValue(m_lprSettings.commonCopies);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) m_pRowCopies[r][c]->setValue(m_lprSettings.rows[r].copies[c]);
  OnSortBySize();
}

int CSelectFTPDlg::DoModal() {
  OnInitDialog();
  return exec() == QDialog::Accepted ? 1 : 2;
}

void CSelectFTPDlg::OnSortBySize() {
  const bool bySize = m_pSortBySize->isChecked();
  m_lprSettings.sortBySize = bySize ? 1 : 0;
  m_pCommonGroup->setEnabled(!bySize);
  m_pSizeGroup->setEnabled(bySize);
}

void CSelectFTPDlg::OnLprSettings() {
  if (!LprSettingsCommand()) return;
  LprSettingsCommand()();
  // The lists follow the slots as they are now; a choice not yet confirmed here is given up.
  FillCombos();
}

void CSelectFTPDlg::accept() {
  // Stored as the scan's LPR jobs read them: the n-th configured slot (-1: none chosen).
  m_lprSettings.commonCopies = CopiesOf(m_pCommonCopies);
  m_lprSettings.commonServer = m_pCommonServer->currentIndex();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 5; ++c) m_lprSettings.rows[r].copies[c] = CopiesOf(m_pRowCopies[r][c]);
    m_lprSettings.rows[r].server = m_pRowServer[r]->currentIndex();
  }
  QDialog::accept();
}

// ---- CSelPageFTP ----------------------------------------------------------------------------

CSelPageFTP::CSelPageFTP(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("部数/サーバを指定してLPRプリント"));
  m_pCopies = MakeCopies(this, IDC_COPIES, 1);
  m_pServer = MakeCombo(this, IDC_SERVER);
  m_pAllPages = new QCheckBox(QStringLiteral("すべてのページをプリント"), this);
  SetControlId(m_pAllPages, IDC_ALL_PAGES);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("部数"), this), 0, 0);
  grid->addWidget(m_pCopies, 0, 1, Qt::AlignLeft);
  grid->addWidget(MakeLabel(this, 1280, "LPRサーバ"), 1, 0);
  grid->addWidget(m_pServer, 1, 1);
  grid->addWidget(m_pAllPages, 2, 0, 1, 2);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(MakeButtons(this, QStringLiteral("プリント"), QStringLiteral("ｷｬﾝｾﾙ")));
  FitWidthToTitle(this);
  NameFieldsByLabels(this);
}

void CSelPageFTP::OnInitDialog() {
  m_nCopies = 1;
  m_pCopies->setValue(1);
  m_pCopies->selectAll();
  m_pCopies->setFocus();
  m_pAllPages->setEnabled(m_bAllPages != 0);
  m_pAllPages->setChecked(false);
  FillLprServerCombo(m_pServer, CurrentServers());
  m_pServer->setCurrentIndex(m_pServer->count() > 0 ? 0 : -1);
}

int CSelPageFTP::DoModal() {
  OnInitDialog();
  return exec() == QDialog::Accepted ? 1 : 2;
}

void CSelPageFTP::accept() {
  m_nCopies = CopiesOf(m_pCopies);
  // A disabled box is never ticked, so a one-page file comes back 0.
  m_bAllPages = m_pAllPages->isChecked() ? 1 : 0;
  std::memset(&m_server, 0, sizeof(m_server));
  const CLprServerArray servers = CurrentServers();
  const int slot = LprSlotOfComboIndex(servers, m_pServer->currentIndex());
  if (slot >= 0) m_server = servers[slot];
  QDialog::accept();
}
