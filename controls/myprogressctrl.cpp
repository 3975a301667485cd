#include "controls/myprogressctrl.h"

#include <QMetaObject>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <algorithm>

CMyProgressCtrl::CMyProgressCtrl(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  setAttribute(Qt::WA_OpaquePaintEvent);
  QProgressBar::setRange(m_nLower, m_nUpper);
  QProgressBar::setValue(m_nPos);
  m_pTimer = new QTimer(this);
  connect(m_pTimer, &QTimer::timeout, this, [this] { StepIt(); });
}

CMyProgressCtrl::~CMyProgressCtrl() { DoStopMarquee(); }

template <class F>
void CMyProgressCtrl::OnGui(F&& f) {
  if (QThread::currentThread() == thread()) {
    f();
    return;
  }
  // Posted to this object: dropped by Qt when the control is destroyed first.
  QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void CMyProgressCtrl::ApplyPos(int pos) {
  m_nPos = std::clamp(pos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper));
  // The base keeps range and value only for accessibility; this class paints itself.
  QProgressBar::setValue(m_nPos);
  update();
}

void CMyProgressCtrl::SetRange(int lower, int upper) {
  OnGui([this, lower, upper] {
    m_nLower = lower;
    m_nUpper = upper;
    QProgressBar::setRange(std::min(lower, upper), std::max(lower, upper));
    ApplyPos(m_nPos);
  });
}

void CMyProgressCtrl::SetPos(int pos) {
  OnGui([this, pos] { ApplyPos(pos); });
}

void CMyProgressCtrl::OffsetPos(int delta) {
  OnGui([this, delta] { ApplyPos(int(std::clamp<qint64>(qint64(m_nPos) + delta, INT_MIN, INT_MAX))); });
}

void CMyProgressCtrl::SetStep(int step) {
  OnGui([this, step] { m_nStep = step; });
}

void CMyProgressCtrl::StepIt() {
  OnGui([this] {
    const qint64 next = qint64(m_nPos) + m_nStep;
    const int lo = std::min(m_nLower, m_nUpper);
    const int hi = std::max(m_nLower, m_nUpper);
    if (next > hi) ApplyPos(lo);
    else if (next < lo) ApplyPos(hi);
    else ApplyPos(int(next));
  });
}

void CMyProgressCtrl::StartMarquee() {
  OnGui([this] {
    m_nMarquee = 1;
    m_nInterval = kMarqueeInterval;
    m_nLower = 0;
    m_nUpper = kMarqueeRange;
    QProgressBar::setRange(0, kMarqueeRange);
    m_nStep = 1;
    ApplyPos(0);
    repaint();
    m_pTimer->start(m_nInterval);
  });
}

void CMyProgressCtrl::StopMarquee() {
  OnGui([this] { DoStopMarquee(); });
}

void CMyProgressCtrl::DoStopMarquee() {
  m_nMarquee = 0;
  if (m_pTimer) m_pTimer->stop();
  update();
}

bool CMyProgressCtrl::IsMarqueeRunning() const { return m_pTimer && m_pTimer->isActive(); }

QRect CMyProgressCtrl::BarRect() const {
  const int w = width();
  const int h = height();
  const double span = double(m_nUpper) - double(m_nLower);
  // Equal bounds leave nothing to wait for: the plain bar is full, the block at the start.
  const double share = span == 0 ? (m_nMarquee ? 0.0 : 1.0) : (double(m_nPos) - m_nLower) / span;
  if (orientation() == Qt::Vertical) {
    if (m_nMarquee) return QRect();
    const int up = int(share * h);
    return QRect(0, h - up, w, up);
  }
  const int x = int(share * w);
  if (m_nMarquee) return QRect(x, 0, kBlockWidth, h);
  return QRect(0, 0, x, h);
}

void CMyProgressCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  const QRect bar = BarRect().intersected(rect());
  if (!bar.isEmpty()) p.fillRect(bar, palette().color(QPalette::Highlight));
}
