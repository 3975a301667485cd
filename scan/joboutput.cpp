#include "scan/joboutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// Writes one done job's output and queues its LPR copies. 0 after a failure (told).
int WriteJobOutput(tagCheckin& job, const QString& dest, CScanOutputFormats& formats, CAppState& app) {
  // A destination another owner holds is refused with its own message, and with that one only.
  if (RefusedAsHeld(dest)) return 0;
  const bool multipage = job.multipageOpen != 0;
  const int written = multipage ? SaveJobFile(formats, job.collectedPages, dest)
                                : formats.CopyOrConvertFile(job.GetLastScannedFile(), dest);
  if (!written) {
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

// SaveJobResults without writing the result list back.
int WriteDoneJobs(CScanjob& scanjob, CCheckinjob& jobs, CScanOutputFormats& formats, CAppState& app) {
  formats.m_bAskOverwrite = 1;
  formats.m_bOverwriteAnswer = 0;
  const int n = jobs.GetSize();
  if (n == 0) return 0;
  UIServices().SetProgressRange(n);
  UIServices().SetStatusText(LoadStringRes(kMsgBusy));
  const QString folder = scanjob.GetOutputFolder();
  const bool writeResults = scanjob.m_template.WriteResultFiles();
  const QString resultExt = scanjob.GetTemplateText();
  const QString done = LoadStringRes(kMsgDone);
  int result = 1;

  if (scanjob.m_template.ResultPerOutput()) {
    for (int i = 0; i < n && result; ++i) {
      UIServices().SetProgressPos(i);
      tagCheckin* job = jobs.GetJob(i);
      if (!job) continue;
      if (job->state == JOBSTATE_RECHECKIN) job->state = JOBSTATE_DONE;
      if (job->state != JOBSTATE_DONE) continue;
      QString dest, path;
      if (!MakeOutputFolder(folder) || !JobDestination(scanjob, *job, dest, &resultExt, &path) ||
          !WriteJobOutput(*job, dest, formats, app)) {
        result = 0;
        break;
      }
      // The result file follows its output, so it never describes a file that is not there.
      if (writeResults) {
        if (!WriteTextToFile(path, cp932::Encode(scanjob.FormatResultLine(job->csvRow, true)))) {
          AfxMessageBox(kMsgResultFile, MB_OK | MB_ICONERROR);
          result = 0;
          break;
        }
      }
      scanjob.SetCell(1, job->csvRow, done);
    }
    ClearStatusBar();
    return result;
  }

  // One result file for the whole job: its rows are those of the outputs written. A job
  // waiting for re-check-in has its scan and is written as in the other mode; left out, its
  // row would stay undone while the next check-in deletes its page.
  QList<tagCheckin*> doneJobs;
  for (int i = 0; i < n; ++i) {
    UIServices().SetProgressPos(i);
    tagCheckin* job = jobs.GetJob(i);
    if (!job) continue;
    if (job->state == JOBSTATE_RECHECKIN) job->state = JOBSTATE_DONE;
    if (job->state == JOBSTATE_DONE) doneJobs << job;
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
  QString text;
  for (tagCheckin* job : doneJobs) {
    QString dest;
    if (!JobDestination(scanjob, *job, dest) || !WriteJobOutput(*job, dest, formats, app)) {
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
  return result;
}

}  // namespace

int SaveJobResults(CScanjob& scanjob, CCheckinjob& jobs, CScanOutputFormats& formats, CAppState& app) {
  const int result = WriteDoneJobs(scanjob, jobs, formats, app);
  // The rows marked done reach the result list's file now: a run that ends before the scan
  // job is closed would otherwise scan their jobs again. Only what changed is written.
  if (scanjob.LocksHeld() && !scanjob.Save()) AfxMessageBox(kMsgSetWriteFailed, MB_OK);
  return result;
}

int SaveJobFile(CScanOutputFormats& formats, const QStringList& pages, const QString& dest) {
  if (pages.isEmpty() || RefusedAsHeld(dest)) return 0;
  if (!formats.DecideOverwrite(dest)) return 1;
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

QStringList FinishKeptCheckins(CAppState& app) {
  QStringList told;
  const QString notDone = LoadStringRes(kMsgNotDone);
  for (const CKeptCheckin& kept : ReadKeptCheckins()) {
    const QString where = QDir::toNativeSeparators(kept.folder);
    if (kept.jobPath.isEmpty()) {
      told << QStringLiteral("前回の終了時に保管したチェックイン済みのページが %1 に残っています。").arg(where);
      continue;
    }
    const QString title = QFileInfo(kept.jobPath).completeBaseName();
    CScanjob scanjob(kept.jobPath);
    if (!scanjob.LocksHeld()) {
      told << QStringLiteral("CSV連携のジョブ「%1」で前回チェックインしたページは、ジョブを開けないため保存していません。\n"
                             "ページは %2 に保管されています。")
                  .arg(title, where);
      continue;
    }
    if (!kept.outputFolder.isEmpty() && kept.outputFolder != scanjob.GetOutputFolder()) scanjob.SetOutputFolder(kept.outputFolder);
    // Rows the operator finished otherwise since (or a result list that no longer has them) are
    // not written again.
    CCheckinjob jobs;
    int pages = 0;
    for (const CKeptCheckinRow& row : kept.rows) {
      if (scanjob.GetCell(1, row.csvRow) != notDone || scanjob.GetCell(0, row.csvRow) != row.saveName) continue;
      auto job = std::make_unique<tagCheckin>();
      job->csvRow = row.csvRow;
      job->saveName = row.saveName;
      job->state = JOBSTATE_DONE;
      job->multipageOpen = row.multipage ? 1 : 0;
      job->printOnCheckout = row.printOnCheckout ? 1 : 0;
      job->colorScan = row.colorScan ? 1 : 0;
      if (row.multipage) job->collectedPages = row.pages;
      else job->scannedFiles = row.pages;
      pages += int(row.pages.size());
      jobs.Add(std::move(job));
    }
    CScanOutputFormats formats(&app);
    formats.m_nColorMode = kept.colorMode;
    const bool written = jobs.GetSize() == 0 || SaveJobResults(scanjob, jobs, formats, app) == 1;
    // The kept pages are removed only with their folder, below: the list's own clean-up must
    // not reach them.
    for (int i = 0; i < jobs.GetSize(); ++i) {
      tagCheckin* job = jobs.GetJob(i);
      job->scannedFiles.clear();
      job->collectedPages.clear();
    }
    if (!written) {
      told << QStringLiteral("CSV連携のジョブ「%1」で前回チェックインしたページを保存できませんでした。\n"
                             "ページは %2 に保管されています。")
                  .arg(title, where);
      continue;
    }
    RemoveKeptCheckin(kept);
    if (jobs.GetSize() > 0)
      told << QStringLiteral("CSV連携のジョブ「%1」で前回の終了時にチェックインしていた %2 件（%3 ページ）を %4 に保存しました。")
                  .arg(title)
                  .arg(jobs.GetSize())
                  .arg(pages)
                  .arg(QDir::toNativeSeparators(scanjob.GetOutputFolder()));
  }
  return told;
}
