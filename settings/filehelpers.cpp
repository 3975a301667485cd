#include "settings/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/childprocess.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kChunkedAbove = 10 * kMiB;
constexpr int kCopyAttempts = 10;
constexpr int kStringProcessing = 207;

QByteArray Native(const QString& path) { return FileSystemName(path); }

bool HasWildcard(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

// One copy attempt into a new file beside the destination.
}  // namespace

int FileExists(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  if (HasWildcard(name)) {
    const QDir dir = QFileInfo(path).dir();
    return dir.entryList({name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty()
               ? 0
               : 1;
  }
  struct stat st {};
  return !path.isEmpty() && ::lstat(Native(path).constData(), &st) == 0 ? 1 : 0;
}

quint64 GetFileSize64(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return 0;
  return static_cast<quint64>(info.size());
}

quint32 GetFileSize32(const QString& path) {
  const quint64 size = GetFileSize64(path);
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<quint32>(size);
}

int QueryDiskFreeSpace(const QString& path, quint64* freeBytes) {
  struct statvfs vfs {};
  if (path.isEmpty() || ::statvfs(Native(path).constData(), &vfs) != 0) return 0;
  if (freeBytes) *freeBytes = static_cast<quint64>(vfs.f_bavail) * static_cast<quint64>(vfs.f_frsize);
  return 1;
}

quint64 GetFreeDiskSpace(const QString& path) {
  if (path.isEmpty()) return 0;
  // A folder that does not exist yet, or a file still to be written, takes the space of the
  // volume of its nearest existing folder.
  QString probe = QFileInfo(path).absoluteFilePath();
  while (!QFileInfo::exists(probe)) {
    const QString parent = QFileInfo(probe).absolutePath();
    if (parent == probe) return 0;
    probe = parent;
  }
  quint64 free = 0;
  return QueryDiskFreeSpace(probe, &free) ? free : 0;
}

quint64 GetTempFolderFreeSpace() { return GetFreeDiskSpace(QDir::tempPath()); }

int IsFolderWritable(const QString& folder) {
  // Network folders are mounted by the system here; there is no share to connect first.
  if (!QFileInfo(folder).isDir()) return 0;
  const QString probe = CreateUniqueFile(folder, QStringLiteral("wrtemp"), QStringLiteral(".tmp"));
  if (probe.isEmpty()) return 0;
  (void)RemoveMade(probe);  // what stays keeps its record: a later start removes it
  return 1;
}

int Is64BitWindows() { return QSysInfo::currentCpuArchitecture().contains(QStringLiteral("64")) ? 1 : 0; }

int RunAndWait(const QString& program, const QStringList& arguments, int timeoutMs) {
  const CChildResult result = childprocess::Run(program, arguments, timeoutMs);
  return result.Finished() ? result.exitCode : -1;
}

int ResolveShortcut(QString* target, const QString& shortcutPath, bool wantLongPath) {
  if (target) target->clear();
  const QFileInfo link(shortcutPath);
  if (!link.isSymLink()) return kShortcutNotResolved;
  const QFileInfo resolved(link.symLinkTarget());
  if (!resolved.exists()) return kShortcutNotResolved;
  if (target) *target = wantLongPath ? resolved.canonicalFilePath() : QDir::cleanPath(resolved.filePath());
  return 0;
}

int ListFilesWithExtension(QStringList& list, const QString& folder, const QString& extension) {
  const QDir dir(folder);
  if (!QFileInfo(folder).isDir()) return 1;
  const QString suffix = u'.' + extension.toLower();
  const QStringList names = dir.entryList(QDir::Files, QDir::Name);
  for (const QString& name : names) {
    if (name.startsWith(u'.') || !name.toLower().endsWith(suffix)) continue;
    list.append(dir.filePath(name));
  }
  return 1;
}

QList<QByteArray> ListFilesWithUndecodableNames(const QString& folder, const QStringList& extensions) {
  QList<QByteArray> names;
  const QByteArray dirPath = FileSystemName(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.constData()), ::closedir);
  if (!dir) return names;
  QList<QByteArray> suffixes;
  for (const QString& extension : extensions) suffixes << '.' + extension.toLower().toLatin1();
  while (const dirent* entry = ::readdir(dir.get())) {
    const QByteArray name(entry->d_name);
    if (name.startsWith('.') || QFile::encodeName(QFile::decodeName(name)) == name) continue;
    const QByteArray lower = name.toLower();
    if (std::none_of(suffixes.begin(), suffixes.end(), [&](const QByteArray& s) { return lower.endsWith(s); })) continue;
    struct stat st {};
    const QByteArray path = dirPath + (dirPath.endsWith('/') ? "" : "/") + name;
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names << name;
  }
  std::sort(names.begin(), names.end());
  return names;
}

QString GetNextTemplateName(const QString& folder) {
  // Every number counts, however many digits it has, so that the next one names no file that
  // is there already. Numbers are compared as digit strings: no width overflows.
  static const QRegularExpression kTemplate(QStringLiteral("^0*([0-9]+)\\.tpl$"));
  const QDir dir(folder);
  QString highest = QStringLiteral("0");
  const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QRegularExpressionMatch m = kTemplate.match(name);
    if (!m.hasMatch() || m.capturedLength(0) < 8) continue;  // at least four digits
    const QString digits = m.captured(1);
    if (digits.size() > highest.size() || (digits.size() == highest.size() && digits > highest)) highest = digits;
  }
  const auto increment = [](QString number) {
    qsizetype i = number.size() - 1;
    for (; i >= 0 && number.at(i) == u'9'; --i) number[i] = u'0';
    if (i < 0) number.prepend(u'1');
    else number[i] = QChar(number.at(i).unicode() + 1);
    return number;
  };
  for (QString next = increment(highest);; next = increment(next)) {
    const QString name = next.rightJustified(4, u'0') + QStringLiteral(".tpl");
    if (!QFileInfo::exists(dir.filePath(name))) return name;
  }
}

