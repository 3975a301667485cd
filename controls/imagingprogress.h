#pragma once
// The progress scope around a long imaging call on the GUI thread: "処理中" in status pane 1, a
// progress bar in pane 2, optionally a caller's bar that mirrors it, and the imaging layer's
// status callback while the scope lasts. One scope at a time owns the shared members below.
// The scope is itself a progress control: work that is handed it (a page loop of the imaging
// layer, say) moves pane 2 and the caller's bar together.

#include "imagefiles/imaging/imgops.h"
#include "platform/progress.h"

#include <QPointer>
#include <cstdint>
#include <memory>

class QObject;

class CImagingProgress : public IProgressControl {
 public:
  // Begins the scope: status text, pane 2 with the range 0..range, `bar` (may be null) becomes
  // the current progress bar and is reset to 0..range; with `statusCallback` the imaging layer
  // reports percentages to this scope until it ends.
  CImagingProgress(IProgressControl* bar, int range, bool statusCallback);
  ~CImagingProgress() override;
  CImagingProgress(const CImagingProgress&) = delete;
  CImagingProgress& operator=(const CImagingProgress&) = delete;

  // Pane 2 and the caller's bar: a new range 0..upper (`lower` is 0 in every caller), a position.
  void SetRange(int lower, int upper) override;
  void SetPos(int pos) override;
  void OffsetPos(int delta) override;

  // Ends the scope early (before a message box, so the status bar is clean while it is up).
  void End();

  // The current progress bar: the bar of the most recently begun scope that was given one;
  // null after any scope has ended or once the bar's widget is gone.
  static IProgressControl* StatusProgress();
  static void SetStatusProgress(IProgressControl* bar);
  // A dialog's bar that every scope also resets to its range (the scan preview registers its
  // bar here). Null when none, or when its widget is gone.
  static IProgressControl* DialogProgress();
  static void SetDialogProgress(IProgressControl* bar);

  // Callbacks of the imaging layer and of the XDW converter. They redraw at most every 10
  // percent or every 1000 rows, and always ask the call to go on.
  static int ImagingStatusCallback(int percent, IProgressControl* bar);
  static int LoadProgressCallback(uint32_t row);
  static int SaveRowsCallback(uint32_t row);
  static void ConversionProgressCallback(int code, int value, int total);
  static int CumulativeProgressCallback(int lines, int* counter);

  // The shared members, as one record (`m_pStatusProgress`, `m_pDialogProgress`); a bar that is
  // also a QObject is watched, so a destroyed bar reads as null.
  struct Slot {
    IProgressControl* bar = nullptr;
    QPointer<QObject> guard;
    bool watched = false;
    IProgressControl* Get() const { return watched && !guard ? nullptr : bar; }
    void Set(IProgressControl* b);
  };
  static Slot m_pStatusProgress;
  static Slot m_pDialogProgress;

 private:
  int m_bEnded = 0;
  std::unique_ptr<imaging::StatusCallback> m_pSavedCallback;  // present while ours is installed
  IProgressControl* m_pProgress = nullptr;
  int m_nPos = 0;
};
