#include "imagefiles/lprprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/childprocess.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/installvalues.h"
#include "settings/joblog.h"
#include "settings/saveformat.h"

namespace {

constexpr int kCycleMs = 500;
constexpr int kPauseStepMs = 100;
constexpr int kSleepSliceMs = 50;
// The client has its own connect and read time-outs; this only bounds a transfer that keeps
// going for longer than any print file needs.
constexpr int kClientTimeoutMs = 60 * 60 * 1000;

// Set on the worker thread: a client run there is abandoned once the worker is told to stop.
// Elsewhere (the command-line print) the run is waited for.
thread_local const std::atomic<int>* t_runFlag = nullptr;

// Sleeps `ms` in short slices, returning early once the worker is told to stop.
void SleepWhileRunning(const CAppState& app, int ms) {
  for (int slept = 0; slept < ms && app.m_bLprRun; slept += kSleepSliceMs) QThread::msleep(kSleepSliceMs);
}

// Copies `source` into a new "ftptemp" file of the temporary work folder; empty on failure.
QString MakePrivateCopy(const QString& source) {
  QFile in(source);
  if (!OpenRegularFile(in, QIODevice::ReadOnly)) return QString();
  const QString copy = CreateUniqueFile(GetTempWorkDirectory(), QStringLiteral("ftptemp"), QString());
  if (copy.isEmpty()) return QString();
  if (!CopyFileWithProgress(in, nullptr, copy, false)) {
    (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
    return QString();
  }
  return copy;
}

// A server or queue name goes to the client as one argument: no blanks, no control
// characters, and nothing the client could take for an option.
bool IsPlainLprName(const QString& name) {
  if (name.isEmpty() || name.startsWith(QLatin1Char('-'))) return false;
  for (const QChar c : name) {
    if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace() || c.category() == QChar::Other_Control)
      return false;
  }
  return true;
}

// Runs the client and maps its exit code to a send result.
int RunLprClient(const QString& client, const QStringList& args) {
  // The client sends from a process group of its own: a program ended by a logout takes it along
  // rather than leave it sending to a server that may never answer.
  const CChildResult run = childprocess::Run(client, args, kClientTimeoutMs, QString(), t_runFlag, true);
  if (run.status == CChildResult::Status::FailedToStart) return LPR_CLIENT_MISSING;
  if (!run.Finished()) return LPR_TRANSFER_ERROR;
  switch (run.exitCode) {
    case 0: return LPR_SENT;
    case 2: return LPR_ACCESS_ERROR;
    case 4: return LPR_STATE_ERROR;
    default: return LPR_TRANSFER_ERROR;  // 3 the transfer broke; anything else is a failure too
  }
}

// A job that could not be printed leaves the queue like a printed one; the job log keeps
// which one it was and why, and the status bar shows the error until the next job is sent.
void ReportFailedJob(const ftpQueryList& job, const QString& shown, int result) {
  WriteJobLog(QStringLiteral("LPR %1 -> %2 %3: %4")
                  .arg(shown, job.server.Server(), job.server.Queue(), LoadStringRes(202 + result)));
}

}  // namespace

