#include "platform/publish.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"

#include <QFile>

#include <vector>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Puts the data of the file open as `fd` on the disk. False, with `errno`, when that failed or
// the file could not be opened (`fd` < 0).
bool SyncData(int fd) {
  if (fd < 0) return false;
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void CloseKeepingErrno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

bool SyncFolderOf(const QByteArray& path) {
  const QByteArray folder = FolderOf(path);
  const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder this user may write into but not list (a drop folder) cannot be opened to be
    // synced (a folder opened only as a place, O_PATH, cannot be synced either): its names reach
    // the disk as its file system keeps them. Only a folder that is there and reachable counts.
    if (errno != EACCES) return false;
    const int place = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (place < 0) return false;
    ::close(place);
    return true;
  }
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

// The process's file mode creation mask. umask() can only be read by setting it, which races
// with every thread that creates a file meanwhile: the system tells it in /proc.
mode_t UserUmask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (!line.startsWith("Umask:")) continue;
      bool ok = false;
      const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
      if (ok) return mode_t(value & 0777);
    }
  }
  // No /proc: set and set back once, at the first publish.
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// The entries of a POSIX ACL as the kernel keeps it in the "system.posix_acl_*" attributes.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01, kAclGroupObj = 0x04, kAclMask = 0x10, kAclOther = 0x20;
struct AclEntry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

// Gives the file open as `fd` what an ordinary creation, open(O_CREAT, 0666), in the folder
// `folder` gives a new file: the mode 0666 less the umask; in a folder with a default ACL, that
// ACL as its own, the owner, mask (or group) and other entries cut to 0666, and no umask. False
// when that could not be done.
bool GiveOrdinaryMode(int fd, const QByteArray& folder) {
  QByteArray acl(4096, Qt::Uninitialized);
  const ssize_t size = ::getxattr(folder.constData(), "system.posix_acl_default", acl.data(), size_t(acl.size()));
  if (size >= qsizetype(sizeof(uint32_t) + sizeof(AclEntry)) && (size - sizeof(uint32_t)) % sizeof(AclEntry) == 0) {
    uint32_t version;
    std::memcpy(&version, acl.constData(), sizeof version);
    if (version == kAclVersion) {
      acl.truncate(size);
      const qsizetype count = (size - qsizetype(sizeof version)) / qsizetype(sizeof(AclEntry));
      mode_t mode = 0666;
      AclEntry* group = nullptr;
      AclEntry* mask = nullptr;
      std::vector<AclEntry> entries(static_cast<size_t>(count));
      std::memcpy(entries.data(), acl.constData() + sizeof version, size_t(count) * sizeof(AclEntry));
      for (AclEntry& e : entries) {
        if (e.tag == kAclUserObj) {
          e.perm &= (mode >> 6) & 7;
          mode = (mode & ~0700) | (mode_t(e.perm) << 6);
        } else if (e.tag == kAclOther) {
          e.perm &= mode & 7;
          mode = (mode & ~07) | e.perm;
        } else if (e.tag == kAclGroupObj) {
          group = &e;
        } else if (e.tag == kAclMask) {
          mask = &e;
        }
      }
      if (AclEntry* g = mask ? mask : group) {
        g->perm &= (0666 >> 3) & 7;
        mode = (mode & ~070) | (mode_t(g->perm) << 3);
      }
      if (count <= 3) {  // owner, group, other: the mode says it all
        ::fremovexattr(fd, "system.posix_acl_access");
        return ::fchmod(fd, mode) == 0;
      }
      std::memcpy(acl.data() + sizeof version, entries.data(), size_t(count) * sizeof(AclEntry));
      // Setting the ACL sets the mode from it.
      return ::fsetxattr(fd, "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
    }
  }
  // A file made where a default ACL held carries an ACL of that folder: it is not the new one's.
  ::fremovexattr(fd, "system.posix_acl_access");
  return ::fchmod(fd, 0666 & ~UserUmask()) == 0;
}

// A file that takes a new name the user sees gets the mode an ordinary creation there gives,
// when it still has the private mode of a temporary (no permission for group or others: made
// exclusively with mode 0600 by mkstemp, CreateUniqueFile or QTemporaryFile, where no other user
// could read it while it was written). A file that replaces another was given the other's mode
// by its writer, and a file whose writer set a mode keeps it.
void GiveOrdinaryModeToNew(const QByteArray& from, const QByteArray& to) {
  struct stat there {};
  if (::lstat(to.constData(), &there) == 0 || errno != ENOENT) return;
  const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
    GiveOrdinaryMode(fd, FolderOf(to));
  ::close(fd);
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
  const bool file = durable && how != PublishHow::SymbolicLink;
  if (file) GiveOrdinaryModeToNew(from, to);
  // The proof that the program made the file is no part of what the user keeps, but it goes only
  // once the file has its name: a kill before leaves a temporary that the next start still finds
  // proven where a file system keeps no birth times. Taken from the very file that was named.
  int proven = -1;
  if (file) {
    proven = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!SyncData(proven)) {
      CloseKeepingErrno(proven);
      return false;
    }
  }
  if (!GiveName(from, to, how)) {
    if (proven >= 0) CloseKeepingErrno(proven);
    return false;
  }
  if (proven >= 0) {
    // A named file that kept its proof (a kill just now, a failure) is harmless: only a record of
    // the name it had as a temporary asks for it.
    ::fremovexattr(proven, kMadeAttribute);
    ::close(proven);
  }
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
