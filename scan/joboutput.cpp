#include "scan/joboutput.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <memory>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/tiffappend.h"
#include "platform/codepage.h"
#include "platform/publish.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/lprdistribution.h"
#include "scan/scanoutputformats.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "settings/keptcheckin.h"
#include "settings/scanjob.h"

namespace {

constexpr int kMsgBusy = 207;
constexpr int kMsgDone = 151;
constexpr int kMsgNotDone = 153;
constexpr int kMsgSaveFailed = 1010;
constexpr int kMsgFolder = 3505;
constexpr int kMsgResultFile = 3506;
constexpr int kMsgSetWriteFailed = 3025;

void ClearStatusBar() {
  UIServices().SetProgressPos(0);
  UIServices().SetStatusText(QString());
  UIServices().SetProgressRange(-1);
}

// Writes one done job's output and queues its LPR copies once it is written. 1 written; 0
// after a failure (told); kOutputKeptByAnswer or kOutputKeptUnanswered when the existing file
// stays, which writes nothing and queues nothing.
int WriteJobOutput(tagCheckin& job, const QString& dest, CScanOutputFormats& formats, CAppState& app) {
  // A destination another owner holds is refused with its own message, and with that one only.
  if (RefusedAsHeld(dest)) return 0;
  const bool multipage = job.multipageOpen != 0;
  const int written = multipage ? SaveJobFile(formats, job.collectedPages, dest)
                                : formats.CopyOrConvertFile(job.GetLastScannedFile(), dest);
  if (written == kOutputKeptByAnswer || written == kOutputKeptUnanswered) return written;
  if (written != 1) {
    // A destination that became one this user may not write meanwhile is refused by its name.
    if (!MayReplace(dest)) {
      RefusedAsHeld(dest);
    } else if (dest.toLower().contains(QLatin1String(".xdw"))) {
      TellXdwFailure(formats.m_nXdwResult);
    } else {
      AfxMessageBox(kMsgSaveFailed, MB_OK | MB_ICONERROR);
    }
    return 0;
  }
  if (job.printOnCheckout) {
    const QStringList files = multipage ? job.collectedPages : QStringList{job.GetLastScannedFile()};
    for (const QString& file : files) QueueLprCopy(app, file, dest);
  }
  return 1;
}

EJobOutput OutcomeOf(int written) {
  switch (written) {
    case 1: return EJobOutput::Written;
    case kOutputKeptByAnswer: return EJobOutput::KeptByAnswer;
    case kOutputKeptUnanswered: return EJobOutput::KeptUnanswered;
    default: return EJobOutput::Failed;
  }
}

// The destination of a job: the save name must make a usable file name inside the output
// folder (told otherwise). With `resultExt`, also the path of its own result file.
bool JobDestination(const CScanjob& scanjob, const tagCheckin& job, QString& dest, const QString* resultExt = nullptr,
                    QString* resultPath = nullptr) {
  if (!CheckFileNameWithMessage(job.saveName)) return false;
  const QString folder = scanjob.GetOutputFolder();
  dest = PathInFolderWithMessage(folder, job.saveName + scanjob.GetExtension());
  if (dest.isEmpty()) return false;
  if (resultExt) {
    *resultPath = PathInFolderWithMessage(folder, job.saveName + *resultExt);
    if (resultPath->isEmpty()) return false;
  }
  return true;
}

bool MakeOutputFolder(const QString& folder) {
  if (QDir().mkpath(folder)) return true;
  AfxMessageBox(kMsgFolder, MB_OK | MB_ICONERROR);
  return false;
}

}  // namespace

void BuildCheckinList(const CScanjob& scanjob, CCheckinjob& jobs) {
  jobs.DeleteAll();
  const QString notDone = LoadStringRes(kMsgNotDone);
  for (int row = 0; row < scanjob.m_resultRows.size(); ++row) {
    if (scanjob.GetCell(1, row) != notDone) continue;
    auto job = std::make_unique<tagCheckin>();
    job->csvRow = row;
    job->saveName = scanjob.GetCell(0, row);
    job->state = JOBSTATE_NOTDONE;
    jobs.Add(std::move(job));
  }
}

