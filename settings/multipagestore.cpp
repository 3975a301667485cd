#include "settings/multipagestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "platform/filesystemname.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"

namespace {

constexpr qint64 kXdwMaxPageRows = 65536;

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
// permissions of `from`. The complete copy is left open in `copy`, so that its state can be
// taken once it has its final name; false, with nothing open, when the copy failed.
bool CopyPage(const QString& from, const QString& to, QFile& copy) {
  QFile source(from);
  if (!OpenRegularFile(source, QIODevice::ReadOnly)) return false;
  copy.setFileName(to);
  if (!OpenRegularFile(copy, QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  constexpr qint64 kChunk = 1 << 20;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunk]);
  bool ok = buffer != nullptr;
  while (ok) {
    const qint64 got = source.read(buffer.get(), kChunk);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = copy.write(buffer.get(), got) == got;
  }
  struct stat st {};
  ok = ok && copy.flush() && ::fstat(source.handle(), &st) == 0 && ::fchmod(copy.handle(), st.st_mode & 07777) == 0;
  if (!ok) copy.close();
  return ok;
}

bool IsState(const struct stat& st, const CFileState& state) { return CFileState::FromStat(st) == state; }

}  // namespace

int multipageList::OpenOwnPage(qsizetype index) const {
  if (index < 0 || index >= pageFiles.size() || size_t(index) >= pageStates.size()) return -1;
  const int fd = OpenRegularFileDescriptor(pageFiles[index], O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !IsState(st, pageStates[size_t(index)])) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void multipageList::RemoveOwnPage(qsizetype index) const {
  if (index < 0 || index >= pageFiles.size() || size_t(index) >= pageStates.size()) return;
  const QByteArray name = FileSystemName(pageFiles[index]);
  struct stat st {};
  if (!name.isEmpty() && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
      IsState(st, pageStates[size_t(index)]))
    ::unlink(name.constData());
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
  QFile::remove(temp);
  QFile copy;
  if (!CopyPage(pageFile, temp, copy)) {
    QFile::remove(temp);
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
    if (RenameNoReplace(temp, page)) break;
    if (!QFileInfo::exists(page) || k - n > 9999) {
      QFile::remove(temp);
      return Result::CopyFailed;
    }
  }
  // The page is known by its state from now on. It is taken through the open copy once nothing
  // more is done to the file: the rename moved its status change time.
  const std::optional<CFileState> written = CFileState::Of(copy.handle());
  copy.close();
  if (!written) {
    QFile::remove(page);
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
  if (list->note) list->note->AddPage(page);
  list->byteTotal += size;
  list->pageFiles.append(page);
  list->pageStates.push_back(*written);
  bool reserved = false;
  list->pageReserves.push_back(ReservePage(page, size, &reserved));
  if (!reserved) return Result::ReserveFailed;

  if (isNew) {
    const qint64 length = context.heldTargetLength > 0 ? context.heldTargetLength : size;
    list->reserve.Reserve(GetWorkTempFileName(), 2 * length);
  }
  return Result::Filed;
}

void CMultipageStore::AdoptWaitingPages(const QString& outputName, const QStringList& pages) {
  auto list = std::make_unique<multipageList>();
  list->outputName = outputName;
  for (const QString& page : pages) {
    struct stat st {};
    const QByteArray name = FileSystemName(page);
    const bool regular = !name.isEmpty() && ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
    // A page that is gone or no regular file has no state any file could match: the join
    // refuses the record on it.
    list->pageFiles.append(page);
    list->pageStates.push_back(regular ? CFileState::FromStat(st) : CFileState{});
    list->byteTotal += regular ? qint64(st.st_size) : 0;
  }
  m_lists.push_back(std::move(list));
}
