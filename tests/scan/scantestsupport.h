#pragma once
// A test bench for the scanning engine: the simulated scanner reset to a quiet device, a
// scripted operator, a private application state, a clock that sleeps by moving its hands, and
// an owner view that records what the engine told it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanclock.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/joblog.h"
#include "settings/scanparam.h"
#include "settings/units.h"
#include "scan/scanowner.h"
#include "scan/scanstartstop.h"
#include "scan/scanthread.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "standins/scannerdriver/daisim.h"
#include "testsupport.h"

// An installation in `folder` whose tools folder holds the re-encoding program that was built.
inline void UseInstallationWithTools(const QString& folder) {
  QDir().mkpath(folder + QStringLiteral("/tools"));
  QFile::link(QDir(BinDir()).filePath(QStringLiteral("qz3conv")), folder + QStringLiteral("/tools/qz3conv"));
  EXPECT_TRUE(WriteInstallValues(folder, nullptr));
  LoadInstallSettings();
}

// Small sheets that read fast (free size A6 at 100 dpi), saved into `out`.
inline void UseSmallPages(CScanParam& p, const QString& out) {
  p.sizeMode = 3;
  p.freeWidth = 105;
  p.freeLength = 148;
  p.resolution = 100;
  p.SetOutputFolder(out);
}

// Ends the run a test started through a view's Start button, also a run the test left at any
// point (a page being read, the preview waiting): asks it to stop, serves events until its
// thread parks and deletes the thread. The thread reads the view, the document and the
// fixture's files, so this must come before any of them goes. Nothing when no thread is left.
inline void StopScanAndJoin(CAppState& app) {
  app.m_bScanning = 0;
  app.m_bStopPending = 1;
  WaitForScanThreadEnd();
  app.m_bStopPending = 0;
}

// A scan thread a test starts by itself. However the test ends, the destructor asks the run to
// stop, serves events until the thread parks (a queued owner's calls need them) and deletes it,
// so the thread never outlives the owner and the state it reads.
class CTestScanThread {
 public:
  CTestScanThread(CAppState& app, IScanOwner& owner, IScanClock* clock = nullptr)
      : m_app(app), m_thread(new CScanThread(&app, clock)) {
    m_thread->m_pOwnerView = &owner;
  }
  ~CTestScanThread() { End(); }
  CTestScanThread(const CTestScanThread&) = delete;
  CTestScanThread& operator=(const CTestScanThread&) = delete;

  // Marks the application scanning and starts the run.
  bool Start() {
    m_app.m_bScanning = 1;
    m_started = m_thread->ResumeThread();
    return m_started;
  }
  // Serves events (and calls `between`) until the run has parked or `ms` have passed.
  bool WaitForPark(int ms, const std::function<void()>& between = {}) {
    for (int i = 0; i < ms / 5 && !m_thread->m_hEndEvent.Wait(5); ++i) {
      QCoreApplication::processEvents();
      if (between) between();
    }
    return m_thread->m_hEndEvent.IsSet();
  }
  // Stops the run when it still goes, waits for it and deletes the thread.
  void End() {
    if (!m_thread) return;
    m_app.m_bScanning = 0;
    if (m_started)
      while (!m_thread->m_hEndEvent.Wait(5)) QCoreApplication::processEvents();
    m_thread->Delete();
    m_thread = nullptr;
  }
  CScanThread* operator->() const { return m_thread; }

 private:
  CAppState& m_app;
  CScanThread* m_thread;
  bool m_started = false;
};

class CFakeClock : public IScanClock {
 public:
  int64_t Ticks() override { return m_now; }
  void Sleep(int ms) override { m_now += ms > 0 ? ms : 1; }
  int64_t m_now = 1000;
};

struct ReadPage {
  QString path;
  int widthPx = 0;
  int heightPx = 0;
  int width01mm = 0;
  int length01mm = 0;
  int state = 0;
  getWindowParamRec window;
};

