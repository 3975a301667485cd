// The scanner session: opening, locking and closing the scanner, the scan loop of a run, the
// stop sequence, the driver's result and sense names in messages, and the driver call log.
// The parameter records are in scanparams.cpp, the image transfer in readbanding.cpp.

#include "scan/usbkorvel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/regularfile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/daicodes.h"
#include "scan/scanclock.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/joblog.h"
#include "settings/units.h"
#include "scan/previewrequests.h"
#include "scan/scanparamsnapshot.h"
#include "scan/scanprefviewport.h"
#include "scan/scanowner.h"
#include "settings/appstate.h"
#include "settings/papersizes.h"

std::atomic<int> g_nScanColorMode{0};

namespace {

// Bounds of the waits that the device could otherwise stretch for ever.
constexpr int kPollMs = 50;            // between polls for a sheet
constexpr int kBusyPollMs = 100;       // between status queries while the device is busy
constexpr int64_t kBusyLimitMs = 5 * 60 * 1000;
constexpr int kMaxUnlockDrains = 3;    // unlock attempts that find data remaining
constexpr int kMaxUnlockRetries = 5;   // unlock attempts after message 1031
constexpr int64_t kDrainStallMs = 3000;

}  // namespace

CUSBKORVEL::CUSBKORVEL(CAppState* app, IScanClock* clock)
    : m_pApp(app ? app : &theAppState()), m_pClock(clock ? clock : &SystemScanClock()) {}

CUSBKORVEL::~CUSBKORVEL() {
  ReleaseRecords();
  if (m_hDevice) {
    const DAIRESULT r = daiClose(&m_hDevice);
    LogDaiCall(r, QStringLiteral("daiClose"));
    m_hDevice = 0;
  }
  ReleaseMultipageTarget();
  m_heldFiles.clear();
}

void CUSBKORVEL::ReleaseRecords() {
  FreeRecord(m_pStatus);
  FreeRecord(m_pScanResult);
  FreeRecord(m_pWindow);
  FreeRecord(m_pAction);
  FreeRecord(m_pMode);
  FreeRecord(m_pInfo);
}

bool CUSBKORVEL::Scanning() const { return App().m_bScanning.load() != 0; }

void CUSBKORVEL::StopRun() { App().m_bScanning = 0; }

void CUSBKORVEL::Status(int stringId) {
  if (m_pOwnerView) m_pOwnerView->OnScanJobDisplayMessage(stringId);
}

void CUSBKORVEL::Init() {
  m_pParam = m_pOwnerView ? m_pOwnerView->GetActiveScanParam() : nullptr;
  m_pSheetParam = m_pParam ? std::make_unique<CScanParam>(*m_pParam) : std::make_unique<CScanParam>();
  if (!m_pParam) m_pParam = m_pSheetParam.get();
  g_nScanColorMode = m_pParam->colorMode;
  m_pViewPort = m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::ScanPrefView ? m_pOwnerView->ViewPort() : nullptr;
  m_previewHold = m_pOwnerView ? m_pOwnerView->PreviewChannel() : nullptr;
  m_pPreview = m_previewHold.get();
  m_bSubfolderPending = m_pParam->saveToSubfolder;
  App().m_pReserveFile = nullptr;
  App().m_pMultipageHold = nullptr;
  m_hDoneEvent.Reset();
}

// ---- Opening --------------------------------------------------------------------------------

