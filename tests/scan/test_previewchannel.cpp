// The preview's channel: requests run on the dialog's thread with their arguments copied, the
// decision is seen by the scan thread without asking that thread, and a dialog that goes away
// fails the request instead of leaving the scan thread waiting. With the GUI thread held busy,
// sheet after sheet is read ahead, and each still gets the settings of its own read.

#include <QCoreApplication>
#include <QObject>
#include <QSize>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "scan/previewchannel.h"
#include "scan/queuedscanowner.h"
#include "scan/scanthread.h"
#include "pageworktestsupport.h"

namespace {

// Records where and with what each handler ran.
class CRecordingSide : public IPreviewDialogSide {
 public:
  void OnPreparePreview(const QString& path, const QString& name) override { Note("prepare " + path + " " + name); }
  void OnDespeckleAutoDeskew(int i) override { Note(QStringLiteral("despeckle+deskew %1").arg(i)); }
  void OnDespeckle(int i) override { Note(QStringLiteral("despeckle %1").arg(i)); }
  void OnAutoDeskew() override { Note(QStringLiteral("deskew")); }
  void OnDisposePreview() override { Note(QStringLiteral("dispose")); }
  int OnResize(int* w, int* h) override {
    *w = 7;
    *h = 8;
    return 1;
  }
  void OnRotate(int d) override { Note(QStringLiteral("rotate %1").arg(d)); }
  void OnCorrectSize(int w, int h, std::array<int, 4> m, int t) override {
    Note(QStringLiteral("correct %1x%2 %3 %4 %5 %6 %7").arg(w).arg(h).arg(m[0]).arg(m[1]).arg(m[2]).arg(m[3]).arg(t));
  }
  int OnStrpat(int* stamped) override {
    *stamped = 0;
    return 0;
  }
  bool OnSaveToFile(const QString&, int* w, int* h) override {
    *w = 3;
    *h = 4;
    return saveOk;
  }
  void OnRequestSave() override { Note(QStringLiteral("save request")); }
  void OnEnableControls(bool) override {}
  void OnShowForDecision(bool) override {}
  void OnDisableReread() override {}
  void OnSetStampControls(int, int) override {}
  void Note(const QString& what) {
    notes << what;
    threads << QThread::currentThread();
  }
  QStringList notes;
  QList<QThread*> threads;
  bool saveOk = true;
};

// Runs `f` on a thread of its own while this thread serves its events; returns when it ended.
template <class F>
void OnOtherThread(F f) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
  });
  for (int i = 0; i < 60000 && !done; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
}

