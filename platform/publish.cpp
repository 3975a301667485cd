#include "platform/publish.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool SyncData(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return rc == 0;
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

bool SyncFolderOf(const QByteArray& path) {
  const int fd = ::open(FolderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this user may write into but not list (a drop folder) cannot be opened to be
  // synced: its names reach the disk as its file system keeps them.
  if (fd < 0) return errno == EACCES;
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  // Some file systems keep no folder data of their own to sync and say so.
  const bool synced = rc == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == ENOSYS;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

bool MayReplaceNative(const QByteArray& path) {
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) return true;  // nothing there
  if (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)) return true;  // the rename itself decides
  // The effective ids decide, as for a write through open(2).
  if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EPERM;
}

bool GiveName(const QByteArray& from, const QByteArray& to, PublishHow how) {
  switch (how) {
    case PublishHow::Replace:
      return ::rename(from.constData(), to.constData()) == 0;
    case PublishHow::NoReplace:
#ifdef RENAME_NOREPLACE
      if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
      if (errno != EINVAL && errno != ENOSYS) return false;
#endif
      // File systems without renameat2: link + unlink never overwrites either.
      if (::link(from.constData(), to.constData()) != 0) return false;
      ::unlink(from.constData());
      return true;
    case PublishHow::Link:
      return ::link(from.constData(), to.constData()) == 0;
    case PublishHow::SymbolicLink:
      return ::symlink(from.constData(), to.constData()) == 0;
  }
  return false;
}

}  // namespace

bool MayReplace(const QString& path) {
  const QByteArray native = FileSystemName(path);
  return native.isEmpty() || MayReplaceNative(native);
}

bool PublishFileNative(const QByteArray& from, const QByteArray& to, PublishHow how, PublishDurability durability) {
  if (from.isEmpty() || to.isEmpty()) {
    errno = ENOENT;
    return false;
  }
  if (how == PublishHow::Replace && !MayReplaceNative(to)) {
    errno = EACCES;
    return false;
  }
  const bool durable = durability == PublishDurability::Durable;
  // A symbolic link holds nothing of `from` but its text.
  if (durable && how != PublishHow::SymbolicLink && !SyncData(from.constData())) return false;
  if (!GiveName(from, to, how)) return false;
  // A file that took a name the user keeps is no longer the program's to remove; one moved
  // within the program's own work keeps its record under the new name.
  if (how == PublishHow::Replace || how == PublishHow::NoReplace) {
    if (durable)
      ForgetMade(QFile::decodeName(from));
    else
      MoveMadeRecord(QFile::decodeName(from), QFile::decodeName(to));
  }
  return !durable || SyncFolderOf(to);
}

bool PublishFile(const QString& from, const QString& to, PublishHow how, PublishDurability durability) {
  return PublishFileNative(FileSystemName(from), FileSystemName(to), how, durability);
}
