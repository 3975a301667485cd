#pragma once
// File, disk and process helpers shared by every layer. None keeps state between calls; all
// may be called from any thread. Free functions answer 1 for success and 0 for failure unless
// said otherwise.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>

class QFile;
class IProgressControl;

// ---- Presence, size and space ----

// 1 when the path names a file or a folder; a '*' or '?' in its last part matches as a
// wildcard (1 when any entry matches).
int FileExists(const QString& path);
// The size of a file; 0 when it is missing or a folder.
quint64 GetFileSize64(const QString& path);
// The same as 32 bits: 4294967295 for 4 GiB or more.
quint32 GetFileSize32(const QString& path);
// 1 and the bytes available to this user on the volume of `path` (which must exist), or 0.
int QueryDiskFreeSpace(const QString& path, quint64* freeBytes);
// The bytes available on the volume that holds, or would hold, `path`: a path that does not
// exist yet is measured at its nearest existing folder. 0 when that cannot be determined,
// which callers take as not enough.
quint64 GetFreeDiskSpace(const QString& path);
quint64 GetTempFolderFreeSpace();
// 1 when a file can be created in `folder` (a test file "wrtemp..." is made and removed).
int IsFolderWritable(const QString& folder);
// 1 on a 64-bit processor architecture.
int Is64BitWindows();

// ---- Processes and links ----

// Runs `program` with `arguments` (never through a shell) and waits at most `timeoutMs`.
// The child's exit code; -1 when it cannot be started, was killed at the time-out or ended
// by a signal.
int RunAndWait(const QString& program, const QStringList& arguments, int timeoutMs);

// The result of ResolveShortcut when the path is no link or its target cannot be found.
constexpr int kShortcutNotResolved = static_cast<int>(0x80004005u);
// Resolves a symbolic link, the shortcut of this platform. 0 and `*target` = the target as
// an absolute path; with `wantLongPath` every link and "." or ".." on the way is resolved too.
// Otherwise kShortcutNotResolved and an empty target.
int ResolveShortcut(QString* target, const QString& shortcutPath, bool wantLongPath);

// ---- Listing ----

// Appends to `list` the full paths of the files (not folders, not names beginning with '.')
// of `folder` whose name ends, ignoring case, with '.' + `extension`; in name order. Always 1.
int ListFilesWithExtension(QStringList& list, const QString& folder, const QString& extension);
// The files that ListFilesWithExtension cannot give: the names, as the file system's bytes, of
// the files (not folders, not names beginning with '.') of `folder` whose names are no valid
// text of the file system's encoding (such as names written in code page 932) and end, ignoring
// case, with '.' + one of `extensions`; in byte order.
QList<QByteArray> ListFilesWithUndecodableNames(const QString& folder, const QStringList& extensions);
// The next free template name in `folder`: "%.4d.tpl" of one more than the highest n of four
// or more digits whose file exists (gaps do not matter, nor does the number of digits): 0001.tpl
// when none, 10000.tpl after 9999.tpl, 1000000001.tpl once 1000000000.tpl exists. Never the
// name of anything in the folder.
QString GetNextTemplateName(const QString& folder);

constexpr std::size_t kFormatBoundedSize = 520;
// printf-style formatting into a caller's 520-byte buffer. False, with the buffer holding an
// empty string, when the result does not fit.
bool FormatBounded(char (&buffer)[kFormatBoundedSize], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- Copying and deleting ----

// Copies the whole of `source` (an open file, or the file its name names) to `destinationPath`
// through the copy door (CopyFile), making up to 10 attempts. Each attempt writes a new file
// beside the destination and renames it over the destination only when it is complete, so a
// failed copy leaves the old destination as it was. Files over 10 MiB step `progress` (may be
// null) in KiB and, with `showStatus`, the status bar ("処理中" and a progress pane). 1 when the
// destination was written; 0 when the source is missing or no regular file (a pipe or a device
// is refused at once, never waited on), or all attempts failed.
[[nodiscard]] int CopyFileWithProgress(QFile& source, IProgressControl* progress, const QString& destinationPath, bool showStatus);

// Deletes everything below `folder` that the program made (RemoveMade); the folder stays.
// Symbolic links are removed, never followed, and a `folder` that is itself a link is left
// alone. Entries that cannot be removed, or that are not the program's, stay. Nonzero when
// the folder had any entry.
int DeleteFolderTree(const QString& folder);