int CUSBKORVEL::OpenScanner() {
  // The wait cursor for the whole opening, lifted while a box waits for the operator.
  struct WaitCursor {
    IScanOwner* owner;
    bool shown = false;
    void Show(bool on) {
      if (owner && on != shown) owner->ShowWaitCursor(on);
      shown = on;
    }
    ~WaitCursor() { Show(false); }
  } wait{m_pOwnerView};
  const auto lift = [&wait] { wait.Show(false); };
  wait.Show(true);
  Status(3512);
  if (m_hDevice) {
    const DAIRESULT r = daiClose(&m_hDevice);
    LogDaiCall(r, QStringLiteral("daiClose"));
    m_hDevice = 0;
  }
  // Device names: the model's name and one blank; the third is not defined and stays empty.
  for (int i = 0; i < 3; ++i) {
    std::fill(std::begin(m_szDeviceNames[i]), std::end(m_szDeviceNames[i]), u'\0');
    const QString name = LoadStringRes(63000 + i);
    const int n = std::min<int>(name.size(), 127);
    for (int k = 0; k < n; ++k) m_szDeviceNames[i][k] = char16_t(name.at(k).unicode());
  }
  const char16_t* names[2] = {m_szDeviceNames[0], m_szDeviceNames[1]};
  DAIRESULT r = daiOpenMulti(names, 2, 0, 1, nullptr, &m_hDevice);
  LogDaiCall(r, QStringLiteral("daiOpen"));
  if (r != DAI_OK) {
    lift();
    if (r == DAI_ERR_OLDVERSION_DAI) AfxMessageBox(109, MB_OK);
    else if (r == DAI_ERR_OLDVERSION_STI) AfxMessageBox(110, MB_OK);
    else if (r != DAI_CANCEL) AfxMessageBox(2215, MB_OK | MB_ICONERROR);
    return 0;
  }

  FreeRecord(m_pInfo);
  r = daiGetInformation(m_hDevice, &m_pInfo);
  LogDaiCall(r, QStringLiteral("daiGetInformation"));
  if (r == DAI_OK && m_pInfo) {
    const uint32_t caps = DaiGet32(m_pInfo, DAI_INFO_COLORCAPS_OFF);
    if (m_pParam->colorMode == 4 && !(caps & DAI_CAP_GRAY)) {
      lift();
      AfxMessageBox(2222, MB_OK | MB_ICONERROR);
      return 0;
    }
    if (m_pParam->colorMode == 5 && !(caps & DAI_CAP_FULLCOLOR)) {
      lift();
      AfxMessageBox(2223, MB_OK | MB_ICONERROR);
      return 0;
    }
  }

  // Lock; states the operator can fix are questions whose Yes tries again.
  const int readMode = m_pParam->readMode;
  const int lockMode = readMode == 1 ? 2 : readMode == 2 ? 3 : 1;
  for (;;) {
    r = daiLockEx(m_hDevice, 3000, lockMode);
    LogDaiCall(r, QStringLiteral("daiLockEx"));
    int question = 0;
    switch (r) {
      case DAI_OK: break;
      case DAI_TIMEOUT: question = 1040; break;
      case DAI_ERR_MODECHANGE_ERROR: question = readMode == 0 ? 1040 : 1045; break;
      case DAI_ERR_IIT_UNITATTENTION: question = 1041; break;
      case DAI_ERR_IIT_DATAREMAINS: question = 1042; break;
      case DAI_ERR_IIT_LOCKED: question = 1044; break;
      default:
        lift();
        ShowScannerError(r, QStringLiteral("daiLockEx"));
        return 0;
    }
    if (r == DAI_OK) break;
    lift();
    if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
    wait.Show(true);
    Clock().Sleep(500);
  }

  if (!SetModeParams(true, lift)) return 0;
  FreeRecord(m_pInfo);
  r = daiGetInformation(m_hDevice, &m_pInfo);
  LogDaiCall(r, QStringLiteral("daiGetInformation"));
  return 1;
}

int CUSBKORVEL::SetModeParams(bool failureEnds, const std::function<void()>& beforeReport) {
  FreeRecord(m_pMode);
  DAIRESULT r = daiGetModeParam(m_hDevice, &m_pMode);
  LogDaiCall(r, QStringLiteral("daiGetModeParam"));
  if (r != DAI_OK || !m_pMode) {
    if (beforeReport) beforeReport();
    ShowScannerError(r, QStringLiteral("daiGetModeParam"));
    return 0;
  }
  DaiSet32(m_pMode, DAI_MODE_VALUE0_OFF, 2);
  DaiSet32(m_pMode, DAI_MODE_VALUE1_OFF, 1);
  DaiSet32(m_pMode, DAI_MODE_VALUE2_OFF, 600);
  DaiSet32(m_pMode, DAI_MODE_VALUE3_OFF, 600);
  r = daiSetModeParam(m_hDevice, m_pMode);
  LogDaiCall(r, QStringLiteral("daiSetModeParam"));
  if (r != DAI_OK) {
    if (beforeReport) beforeReport();
    ShowScannerError(r, QStringLiteral("daiSetModeParam"));
    return failureEnds ? 0 : 1;
  }
  return 1;
}

