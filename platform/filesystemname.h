#pragma once
// Paths become the file system's names in one place. A name holding a NUL character would end
// at the NUL in every system call and reach another file ("a.pdf" + NUL + "x.tif" is "a.pdf"),
// so such a path is refused: it gets the empty name, which every call that opens, creates,
// renames or removes a file rejects, and writers check it before they touch anything.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <optional>

class QFile;

// True when `path` names the file it says: not empty and without a NUL character.
bool IsFileSystemPath(const QString& path);

// The file system's bytes for `path` (as QFile::encodeName), or an empty name when the path
// is refused (IsFileSystemPath false).
QByteArray FileSystemName(const QString& path);

// Opens `file` with `mode` unless its name is refused (QFile itself would write to the name cut
// at the NUL). False when refused or when the open failed.
bool OpenFile(QFile& file, QIODevice::OpenMode mode);

// Names come from the system as bytes (program arguments); inside they are text. Text that does
// not give back the very bytes it came from (bytes that are no valid UTF-8, such as Shift-JIS
// names from older systems, read as U+FFFD) would name another file: such a name is never used.

// The text for the file system's bytes `bytes` (as QFile::decodeName), or nullopt when that
// text would not encode back to exactly `bytes`.
std::optional<QString> NameFromFileSystem(QByteArrayView bytes);

// The program's arguments after its name, as text. Those that cannot be carried as text (see
// NameFromFileSystem) keep their bytes, by position, so that the caller can refuse them.
struct CProgramArguments {
  QStringList text;                        // every argument; U+FFFD where a byte was no text
  QHash<qsizetype, QByteArray> uncarried;  // position in `text` -> the argument's bytes

  bool IsCarried(qsizetype index) const { return !uncarried.contains(index); }
};

// `argv[1]` .. `argv[argc - 1]`.
CProgramArguments ProgramArguments(int argc, const char* const* argv);

// `bytes` for a message: printable ASCII as it is, every other byte as \xNN.
QByteArray EscapedName(QByteArrayView bytes);

// Writes to standard error that `program` cannot use the name `bytes` as given (it is no valid
// UTF-8) and that nothing was done.
void ReportUncarriedName(const char* program, QByteArrayView bytes);

// True, after a message on standard error, when `name` is relative and the current folder's
// bytes cannot be carried as text: the name would reach the file system in another folder.
bool RefuseRelativeNameInUncarriedFolder(const char* program, const QString& name);