bool FormatBounded(char (&buffer)[kFormatBoundedSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, kFormatBoundedSize, format, args);
  va_end(args);
  if (n < 0 || static_cast<std::size_t>(n) >= kFormatBoundedSize) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

int CopyFileWithProgress(QFile& source, IProgressControl* progress, const QString& destinationPath, bool showStatus) {
  if (progress) progress->SetPos(0);
  // Through the copy door, which takes only a regular file and never waits on a pipe or a
  // device. A file the caller opened is copied from that very file, whatever its name names
  // meanwhile (one opened from a descriptor has no name).
  const QString from =
      source.isOpen() ? QStringLiteral("/proc/self/fd/%1").arg(source.handle()) : source.fileName();
  struct stat st {};
  if (from.isEmpty() || ::stat(Native(from).constData(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  const bool chunked = st.st_size > kChunkedAbove;
  const int totalKiB = static_cast<int>(st.st_size / kKiB);
  IUIServices& ui = UIServices();
  if (chunked && progress) progress->SetRange(0, totalKiB);
  if (chunked && showStatus) {
    ui.SetStatusText(LoadStringRes(kStringProcessing));
    ui.SetProgressRange(totalKiB);
  }
  int result = 0;
  for (int attempt = 0; attempt < kCopyAttempts && !result; ++attempt) {
    int shownKiB = 0;
    if (chunked && progress && attempt > 0) progress->SetPos(0);
    const CopyProgress step = [&](qint64 copied) {
      const int kib = static_cast<int>(copied / kKiB);
      if (progress) progress->OffsetPos(kib - shownKiB);
      if (showStatus) ui.SetProgressPos(kib);
      shownKiB = kib;
    };
    if (CopyFile(from, destinationPath, PublishHow::Replace, PublishDurability::Durable, chunked ? step : CopyProgress()))
      result = 1;
    // A source or a name the door refuses is refused again: only a failed write is tried again.
    else if (errno == EINVAL || errno == EISDIR || errno == ENOENT || errno == ENOTDIR || errno == EACCES ||
             errno == EPERM || errno == ELOOP)
      break;
  }
  if (chunked && showStatus) {
    // Cleared whatever the outcome, so a failed copy leaves no stale progress behind.
    ui.SetProgressPos(0);
    ui.SetProgressRange(-1);
    ui.SetStatusText(QString());
  }
  if (progress && result) progress->SetPos(0);
  return result;
}

int DeleteFolderTree(const QString& folder) {
  // Without the trailing '/', which would make the system follow a link in the last place.
  const QString tree = QDir::cleanPath(folder);
  const int fd = ::open(Native(tree).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  ::close(fd);
  // Each entry goes through the door, which removes only what the program made and follows no
  // link: a tree that is not the program's keeps everything in it.
  const QStringList entries = QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // what stays keeps its record: a later start removes it
  for (const QString& name : entries) (void)RemoveMade(tree + u'/' + name);
  return entries.isEmpty() ? 0 : 1;
}
