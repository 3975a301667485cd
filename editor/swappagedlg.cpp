#include "editor/swappagedlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogbuttons.h"
#include "controls/spinbuttonctrl.h"

namespace {
enum : int { kDialogId = 323, kEditPage = 1002, kSpinPage = 1014, kRadioBefore = 1015, kRadioAfter = 1016 };
}  // namespace

CSwapPageDlg::CSwapPageDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kDialogId);
  setWindowTitle(QStringLiteral("ページの入れ替え"));
  m_editPage = new QLineEdit(this);
  SetControlId(m_editPage, kEditPage);
  m_editPage->setMaxLength(5);
  m_spinPage = new CSpinButtonCtrl(this);
  SetControlId(m_spinPage, kSpinPage);
  m_spinPage->SetBuddy(m_editPage);
  m_radioBefore = new QRadioButton(QStringLiteral("の前"), this);
  SetControlId(m_radioBefore, kRadioBefore);
  m_radioAfter = new QRadioButton(QStringLiteral("の後"), this);
  SetControlId(m_radioAfter, kRadioAfter);

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("選択しているページを"), this));
  row->addWidget(m_editPage);
  row->addWidget(m_spinPage);
  auto* choice = new QVBoxLayout;
  choice->addWidget(m_radioBefore);
  choice->addWidget(m_radioAfter);
  row->addLayout(choice);
  row->addWidget(new QLabel(QStringLiteral("に挿入"), this));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  QDialogButtonBox* buttons = MakeOkCancelButtons(this, QStringLiteral("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CSwapPageDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSwapPageDlg::reject);
  layout->addWidget(buttons);
  m_editPage->installEventFilter(this);
  NameFieldsByLabels(this);
}

void CSwapPageDlg::OnInitDialog() {
  int target = m_nCurPage + 1;
  if (target > m_nPageCount) target = m_nCurPage - 1;
  if (target <= 0) target = 1;
  m_nTargetPage = static_cast<uint16_t>(target);
  m_spinPage->SetRange32(1, std::max<int>(1, m_nPageCount));
  m_editPage->setText(QString::number(target));
  m_bBefore = 0;
  m_radioAfter->setChecked(true);
  m_bInitialized = true;
}

void CSwapPageDlg::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitDialog();
  QDialog::showEvent(event);
}

uint16_t CSwapPageDlg::TypedPage() const {
  const int typed = m_editPage->text().trimmed().toInt();
  return static_cast<uint16_t>(std::clamp(typed, 1, std::max<int>(1, m_nPageCount)));
}

void CSwapPageDlg::OnKillFocusPage() { m_nTargetPage = TypedPage(); }

void CSwapPageDlg::accept() {
  m_nTargetPage = TypedPage();
  m_bBefore = m_radioBefore->isChecked() ? 1 : 0;
  QDialog::accept();
}

bool CSwapPageDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editPage && event->type() == QEvent::FocusOut) OnKillFocusPage();
  return QDialog::eventFilter(watched, event);
}
