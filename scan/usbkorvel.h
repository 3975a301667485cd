#pragma once
// The scanner session: one object per scan run, on the scan thread's stack. It owns the
// connection to the scanner through the driver library, the records the library hands out, a
// copy of the run's settings and the geometry and state of the page being processed.
//
// Per run: Init, RunScan (open and lock the scanner, then one sheet per pass: action
// parameters, wait for a sheet, start it, scan and window parameters, read the page into its
// file, hand it to PageDone), StopScan (cancel, unlock and drain, job log, done event), and the
// destructor, which releases the records and closes the device exactly once.
//
// Every driver call is written to the driver call log (LogDaiCall); every failure the operator
// should know of goes through ShowScannerError. Every wait sleeps between its polls and either
// has a bound or gives up when the scanning flag is cleared.

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "platform/filerecords.h"
#include "settings/scanparam.h"
#include "standins/scannerdriver/daiapi.h"

class CAppState;
class CCheckinjob;
class IScanClock;
class IPreviewRequests;
class IScanOwner;
class IScanPrefViewPort;
class QFile;
class CScanParamSnapshot;
class CShareLock;

// The colour mode of the scan in progress (the settings pages refuse incompatible changes
// while it is set for a running scan).
extern std::atomic<int> g_nScanColorMode;

// Geometry of a scanned page.
struct getWindowParamRec {
  int32_t widthPx = 0;
  int32_t heightPx = 0;
  int32_t scanWidthDots = 0;
  int32_t scanLengthDots = 0;
  int32_t resolution = 0;
  int32_t bitsPerPixel = 0;
};

// Page states of the per-page workflow.
enum scanPageState : int {
  PAGE_COMPLETE = 0,
  PAGE_OUT_OF_MEMORY = 1,
  PAGE_SAVE_ERROR = 2,
  PAGE_READ_ERROR = 3,
  PAGE_SAVE_CANCELLED = 4,
  PAGE_STOPPED_FROM_PREVIEW = 5,
  PAGE_RESCAN_REQUESTED = 6,
  PAGE_RESCAN_REFUSED = 7,
  PAGE_CONVERT_FAILED = 11,
};

class CUSBKORVEL {
 public:
  // `app` is the shared state (theAppState() by default); `clock` the time source (the
  // system clock by default). Neither is owned.
  explicit CUSBKORVEL(CAppState* app = nullptr, IScanClock* clock = nullptr);
  virtual ~CUSBKORVEL();
  CUSBKORVEL(const CUSBKORVEL&) = delete;
  CUSBKORVEL& operator=(const CUSBKORVEL&) = delete;

  // Takes the owner's active settings and an owned copy of them; resets the done event.
  virtual void Init();
  // Opens, checks and locks the scanner and sets its mode. 1 when the scanner is ready for
  // the run, else 0 (after one message, or none when the driver gave up by itself).
  virtual int OpenScanner();
  // Waits for a sheet (bounded by the automatic release when it is on; ends when the scanning
  // flag is cleared) and starts it. 1 when scanning started, else 0.
  virtual int WaitReadyAndScan(int unused);
  // The read-ahead variant: one attempt while the preview shows the previous page; gives up as
  // soon as the operator decided. *statusOk is cleared when the first status query fails.
  virtual int WaitReadyAndScanOnce(int* statusOk);
  // Reads the last sheet again. 1 on success; 0 leaves the page in state 7.
  virtual int Rescan();
  // Refreshes the window record; 0 when the sheet must not be read.
  virtual int CheckWindowParam();
  // Sends the scan and window parameters of the sheet. 0 on a driver failure.
  virtual int SetScanParams(int unused);
  // Reads the page into its file (m_strPageFile). 1 when the page is in its file, 0 when it is
  // lost (m_nPageState says why; m_bRetryRead when the operator chose to go on).
  virtual int readbanding(int readAhead);
  // Hands the page to the per-page workflow (the owner). 0 ends the run.
  virtual int PageDone();
  // Sends the action parameters. 0 on a driver failure.
  virtual int SetActionParams();

