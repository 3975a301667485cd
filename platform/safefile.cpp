#include "platform/safefile.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/publish.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<qint64> g_faultAfter{-1};
std::mutex g_noEntriesMutex;
QString g_noEntriesFolder;

bool NoFreeEntriesIn(const QString& folder) {
  std::lock_guard lock(g_noEntriesMutex);
  if (g_noEntriesFolder.isEmpty()) return false;
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  return path == g_noEntriesFolder || path.startsWith(g_noEntriesFolder + u'/');
}
constexpr int kMaxFileNameBytes = 255;
constexpr qint64 kStartToDiskBytes = 8 << 20;

bool SyncPath(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return synced;
}

bool SyncFolderPath(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder this user may write into but not list (a drop folder) cannot be opened to be
  // synced: its names reach the disk as the file system keeps them.
  if (fd < 0) return errno == EACCES;
  int rc;
  do rc = ::fsync(fd);
  while (rc != 0 && errno == EINTR);
  // Some file systems keep no folder data of their own to sync and say so.
  const bool synced = rc == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP || errno == ENOSYS;
  ::close(fd);
  return synced;
}

// Files to be put on the disk away from the threads that wrote them. The worker starts with
// the first file and is joined when the process ends, after the last one.
class CDiskSyncer {
 public:
  static CDiskSyncer& Instance() {
    static CDiskSyncer syncer;
    return syncer;
  }
  ~CDiskSyncer() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
  }
  void Add(std::string path) {
    {
      std::lock_guard lock(m_mutex);
      if (std::find(m_queue.begin(), m_queue.end(), path) == m_queue.end()) m_queue.push_back(std::move(path));
      if (!m_worker.joinable()) m_worker = std::thread([this] { Run(); });
    }
    m_wake.notify_all();
  }
  void Finish() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
  }

 private:
  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, nothing left
      const std::string path = std::move(m_queue.front());
      m_queue.pop_front();
      m_busy = true;
      lock.unlock();
      SyncPath(path.c_str());
      lock.lock();
      m_busy = false;
      m_idle.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  std::deque<std::string> m_queue;
  bool m_busy = false, m_stop = false;
  std::thread m_worker;
};
// A new empty file beside `target` (an absolute path), created exclusively and recorded for
// later starts: beside the user's file, where a kill would leave it. Its name is the target's
// with a dot before and a unique part after; a target whose name uses (nearly) all of a file
// name's 255 bytes lends only the start of it. Empty on failure.
QString CreateTempBeside(const QString& target) {
  const QFileInfo info(target);
  QString base = info.fileName();
  while (QFile::encodeName(base).size() > kMaxFileNameBytes - 15) {
    base.chop(1);
    if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
  }
  const QString path = CreateUniqueFile(info.absolutePath(), QStringLiteral(".") + base + u'.', QStringLiteral(".tmp"));
  if (!path.isEmpty()) RecordMadeForLaterStarts(path);
  return path;
}

std::mutex g_copyStepMutex;
std::function<void(qint64)> g_copyStep;

// What the tests asked to happen to a source before each piece of it is copied.
void CopyStepForTests(qint64 copied) {
  std::function<void(qint64)> step;
  {
    std::lock_guard lock(g_copyStepMutex);
    step = g_copyStep;
  }
  if (step) step(copied);
}

// A copy fails once it wrote more than the tests allow (SetFaultAfterBytesForTests).
bool FaultAt(qint64 copied) {
  const qint64 limit = g_faultAfter.load();
  if (limit < 0 || copied <= limit) return false;
  errno = EIO;
  return true;
}

// Copies the `size` bytes of `in` from its offset into `out` at its offset: no more, and no
// fewer. The kernel copies without the bytes passing through this process where the file systems
// allow it; where they do not, a buffer of its own carries them. `progress`, when given, hears
// the bytes copied so far after each piece. False when a read or a write failed, or the source
// ended early (EAGAIN: it was cut while it was copied).
bool CopyDescriptor(int in, int out, qint64 size, const CopyProgress& progress) {
  qint64 copied = 0;
  bool inKernel = true;
  std::unique_ptr<char[]> buffer;
  constexpr qint64 kBuffer = 1 << 20;
  // Pieces small enough for a progress bar to move, where one is shown.
  const qint64 kernelPiece = progress ? qint64(8) << 20 : qint64(1) << 30;
  while (copied < size) {
    CopyStepForTests(copied);
    const qint64 piece = std::min<qint64>(size - copied, inKernel ? kernelPiece : kBuffer);
    if (inKernel) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(piece), 0);
      if (n > 0) {
        copied += n;
        if (FaultAt(copied)) return false;
        if (progress) progress(copied);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // No copy in the kernel between these file systems (or for this kind of file, which may
      // tell of no bytes where it has some): the rest goes through the buffer, which also tells
      // a source cut short.
      if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM &&
          errno != ETXTBSY)
        return false;
      inKernel = false;
      continue;
    }
    if (!buffer) {
      buffer.reset(new (std::nothrow) char[kBuffer]);
      if (!buffer) {
        errno = ENOMEM;
        return false;
      }
    }
    const ssize_t n = ::read(in, buffer.get(), size_t(piece));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EAGAIN;
      return false;
    }
    if (!WriteWhole(out, QByteArrayView(buffer.get(), n))) return false;
    copied += n;
    if (FaultAt(copied)) return false;
    if (progress) progress(copied);
  }
  return true;
}

