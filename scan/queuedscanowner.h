#pragma once
// An owner view that lives on the GUI thread, reached from the scan thread. Each call that
// touches the view or its document is handed to the GUI thread and the scan thread waits until
// it has been handled (a blocking queued call), so the scan thread never touches a widget.
//
// Calls that only tell the view something (status texts, the marquee, the wait cursor, the
// preview's status line, the count of waiting pages, the hand-back after a decision) are
// posted: the scan thread goes on reading the scanner while the GUI thread is busy.
//
// Three kinds of call stay on the calling thread: PageDone, because the per-page work (saving and
// converting the page) belongs to the scan thread and reaches the GUI through requests of its
// own; the progress controls, and the view port and preview requests, which marshal their
// calls themselves.
//
// The GUI thread must keep its event loop running while it waits for the scan thread (the stop
// path waits for the end event in short slices and dispatches events between them); a GUI
// thread that blocks without dispatching would never serve these calls.

#include "scan/scanowner.h"

class QObject;

class CQueuedScanOwner : public IScanOwner {
 public:
  // `target` is the view's implementation; `context` an object of the GUI thread (the view).
  // The owner's kind is taken once, here.
  CQueuedScanOwner(IScanOwner& target, QObject* context);

  Kind OwnerKind() const override { return m_kind; }
  void OnControlSysMenuKL5(int wParam) override;
  void OnScanJobDisplayMessage(int stringId) override;
  void OnTerminateScan() override;
  void ResetAfterScan() override;
  void OnScanFinished() override;
  int CompleteCurrentJob() override;
  int SkipCurrentJob() override;
  bool IsRecheckinMode() const override;
  void OnSerialLimitReached() override;
  void ReleaseHeldFileRefs() override;
  CCheckinjob* CheckinJobs() override;
  CScanParam* GetActiveScanParam() override;
  QString DocumentTitle() const override;
  void StorePageBlock(const tagScanParam& block) override;
  void SetPendingPageCount(int count) override;
  void SnapshotActiveScanParam(std::shared_ptr<CScanParamSnapshot> slot) override;
  IProgressControl* OwnerProgressBar() override;
  IProgressControl* PreviewProgressBar() override;
  void SetMarquee(bool running) override;
  void SetPreviewStatus(const QString& text) override;
  bool IsPreviewVisible() const override;
  void HidePreview() override;
  void EnablePreviewControls(bool enable) override;
  bool PreviewDecided() const override;
  void HandBackFromPreview() override;
  void LockRowControls() override;
  void BringMainWindowToFront() override;
  void BringOwnerViewToTop() override;
  void ShowWaitCursor(bool shown) override;
  IScanPrefViewPort* ViewPort() override { return m_target.ViewPort(); }
  IPreviewRequests* PreviewRequests() override { return m_target.PreviewRequests(); }
  std::shared_ptr<IPreviewRequests> PreviewChannel() override;
  int PageDone(CUSBKORVEL& session) override;

 private:
  // Runs `f` on the GUI thread and returns when it has run.
  template <class F>
  void OnGui(F&& f) const;
  // Hands `f` to the GUI thread without waiting (what it captures must be held by value).
  template <class F>
  void PostGui(F&& f) const;

  IScanOwner& m_target;
  QObject* m_context;
  Kind m_kind;
};
