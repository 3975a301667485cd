#pragma once
// The program's progress bar: painted by itself (a plain bar, or a 20-pixel block that moves
// along the bar as a busy indicator while a long operation blocks its caller).
//
// Threads: the widget lives on the GUI thread. Every setter, StepIt and the marquee start and
// stop may be called from any thread; from another thread they are queued to the GUI thread
// in call order and return at once (so a caller blocked in a long operation never waits for the
// GUI). The readers (GetPos, GetRange, ...) are for the GUI thread. The owner keeps the control
// alive while other threads may still call it; calls queued when it is destroyed are dropped.
//
// The marquee runs on a timer of the GUI thread, not on a worker thread: stopping it never
// has to wait for anyone, and destroying the control while it runs is safe.

#include <QProgressBar>

#include "platform/progress.h"

class QTimer;

class CMyProgressCtrl : public QProgressBar, public IProgressControl {
 public:
  // The marquee's step interval once started, in milliseconds.
  static constexpr int kMarqueeInterval = 100;
  // The marquee's range (0..kMarqueeRange) and the width of its block in pixels.
  static constexpr int kMarqueeRange = 50;
  static constexpr int kBlockWidth = 20;

  // A new control: range 0..100, position 0, step 10, no marquee, interval 0.
  explicit CMyProgressCtrl(QWidget* parent = nullptr);
  ~CMyProgressCtrl() override;

  // ---- Any thread ----
  // The range lower..upper (32-bit); the position is clamped into it.
  void SetRange(int lower, int upper) override;
  // The position, clamped to the range.
  void SetPos(int pos) override;
  // The position moved by `delta`, clamped to the range.
  void OffsetPos(int delta) override;
  void SetStep(int step);
  // The position advanced by the step; past the upper bound it starts again at the lower bound
  // (past the lower bound with a negative step, at the upper one), so a block keeps cycling.
  void StepIt();
  // Moving-block mode: range 0..50, step 1, position 0, repainted now, then one step every
  // 100 ms until StopMarquee.
  void StartMarquee();
  // Leaves moving-block mode and stops the steps. Harmless when no marquee runs.
  void StopMarquee();
  // StartMarquee or StopMarquee.
  void SetMarquee(bool running) { running ? StartMarquee() : StopMarquee(); }

  // ---- GUI thread ----
  int GetPos() const { return m_nPos; }
  int GetLower() const { return m_nLower; }
  int GetUpper() const { return m_nUpper; }
  int GetStep() const { return m_nStep; }
  // 1 while the moving block runs.
  int IsMarquee() const { return m_nMarquee; }
  // True while the marquee's timer steps the bar.
  bool IsMarqueeRunning() const;
  // The step interval in milliseconds (0 until the marquee was first started).
  int StepInterval() const { return m_nInterval; }
  // The bar's rectangle as it is painted now (empty when nothing is filled).
  QRect BarRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  template <class F>
  void OnGui(F&& f);
  void ApplyPos(int pos);
  void DoStopMarquee();

  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nPos = 0;
  int m_nStep = 10;
  int m_nMarquee = 0;
  int m_nInterval = 0;
  QTimer* m_pTimer = nullptr;
};
