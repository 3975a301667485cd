#include "platform/sharelock.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using FileKey = std::pair<unsigned long long, unsigned long long>;

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::set<FileKey>& Registry() {
  static std::set<FileKey> held;
  return held;
}

int OpenForLock(const QString& path) {
  const QByteArray native = FileSystemName(path);
  int fd;
  do {
    // Non-blocking: a pipe named like a held file must not stop the caller in open(); the
    // flag changes nothing for a regular file, and the descriptor is never read.
    fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

CShareLock::~CShareLock() { Release(); }

CShareLock::CShareLock(CShareLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_dev(other.m_dev),
      m_ino(other.m_ino),
      m_path(std::move(other.m_path)) {}

CShareLock& CShareLock::operator=(CShareLock&& other) noexcept {
  if (this != &other) {
    Release();
    m_fd = std::exchange(other.m_fd, -1);
    m_dev = other.m_dev;
    m_ino = other.m_ino;
    m_path = std::move(other.m_path);
  }
  return *this;
}

bool CShareLock::Acquire(const QString& path) {
  Release();
  const int fd = OpenForLock(path);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  const FileKey key{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    if (Registry().count(key) != 0) {
      ::close(fd);
      return false;
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd);
      return false;
    }
    Registry().insert(key);
  }
  m_fd = fd;
  m_dev = key.first;
  m_ino = key.second;
  m_path = path;
  return true;
}

void CShareLock::Release() {
  if (m_fd < 0) return;
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Registry().erase(FileKey{m_dev, m_ino});
    // Closing drops the flock; it happens under the registry lock so that no other owner
    // can see the file free in the registry while the flock is still ours.
    ::close(m_fd);
  }
  m_fd = -1;
  m_path.clear();
}

bool CShareLock::Covers(const QString& path) const {
  if (m_fd < 0) return false;
  struct stat st {};
  return ::stat(FileSystemName(path).constData(), &st) == 0 && static_cast<unsigned long long>(st.st_dev) == m_dev &&
         static_cast<unsigned long long>(st.st_ino) == m_ino;
}

bool CShareLock::IsInUse(const QString& path, const CShareLock* own) {
  const int fd = OpenForLock(path);
  if (fd < 0) return false;
  struct stat st {};
  bool inUse = false;
  if (::fstat(fd, &st) == 0) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    const FileKey key{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    if (Registry().count(key) != 0) {
      // The registry holds each file once: when that hold is `own`, nobody else has it (the
      // flock is exclusive, so no other process has it either).
      inUse = !(own && own->m_fd >= 0 && own->m_dev == key.first && own->m_ino == key.second);
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      inUse = (errno == EWOULDBLOCK);
    } else {
      ::flock(fd, LOCK_UN);
    }
  }
  ::close(fd);
  return inUse;
}

bool CShareLock::ReplaceUnlessHeld(const QString& from, const QString& to, CShareLock* own, bool* heldByAnother) {
  if (heldByAnother) *heldByAnother = false;
  if (own && own->Covers(to)) {
    CShareLock next;
    if (!next.Acquire(from)) return false;
    const bool published = PublishFile(from, to, PublishHow::Replace);
    // A publish that gave the name but could not sync the folder still moved the file: the
    // hold goes with it, and the caller hears of the failure.
    struct stat st {};
    if (!published && ::lstat(FileSystemName(from).constData(), &st) == 0) return false;
    QString path = std::move(own->m_path);
    *own = std::move(next);  // lets go of the replaced file
    own->m_path = std::move(path);
    return published;
  }
  // A claim that fails on a file nobody holds (it cannot be opened, or is not there) does not
  // stop the rename.
  CShareLock claim;
  if (!claim.Acquire(to) && IsInUse(to)) {
    if (heldByAnother) *heldByAnother = true;
    return false;
  }
  return PublishFile(from, to, PublishHow::Replace);
}