namespace {

// SaveJobResults without writing the result list back. `outcomes` gets one entry per job.
int WriteDoneJobs(CScanjob& scanjob, CCheckinjob& jobs, CScanOutputFormats& formats, CAppState& app,
                  QList<EJobOutput>& outcomes) {
  formats.m_bAskOverwrite = 1;
  formats.m_bOverwriteAnswer = 0;
  const int n = jobs.GetSize();
  outcomes = QList<EJobOutput>(n, EJobOutput::NotWritten);
  if (n == 0) return 0;
  UIServices().SetProgressRange(n);
  UIServices().SetStatusText(LoadStringRes(kMsgBusy));
  const QString folder = scanjob.GetOutputFolder();
  const bool writeResults = scanjob.m_template.WriteResultFiles();
  const QString resultExt = scanjob.GetTemplateText();
  const QString done = LoadStringRes(kMsgDone);
  // A job whose existing file stayed is not written: its row keeps "未実施" and no result line
  // names the file that stayed, which is not its output.
  bool unanswered = false;
  auto settle = [&](int i, int written) {
    outcomes[i] = OutcomeOf(written);
    unanswered = unanswered || written == kOutputKeptUnanswered;
    return written == 1;
  };

  if (scanjob.m_template.ResultPerOutput()) {
    int result = 1;
    for (int i = 0; i < n && result; ++i) {
      UIServices().SetProgressPos(i);
      tagCheckin* job = jobs.GetJob(i);
      if (!job) continue;
      if (job->state == JOBSTATE_RECHECKIN) job->state = JOBSTATE_DONE;
      if (job->state != JOBSTATE_DONE) continue;
      QString dest, path;
      if (!MakeOutputFolder(folder) || !JobDestination(scanjob, *job, dest, &resultExt, &path)) {
        outcomes[i] = EJobOutput::Failed;
        result = 0;
        break;
      }
      const int written = WriteJobOutput(*job, dest, formats, app);
      if (!settle(i, written)) {
        if (written == 0) result = 0;
        continue;
      }
      // The result file follows its output, so it never describes a file that is not there.
      if (writeResults) {
        if (!WriteTextToFile(path, cp932::Encode(scanjob.FormatResultLine(job->csvRow, true)))) {
          AfxMessageBox(kMsgResultFile, MB_OK | MB_ICONERROR);
          outcomes[i] = EJobOutput::Failed;
          result = 0;
          break;
        }
      }
      scanjob.SetCell(1, job->csvRow, done);
    }
    ClearStatusBar();
    return unanswered ? 0 : result;
  }

  // One result file for the whole job: its rows are those of the outputs written. A job
  // waiting for re-check-in has its scan and is written as in the other mode; left out, its
  // row would stay undone while the next check-in deletes its page.
  QList<int> doneJobs;
  for (int i = 0; i < n; ++i) {
    UIServices().SetProgressPos(i);
    tagCheckin* job = jobs.GetJob(i);
    if (!job) continue;
    if (job->state == JOBSTATE_RECHECKIN) job->state = JOBSTATE_DONE;
    if (job->state == JOBSTATE_DONE) doneJobs << i;
  }
  if (doneJobs.isEmpty()) {
    ClearStatusBar();
    return 1;
  }
  // The result file's place is settled before any output is written.
  const QString resultPath = writeResults ? PathInFolderWithMessage(folder, scanjob.GetBaseName() + resultExt) : QString();
  if ((writeResults && resultPath.isEmpty()) || !MakeOutputFolder(folder)) {
    ClearStatusBar();
    return 0;
  }
  int result = 1;
  QString text;
  for (int i : doneJobs) {
    tagCheckin* job = jobs.GetJob(i);
    QString dest;
    if (!JobDestination(scanjob, *job, dest)) {
      outcomes[i] = EJobOutput::Failed;
      result = 0;
      break;
    }
    const int written = WriteJobOutput(*job, dest, formats, app);
    if (!settle(i, written)) {
      if (written != 0) continue;
      result = 0;
      break;
    }
    scanjob.SetCell(1, job->csvRow, done);
    text += scanjob.FormatResultLine(job->csvRow, text.isEmpty());
  }
  if (writeResults && !text.isEmpty()) {
    if (!WriteTextToFile(resultPath, cp932::Encode(text))) {
      AfxMessageBox(kMsgResultFile, MB_OK | MB_ICONERROR);
      result = 0;
    }
  }
  ClearStatusBar();
  return unanswered ? 0 : result;
}

}  // namespace

