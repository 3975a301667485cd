#pragma once
// The processing box of the join that a start makes of the pages killed runs left: the
// "processing" dialog over the main window, as at the end of a run, shown once the join has
// something to work on. The join runs on the GUI thread; at each step it reports, the bar moves
// and the window is served (paint, timers, the window system's questions and the program's own
// notifiers, not the operator's input), so the window answers however many pages or notes
// there are.
//
// GUI thread only.

#include <QPointer>
#include <QWidget>

#include "controls/progdlg.h"
#include "platform/progress.h"

class CStartJoinBox : public IProgressControl {
 public:
  // `owner` is the main window (may be null: then nothing is shown and nothing is served).
  explicit CStartJoinBox(QWidget* owner);
  // The box goes, if it is still there.
  ~CStartJoinBox() override;
  CStartJoinBox(const CStartJoinBox&) = delete;
  CStartJoinBox& operator=(const CStartJoinBox&) = delete;

  // The first range shows the box over a visible owner.
  void SetRange(int lower, int upper) override;
  void SetPos(int pos) override;
  void OffsetPos(int delta) override;

  // The box while it is shown; null before, and without an owner on screen.
  CProgDlg* Box() const { return m_pBox; }

 private:
  void Serve();

  QPointer<QWidget> m_pOwner;
  QPointer<CProgDlg> m_pBox;
  bool m_bTried = false;
};
