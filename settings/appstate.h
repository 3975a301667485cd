#pragma once
// The application's shared state that the engine, the file layers and the windows all reach:
// run-state flags, the "Settings" values, the paper-size tables, the default scan record and
// the scanner limits. It holds no widget, so tests construct one on their own; the GUI
// application object owns (or extends) the process-wide instance.
//
// Threads: the run-state flags are atomics because the GUI thread, the scan thread and the
// LPR worker read and write them; everything else is set up at start-up and afterwards changed
// only by the GUI thread's settings commands.

#include <QString>
#include <QVariant>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "settings/lprrecords.h"
#include "settings/papersizes.h"
#include "settings/scannerinfo.h"
#include "settings/scanparam.h"

class CShareLock;
class QFile;

// XDW save preferences: six ints; the converter reads the target paper from the last two.
struct CXDWPref {
  virtual ~CXDWPref() = default;
  int32_t options[4] = {0, 1, 1, 0};
  int32_t paperWidthMm = 297;
  int32_t paperHeightMm = 420;
};

class CAppState {
 public:
  // Built-in paper tables and start-up scanner limits; settings at their defaults; no default
  // scan record yet.
  CAppState();
  virtual ~CAppState();
  CAppState(const CAppState&) = delete;
  CAppState& operator=(const CAppState&) = delete;

  // ---- Start-up and settings ----

  // Writes the 77 built-in rows into m_standardSizes and the 43 portrait rows into
  // m_standardSizesBuiltIn.
  void InitStandardSizeTable();
  // Resets the scanner limits to their start-up values and updates the table from the
  // scanner's paper list.
  void SetDefaultScannerInfo();
  // For rows 0..17, takes width and length from the scanner's paper list entry of the row's
  // size code (when there is one); rows 18..76 never change.
  void UpdateSizeTableFromScanner();

  // Reads the "Settings" values of this object from the profile with their defaults and load
  // rules, the stored paper-size table ("SheetSizeTable", only at 2468 bytes beginning with
  // 129), "baseResolution" and the default scan record ("defaultPrefSets", only at 1828 bytes
  // with its magic words). A default record exists afterwards in every case. A stored save
  // format of XDW is kept until ApplyXdwAvailability has decided.
  void LoadSettings();
  // The XDW decision of start-up, made after LoadSettings once the library was probed: the two
  // flags, and the save format falls back from XDW (3) to TIFF when XDW is unavailable.
  void ApplyXdwAvailability(int available, int decoderOk);
  // The values that change while the program runs, written back at exit (all but the window
  // placement, which only the GUI holds): those that differ from what LoadSettings read (all of
  // them when nothing was loaded). False when the profile could not be written.
  [[nodiscard]] bool WriteBackExitSettings() const;

  // Makes the default record when there is none, copies `param`'s block over it (its saved
  // copy stays) and writes the block as "defaultPrefSets". False, with the record as it was,
  // when the profile could not be written.
  [[nodiscard]] bool SaveDefaultScanParams(const CScanParam& param);
  // Writes m_standardSizes as "SheetSizeTable" and m_nBaseResolution as "baseResolution".
  [[nodiscard]] bool SaveStandardSizes();

  // The LPR job being sent (" " while idle); guarded because the worker writes it while the
  // GUI shows it.
  QString LprCurrentJob() const;
  void SetLprCurrentJob(const QString& job);

  // ---- Run state ----
  std::atomic<int> m_bScanning{0};        // a scan runs; cleared to stop it
  std::atomic<int> m_bDeviceBusy{0};      // a sheet or read-ahead pages are being transferred
  std::atomic<int> m_bStopPending{0};     // a Stop waits for the scan thread
  std::atomic<int> m_bPageInProgress{0};  // the preview waits for the operator's decision
  std::atomic<int> m_bPrinting{0};
  std::atomic<uint32_t> m_dwReleaseDeadline{0};  // tick count at which a waiting session gives up
  QFile* m_pReserveFile = nullptr;  // multi-page target held open during a run; the session owns it
  // The run's hold on that target (the session owns it): the join at scan end replaces the file
  // under it and moves it onto the new file.
  std::atomic<CShareLock*> m_pMultipageHold{nullptr};
  int m_nScanDocCount = 0;          // open scan settings documents