  // ---- The per-page workflow (the owners' PageDone runs it) ----
  // Decides what becomes of the page in m_strPageFile: corrections through the preview
  // requests, then the preview road or the direct save, filing, LPR copies, the scan log row
  // and the next output name. 1 when the run may go on, 0 when the operator stopped it.
  int RunPageWorkflow();
  // The road through the preview decision: shows the page, reads further sheets into the
  // read-ahead queues until the operator decides, then saves, re-reads, skips or stops. 1 to go
  // on, 0 when the operator stopped reading (or the preview can no longer decide).
  virtual int PreviewDecision();
  // Writes the page to its single-page output (nothing for multi-page output or a check-in
  // owner). 1 written or nothing to write; 0 refused or failed (state 11 when a conversion or
  // the re-encoding program failed; a refusal before any writing keeps the state, so that the
  // page is logged as not saved and the run takes the next name).
  int SavePage();
  // Files the page into its multi-page output or the check-in job. 1 filed or nothing to file.
  // 0 not filed; then m_bFilingRefused tells whether the output was refused before anything
  // was tried (a file this user may not write).
  int BuildMultipageOnScanEnd();
  bool m_bFilingRefused = false;
  // Queues the LPR copies of the saved page, then deletes the page file.
  void QueueLprPrint();
  // The next output name: `step` moves to the next row first (the decision "保存しない"
  // re-checks the current one). Ends the run when the names ran out.
  void Advance(bool step = true);
  // The preview road's end: frees the preview's page and takes its preview-each flag.
  int FinishPreview();
  // The folder the page's outputs go to: the run's subfolder (made on the first call of a
  // run) with saveToSubfolder, else outputFolder.
  QString OutputFolder();
  // The output name of row `currentRow`, column 2 with multi-page output, else column 1.
  QString CurrentOutputName() const;
  // The number the page being worked on gets in its multi-page output (the pages filed there
  // so far, plus one); 0 with single-page output.
  int ShownPageNumber();

  void RunScan();
  int LockMultipageTarget();
  int GetSizeRotation(int row);
  int GetPageRotation();
  int GetSizeCorrection();
  void StorePageSettings(const tagScanParam& block);
  void ProcessDeferredPages();

  // Cancels, unlocks (draining data the scanner still holds), writes "Stop Scan: " to the job
  // log and signals the done event. Runs once per run, on every path.
  void StopScan();
  // Message box for a driver result; 1 only when a question was answered Yes.
  int ShowScannerError(uint32_t result, const QString& function, bool noQuestion = false);
  // Sense name of the last device error for a device result; empty for other results.
  QString GetSenseName(uint32_t result);
  // One line of the driver call log, at the level of the installation value `usbiflog`.
  void LogDaiCall(uint32_t result, const QString& function);

  // The read-ahead page lists (parallel), oldest first.
  const QStringList& PendingFiles() const { return m_pendingFiles; }
  // Tells the operator how many read sheets the run leaves unsaved, to be scanned again, and
  // names each in the job log by what still means something once its work file is gone: its
  // number among the sheets of the run and the name it would have been saved under. The page
  // on screen when the run was stopped from the preview comes first, under the name it showed;
  // then the sheets read ahead (for the scan settings view the names from row `firstRow` on,
  // for the check-in view the jobs still waiting).
  void ReportUnsavedSheets(int firstRow);
  // The output name (with extension) the `index`th unsaved sheet would have got; empty when
  // no name was left for it.
  QString UnsavedSheetName(int index, int firstRow) const;

  // Read by other threads: the number of queued read-ahead pages, and of sheets read ahead in
  // this run (counted once a sheet is in its page file).
  std::atomic<int> m_nPendingCount{0};
  std::atomic<int> m_nReadAheadSheets{0};
  QString m_strPreviewName;  // the output name the preview shows for the page

