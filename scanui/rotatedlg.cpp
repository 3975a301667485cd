#include "scanui/rotatedlg.h"
#include "controls/accessiblename.h"
#include "controls/dialogbuttons.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "controls/controlid.h"
#include "controls/taborder.h"
#include "platform/uiservices.h"

namespace {

constexpr int kWordBase[5] = {4000, 4040, 4080, 4150, 4170};
constexpr int kGroupsPerWord[5] = {10, 10, 10, 5, 9};

const char* const kRowLabels[5][10] = {
    {"A0", "A1", "A2", "A3", "A4", "B1", "B2", "B3", "B4", "B5"},
    {"特880 A0", "特880 A1", "特880 A2", "特880 A3", "特880 A4", "特870 A0", "特870 A1", "特870 A2", "特870 A3",
     "特870 A4"},
    {"E-ANSI", "D-ANSI", "C-ANSI", "B-ANSI", "A-ANSI", "E-Arch", "D-Arch", "C-Arch", "B-Arch", "A-Arch"},
    {"ISO-B1", "ISO-B2", "ISO-B3", "ISO-B4", "ISO-B5"},
    {"特860 A0", "特860 A1", "特860 A2", "特860 A3", "特860 A4", "E-Arch30", "D-Arch30", "C-Arch30", "B-Arch30"},
};

// A group's radio index from its three bits: the highest angle set wins.
int RadioOfCode(uint32_t code) {
  int radio = 0;
  if (code & 1) radio = 1;
  if (code & 2) radio = 2;
  if (code & 4) radio = 3;
  return radio;
}

constexpr uint32_t kCodeOfRadio[4] = {0, 1, 2, 4};

const char* const kAngleHeads[4] = {"無し", "90°", "180°", "270°"};

QButtonGroup* MakeRow(QWidget* parent, QGridLayout* grid, int row, int column, const QString& label, int firstId) {
  auto* group = new QButtonGroup(parent);
  group->setExclusive(true);
  grid->addWidget(new QLabel(label, parent), row, column);
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(parent);
    SetControlId(radio, firstId + i);
    // The radio shows no text: its row's size and its column's angle name it.
    radio->setAccessibleName(QStringLiteral("%1 %2").arg(QString(label).replace(u'\n', QString()),
                                                         QString::fromUtf8(kAngleHeads[i])));
    group->addButton(radio, i);
    grid->addWidget(radio, row, column + 1 + i, Qt::AlignHCenter);
  }
  return group;
}

}  // namespace

int CRotateDlg::GroupCount(int word) { return word >= 0 && word < 5 ? kGroupsPerWord[word] : 0; }

int CRotateDlg::FirstRadioId(int word, int group) {
  if (group < 0 || group >= GroupCount(word)) return -1;
  return kWordBase[word] + 4 * group;
}

CRotateDlg::CRotateDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("サイズ別 回転指定"));
  auto* grid = new QGridLayout;
  // Two blocks of rows side by side: words 0, 1 and the ISO row on the left, the rest right;
  // each block has its headings over its radio columns.
  int rows[2] = {2, 2};
  for (int side = 0; side < 2; ++side) {
    auto* clockwise = new QLabel(QStringLiteral("時計回り"), this);
    clockwise->setAlignment(Qt::AlignHCenter);
    grid->addWidget(clockwise, 0, side * 5 + 1, 1, 4);
    for (int i = 0; i < 4; ++i) {
      auto* head = new QLabel(QString::fromUtf8(kAngleHeads[i]), this);
      head->setAlignment(Qt::AlignHCenter);
      grid->addWidget(head, 1, side * 5 + 1 + i);
    }
  }
  const int sideOfWord[5] = {0, 0, 1, 0, 1};
  for (int word = 0; word < 5; ++word) {
    const int side = sideOfWord[word];
    for (int g = 0; g < kGroupsPerWord[word]; ++g) {
      m_groups[word][g] = MakeRow(this, grid, rows[side]++, side * 5, QString::fromUtf8(kRowLabels[word][g]),
                                  FirstRadioId(word, g));
    }
    if (word == 2)
      m_freeSynchro = MakeRow(this, grid, rows[side]++, side * 5, QStringLiteral("任意サイズ\nシンクロ"),
                              IDC_FREE_SYNCHRO);
  }
  auto* note = new QLabel(
      QStringLiteral("読み取り縦の画素数が65500を超える場合は\n90度/270度回転できません。\n（400dpiでおよそ3.5A0）"), this);
  auto* buttons = MakeOkCancelButtons(this, QStringLiteral("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(note);
  layout->addWidget(buttons);
  // Each row of angles is one Tab stop; the arrow keys choose within the row.
  auto oneStop = [](QButtonGroup* group) {
    if (!group) return;
    const QList<QAbstractButton*> radios = group->buttons();
    SetTabOrder(QList<QWidget*>(radios.begin(), radios.end()));
  };
  for (const auto& word : m_groups)
    for (QButtonGroup* group : word) oneStop(group);
  oneStop(m_freeSynchro);
  NameFieldsByLabels(this);
}

QButtonGroup* CRotateDlg::Group(int word, int group) const { return m_groups[word][group]; }

void CRotateDlg::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CRotateDlg::OnInitDialog() {
  setWindowIcon(m_hIcon);
  for (int word = 0; word < 5; ++word)
    for (int g = 0; g < kGroupsPerWord[word]; ++g)
      Group(word, g)->button(RadioOfCode((m_rotatePerSize[word] >> (3 * g)) & 7))->setChecked(true);
  m_freeSynchro->button(static_cast<int>(m_rotatePerSize[2] >> 30))->setChecked(true);
}

void CRotateDlg::OnOK() {
  for (uint32_t& w : m_rotatePerSize) w = 0;
  for (int word = 0; word < 5; ++word) {
    for (int g = 0; g < kGroupsPerWord[word]; ++g) {
      const int radio = Group(word, g)->checkedId();
      if (radio > 0) m_rotatePerSize[word] |= kCodeOfRadio[radio] << (3 * g);
    }
  }
  const int free = m_freeSynchro->checkedId();
  if (free > 0) m_rotatePerSize[2] |= static_cast<uint32_t>(free) << 30;
  accept();
}

bool CRotateDlg::Edit(QWidget* parent, uint32_t words[5]) {
  CRotateDlg dialog(parent);
  dialog.m_hIcon = QIcon();
  for (int i = 0; i < 5; ++i) dialog.m_rotatePerSize[i] = words[i];
  if (dialog.exec() != QDialog::Accepted) return false;
  for (int i = 0; i < 5; ++i) words[i] = dialog.m_rotatePerSize[i];
  return true;
}
