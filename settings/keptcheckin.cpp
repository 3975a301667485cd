#include "settings/keptcheckin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"

namespace {

constexpr char kListName[] = "pages.txt";
constexpr char kMagic[] = "Pellaro6 kept check-in 1";
constexpr char kFolderPrefix[] = "checkin-";

QByteArray Encoded(const QString& text) { return QUrl::toPercentEncoding(text); }
QString Decoded(const QByteArray& bytes) { return QUrl::fromPercentEncoding(bytes); }

// A plain name inside the kept folder: the list never reaches elsewhere.
bool IsPlainName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String("..") && name != QLatin1String(".");
}

// `from` under the kept name `to`, on the disk: a second name of the same file where both are on
// one volume, else a copy written beside `to` under a hidden name, synced and published. False
// when `to` was not given (a name given without its folder reaching the disk counts as not given,
// and is removed with the folder's other spares).
bool KeepPage(const QString& from, const QString& to) {
  if (PublishFile(from, to, PublishHow::Link)) return true;
  if (errno == EEXIST || QFileInfo::exists(to)) return false;
  return CopyFile(from, to, PublishHow::NoReplace);
}

// The list at `folder`, read into `kept`; false when there is none. `ended`: the check-in ended.
bool ReadList(CKeptCheckin& kept, bool* ended) {
  *ended = false;
  const QString listPath = kept.folder + QLatin1String(kListName);
  const QFileInfo listInfo(listPath);
  QFile file(listPath);
  if (listInfo.isSymLink() || !listInfo.isFile() || !OpenFile(file, QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = file.readAll().split('\n');
  bool valid = !lines.isEmpty() && lines.first() == kMagic;
  for (qsizetype i = 1; valid && i < lines.size(); ++i) {
    const QList<QByteArray> cells = lines[i].split('\t');
    if (lines[i].isEmpty()) continue;
    if (cells[0] == "job" && cells.size() == 2) {
      kept.jobPath = Decoded(cells[1]);
    } else if (cells[0] == "out" && cells.size() == 2) {
      kept.outputFolder = Decoded(cells[1]);
    } else if (cells[0] == "colour" && cells.size() == 2) {
      kept.colorMode = cells[1].toInt();
    } else if (cells[0] == "row" && cells.size() == 6) {
      CKeptCheckinRow row;
      row.csvRow = cells[1].toInt(&valid);
      row.multipage = cells[2] == "1";
      row.printOnCheckout = cells[3] == "1";
      row.colorScan = cells[4] == "1";
      row.saveName = Decoded(cells[5]);
      kept.rows.append(row);
    } else if (cells[0] == "page" && cells.size() == 2 && !kept.rows.isEmpty()) {
      const QString name = Decoded(cells[1]);
      valid = IsPlainName(name);
      kept.rows.last().pages << kept.folder + name;
    } else if ((cells[0] == "spare" || cells[0] == "gone") && cells.size() == 2) {
      const QString name = Decoded(cells[1]);
      valid = IsPlainName(name);
      (cells[0] == "gone" ? kept.gonePages : kept.spare) << kept.folder + name;
    } else if (cells[0] == "ended" && cells.size() == 1) {
      *ended = true;
    } else {
      valid = false;
    }
  }
  if (!valid || kept.jobPath.isEmpty()) kept.jobPath.clear();
  if (!valid) {
    kept.rows.clear();
    kept.spare.clear();
    kept.gonePages.clear();
    *ended = false;
  }
  return true;
}

// Removes what the list of `kept` names, then the list, then the folder. True when all went.
bool RemoveListed(const CKeptCheckin& kept) {
  bool all = true;
  for (const CKeptCheckinRow& row : kept.rows)
    for (const QString& page : row.pages) all = RemoveProgramRecord(page) && all;
  for (const QString& page : kept.spare + kept.gonePages) all = RemoveProgramRecord(page) && all;
  if (!all) return false;
  return RemoveProgramRecord(kept.folder + QLatin1String(kListName)) && RemoveProgramRecord(QDir::cleanPath(kept.folder));
}

// The list of `kept` as a start leaves it: the rows not in `skipRows`, as going the pages
// `gone`, and the spares it had.
QByteArray ListText(const CKeptCheckin& kept, const QList<int>& skipRows, const QStringList& gone) {
  QByteArray list = QByteArray(kMagic) + '\n';
  list += "job\t" + Encoded(kept.jobPath) + '\n';
  list += "out\t" + Encoded(kept.outputFolder) + '\n';
  list += "colour\t" + QByteArray::number(kept.colorMode) + '\n';
  for (const QString& page : gone) list += "gone\t" + Encoded(QFileInfo(page).fileName()) + '\n';
  for (int r = 0; r < kept.rows.size(); ++r) {
    if (skipRows.contains(r)) continue;
    const CKeptCheckinRow& row = kept.rows[r];
    list += "row\t" + QByteArray::number(row.csvRow) + '\t' + QByteArray::number(row.multipage ? 1 : 0) + '\t' +
            QByteArray::number(row.printOnCheckout ? 1 : 0) + '\t' + QByteArray::number(row.colorScan ? 1 : 0) + '\t' +
            Encoded(row.saveName) + '\n';
    for (const QString& page : row.pages) list += "page\t" + Encoded(QFileInfo(page).fileName()) + '\n';
  }
  for (const QString& page : kept.spare) list += "spare\t" + Encoded(QFileInfo(page).fileName()) + '\n';
  return list;
}

}  // namespace

QStringList CheckedInPages(const tagCheckin& job, bool* multipage) {
  *multipage = false;
  if (job.multipageOpen) {
    // Pages read again in a re-check-in take the place of the earlier ones at its end; pages
    // still being collected are the job's pages once collecting ends.
    const QStringList pages = job.recheckinPages.isEmpty() ? job.collectedPages : job.recheckinPages;
    if (job.state == JOBSTATE_NOTDONE && job.collectedPages.isEmpty()) return {};
    *multipage = pages.size() > 1;
    return pages;
  }
  // A job skipped in a re-check-in keeps the page it had; one skipped in a check-in has none (a
  // page it names was given up before it was checked in).
  const bool checkedIn = job.state == JOBSTATE_DONE || job.state == JOBSTATE_RECHECKIN ||
                         (job.state == JOBSTATE_SKIPPED && job.recheckinRequested);
  if (!checkedIn) return {};
  const QString last = job.GetLastScannedFile();
  return last.isEmpty() ? QStringList() : QStringList{last};
}

QString GetKeptCheckinFolder() {
  const QString folder = GetAppDataFolder() + QStringLiteral("/job/kept");
  QDir().mkpath(folder);
  return folder + u'/';
}

CCheckinKeeper::CCheckinKeeper() = default;

CCheckinKeeper::~CCheckinKeeper() = default;

QString CCheckinKeeper::Folder() const { return m_folder ? m_folder->Path() + u'/' : QString(); }

QString CCheckinKeeper::NewName(const QString& page) {
  const QString suffix = QFileInfo(page).suffix();
  return QStringLiteral("page-%1").arg(++m_next, 6, 10, QLatin1Char('0')) + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

bool CCheckinKeeper::RemoveName(const QString& name) { return RemoveProgramRecord(Folder() + name); }

QByteArray CCheckinKeeper::List(bool ended) const {
  QByteArray list = QByteArray(kMagic) + '\n';
  list += "job\t" + Encoded(m_jobPath) + '\n';
  list += "out\t" + Encoded(m_outputFolder) + '\n';
  list += "colour\t" + QByteArray::number(m_colorMode) + '\n';
  QStringList listed;
  for (const CKeptCheckinRow& row : m_rows) {
    list += "row\t" + QByteArray::number(row.csvRow) + '\t' + QByteArray::number(row.multipage ? 1 : 0) + '\t' +
            QByteArray::number(row.printOnCheckout ? 1 : 0) + '\t' + QByteArray::number(row.colorScan ? 1 : 0) + '\t' +
            Encoded(row.saveName) + '\n';
    for (const QString& page : row.pages) {
      list += "page\t" + Encoded(m_names.value(page)) + '\n';
      listed << m_names.value(page);
    }
  }
  QStringList spare = m_reserved + m_left;
  for (const QString& name : m_names)
    if (!listed.contains(name)) spare << name;
  spare.sort();
  for (const QString& name : spare) list += "spare\t" + Encoded(name) + '\n';
  if (ended) list += "ended\n";
  return list;
}

bool CCheckinKeeper::WriteList(bool ended) {
  const QByteArray list = List(ended);
  if (list == m_written) return true;
  if (!WriteFileAtomically(Folder() + QLatin1String(kListName), list)) return false;
  m_written = list;
  return true;
}

bool CCheckinKeeper::Update(const QString& jobPath, const QString& outputFolder, int colorMode, const CCheckinjob& jobs) {
  std::lock_guard lock(m_mutex);
  if (m_ended) return false;
  m_jobPath = jobPath;
  m_outputFolder = outputFolder;
  m_colorMode = colorMode;
  return UpdateLocked(jobs);
}

bool CCheckinKeeper::Update(const CCheckinjob& jobs) {
  std::lock_guard lock(m_mutex);
  if (m_ended) return false;
  return UpdateLocked(jobs);
}

bool CCheckinKeeper::UpdateLocked(const CCheckinjob& jobs) {
  QList<CKeptCheckinRow> rows;
  for (int i = 0; i < jobs.GetSize(); ++i) {
    const tagCheckin* job = jobs.GetJob(i);
    if (!job) continue;
    // The page being read is not checked in yet: the job's rows stay as they were.
    if (job->state == JOBSTATE_SCANNING) {
      for (const CKeptCheckinRow& row : m_rows)
        if (row.csvRow == job->csvRow) rows.append(row);
      continue;
    }
    CKeptCheckinRow row;
    row.pages = CheckedInPages(*job, &row.multipage);
    // A kept page stays kept when its work folder's name is gone.
    row.pages.removeIf([&](const QString& page) { return !m_names.contains(page) && !QFileInfo(page).isFile(); });
    if (row.pages.isEmpty()) continue;
    row.csvRow = job->csvRow;
    row.saveName = job->saveName;
    row.printOnCheckout = job->printOnCheckout != 0;
    row.colorScan = job->colorScan != 0;
    rows.append(row);
  }

  bool ok = true;
  QStringList fresh;
  for (const CKeptCheckinRow& row : rows)
    for (const QString& page : row.pages)
      if (!m_names.contains(page) && !fresh.contains(page)) fresh << page;
  if (!fresh.isEmpty()) {
    if (!m_folder) {
      const QString parent = GetKeptCheckinFolder();
      m_folder = CHeldFolder::Make(parent, QLatin1String(kFolderPrefix));
      if (!m_folder || !SyncFolder(parent)) return false;
    }
    // Every file of the folder is named in its list before it is made: a name reserved by the
    // last list is taken, others are listed first.
    QStringList names;
    bool listFirst = false;
    for (const QString& page : fresh) {
      const QString suffix = QFileInfo(page).suffix();
      const auto reserved = std::find_if(m_reserved.begin(), m_reserved.end(), [&](const QString& name) {
        return QFileInfo(name).suffix() == suffix && !names.contains(name);
      });
      if (reserved != m_reserved.end()) {
        names << *reserved;
      } else {
        names << NewName(page);
        m_reserved << names.last();
        listFirst = true;
      }
    }
    if (listFirst && !WriteList(false)) {
      for (const QString& name : names) m_reserved.removeOne(name);
      return false;
    }
    for (qsizetype i = 0; i < fresh.size(); ++i) {
      m_reserved.removeOne(names[i]);
      if (KeepPage(fresh[i], Folder() + names[i])) {
        m_names.insert(fresh[i], names[i]);
      } else {
        m_left << names[i];
        ok = false;
      }
    }
    // The next page finds its name listed.
    if (m_reserved.isEmpty()) m_reserved << NewName(fresh.last());
  }
  if (!m_folder) return ok;
  // Only what is on the disk is listed.
  for (CKeptCheckinRow& row : rows) row.pages.removeIf([&](const QString& page) { return !m_names.contains(page); });
  rows.removeIf([](const CKeptCheckinRow& row) { return row.pages.isEmpty(); });
  m_rows = rows;
  if (!WriteList(false)) return false;

  // A page no row names goes once the job list has removed its work folder's name of it: its
  // earlier page stays while a re-check-in may still be cancelled. Each stays listed as a spare
  // until the next list.
  QStringList named;
  for (const CKeptCheckinRow& row : m_rows) named += row.pages;
  for (auto it = m_names.begin(); it != m_names.end();) {
    if (!named.contains(it.key()) && !QFileInfo::exists(it.key()) && RemoveName(it.value())) it = m_names.erase(it);
    else ++it;
  }
  m_left.removeIf([&](const QString& name) { return RemoveName(name); });
  return ok;
}

void CCheckinKeeper::End() {
  std::lock_guard lock(m_mutex);
  const bool first = !m_ended;
  m_ended = true;
  if (!m_folder) return;
  // Marked ended before anything goes: a start after a kill writes none of it, and removes it.
  if (first && !WriteList(true)) {
    m_endedUnwritten = true;
    return;
  }
  if (m_endedUnwritten) return;
  for (auto it = m_names.begin(); it != m_names.end();) {
    if (RemoveName(it.value())) it = m_names.erase(it);
    else ++it;
  }
  m_left.removeIf([&](const QString& name) { return RemoveName(name); });
  m_reserved.removeIf([&](const QString& name) { return RemoveName(name); });
  if (!m_names.isEmpty() || !m_left.isEmpty() || !m_reserved.isEmpty()) return;
  if (RemoveName(QLatin1String(kListName)) && RemoveProgramRecord(m_folder->Path())) m_folder.reset();
}

QList<CKeptCheckin> ReadKeptCheckins() {
  QList<CKeptCheckin> all;
  const QString parent = GetKeptCheckinFolder();
  const QFileInfoList folders = QDir(parent).entryInfoList({QLatin1String(kFolderPrefix) + u'*'},
                                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Time | QDir::Reversed);
  for (const QFileInfo& info : folders) {
    if (info.isSymLink() || !info.isDir()) continue;
    const QString path = info.absoluteFilePath();
    // A folder a running process holds is the kept folder of a check-in that goes on.
    const int fd = ::open(FileSystemName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (!TryHold(fd)) {
      ::close(fd);
      continue;
    }
    CKeptCheckin kept;
    kept.folder = path + u'/';
    bool ended = false;
    const bool listed = ReadList(kept, &ended);
    if (!listed && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
      (void)RemoveProgramRecord(path);  // made, and ended before its first page; tried again at each start
    } else if (ended) {
      RemoveListed(kept);  // a check-in that ended: its pages are in their files, or given up
    } else {
      all.append(kept);  // a folder without a readable list is told, never acted on
    }
    ::close(fd);
  }
  return all;
}

void RemoveKeptCheckin(const CKeptCheckin& kept) {
  if (kept.jobPath.isEmpty()) return;
  RemoveListed(kept);
}

bool RemoveKeptCheckinRows(const CKeptCheckin& kept, const QList<int>& gone) {
  if (kept.jobPath.isEmpty()) return false;
  bool anyLeft = false;
  for (int r = 0; r < kept.rows.size() && !anyLeft; ++r) anyLeft = !gone.contains(r);
  if (!anyLeft) {
    RemoveKeptCheckin(kept);
    return true;
  }
  QStringList pages = kept.gonePages;
  for (int r : gone)
    if (r >= 0 && r < kept.rows.size()) pages += kept.rows[r].pages;
  if (pages.isEmpty()) return true;
  // The pages stay named until they are gone: the list first names them as going.
  const QString list = kept.folder + QLatin1String(kListName);
  if (!WriteFileAtomically(list, ListText(kept, gone, pages))) return false;
  bool removed = true;
  for (const QString& page : pages) removed = RemoveProgramRecord(page) && removed;
  // A list that still names the removed pages is read again as naming pages that are gone.
  if (removed) (void)WriteFileAtomically(list, ListText(kept, gone, {}));
  return true;
}