// ---- Status ---------------------------------------------------------------------------------

bool CUSBKORVEL::QueryStatus(bool& busy, bool report) {
  busy = false;
  FreeRecord(m_pStatus);
  const DAIRESULT r = daiGetStatus(m_hDevice, &m_pStatus);
  LogDaiCall(r, QStringLiteral("daiGetStatus"));
  if (r != DAI_OK || !m_pStatus) {
    if (report) ShowScannerError(r, QStringLiteral("daiGetStatus"));
    return false;
  }
  busy = (DaiGet32(m_pStatus, DAI_STATUS_STATE_OFF) & 0xF) == DAI_STATE_BUSY;
  return true;
}

bool CUSBKORVEL::WaitWhileBusy() {
  const int64_t start = Clock().Ticks();
  for (;;) {
    bool busy = false;
    if (!QueryStatus(busy)) return false;
    if (!busy) return true;
    if (!Scanning() || Clock().Ticks() - start > kBusyLimitMs) return false;
    Clock().Sleep(kBusyPollMs);
  }
}

// ---- Scan loop ------------------------------------------------------------------------------

void CUSBKORVEL::RunScan() {
  // Between runs the file may have been changed by others: its pages are counted afresh.
  RememberTargetPages(QString(), -1);
  m_strHeldCounted.clear();
  if (!LockMultipageTarget()) {
    AfxMessageBox(2042, MB_OK | MB_ICONERROR);
    if (m_pOwnerView) m_pOwnerView->OnControlSysMenuKL5(0);
    StopRun();
    return;
  }
  if (!OpenScanner()) {
    StopRun();
    return;
  }
  auto deviceBusy = [this](int v) { App().m_bDeviceBusy = v; };
  while (Scanning()) {
    if (!SetActionParams()) return;
    m_pSheetParam = std::make_unique<CScanParam>(*m_pParam);
    if (!WaitReadyAndScan(0)) return;
    m_nPageSheetNumber = m_nSheetsStarted;
    deviceBusy(1);
    if (!SetScanParams(0) || !CheckWindowParam()) {
      deviceBusy(0);
      return;
    }
    m_bRetryRead = 0;
    const int read = readbanding(0);
    deviceBusy(0);
    if (!read) {
      if (m_bRetryRead) continue;
      return;
    }
    if (m_nPageState != PAGE_READ_ERROR) {
      for (;;) {
        m_nRotation = GetPageRotation();
        m_bSizeCorrected = GetSizeCorrection();
        StorePageSettings(*m_pParam);
        if (!PageDone()) return;
        if (m_nPageState != PAGE_RESCAN_REQUESTED) {
          if (!Scanning()) return;
          break;
        }
        deviceBusy(1);
        if (!Rescan()) {
          deviceBusy(0);
          continue;  // the same page again, now in state 7
        }
        if (!SetScanParams(0) || !CheckWindowParam()) {
          deviceBusy(0);
          return;
        }
        deviceBusy(1);
        m_bRetryRead = 0;
        const int reread = readbanding(0);
        deviceBusy(0);
        if (!reread && !m_bRetryRead) return;
      }
    }
    ProcessDeferredPages();
  }
}

int CUSBKORVEL::LockMultipageTarget() {
  if (!m_pViewPort || !m_pParam->multipage) return 1;
  // The target is where the pages will go: with the subfolder on, in the run's own subfolder,
  // made now; a file of that name in the save folder or in an earlier run's subfolder is not
  // touched by this run, so another owner's hold on it must not refuse the start.
  const QString name = CurrentOutputName();
  if (name.isEmpty()) return 1;
  const QString target = QDir(OutputFolder()).filePath(name + m_pParam->GetExtension());
  if (!QFile::exists(target)) return 1;  // a new target holds nothing yet
  auto hold = std::make_unique<CShareLock>();
  if (!hold->Acquire(target)) return 0;
  m_pMultipageTarget = std::move(hold);
  delete m_pReserveFile;
  m_pReserveFile = new QFile(target);
  if (!m_pReserveFile->open(QIODevice::ReadOnly)) {
    delete m_pReserveFile;
    m_pReserveFile = nullptr;
    m_pMultipageTarget.reset();
    return 0;
  }
  App().m_pReserveFile = m_pReserveFile;
  App().m_pMultipageHold = m_pMultipageTarget.get();
  return 1;
}

