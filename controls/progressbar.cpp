#include "controls/progressbar.h"

#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <algorithm>

#include "controls/controlid.h"
#include "controls/mainwindow.h"
#include "docview/framewnd.h"
#include "resources/stringtable.h"

namespace {
// The framework's idle text of pane 0.
constexpr int IDS_IDLE_MESSAGE = 57345;
}  // namespace

CProgressBar::CProgressBar() : CProgressBar(NoCreate{}) { Create(); }

CProgressBar::CProgressBar(NoCreate) : QProgressBar(nullptr) {
  setTextVisible(false);
  hide();
}

CProgressBar::~CProgressBar() { Clear(); }

QStatusBar* CProgressBar::GetStatusBar() {
  if (IMainFrame* frame = IMainFrame::Get()) return frame->GetStatusBar();
  QWidget* main = AfxGetMainWnd();
  if (!main) return nullptr;
  if (qobject_cast<QMainWindow*>(main)) return main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
  return GetDlgItemAs<QStatusBar>(main, kStatusBarId);
}

QLabel* CProgressBar::Pane(QStatusBar* bar, int index) {
  if (IMainFrame* frame = IMainFrame::Get()) return frame->GetPane(index);
  return bar ? bar->findChild<QLabel*>(QStringLiteral("pane%1").arg(index)) : nullptr;
}

QRect CProgressBar::PaneRect(QStatusBar* bar) const {
  if (m_pPane) return m_pPane->geometry();
  return bar->rect();
}

bool CProgressBar::Create() {
  if (m_bCreated) return true;
  QStatusBar* bar = GetStatusBar();
  if (!bar) return false;
  m_pStatusBar = bar;
  m_pPane = Pane(bar, m_nPane);
  // A free child of the status bar, outside its layout, placed over the pane.
  setParent(bar);
  setGeometry(PaneRect(bar));
  m_bCreated = true;
  SetRange(100);
  SetStep();
  m_strMessage.clear();
  m_nSize = 30;
  m_strPrevText = m_pPane ? m_pPane->text() : bar->currentMessage();
  raise();
  show();
  bar->installEventFilter(this);
  if (m_pPane) m_pPane->installEventFilter(this);
  Resize();
  return true;
}

bool CProgressBar::SetRange(int upper) {
  if (!m_bCreated) return false;
  setRange(0, upper);
  m_nStep = 1;
  return true;
}

void CProgressBar::SetPos(int pos) {
  if (!m_bCreated) return;
  show();
  setValue(std::clamp(pos, minimum(), maximum()));
  // Drawn at once: the callers step it from work that keeps the event loop waiting.
  repaint();
}

void CProgressBar::SetStep() {
  if (!m_bCreated) return;
  show();
  m_nStep = 1;
}

bool CProgressBar::Resize() {
  if (!m_bCreated || !m_pStatusBar) return false;
  QStatusBar* bar = m_pStatusBar;
  if (!isHidden() && m_pPane) {
    m_pPane->setText(m_strMessage);
    m_pPane->repaint();
  }
  const QFontMetrics fm(bar->font());
  const int labelWidth = fm.horizontalAdvance(m_strMessage);
  const int blank = fm.horizontalAdvance(QLatin1Char(' '));

  const QRect pane = PaneRect(bar);
  int left = pane.left();
  int right = pane.left() + pane.width();
  int top = pane.top();
  int bottom = pane.top() + pane.height();
  if (!m_strMessage.isEmpty()) left += labelWidth + 4 * blank;
  right -= (100 - m_nSize) * (right - left) / 100;
  if (right < left) right = left;
  const int inset = (bottom - top) / 10;
  top += inset;
  bottom -= inset;
  const QRect placed(left, top, right - left, bottom - top);
  if (placed != m_rcLast) {
    setGeometry(placed);
    m_rcLast = placed;
  }
  return true;
}

void CProgressBar::Clear() {
  if (!m_bCreated) return;
  hide();
  const QString text = m_nPane == 0 ? LoadStringRes(IDS_IDLE_MESSAGE) : m_strPrevText;
  if (m_pPane) {
    m_pPane->removeEventFilter(this);
    m_pPane->setText(text);
    m_pPane->update();
  } else if (m_pStatusBar) {
    m_pStatusBar->showMessage(text);
  }
  if (m_pStatusBar) m_pStatusBar->removeEventFilter(this);
}

bool CProgressBar::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (m_bCreated && (t == QEvent::Resize || t == QEvent::Move || t == QEvent::LayoutRequest)) Resize();
  return QProgressBar::eventFilter(watched, event);
}
