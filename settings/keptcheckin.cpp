#include "settings/keptcheckin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"

namespace {

constexpr char kListName[] = "pages.txt";
constexpr char kMagic[] = "Pellaro6 kept check-in 1";
constexpr char kFolderTemplate[] = "checkin-XXXXXX";

QByteArray Encoded(const QString& text) { return QUrl::toPercentEncoding(text); }
QString Decoded(const QByteArray& bytes) { return QUrl::fromPercentEncoding(bytes); }

// The pages the check-in's end writes for `job`; empty when it writes none for it.
QStringList OutputPages(const tagCheckin& job, bool* multipage) {
  *multipage = false;
  if (job.multipageOpen) {
    // Pages read again in a re-check-in take the place of the earlier ones at its end; pages
    // still being collected are the job's pages once collecting ends.
    const QStringList pages = job.recheckinPages.isEmpty() ? job.collectedPages : job.recheckinPages;
    if (job.state == JOBSTATE_NOTDONE && job.collectedPages.isEmpty()) return {};
    *multipage = pages.size() > 1;
    return pages;
  }
  // A single-page job not done has at most the page of a scan that was stopped.
  if (job.state != JOBSTATE_DONE && job.state != JOBSTATE_RECHECKIN && job.state != JOBSTATE_SKIPPED) return {};
  const QString last = job.GetLastScannedFile();
  return last.isEmpty() ? QStringList() : QStringList{last};
}

// `from` under `to`, on the disk; a copy where the two are on different file systems.
bool MovePage(const QString& from, const QString& to) {
  if (!SyncToDisk(from)) return false;
  if (PublishFile(from, to, PublishHow::NoReplace)) return true;
  return QFile::copy(from, to) && SyncToDisk(to);
}

bool IsPlainName(const QString& name) {
  return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String("..") && name != QLatin1String(".");
}

// The list of `kept` naming the rows not in `skipRows` and, as going, the pages `gone`.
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
  return list;
}

}  // namespace

QString GetKeptCheckinFolder() {
  const QString folder = GetAppDataFolder() + QStringLiteral("/job/kept");
  QDir().mkpath(folder);
  return folder + u'/';
}

bool KeepCheckinPages(const QString& jobPath, const QString& outputFolder, int colorMode, CCheckinjob& jobs) {
  struct Row {
    tagCheckin* job;
    bool multipage;
    QStringList pages;
  };
  QList<Row> rows;
  for (int i = 0; i < jobs.GetSize(); ++i) {
    tagCheckin* job = jobs.GetJob(i);
    bool multipage = false;
    QStringList pages = job ? OutputPages(*job, &multipage) : QStringList();
    pages.removeIf([](const QString& page) { return !QFileInfo(page).isFile(); });
    if (!pages.isEmpty()) rows.append({job, multipage, pages});
  }
  if (rows.isEmpty()) return true;

  const QString parent = GetKeptCheckinFolder();
  QTemporaryDir made(parent + QLatin1String(kFolderTemplate));
  if (!made.isValid() || !SyncFolder(parent)) return false;
  made.setAutoRemove(false);
  const QString folder = made.path() + u'/';
  QByteArray list = QByteArray(kMagic) + '\n';
  list += "job\t" + Encoded(jobPath) + '\n';
  list += "out\t" + Encoded(outputFolder) + '\n';
  list += "colour\t" + QByteArray::number(colorMode) + '\n';
  QStringList moved;
  bool ok = true;
  for (int r = 0; r < rows.size() && ok; ++r) {
    const tagCheckin& job = *rows[r].job;
    list += "row\t" + QByteArray::number(job.csvRow) + '\t' + QByteArray::number(rows[r].multipage ? 1 : 0) + '\t' +
            QByteArray::number(job.printOnCheckout ? 1 : 0) + '\t' + QByteArray::number(job.colorScan ? 1 : 0) + '\t' +
            Encoded(job.saveName) + '\n';
    for (int p = 0; p < rows[r].pages.size() && ok; ++p) {
      const QString& page = rows[r].pages[p];
      const QString suffix = QFileInfo(page).suffix();
      const QString name = QStringLiteral("%1-%2").arg(r + 1, 4, 10, QLatin1Char('0')).arg(p + 1, 4, 10, QLatin1Char('0')) +
                           (suffix.isEmpty() ? QString() : u'.' + suffix);
      ok = MovePage(page, folder + name);
      if (ok) moved << page;
      list += "page\t" + Encoded(name) + '\n';
    }
  }
  // The list is the proof that the folder holds the pages of a whole end: written last.
  ok = ok && SyncFolder(folder) && WriteFileAtomically(folder + QLatin1String(kListName), list);
  if (!ok) return false;
  // The pages live in the kept folder now: the job list's clean-up must not reach them, and a
  // copied page's original goes with the work folder.
  for (const Row& row : rows) {
    tagCheckin& job = *row.job;
    for (QStringList* files : {&job.scannedFiles, &job.collectedPages, &job.recheckinPages})
      files->removeIf([&](const QString& f) { return row.pages.contains(f); });
  }
  return true;
}

QList<CKeptCheckin> ReadKeptCheckins() {
  QList<CKeptCheckin> all;
  const QString parent = GetKeptCheckinFolder();
  const QFileInfoList folders =
      QDir(parent).entryInfoList({QStringLiteral("checkin-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Time | QDir::Reversed);
  for (const QFileInfo& info : folders) {
    if (info.isSymLink() || !info.isDir()) continue;
    CKeptCheckin kept;
    kept.folder = info.absoluteFilePath() + u'/';
    const QString listPath = kept.folder + QLatin1String(kListName);
    const QFileInfo listInfo(listPath);
    QFile file(listPath);
    if (listInfo.isSymLink() || !listInfo.isFile() || !file.open(QIODevice::ReadOnly)) {
      all.append(kept);  // told, never acted on
      continue;
    }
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
      } else if ((cells[0] == "page" && !kept.rows.isEmpty()) || cells[0] == "gone") {
        // Only a plain name inside the kept folder: the list never reaches elsewhere.
        const QString name = cells.size() == 2 ? Decoded(cells[1]) : QString();
        valid = IsPlainName(name);
        (cells[0] == "gone" ? kept.gonePages : kept.rows.last().pages) << kept.folder + name;
      } else {
        valid = false;
      }
    }
    if (!valid || kept.jobPath.isEmpty()) kept.jobPath.clear();
    if (!valid) kept.rows.clear();
    all.append(kept);
  }
  return all;
}

void RemoveKeptCheckin(const CKeptCheckin& kept) {
  if (kept.jobPath.isEmpty()) return;
  for (const QString& page : kept.gonePages) RemoveProgramRecord(page);
  for (const CKeptCheckinRow& row : kept.rows)
    for (const QString& page : row.pages) RemoveProgramRecord(page);
  RemoveProgramRecord(kept.folder + QLatin1String(kListName));
  RemoveProgramRecord(kept.folder);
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
  if (removed) WriteFileAtomically(list, ListText(kept, gone, {}));
  return true;
}