int CUSBKORVEL::WaitReadyAndScan(int) {
  Status(3519);
  const bool release = App().m_bEnableRelease != 0;
  const int64_t deadline = Clock().Ticks() + int64_t(App().m_nReleaseTime) * 60000;
  m_releaseDeadline = deadline;
  if (release) App().m_dwReleaseDeadline = uint32_t(deadline);

  if (!PollUntilStarted(daiScanReady, QStringLiteral("daiScanReady"), release ? deadline : -1)) return 0;

  if (m_pParam->readMode != 1) {
    if (!SetModeParams(true) || !SetActionParams()) {
      StopRun();
      return 0;
    }
  }

  if (!PollUntilStarted(daiScan, QStringLiteral("daiScan"), release ? deadline : -1)) return 0;
  m_clockScanStart = Clock().Ticks();
  ++m_nSheetsStarted;
  Status(2203);
  return 1;
}

int CUSBKORVEL::PollUntilStarted(DAIRESULT (*call)(DAIHANDLE), const QString& name, int64_t releaseDeadline) {
  for (;;) {
    if (releaseDeadline >= 0 && releaseDeadline < Clock().Ticks()) {
      StopRun();
      return 0;
    }
    if (!Scanning()) return 0;
    const DAIRESULT r = call(m_hDevice);
    LogDaiCall(r, name);
    if (r == DAI_OK) return 1;
    if (r == DAI_READY) {
      bool busy = false;
      if (!QueryStatus(busy)) {
        StopRun();
        return 0;
      }
      Clock().Sleep(kPollMs);
      continue;
    }
    if (r == DAI_ERR_IIT_DATAREMAINS) {
      Clock().Sleep(kPollMs);
      continue;
    }
    if (r == DAI_ERR_IIT_UNITATTENTION) {
      ShowScannerError(r, QStringLiteral("daiScan"));
      StopRun();
      return 0;
    }
    uint32_t sense = 0;
    daiGetIITLastError(m_hDevice, &sense);
    if (sense == DAI_SENSE_DOCUMENT_TOO_LONG) {
      Clock().Sleep(kPollMs);
      continue;
    }
    if (ShowScannerError(r, name)) continue;
    StopRun();
    return 0;
  }
}

