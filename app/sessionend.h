#pragma once
// The end of the program that the operator's session asks for: a logout or a shutdown (SIGTERM,
// the session manager's end-of-session request) or a closed terminal (SIGHUP). Nobody is left
// to answer a question then, and the session does not wait long: a run under way ends as its
// Stop button ends it (the pages filed so far joined into their files, the logs written), no
// document asks whether to save (what it would have asked about stays as it is, unsaved), and
// the program leaves its event loop. Boxes and dialogs that wait for the operator are closed as
// cancelled, also those the ending run shows.
//
// Runs on the GUI thread. Nothing here waits in a loop of its own: a box the scan thread waits
// on may be open below it on the stack, and only a return lets that box's loop end.

#include <QObject>
#include <QTimer>

#include <functional>

class CAppState;

class CSessionEnd : public QObject {
 public:
  explicit CSessionEnd(CAppState& app, QObject* parent = nullptr);

  // Begins the end (again without effect). The event loops end once a run under way has ended.
  void Request();
  bool IsRequested() const { return m_bRequested; }
  // True once no run, stop or print goes on any more.
  bool IsIdle() const;
  // The session manager's request: the end begins, and when nothing below waits in a loop of
  // its own, the request is answered only once the run has ended (at most `waitMs`).
  void OnCommitData(int waitMs);

  // Runs once the run has ended, before the event loops end (the windows close there).
  void SetBeforeExit(std::function<void()> beforeExit) { m_beforeExit = std::move(beforeExit); }
  // The end that ends the event loops (tests watch it instead); default: QCoreApplication::exit(0).
  void SetExitForTests(std::function<void()> exit) { m_exit = std::move(exit); }

 private:
  void Step();
  CAppState& m_app;
  QTimer m_timer;
  bool m_bRequested = false;
  bool m_bStopSet = false;  // the end asked the run to stop and set the stop as pending
  std::function<void()> m_exit;
  std::function<void()> m_beforeExit;
};

// The session end of the running program, while one is installed (the GUI's event loop runs).
CSessionEnd* RunningSessionEnd();
void SetRunningSessionEnd(CSessionEnd* end);
