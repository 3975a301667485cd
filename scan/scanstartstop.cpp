#include "scan/scanstartstop.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <thread>

#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanowner.h"
#include "scan/scanthread.h"
#include "settings/appstate.h"
#include "settings/filehelpers.h"
#include "settings/joblog.h"
#include "settings/scanparam.h"

namespace {

constexpr quint64 kTempNeeded = 33554432;   // 32 MiB for work files
constexpr quint64 kOutputNeeded = 524288;   // 512 KiB in the output folder
constexpr int kMaxStartRow = 9998;

// How many waits for the scan thread's end are in progress (nested when one is served by the
// event loop of another).
int g_scanThreadWaits = 0;

}  // namespace

bool FindDuplicateOutputNames(const QStringList& names, int count, int* first, int* second) {
  count = std::min<int>(count, int(names.size()));
  // Rows by their case-folded name: two names the comparison finds equal share a key.
  QHash<QString, QList<int>> rows;
  for (int i = 0; i < count; ++i) rows[names[i].toCaseFolded()].append(i);
  for (int i = 0; i < count; ++i) {
    if (i % 100 == 0) UIServices().SetProgressPos(i);
    const QList<int>& same = rows[names[i].toCaseFolded()];
    if (same.size() < 2) continue;
    *first = i;
    *second = same[0] != i ? same[0] : same[1];
    return true;
  }
  return false;
}

int StartRowFromText(const QString& text, int nameCount) {
  bool ok = false;
  int row = text.trimmed().toInt(&ok);
  row = (ok ? row : 0) - 1;
  row = std::clamp(row, 0, kMaxStartRow);
  return std::max(0, std::min(row, nameCount - 1));
}

CScanThread*& CScanStartStop::ScanThread() {
  static CScanThread* thread = nullptr;
  return thread;
}

CScanStartStop::CScanStartStop(IScanStartStopView& view, CAppState* app)
    : m_view(view), m_pApp(app ? app : &theAppState()) {}

CScanStartStop::~CScanStartStop() = default;

quint64 CScanStartStop::FreeSpace(const QString& path) const {
  return m_freeSpace ? m_freeSpace(path) : GetFreeDiskSpace(path);
}

void CScanStartStop::OnStartStopScan() {
  CAppState& app = *m_pApp;
  if (app.m_bDeviceBusy) return;
  // A wait for the scan thread serves events, this click among them: neither a Start nor a
  // Stop may delete or replace the thread that wait still holds.
  if (IsWaitingForScanThread()) return;
  if (app.m_bScanning) {
    Stop();
    return;
  }
  if (ScanThread() && ScanThread()->m_bRunning) return;
  Start();
}

bool CScanStartStop::CheckStart() {
  CAppState& app = *m_pApp;
  const CScanParam& p = m_view.ActiveParam();
  if ((p.colorMode == 2 || p.colorMode == 3) && p.sizeMode == 3 && app.m_nActionModeSpeed == 0 && p.freeLength > 7500) {
    AfxMessageBox(2037, MB_OK);
    return false;
  }
  const QString temp = QDir::tempPath();
  if (FreeSpace(temp) < kTempNeeded) {
    AfxMessageBox(LoadStringRes(1009) + u' ' + QStorageInfo(temp).rootPath(), MB_OK | MB_ICONERROR);
    return false;
  }
  m_view.MirrorPreviewControls(true);
  if (app.m_bXdwAvailable && p.outputFormat == 3 && p.sizeMode == 2) {
    int64_t pixels = (int64_t(p.resolution) * p.freeLength * 10) / 254;
    pixels -= pixels % 16;
    if (int64_t(double(pixels) * p.scale / 100.0) > 65535) {
      AfxMessageBox(2517, MB_OK | MB_ICONERROR);
      return false;
    }
  }
  if (!m_view.CheckPathLengths()) {
    AfxMessageBox(1021, MB_OK | MB_ICONERROR);
    return false;
  }
  if (!p.multipage) {
    QStringList names;
    for (int i = 0; i < p.nameCount; ++i) names << m_view.FileNameListText(i, 1);
    UIServices().SetStatusText(LoadStringRes(207));
    UIServices().SetProgressRange(int(names.size()));
    int i = 0, j = 0;
    const bool duplicate = FindDuplicateOutputNames(names, int(names.size()), &i, &j);
    UIServices().SetProgressPos(0);
    UIServices().SetStatusText(QString());
    UIServices().SetProgressRange(-1);
    if (duplicate) {
      m_view.SelectOnlyFileNameRow(std::max(i, j), true);
      AfxMessageBox(QString::asprintf("%s\n%.4d %s\n%.4d %s", qUtf8Printable(LoadStringRes(3015)), i + 1,
                                      qUtf8Printable(names[i]), j + 1, qUtf8Printable(names[j])),
                    MB_OK | MB_ICONERROR);
      return false;
    }
  }
  if ((p.autoDeskew || p.despeckle) && !p.previewEachPage && p.colorMode < 4) AfxMessageBox(2513, MB_OK);
  // The output folder is checked by its path; the process's current folder is not changed.
  // An empty folder (a new document whose default folder could not be stored) names no folder.
  const QString folder = p.OutputFolder();
  if (folder.isEmpty() || !QDir(folder).exists()) {
    if (AfxMessageBox(1022, MB_YESNO | MB_ICONQUESTION, folder) != IDYES) return false;
    if (!QDir().mkpath(folder)) {
      AfxMessageBox(1023, MB_OK | MB_ICONERROR, folder);
      return false;
    }
  }
  if (!IsFolderWritable(folder)) {
    AfxMessageBox(2516, MB_OK | MB_ICONERROR, folder);
    return false;
  }
  if (FreeSpace(folder) < kOutputNeeded) {
    if (QDir(folder).exists()) AfxMessageBox(1024, MB_OK | MB_ICONWARNING);
    else AfxMessageBox(2516, MB_OK | MB_ICONERROR, folder);
    return false;
  }
  return true;
}

