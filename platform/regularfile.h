#pragma once
// Opening files that a user or the environment names. Such a name may be a pipe, a device or a
// folder named like a document: opening a pipe for reading waits for a writer, so an unchecked
// open would freeze the program. These functions open only regular files, and open them without
// blocking, so a pipe put in the file's place between a check and the open cannot block either.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstdio>
#include <optional>

class QFile;

// Opens `path` with the open(2) `flags` (O_RDONLY, O_RDWR, O_WRONLY | O_APPEND | O_CREAT, ...)
// when it names a regular file (a link to one counts), or creates one with O_CREAT. Returns the
// descriptor, in blocking mode and closed on exec, which the caller owns; -1 with errno set
// otherwise (EINVAL: not a regular file). Never blocks on what the name turns out to be.
int OpenRegularFileDescriptor(const QString& path, int flags);

// The regular file `path` as a binary stream for reading ("rb"), or null (errno set) as above.
// The caller closes it with fclose.
std::FILE* OpenRegularFileForReading(const QString& path);

// Opens `file` (by its file name) with `mode` as QFile::open would (a write mode creates a
// missing file unless ExistingOnly; WriteOnly alone or Truncate truncates), but only a regular
// file and without blocking. The QFile owns the descriptor; as for any descriptor Qt wraps, its
// fileName() is empty while it is open, so the caller keeps the path. False, with `file`
// closed, when the name is no regular file or cannot be opened.
bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode);

// Opens `path` to append to a log or a list (O_WRONLY | O_APPEND), creating it when missing
// and `create`. A link at the name is never followed, so no line lands in the file a link
// planted in a shared folder points at, nor makes the file a dangling link names: with
// `create` such a link is replaced by a new empty file, as a page file at a link is replaced;
// without it the open fails (ELOOP). A regular file keeps what it holds; anything else (a
// pipe, a folder, a device) is refused without blocking (EINVAL). Returns the descriptor, in
// blocking mode and closed on exec, which the caller owns; -1 with errno set otherwise.
int OpenAppendDescriptor(const QString& path, bool create = true);

// Appends `bytes` (a line, or a few) to the file open for appending at `fd`, whole or not at
// all: when the volume fills part-way, the file is cut back to the length it had, so a later
// line still starts on a line of its own rather than behind a half one. The caller keeps other
// writers out meanwhile. False, with errno set, when nothing was appended.
bool AppendWhole(int fd, const QByteArray& bytes);

// The same for `file` (by its file name), opened as WriteOnly | Append. False, with `file`
// closed, when it cannot be opened; the caller keeps the path, as for OpenRegularFile.
bool OpenAppendFile(QFile& file, bool create = true);

// The whole content of the regular file `path`, or nullopt when it is no regular file, cannot
// be read, or is larger than `maxBytes` (negative: no limit).
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes = -1);
