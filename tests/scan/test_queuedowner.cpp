// A view on the GUI thread hears the scan thread only on its own thread.

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include "scan/queuedscanowner.h"
#include "scan/scanthread.h"
#include "scantestsupport.h"

namespace {

class QueuedOwner : public ScanBench {};

TEST_F(QueuedOwner, ViewCallsRunOnTheGuiThreadAndThePageWorkOnTheScanThread) {
  struct Owner : CFakeOwner {
    void OnControlSysMenuKL5(int w) override {
      CFakeOwner::OnControlSysMenuKL5(w);
      threads.push_back(QThread::currentThread());
    }
    void OnScanJobDisplayMessage(int id) override {
      CFakeOwner::OnScanJobDisplayMessage(id);
      threads.push_back(QThread::currentThread());
    }
    std::vector<QThread*> threads;
    QThread* pageThread = nullptr;
  } owner;
  owner.m_param.resolution = 100;
  owner.m_onPage = [&](CUSBKORVEL&) {
    owner.pageThread = QThread::currentThread();
    App().m_bScanning = 0;
    return 1;
  };
  daisim::AddSheet(100, 100);
  QObject view;  // stands for the view's widget on the GUI thread
  CQueuedScanOwner queued(owner, &view);

  CTestScanThread t(App(), queued, &m_clock);
  ASSERT_TRUE(t.Start());
  // The stop path's wait: short slices with the event loop running between them.
  ASSERT_TRUE(t.WaitForPark(60000));
  EXPECT_EQ(owner.m_kl5, (std::vector<int>{1, 0}));
  ASSERT_FALSE(owner.threads.empty());
  for (QThread* th : owner.threads) EXPECT_EQ(th, QThread::currentThread());
  ASSERT_NE(owner.pageThread, nullptr);
  EXPECT_NE(owner.pageThread, QThread::currentThread());
}

}  // namespace
