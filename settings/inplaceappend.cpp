#include "settings/inplaceappend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"

namespace {

constexpr char kMagic[] = "QZ6APND1";
constexpr int kMaxPathBytes = 4096;
const QString kRecordPrefix = QStringLiteral("append");
const QString kRecordSuffix = QStringLiteral(".rec");

bool ReadWholeAt(int fd, char* buffer, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, buffer, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    n -= size_t(got);
    at += got;
  }
  return true;
}

bool WriteWhole(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  size_t n = size_t(bytes.size());
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

bool CutTo(int fd, int64_t length) {
  int rc;
  do rc = ::ftruncate(fd, off_t(length));
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// The file a record stands for is cut back when it is still that file. False when it is and
// could not be cut back (or could not be looked at): the record is then kept.
bool UndoCutAppend(const CAppendRecord& r) {
  const int fd = ::open(r.path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Gone, or its folder gone: nothing of it is left to mend.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st {};
  bool settled = false;
  if (::fstat(fd, &st) == 0) {
    settled = true;
    if (S_ISREG(st.st_mode) && uint64_t(st.st_dev) == r.device && uint64_t(st.st_ino) == r.inode &&
        st.st_size > r.oldLength) {
      QByteArray tail(r.tail.size(), Qt::Uninitialized);
      const bool same = ReadWholeAt(fd, tail.data(), size_t(tail.size()), off_t(r.oldLength - r.tail.size())) && tail == r.tail;
      if (same) settled = CutTo(fd, r.oldLength) && ::fsync(fd) == 0;
    }
  }
  ::close(fd);
  return settled;
}

}  // namespace

QByteArray CAppendRecord::Save() const {
  QByteArray bytes(kHeaderBytes, '\0');
  char* p = bytes.data();
  std::memcpy(p, kMagic, 8);
  qToLittleEndian<quint64>(device, p + 8);
  qToLittleEndian<quint64>(inode, p + 16);
  qToLittleEndian<qint64>(oldLength, p + 24);
  qToLittleEndian<quint32>(quint32(tail.size()), p + 32);
  qToLittleEndian<quint32>(quint32(path.size()), p + 36);
  return bytes + tail + path;
}

std::optional<CAppendRecord> CAppendRecord::Load(const QByteArray& bytes) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.constData(), kMagic, 8) != 0) return std::nullopt;
  const char* p = bytes.constData();
  CAppendRecord r;
  r.device = qFromLittleEndian<quint64>(p + 8);
  r.inode = qFromLittleEndian<quint64>(p + 16);
  r.oldLength = qFromLittleEndian<qint64>(p + 24);
  const quint32 t = qFromLittleEndian<quint32>(p + 32);
  const quint32 n = qFromLittleEndian<quint32>(p + 36);
  if (t > quint32(kTailBytes) || n == 0 || n > quint32(kMaxPathBytes) || r.oldLength < qint64(t) ||
      bytes.size() != kHeaderBytes + qsizetype(t) + qsizetype(n))
    return std::nullopt;
  r.tail = bytes.mid(kHeaderBytes, t);
  r.path = bytes.mid(kHeaderBytes + t, n);
  if (r.path.front() != '/' || r.path.contains('\0')) return std::nullopt;
  return r;
}

CInPlaceAppend::CInPlaceAppend(const QString& path, int fd) : m_path(path), m_fd(fd) {}

CInPlaceAppend::~CInPlaceAppend() { Abandon(); }

bool CInPlaceAppend::Begin() {
  if (m_open) return true;
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  m_record.device = uint64_t(st.st_dev);
  m_record.inode = uint64_t(st.st_ino);
  m_record.oldLength = int64_t(st.st_size);
  m_record.tail.resize(qsizetype(std::min<int64_t>(CAppendRecord::kTailBytes, st.st_size)));
  if (!ReadWholeAt(m_fd, m_record.tail.data(), size_t(m_record.tail.size()), off_t(st.st_size - m_record.tail.size())))
    return false;
  m_record.path = FileSystemName(QFileInfo(m_path).absoluteFilePath());
  if (m_record.path.isEmpty() || m_record.path.size() > kMaxPathBytes) return false;

  const QString folder = GetWorkDirectory();
  m_recordPath = CreateUniqueFile(folder, kRecordPrefix, kRecordSuffix);
  if (m_recordPath.isEmpty()) return false;
  const int fd = ::open(FileSystemName(m_recordPath).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  const bool written = fd >= 0 && WriteWhole(fd, m_record.Save()) && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  // A new name in a folder lasts through a crash of the machine only once the folder is synced.
  if (!written || !SyncToDisk(folder)) {
    QFile::remove(m_recordPath);
    return false;
  }
  m_open = true;
  return true;
}

bool CInPlaceAppend::Commit() {
  if (!m_open) return false;
  if (::fdatasync(m_fd) != 0) {
    Abandon();
    return false;
  }
  // A record that stayed would cut the append back once this process has ended: when it
  // cannot go, it is emptied, and an empty record stands for nothing.
  const QByteArray name = FileSystemName(m_recordPath);
  if (::unlink(name.constData()) != 0) ::truncate(name.constData(), 0);
  m_open = false;
  return true;
}

void CInPlaceAppend::Abandon() {
  if (!m_open) return;
  // Shrinking needs no room, so the cut succeeds on a full volume too.
  if (!CutTo(m_fd, m_record.oldLength)) QFile::resize(m_path, m_record.oldLength);
  QFile::remove(m_recordPath);
  m_open = false;
}

bool SettleCutAppends(const QString& folder) {
  bool settled = true;
  const QStringList records = QDir(folder).entryList({kRecordPrefix + u'*' + kRecordSuffix}, QDir::Files | QDir::Hidden);
  for (const QString& name : records) {
    const QString path = QDir(folder).filePath(name);
    const std::optional<QByteArray> bytes = ReadRegularFile(path, CAppendRecord::kHeaderBytes + CAppendRecord::kTailBytes + kMaxPathBytes);
    // A record cut while it was written stands for an append that had not begun.
    const std::optional<CAppendRecord> record = bytes ? CAppendRecord::Load(*bytes) : std::nullopt;
    if (record && !UndoCutAppend(*record)) {
      settled = false;
      continue;
    }
    QFile::remove(path);
  }
  return settled;
}
