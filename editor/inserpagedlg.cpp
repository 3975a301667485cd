#include "editor/inserpagedlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/spinbuttonctrl.h"
#include "platform/uiservices.h"

namespace {
enum : int {
  kDialogId = 322,
  kEditFrom = 1002,
  kEditTo = 1003,
  kSpinFrom = 1014,
  kNameText = 1017,
  kCountText = 1018,
  kSpinTo = 1019,
  kRadioAll = 1020,
  kRadioRange = 1021,
  kCountLabel = 1047,
  kFromLabel = 1048,
  kToLabel = 1049,
};

template <typename T>
T* Named(T* control, int id) {
  SetControlId(control, id);
  return control;
}
}  // namespace

CInserpageDlg::CInserpageDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kDialogId);
  setWindowTitle(QStringLiteral("ページの挿入"));
  m_radioAll = Named(new QRadioButton(QStringLiteral("全てのページを挿入"), this), kRadioAll);
  m_radioRange = Named(new QRadioButton(QStringLiteral("指定したページを挿入"), this), kRadioRange);
  m_editFrom = Named(new QLineEdit(this), kEditFrom);
  m_editTo = Named(new QLineEdit(this), kEditTo);
  m_spinFrom = Named(new CSpinButtonCtrl(this), kSpinFrom);
  m_spinTo = Named(new CSpinButtonCtrl(this), kSpinTo);
  m_spinFrom->SetBuddy(m_editFrom);
  m_spinTo->SetBuddy(m_editTo);
  m_labelFrom = Named(new QLabel(QStringLiteral("から"), this), kFromLabel);
  m_labelTo = Named(new QLabel(QStringLiteral("まで"), this), kToLabel);
  m_labelName = Named(new QLabel(this), kNameText);
  m_labelCount = Named(new QLabel(this), kCountText);

  auto* grid = new QGridLayout;
  grid->addWidget(m_labelName, 0, 0, 1, 4);
  grid->addWidget(Named(new QLabel(QStringLiteral("全ページ数："), this), kCountLabel), 1, 0);
  grid->addWidget(m_labelCount, 1, 1);
  grid->addWidget(m_radioAll, 2, 0, 1, 4);
  grid->addWidget(m_radioRange, 3, 0, 1, 4);
  auto* range = new QHBoxLayout;
  range->addWidget(m_editFrom);
  range->addWidget(m_spinFrom);
  range->addWidget(m_labelFrom);
  range->addWidget(m_editTo);
  range->addWidget(m_spinTo);
  range->addWidget(m_labelTo);
  grid->addLayout(range, 4, 0, 1, 4);
  // "N から M まで": each label follows its page.
  SetFieldLabel(m_editFrom, m_labelFrom);
  SetFieldLabel(m_editTo, m_labelTo);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = Named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), IDOK);
  Named(buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole), IDCANCEL);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CInserpageDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CInserpageDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);

  connect(m_radioAll, &QRadioButton::clicked, this, [this] {
    m_bAll = 1;
    EnableRange(false);
  });
  connect(m_radioRange, &QRadioButton::clicked, this, [this] {
    m_bAll = 0;
    EnableRange(true);
  });
  m_editFrom->installEventFilter(this);
  m_editTo->installEventFilter(this);
  NameFieldsByLabels(this);
}

void CInserpageDlg::showEvent(QShowEvent* event) {
  if (!m_bInitialized) {
    m_bInitialized = true;
    m_labelCount->setText(QString::number(m_nPageCount));
    m_labelName->setText(m_strFileName);
    (m_bAll == 1 ? m_radioAll : m_radioRange)->setChecked(true);
    m_editFrom->setText(QString::number(m_nFrom));
    m_editTo->setText(QString::number(m_nTo));
    m_spinFrom->SetRange32(1, m_nPageCount);
    m_spinTo->SetRange32(1, m_nPageCount);
    EnableRange(m_bAll == 0);
  }
  QDialog::showEvent(event);
}

void CInserpageDlg::EnableRange(bool enable) {
  for (QWidget* w : {static_cast<QWidget*>(m_editFrom), static_cast<QWidget*>(m_editTo),
                     static_cast<QWidget*>(m_spinFrom), static_cast<QWidget*>(m_spinTo),
                     static_cast<QWidget*>(m_labelFrom), static_cast<QWidget*>(m_labelTo)})
    w->setEnabled(enable);
}

int CInserpageDlg::TypedPage(const QLineEdit* edit) const {
  bool ok = false;
  const int page = edit->text().trimmed().toInt(&ok);
  return ok ? page : 0;
}

void CInserpageDlg::OnKillFocusFrom() {
  const int from = std::max(1, std::min(TypedPage(m_editFrom), m_nPageCount));
  m_nFrom = from;
  m_editFrom->setText(QString::number(from));
  if (TypedPage(m_editTo) < from) {
    m_nTo = from;
    m_editTo->setText(QString::number(from));
  }
}

void CInserpageDlg::OnKillFocusTo() {
  const int to = std::max(std::min(TypedPage(m_editTo), m_nPageCount), TypedPage(m_editFrom));
  m_nTo = to;
  m_editTo->setText(QString::number(to));
}

void CInserpageDlg::accept() {
  const int from = std::max(1, std::min(TypedPage(m_editFrom), m_nPageCount));
  const int to = std::max(std::min(TypedPage(m_editTo), m_nPageCount), from);
  m_nFrom = from;
  m_nTo = to;
  m_bAll = m_radioAll->isChecked() ? 1 : 0;
  if (m_bAll) {
    m_nFrom = 1;
    m_nTo = m_nPageCount;
  }
  QDialog::accept();
}

bool CInserpageDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == m_editFrom) OnKillFocusFrom();
    if (watched == m_editTo) OnKillFocusTo();
  }
  return QDialog::eventFilter(watched, event);
}
