#include "controls/inputangledlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogbuttons.h"
#include <QAbstractButton>
#include <QSlider>

#include "controls/spinbuttonctrl.h"
#include "controls/mycustomedit.h"
#include "platform/uiservices.h"

namespace {
constexpr int kDialogId = 321;
constexpr int kEditAngle = 1003;
}  // namespace

CInputAngleDlg::CInputAngleDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, kDialogId);
  setWindowTitle(QStringLiteral("角度を指定して回転"));
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("右へ"), this));
  m_editAngle = new CMyCustomEdit(this);
  SetControlId(m_editAngle, kEditAngle);
  row->addWidget(m_editAngle);
  row->addWidget(new QLabel(QStringLiteral("度 回転"), this));
  auto* buttons = MakeOkCancelButtons(this, QStringLiteral("ｷｬﾝｾﾙ"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CInputAngleDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CInputAngleDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  m_editAngle->installEventFilter(this);
  NameFieldsByLabels(this);
}

QString CInputAngleDlg::NormalizedAngleText(const QString& typed, double* value) {
  bool ok = false;
  double angle = typed.trimmed().toDouble(&ok);
  if (!ok) angle = 0.0;
  if (angle >= 360.0 || angle <= -360.0) angle = 0.0;
  QString text = QString::asprintf("%.2f", angle);
  if (text == QLatin1String("-0.00")) text = QStringLiteral("0.00");
  if (value) *value = text.toDouble();
  return text;
}

void CInputAngleDlg::ValidateAngle() {
  m_strAngle = NormalizedAngleText(m_editAngle->text(), &m_dAngle);
  m_editAngle->setText(m_strAngle);
}

void CInputAngleDlg::showEvent(QShowEvent* event) {
  if (!m_bInitialized) {
    m_bInitialized = true;
    m_dAngle = 0.0;
    m_editAngle->SetRealRange(-360.0, 360.0, 0.0, CMyCustomEdit::MODE_SIGNED_REAL, 7, 2);
    m_editAngle->setText(m_strAngle);
  }
  QDialog::showEvent(event);
}

void CInputAngleDlg::accept() {
  ValidateAngle();
  QDialog::accept();
}

bool CInputAngleDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_editAngle && event->type() == QEvent::FocusOut) ValidateAngle();
  return QDialog::eventFilter(watched, event);
}
