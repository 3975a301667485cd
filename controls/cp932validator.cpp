#include "controls/cp932validator.h"

#include "platform/codepage.h"

QValidator::State CCp932LimitValidator::validate(QString& input, int&) const {
  if (m_bRefuseTab && input.contains(u'\t')) return Invalid;
  return cp932::CanCarry(input) && cp932::ByteLength(input) <= m_nMaxBytes ? Acceptable : Invalid;
}
