#include "csvlink/confirmowdlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "controls/controlid.h"
#include "platform/uiservices.h"

CConfirmOWDlg::CConfirmOWDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("上書きの確認"));
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  m_label = new QLabel(this);
  SetControlId(m_label, IDC_MESSAGE);
  m_checkApplyToAll = new QCheckBox(QStringLiteral("以降の処理にも適用"), this);
  SetControlId(m_checkApplyToAll, IDC_APPLYTOALL);
  auto* yes = new QPushButton(QStringLiteral("はい"), this);
  SetControlId(yes, IDOK);
  auto* no = new QPushButton(QStringLiteral("いいえ"), this);
  SetControlId(no, IDCANCEL);
  yes->setDefault(true);
  connect(yes, &QPushButton::clicked, this, &CConfirmOWDlg::accept);
  connect(no, &QPushButton::clicked, this, &CConfirmOWDlg::reject);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(m_label, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_checkApplyToAll);
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}

void CConfirmOWDlg::showEvent(QShowEvent* event) {
  m_label->setText(m_strMessage);
  QDialog::showEvent(event);
}

void CConfirmOWDlg::accept() {
  m_bApplyToAll = m_checkApplyToAll->isChecked() ? 1 : 0;
  done(IDOK);
}

void CConfirmOWDlg::reject() {
  m_bApplyToAll = m_checkApplyToAll->isChecked() ? 1 : 0;
  done(IDCANCEL);
}

int CConfirmOWDlg::Ask(QWidget* parent, const QString& text, bool* applyToAll) {
  CConfirmOWDlg dialog(parent);
  dialog.m_strMessage = text;
  const int answer = dialog.exec() == IDOK ? IDOK : IDCANCEL;
  if (applyToAll) *applyToAll = dialog.m_bApplyToAll != 0;
  return answer;
}
