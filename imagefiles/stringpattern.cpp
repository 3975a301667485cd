#include "imagefiles/stringpattern.h"

#include "platform/codepage.h"

#include <cstring>

namespace {

// Layout of the memory image: offsets of the fields.
enum : int {
  kCorner = 0,
  kOffsetX = 4,
  kOffsetY = 8,
  kText = 12,
  kDate = 16,
  kDateFormat = 20,
  kFileName = 24,
  kFontSize = 28,
  kFaceName = 32,
  kTextField = 96,
  kReserved = 160,
};

void PutInt(QByteArray& b, int at, int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
int32_t GetInt(QByteArrayView b, int at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

StringPatternRec::StringPatternRec() {
  cp932::WriteField(szFaceName, sizeof szFaceName, QStringLiteral("MS UI Gothic"));
  cp932::WriteField(szText, sizeof szText, QStringLiteral("SAMPLE"));
}

std::optional<StringPatternRec> StringPatternRec::Load(QByteArrayView b) {
  if (b.size() != kSize) return std::nullopt;
  StringPatternRec r;
  r.nCorner = GetInt(b, kCorner);
  r.nOffsetXMm = GetInt(b, kOffsetX);
  r.nOffsetYMm = GetInt(b, kOffsetY);
  r.bText = GetInt(b, kText);
  r.bDate = GetInt(b, kDate);
  r.nDateFormat = GetInt(b, kDateFormat);
  r.bFileName = GetInt(b, kFileName);
  r.nFontSize = GetInt(b, kFontSize);
  std::memcpy(r.szFaceName, b.data() + kFaceName, sizeof r.szFaceName);
  std::memcpy(r.szText, b.data() + kTextField, sizeof r.szText);
  r.szFaceName[sizeof r.szFaceName - 1] = 0;
  r.szText[sizeof r.szText - 1] = 0;
  std::memset(r.reserved, 0, sizeof r.reserved);
  return r;
}

QByteArray StringPatternRec::Save() const {
  QByteArray b(kSize, '\0');
  PutInt(b, kCorner, nCorner);
  PutInt(b, kOffsetX, nOffsetXMm);
  PutInt(b, kOffsetY, nOffsetYMm);
  PutInt(b, kText, bText);
  PutInt(b, kDate, bDate);
  PutInt(b, kDateFormat, nDateFormat);
  PutInt(b, kFileName, bFileName);
  PutInt(b, kFontSize, nFontSize);
  std::memcpy(b.data() + kFaceName, szFaceName, sizeof szFaceName);
  std::memcpy(b.data() + kTextField, szText, sizeof szText);
  b[kFaceName + 63] = 0;
  b[kTextField + 63] = 0;
  return b;
}

QString StringPatternRec::FaceName() const { return cp932::ReadField(szFaceName, sizeof szFaceName); }
QString StringPatternRec::Text() const { return cp932::ReadField(szText, sizeof szText); }
bool StringPatternRec::SetFaceName(const QString& name) {
  return cp932::WriteFieldExact(szFaceName, sizeof szFaceName, name);
}
bool StringPatternRec::SetText(const QString& text) { return cp932::WriteFieldExact(szText, sizeof szText, text); }

StringPatternRec StringPatternRec::FromImage(QByteArrayView bytes) {
  if (auto rec = Load(bytes)) return *rec;
  return StringPatternRec();
}