int SaveJobResults(CScanjob& scanjob, CCheckinjob& jobs, CScanOutputFormats& formats, CAppState& app,
                   QList<EJobOutput>* outcomes) {
  QList<EJobOutput> own;
  const int result = WriteDoneJobs(scanjob, jobs, formats, app, outcomes ? *outcomes : own);
  // The rows marked done reach the result list's file now: a run that ends before the scan
  // job is closed would otherwise scan their jobs again. Only what changed is written.
  if (scanjob.LocksHeld() && !scanjob.Save()) AfxMessageBox(kMsgSetWriteFailed, MB_OK);
  return result;
}

int SaveJobFile(CScanOutputFormats& formats, const QStringList& pages, const QString& dest) {
  if (pages.isEmpty() || RefusedAsHeld(dest)) return 0;
  if (!formats.DecideOverwrite(dest)) return KeptDestination();
  const bool xdw = dest.contains(QLatin1String(".xdw")) && !dest.contains(QLatin1String(".pdf"));
  const bool pdf = dest.contains(QLatin1String(".pdf"));
  return WriteBesideAndReplace(dest, [&](const QString& temp) {
    for (const QString& page : pages) {
      int ok = 0;
      if (xdw) ok = formats.ConvertToXdw(page, temp);
      else if (!QFileInfo::exists(temp) && pdf) ok = ConvertImageFile(page, nullptr, temp) == 1;
      else if (!QFileInfo::exists(temp)) {
        QFile first(page);
        ok = CopyFileWithProgress(first, nullptr, temp, false);
      } else if (pdf) ok = AppendImagePages(nullptr, page, temp) == 1;
      else ok = AppendTiffPagesInPlace(temp, page);
      if (!ok) return 0;
    }
    return 1;
  });
}

void QueueLprCopy(CAppState& app, const QString& file, const QString& shownName) {
  // The settings command may replace the slots meanwhile: one consistent copy.
  const CLprServerArray servers = app.LprServers();
  const bool anyServer =
      std::any_of(servers.begin(), servers.end(), [](const divFTPserverList& s) { return !s.IsEmpty(); });
  if (!anyServer) return;
  ftpQueryList job;
  job.server = servers[0];
  job.nPage = 1;
  job.bAllPages = 0;
  job.SetShownName(shownName);
  if (!job.SetFile(file)) return;
  QueueLprCopyOf(app, job, 1);
}

