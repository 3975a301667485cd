#include "platform/heldfolder.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int OpenFolder(const QString& path) {
  return ::open(FileSystemName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}


// True when `path` still names the object open as `fd`.
bool SameObject(const QString& path, int fd) {
  struct stat byPath {}, byFd {};
  return ::lstat(FileSystemName(path).constData(), &byPath) == 0 && ::fstat(fd, &byFd) == 0 &&
         byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino;
}

}  // namespace

CHeldLock::~CHeldLock() { Unlock(); }

bool CHeldLock::Lock(const QString& path, int waitMs) {
  Unlock();
  const int fd = ::open(FileSystemName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
  for (;;) {
    if (TryHold(fd)) {
      m_fd = fd;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::close(fd);
  return false;
}

void CHeldLock::Unlock() {
  if (m_fd >= 0) ::close(m_fd);  // closing the last descriptor drops the lock
  m_fd = -1;
}

std::unique_ptr<CHeldFolder> CHeldFolder::Make(const QString& parent, const QString& prefix, bool forLaterStarts) {
  const QString base = parent.isEmpty() ? QStringLiteral(".") : parent;
  for (int attempt = 0; attempt < 20; ++attempt) {
    QByteArray name = FileSystemName(QDir(base).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(name.data())) return nullptr;
    const QString path = QFile::decodeName(name);
    const int fd = OpenFolder(path);
    if (fd < 0) continue;
    // Another process's clean-up may have found the new folder before it was held and taken it
    // away: a folder held that is no longer under its name is given up for a new one.
    if (TryHold(fd) && SameObject(path, fd)) {
      if (forLaterStarts)
        RecordMadeForLaterStarts(path);
      else
        RecordMade(path);
      return std::unique_ptr<CHeldFolder>(new CHeldFolder(path, fd));
    }
    ::close(fd);
  }
  return nullptr;
}

CHeldFolder::~CHeldFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CHeldFolder::IsIntact() const { return m_fd >= 0 && SameObject(m_path, m_fd); }

void CHeldFolder::Remove() {
  if (m_fd < 0) return;
  if (IsIntact()) (void)RemoveMade(m_path);  // what stays keeps its record: a later start removes it
  ::close(m_fd);
  m_fd = -1;
}

bool WithAbandonedFolder(const QString& folder, const std::function<bool(const QString&)>& work) {
  const int fd = OpenFolder(folder);
  if (fd < 0) return false;
  struct stat st {};
  bool done = false;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && TryHold(fd) && SameObject(folder, fd))
    done = work(folder);
  ::close(fd);
  return done;
}

bool TryHold(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}
