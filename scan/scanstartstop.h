#pragma once
// The Start/Stop button of the scan settings view (control 1042) and the view's handlers of
// the start and end of a run: the checks before a scan may start, the start of the scan
// thread with the view as its owner, the stop that waits for the thread while the GUI thread
// keeps serving events, the locking of the settings pages and of the Close commands, the
// return to idle and the join of the multi-page files at the end.
//
// The engine reaches the view through IScanStartStopView; everything here runs on the GUI
// thread.

#include <QString>
#include <QStringList>
#include <functional>

class CAppState;
class CScanParam;
class CScanThread;
class IScanOwner;

// The view as Start and Stop see it (named after its controls).
class IScanStartStopView {
 public:
  virtual ~IScanStartStopView() = default;
  // The active settings (the document's own or the scan job's).
  virtual CScanParam& ActiveParam() = 0;
  virtual QString DocumentTitle() const = 0;
  // The view as owner of a scan (a queued owner when the scan thread reaches it).
  virtual IScanOwner& ScanOwner() = 0;
  // Button 1042: caption and enabled state.
  virtual void SetStartStopButton(const QString& caption, bool enabled) = 0;
  virtual void EnableStartStopButton(bool enabled) = 0;
  // Edit 1035 (start number).
  virtual QString StartNumberText() const = 0;
  virtual void SetStartNumberText(const QString& text) = 0;
  // List 1037: the text of a row's column 1 or 2; `row` alone selected and focused and
  // scrolled into view (`fully`: fully visible).
  virtual QString FileNameListText(int row, int column) const = 0;
  virtual void SelectOnlyFileNameRow(int row, bool fully) = 0;
  // Edit 1038.
  virtual void SetSaveFileNameText(const QString& text) = 0;
  // The controls of the final enabling step: list 1037, combos 1126 and 1025, edits 1038,
  // 1035 and 1036, button 1040, check box 1039, button 1022, check box 1027.
  virtual void EnableIdleControls(bool enable) = 0;
  // The preview dialog takes the view's check box 1045 (inverted into 1115), rotation combo
  // 1034, per-size button 1033 and its three settings pages' states (`toPreview`), or gives
  // them back.
  virtual void MirrorPreviewControls(bool toPreview) = 0;
  // The settings pages' EnableControls.
  virtual void EnableSettingsPages(bool page1, bool page2, bool page3) = 0;
  // The Close command of the frame's and the main window's system menus (grayed while a
  // scan runs); a close event is refused meanwhile.
  virtual void SetCloseEnabled(bool enabled) = 0;
  // Every row's folder + name fits (the first that does not is selected).
  virtual bool CheckPathLengths() = 0;
  // The scan log file held for a run's subfolder is released at the next Start.
  virtual void ReleaseSubfolderScanLog() = 0;
  // The document's page store is emptied before a run.
  virtual void ClearMultipageLists() = 0;
  // The Start buttons of the other views are disabled while this view's scan runs.
  virtual void DisableScanStartButtons() = 0;
  // The join at the end of a multi-page run (0: failed and told).
  virtual int AssembleMultipageFiles() = 0;
  // The rows from `first` on selected, those before deselected (the setting
  // SelectALLFnameInMultiPagemode).
  virtual void SelectFileNameRowsFrom(int first) = 0;
};

class CScanStartStop {
 public:
  CScanStartStop(IScanStartStopView& view, CAppState* app = nullptr);
  ~CScanStartStop();

  // A click on button 1042: nothing while a page is being read or while a wait for the scan
  // thread is in progress; Stop while scanning; nothing while the last run's thread still runs;
  // otherwise Start.
  void OnStartStopScan();
  // The checks, each telling its failure; true when a scan may start. The preview dialog
  // takes the view's control states once the free space for work files was found.
  bool CheckStart();
  // WM_CONTROLSYSMENU_KL5.
  void OnControlSysMenuKL5(int wParam);
  // Scan thread, end of a run of this view (before WM_TERMINATE_SCAN).
  void ResetAfterScan();
  // WM_TERMINATE_SCAN.
  void OnTerminateScan();

  // The application asked to quit during a Stop; it runs once the stop is over.
  void RequestExitAfterStop(std::function<void()> exit);

  int m_bOwnsScan = 0;
  int m_bStopping = 0;
  // Free bytes at a path (tests); null: the system's answer.
  std::function<quint64(const QString& path)> m_freeSpace;

  // The scan thread of the last run (kept parked until the next Start or Stop).
  static CScanThread*& ScanThread();

 private:
  void Start();
  void Stop();
  void FinalEnabling();
  quint64 FreeSpace(const QString& path) const;
  IScanStartStopView& m_view;
  CAppState* m_pApp;
  std::function<void()> m_deferredExit;
};

// Waits for the parked end of the last run's scan thread while the GUI thread keeps serving
// events (the scan thread's blocking calls among them), then deletes it; a wait served inside
// another leaves the deletion to the outer one. Nothing without one.
void WaitForScanThreadEnd();

// Whether a wait for the scan thread's end is in progress. The events it serves must not start
// a run or stop one: either would delete or replace the thread the wait holds.
bool IsWaitingForScanThread();

// Whether the last run's scan thread is still at work. It reaches its owner view, the view's
// document and the preview until it parks, so none of them may go away before.
bool IsScanThreadRunning();

// For an owner that is going away: when the last run's scan thread was started for `owner`,
// asks its run to stop (as Stop does), waits for it while serving events and deletes it. A
// thread of another owner is left alone.
void EndScanThreadOf(const IScanOwner* owner, CAppState& app);

// The first pair of output names that are equal ignoring case among the first `count`:
// `first` is the first row with a twin, `second` its first twin. False when all differ.
bool FindDuplicateOutputNames(const QStringList& names, int count, int* first, int* second);

// The start row from the text of edit 1035: the number minus 1 (0 when not a number), at
// least 0, at most 9998 and at most `nameCount` - 1.
int StartRowFromText(const QString& text, int nameCount);
