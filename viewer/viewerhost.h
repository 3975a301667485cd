#pragma once
// What the embedded viewer needs of the windows that host it, without including them: the scan
// preview dialog implements IPreviewHost, and the shell installs the toolbar hook through which
// a view without an owner shows its page and zoom.

#include <QString>
#include <functional>

class IProgressControl;

class IPreviewHost {
 public:
  virtual ~IPreviewHost() = default;
  // Saves the undo copy before an edit; false stops the edit.
  virtual bool BackupForUndo() = 0;
  virtual void UpdateToolButtons() = 0;
  // The preview's rotate-by-angle deskew.
  virtual void OnDeskewByAngle() = 0;
  // The text-stamp settings of the preview's stamp, as its own button opens them.
  virtual void OnStampSettings() = 0;
  // Hatching pattern 0..5 and text colour 0 black, 1 red, 2 grey, as the preview's combos show.
  virtual int HatchPattern() const = 0;
  virtual void SetHatchPattern(int pattern) = 0;
  virtual int TextColour() const = 0;
  virtual void SetTextColour(int colour) = 0;
  // Selection index of the despeckle-size combo (the level is index + 1).
  virtual int DespeckleSizeIndex() const = 0;
  // The text of the save-name edit (the stamp's file name).
  virtual QString SaveName() const = 0;
  // The preview's progress bar, or null.
  virtual IProgressControl* ProgressBar() = 0;
};

// The main frame's image-editing toolbar, as the viewer's fallback owner reaches it.
struct CViewerToolbarHook {
  std::function<void(int page)> setPageBox;          // page box 32208
  std::function<void(const QString& text)> setZoomText;  // zoom combo 32205
  std::function<void(int command, bool checked)> checkButton;  // tool buttons 32200, 32201
  std::function<int()> despeckleSizeIndex;            // combo 32306 (-1 when none)
};
// Installed by the shell at start-up; empty members are skipped.
void SetViewerToolbarHook(const CViewerToolbarHook& hook);
const CViewerToolbarHook& ViewerToolbarHook();