bool QueueLprPrintJob(CAppState& app, const divFTPserverList& server, const QString& file, int page, int copies,
                      bool allPages, const QString& shownName) {
  const QString copy = MakePrivateCopy(file);
  if (copy.isEmpty()) return false;
  ftpQueryList job;
  job.server = server;
  job.nPage = page;
  job.nCopies = copies;
  job.bAllPages = allPages ? 1 : 0;
  if (!job.SetFile(copy)) {
    (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
    return false;
  }
  job.SetShownName(shownName.isEmpty() ? file : shownName);
  app.AppendLprJob(job);
  return true;
}

bool LprPrintCycle(CAppState& app) {
  if (!app.m_bLprPause) app.TakeOverPendingLprJobs();

  ftpQueryList job;
  if (!app.m_bEnableLprPrint || !app.FirstWorkingLprJob(job)) {
    app.SetLprCurrentJob(QStringLiteral(" "));
    return false;
  }

  app.m_bLprBusy = 1;
  const QString queued = job.File();
  const bool multiPage = GetImagePageCount(queued) > 1;
  QString shown = LprLastPathElement(job.ShownName());
  if (multiPage)
    shown += job.bAllPages ? QStringLiteral("-all pages") : QStringLiteral("-page%1").arg(job.nPage);
  app.SetLprCurrentJob(shown);

  int result = LPR_SENT;
  // A single page goes out under the shown text + ".tif", in a folder of its own inside the
  // private work folder, so that no other job's page or another user's file can take its place.
  std::unique_ptr<QTemporaryDir> pageFolder;
  if (multiPage && !job.bAllPages) {
    pageFolder = std::make_unique<QTemporaryDir>(QDir(GetTempWorkDirectory()).filePath(QStringLiteral("lprpage")));
    const QString page = pageFolder->isValid() ? pageFolder->filePath(shown + QStringLiteral(".tif")) : QString();
    if (page.isEmpty() || !ExtractImagePage(job.nPage, queued, nullptr, page) || !job.SetFile(page))
      result = LPR_TRANSFER_ERROR;
  }

  if (result == LPR_SENT) {
    for (int copy = 0; copy < job.nCopies; ++copy) {
      result = SendFileByLpr(job.server, job, app);
      if (result != LPR_SENT) break;  // the server will not take the other copies either
    }
  }
  if (result != LPR_SENT) ReportFailedJob(job, shown, result);

  (void)RemoveMade(job.File());  // what stays keeps its record: a later start removes it
  (void)RemoveMade(queued);  // what stays keeps its record: a later start removes it
  pageFolder.reset();

  app.RemoveFirstWorkingLprJob();
  app.m_nLprResult = result;
  app.m_bLprBusy = 0;
  return true;
}

int LprPrintThreadProc(CAppState* app) {
  // The thread locale of the original system has no counterpart here.
  app->m_bLprExited = 0;
  t_runFlag = &app->m_bLprRun;
  while (app->m_bLprRun) {
    SleepWhileRunning(*app, kCycleMs);
    while (app->m_bLprPause && app->m_bLprRun) QThread::msleep(kPauseStepMs);
    if (!app->m_bLprRun) break;
    LprPrintCycle(*app);
  }
  t_runFlag = nullptr;
  app->m_bLprExited = 1;
  return 0;
}

int SendFileByLpr(const divFTPserverList& server, ftpQueryList& job, CAppState& app) {
  // File-system redirection of 32-bit programs has no counterpart here.
  const QString client = QDir(GetSystemFolder()).filePath(QStringLiteral("LPR"));
  const QFileInfo clientInfo(client);
  if (!clientInfo.isFile() || !clientInfo.isExecutable()) return LPR_CLIENT_MISSING;

  QString file = job.File();
  const QString ext = file.right(4).toLower();
  if (ext != QLatin1String(".tif") && ext != QLatin1String(".jpg")) {
    const QString renamed = file + (IsJpegImageFile(file) ? QStringLiteral(".jpg") : QStringLiteral(".tif"));
    // The job's file is the queue's own copy in the work folder, sent by this run alone.
    if (PublishFile(file, renamed, PublishHow::NoReplace, PublishDurability::Scratch)) {
      if (job.SetFile(renamed)) {
        file = renamed;
      } else {
        // Back to the name the job held; if even that fails, the job names a file that is gone
        // and its send fails and is told as any missing file.
        (void)PublishFile(renamed, file, PublishHow::NoReplace, PublishDurability::Scratch);
        job.SetFile(file);
      }
    }
  }

  const bool jpeg = IsJpegImageFile(file);
  if (!jpeg && !IsPackBitsTiff(file)) {
    const QString packBits = file + QStringLiteral("-pb.tif");
    (void)RemoveMade(packBits);  // what stays keeps its record: a later start removes it
    if (!ConvertFileToPackBitsTiff(file, packBits, GetJpegQFactor(app)) || !PublishFile(packBits, file, PublishHow::Replace, PublishDurability::Scratch))
      (void)RemoveMade(packBits);  // the file goes out as it is
  }
  // Every 8-bit palette page gets the canonical red-black colour map; other files stay as they are.
  if (!jpeg) CTIFFUty::NormalizeRedBlackColorMap(file);

  const QString serverName = server.Server(), queue = server.Queue();
  if (!IsPlainLprName(serverName) || !IsPlainLprName(queue)) return LPR_ACCESS_ERROR;
  return RunLprClient(client, {QStringLiteral("-S"), serverName, QStringLiteral("-P"), queue, file});
}

int LprPrintFromCommandLine(const QString& file, int slot, CAppState& app) {
  const QString type = file.right(3).toLower();
  QString copy;
  if (type == QLatin1String("pdf")) {
    // The page images go out as a TIFF of the work folder.
    copy = GetWorkTempFileName() + QStringLiteral(".tif");
    CPDFParse pdf(file, true);
    const bool ok = pdf.IsUsable() && pdf.ExtractToTiff(copy) == 1;
    (void)RemoveMade(copy + QStringLiteral(".br.tif"));  // second images are not printed
    if (!ok) {
      (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
      return LPRCMD_CONVERT_FAILED;
    }
  } else if (type == QLatin1String("xdw")) {
    copy = GetWorkTempFileName() + QStringLiteral(".tif");
    XDWCONVERTER::CXDWDecoder decoder;
    if (decoder.ConvertXdwToTiff(copy, {}, file) != XDWCONVERTER::XDWRC_OK) {
      (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
      return LPRCMD_CONVERT_FAILED;
    }
  } else if (QFileInfo(file).isFile()) {
    // Sent as a private copy: the preparation renames and rewrites what it sends.
    copy = MakePrivateCopy(file);
    if (copy.isEmpty()) return LPRCMD_CONVERT_FAILED;
  }

  if (slot < 0 || slot >= kLprServerSlots || app.m_lprServers[static_cast<std::size_t>(slot)].IsEmpty()) {
    if (!copy.isEmpty()) (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
    return LPRCMD_NO_SERVER;
  }
  // A file that is not there is sent as it is and so cannot go out: the send fails.
  if (copy.isEmpty()) return LPRCMD_SEND_FAILED;

  ftpQueryList job;
  job.server = app.m_lprServers[static_cast<std::size_t>(slot)];
  job.nPage = 1;
  job.nCopies = 1;
  job.bAllPages = 0;
  if (!job.SetFile(copy)) {
    (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
    return LPRCMD_CONVERT_FAILED;
  }
  job.SetShownName(file);
  const int result = SendFileByLpr(job.server, job, app);
  (void)RemoveMade(job.File());  // what stays keeps its record: a later start removes it
  (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
  return result == LPR_SENT ? LPRCMD_SENT : LPRCMD_SEND_FAILED;
}

void CLprWorker::Start() {
  if (m_thread.joinable()) return;
  m_app.m_bLprBusy = 0;
  m_app.m_bLprPause = 0;
  m_app.m_bLprRun = 1;  // before the thread looks at it
  m_thread = std::thread([this] { LprPrintThreadProc(&m_app); });
}

void CLprWorker::Stop() {
  if (!m_thread.joinable()) return;
  m_app.m_bLprRun = 0;
  m_thread.join();
}