  // LPR worker coordination.
  std::atomic<int> m_bLprPause{0};
  std::atomic<int> m_bLprRun{0};
  std::atomic<int> m_bLprExited{0};
  std::atomic<int> m_bLprBusy{0};
  std::atomic<int> m_nLprResult{0};  // 0 sent, 1 client missing, 2 access, 3 transfer, 4 state error

  // ---- "Settings" values ----
  int m_nTiffCompression = 5;       // 0 none .. 5 CCITT G4
  int m_nTiffCompressionGray = 3;   // 0 none, 1 PackBits, 2 LZW, 3 JPEG
  int m_nTiffCompressionIndex = 1;  // 0 none, 1 PackBits
  int m_nPdfCompression = 0;
  int m_nPdfCompressionGray = 1;    // 0 LZW, 1 JPEG
  int m_nPdfCompressionIndex = 0;
  int m_nXdwCompression = 0;
  int m_nXdwCompressionGray = 0;
  int m_nXdwCompressionIndex = 0;
  int m_nJpegQuality = 60;          // 10, 40, 60, 80 or 100
  int m_bTiffByteOrderIntel = 1;
  int m_nReleaseTime = 5;           // minutes
  int m_bEnableRelease = 0;
  int m_nSaveDocType = 0;           // 0 TIFF, 1 PDF, 2 JPEG, 3 XDW
  int m_bEnableLogFile = 0;
  int m_bAutoSavePreview = 0;
  int m_nStrpatOnScan = 0;
  int m_nStrpatPreview = 0;
  int m_nActionModeSpeed = 1;
  std::array<int, 8> m_imgQualityFilterType{};  // by kind of original
  int m_nImgDotRemovalBR = 3;
  int m_nImgDotRemovalGC = 0;
  int m_nBaseResolution = 400;      // resolution at which size corrections apply
  int m_bSelectAllFnameInMultiPageMode = 0;
  int m_bXdwCompatibleV6 = 1;
  std::atomic<int> m_bEnableLprPrint{0};  // the LPR worker reads it while the settings command writes it
  struct Size {
    int32_t cx = 128;
    int32_t cy = 128;
  } m_thumbnailSize;                // "thumbnailSize", 8 bytes: width and height
  int m_nDisplayMode = 0;
  int m_bCanEditImage = 0;
  int m_bPreviewAll = 1;
  int m_nPreviewScale = 50;
  int m_nPreviewPosition = 0;
  QString m_strExternalViewer;
  int m_nTrimImageFrameWidth = 25;  // millimetres left out when measuring skew
  int m_bEnableCheckoutView = 1;
  int m_nCsvMaxFileNameLength = 128;
  QString m_strCsvCatString = QStringLiteral("-");
  QString m_strCsvResultExt = QStringLiteral(".att");
  int m_bEnableThumbView = 1;
  int m_bThumbViewFileNameDlg = 0;
  int m_nCsvOtherSetting = 0;
  QString m_strCsvKlpSetting;
  QString m_strFileRenameFolderPath;
  QString m_strConvertFolderPath;
  QString m_strCsvFromFilePath;
  int m_bDisplayPreviewTab = 1;
  int m_bDisplayCheckinTab = 0;
  uint8_t m_nCompressionLevel = 128;  // the low byte of "nCompressionLeve"
  int m_bEnableShrinkPrint = 1;
  int m_nFillpatPreview = 0;
  int m_bDisplayHighResCheckout = 1;
  int m_bDisplayHighResCheckoutThumb = 0;
  int m_bDisplayHighResFileRename = 1;
  int m_bDisplayHighResFileRenameThumb = 0;
  int m_bDisplayHighResPreview = 1;
  int m_bDisplayHighRes = 1;
  int m_bDisplayHighResThumb = 0;
  // The text-stamp records of the viewers and of scanning, as their 672-byte memory images
  // ("StringPatternRecViewer", "StringPatternRecScan"). Empty while nothing valid is stored:
  // the record's own defaults apply then. The record's layout belongs to the text-stamp code.
  static constexpr qsizetype kStringPatternRecSize = 672;
  QByteArray m_patternRecViewer;
  QByteArray m_patternRecScan;