int CUSBKORVEL::WaitReadyAndScanOnce(int* statusOk) {
  // Busy wait before anything else.
  const int64_t start = Clock().Ticks();
  for (;;) {
    bool busy = false;
    if (!QueryStatus(busy)) {
      if (statusOk) *statusOk = 0;
      return 0;
    }
    if (!busy) break;
    if (!Scanning() || Clock().Ticks() - start > kBusyLimitMs) return 0;
    Clock().Sleep(kBusyPollMs);
  }
  // The deadline of the last wait for a sheet; a first wait sets its own.
  const bool release = App().m_bEnableRelease != 0;
  if (m_releaseDeadline == 0) m_releaseDeadline = Clock().Ticks() + int64_t(App().m_nReleaseTime) * 60000;
  const int64_t deadline = m_releaseDeadline;
  // The decision comes from the preview's channel, never by asking the GUI thread. A preview
  // that is gone decides nothing any more: the wait gives up as well.
  auto decided = [this] {
    if (m_pPreview) return m_pPreview->Decided() || m_pPreview->Lost();
    return m_pOwnerView && m_pOwnerView->PreviewDecided();
  };
  for (;;) {
    if (release && deadline < Clock().Ticks()) {
      StopRun();
      return 0;
    }
    if (!Scanning() || decided()) return 0;
    const DAIRESULT r = daiScanReady(m_hDevice);
    LogDaiCall(r, QStringLiteral("daiScanReady"));
    if (r == DAI_OK) break;
    if (r == DAI_READY) {
      bool busy = false;
      if (!QueryStatus(busy)) {
        StopRun();
        return 0;
      }
    } else if (r == DAI_ERR_IIT_UNITATTENTION || r == DAI_ERR_STI) {
      ShowScannerError(r, QStringLiteral("daiScan"));
      StopRun();
      return 0;
    } else if (r != DAI_ERR_IIT_DATAREMAINS) {
      uint32_t sense = 0;
      daiGetIITLastError(m_hDevice, &sense);
      if (sense != DAI_SENSE_DOCUMENT_TOO_LONG) ShowScannerError(r, QStringLiteral("daiScanReady"), true);
    }
    Clock().Sleep(kPollMs);
  }
  if (m_pParam->readMode != 1) {
    // A mode that cannot be read cannot be set: no sheet is started on a device in an unknown
    // mode. A refused setting is reported and the sheet is tried all the same.
    if (!SetModeParams(false)) return 0;
    if (!SetActionParams()) {
      StopRun();
      return 0;
    }
  }
  Status(3519);
  const DAIRESULT r = daiScan(m_hDevice);
  LogDaiCall(r, QStringLiteral("daiScan"));
  switch (r) {
    case DAI_OK:
      m_clockScanStart = Clock().Ticks();
      ++m_nSheetsStarted;
      Status(2203);
      return 1;
    case DAI_READY: {
      bool busy = false;
      QueryStatus(busy);
      return 0;
    }
    case DAI_ERR_IIT_UNITATTENTION:
      ShowScannerError(r, QStringLiteral("daiScan"));
      return 0;
    case DAI_ERR_IIT_DATAREMAINS:
      LogDaiCall(daiScanCancel(m_hDevice, 0), QStringLiteral("daiScanCancel"));
      return 0;
    default: {
      uint32_t sense = 0;
      daiGetIITLastError(m_hDevice, &sense);
      if (sense != DAI_SENSE_DOCUMENT_TOO_LONG) ShowScannerError(r, QStringLiteral("daiScan"), true);
      return 0;
    }
  }
}

int CUSBKORVEL::Rescan() {
  const DAIRESULT r = daiReScan(m_hDevice);
  LogDaiCall(r, QStringLiteral("daiReScan"));
  m_clockScanStart = Clock().Ticks();
  if (r != DAI_OK) {
    AfxMessageBox(112, MB_OK);
    m_nPageState = PAGE_RESCAN_REFUSED;
    if (m_pOwnerView) m_pOwnerView->EnablePreviewControls(true);
    return 0;
  }
  return 1;
}

int CUSBKORVEL::PageDone() { return m_pOwnerView ? m_pOwnerView->PageDone(*this) : 1; }

// ---- Rotation and size corrections of a page -----------------------------------------------

int CUSBKORVEL::GetSizeRotation(int row) {
  const uint32_t* words = m_pParam->rotatePerSize;
  if (m_pParam->sizeMode == 1 || m_pParam->sizeMode == 3) {
    switch ((words[2] >> 30) & 3) {
      case 1: return 1;
      case 2: return 3;
      case 3: return 2;
      default: return 0;
    }
  }
  // Series: first portrait row, portrait rows, landscape rows, word, first group.
  struct SeriesGroups {
    int first, portraits, landscapes, word, group;
  };
  static const SeriesGroups kSeries[] = {
      {0, 5, 4, 0, 0},  {9, 5, 4, 0, 5},  {18, 5, 4, 3, 0}, {27, 5, 4, 1, 0}, {36, 5, 4, 1, 5},
      {45, 4, 3, 4, 0}, {52, 5, 4, 2, 0}, {61, 5, 4, 2, 5}, {70, 4, 3, 4, 5},
  };
  for (const SeriesGroups& s : kSeries) {
    const int landscapeFirst = s.first + s.portraits;
    int group = -1;
    if (row >= s.first && row < landscapeFirst) group = s.group + (row - s.first);
    else if (row >= landscapeFirst && row < landscapeFirst + s.landscapes) group = s.group + 1 + (row - landscapeFirst);
    if (group < 0) continue;
    const uint32_t bits = (words[s.word] >> (3 * group)) & 7;
    if (bits & 4) return 2;
    if (bits & 2) return 3;
    if (bits & 1) return 1;
    return 0;
  }
  return 0;
}

