#include "controls/spinbuttonctrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/numbertext.h"

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_pUp = new QToolButton(this);
  m_pDown = new QToolButton(this);
  m_pUp->setArrowType(Qt::UpArrow);
  m_pDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {m_pUp, m_pDown}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setFixedWidth(16);
    layout->addWidget(b);
  }
  m_pUp->setAccessibleName(QStringLiteral("増やす"));
  m_pDown->setAccessibleName(QStringLiteral("減らす"));
  setFocusPolicy(Qt::NoFocus);
  connect(m_pUp, &QToolButton::clicked, this, [this] { Step(+1); });
  connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

int CSpinButtonCtrl::Clamp(qint64 pos) const {
  return int(std::clamp<qint64>(pos, std::min(m_nLower, m_nUpper), std::max(m_nLower, m_nUpper)));
}

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
  m_nLower = lower;
  m_nUpper = upper;
  m_nPos = Clamp(m_nPos);
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
  lower = m_nLower;
  upper = m_nUpper;
}

int CSpinButtonCtrl::SetPos(int pos) {
  const int previous = m_nPos;
  m_nPos = Clamp(pos);
  return previous;
}

void CSpinButtonCtrl::SetBuddy(QLineEdit* buddy) {
  if (m_pBuddy) m_pBuddy->removeEventFilter(this);
  m_pBuddy = buddy;
  if (buddy) buddy->installEventFilter(this);
}

void CSpinButtonCtrl::Step(int direction) {
  if (m_pBuddy) m_nPos = Clamp(TextToLong(m_pBuddy->text()));
  const int towardsUpper = m_nUpper >= m_nLower ? 1 : -1;
  m_nPos = Clamp(qint64(m_nPos) + direction * towardsUpper);
  if (m_pBuddy) m_pBuddy->setText(QString::number(m_nPos));
  if (m_onScroll) m_onScroll(this);
}

bool CSpinButtonCtrl::eventFilter(QObject* watched, QEvent* event) {
  // Test the event type first: the buddy also sends events while it is being destroyed, when it
  // is no longer a line edit.
  if (event->type() == QEvent::KeyPress && watched == m_pBuddy.get() && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? +1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
