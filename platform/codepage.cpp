#include "platform/codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

namespace cp932 {

namespace {
// Qt's ICU back-end maps "Shift_JIS" as Windows code page 932 (0x8160 -> U+FF5E).
constexpr const char* kName = "Shift_JIS";

// Opening a converter costs far more than converting a short text, and line readers convert
// once per line: each thread keeps one decoder and one encoder. Being stateless, they drop an
// incomplete character at the end of a call, so no call depends on the one before.
QStringDecoder& ThreadDecoder() {
  thread_local QStringDecoder dec(kName, QStringConverter::Flag::Stateless);
  return dec;
}

QStringEncoder& ThreadEncoder() {
  thread_local QStringEncoder enc(kName, QStringConverter::Flag::Stateless);
  return enc;
}

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool IsKanaByte(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

bool IsAscii(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// Code page 932 keeps the 128 ASCII codes as they are. The back-end's table for "Shift_JIS"
// swaps some control codes (0x1A, 0x1C, 0x7F) and turns a byte it cannot decode into U+001A,
// which would read as a control code: so ASCII is carried here, every byte sequence is checked
// against the code page's structure, and the back-end only sees well-formed double-byte and
// kana runs. What is left (a lone lead byte, a lead byte without its trail byte, the bytes
// 0x80, 0xA0 and 0xFD to 0xFF, an unmapped pair) becomes U+FFFD.
QString DecodeChecked(QByteArrayView bytes) {
  constexpr QChar kReplacement(0xFFFD);
  QString out;
  out.reserve(bytes.size());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char b = data[i];
    if (b < 0x80) {
      out += QChar(b);
      ++i;
      continue;
    }
    // The longest run of well-formed non-ASCII characters, decoded in one call.
    qsizetype j = i;
    while (j < n) {
      if (IsKanaByte(data[j])) ++j;
      else if (IsLeadByte(data[j]) && j + 1 < n && IsTrailByte(data[j + 1])) j += 2;
      else break;
    }
    if (j == i) {
      out += kReplacement;
      ++i;
      continue;
    }
    QString run = ThreadDecoder().decode(bytes.sliced(i, j - i));
    // No code below 0x80 stands for a non-ASCII byte: such a result is a substitution.
    for (QChar& c : run)
      if (c.unicode() < 0x80) c = kReplacement;
    out += run;
    i = j;
  }
  return out;
}
}  // namespace

QString Decode(QByteArrayView bytes) { return DecodeChecked(bytes); }

QByteArray Encode(const QString& text) {
  if (IsAscii(text)) return text.toLatin1();
  // ASCII as it is, the other runs through the back-end (see DecodeChecked).
  QByteArray out;
  out.reserve(text.size() * 2);
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype j = i;
    if (text[i].unicode() < 0x80) {
      while (j < text.size() && text[j].unicode() < 0x80) ++j;
      out += QStringView(text).sliced(i, j - i).toLatin1();
    } else {
      while (j < text.size() && text[j].unicode() >= 0x80) ++j;
      out += ThreadEncoder().encode(QStringView(text).sliced(i, j - i));
    }
    i = j;
  }
  return out;
}

qsizetype ByteLength(const QString& text) { return Encode(text).size(); }

QString TruncateToBytes(const QString& text, qsizetype maxBytes) {
  if (maxBytes <= 0) return QString();
  if (ByteLength(text) <= maxBytes) return text;
  QString out;
  qsizetype used = 0;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
    const QString ch = text.mid(i, len);
    const qsizetype n = ByteLength(ch);
    if (used + n > maxBytes) break;
    out += ch;
    used += n;
    i += len;
  }
  return out;
}

QString ReadField(const char* field, std::size_t width) {
  const void* nul = std::memchr(field, 0, width);
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width;
  // A field filled to its end may have been cut inside a character: its lone lead byte is the
  // cut, not a byte of the text.
  if (!nul && len > 0) {
    std::size_t k = 0;
    while (k < len) k += IsLeadByte(static_cast<unsigned char>(field[k])) ? 2 : 1;
    if (k > len) --len;
  }
  return Decode(QByteArrayView(field, static_cast<qsizetype>(len)));
}

bool CanCarry(const QString& text) {
  // U+FFFD stands for a byte that was lost; the back-end's substitute bytes decode to it again,
  // so the round trip alone would not tell.
  if (text.contains(QChar(0xFFFD))) return false;
  const QByteArray bytes = Encode(text);
  return !bytes.contains('\0') && Decode(bytes) == text;
}

bool FitsField(const QString& text, std::size_t width) {
  if (!CanCarry(text)) return false;
  const QByteArray bytes = Encode(text);
  return bytes.size() < static_cast<qsizetype>(width) && !bytes.contains('\0') && Decode(bytes) == text;
}

bool WriteField(char* field, std::size_t width, const QString& text) {
  std::memset(field, 0, width);
  if (width == 0) return text.isEmpty();
  const QString cut = TruncateToBytes(text, static_cast<qsizetype>(width) - 1);
  const QByteArray bytes = Encode(cut);
  std::memcpy(field, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return cut.size() == text.size() && CanCarry(text);
}

bool WriteFieldExact(char* field, std::size_t width, const QString& text) {
  if (!FitsField(text, width)) return false;
  return WriteField(field, width, text);
}

}  // namespace cp932
