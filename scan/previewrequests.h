#pragma once
// The requests the per-page workflow makes of the scan preview dialog, and the dialog state it
// reads and sets. The dialog lives on the GUI thread; an implementation hands each request
// over (a blocking queued call) and returns once the dialog has done the work, so the scan
// thread never touches the page image or a widget itself.
//
// Every request answers whether it was served: false when no dialog could take it (the
// dialog is gone, or it refused the request). The workflow then leaves the page as it was
// read. The dialog shows its own messages (a page that cannot be loaded, a failed rotation).

#include <QString>

class IPreviewRequests {
 public:
  virtual ~IPreviewRequests() = default;

  // Loads the page file into the dialog's view and clears its modified, deskew-applied and
  // despeckle-applied flags.
  virtual bool PreparePreview(const QString& pageFile) = 0;
  // Removes speckles of the size index (0 = 1x1 .. 29 = 30x30), then deskews automatically.
  virtual bool ExecDespeckelAutoDeskew(int sizeIndex) = 0;
  virtual bool ExecDespeckel(int sizeIndex) = 0;
  virtual bool ExecAutoDeskew() = 0;
  // With the fixed save size on, reduces the page to the chosen paper; `width`/`height` get
  // the page's size afterwards.
  virtual bool ExecResize(int* width, int* height) = 0;
  // Turns the page by 90, 180 or 270 degrees.
  virtual bool ExecRotate(int degrees) = 0;
  // Crops or pads the page to its corrected standard size.
  virtual bool ExecCorrectSize(int width, int height, const int corrections[4], int rotationCode) = 0;
  // Stamps the page with the scan text stamp and the page's output name. `fits` is 0 when the
  // stamp area lies outside the image, `stamped` 0 when stamping failed (either is undone).
  virtual bool ExecStrpat(int* fits, int* stamped) = 0;
  // Saves the shown page over `path`; `width`/`height` get its size.
  virtual bool SaveToFile(const QString& path, int* width, int* height) = 0;
  // Frees the page the dialog holds.
  virtual bool DisposePreview() = 0;
  // Enables or disables the dialog's buttons, combo boxes and tool buttons.
  virtual bool EnableControls(bool enable) = 0;
  // Enables the dialog's three settings pages (the negative-positive buttons 1046 and 1047
  // stay off for a full-colour sheet), shows the dialog and brings it to the foreground.
  virtual bool ShowForDecision(bool fullColour) = 0;
  // The dialog runs its save command, which records the decision "保存する". Does not wait:
  // it is asked while a further sheet is being read.
  virtual bool RequestSave() = 0;
  // Disables the re-read button 2 (the scanner can no longer read ahead).
  virtual bool DisableReread() = 0;

  // ---- The operator's decision (written on the GUI thread, read on the scan thread) ----
  // Clears the decided flag and sets the decision code to -1.
  virtual void ResetDecision() = 0;
  virtual bool Decided() const = 0;
  // 1 save, 2 read again, 4 do not save, 300 stop reading; -1 while undecided.
  virtual int Decision() const = 0;
  // The operator's own corrections of the page shown: auto deskew, despeckle and its size index.
  virtual void AppliedCorrections(int* deskew, int* despeckle, int* despeckleIndex) const = 0;
  // The dialog is on screen (kept by the dialog itself, read without asking its thread).
  virtual bool IsShown() const = 0;
  // True once the dialog can take no further request (it was destroyed, or the application
  // is quitting): the run must end.
  virtual bool Lost() const { return false; }

  // ---- Dialog state ----
  // The output name the dialog shows for the page (title and file-name edit 1032); it goes to
  // the dialog with the next PreparePreview.
  virtual void SetShownFileName(const QString& name) = 0;
  // The page's number in its multi-page output, 0 with single-page output; shown in the title
  // with the next PreparePreview.
  virtual void SetShownPageNumber(int page) {}
  // The page was changed by a request or by the operator since PreparePreview.
  virtual bool IsModified() const = 0;
  // The stamp-mode combo 1036 and the check box 1024 "自動文字入れ".
  virtual void SetStampControls(int stampMode, int autoStamp) = 0;
  // 1 when check box 1115 "以降のビュー確認をしない" was clear at the last decision.
  virtual int PreviewEachFlag() const = 0;
};
