#pragma once
// The scan thread: one thread for one scan run. The view that starts a scan creates it, names
// itself the owner and resumes it; the thread runs the scanner session from opening the scanner
// to its release, hands the end of the run back to the owner and then parks until the next
// start or the stop path deletes it. Nothing terminates it: Delete asks the parked thread to end
// and joins it.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/event.h"

class CAppState;
class IScanClock;
class IScanOwner;

class CScanThread {
 public:
  // Created suspended: nothing runs until ResumeThread. `app` and `clock` default to the
  // process-wide state and the system clock; neither is owned.
  explicit CScanThread(CAppState* app = nullptr, IScanClock* clock = nullptr);
  // Ends a parked thread (see Delete).
  ~CScanThread();
  CScanThread(const CScanThread&) = delete;
  CScanThread& operator=(const CScanThread&) = delete;

  // Starts the thread; the owner must be set. False when it was started already.
  bool ResumeThread();
  // Ends the thread and frees the object. Call it once the end event is set (the run is over
  // and the thread parked); before that it waits for the run to end.
  void Delete();

  IScanOwner* m_pOwnerView = nullptr;
  std::atomic<int> m_bRunning{1};   // cleared when the thread parks
  CManualResetEvent m_hEndEvent;    // set when the thread parks

 private:
  bool InitInstance();
  void Run();
  void ExitInstance();
  void DoScan();
  void Join();

  CAppState* m_pApp;
  IScanClock* m_pClock;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_quit = false;
};
