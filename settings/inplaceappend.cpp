#include "settings/inplaceappend.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"

namespace {

constexpr char kMagic[] = "QZ6APND2";
constexpr char kMarkerText[] = "%QZ6APND ";
constexpr int kMaxPathBytes = 4096;
// How far before an "%%EOF" the closing lines of an update are looked for.
constexpr int64_t kUpdateEndBytes = 1024;
const QString kRecordPrefix = QStringLiteral("append");
const QString kRecordSuffix = QStringLiteral(".rec");

// Bytes read at `at`: fewer than `n` only at the file's end; nullopt on a read error.
std::optional<QByteArray> ReadAt(int fd, int64_t n, int64_t at) {
  QByteArray bytes(qsizetype(n), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += r;
  }
  bytes.truncate(got);
  return bytes;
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

bool WriteWholeAt(int fd, const QByteArray& bytes, int64_t at) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(at + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

// Cuts the file open as `fd` back to `length`; true as well when nothing lies past it.
bool CutTo(int fd, int64_t length) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= length) return true;
  return CutAppended(fd, length);
}

bool IsPdfSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }

// Whether `end` ends with the closing lines of an update: "startxref", its offset and "%%EOF",
// each on a line of its own (white space may follow the last).
bool ClosesAnUpdate(const QByteArray& end) {
  qsizetype i = end.size();
  while (i > 0 && IsPdfSpace(end[i - 1])) --i;
  if (i < 5 || end.mid(i - 5, 5) != "%%EOF") return false;
  i -= 5;
  const qsizetype afterNumber = i;
  while (i > 0 && IsPdfSpace(end[i - 1])) --i;
  if (i == afterNumber) return false;
  const qsizetype numberEnd = i;
  while (i > 0 && end[i - 1] >= '0' && end[i - 1] <= '9') --i;
  if (i == numberEnd) return false;
  const qsizetype beforeNumber = i;
  while (i > 0 && IsPdfSpace(end[i - 1])) --i;
  return i != beforeNumber && i >= 9 && end.mid(i - 9, 9) == "startxref";
}

// Whether the bytes of the file open as `fd` from `from` to `size` hold the closing lines of
// a whole update anywhere, whatever follows them. nullopt on a read error.
std::optional<bool> HoldsAnUpdateEnd(int fd, int64_t from, int64_t size) {
  constexpr int64_t kPiece = 1 << 20;
  for (int64_t at = from; at < size; at += kPiece) {
    // Each piece is read with the bytes before it that closing lines ending in it can take.
    const int64_t start = std::max(from, at - kUpdateEndBytes);
    const std::optional<QByteArray> piece = ReadAt(fd, std::min(size, at + kPiece) - start, start);
    if (!piece) return std::nullopt;
    for (qsizetype eof = piece->indexOf("%%EOF", std::max<int64_t>(0, at - start - 4)); eof >= 0;
         eof = piece->indexOf("%%EOF", eof + 1))
      if (ClosesAnUpdate(piece->left(eof + 5))) return true;
  }
  return false;
}

enum class Verdict { Leave, Cut, Unknown };

// What to do with the file open as `fd` that `r` names: cut it back only when the append of
// the record is the last thing written to it and did not end.
Verdict Judge(int fd, const CAppendRecord& r) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Verdict::Unknown;
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_dev) != r.device || uint64_t(st.st_ino) != r.inode ||
      st.st_size <= r.oldLength)
    return Verdict::Leave;
  const std::optional<QByteArray> tail = ReadAt(fd, r.tail.size(), r.oldLength - r.tail.size());
  if (!tail) return Verdict::Unknown;
  if (*tail != r.tail) return Verdict::Leave;
  // The append's marker at the old length, or zeros where a power cut kept the file's new
  // length but not (all) the bytes the append wrote there: anything else is another writer's,
  // and the append had not written its marker yet.
  const QByteArray marker = r.Marker();
  const int64_t appended = int64_t(st.st_size) - r.oldLength;
  const std::optional<QByteArray> found = ReadAt(fd, std::min<int64_t>(appended, marker.size()), r.oldLength);
  if (!found) return Verdict::Unknown;
  if (found->isEmpty()) return Verdict::Leave;
  for (qsizetype i = 0; i < found->size(); ++i)
    if (found->at(i) != marker.at(i) && found->at(i) != '\0') return Verdict::Leave;
  // A whole update past the old end: the append's own, done (its closing lines go to the disk
  // only after all its other bytes), or another writer's behind the cut append. Either way the
  // file is whole as it is, and whatever follows those lines does not make it less so.
  const std::optional<bool> whole = HoldsAnUpdateEnd(fd, r.oldLength, st.st_size);
  if (!whole) return Verdict::Unknown;
  return *whole ? Verdict::Leave : Verdict::Cut;
}

// Errors after which the same open may succeed later.
bool MayPass(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == EAGAIN || error == EIO || error == EINTR;
}