int CUSBKORVEL::GetPageRotation() {
  int code = 0;
  if (m_pParam->sizeMode == 1 || m_pParam->sizeMode == 3) {
    code = GetSizeRotation(0);
  } else {
    QString name;
    int row = -1;
    if (FindStandardSize(*m_pParam, m_nPageWidth01mm, m_nPageLength01mm, name, row) && row >= 0)
      code = GetSizeRotation(row);
  }
  if (code != 3 && m_nPageHeightPx > 65500) code = 0;
  return code;
}

int CUSBKORVEL::GetSizeCorrection() {
  const CScanParam& p = *m_pParam;
  const int base = App().m_nBaseResolution;
  // Copy mode (reading mode 1) reads at the device's 600 dpi whatever the record says, so
  // there only the base resolution decides.
  const bool baseOk = p.readMode == 1 ? base == 600 : p.resolution == base;
  if (p.fixedSaveSize || p.scale != 100.0 || !baseOk) return 0;
  std::fill(std::begin(m_sizeCorrection), std::end(m_sizeCorrection), 0);
  QString name;
  int row = -1;
  int* c = m_sizeCorrection;
  if (p.readMode != 1 && p.sizeMode == 1) {
    if (!FindStandardSizeByWidth(p, m_nPageWidth01mm, name, row) || row < 0) return 0;
    GetSizeCorrections(App().m_standardSizes, row, c[0], c[1], c[2], c[3]);
    c[2] = c[3] = 0;
    return c[0] || c[1] ? 1 : 0;
  }
  if (!FindStandardSize(p, m_nPageWidth01mm, m_nPageLength01mm, name, row) || row < 0) return 0;
  GetSizeCorrections(App().m_standardSizes, row, c[0], c[1], c[2], c[3]);
  return c[0] || c[1] || c[2] || c[3] ? 1 : 0;
}

void CUSBKORVEL::StorePageSettings(const tagScanParam& block) {
  if (m_pOwnerView) m_pOwnerView->StorePageBlock(block);
}

void CUSBKORVEL::ProcessDeferredPages() {
  while (!m_pendingFiles.isEmpty() && Scanning()) {
    std::unique_ptr<CScanParam> copy;
    if (!m_pendingParams.empty()) {
      // Filled by the GUI thread long before, unless it has been busy since the sheet was read.
      // A stop meanwhile leaves the page queued, so it is reported as not saved.
      if (m_pendingParams.front()) {
        copy = m_pendingParams.front()->Take([this] { return !Scanning(); });
        if (!copy) break;
      }
      m_pendingParams.erase(m_pendingParams.begin());
    }
    m_strPageFile = m_pendingFiles.takeFirst();
    m_nPageSheetNumber = m_pendingSheetNumbers.isEmpty() ? 0 : m_pendingSheetNumbers.takeFirst();
    SetPendingCount();
    m_curWindow = m_pendingWindows.empty() ? getWindowParamRec{} : m_pendingWindows.front();
    if (!m_pendingWindows.empty()) m_pendingWindows.erase(m_pendingWindows.begin());
    const CScanParam& pageParam = copy ? *copy : *m_pParam;
    StorePageSettings(pageParam);
    const int res = pageParam.resolution > 0 ? pageParam.resolution : 400;
    m_nPageWidth01mm = 10 * DotsToMm(m_curWindow.scanWidthDots, res);
    m_nPageLength01mm = 10 * DotsToMm(m_curWindow.scanLengthDots, res);
    m_nPageWidthPx = m_curWindow.widthPx;
    m_nPageHeightPx = m_curWindow.heightPx;
    copy.reset();
    m_nPageState = PAGE_COMPLETE;  // only sheets read whole were queued
    m_nRotation = GetPageRotation();
    m_bSizeCorrected = GetSizeCorrection();
    PageDone();
    while (m_nPageState == PAGE_RESCAN_REQUESTED) {
      App().m_bDeviceBusy = 1;
      if (!Rescan() || !SetScanParams(0) || !CheckWindowParam() || !readbanding(0)) break;
      App().m_bDeviceBusy = 0;
      m_nRotation = GetPageRotation();
      m_bSizeCorrected = GetSizeCorrection();
      PageDone();
    }
    App().m_bDeviceBusy = 0;
    if (m_pOwnerView) m_pOwnerView->EnablePreviewControls(true);
  }
}

