#include "controls/mycustomedit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "controls/numbertext.h"
#include "controls/spinbuttonctrl.h"

namespace {
// The limit of an edit without one of its own.
constexpr int kDefaultTextLimit = 32767;
}  // namespace

CMyCustomEdit::CMyCustomEdit(QWidget* parent) : QLineEdit(parent) {}

bool CMyCustomEdit::AcceptsChar(int mode, QChar c) {
  if (c == QLatin1Char('\b')) return true;
  const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
  switch (mode) {
    case MODE_INT: return digit || c == QLatin1Char('-');
    case MODE_REAL: return digit || c == QLatin1Char('.');
    case MODE_SIGNED_REAL: return digit || c == QLatin1Char('.') || c == QLatin1Char('-');
    default: return true;
  }
}

QString CMyCustomEdit::ClampIntText(const QString& text, int minimum, int maximum) {
  int v = TextToLong(text);
  if (v > maximum) v = maximum;
  else if (v < minimum) v = minimum;
  return QString::number(v);
}

QString CMyCustomEdit::ClampRealText(const QString& text, double minimum, double maximum, int decimals) {
  double v = TextToDouble(text);
  if (v > maximum) v = maximum;
  else if (v < minimum) v = minimum;
  return QString::number(v, 'f', std::max(decimals, 0));
}

QString CMyCustomEdit::IpAddressText(const QString& text) {
  const QStringList parts = text.left(256).split(QLatin1Char('.'));
  int v[4] = {0, 0, 0, 0};
  if (parts.size() == 4) {
    for (int i = 0; i < 4; ++i) v[i] = std::min(TextToLong(parts[i]), 254);
  }
  return QStringLiteral("%1.%2.%3.%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

void CMyCustomEdit::ApplyRange(int textLimit, int minimum, int maximum, bool manyTicks) {
  setMaxLength(textLimit > 0 ? textLimit : kDefaultTextLimit);
  if (m_pSpin) m_pSpin->SetRange32(minimum, maximum);
  if (!m_pSlider) return;
  const QSignalBlocker block(m_pSlider);
  m_pSlider->setTickInterval(1);
  if (manyTicks) m_pSlider->setTickInterval(int((qint64(maximum) - minimum) / 10));
  m_pSlider->setRange(minimum, maximum);
  m_pSlider->update();
}

void CMyCustomEdit::SetIntRange(int textLimit, int checkValue, int maximum, int minimum) {
  m_nMode = MODE_INT;
  m_nLimitText = textLimit;
  m_nCheckValue = checkValue;
  m_nMax = maximum;
  m_nMin = minimum;
  ApplyRange(textLimit, minimum, maximum, qint64(maximum) - minimum > 20);
}

void CMyCustomEdit::SetRealRange(double minimum, double maximum, double initial, int mode, int textLimit,
                                 int decimals) {
  m_dMin = minimum;
  m_dMax = maximum;
  m_dInit = initial;
  m_nMode = mode;
  m_nLimitText = textLimit;
  m_nDecimals = decimals;
  ApplyRange(textLimit, int(minimum), int(maximum), maximum - minimum > 20);
}

void CMyCustomEdit::MoveLinked(int value) {
  SetSpinPos(value);
  if (m_pSlider) {
    const QSignalBlocker block(m_pSlider);
    m_pSlider->setValue(value);
  }
}

int CMyCustomEdit::SetSpinPos(int value) { return m_pSpin ? m_pSpin->SetPos(value) : 0; }

void CMyCustomEdit::SendChangeKeys() {
  for (int key : {int(Qt::Key_Down), int(Qt::Key_Up)}) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(this, &release);
  }
}

void CMyCustomEdit::SetIntValue(int value) {
  setText(QString::number(value));
  ValidateIntValue();
  MoveLinked(value);
  SendChangeKeys();
}

void CMyCustomEdit::SetRealValue(double value) {
  SetSpinPos(int(std::lround(value)));
  if (m_pSlider) {
    const QSignalBlocker block(m_pSlider);
    m_pSlider->setValue(int(value));
  }
  setText(QString::number(value, 'f', std::max(m_nDecimals, 0)));
  ValidateRealValue();
  SendChangeKeys();
}

int CMyCustomEdit::GetIntValue() const { return TextToLong(text()); }
double CMyCustomEdit::GetRealValue() const { return TextToDouble(text()); }

void CMyCustomEdit::ValidateIntValue() {
  const int typed = TextToLong(text());
  setText(ClampIntText(text(), m_nMin, m_nMax));
  if (m_pCheck) {
    const QSignalBlocker block(m_pCheck);
    m_pCheck->setChecked(typed == m_nCheckValue);
  }
}

void CMyCustomEdit::ValidateRealValue() { setText(ClampRealText(text(), m_dMin, m_dMax, m_nDecimals)); }

void CMyCustomEdit::ValidateIpAddress() { setText(IpAddressText(text())); }

void CMyCustomEdit::AfterInput() {
  switch (m_nMode) {
    case MODE_REAL:
    case MODE_SIGNED_REAL:
      // No clamping while the number is being typed.
      if (m_pdValue) *m_pdValue = GetRealValue();
      break;
    case MODE_INT:
      ValidateIntValue();
      if (m_pnValue) *m_pnValue = GetIntValue();
      MoveLinked(GetIntValue());
      end(false);
      break;
    default:
      if (text().size() < maxLength()) break;
      if (m_nMode == MODE_IPADDRESS) ValidateIpAddress();
      end(false);
      MoveLinked(GetIntValue());
      break;
  }
}

void CMyCustomEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    QLineEdit::keyPressEvent(event);
    if ((m_nMode == MODE_TEXT || m_nMode == MODE_IPADDRESS) && m_bLiveUpdate) AfterInput();
    return;
  }
  const QString typed = event->text();
  const bool isChar = key == Qt::Key_Backspace || (typed.size() == 1 && typed[0] >= QLatin1Char(' ') &&
                                                   !(event->modifiers() & Qt::ControlModifier));
  if (!isChar) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  const QChar c = key == Qt::Key_Backspace ? QLatin1Char('\b') : typed[0];
  if (!AcceptsChar(m_nMode, c)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
  if (m_bLiveUpdate) AfterInput();
}

void CMyCustomEdit::focusInEvent(QFocusEvent* event) {
  // Numbers are typed directly, never through the input method.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  QLineEdit::focusInEvent(event);
}

void CMyCustomEdit::focusOutEvent(QFocusEvent* event) {
  switch (m_nMode) {
    case MODE_INT:
      ValidateIntValue();
      if (m_pnValue) *m_pnValue = GetIntValue();
      MoveLinked(GetIntValue());
      break;
    case MODE_REAL:
    case MODE_SIGNED_REAL:
      ValidateRealValue();
      if (m_pdValue) *m_pdValue = GetRealValue();
      SetSpinPos(GetIntValue());
      break;
    case MODE_IPADDRESS:
      ValidateIpAddress();
      break;
    default:
      break;
  }
  setAttribute(Qt::WA_InputMethodEnabled, true);
  QLineEdit::focusOutEvent(event);
}
