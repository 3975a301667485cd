#include "settings/sparsefile.h"
#include "platform/filesystemname.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

CSparseFile::~CSparseFile() { Close(); }

CSparseFile::CSparseFile(CSparseFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

CSparseFile& CSparseFile::operator=(CSparseFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

int CSparseFile::Reserve(const QString& path, qint64 size) {
  Close();
  if (size < 0) return 0;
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
  if (size > 0 && (!fits || ::posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0)) {
    ::close(fd);
    ::unlink(name.constData());
    return 0;
  }
  m_fd = fd;
  m_path = path;
  return 1;
}

void CSparseFile::Close() {
  if (m_fd < 0) return;
  // Remove the file only while the name still stands for it: another file put there since
  // is not ours to delete.
  const QByteArray name = FileSystemName(m_path);
  struct stat held {}, named {};
  if (::fstat(m_fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    ::unlink(name.constData());
  ::close(m_fd);
  m_fd = -1;
  m_path.clear();
}
