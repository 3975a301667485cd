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
// True when `text` comes back unchanged from its CP932 form: every character has one, none
// of them is NUL (which would end a field early), and none is U+FFFD (a byte lost in decoding).
bool CanCarry(const QString& text);
// True when `text` can be stored whole in a field of `width` bytes: it can be carried and
// its CP932 form leaves room for the terminator.
bool FitsField(const QString& text, std::size_t width);

// Writes `text` into a fixed-width field: cut on a character boundary to width - 1 bytes,
// NUL-terminated, rest zero-filled. Returns false when the stored text differs from `text`
// (it had to be cut, or holds characters CP932 lacks, stored as '?').
bool WriteField(char* field, std::size_t width, const QString& text);
// Writes `text` only when it fits the field whole (FitsField); otherwise leaves the field as
// it was and returns false. The form for setters: a record never holds a changed name or path.
bool WriteFieldExact(char* field, std::size_t width, const QString& text);

}  // namespace cp932
