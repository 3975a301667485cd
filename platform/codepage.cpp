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

// Most texts are plain ASCII. They bypass the converter only when the converter itself maps
// every ASCII code to the same code both ways (asked once, so a back-end that maps 0x5C or 0x7E
// elsewhere keeps its own mapping).
bool AsciiIsIdentity() {
  static const bool identity = [] {
    QByteArray ascii(0x80, '\0');
    for (int c = 0; c < 0x80; ++c) ascii[c] = static_cast<char>(c);
    const QString latin = QString::fromLatin1(ascii);
    QStringDecoder dec(kName, QStringConverter::Flag::Stateless);
    QStringEncoder enc(kName, QStringConverter::Flag::Stateless);
    const QString decoded = dec.decode(ascii);
    const QByteArray encoded = enc.encode(latin);
    return !dec.hasError() && !enc.hasError() && decoded == latin && encoded == ascii;
  }();
  return identity;
}

bool IsAscii(QByteArrayView bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsAscii(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}
}  // namespace

QString Decode(QByteArrayView bytes) {
  if (!bytes.isEmpty() && IsAscii(bytes) && AsciiIsIdentity()) return QString::fromLatin1(bytes);
  return ThreadDecoder().decode(bytes);
}

QByteArray Encode(const QString& text) {
  if (!text.isEmpty() && IsAscii(text) && AsciiIsIdentity()) return text.toLatin1();
  return ThreadEncoder().encode(text);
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
  const std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : width;
  return Decode(QByteArrayView(field, static_cast<qsizetype>(len)));
}

bool CanCarry(const QString& text) {
  const QByteArray bytes = Encode(text);
  return !bytes.contains('\0') && Decode(bytes) == text;
}

bool FitsField(const QString& text, std::size_t width) {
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
