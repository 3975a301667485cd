#pragma once
// Paths become the file system's names in one place. A name holding a NUL character would end
// at the NUL in every system call and reach another file ("a.pdf" + NUL + "x.tif" is "a.pdf"),
// so such a path is refused: it gets the empty name, which every call that opens, creates,
// renames or removes a file rejects, and writers check it before they touch anything.

#include <QByteArray>
#include <QIODevice>
#include <QString>

class QFile;

// True when `path` names the file it says: not empty and without a NUL character.
bool IsFileSystemPath(const QString& path);

// The file system's bytes for `path` (as QFile::encodeName), or an empty name when the path
// is refused (IsFileSystemPath false).
QByteArray FileSystemName(const QString& path);

// Opens `file` with `mode` unless its name is refused (QFile itself would write to the name cut
// at the NUL). False when refused or when the open failed.
bool OpenFile(QFile& file, QIODevice::OpenMode mode);

// QFile::copy for paths that are not refused; false (nothing created) otherwise.
bool CopyFile(const QString& from, const QString& to);
