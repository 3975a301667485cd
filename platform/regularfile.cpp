#include "platform/regularfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/madeitems.h"

namespace {

// Without O_NONBLOCK the open of a pipe waits for its other end; a regular file ignores it.
int OpenNonBlocking(const QByteArray& native, int flags) {
  int fd;
  do {
    fd = ::open(native.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// `fd` back in blocking mode when it is a regular file; otherwise closed and -1.
int KeepRegularFile(int fd) {
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Puts a new empty file in the place of the link `native`: made beside it under a name of its
// own, then renamed over the link, so the name never goes missing and the link's target is
// never touched. Returns the new file's descriptor (opened with `flags`), or -1.
int ReplaceLinkWithNewFile(const QByteArray& native, int flags) {
  const qsizetype slash = native.lastIndexOf('/');
  const QByteArray folder = slash >= 0 ? native.left(slash + 1) : QByteArray();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QByteArray temp =
        folder + ".p6-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
    const int fd = OpenNonBlocking(temp, flags | O_CREAT | O_EXCL);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    const std::optional<QString> made = NameFromFileSystem(temp);
    if (made) RecordMade(*made);
    // The file takes the link's name for the later starts that append to it.
    if (!PublishFileNative(temp, native, PublishHow::Replace)) {
      const int error = errno;
      if (made) (void)RemoveMade(*made);  // what stays keeps its record: a later start removes it
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int OpenRegularFileDescriptor(const QString& path, int flags) {
  const QByteArray native = FileSystemName(path);
  if (native.isEmpty()) {
    errno = ENOENT;
    return -1;
  }
  return KeepRegularFile(OpenNonBlocking(native, flags));
}

int OpenAppendDescriptor(const QString& path, bool create) {
  const QByteArray native = FileSystemName(path);
  if (native.isEmpty()) {
    errno = ENOENT;
    return -1;
  }
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW;
  int fd = OpenNonBlocking(native, create ? flags | O_CREAT : flags);
  if (fd < 0 && errno == ELOOP && create) {
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode)) fd = ReplaceLinkWithNewFile(native, flags);
    else errno = ELOOP;
  }
  return KeepRegularFile(fd);
}

bool AppendWhole(int fd, const QByteArray& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      // Shrinking needs no room, so the cut succeeds on a full volume too.
      // The failure is answered either way; bytes a cut could not take back end no line.
      if (done > 0) (void)CutAppended(fd, st.st_size);
      errno = error;
      return false;
    }
    done += n;
  }
  return true;
}

bool OpenAppendFile(QFile& file, bool create) {
  if (file.isOpen()) file.close();
  const int fd = OpenAppendDescriptor(file.fileName(), create);
  if (fd < 0) return false;
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

std::FILE* OpenRegularFileForReading(const QString& path) {
  const int fd = OpenRegularFileDescriptor(path, O_RDONLY);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "rb");
  if (!stream) ::close(fd);
  return stream;
}

bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode) {
  if (file.isOpen()) file.close();
  int flags = O_RDONLY;
  if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite) flags = O_RDWR;
  else if (mode & QIODevice::WriteOnly) flags = O_WRONLY;
  if (mode & QIODevice::WriteOnly) {
    if (!(mode & QIODevice::ExistingOnly)) flags |= O_CREAT;
    if (mode & QIODevice::NewOnly) flags |= O_EXCL;
    if (mode & QIODevice::Append) flags |= O_APPEND;
    else if ((mode & QIODevice::Truncate) || !(mode & QIODevice::ReadOnly)) flags |= O_TRUNC;
  }
  const int fd = OpenRegularFileDescriptor(file.fileName(), flags);
  if (fd < 0) return false;
  // The descriptor was opened as asked; Qt only wraps it.
  if (!file.open(fd, mode & ~(QIODevice::Truncate | QIODevice::NewOnly | QIODevice::ExistingOnly),
                 QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes) {
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly)) return std::nullopt;
  if (maxBytes >= 0 && file.size() > maxBytes) return std::nullopt;
  QByteArray bytes = maxBytes >= 0 ? file.read(maxBytes + 1) : file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  if (maxBytes >= 0 && bytes.size() > maxBytes) return std::nullopt;
  return bytes;
}