  // ---- Members (as the per-page workflow uses them) ----
  int m_bSerialLimitReached = 0;
  CManualResetEvent m_hDoneEvent;
  IScanOwner* m_pOwnerView = nullptr;
  CCheckinjob* m_pCheckinJobs = nullptr;  // the check-in job list with a check-in owner
  QStringList m_pendingFiles;
  QList<int> m_pendingSheetNumbers;  // each queued page's sheet number in the run (1 = first)
  int m_nSheetsStarted = 0;          // sheets whose scan the scanner started in this run
  int m_nPageSheetNumber = 0;        // the sheet number in the run of the page being worked on
  // After a stop from the preview: the row the first sheet read ahead would have taken, and the
  // page that was on screen (dropped, not saved) with its sheet number and output name.
  int m_nUnsavedFromRow = -1;
  bool m_bShownSheetDropped = false;
  int m_nDroppedShownSheet = 0;
  QString m_strDroppedShownName;
  QString m_strDeskewResult;
  QString m_strDespeckleSize;
  CAppState* m_pApp = nullptr;
  CScanParam* m_pParam = nullptr;                    // the owner's active settings; not owned
  std::unique_ptr<CScanParam> m_pSheetParam;         // owned copy, replaced before every sheet
  std::vector<getWindowParamRec> m_pendingWindows;
  // Each queued page's settings copy, filled on the GUI thread and collected when the page is
  // worked off, so reading ahead never waits for the GUI thread.
  std::vector<std::shared_ptr<CScanParamSnapshot>> m_pendingParams;
  DAIHANDLE m_hDevice = 0;
  char16_t m_szDeviceNames[3][128] = {};
  daiInformationRec* m_pInfo = nullptr;
  daiModeParamRec* m_pMode = nullptr;
  daiActionParamRec* m_pAction = nullptr;
  daiWindowParamRec* m_pWindow = nullptr;
  daiScanResultRec* m_pScanResult = nullptr;
  daiStatusRec* m_pStatus = nullptr;
  std::mutex m_csLog;
  std::unique_ptr<CShareLock> m_pMultipageTarget;
  // The page count of the multi-page file the last filing wrote, so that the log need not
  // walk the whole file again for every page; -1: not known.
  QString m_strCountedTarget;
  int m_nCountedTargetPages = -1;
  void RememberTargetPages(const QString& target, int pages);
  // The pages of the multi-page target this run holds, counted once and then taken again for
  // as long as the file stays as it was (the pages kept for the join at the run's end leave it
  // so): the preview title and the log of every sheet then cost no read of the whole file.
  // -1 when the run does not hold `target` or its pages cannot be counted.
  int HeldTargetPages(const QString& target);
  QString m_strHeldCounted;
  CFileState m_heldCountedState;
  int m_nHeldCountedPages = -1;
  QString m_strPageFile;
  int m_nPageWidthPx = 0;
  int m_nPageHeightPx = 0;
  int m_nPageWidth01mm = 0;
  int m_nPageLength01mm = 0;
  int m_sizeCorrection[4] = {0, 0, 0, 0};
  int m_nPageState = 0;
  int m_nRotation = 0;
  int m_bSizeCorrected = 0;
  std::vector<std::unique_ptr<CShareLock>> m_heldFiles;  // saved outputs held during the run
  IScanPrefViewPort* m_pViewPort = nullptr;   // the scan settings view's port, when it owns the run
  IPreviewRequests* m_pPreview = nullptr;     // the preview dialog's requests, when there is one
  std::shared_ptr<IPreviewRequests> m_previewHold;  // keeps m_pPreview for the run
  int m_bSubfolderPending = 0;                // the run's subfolder is still to be made
  // Test seam: the file size limit of a growing multi-page file (2 GiB).
  qint64 m_nMultipageLimit = qint64(2147483648LL);
  int m_nEndReason = 0;
  getWindowParamRec m_curWindow;
  daiSizeCandidate m_sizeCandidates[16] = {};
  int64_t m_clockScanStart = 0;
  int m_bRetryRead = 0;

 protected:
  CAppState& App() const { return *m_pApp; }
  IScanClock& Clock() const { return *m_pClock; }
  bool Scanning() const;
  void StopRun();
  void Status(int stringId);
  // Frees a held record before a get call hands out a new one.
  template <class Rec>
  void FreeRecord(Rec*& rec) {
    if (rec) {
      void* p = rec;
      daiFreeMemory(&p);
      rec = nullptr;
    }
  }
  // Status query; false (reported) on failure. `busy` is set when the device is busy.
  bool QueryStatus(bool& busy, bool report = true);
  // Waits while the device is busy: sleeps 100 ms between queries, gives up after a bound or
  // when the scanning flag is cleared. False when the status query failed or the wait gave up.
  bool WaitWhileBusy();
  // The mode query and setting; a failure is reported (after `beforeReport`, when given). 0 when
  // the mode cannot be read, or cannot be set and `failureEnds`.
  int SetModeParams(bool failureEnds, const std::function<void()>& beforeReport = {});
  void ReleaseRecords();
  // Calls `call` until the driver answers DAI_OK (1), or the run ends or the release time passes
  // (0). Waiting answers are polled with a sleep; states the operator can fix are asked about.
  int PollUntilStarted(DAIRESULT (*call)(DAIHANDLE), const QString& name, int64_t releaseDeadline);

 private:
  IScanClock* m_pClock = nullptr;
  int64_t m_releaseDeadline = 0;  // when a session waiting for a sheet gives up (0: not set)
  QFile* m_pReserveFile = nullptr;  // the application's held multi-page target (owned here)

  int DirectSave();
  // Saves, files, logs and advances (the decision "保存する" or the direct road). 2 when the
  // preview's *Finish* follows, 1 when the page work ends here.
  int SaveAndFile(bool fromPreview, bool writeBackFailed);
  // Reads the sheet whose scan has just started into a new page file and queues it with its
  // window record and a copy of the settings.
  void ReadAheadOneSheet();
  void SetPendingCount();
  void RunCorrections(bool& show);
  void LogPage(const QString& heldFile);
  // Holds `target` as the multi-page target (mirrored in the application state); false when
  // it cannot be held. ReleaseMultipageTarget lets it go.
  bool HoldMultipageTarget(const QString& target);
  void ReleaseMultipageTarget();
  int SplitMultipage(const QString& folder, const QString& extension, bool pdf);
  // Makes the multi-page file `target` from the page file (a PDF by conversion, a TIFF as the
  // page itself), whole or not at all. 0 when it was not made (told: 3536 unless the PDF
  // conversion told its own failure).
  int StartMultipageFile(const QString& target, bool pdf);
  int WriteSinglePage(const QString& target, bool reencode, bool pageIsJpeg);
};
