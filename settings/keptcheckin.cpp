#include "settings/keptcheckin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"

namespace {

constexpr char kListName[] = "pages.txt";
constexpr char kMagic[] = "Pellaro6 kept check-in 1";
constexpr char kFolderPrefix[] = "checkin-";
// A list longer than this is no list a check-in made, and is not read. A check-in lists one
// line per page (some 50 bytes with its identity) and one per row (at most about 1.2 KB, with
// the longest save name percent-encoded): 16 MiB holds 10,000 rows of the longest names with
// their pages, or 65,535 pages (the most one TIFF or PDF output takes) five times over, far
// more than one check-in scans sheet by sheet.
constexpr qint64 kMaxListBytes = qint64(16) << 20;
// Beside each kept folder, the record of what starts told of it.
constexpr char kToldSuffix[] = ".told";
// More than any record of a few notices holds: damage, read as nothing told.
constexpr qint64 kMaxToldBytes = 1 << 20;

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

// The list's line of the kept page `name` known by `identity`.
QByteArray PageLine(const QString& name, const QByteArray& identity) {
  return "page\t" + Encoded(name) + (identity.isEmpty() ? QByteArray() : '\t' + identity) + '\n';
}

// Whether `page`, listed with `identity`, is the file the keeper made there: a regular file (a
// link is not followed) on the kept folder's volume `device` with that identity. A list written
// before pages carried their identity proves less: a regular file of that one name.
bool IsKeptPage(const QString& page, const QByteArray& identity, dev_t device) {
  struct stat st {};
  if (::lstat(FileSystemName(page).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != device) return false;
  return identity.isEmpty() ? st.st_nlink == 1 : KeptPageIdentity(page) == identity;
}

// The list at `folder`, read into `kept`; false when there is none. `ended`: the check-in ended.
// A list too long for any check-in, or one that cannot be read, is read as a damaged list.
bool ReadList(CKeptCheckin& kept, bool* ended) {
  *ended = false;
  const QString listPath = kept.folder + QLatin1String(kListName);
  const QFileInfo listInfo(listPath);
  if (listInfo.isSymLink() || !listInfo.isFile()) return false;
  // Its size is looked at before anything is read.
  const std::optional<QByteArray> text = ReadRegularFile(listPath, kMaxListBytes);
  const QByteArrayView all = text ? QByteArrayView(*text) : QByteArrayView();
  qsizetype at = 0;
  const auto nextLine = [&]() {
    qsizetype end = all.indexOf('\n', at);
    if (end < 0) end = all.size();
    const QByteArrayView line = all.sliced(at, end - at);
    at = end + 1;
    return line;
  };
  bool valid = text && nextLine() == kMagic;
  while (valid && at <= all.size()) {
    const QByteArrayView line = nextLine();
    if (line.isEmpty()) continue;
    const QList<QByteArray> cells = line.toByteArray().split('\t');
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
    } else if (cells[0] == "page" && (cells.size() == 2 || cells.size() == 3) && !kept.rows.isEmpty()) {
      const QString name = Decoded(cells[1]);
      valid = IsPlainName(name);
      kept.rows.last().pages << kept.folder + name;
      kept.rows.last().pageIds << cells.value(2);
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

// True when something has the name `path` (a link is not followed).
bool Present(const QString& path) {
  struct stat st {};
  return ::lstat(FileSystemName(path).constData(), &st) == 0 || errno != ENOENT;
}

// Removes what the list of `kept` names; then, when the folder holds nothing else, the list and
// the folder (what the list does not name stays, and the list with it). True when the folder
// is gone. `stuck`: the named files that stayed.
bool RemoveListed(const CKeptCheckin& kept, QStringList* stuck) {
  QStringList named = kept.spare + kept.gonePages;
  for (const CKeptCheckinRow& row : kept.rows) named += row.pages;
  for (const QString& file : named)
    if (!RemoveProgramRecord(file)) *stuck << file;
  const QString folder = QDir::cleanPath(kept.folder);
  if (!stuck->isEmpty() ||
      QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) != QStringList{QLatin1String(kListName)})
    return !Present(folder);
  return RemoveProgramRecord(kept.folder + QLatin1String(kListName)) && RemoveProgramRecord(folder);
}

// The record of what starts told of the kept folder `folder`.
QString ToldPath(const QString& folder) { return QDir::cleanPath(folder) + QLatin1String(kToldSuffix); }

QStringList ReadTold(const QString& folder) {
  const QString path = ToldPath(folder);
  const QFileInfo info(path);
  QFile file(path);
  if (info.isSymLink() || !info.isFile() || info.size() > kMaxToldBytes || !OpenFile(file, QIODevice::ReadOnly)) return {};
  QStringList told;
  for (const QByteArray& line : file.read(kMaxToldBytes).split('\n'))
    if (!line.isEmpty()) told << Decoded(line);
  return told;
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
    for (qsizetype p = 0; p < row.pages.size(); ++p) list += PageLine(QFileInfo(row.pages[p]).fileName(), row.pageIds.value(p));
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

QByteArray KeptPageIdentity(const QString& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, FileSystemName(path).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0 ||
      !(sx.stx_mask & STATX_TYPE) || !S_ISREG(sx.stx_mode) || !(sx.stx_mask & STATX_INO))
    return {};
  QByteArray id = QByteArray::number(quint64(sx.stx_ino));
  // An inode number alone is given again to the next file made once this one is gone.
  if (sx.stx_mask & STATX_BTIME)
    id += '/' + QByteArray::number(qint64(sx.stx_btime.tv_sec)) + '.' + QByteArray::number(sx.stx_btime.tv_nsec);
  return id;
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
      list += PageLine(m_names.value(page), m_ids.value(m_names.value(page)));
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
        m_ids.insert(names[i], KeptPageIdentity(Folder() + names[i]));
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
    // A folder a running process holds is the kept folder of a check-in that goes on, or one
    // another start is writing and tells of.
    const int fd = ::open(FileSystemName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (!TryHold(fd)) {
      ::close(fd);
      continue;
    }
    CKeptCheckin kept;
    kept.hold = std::shared_ptr<const int>(new int(fd), [](const int* held) {
      ::close(*held);
      delete held;
    });
    kept.folder = path + u'/';
    kept.told = ReadTold(kept.folder);
    bool ended = false;
    if (!ReadList(kept, &ended)) {
      // Made, and ended before its list was written: what that run made in it went with the
      // run's ledger.
      if (QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) && RemoveProgramRecord(path))
        continue;
      kept.leftover = true;
    } else if (ended || (!kept.jobPath.isEmpty() && kept.rows.isEmpty())) {
      // Nothing to write: a check-in that ended (its pages are in their files, or given up), or
      // one killed while it kept its first page (the list names it, or its name, as a spare).
      if (RemoveListed(kept, &kept.stuck)) continue;
      kept.leftover = true;
      kept.rows.clear();
    } else {
      // A row is written only from the very files the keeper made.
      struct stat folder {};
      const bool stated = ::fstat(fd, &folder) == 0;
      for (CKeptCheckinRow& row : kept.rows)
        for (qsizetype p = 0; p < row.pages.size(); ++p)
          if (!stated || !IsKeptPage(row.pages[p], row.pageIds.value(p), folder.st_dev)) row.notKept << row.pages[p];
    }
    // A folder without a readable list is told, never acted on.
    all.append(kept);
  }
  // The records of what was told of folders that are gone.
  for (const QFileInfo& told : QDir(parent).entryInfoList({QLatin1String(kFolderPrefix) + u'*' + QLatin1String(kToldSuffix)},
                                                         QDir::Files | QDir::Hidden | QDir::System)) {
    const QString path = told.absoluteFilePath();
    // Left for the next start when it cannot go: it tells only of a folder that is gone.
    if (!Present(path.chopped(int(qstrlen(kToldSuffix))))) (void)RemoveProgramRecord(path);
  }
  return all;
}

bool RemoveKeptCheckin(const CKeptCheckin& kept) {
  QList<int> rows;
  for (int r = 0; r < kept.rows.size(); ++r) rows << r;
  return RemoveKeptCheckinRows(kept, rows).isEmpty() && !Present(QDir::cleanPath(kept.folder));
}

QStringList RemoveKeptCheckinRows(const CKeptCheckin& kept, const QList<int>& gone) {
  QStringList pages = kept.gonePages;
  for (int r : gone)
    if (r >= 0 && r < kept.rows.size()) pages += kept.rows[r].pages;
  if (kept.jobPath.isEmpty()) return pages;
  bool anyLeft = false;
  for (int r = 0; r < kept.rows.size() && !anyLeft; ++r) anyLeft = !gone.contains(r);
  // The pages stay named until they are gone: the list first names them as going.
  const QString list = kept.folder + QLatin1String(kListName);
  if (!pages.isEmpty() && !WriteFileAtomically(list, ListText(kept, gone, pages))) return pages;
  QStringList stuck;
  for (const QString& page : pages)
    if (!RemoveProgramRecord(page)) stuck << page;
  if (anyLeft || !stuck.isEmpty()) {
    // The list names what stayed. Left unwritten, it names as going pages that are gone, which
    // the next removal finds gone.
    if (stuck.size() != pages.size()) (void)WriteFileAtomically(list, ListText(kept, gone, stuck));
    return stuck;
  }
  // No row left, and its pages gone: the spares, the list and the folder go.
  CKeptCheckin rest;
  rest.folder = kept.folder;
  rest.spare = kept.spare;
  // A folder that stays holds what its list does not name; the next start finds it.
  (void)RemoveListed(rest, &stuck);
  return stuck;
}

bool RecordToldOfKeptCheckin(const CKeptCheckin& kept, const QStringList& told) {
  const QString path = ToldPath(kept.folder);
  if (told.isEmpty() || !Present(QDir::cleanPath(kept.folder))) return RemoveProgramRecord(path);
  if (ReadTold(kept.folder) == told) return true;
  QByteArray record;
  for (const QString& text : told) record += Encoded(text) + '\n';
  return WriteFileAtomically(path, record);
}
