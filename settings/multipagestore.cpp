#include "settings/multipagestore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"

namespace {

constexpr qint64 kXdwMaxPageRows = 65536;
constexpr qint64 kChunk = 1 << 20;
// Cryptographic, so that no page can be made to pass for another, and among the fastest that
// Qt offers.
constexpr QCryptographicHash::Algorithm kPageDigest = QCryptographicHash::Blake2b_256;

// Page n of a record lives in the folder of the record's temporary files.
QString PagePath(const QString& tempFile, int n) {
  return QFileInfo(tempFile).absolutePath() + QStringLiteral("/page-%1.tif").arg(n, 4, 10, QLatin1Char('0'));
}

// The page's reservation: its path + ".dat", twice the page's size.
std::unique_ptr<CSparseFile> ReservePage(const QString& pagePath, qint64 size, bool* ok) {
  auto reserve = std::make_unique<CSparseFile>();
  *ok = reserve->Reserve(pagePath + QStringLiteral(".dat"), 2 * size) != 0;
  return reserve;
}

// Copies `from` into a new file at `to` (an existing name is never written through) with the
// permissions of `from`, through the copy door (which never waits on a pipe or a device). The
// complete copy is left open in `copy`, so that its state can be taken once it has its final
// name. The digest of the bytes copied; nullopt, with nothing open, when the copy failed.
std::optional<QByteArray> CopyPage(const QString& from, const QString& to, QFile& copy) {
  // The caller publishes the copy durably under the page's name: its bytes reach the disk then.
  if (!CopyFile(from, to, PublishHow::NoReplace, PublishDurability::Scratch)) return std::nullopt;
  RecordMade(to);
  copy.setFileName(to);
  if (!OpenRegularFile(copy, QIODevice::ReadOnly)) return std::nullopt;
  struct stat st {};
  const QByteArray digest = PageDigest(copy.handle());
  if (digest.isEmpty() || ::stat(FileSystemName(from).constData(), &st) != 0 ||
      ::fchmod(copy.handle(), st.st_mode & 07777) != 0) {
    copy.close();
    return std::nullopt;
  }
  return digest;
}

// The same file as noted when it was filed, whatever happened to its times and attributes.
bool IsSameFile(const struct stat& st, const CFileState& state) {
  return st.st_dev == state.device && st.st_ino == state.inode && st.st_size == state.size;
}

}  // namespace

QByteArray PageDigest(int fd) {
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  if (!buffer) return {};
  QCryptographicHash digest(kPageDigest);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer.get(), kChunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    digest.addData(QByteArrayView(buffer.get(), got));
    at += got;
  }
  return digest.result();
}

