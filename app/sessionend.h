#pragma once
// The end of the program that the operator's session asks for: a logout or a shutdown (SIGTERM,
// the session manager's end-of-session request) or a closed terminal (SIGHUP). Nobody is left
// to answer a question then, and the session does not wait long: a run under way ends as its
// Stop button ends it (the pages filed so far joined into their files, the logs written), no
// document asks whether to save (what it would have asked about stays as it is, unsaved), and
// the program leaves its event loop. Boxes and dialogs that wait for the operator are closed as
// cancelled, also those the ending run shows.
//
// Runs on the GUI thread, and the request may come inside any loop that waits for the operator
// or serves the window while work goes on (a box, a dialog, a join between its rows, a print,
// the wait of a Stop). So nothing here waits in a loop of its own and nothing is closed for good
// while code of it may be on the stack: the boxes and dialogs are closed from the inside out as
// cancelled, every loop is told to return, work that serves the window stops as its Cancel stops
// it (IsProgramEnding), and the documents' windows close only once the outermost loop has
// returned (CloseForSessionEnd after the event loop).

#include <QObject>
#include <QTimer>

#include <functional>

class CAppState;

class CSessionEnd : public QObject {
 public:
  explicit CSessionEnd(CAppState& app, QObject* parent = nullptr);
  // The program is no longer ending once its end has gone (tests make several).
  ~CSessionEnd() override;

  // Begins the end (again without effect). The event loops end once a run under way has ended.
  void Request();
  bool IsRequested() const { return m_bRequested; }
  // True once no run or stop goes on any more.
  bool IsIdle() const;
  // The session manager's request: the end begins, and when nothing below waits in a loop of
  // its own, the request is answered only once the run has ended (at most `waitMs`).
  void OnCommitData(int waitMs);

  // The end that tells every event loop to return, once (tests watch it instead); default:
  // QCoreApplication::exit(0), after which a loop that opens returns at once.
  void SetExitForTests(std::function<void()> exit) { m_exit = std::move(exit); }

 private:
  void Step();
  CAppState& m_app;
  QTimer m_timer;
  bool m_bRequested = false;
  bool m_bStopSet = false;  // the end asked the run to stop and set the stop as pending
  bool m_bStepping = false;  // a box closed here may run code that serves events
  bool m_bExited = false;
  std::function<void()> m_exit;
};

// The session end of the running program, while one is installed (the GUI's event loop runs).
CSessionEnd* RunningSessionEnd();
void SetRunningSessionEnd(CSessionEnd* end);