namespace {

// What became of one kept row at this start.
enum class EKeptFate {
  Unsettled,   // not looked at yet
  ToWrite,     // the row's latest kept check-in, to be written now
  Written,     // in its output file: the pages go
  Declined,    // the operator kept the existing file: the pages are given up
  Superseded,  // a later check-in of the row was written now: the pages go
  Finished,    // the row was "完了" already: its file holds this or a later check-in
  Waits,       // not written (a failure, an unanswered question): the pages stay
  Unlisted,    // the result list no longer has the row as "未実施": the pages stay
  NotKept,     // a page is not the file the keeper made (a link, a pipe, another file): left as it is
};

// 「a」、「b」: the rows of a notice by their save names.
QString RowNames(const QStringList& names) {
  QStringList quoted;
  for (const QString& name : names) quoted << u'「' + name + u'」';
  return quoted.join(u'、');
}

// When the row's pages were scanned: the latest of their files' times.
QDateTime ScannedAt(const CKeptCheckinRow& row) {
  QDateTime latest;
  for (const QString& page : row.pages) {
    const QDateTime at = QFileInfo(page).lastModified();
    if (at.isValid() && (!latest.isValid() || at > latest)) latest = at;
  }
  return latest;
}

// What is told of the kept folder `kept` that stays: `stays`, what holds true of it now. What a
// start told of it before is not told again; what no longer holds is forgotten, and is told
// again should it hold again.
void TellOfKeptFolder(CKeptCheckinNotice& notice, const CKeptCheckin& kept, const QStringList& stays) {
  for (const QString& text : stays)
    if (!kept.told.contains(text)) notice.waiting << text;
  if (stays != kept.told) notice.told.append({kept, stays});
}

// Files of a kept folder that were to go (pages in their files or given up, pages of a check-in
// that ended, names reserved ahead) and could not be removed.
QString StuckNotice(const QString& title, qsizetype files, const QString& folder) {
  return QStringLiteral("CSV連携のジョブ「%1」で前回チェックインしたときに保管した %2 ページは、保存済みか不要になりましたが、削除できませんでした。\n"
                        "ページは %3 に残っています。")
      .arg(title)
      .arg(files)
      .arg(QDir::toNativeSeparators(folder));
}

// A kept folder with nothing to write that stays for what it holds beside the files it names
// (or, without a list, for anything it holds).
QString LeftFolderNotice(const QString& folder) {
  return QStringLiteral("前回チェックインしたときにページを保管したフォルダーに、保存するページではないファイルがあるため、フォルダーを削除できませんでした。\n"
                        "フォルダーは %1 に残っています。")
      .arg(QDir::toNativeSeparators(folder));
}

// The kept folders `group` (indexes into `all`, oldest first) of one CSV job.
void FinishKeptJob(CAppState& app, const QList<CKeptCheckin>& all, const QList<int>& group, CKeptCheckinNotice& notice) {
  const QString title = QFileInfo(all[group.first()].jobPath).completeBaseName();
  CScanjob scanjob(all[group.first()].jobPath);
  if (!scanjob.LocksHeld()) {
    for (int k : group)
      TellOfKeptFolder(notice, all[k],
                       {QStringLiteral("CSV連携のジョブ「%1」で前回チェックインしたページは、ジョブを開けないため保存していません。\n"
                                       "ページは %2 に保管されています。")
                            .arg(title, QDir::toNativeSeparators(all[k].folder))});
    return;
  }
  const QString notDone = LoadStringRes(kMsgNotDone);
  const QString done = LoadStringRes(kMsgDone);
  // fates[g][r]: row r of the folder group[g].
  QList<QList<EKeptFate>> fates;
  // The latest kept check-in of each result row, as (g, r): the operator's last scan of a row
  // is what a user expects in its file, as a re-check-in replaces the pages before it.
  QHash<int, QPair<int, int>> latest;
  QHash<int, QDateTime> latestAt;
  for (int g = 0; g < group.size(); ++g) {
    const CKeptCheckin& kept = all[group[g]];
    fates.append(QList<EKeptFate>(kept.rows.size(), EKeptFate::Unsettled));
    for (int r = 0; r < kept.rows.size(); ++r) {
      const CKeptCheckinRow& row = kept.rows[r];
      const QString status = scanjob.GetCell(1, row.csvRow);
      if (!row.notKept.isEmpty()) {
        fates[g][r] = EKeptFate::NotKept;
      } else if (scanjob.GetCell(0, row.csvRow) != row.saveName || (status != notDone && status != done)) {
        fates[g][r] = EKeptFate::Unlisted;
      } else if (status == done) {
        // Finished since: by the check-out of this very check-in, cut short before it removed
        // its kept pages, or by a later check-in of the row.
        fates[g][r] = EKeptFate::Finished;
      } else {
        const QDateTime at = ScannedAt(row);
        if (!latest.contains(row.csvRow) || !(at < latestAt.value(row.csvRow))) {
          latest.insert(row.csvRow, {g, r});
          latestAt.insert(row.csvRow, at);
        }
      }
    }
  }
  for (const QPair<int, int>& at : std::as_const(latest)) fates[at.first][at.second] = EKeptFate::ToWrite;

  // Each folder's latest rows are written as its check-in's end would have written them.
  QList<QString> outputOf(group.size());
  for (int g = 0; g < group.size(); ++g) {
    const CKeptCheckin& kept = all[group[g]];
    if (!kept.outputFolder.isEmpty() && kept.outputFolder != scanjob.GetOutputFolder()) scanjob.SetOutputFolder(kept.outputFolder);
    outputOf[g] = QDir::toNativeSeparators(scanjob.GetOutputFolder());
    CCheckinjob jobs;
    QList<int> rowOfJob;
    for (int r = 0; r < kept.rows.size(); ++r) {
      if (fates[g][r] != EKeptFate::ToWrite) continue;
      const CKeptCheckinRow& row = kept.rows[r];
      auto job = std::make_unique<tagCheckin>();
      job->csvRow = row.csvRow;
      job->saveName = row.saveName;
      job->state = JOBSTATE_DONE;
      job->multipageOpen = row.multipage ? 1 : 0;
      job->printOnCheckout = row.printOnCheckout ? 1 : 0;
      job->colorScan = row.colorScan ? 1 : 0;
      if (row.multipage) job->collectedPages = row.pages;
      else job->scannedFiles = row.pages;
      jobs.Add(std::move(job));
      rowOfJob << r;
    }
    if (jobs.GetSize() == 0) continue;
    CScanOutputFormats formats(&app);
    formats.m_nColorMode = kept.colorMode;
    QList<EJobOutput> outcomes;
    // Each job's outcome tells what became of its row; a failure was told as it happened.
    (void)SaveJobResults(scanjob, jobs, formats, app, &outcomes);
    for (int j = 0; j < rowOfJob.size(); ++j) {
      const EJobOutput outcome = outcomes.value(j, EJobOutput::NotWritten);
      fates[g][rowOfJob[j]] = outcome == EJobOutput::Written        ? EKeptFate::Written
                              : outcome == EJobOutput::KeptByAnswer ? EKeptFate::Declined
                                                                    : EKeptFate::Waits;
    }
    // The kept pages are removed only below, by the list: the job list's own clean-up must not
    // reach them.
    for (int j = 0; j < jobs.GetSize(); ++j) {
      jobs.GetJob(j)->scannedFiles.clear();
      jobs.GetJob(j)->collectedPages.clear();
    }
  }
  // An earlier check-in of a row follows what became of its latest: replaced once that is
  // written, given up with it when the operator kept the existing file, else kept.
  for (int g = 0; g < group.size(); ++g) {
    const CKeptCheckin& kept = all[group[g]];
    for (int r = 0; r < kept.rows.size(); ++r) {
      if (fates[g][r] != EKeptFate::Unsettled) continue;
      const QPair<int, int> at = latest.value(kept.rows[r].csvRow);
      const EKeptFate last = fates[at.first][at.second];
      fates[g][r] = last == EKeptFate::Written    ? EKeptFate::Superseded
                    : last == EKeptFate::Declined ? EKeptFate::Declined
                                                  : EKeptFate::Waits;
    }
  }

  // Only the rows that went leave the folder; the notice says what became of each row, what was
  // written first, and counts as removed only the pages that are gone.
  QStringList written, givenUp;
  for (int g = 0; g < group.size(); ++g) {
    const CKeptCheckin& kept = all[group[g]];
    const QString where = QDir::toNativeSeparators(kept.folder);
    QList<int> gone;
    for (int r = 0; r < kept.rows.size(); ++r) {
      const EKeptFate fate = fates[g][r];
      if (fate == EKeptFate::Written || fate == EKeptFate::Declined || fate == EKeptFate::Superseded ||
          fate == EKeptFate::Finished)
        gone << r;
    }
    // Pages an earlier removal named as going are tried again.
    const QStringList stuck =
        gone.isEmpty() && kept.gonePages.isEmpty() ? QStringList() : RemoveKeptCheckinRows(kept, gone);
    QMap<EKeptFate, QStringList> names;
    QMap<EKeptFate, int> pages;
    for (int r = 0; r < kept.rows.size(); ++r) {
      const EKeptFate fate = fates[g][r];
      const bool removed = std::none_of(kept.rows[r].pages.begin(), kept.rows[r].pages.end(),
                                        [&](const QString& page) { return stuck.contains(page); });
      // A row written is told as written; a row given up, only once its pages are gone.
      if (fate != EKeptFate::Written && gone.contains(r) && !removed) continue;
      names[fate] << kept.rows[r].saveName;
      pages[fate] += int(kept.rows[r].pages.size());
    }
    if (!names[EKeptFate::Written].isEmpty())
      written << QStringLiteral("CSV連携のジョブ「%1」で前回の終了時にチェックインしていた %2 件（%3 ページ）を %4 に保存しました。")
                         .arg(title)
                         .arg(names[EKeptFate::Written].size())
                         .arg(pages[EKeptFate::Written])
                         .arg(outputOf[g]);
    // Pages given up, each fate with why.
    const struct {
      EKeptFate fate;
      const char* why;
    } kGivenUp[] = {
        {EKeptFate::Declined, "保存先の同名のファイルを残したため保存せず、そのページ"},
        {EKeptFate::Superseded, "後からチェックインしたページを保存したため、それより前に保管していたページ"},
        {EKeptFate::Finished, "結果リストで既に完了しているため、保管していたページ"},
    };
    for (const auto& given : kGivenUp)
      if (!names[given.fate].isEmpty())
        givenUp << QStringLiteral("CSV連携のジョブ「%1」で前回チェックインした %2 件（%3）は、%4（%5 ページ）を削除しました。")
                       .arg(title)
                       .arg(names[given.fate].size())
                       .arg(RowNames(names[given.fate]))
                       .arg(QString::fromUtf8(given.why))
                       .arg(pages[given.fate]);
    QStringList stays;
    if (!stuck.isEmpty()) stays << StuckNotice(title, stuck.size(), kept.folder);
    else if (gone.size() == kept.rows.size() && QFileInfo::exists(kept.folder)) stays << LeftFolderNotice(kept.folder);
    if (!names[EKeptFate::Waits].isEmpty())
      stays << QStringLiteral("CSV連携のジョブ「%1」で前回チェックインした %2 件（%3）を保存できませんでした。\n"
                              "ページは %4 に保管されています。")
                   .arg(title)
                   .arg(names[EKeptFate::Waits].size())
                   .arg(RowNames(names[EKeptFate::Waits]), where);
    if (!names[EKeptFate::NotKept].isEmpty()) {
      QStringList files;
      for (int r = 0; r < kept.rows.size(); ++r)
        if (fates[g][r] == EKeptFate::NotKept)
          for (const QString& page : kept.rows[r].notKept) files << QFileInfo(page).fileName();
      stays << QStringLiteral("CSV連携のジョブ「%1」で前回チェックインした %2 件（%3）は、保管したページが保管したときのファイルではない（リンクやパイプ、別のファイルに置き換わっている）ため保存していません。\n"
                              "そのファイル（%4）はそのまま %5 に残っています。")
                   .arg(title)
                   .arg(names[EKeptFate::NotKept].size())
                   .arg(RowNames(names[EKeptFate::NotKept]), files.join(u'、'), where);
    }
    if (!names[EKeptFate::Unlisted].isEmpty())
      stays << QStringLiteral("CSV連携のジョブ「%1」で前回チェックインした %2 件（%3）は、結果リストで未実施ではないため保存していません。\n"
                              "ページは %4 に保管されています。")
                   .arg(title)
                   .arg(names[EKeptFate::Unlisted].size())
                   .arg(RowNames(names[EKeptFate::Unlisted]), where);
    TellOfKeptFolder(notice, kept, stays);
  }
  notice.done << written << givenUp;
}

}  // namespace

