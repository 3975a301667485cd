#include "controls/numbertext.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {
// The text from its first non-blank character, as Latin-1 (digits, signs, dots and exponents
// are all Latin-1; anything else ends the number anyway).
QByteArray Trimmed(const QString& text) {
  int i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  return text.mid(i).toLatin1();
}
}  // namespace

int TextToLong(const QString& text) {
  const QByteArray bytes = Trimmed(text);
  const char* p = bytes.constData();
  const char* end = p + bytes.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > qint64(INT_MAX) + 1) value = qint64(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

double TextToDouble(const QString& text) {
  QByteArray bytes = Trimmed(text);
  const char* p = bytes.constData();
  const char* end = p + bytes.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double value = 0;
  const auto result = std::from_chars(p, end, value, std::chars_format::general);
  if (result.ec != std::errc()) value = 0;
  return negative ? -value : value;
}
