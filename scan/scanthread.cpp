#include "scan/scanthread.h"

#include "platform/uiservices.h"
#include "scan/scanowner.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"

CScanThread::CScanThread(CAppState* app, IScanClock* clock) : m_pApp(app), m_pClock(clock) {}

CScanThread::~CScanThread() { Join(); }

bool CScanThread::ResumeThread() {
  if (m_thread.joinable()) return false;
  m_thread = std::thread([this] {
    if (InitInstance()) Run();
    ExitInstance();
  });
  return true;
}

void CScanThread::Delete() {
  Join();
  delete this;
}

void CScanThread::Join() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

bool CScanThread::InitInstance() {
  // The thread locale and the COM apartment of the original platform have no counterpart here.
  m_hEndEvent.Reset();
  return true;
}

void CScanThread::Run() { DoScan(); }

void CScanThread::ExitInstance() {
  // Not running before the event says so: whoever wakes on the event may start the next run.
  m_bRunning = 0;
  m_hEndEvent.Set();
  // Parked until Delete: the owner may still read this object.
  std::unique_lock lock(m_mutex);
  m_wake.wait(lock, [this] { return m_quit; });
}

void CScanThread::DoScan() {
  IScanOwner* owner = m_pOwnerView;
  CUSBKORVEL session(m_pApp, m_pClock);
  session.m_pOwnerView = owner;
  if (owner && owner->OwnerKind() == IScanOwner::Kind::CheckinView) session.m_pCheckinJobs = owner->CheckinJobs();
  session.Init();
  if (owner) {
    owner->OnControlSysMenuKL5(1);
  }
  session.RunScan();
  session.StopScan();
  if (session.m_bSerialLimitReached) {
    if (owner) owner->OnSerialLimitReached();
    AfxMessageBox(2119, MB_OK | MB_ICONINFORMATION);
    session.m_bSerialLimitReached = 0;
  }
  session.m_hDoneEvent.Wait();
  if (owner) {
    switch (owner->OwnerKind()) {
      case IScanOwner::Kind::CheckinView:
        owner->OnScanFinished();
        owner->OnControlSysMenuKL5(0);
        break;
      case IScanOwner::Kind::ScanPrefView:
        owner->ResetAfterScan();
        owner->OnTerminateScan();
        owner->OnControlSysMenuKL5(0);
        break;
      default:
        break;
    }
    owner->SetPendingPageCount(0);
    if (owner->OwnerKind() == IScanOwner::Kind::ScanPrefView) owner->ReleaseHeldFileRefs();
  }
}
