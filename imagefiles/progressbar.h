#pragma once
// A progress bar as the image-file layer drives it: the standard requests of a progress-bar
// control (32-bit range, position, step). The GUI's progress control implements it; the
// image-file code never sees a widget. Every function that takes one accepts null.

class IProgressBar {
 public:
  virtual ~IProgressBar() = default;
  virtual void SetRange32(int lower, int upper) = 0;
  virtual void SetPos(int pos) = 0;
  virtual int GetPos() const = 0;
  virtual void GetRange(int& lower, int& upper) const = 0;
  virtual void SetStep(int step) = 0;
  // Repaints at once (long loops on the GUI thread call it so the bar moves).
  virtual void Repaint() {}
};