int multipageList::OpenOwnPage(qsizetype index) const {
  if (index < 0 || index >= pageFiles.size() || size_t(index) >= pageStates.size() ||
      size_t(index) >= pageDigests.size() || pageDigests[size_t(index)].isEmpty())
    return -1;
  const int fd = OpenRegularFileDescriptor(pageFiles[index], O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !IsSameFile(st, pageStates[size_t(index)]) ||
      PageDigest(fd) != pageDigests[size_t(index)]) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void multipageList::RemoveOwnPage(qsizetype index) const {
  if (index < 0 || index >= pageFiles.size() || size_t(index) >= pageStates.size()) return;
  const CFileState& state = pageStates[size_t(index)];
  const QByteArray name = FileSystemName(pageFiles[index]);
  struct stat st {};
  if (name.isEmpty() || ::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !IsSameFile(st, state)) return;
  // The proof that the page is the program's is its state and the bytes the run's note gives
  // for it (the note is written by the program alone), also for a page an ended run filed: once
  // it holds, the page is recorded and goes through the door.
  const auto removeProven = [&] {
    RecordMade(pageFiles[index]);
    (void)RemoveMade(pageFiles[index]);  // what stays keeps its record: a later start removes it
  };
  // Untouched since it was filed (or since its bytes were found to be the page's): nothing was
  // written into it (its status change time would have moved), nor was another file made on
  // its inode.
  if (CFileState::FromStat(st) == state) {
    removeProven();
    return;
  }
  // Touched since: it is the page while it holds the bytes written. The open descriptor keeps
  // its inode from going to another file, so a name that still leads there is the page's.
  const int fd = OpenOwnPage(index);
  if (fd < 0) return;
  struct stat named {};
  if (::lstat(name.constData(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) removeProven();
  ::close(fd);
}

multipageList* CMultipageStore::Find(const QString& outputName) const {
  for (auto it = m_lists.rbegin(); it != m_lists.rend(); ++it) {
    if ((*it)->outputName == outputName) return it->get();
  }
  return nullptr;
}

int CMultipageStore::FindPageCount(const QString& outputName) const {
  const multipageList* list = Find(outputName);
  return list ? static_cast<int>(list->pageFiles.size()) : 0;
}

CMultipageStore::Result CMultipageStore::AddPage(const QString& outputName, const QString& pageFile,
                                                 const Context& context) {
  qint64 filed = 0;
  for (const auto& list : m_lists) filed += list->byteTotal;
  const qint64 needed = 2 * (filed + static_cast<qint64>(GetFileSize64(pageFile)));
  const quint64 targetFree = m_freeSpace ? m_freeSpace(outputName) : GetFreeDiskSpace(outputName);
  const quint64 tempFree = m_freeSpace ? m_freeSpace(QDir::tempPath()) : GetTempFolderFreeSpace();
  if (targetFree < static_cast<quint64>(needed) || tempFree < static_cast<quint64>(needed)) {
    return Result::NoSpace;
  }
  if (context.outputFormat == 3 && m_pageHeight && m_pageHeight(pageFile) >= kXdwMaxPageRows) {
    return Result::PageTooTall;
  }

  const QString temp = GetMultipageTempFileName(outputName);
  if (temp.isEmpty()) return Result::CopyFailed;
  (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  QFile copy;
  const std::optional<QByteArray> digest = CopyPage(pageFile, temp, copy);
  if (!digest) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return Result::CopyFailed;
  }

  multipageList* list = Find(outputName);
  const bool isNew = list == nullptr;
  const int n = isNew ? 1 : static_cast<int>(list->pageFiles.size()) + 1;
  // Outputs that differ only in their extension share the folder: a page of another record
  // is never replaced, the number moves on instead.
  QString page;
  for (int k = n;; ++k) {
    page = PagePath(temp, k);
    // On the disk with its name before the note names it: a note never names a page a power
    // cut took back.
    if (PublishFile(temp, page, PublishHow::NoReplace)) break;
    if (!QFileInfo::exists(page) || k - n > 9999) {
      (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
      return Result::CopyFailed;
    }
  }
  // The copy made under the temporary name is the page now: the program's to remove.
  RecordMade(page);
  // The page is known by its state and digest from now on. The state is taken through the open
  // copy once nothing more is done to the file: the rename moved its status change time.
  const std::optional<CFileState> written = CFileState::Of(copy.handle());
  copy.close();
  if (!written) {
    (void)RemoveMade(page);  // what stays keeps its record: a later start removes it
    return Result::CopyFailed;
  }
  const qint64 size = written->size;
  if (isNew) {
    auto fresh = std::make_unique<multipageList>();
    fresh->outputName = outputName;
    m_lists.push_back(std::move(fresh));
    list = m_lists.back().get();
  }
  if (isNew) list->note = CWaitingPagesNote::Start(outputName);
  if (list->note) list->note->AddPage(page, *digest, size);
  list->byteTotal += size;
  list->pageFiles.append(page);
  list->pageStates.push_back(*written);
  list->pageDigests.push_back(*digest);
  bool reserved = false;
  list->pageReserves.push_back(ReservePage(page, size, &reserved));
  if (!reserved) return Result::ReserveFailed;

  if (isNew) {
    const qint64 length = context.heldTargetLength > 0 ? context.heldTargetLength : size;
    list->reserve.Reserve(GetWorkTempFileName(), 2 * length);
  }
  return Result::Filed;
}

void CMultipageStore::AdoptWaitingPages(CAbandonedPages& waiting) {
  auto list = std::make_unique<multipageList>();
  list->outputName = waiting.target;
  for (qsizetype i = 0; i < waiting.pages.size(); ++i) {
    const QString& page = waiting.pages[i];
    struct stat st {};
    const QByteArray name = FileSystemName(page);
    const qint64 noted = size_t(i) < waiting.sizes.size() ? waiting.sizes[size_t(i)] : -1;
    // Only a regular file of the size the run wrote can be the page: anything else is refused
    // before a byte of it is read.
    const bool candidate = !name.isEmpty() && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                           qint64(st.st_size) == noted;
    CFileState state;
    if (candidate) {
      state = CFileState::FromStat(st);
      // Not the state the run filed it in: its bytes show whether it is the page.
      state.changed = timespec{};
    }
    list->pageFiles.append(page);
    list->pageStates.push_back(state);
    // The bytes the run wrote, as its note gives them: a page without them is not joined.
    list->pageDigests.push_back(size_t(i) < waiting.digests.size() ? waiting.digests[size_t(i)] : QByteArray());
    list->byteTotal += candidate ? qint64(st.st_size) : 0;
  }
  list->note = waiting.TakeNote();
  m_lists.push_back(std::move(list));
}