CKeptCheckinNotice FinishKeptCheckins(CAppState& app) {
  CKeptCheckinNotice notice;
  // Held until the end: another start passes them by.
  const QList<CKeptCheckin> all = ReadKeptCheckins();
  QList<bool> taken(all.size(), false);
  for (int k = 0; k < all.size(); ++k) {
    if (taken[k]) continue;
    if (all[k].leftover) {
      const QString title = QFileInfo(all[k].jobPath).completeBaseName();
      TellOfKeptFolder(notice, all[k],
                       {all[k].stuck.isEmpty() ? LeftFolderNotice(all[k].folder)
                                               : StuckNotice(title, all[k].stuck.size(), all[k].folder)});
      continue;
    }
    if (all[k].jobPath.isEmpty()) {
      TellOfKeptFolder(notice, all[k],
                       {QStringLiteral("前回の終了時に保管したチェックイン済みのページが %1 に残っています。")
                            .arg(QDir::toNativeSeparators(all[k].folder))});
      continue;
    }
    // Every kept folder of the same job together: a row kept twice is written once.
    QList<int> group;
    for (int other = k; other < all.size(); ++other) {
      if (taken[other] || all[other].leftover || all[other].jobPath != all[k].jobPath) continue;
      taken[other] = true;
      group << other;
    }
    FinishKeptJob(app, all, group, notice);
  }
  return notice;
}

void RememberKeptCheckinNotice(const CKeptCheckinNotice& notice) {
  for (const auto& [kept, told] : notice.told) {
    // Unrecorded, it is told again by the next start: told twice rather than never.
    (void)RecordToldOfKeptCheckin(kept, told);
  }
}