// True when the source `from`, open as `in` and found as `before` when its copy began, is still
// that file under that name, of that size and unwritten since: what was copied is the whole of
// it. EAGAIN otherwise.
bool SourceUnchanged(const QByteArray& from, int in, const struct stat& before) {
  struct stat now {}, named {};
  const bool same = ::fstat(in, &now) == 0 && ::stat(from.constData(), &named) == 0 && now.st_size == before.st_size &&
                    now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
                    named.st_dev == before.st_dev && named.st_ino == before.st_ino;
  if (!same) errno = EAGAIN;
  return same;
}

}  // namespace

struct CAtomicFile::Impl {
  QString target;
  QString tempPath;
  QFile file;
  bool failed = false;
  bool committed = false;
  qint64 written = 0;
  qint64 startedToDisk = 0;
  QString error;
};

CAtomicFile::CAtomicFile(const QString& targetPath) : d(std::make_unique<Impl>()) {
  d->target = QFileInfo(targetPath).absoluteFilePath();
}

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::Open() {
  if (!IsFileSystemPath(d->target)) {
    d->error = QStringLiteral("refused file name");
    return false;
  }
  const QString path = CreateTempBeside(d->target);
  if (path.isEmpty()) {
    d->error = QStringLiteral("cannot create a temporary file in %1").arg(QFileInfo(d->target).absolutePath());
    return false;
  }
  d->tempPath = path;
  d->file.setFileName(path);
  if (!OpenFile(d->file, QIODevice::WriteOnly | QIODevice::Truncate)) {
    d->error = d->file.errorString();
    (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
    d->tempPath.clear();
    return false;
  }
  return true;
}

bool CAtomicFile::Write(QByteArrayView bytes) {
  if (d->failed || !d->file.isOpen()) return false;
  const qint64 limit = g_faultAfter.load();
  if (limit >= 0 && d->written + bytes.size() > limit) {
    d->failed = true;
    d->error = QStringLiteral("injected write failure");
    return false;
  }
  if (d->file.write(bytes.data(), bytes.size()) != bytes.size()) {
    d->failed = true;
    d->error = d->file.errorString();
    return false;
  }
  d->written += bytes.size();
  // Large replacements start their way to the disk while the writer goes on, so the flush at
  // Commit waits for the last part only.
  if (d->written - d->startedToDisk >= kStartToDiskBytes && d->file.flush()) {
    ::sync_file_range(d->file.handle(), d->startedToDisk, d->written - d->startedToDisk, SYNC_FILE_RANGE_WRITE);
    d->startedToDisk = d->written;
  }
  return true;
}

QFile* CAtomicFile::file() { return &d->file; }

QString CAtomicFile::TempPath() const { return d->tempPath; }

bool SyncToDisk(const QString& path) { return SyncPath(FileSystemName(path).constData()); }

bool SyncFolder(const QString& folder) { return SyncFolderPath(FileSystemName(folder).constData()); }

void SyncToDiskLater(const QString& path) { CDiskSyncer::Instance().Add(FileSystemName(path).toStdString()); }

void FinishSyncsToDisk() { CDiskSyncer::Instance().Finish(); }

bool CAtomicFile::Commit() { return Finish(true); }

bool CAtomicFile::CommitNew() { return Finish(false); }

bool CAtomicFile::Finish(bool replace) {
  if (d->tempPath.isEmpty()) return false;
  if (d->file.isOpen()) {
    // Synced through the descriptor that wrote it, which hears of every failed write; the sync
    // of the publish below then finds nothing left to write.
    if (!d->file.flush()) d->failed = true;
    if (!d->failed && ::fsync(d->file.handle()) != 0) d->failed = true;
    d->file.close();
  }
  // A file written by path (libtiff and others) is synced once, by the publish.
  if (d->failed) {
    if (d->error.isEmpty()) d->error = QStringLiteral("write failed");
    Discard();
    return false;
  }
  const QByteArray temp = FileSystemName(d->tempPath);
  // Keep the target's permissions when it exists; a new file gets those of an ordinary write
  // there from the publish.
  struct stat st {};
  if (::stat(FileSystemName(d->target).constData(), &st) == 0) ::chmod(temp.constData(), st.st_mode & 07777);
  // The new name reaches the disk with the folder: until then a power cut may bring back the
  // old file or no file at all, after the caller has told the file as saved.
  if (PublishFile(d->tempPath, d->target, replace ? PublishHow::Replace : PublishHow::NoReplace)) {
    d->tempPath.clear();
    d->committed = true;
    return true;
  }
  struct stat left {};
  if (::lstat(temp.constData(), &left) == 0) {
    d->error = QString::fromLatin1(replace ? "cannot replace %1" : "cannot create %1").arg(d->target);
    Discard();
    return false;
  }
  // The name was given, but its folder did not reach the disk.
  d->tempPath.clear();
  d->committed = true;
  d->error = QStringLiteral("cannot put %1 on the disk").arg(d->target);
  return false;
}

void CAtomicFile::Discard() {
  if (d->file.isOpen()) d->file.close();
  if (!d->tempPath.isEmpty()) {
    (void)RemoveMade(d->tempPath);  // what stays keeps its record: a later start removes it
    d->tempPath.clear();
  }
}

QString CAtomicFile::ErrorString() const { return d->error; }

void CAtomicFile::SetFaultAfterBytesForTests(qint64 bytes) { g_faultAfter.store(bytes); }

bool WriteFileAtomically(const QString& path, QByteArrayView bytes, QString* error) {
  CAtomicFile f(path);
  const bool ok = f.Open() && f.Write(bytes) && f.Commit();
  if (!ok && error) *error = f.ErrorString();
  return ok;
}

bool MakePrivateFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  return ::chmod(FileSystemName(folder).constData(), 0700) == 0;
}

