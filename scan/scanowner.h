#pragma once
// What the scanning engine needs of the view that started a scan and of its document. The
// engine never includes a widget header: the scan settings view and the check-in view implement
// this interface, and tests implement it with a fake.
//
// Threads: every call comes from the scan thread. An implementation that lives on the GUI
// thread hands the call over and returns once the GUI thread has handled it (a blocking queued
// call), so the engine never touches a widget itself.

#include <QString>
#include <QStringList>

#include <memory>

class CCheckinjob;
class CScanParam;
class CScanParamSnapshot;
struct tagScanParam;
class CUSBKORVEL;
class IPreviewRequests;
class IProgressControl;
class IScanPrefViewPort;

class IScanOwner {
 public:
  // The owner's kind decides the end-of-run calls and the multi-page handling.
  enum class Kind { Other, ScanPrefView, CheckinView };

  virtual ~IScanOwner() = default;
  virtual Kind OwnerKind() const = 0;

  // ---- Registered messages, as typed calls ----
  // WM_CONTROLSYSMENU_KL5: 1 when a run starts (the view locks its settings), 0 when it ends.
  virtual void OnControlSysMenuKL5(int wParam) = 0;
  // WM_SCANJOB_DISPLAY_MESSAGE: show the status text with this string id.
  virtual void OnScanJobDisplayMessage(int stringId) = 0;
  // WM_TERMINATE_SCAN: the run is over (scan settings view only).
  virtual void OnTerminateScan() {}

  // ---- End of a run ----
  virtual void ResetAfterScan() {}  // scan settings view, before WM_TERMINATE_SCAN
  virtual void OnScanFinished() {}  // check-in view
  // Check-in view: the page of the scanning job is done; 1 when another job remains.
  virtual int CompleteCurrentJob() { return 1; }
  // Check-in view: the operator skipped the page of the scanning job; 1 when another job
  // remains (0: the session ends the run).
  virtual int SkipCurrentJob() { return 1; }
  // Check-in view: the view was activated for a re-check-in.
  virtual bool IsRecheckinMode() const { return false; }
  // The run ended at the serial maximum: the view shows the last name (before box 2119).
  virtual void OnSerialLimitReached() {}
  // No scan log record may point to a held file after the run.
  virtual void ReleaseHeldFileRefs() {}

  // ---- The document ----
  // The document's check-in job list (check-in view only).
  virtual CCheckinjob* CheckinJobs() { return nullptr; }
  // The settings in use (the scan job's in CSV-link mode); never null while a run lasts.
  virtual CScanParam* GetActiveScanParam() = 0;
  virtual QString DocumentTitle() const { return QString(); }
  // The document's per-page copy of the settings block.
  virtual void StorePageBlock(const tagScanParam& block) {}
  // How many read-ahead pages wait to be worked off (0 when none; posted, never waited for).
  virtual void SetPendingPageCount(int count) {}
  // Fills `slot` with a copy of the active settings, taken where they are edited (the GUI
  // thread; posted, never waited for); the scan thread collects it when it works the page off,
  // so a busy GUI thread holds no read-ahead up.
  virtual void SnapshotActiveScanParam(std::shared_ptr<CScanParamSnapshot> slot);

  // ---- Progress and the preview dialog ----
  virtual IProgressControl* OwnerProgressBar() { return nullptr; }
  virtual IProgressControl* PreviewProgressBar() { return nullptr; }
  // Starts or stops the marquee (the moving block) of the owner's progress bar and of the
  // preview dialog's bar while a page is read; a stopped bar is left at position 0.
  virtual void SetMarquee(bool running) {}
  virtual void SetPreviewStatus(const QString& text) {}
  virtual bool IsPreviewVisible() const { return false; }
  virtual void HidePreview() {}
  virtual void EnablePreviewControls(bool enable) {}
  // The operator has decided on the page the preview shows (read-ahead gives up then); asked
  // only when there is no preview channel.
  virtual bool PreviewDecided() const { return false; }
  // After a preview decision: the owner takes the preview's check box 1115 (inverted into its
  // 1045), rotation combo 1034 with its and button 1033's enabled states and the control states
  // of the preview's three settings pages, then locks its own settings pages (the check-in
  // view: pages 1 and 3, and every control of page 2).
  virtual void HandBackFromPreview() {}
  // Scan settings view after a decision: row-number box 1035, button 1040, serial-maximum edit
  // 1036 and the file-name list are disabled.
  virtual void LockRowControls() {}
  virtual void BringMainWindowToFront() {}
  // A page saved from the preview could not be filed: the view comes to the top of its frame
  // and is repainted at once.
  virtual void BringOwnerViewToTop() {}
  // The wait cursor over the program while the scanner is being opened (calls come in pairs).
  virtual void ShowWaitCursor(bool shown) {}

  // The scan settings view's port and the preview dialog's requests (null when the owner has
  // none). Both are called from the scan thread and marshal to the GUI thread themselves.
  virtual IScanPrefViewPort* ViewPort() { return nullptr; }
  virtual IPreviewRequests* PreviewRequests() { return nullptr; }
  // The preview's requests, held by the run: a dialog destroyed during the run leaves its
  // channel behind, which then fails every request. By default PreviewRequests(), not held.
  virtual std::shared_ptr<IPreviewRequests> PreviewChannel() {
    return std::shared_ptr<IPreviewRequests>(std::shared_ptr<void>(), PreviewRequests());
  }

  // ---- The per-page work ----
  // Called with each page read into its file (session.m_strPageFile, its geometry and page
  // state in the session's members). Returns 0 to end the run. The page file then belongs to
  // the per-page workflow; the work folder is emptied after the run.
  virtual int PageDone(CUSBKORVEL& session) = 0;
};
