// The scan thread: what the owner hears of a run, and how the thread parks and ends.

#include <memory>
#include <thread>

#include "platform/event.h"
#include "scan/scanthread.h"
#include "scantestsupport.h"

namespace {

class ScanThread : public ScanBench {
 protected:
  // Starts a run of the fake owner on its own thread and waits until it parks.
  CTestScanThread& RunOnThread() {
    m_run = std::make_unique<CTestScanThread>(App(), m_owner, &m_clock);
    EXPECT_TRUE(m_run->Start());
    EXPECT_TRUE(m_run->WaitForPark(60000));
    return *m_run;
  }
  void TearDown() override {
    m_run.reset();
    ScanBench::TearDown();
  }
  std::unique_ptr<CTestScanThread> m_run;
};

TEST_F(ScanThread, ScanSettingsOwnerHearsStartOnceThenTheEndInOrder) {
  daisim::AddSheet(100, 100);
  m_owner.m_param.resolution = 100;
  m_owner.m_onPage = [this](CUSBKORVEL&) {
    App().m_bScanning = 0;
    return 1;
  };
  CTestScanThread& t = RunOnThread();
  EXPECT_EQ(t->m_bRunning, 0);
  EXPECT_TRUE(t->m_hEndEvent.IsSet());
  EXPECT_EQ(m_owner.m_kl5, (std::vector<int>{1, 0}));
  EXPECT_EQ(m_owner.m_terminates, 1);
  EXPECT_EQ(m_owner.m_resets, 1);
  EXPECT_EQ(m_owner.m_pendingCounts, (std::vector<int>{0}));  // no read-ahead page is left
  EXPECT_EQ(m_owner.m_pages.size(), 1u);
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(ScanThread, CheckinOwnerIsFinishedWithoutTerminateMessage) {
  m_owner.m_kind = IScanOwner::Kind::CheckinView;
  daisim::PushResult("daiOpenMulti", DAI_CANCEL);
  RunOnThread();
  EXPECT_EQ(m_owner.m_finished, 1);
  EXPECT_EQ(m_owner.m_terminates, 0);
  EXPECT_EQ(m_owner.m_kl5, (std::vector<int>{1, 0}));
}

TEST_F(ScanThread, SerialMaximumIsAnnouncedAfterTheScannerIsReleased) {
  daisim::AddSheet(100, 100);
  m_owner.m_param.resolution = 100;
  struct Owner : CFakeOwner {
    void OnSerialLimitReached() override {
      lockedWhenAnnounced = daisim::IsLocked();
      kl5Before = m_kl5.size();
    }
    bool lockedWhenAnnounced = true;
    size_t kl5Before = 99;
  } owner;
  owner.m_param.resolution = 100;
  owner.m_onPage = [this](CUSBKORVEL& s) {
    s.m_bSerialLimitReached = 1;
    App().m_bScanning = 0;
    return 1;
  };
  CTestScanThread t(App(), owner, &m_clock);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.WaitForPark(60000));
  EXPECT_FALSE(owner.lockedWhenAnnounced);
  EXPECT_EQ(owner.kl5Before, 1u);  // only the start so far
  EXPECT_EQ(Shown(), QStringList{Text(2119)});
  EXPECT_EQ(owner.m_kl5, (std::vector<int>{1, 0}));
}

TEST_F(ScanThread, DeletingAThreadThatNeverRanEndsAtOnce) {
  auto* t = new CScanThread(&App(), &m_clock);
  t->m_pOwnerView = &m_owner;
  // Its end event is never set: a Delete that waited for the run would never come back. It runs
  // on a side thread so that such a fault fails the test instead of hanging it.
  auto deleted = std::make_shared<CManualResetEvent>();
  std::thread deleter([t, deleted] {
    t->Delete();
    deleted->Set();
  });
  const bool ended = deleted->Wait(30000);
  if (ended) {
    deleter.join();
  } else {
    deleter.detach();
  }
  EXPECT_TRUE(ended) << "Delete waited for a run that never started";
  // Nothing ran: the scanner was never opened and the owner heard nothing.
  EXPECT_TRUE(daisim::Calls().empty());
  EXPECT_TRUE(m_owner.m_kl5.empty());
  EXPECT_EQ(m_owner.m_terminates + m_owner.m_resets + m_owner.m_finished, 0);
}

}  // namespace