// ---- Stop -----------------------------------------------------------------------------------

void CUSBKORVEL::StopScan() {
  Status(3513);
  if (m_hDevice) {
    const int readMode = m_pParam ? m_pParam->readMode : 0;
    if (readMode != 0) LogDaiCall(daiScanCancel(m_hDevice, 0), QStringLiteral("daiScanCancel"));
    DAIRESULT r = daiUnLock(m_hDevice, 1000);
    LogDaiCall(r, QStringLiteral("daiUnLock"));
    int drains = 0, retries = 0;
    bool stalled = false;
    for (;;) {
      if (r == DAI_ERR_IIT_DATAREMAINS && drains < kMaxUnlockDrains) {
        ++drains;
        // A drain that stalled means the device will not hand out the rest: cancel it.
        if (readMode != 0 || stalled) LogDaiCall(daiScanCancel(m_hDevice, 0), QStringLiteral("daiScanCancel"));
        std::vector<uint8_t> buffer(65536);
        int64_t lastData = Clock().Ticks();
        stalled = false;
        for (;;) {
          uint32_t count = uint32_t(buffer.size());
          const DAIRESULT rr = daiRead(m_hDevice, buffer.data(), &count);
          if (rr == DAI_OK) {
            lastData = Clock().Ticks();
            continue;
          }
          if (rr != DAI_READY) break;
          if (Clock().Ticks() - lastData > kDrainStallMs) {
            stalled = true;
            break;
          }
          Clock().Sleep(5);
        }
        Clock().Sleep(500);
        r = daiUnLock(m_hDevice, 1000);
        continue;
      }
      if (r == DAI_OK || r == DAI_ERR_IIT_NOTLOCKED || r == DAI_ERR_STI) break;
      // The device keeps refusing: the destructor's close releases it.
      if (++retries > kMaxUnlockRetries) break;
      AfxMessageBox(1031, MB_OK | MB_ICONERROR);
      r = daiUnLock(m_hDevice, 1000);
      LogDaiCall(r, QStringLiteral("daiUnLock"));
    }
  }
  if (m_pOwnerView && m_pOwnerView->IsPreviewVisible()) m_pOwnerView->HidePreview();
  // The sheets read ahead would have taken the names from the row the next page takes (after
  // a stop from the preview, the row after the page on screen), taken before a row past the
  // last name is brought back to it.
  const int unsavedFromRow = m_nUnsavedFromRow >= 0 ? m_nUnsavedFromRow : m_pParam ? m_pParam->currentRow : 0;
  if (m_nEndReason == 1118 && m_pParam) {
    // A page moves the row on past a name it spent, saved or refused alike, and keeps it when it
    // spent none, so the row is already the first name the run did not use: only a run that
    // used up the names stands past the last one, and the next run starts at the last.
    const int next = std::max(0, std::min(m_pParam->currentRow, m_pParam->nameCount - 1));
    if (m_pViewPort) m_pViewPort->SetCurrentRow(next);
    else m_pParam->currentRow = next;
  }
  // The row number box shows the row that the document keeps for the next run: a start takes
  // the box, a document saved and opened again the row.
  if (m_pViewPort && m_pParam) m_pViewPort->SetStartNumberText(QString::number(m_pParam->currentRow + 1));
  if (m_pOwnerView && m_pOwnerView->OwnerKind() != IScanOwner::Kind::Other) {
    if (IProgressControl* bar = m_pOwnerView->OwnerProgressBar()) bar->SetPos(0);
    WriteJobLog(QStringLiteral("Stop Scan: ") + m_pOwnerView->DocumentTitle());
  }
  // Pages read ahead that the run did not reach belong to nobody now (no check-in job took them
  // either).
  ReportUnsavedSheets(unsavedFromRow);
  // what stays keeps its record: a later start removes it
  for (const QString& page : m_pendingFiles) (void)RemoveMade(page);
  m_hDoneEvent.Set();
  Status(600);
}

// ---- Driver results in messages and in the call log ---------------------------------------

