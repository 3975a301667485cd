#include "settings/sparsefile.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <utility>

namespace {

timespec TimeOf(const struct statx_timestamp& t) { return timespec{t.tv_sec, long(t.tv_nsec)}; }
bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The identity of what `path` names in `dir` (empty: `dir` itself), a link not followed; its
// kind in `mode`.
template <class Identity>
std::optional<Identity> IdentityOf(int dir, const char* path, mode_t* mode) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (*path ? 0 : AT_EMPTY_PATH);
  if (::statx(dir, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return std::nullopt;
  constexpr unsigned kNeeded = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_CTIME;
  if ((sx.stx_mask & kNeeded) != kNeeded) return std::nullopt;
  *mode = sx.stx_mode;
  Identity id;
  id.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.inode = sx.stx_ino;
  id.size = off_t(sx.stx_size);
  id.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
  if (id.hasBirth) id.born = TimeOf(sx.stx_btime);
  id.changed = TimeOf(sx.stx_ctime);
  return id;
}

}  // namespace

bool CSparseFile::Identity::operator==(const Identity& o) const {
  if (device != o.device || inode != o.inode || size != o.size || hasBirth != o.hasBirth) return false;
  return hasBirth ? SameTime(born, o.born) : SameTime(changed, o.changed);
}

CSparseFile::~CSparseFile() { Close(); }

CSparseFile::CSparseFile(CSparseFile&& other) noexcept
    : m_path(std::exchange(other.m_path, QString())), m_made(other.m_made) {}

CSparseFile& CSparseFile::operator=(CSparseFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_path = std::exchange(other.m_path, QString());
    m_made = other.m_made;
  }
  return *this;
}

int CSparseFile::Reserve(const QString& path, qint64 size) {
  Close();
  if (size < 0 || path.isEmpty()) return 0;
  const QByteArray name = FileSystemName(path);
  // A reservation this process left there goes; anything else at the name refuses this one.
  (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  RecordMade(path);
  // posix_fallocate allocates the blocks (glibc writes them where the file system cannot
  // allocate directly), so the space is taken now, not when the file is first written. A size
  // the volume cannot hold is refused before anything is written.
  struct statvfs vfs {};
  const bool fits = ::fstatvfs(fd, &vfs) == 0 &&
                    static_cast<quint64>(size) <= static_cast<quint64>(vfs.f_bavail) * vfs.f_frsize;
  mode_t kind = 0;
  std::optional<Identity> made;
  if (size == 0 || (fits && ::posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0))
    made = IdentityOf<Identity>(fd, "", &kind);
  ::close(fd);
  if (!made) {
    (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
    return 0;
  }
  m_path = path;
  m_made = *made;
  return 1;
}

void CSparseFile::Close() {
  if (m_path.isEmpty()) return;
  // Remove the file only while the name still stands for it: another file put there since
  // is not ours to delete.
  const QByteArray name = FileSystemName(m_path);
  if (!name.isEmpty()) {
    mode_t kind = 0;
    const std::optional<Identity> named = IdentityOf<Identity>(AT_FDCWD, name.constData(), &kind);
    // what stays keeps its record: a later start removes it
    if (named && S_ISREG(kind) && *named == m_made) (void)RemoveMade(m_path);
  }
  m_path.clear();
}
