#pragma once
// Code page 932 at the edges: records, files and CSV text keep CP932 bytes; everything
// inside the program is QString. Byte limits of records are counted in CP932 bytes of
// the decoded text, and cuts fall on character boundaries.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>

namespace cp932 {

// Decodes CP932 bytes. Undecodable bytes become U+FFFD.
QString Decode(QByteArrayView bytes);
// Encodes to CP932. Characters CP932 lacks become '?'.
QByteArray Encode(const QString& text);
// Number of CP932 bytes `text` takes.
qsizetype ByteLength(const QString& text);
// The longest prefix of `text` whose CP932 form is at most `maxBytes` bytes; never splits
// a character (nor a surrogate pair).
QString TruncateToBytes(const QString& text, qsizetype maxBytes);

// A fixed-width NUL-terminated text field of a record: decodes up to the first NUL or the
// field's end, whichever comes first, so a field without its terminator is still bounded.
QString ReadField(const char* field, std::size_t width);
// Writes `text` into a fixed-width field: cut on a character boundary to width - 1 bytes,
// NUL-terminated, rest zero-filled. Returns false when the text had to be cut.
bool WriteField(char* field, std::size_t width, const QString& text);

}  // namespace cp932