int CUSBKORVEL::ShowScannerError(uint32_t result, const QString& function, bool noQuestion) {
  int id = 0;
  bool question = false;
  if (result == DAI_IITDETECTION_NG) {
    id = 111;
  } else if ((result >= 129 && result <= 137) || (result >= 144 && result <= 149)) {
    id = 1037;
  } else if (result == DAI_ERR_MODECHANGE_ERROR) {
    id = 1040;
    question = true;
  } else if (result == DAI_ERR_IIT_UNITATTENTION) {
    id = 1039;
  } else if (result == DAI_ERR_IIT_NOTREADY || result == DAI_ERR_IIT_MEDIUMERROR ||
             result == DAI_ERR_IIT_HARDWAREERROR || result == DAI_ERR_IIT_ILLEGALREQUST ||
             result == DAI_ERR_IIT_DATAREMAINS || result == DAI_ERR_IIT_ABORTEDCOMMAND ||
             result == DAI_ERR_IIT_ETC) {
    uint32_t sense = 0;
    if (m_hDevice) daiGetIITLastError(m_hDevice, &sense);
    switch (sense) {
      case DAI_SENSE_NOT_READY_CAUSE_NOT_REPORTABLE: id = 1030; break;
      case DAI_SENSE_BECOMING_READY: id = 1031; question = true; break;
      case DAI_SENSE_NOT_READY_IOT_ERROR: id = 1032; question = true; break;
      case DAI_SENSE_LOGICAL_UNIT_NOT_READY: id = 1033; question = true; break;
      case DAI_SENSE_MECHANICAL_POSITIONING_ERROR: id = 1034; break;
      case DAI_SENSE_MEDIUM_ERROR:
      case DAI_SENSE_DOCUMENT_JAM: id = 1035; question = true; break;
      case DAI_SENSE_DOCUMENT_TOO_LONG: id = 1036; question = true; break;
      case DAI_SENSE_HARDWARE_ERROR:
      case DAI_SENSE_COMMUNICATION_FAILURE:
      case DAI_SENSE_COMMUNICATION_TIME_OUT: id = 1037; break;
      case DAI_SENSE_POWER_ON_RESET: id = 1039; break;
      case DAI_SENSE_MEDIUM_NOT_PRESENT:
      case DAI_SENSE_IO_PROCESS_TERMINATED: id = 0; break;
      default: id = 1038; break;
    }
  }
  if (noQuestion) question = false;
  if (id != 0) {
    if (question) return AfxMessageBox(id, MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
    AfxMessageBox(id, MB_OK | MB_ICONERROR);
    return 0;
  }
  const QString api = function.isEmpty() ? QString() : QStringLiteral("API=") + function;
  AfxMessageBox(QStringLiteral("%1\n\n%2\n\n%3")
                    .arg(QStringLiteral("unknown scanner error"), api, GetDaiResultName(result)),
                MB_OK | MB_ICONERROR);
  return 0;
}

QString CUSBKORVEL::GetSenseName(uint32_t result) {
  if (!DaiResultHasSense(result) || !m_hDevice) return QString();
  uint32_t sense = 0;
  daiGetIITLastError(m_hDevice, &sense);
  return GetDaiSenseCodeName(sense);
}

void CUSBKORVEL::LogDaiCall(uint32_t result, const QString& function) {
  const bool always = function == QLatin1String("daiRead") && result == DAI_ERR_IIT_HARDWAREERROR;
  if (!always) {
    LoadInstallSettings();
    const int level = InstallValues()->nDaiLogLevel;
    if (level <= 0 || (level == 1 && result == DAI_OK)) return;
  }
  const QDateTime now = QDateTime::currentDateTime();
  const QString line = QStringLiteral("%1,%2,%3,%4\r\n")
                           .arg(now.toString(QStringLiteral("yyyy/MM/dd_HH:mm:ss:zzz")), function,
                                GetDaiResultName(result), GetSenseName(result));
  std::lock_guard lock(m_csLog);
  const int fd = OpenAppendDescriptor(GetScannerErrorLogPath());
  if (fd < 0) return;
  AppendWhole(fd, line.toUtf8());
  ::close(fd);
}
