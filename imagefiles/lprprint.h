#pragma once
// LPR printing: the worker thread that takes queued jobs and sends them one at a time, the
// routine that prepares one file and hands it to the system's LPR client, and the
// command-line print.
//
// Producers (scan thread, scan settings view, CSV output, editor, scan log) queue a private
// copy of the file with QueueLprPrintJob; the worker deletes that copy once it was sent. The
// queues live in the application state (CAppState) and are handed over under its lock.

#include <QString>
#include <thread>

#include "settings/lprrecords.h"

class CAppState;

// Results of a send, as CAppState::m_nLprResult keeps them and the status bar shows them
// (strings 203 to 206 for 1 to 4).
enum : int {
  LPR_SENT = 0,
  LPR_CLIENT_MISSING = 1,  // the LPR client is not installed or cannot be started
  LPR_ACCESS_ERROR = 2,    // the server could not be reached, or its name is unusable
  LPR_TRANSFER_ERROR = 3,  // the transfer broke, or the file could not be prepared
  LPR_STATE_ERROR = 4,     // the server refused the job
};

// Results of LprPrintFromCommandLine.
enum : int {
  LPRCMD_SENT = 0,
  LPRCMD_CONVERT_FAILED = 9,
  LPRCMD_NO_SERVER = 10,
  LPRCMD_SEND_FAILED = 11,
};

// Copies `file` to a new "ftptemp" file in the temporary work folder and appends a job for it
// to the pending queue: `server`, page `page` (1-based), `copies`, all pages or not; the shown
// name is `shownName`, or `file` without one. False (nothing queued) when the copy could not be
// made.
bool QueueLprPrintJob(CAppState& app, const divFTPserverList& server, const QString& file, int page,
                      int copies, bool allPages, const QString& shownName = QString());

// One cycle of the worker, without its sleeps: takes the pending queue over (unless paused)
// and, while LPR printing is on, sends the first working job. True when a job left the queue.
bool LprPrintCycle(CAppState& app);

// The worker thread's function: repeats LprPrintCycle every 500 ms while app.m_bLprRun is set,
// then sets app.m_bLprExited. Returns 0.
int LprPrintThreadProc(CAppState* app);

// Sends the job's file once to `server`. May rename the file (an image extension is added)
// and rewrite it (PackBits re-encoding, red-black colour map); the job's file field follows.
// Returns one of the LPR_ results.
int SendFileByLpr(const divFTPserverList& server, ftpQueryList& job, CAppState& app);

// Prints `file` on server slot `slot` (0-based). The user's file is never changed: a private
// copy (or conversion) is sent. Returns one of the LPRCMD_ results.
int LprPrintFromCommandLine(const QString& file, int slot, CAppState& app);

// Runs LprPrintThreadProc on a thread of its own. Start clears the busy and pause flags, starts
// the thread and sets app.m_bLprRun. Stop (also on destruction) clears app.m_bLprRun and waits
// for the thread: a send in progress is abandoned, queued jobs stay where they are.
class CLprWorker {
 public:
  explicit CLprWorker(CAppState& app) : m_app(app) {}
  ~CLprWorker() { Stop(); }
  CLprWorker(const CLprWorker&) = delete;
  CLprWorker& operator=(const CLprWorker&) = delete;
  void Start();
  void Stop();
  bool Running() const { return m_thread.joinable(); }

 private:
  CAppState& m_app;
  std::thread m_thread;
};