class CFakeOwner : public IScanOwner {
 public:
  Kind OwnerKind() const override { return m_kind; }
  void OnControlSysMenuKL5(int wParam) override { m_kl5.push_back(wParam); }
  void OnScanJobDisplayMessage(int stringId) override { m_status.push_back(stringId); }
  void OnTerminateScan() override { ++m_terminates; }
  void ResetAfterScan() override { ++m_resets; }
  void OnScanFinished() override { ++m_finished; }
  CScanParam* GetActiveScanParam() override { return &m_param; }
  QString DocumentTitle() const override { return QStringLiteral("doc1"); }
  void SetPendingPageCount(int count) override { m_pendingCounts.push_back(count); }
  bool IsPreviewVisible() const override { return m_previewVisible; }
  void HidePreview() override { m_previewVisible = false; }
  void BringMainWindowToFront() override { ++m_toFront; }
  void BringOwnerViewToTop() override { ++m_viewToTop; }
  int PageDone(CUSBKORVEL& s) override {
    ReadPage p{s.m_strPageFile, s.m_nPageWidthPx, s.m_nPageHeightPx, s.m_nPageWidth01mm, s.m_nPageLength01mm,
               s.m_nPageState, s.m_curWindow};
    m_pages.push_back(p);
    return m_onPage ? m_onPage(s) : 1;
  }

  Kind m_kind = Kind::ScanPrefView;
  CScanParam m_param;
  std::vector<int> m_kl5;
  std::vector<int> m_status;
  std::vector<int> m_pendingCounts;
  int m_terminates = 0, m_resets = 0, m_finished = 0;
  int m_toFront = 0, m_viewToTop = 0;
  bool m_previewVisible = false;
  std::vector<ReadPage> m_pages;
  std::function<int(CUSBKORVEL&)> m_onPage;
};

class ScanBench : public ::testing::Test {
 protected:
  void SetUp() override {
    daisim::Reset();
    // Each test starts with an empty work folder: tests check what a run leaves there, and the
    // fake owner (standing in for the page work, which removes its page) leaves every page.
    const QDir work(GetWorkDirectory());
    for (const QString& f : work.entryList(QDir::Files | QDir::Hidden)) QFile::remove(work.filePath(f));
    SetUIServices(&m_ui);
    App().m_bEnableRelease = 1;  // a run waiting for a sheet that never comes ends by itself
    App().m_nReleaseTime = 1;
    SetLogLevel(0);
    QFile::remove(GetScannerErrorLogPath());
  }
  void TearDown() override {
    StopScanAndJoin(App());  // a run a test left must not reach the next test
    SetUIServices(nullptr);
    daisim::Reset();
  }

  CAppState& App() { return m_state.state(); }
  static void SetLogLevel(int level) {
    EXPECT_TRUE(CProfile::WriteInt(ProfileScope::System, QString(), QStringLiteral("usbiflog"), level));
  }

  // A session on this thread with the fake owner and clock.
  std::unique_ptr<CUSBKORVEL> MakeSession() {
    auto s = std::make_unique<CUSBKORVEL>(&App(), &m_clock);
    s->m_pOwnerView = &m_owner;
    s->Init();
    return s;
  }
  // One whole run: Init, RunScan, StopScan, then the session is destroyed.
  void Run() {
    auto s = MakeSession();
    App().m_bScanning = 1;
    s->RunScan();
    s->StopScan();
  }
  // Texts of the boxes shown so far.
  QStringList Shown() const {
    QStringList out;
    for (const auto& m : m_ui.Messages()) out << m.text;
    return out;
  }
  static QString Text(int id) { return LoadStringRes(id); }
  // The driver calls so far without the record releases.
  static std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const auto& c : daisim::Calls())
      if (c != "daiFreeMemory" && c != "daiGetIITLastError") out.push_back(c);
    return out;
  }
  static int Count(const std::string& fn) {
    int n = 0;
    for (const auto& c : daisim::Calls()) n += c == fn;
    return n;
  }

  CAppStateScope m_state;
  CScriptedUIServices m_ui;
  CFakeClock m_clock;
  CFakeOwner m_owner;
};
