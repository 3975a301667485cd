#pragma once
// A progress bar as the non-GUI layers see it: long copies and conversions step it without
// knowing the widget. Implementations may be called from any thread and marshal to the GUI
// thread themselves.

class IProgressControl {
 public:
  virtual ~IProgressControl() = default;
  virtual void SetRange(int lower, int upper) = 0;
  virtual void SetPos(int pos) = 0;
  // Advances the position by `delta`.
  virtual void OffsetPos(int delta) = 0;
};
