#include "controls/progdlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "controls/controlid.h"
#include "controls/mainwindow.h"
#include "platform/endsignals.h"
#include "resources/stringtable.h"

namespace {
QPushButton* HiddenButton(const QString& text, int id, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  SetControlId(button, id);
  button->hide();
  return button;
}
}  // namespace

// ---- CProgDlg ----

CProgDlg::CProgDlg() {
  SetControlId(this, IDD);
  setWindowTitle(QString());
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral("処理中..."), this);
  layout->addWidget(text);
  m_pProgress = new CMyProgressCtrl(this);
  SetControlId(m_pProgress, IDC_PROGRESS);
  m_pProgress->setMinimumSize(220, 14);
  layout->addWidget(m_pProgress);
  // The template's OK and Cancel exist but are never shown.
  HiddenButton(QStringLiteral("OK"), 1, this);
  HiddenButton(QStringLiteral("キャンセル"), 2, this);
  setModal(false);
}

CProgDlg::~CProgDlg() { m_pProgress->StopMarquee(); }

bool CProgDlg::Create(int templateId, QWidget* parent) {
  if (templateId != IDD) return false;
  // A box without a caption: nothing to move or close while the work runs.
  setParent(parent, Qt::Dialog | Qt::FramelessWindowHint);
  setModal(false);
  return true;
}

void CProgDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // What is painted while the window is exposed reaches the screen when the paint ends.
  if (IsExposed()) m_bDrawn = true;
  // Without a caption the window system draws no border either; the box draws its own.
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CProgDlg::DestroyWindow() {
  m_pProgress->StopMarquee();
  hide();
}

void CProgDlg::ShowNow() {
  m_bDrawn = false;
  show();
  // A window system maps a new window asynchronously, and on a busy desktop late; until it is
  // exposed nothing can be drawn, and once the caller's work runs nothing will be. So the box
  // waits until it is exposed and painted, events other than user input being served meanwhile.
  QElapsedTimer waited;
  waited.start();
  while (!m_bDrawn && waited.elapsed() < kMapWaitMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_bDrawn) break;
    if (IsExposed()) repaint();
    else QThread::msleep(5);
  }
}

bool CProgDlg::IsExposed() const { return isVisible() && windowHandle() && windowHandle()->isExposed(); }

bool CProgDlg::ShowOver(QWidget* owner) {
  if (!owner || !owner->isVisible() || !Create(IDD, owner)) return false;
  ShowNow();
  return true;
}

// ---- CProgressDlg ----

CProgressDlg::CProgressDlg() {
  SetControlId(this, IDD);
  auto* layout = new QVBoxLayout(this);
  m_pStatus = new QLabel(this);
  SetControlId(m_pStatus, IDC_PROGDLG_STATUS);
  m_pStatus->setMinimumWidth(260);
  layout->addWidget(m_pStatus);
  auto* row = new QHBoxLayout;
  m_pProgress = new CMyProgressCtrl(this);
  SetControlId(m_pProgress, IDC_PROGDLG_PROGRESS);
  m_pProgress->setMinimumSize(200, 14);
  row->addWidget(m_pProgress, 1);
  m_pPercent = new QLabel(QStringLiteral(" 0 %"), this);
  SetControlId(m_pPercent, IDC_PROGDLG_PERCENT);
  row->addWidget(m_pPercent);
  layout->addLayout(row);
  m_pCancel = new QPushButton(QStringLiteral("キャンセル"), this);
  SetControlId(m_pCancel, 2);
  m_pCancel->setAutoDefault(false);
  layout->addWidget(m_pCancel, 0, Qt::AlignRight);
  connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  setModal(false);
}

CProgressDlg::~CProgressDlg() {
  if (m_bCreated) DestroyWindow();
}

bool CProgressDlg::Create(QWidget* parent) {
  QWidget* owner = parent ? parent->window() : AfxGetMainWnd();
  m_pOwner = owner;
  if (owner && owner->isEnabled()) {
    owner->setEnabled(false);
    m_bParentDisabled = 1;
  }
  setParent(parent ? parent : owner, Qt::Dialog);
  setModal(false);
  // A disabled owner must not take its owned dialog with it: this window stays usable.
  setEnabled(true);
  m_pProgress->SetRange(m_nLower, m_nUpper);
  m_pProgress->SetStep(m_nStep);
  m_pProgress->SetPos(m_nLower);
  setWindowTitle(LoadStringRes(m_nCaptionID));
  m_bCreated = true;
  return true;
}

void CProgressDlg::ReEnableParent() {
  if (m_bParentDisabled && m_pOwner) m_pOwner->setEnabled(true);
  m_bParentDisabled = 0;
}

void CProgressDlg::DestroyWindow() {
  ReEnableParent();
  hide();
  m_bCreated = false;
}

void CProgressDlg::SetStatus(const QString& text) { m_pStatus->setText(text); }

void CProgressDlg::SetRange(int lower, int upper) {
  m_nLower = lower;
  m_nUpper = upper;
  m_pProgress->SetRange(lower, upper);
}

void CProgressDlg::SetStep(int step) {
  m_nStep = step;
  m_pProgress->SetStep(step);
}

int CProgressDlg::StepIt() {
  PumpMessages();
  const int previous = m_pProgress->GetPos();
  m_pProgress->StepIt();
  UpdatePercent(previous + m_nStep);
  return previous;
}

QString CProgressDlg::PercentText(int lower, int upper, int newPos) {
  // Equal bounds would divide by zero: there is nothing left to do, which is 100 %.
  const qint64 percent = upper == lower ? 100 : (qint64(newPos) - lower) * 100 / (qint64(upper) - lower);
  const qint64 shown = percent == 100 ? 100 : percent % 100;
  return QStringLiteral("%1%").arg(shown);
}

void CProgressDlg::UpdatePercent(int newPos) {
  const QString text = PercentText(m_nLower, m_nUpper, newPos);
  if (m_pPercent->text() != text) m_pPercent->setText(text);
}

void CProgressDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void CProgressDlg::OnCancel() { m_bCancel = 1; }

bool CProgressDlg::IsCancelled() const { return m_bCancel != 0 || IsProgramEnding(); }

void CProgressDlg::reject() { OnCancel(); }

void CProgressDlg::closeEvent(QCloseEvent* event) {
  OnCancel();
  event->ignore();
}
