#pragma once
// The scan thread's side of the preview dialog: every request of IPreviewRequests becomes one
// queued invocation on the dialog's thread, its arguments copied; the scan thread waits for the
// result in short slices and gives up when the dialog can no longer answer (it was destroyed,
// or the application is quitting). The operator's decision and the page flags live here as
// atomics: the dialog's buttons write them on the GUI thread, the scan thread reads them
// without asking the GUI thread anything.
//
// The dialog owns the channel, implements IPreviewDialogSide and calls Detach before it goes.

#include <QPointer>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "scan/previewrequests.h"

// The dialog's handlers, run on its own thread. Each does the whole step before returning.
class IPreviewDialogSide {
 public:
  virtual ~IPreviewDialogSide() = default;
  virtual void OnPreparePreview(const QString& pagePath, const QString& shownName) = 0;
  // Before OnPreparePreview: the page's number in its multi-page output (0: single page).
  virtual void OnShownPageNumber(int page) {}
  virtual void OnDespeckleAutoDeskew(int sizeIndex) = 0;
  virtual void OnDespeckle(int sizeIndex) = 0;
  virtual void OnAutoDeskew() = 0;
  virtual void OnDisposePreview() = 0;
  // 1 and the new size when the page was reduced, else 0 and the outputs untouched.
  virtual int OnResize(int* width, int* height) = 0;
  virtual void OnRotate(int degrees) = 0;
  virtual void OnCorrectSize(int width, int height, std::array<int, 4> margins, int turnCase) = 0;
  // Result 0 when the text did not fit; `stamped` 0 when stamping failed.
  virtual int OnStrpat(int* stamped) = 0;
  // Writes the shown page over `path`; false (the file at `path` untouched) on failure.
  virtual bool OnSaveToFile(const QString& path, int* width, int* height) = 0;
  virtual void OnRequestSave() = 0;
  virtual void OnEnableControls(bool enable) = 0;
  virtual void OnShowForDecision(bool fullColour) = 0;
  virtual void OnDisableReread() = 0;
  virtual void OnSetStampControls(int stampColour, int autoStamp) = 0;
};

class CPreviewChannel : public IPreviewRequests {
 public:
  // `context` lives on the dialog's thread and is the receiver of the invocations.
  CPreviewChannel(QObject* context, IPreviewDialogSide* side);
  ~CPreviewChannel() override;

  // The dialog is going: every waiting and later request fails at once.
  void Detach();

  // ---- IPreviewRequests (scan thread) ----
  bool PreparePreview(const QString& pageFile) override;
  bool ExecDespeckelAutoDeskew(int sizeIndex) override;
  bool ExecDespeckel(int sizeIndex) override;
  bool ExecAutoDeskew() override;
  bool ExecResize(int* width, int* height) override;
  bool ExecRotate(int degrees) override;
  bool ExecCorrectSize(int width, int height, const int corrections[4], int rotationCode) override;
  bool ExecStrpat(int* fits, int* stamped) override;
  bool SaveToFile(const QString& path, int* width, int* height) override;
  bool DisposePreview() override;
  bool EnableControls(bool enable) override;
  bool ShowForDecision(bool fullColour) override;
  bool RequestSave() override;
  bool DisableReread() override;
  void ResetDecision() override;
  bool Decided() const override { return m_bDecisionMade.load() != 0; }
  int Decision() const override { return m_nDecision.load(); }
  void AppliedCorrections(int* deskew, int* despeckle, int* despeckleIndex) const override;
  bool Lost() const override;
  bool IsShown() const override { return m_bShown.load() != 0; }
  void SetShownFileName(const QString& name) override;
  void SetShownPageNumber(int page) override { m_nShownPage = page; }
  bool IsModified() const override { return m_bPageModified.load() != 0; }
  void SetStampControls(int stampMode, int autoStamp) override;
  int PreviewEachFlag() const override { return m_bPreviewNext.load(); }

  // ---- The dialog's side (its thread) ----
  // A decision button: the preview-each flag, then the code, then the decided flag last, so
  // that the scan thread never sees a decision without its code.
  void Decide(int decision, bool previewNext);
  void SetShown(bool shown) { m_bShown = shown ? 1 : 0; }
  void SetPageModified(bool modified) { m_bPageModified = modified ? 1 : 0; }
  bool PageModified() const { return m_bPageModified.load() != 0; }
  void ClearApplied();
  void SetDeskewApplied() { m_bDeskewApplied = 1; }
  void SetDespeckleApplied(int index) {
    m_nDespeckleIndex = index;
    m_bDespeckleApplied = 1;
  }

 private:
  // Runs `work` on the dialog's thread and waits for it; false when it could not run.
  bool Call(std::function<void()> work);
  // Hands `work` over without waiting.
  bool Post(std::function<void()> work);

  QPointer<QObject> m_context;
  IPreviewDialogSide* m_side;
  std::atomic<int> m_bDetached{0};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  QString m_strShownName;  // scan thread only
  int m_nShownPage = 0;    // scan thread only

  std::atomic<int> m_bShown{0};
  std::atomic<int> m_nDecision{-1};
  std::atomic<int> m_bDecisionMade{0};
  std::atomic<int> m_bPreviewNext{1};
  std::atomic<int> m_bPageModified{0};
  std::atomic<int> m_bDeskewApplied{0};
  std::atomic<int> m_bDespeckleApplied{0};
  std::atomic<int> m_nDespeckleIndex{0};
};