  // Counters and flags of the windows that the lower layers also read.
  int m_bNotReady = 1;          // start-up has not finished: settings pages skip their set-up
  int m_nImageDocCount = 0;     // open image documents
  int m_nNewImageDocFlag = 1;
  int m_bLastOpenWasImage = 0;
  int m_bDirectPrint = 0;

  // ---- Records and tables ----
  std::unique_ptr<CScanParam> m_pDefaultScanParam;  // null while there is none
  StandardSizeTable m_standardSizes{};
  PortraitSizeTable m_standardSizesBuiltIn{};
  CScannerInfo m_scannerInfo;
  CSheetTableZelkora m_sheetTable;
  CXDWPref m_xdwPref;

  // ---- LPR printing ----
  // The 100 printer slots (slot n is shown as n + 1); loaded by LoadSettings, replaced by the
  // GUI thread's LPR settings command (also while a scan runs). Readers on other threads take
  // the slots through LprServers(), which copies them under the lock SetLprServers takes.
  CLprServerArray m_lprServers{};
  CLprServerArray LprServers() const;
  void SetLprServers(const CLprServerArray& servers);

  // The job queues. Producers on any thread append to the pending queue; the LPR worker moves
  // the pending jobs behind its working ones and sends the working queue's first job. Both
  // are handed over under one lock, so no job is lost or taken twice.
  void AppendLprJob(const ftpQueryList& job);
  void TakeOverPendingLprJobs();
  // Copies the first working job into `job`; false when there is none.
  bool FirstWorkingLprJob(ftpQueryList& job) const;
  void RemoveFirstWorkingLprJob();
  // The sum of the copies of all pending and working jobs (the status bar's count).
  int LprRemainingCopies() const;
  int LprPendingJobCount() const;
  int LprWorkingJobCount() const;

  // ---- XDW availability, decided once at start-up ----
  int m_bXdwAvailable = 0;
  int m_bXdwDecoderOk = 0;

 private:
  // The exit write-back's values in their order, and as LoadSettings left them.
  std::vector<std::pair<QString, QVariant>> ExitValues() const;
  std::vector<std::pair<QString, QVariant>> m_exitBaseline;

  mutable std::mutex m_lprServerMutex;  // guards m_lprServers while the settings command replaces it
  mutable std::mutex m_lprJobMutex;  // guards the two queues and the current job's name
  QString m_strLprCurrentJob = QStringLiteral(" ");
  std::vector<ftpQueryList> m_lprPendingJobs;
  std::vector<ftpQueryList> m_lprWorkingJobs;
};

// The process-wide state: the one installed with SetTheAppState, else a built-in instance made
// on first use.
CAppState& theAppState();
// Installs `state` as the process-wide state (the application object does this at start); null
// returns to the built-in instance. The caller keeps ownership. Returns the state installed
// before (null for the built-in one).
CAppState* SetTheAppState(CAppState* state);

// Installs a fresh state for the lifetime of a scope (tests).
class CAppStateScope {
 public:
  CAppStateScope() : m_previous(SetTheAppState(&m_state)) {}
  ~CAppStateScope() { SetTheAppState(m_previous); }
  CAppStateScope(const CAppStateScope&) = delete;
  CAppStateScope& operator=(const CAppStateScope&) = delete;
  CAppState& state() { return m_state; }

 private:
  CAppState m_state;
  CAppState* m_previous;
};