void CScanStartStop::Start() {
  CAppState& app = *m_pApp;
  if (!CheckStart()) return;
  m_view.ReleaseSubfolderScanLog();
  m_view.ClearMultipageLists();
  app.m_bScanning = 1;
  m_view.SetStartStopButton(LoadStringRes(1025), false);
  CScanParam& p = m_view.ActiveParam();
  const int row = StartRowFromText(m_view.StartNumberText(), p.nameCount);
  p.currentRow = row;
  m_view.SetStartNumberText(QString::number(row + 1));
  m_view.SelectOnlyFileNameRow(row, false);
  m_view.SetSaveFileNameText(m_view.FileNameListText(row, p.multipage ? 2 : 1));
  WriteJobLog(QStringLiteral("Start Scan: ") + m_view.DocumentTitle());
  m_bOwnsScan = 1;
  if (CScanThread* old = ScanThread()) {
    old->Delete();
    ScanThread() = nullptr;
  }
  auto* thread = new CScanThread(m_pApp);
  thread->m_pOwnerView = &m_view.ScanOwner();
  ScanThread() = thread;
  m_view.DisableScanStartButtons();
  if (!thread->ResumeThread()) {
    app.m_bScanning = 0;
    m_view.EnableStartStopButton(true);
    return;
  }
  m_view.EnableStartStopButton(true);
  FinalEnabling();
}

void CScanStartStop::Stop() {
  CAppState& app = *m_pApp;
  m_view.EnableStartStopButton(false);
  m_bOwnsScan = 0;
  m_bStopping = 1;
  app.m_bScanning = 0;
  app.m_bStopPending = 1;
  m_view.SetCloseEnabled(false);
  WaitForScanThreadEnd();
  app.m_bStopPending = 0;
  m_view.SetCloseEnabled(true);
  m_view.SetStartStopButton(LoadStringRes(1027), true);
  m_bStopping = 0;
  m_view.MirrorPreviewControls(false);
  // The work folder is not emptied: the run removed its own page files, and check-in pages
  // of other documents wait there until they are checked out.
  FinalEnabling();
  if (m_deferredExit) {
    auto exit = std::move(m_deferredExit);
    m_deferredExit = nullptr;
    exit();
  }
}

void WaitForScanThreadEnd() {
  CScanThread*& slot = CScanStartStop::ScanThread();
  CScanThread* thread = slot;
  if (!thread) return;
  ++g_scanThreadWaits;
  // The GUI thread keeps serving events (the scan thread's blocking calls among them) until
  // the thread's end event wakes the loop.
  QEventLoop loop;
  std::thread waiter([thread, &loop] {
    thread->m_hEndEvent.Wait();
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  if (!thread->m_hEndEvent.Wait(0)) loop.exec();
  waiter.join();
  // A wait served inside another one leaves the thread to the outer wait, which still reads it.
  if (--g_scanThreadWaits > 0) return;
  thread->Delete();
  slot = nullptr;
}

bool IsWaitingForScanThread() { return g_scanThreadWaits > 0; }

bool IsScanThreadRunning() {
  const CScanThread* thread = CScanStartStop::ScanThread();
  return thread && thread->m_bRunning;
}

void EndScanThreadOf(const IScanOwner* owner, CAppState& app) {
  const CScanThread* thread = CScanStartStop::ScanThread();
  if (!thread || !owner || thread->m_pOwnerView != owner) return;
  if (!thread->m_bRunning) {
    WaitForScanThreadEnd();  // parked: only deleted
    return;
  }
  app.m_bScanning = 0;
  app.m_bStopPending = 1;
  WaitForScanThreadEnd();
  app.m_bStopPending = 0;
}

void CScanStartStop::FinalEnabling() { m_view.EnableIdleControls(m_pApp->m_bScanning == 0); }

void CScanStartStop::RequestExitAfterStop(std::function<void()> exit) {
  if (m_bStopping) m_deferredExit = std::move(exit);
  else if (exit) exit();
}

void CScanStartStop::OnControlSysMenuKL5(int wParam) {
  if (wParam) {
    m_view.EnableSettingsPages(false, false, false);
  } else {
    m_view.MirrorPreviewControls(false);
    if (m_view.ActiveParam().readMode == 1) m_view.EnableSettingsPages(true, false, false);
    else m_view.EnableSettingsPages(true, true, true);
  }
  m_view.SetCloseEnabled(wParam == 0);
}

void CScanStartStop::ResetAfterScan() {
  m_pApp->m_bScanning = 0;
  // A run ended by Stop keeps the button disabled until the stop's wait is over.
  m_view.SetStartStopButton(LoadStringRes(1027), m_bStopping == 0);
  FinalEnabling();
}

void CScanStartStop::OnTerminateScan() {
  if (!m_view.ActiveParam().multipage) return;
  if (m_pApp->m_pReserveFile) {
    m_pApp->m_pReserveFile->close();
    m_pApp->m_pReserveFile = nullptr;
  }
  // A refused page was told in full by the join; the save failure speaks of free space.
  if (m_view.AssembleMultipageFiles() == 0) AfxMessageBox(1010, MB_OK | MB_ICONERROR);
  if (m_pApp->m_bSelectAllFnameInMultiPageMode) {
    bool ok = false;
    const int n = m_view.StartNumberText().trimmed().toInt(&ok);
    m_view.SelectFileNameRowsFrom(std::max(0, (ok ? n : 0) - 1));
  }
}