// The file a record stands for is cut back when only the record's append can have written past
// its old length. False when that is so (or cannot be told now) and the file could not be cut
// back: the record is then kept.
bool UndoCutAppend(const CAppendRecord& r) {
  // Only a regular file is opened: a device or a pipe named by a record is never touched.
  struct stat st {};
  if (::stat(r.path.constData(), &st) != 0) return !MayPass(errno);
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_dev) != r.device || uint64_t(st.st_ino) != r.inode) return true;
  int fd = ::open(r.path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const bool writable = fd >= 0;
  // A file this process may not write is still looked at: when it needs no cut, its record goes.
  if (fd < 0) fd = ::open(r.path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return !MayPass(errno);
  const Verdict verdict = Judge(fd, r);
  bool settled = verdict == Verdict::Leave;
  if (verdict == Verdict::Cut && writable) settled = CutTo(fd, r.oldLength) && ::fsync(fd) == 0;
  ::close(fd);
  return settled;
}

// The record at `path` as Save wrote it: a regular file, not reached through a link, of the
// record's layout. nullopt for anything else.
std::optional<CAppendRecord> LoadRecordFile(const QString& path) {
  const int fd = ::open(FileSystemName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<QByteArray> bytes;
  constexpr int64_t kMaxRecordBytes = CAppendRecord::kHeaderBytes + CAppendRecord::kTailBytes + kMaxPathBytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxRecordBytes)
    bytes = ReadAt(fd, kMaxRecordBytes + 1, 0);
  ::close(fd);
  return bytes ? CAppendRecord::Load(*bytes) : std::nullopt;
}

}  // namespace

QByteArray CAppendRecord::Save() const {
  QByteArray bytes(kHeaderBytes, '\0');
  char* p = bytes.data();
  std::memcpy(p, kMagic, 8);
  qToLittleEndian<quint64>(device, p + 8);
  qToLittleEndian<quint64>(inode, p + 16);
  qToLittleEndian<qint64>(oldLength, p + 24);
  std::memcpy(p + 32, markerValue.constData(), size_t(std::min<qsizetype>(markerValue.size(), kMarkerValueBytes)));
  qToLittleEndian<quint32>(quint32(tail.size()), p + 48);
  qToLittleEndian<quint32>(quint32(path.size()), p + 52);
  return bytes + tail + path;
}

std::optional<CAppendRecord> CAppendRecord::Load(const QByteArray& bytes) {
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.constData(), kMagic, 8) != 0) return std::nullopt;
  const char* p = bytes.constData();
  CAppendRecord r;
  r.device = qFromLittleEndian<quint64>(p + 8);
  r.inode = qFromLittleEndian<quint64>(p + 16);
  r.oldLength = qFromLittleEndian<qint64>(p + 24);
  r.markerValue = bytes.mid(32, kMarkerValueBytes);
  const quint32 t = qFromLittleEndian<quint32>(p + 48);
  const quint32 n = qFromLittleEndian<quint32>(p + 52);
  if (r.oldLength < kMinOldLength || qint64(t) != std::min<qint64>(r.oldLength, kTailBytes) || n == 0 ||
      n > quint32(kMaxPathBytes) || bytes.size() != kHeaderBytes + qsizetype(t) + qsizetype(n))
    return std::nullopt;
  r.tail = bytes.mid(kHeaderBytes, t);
  r.path = bytes.mid(kHeaderBytes + t, n);
  if (r.path.front() != '/' || r.path.contains('\0')) return std::nullopt;
  return r;
}

QByteArray CAppendRecord::Marker() const {
  const bool lineEnded = !tail.isEmpty() && (tail.back() == '\r' || tail.back() == '\n');
  return (lineEnded ? QByteArray() : QByteArray("\r")) + kMarkerText + markerValue.toHex() + '\r';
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
  if (m_record.oldLength < CAppendRecord::kMinOldLength) return false;
  const int64_t t = std::min<int64_t>(CAppendRecord::kTailBytes, st.st_size);
  const std::optional<QByteArray> tail = ReadAt(m_fd, t, st.st_size - t);
  if (!tail || tail->size() != t) return false;
  m_record.tail = *tail;
  quint32 value[CAppendRecord::kMarkerValueBytes / 4];
  QRandomGenerator::system()->fillRange(value);
  m_record.markerValue = QByteArray(reinterpret_cast<const char*>(value), sizeof value);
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
    (void)RemoveMade(m_recordPath);  // what stays keeps its record: a later start removes it
    return false;
  }
  m_open = true;
  // The marker tells the append's bytes from those of any other writer that adds to the file
  // after this process has died.
  if (!WriteWholeAt(m_fd, m_record.Marker(), m_record.oldLength)) {
    Abandon();
    return false;
  }
  return true;
}

bool CInPlaceAppend::Sync() {
  if (!m_open) return false;
  if (::fdatasync(m_fd) != 0) {
    Abandon();
    return false;
  }
  return true;
}

bool CInPlaceAppend::Commit() {
  if (!Sync()) return false;
  // A record that stayed would cut the append back once this process has ended: when it
  // cannot go, it is emptied, and an empty record stands for nothing.
  if (!RemoveMade(m_recordPath)) {
    // The record was made empty here and then written: what was written is cut back.
    const int fd = ::open(FileSystemName(m_recordPath).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      // Committed either way: the append is on the disk, and a record that can be neither
      // removed nor emptied is out of this process's reach.
      (void)CutAppended(fd, 0);
      ::close(fd);
    }
  }
  m_open = false;
  return true;
}

void CInPlaceAppend::Abandon() {
  if (!m_open) return;
  // Shrinking needs no room, so the cut succeeds on a full volume too.
  CutTo(m_fd, m_record.oldLength);
  (void)RemoveMade(m_recordPath);  // what stays keeps its record: a later start removes it
  m_open = false;
}

bool SettleCutAppends(const QString& folder) {
  bool settled = true;
  // Links (also dangling ones) and other files that are no record are listed too, to go.
  const QStringList records =
      QDir(folder).entryList({kRecordPrefix + u'*' + kRecordSuffix}, QDir::Files | QDir::System | QDir::Hidden);
  for (const QString& name : records) {
    const QString path = QDir(folder).filePath(name);
    // A record cut while it was written stands for an append that had not begun.
    const std::optional<CAppendRecord> record = LoadRecordFile(path);
    if (record && !UndoCutAppend(*record)) {
      settled = false;
      continue;
    }
    (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
  }
  return settled;
}
