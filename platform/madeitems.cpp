#include "platform/madeitems.h"
#include "platform/filesystemname.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What tells one object from another that later took its name: an inode number is given again
// at once to the next file made after a removal, so the kind and the birth time count too.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t kind = 0;
  qint64 bornSec = 0;
  quint32 bornNsec = 0;
  bool folder = false;
  bool operator==(const Identity&) const = default;
};

std::mutex& RecordsMutex() {
  static std::mutex m;
  return m;
}

// Never destroyed: threads may still remove their temporaries while the process ends.
QHash<QString, Identity>& Records() {
  static auto* records = new QHash<QString, Identity>;
  return *records;
}

QString Key(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The identity of what `name` names in the folder open as `dir`, without following a link.
std::optional<Identity> IdentityAt(int dir, const char* name) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(dir, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  Identity id;
  id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.ino = sx.stx_ino;
  id.kind = sx.stx_mode & S_IFMT;
  id.folder = S_ISDIR(sx.stx_mode);
  if (sx.stx_mask & STATX_BTIME) {
    id.bornSec = sx.stx_btime.tv_sec;
    id.bornNsec = sx.stx_btime.tv_nsec;
  }
  return id;
}

std::optional<Identity> IdentityOfPath(const QString& path) {
  return IdentityAt(AT_FDCWD, FileSystemName(path).constData());
}

// Removes the entry `name` of the folder open as `parent`, a folder with everything in it,
// without following a link anywhere: a link is removed as a link.
bool RemoveAt(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
    if (!RemoveAt(fd, n)) ok = false;
  }
  ::closedir(dir);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? ok : (errno == ENOENT && ok);
}

bool RemovePathAt(const QString& key) {
  const QFileInfo info(key);
  const int parent = ::open(FileSystemName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const bool removed = RemoveAt(parent, FileSystemName(info.fileName()).constData());
  ::close(parent);
  return removed;
}

// Opens the folder `folder` when it is still the object recorded as `id`, not through a link.
int OpenRecordedFolder(const QString& folder, const Identity& id) {
  const int fd = ::open(FileSystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  const std::optional<Identity> opened = IdentityAt(fd, "");
  if (!opened || !(*opened == id)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes `key`, which lies below the recorded folder `folder`, walking down from it without
// following a link. False when the way down is not made of real folders.
bool RemoveBelow(const QString& folder, const Identity& id, const QString& key) {
  int fd = OpenRecordedFolder(folder, id);
  if (fd < 0) return false;
  const QStringList parts = key.mid(folder.size() + 1).split(u'/', Qt::SkipEmptyParts);
  for (int i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(fd, FileSystemName(parts[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) return errno == ENOENT;
    fd = next;
  }
  const bool removed = parts.isEmpty() ? false : RemoveAt(fd, FileSystemName(parts.back()).constData());
  ::close(fd);
  return removed;
}

void Record(const QString& path) {
  const QString key = Key(path);
  const std::optional<Identity> id = IdentityOfPath(key);
  if (!id) return;
  std::lock_guard lock(RecordsMutex());
  Records().insert(key, *id);
}

}  // namespace

void RecordMade(const QString& path) { Record(path); }

void RecordMadeForLaterStarts(const QString& path) { Record(path); }

void ForgetMade(const QString& path) {
  std::lock_guard lock(RecordsMutex());
  Records().remove(Key(path));
}

void MoveMadeRecord(const QString& from, const QString& to) {
  std::lock_guard lock(RecordsMutex());
  const auto it = Records().find(Key(from));
  if (it == Records().end()) return;
  const Identity id = *it;
  Records().erase(it);
  Records().insert(Key(to), id);
}

bool RemoveMade(const QString& path) {
  if (!IsFileSystemPath(path)) return false;
  const QString key = Key(path);
  const std::optional<Identity> there = IdentityOfPath(key);
  if (!there) {
    if (errno != ENOENT) return false;
    ForgetMade(key);
    return true;
  }
  std::optional<Identity> own;
  QString folder;
  Identity folderId;
  {
    std::lock_guard lock(RecordsMutex());
    const auto it = Records().constFind(key);
    if (it != Records().constEnd()) {
      // The name leads elsewhere now (a file written under it anew, or someone's that took it):
      // its own record proves nothing; a recorded folder above it still may.
      if (*it == *there) own = *it;
      else Records().erase(it);
    }
    // The nearest recorded folder above the path.
    for (QString up = QFileInfo(key).path(); !own && up.size() > 1; up = QFileInfo(up).path()) {
      const auto f = Records().constFind(up);
      if (f != Records().constEnd() && f->folder) {
        folder = up;
        folderId = *f;
        break;
      }
      if (up == QFileInfo(up).path()) break;
    }
  }
  if (own) {
    const bool removed = RemovePathAt(key);
    if (removed) {
      std::lock_guard lock(RecordsMutex());
      Records().remove(key);
      // What was recorded inside a removed folder went with it.
      if (own->folder) Records().removeIf([&](const auto& r) { return r.key().startsWith(key + u'/'); });
    }
    return removed;
  }
  if (folder.isEmpty()) return false;
  return RemoveBelow(folder, folderId, key);
}

bool RemoveAtUsersWord(const QString& path) {
  if (!IsFileSystemPath(path)) return false;
  return ::unlink(FileSystemName(path).constData()) == 0;
}

bool CutAppended(int fd, qint64 length) {
  struct stat st {};
  if (fd < 0 || length < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= length) return false;
  int rc;
  do rc = ::ftruncate(fd, off_t(length));
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}