TEST(PreviewChannel, RequestsRunOnTheDialogsThreadAndCarryTheirResultsBack) {
  QObject dialog;
  CRecordingSide side;
  CPreviewChannel channel(&dialog, &side);
  int w = 1, h = 2, fits = 1, stamped = 1, sw = 0, sh = 0;
  bool resized = false, saved = false;
  OnOtherThread([&] {
    channel.SetShownFileName(QStringLiteral("name1"));
    channel.PreparePreview(QStringLiteral("/work/p.tif"));
    const int m[4] = {1, 2, 3, 4};
    channel.ExecCorrectSize(10, 20, m, 3);
    resized = channel.ExecResize(&w, &h);
    channel.ExecStrpat(&fits, &stamped);
    saved = channel.SaveToFile(QStringLiteral("/work/p.tif"), &sw, &sh);
  });
  EXPECT_EQ(side.notes, (QStringList{"prepare /work/p.tif name1", "correct 10x20 1 2 3 4 3"}));
  for (QThread* t : side.threads) EXPECT_EQ(t, QThread::currentThread());
  EXPECT_TRUE(resized);
  EXPECT_EQ(QSize(w, h), QSize(7, 8));
  EXPECT_EQ(fits, 0);
  EXPECT_EQ(stamped, 0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(QSize(sw, sh), QSize(3, 4));
  EXPECT_TRUE(channel.IsModified());  // a size correction changes the page

  side.saveOk = false;
  sw = sh = -1;
  OnOtherThread([&] { saved = channel.SaveToFile(QStringLiteral("/work/p.tif"), &sw, &sh); });
  EXPECT_FALSE(saved);
  EXPECT_EQ(QSize(sw, sh), QSize(-1, -1));  // a failed write-back reports no size
}

TEST(PreviewChannel, ADecisionIsSeenWithItsCodeAndPreviewFlag) {
  QObject dialog;
  CRecordingSide side;
  CPreviewChannel channel(&dialog, &side);
  channel.ResetDecision();
  EXPECT_FALSE(channel.Decided());
  EXPECT_EQ(channel.Decision(), -1);
  channel.Decide(4, false);
  EXPECT_TRUE(channel.Decided());
  EXPECT_EQ(channel.Decision(), 4);
  EXPECT_EQ(channel.PreviewEachFlag(), 0);
  channel.ResetDecision();
  EXPECT_FALSE(channel.Decided());
}

TEST(PreviewChannel, AnUnservedRequestFailsOnceTheDialogIsGone) {
  CRecordingSide side;
  auto dialog = std::make_unique<QObject>();
  CPreviewChannel channel(dialog.get(), &side);
  std::atomic<int> result{-1};
  std::atomic<bool> sent{false};
  // This thread serves no events: the request waits until the dialog goes.
  std::thread scan([&] {
    sent = true;
    result = channel.ExecRotate(90) ? 1 : 0;
  });
  while (!sent) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  channel.Detach();
  dialog.reset();
  scan.join();
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(channel.Lost());
  QCoreApplication::processEvents();
  EXPECT_EQ(side.notes, QStringList{});  // the dropped request never ran
  EXPECT_FALSE(channel.ExecAutoDeskew());
}

class BusyGui : public ScanBench {};

TEST_F(BusyGui, SheetsAreReadAheadOneAfterAnotherWhileTheGuiThreadIsBusy) {
  const QString dir = MakeTestDir(QStringLiteral("busygui"));
  UseInstallationWithTools(dir + QStringLiteral("/install"));
  CWorkflowOwner view;
  CScanParam& p = view.m_param;
  p.sizeMode = 3;
  p.freeWidth = 105;
  p.freeLength = 148;
  p.resolution = 100;
  p.previewEachPage = 1;
  p.SetOutputFolder(dir);
  p.fileNames = p.secondNames = QStringList{"a", "b", "c"};
  p.nameCount = 3;
  view.m_withPreview = true;
  std::atomic<CUSBKORVEL*> session{nullptr};
  std::atomic<bool> sawTransfer{false};
  view.m_beforeWork = [&](CUSBKORVEL& s) { session = &s; };
  QObject gui;  // stands for the view on the GUI thread
  // When the first page is shown, the GUI thread is held until both further sheets are in their
  // page files (no settings copy can be served meanwhile). Then the operator changes the
  // resolution, which must not reach the sheets already read, and decides.
  bool held = false;
  std::atomic<bool> changed{false};
  auto readAhead = [&] { return session.load() ? session.load()->m_nReadAheadSheets.load() : 0; };
  view.m_preview.m_onShow = [&] {
    if (held) return;
    held = true;
    QMetaObject::invokeMethod(&gui, [&] {
      for (int i = 0; i < 20000 && readAhead() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sawTransfer = readAhead() >= 2;
      QMetaObject::invokeMethod(&gui, [&] {
        p.resolution = 200;
        changed = true;
      }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
  };
  view.m_preview.m_decideWhen = [&] { return changed.load(); };
  daisim::AddSheet(105, 148);
  daisim::AddSheet(105, 148);
  daisim::AddSheet(105, 148);
  CQueuedScanOwner queued(view, &gui);
  CTestScanThread t(App(), queued);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(t.WaitForPark(60000));
  t.End();
  EXPECT_TRUE(sawTransfer);
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/a.tif")));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/b.tif")));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/c.tif")));
  ASSERT_EQ(view.m_pages.size(), 3u);
  for (const ReadPage& page : view.m_pages) EXPECT_EQ(page.width01mm, view.m_pages[0].width01mm);
}

}  // namespace