void SetNoFreeEntriesForTests(const QString& folder) {
  std::lock_guard lock(g_noEntriesMutex);
  g_noEntriesFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString CreateUniqueFile(const QString& folder, const QString& prefix, const QString& suffix) {
  if (!IsFileSystemPath(folder + prefix + suffix)) return QString();
  if (NoFreeEntriesIn(folder)) {
    errno = ENOSPC;
    return QString();
  }
  const QDir dir(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString unique = QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36);
    const QString path = dir.filePath(prefix + unique + suffix);
    const int fd = ::open(FileSystemName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      RecordMade(path);
      return path;
    }
    if (errno != EEXIST) return QString();
  }
  return QString();
}

bool IsReadableRegularFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray native = FileSystemName(path);
  struct stat st {};
  return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), R_OK) == 0;
}

bool WriteWhole(int fd, QByteArrayView bytes) {
  const char* data = bytes.data();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return true;
}

std::optional<QByteArray> ReadWhole(int fd, qint64 size) {
  QByteArray text(qsizetype(size), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, size_t(text.size() - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += n;
  }
  return text;
}

bool CopyFile(const QString& from, const QString& to, PublishHow how, PublishDurability durability,
              const CopyProgress& progress) {
  if (!IsFileSystemPath(from) || !IsFileSystemPath(to)) {
    errno = ENOENT;
    return false;
  }
  if (how != PublishHow::NoReplace && how != PublishHow::Replace) {
    errno = EINVAL;
    return false;
  }
  struct stat existing {};
  // Nothing is copied for a name the copy could not take.
  if (how == PublishHow::NoReplace && ::lstat(FileSystemName(to).constData(), &existing) == 0) {
    errno = EEXIST;
    return false;
  }
  if (how == PublishHow::Replace && !MayReplace(to)) {
    errno = EACCES;
    return false;
  }
  // Without waiting on a pipe or a device named like a file: only a regular file is copied.
  const int in = ::open(FileSystemName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat source {};
  const bool stated = ::fstat(in, &source) == 0;
  if (!stated || !S_ISREG(source.st_mode)) {
    const int saved = !stated ? errno : S_ISDIR(source.st_mode) ? EISDIR : EINVAL;
    ::close(in);
    errno = saved;
    return false;
  }
  const QString temp = CreateTempBeside(QFileInfo(to).absoluteFilePath());
  if (temp.isEmpty()) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  const QByteArray tempName = FileSystemName(temp);
  // The temporary was created empty a moment ago and is opened without any cut.
  const int out = ::open(tempName.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = out >= 0 && CopyDescriptor(in, out, source.st_size, progress) &&
            SourceUnchanged(FileSystemName(from), in, source);
  int saved = errno;
  if (out >= 0) {
    // Synced through the descriptor that wrote it, which hears of every failed write.
    if (ok && durability == PublishDurability::Durable && ::fsync(out) != 0) ok = false;
    if (!ok) saved = errno;
    if (::close(out) != 0 && ok) {
      ok = false;
      saved = errno;
    }
  }
  ::close(in);
  if (ok && !GiveModeFor(temp, to)) {
    ok = false;
    saved = errno;
  }
  if (ok && PublishFile(temp, to, how, durability)) return true;
  if (ok) saved = errno;
  (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  errno = saved;
  return false;
}

void SetCopyStepForTests(std::function<void(qint64 copied)> step) {
  std::lock_guard lock(g_copyStepMutex);
  g_copyStep = std::move(step);
}

bool GiveModeFor(const QString& file, const QString& target) {
  struct stat st {};
  // A new name: the file keeps its private mode, which the publishing door widens to what an
  // ordinary write in the target's folder gives (its umask and default ACL).
  if (::stat(FileSystemName(target).constData(), &st) != 0) return true;
  return ::chmod(FileSystemName(file).constData(), st.st_mode & 07777) == 0;
}
