#include "settings/multipagestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/filesystemname.h"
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

}  // namespace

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
  if (!CopyFile(pageFile, temp)) {
    QFile::remove(temp);
    return Result::CopyFailed;
  }
  const qint64 size = QFileInfo(temp).size();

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
  if (isNew) {
    auto fresh = std::make_unique<multipageList>();
    fresh->outputName = outputName;
    m_lists.push_back(std::move(fresh));
    list = m_lists.back().get();
  }
  list->byteTotal += size;
  list->pageFiles.append(page);
  bool reserved = false;
  list->pageReserves.push_back(ReservePage(page, size, &reserved));
  if (!reserved) return Result::ReserveFailed;

  if (isNew) {
    const qint64 length = context.heldTargetLength > 0 ? context.heldTargetLength : size;
    list->reserve.Reserve(GetWorkTempFileName(), 2 * length);
  }
  return Result::Filed;
}
