#include "settings/sparsefile.h"
#include "platform/filesystemname.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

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
  ::unlink(name.constData());
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  // posix_fallocate allocates the blocks (glibc writes them where the file system cannot
  // allocate directly), so the space is taken now, not when the file is first written. A size
  // the volume cannot hold is refused before anything is written.
  struct statvfs vfs {};
  const bool fits = ::fstatvfs(fd, &vfs) == 0 &&
                    static_cast<quint64>(size) <= static_cast<quint64>(vfs.f_bavail) * vfs.f_frsize;
  struct stat made {};
  const bool reserved = (size == 0 || (fits && ::posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0)) &&
                        ::fstat(fd, &made) == 0;
  ::close(fd);
  if (!reserved) {
    ::unlink(name.constData());
    return 0;
  }
  m_path = path;
  m_made = {made.st_dev, made.st_ino, made.st_size, made.st_ctim};
  return 1;
}

void CSparseFile::Close() {
  if (m_path.isEmpty()) return;
  // Remove the file only while the name still stands for it: another file put there since
  // is not ours to delete.
  const QByteArray name = FileSystemName(m_path);
  struct stat named {};
  if (::lstat(name.constData(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == m_made.device &&
      named.st_ino == m_made.inode && named.st_size == m_made.size &&
      named.st_ctim.tv_sec == m_made.changed.tv_sec && named.st_ctim.tv_nsec == m_made.changed.tv_nsec)
    ::unlink(name.constData());
  m_path.clear();
}
