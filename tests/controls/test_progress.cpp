// The progress controls: the self-painted bar with its moving block, driven from other threads,
// and the status-bar progress bar in pane 0.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <thread>

#include "controls/myprogressctrl.h"
#include "controls/progressbar.h"

namespace {

// Waits (serving events) until `cond` holds, at most five seconds.
#define EXPECT_SOON(cond) EXPECT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, 30000)) << #cond

void OnOtherThread(const std::function<void()>& f) {
  std::thread t(f);
  t.join();
}

TEST(MyProgressCtrl, MarqueeStartsAndStopsTwiceFromAnotherThread) {
  CMyProgressCtrl bar;
  bar.resize(200, 16);
  bar.show();
  for (int round = 0; round < 2; ++round) {
    OnOtherThread([&] { bar.StartMarquee(); });
    EXPECT_SOON(bar.IsMarqueeRunning());
    EXPECT_EQ(bar.IsMarquee(), 1);
    EXPECT_EQ(bar.StepInterval(), 100);
    EXPECT_EQ(bar.GetLower(), 0);
    EXPECT_EQ(bar.GetUpper(), 50);
    // The block moves on its own while the starting thread is busy elsewhere.
    EXPECT_SOON(bar.GetPos() >= 2);
    OnOtherThread([&] { bar.StopMarquee(); });
    EXPECT_SOON(!bar.IsMarqueeRunning());
    EXPECT_EQ(bar.IsMarquee(), 0);
    const int stoppedAt = bar.GetPos();
    QTest::qWait(250);
    EXPECT_EQ(bar.GetPos(), stoppedAt);
  }
  // A stop without a running marquee only clears the mode.
  bar.StopMarquee();
  EXPECT_EQ(bar.IsMarquee(), 0);
}

TEST(MyProgressCtrl, DestroyedWhileMarqueeRuns) {
  auto bar = std::make_unique<CMyProgressCtrl>();
  bar->show();
  OnOtherThread([&] { bar->StartMarquee(); });
  EXPECT_SOON(bar->IsMarqueeRunning());
  QPointer<QTimer> timer = bar->findChild<QTimer*>();
  bar.reset();
  EXPECT_TRUE(timer.isNull());
  QTest::qWait(150);  // no step may reach the destroyed control
}

TEST(MyProgressCtrl, BlockMovesAFiftiethAndWrapsToTheLeft) {
  CMyProgressCtrl bar;
  bar.resize(200, 10);
  bar.StartMarquee();
  EXPECT_EQ(bar.BarRect(), QRect(0, 0, 20, 10));
  bar.StepIt();
  EXPECT_EQ(bar.BarRect(), QRect(4, 0, 20, 10));
  bar.SetPos(50);
  EXPECT_EQ(bar.BarRect().left(), 200);
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 0);
  bar.StopMarquee();
}

TEST(MyProgressCtrl, CallsFromAnotherThreadApplyInOrderAndClamp) {
  CMyProgressCtrl bar;
  OnOtherThread([&] {
    bar.SetRange(100, 300);
    bar.SetPos(250);
    bar.OffsetPos(20);
    bar.SetStep(5);
    bar.StepIt();
  });
  EXPECT_SOON(bar.GetPos() == 275);
  OnOtherThread([&] { bar.SetPos(1000); });
  EXPECT_SOON(bar.GetPos() == 300);
  bar.SetPos(-5);
  EXPECT_EQ(bar.GetPos(), 100);
}

TEST(MyProgressCtrl, PaintsTheFilledShareAndReportsItsValue) {
  CMyProgressCtrl bar;
  bar.resize(200, 12);
  bar.SetRange(0, 100);
  bar.SetPos(50);
  const QImage img = bar.grab().toImage();
  EXPECT_EQ(img.pixelColor(10, 6), bar.palette().color(QPalette::Highlight));
  EXPECT_EQ(img.pixelColor(99, 6), bar.palette().color(QPalette::Highlight));
  EXPECT_EQ(img.pixelColor(100, 6), bar.palette().color(QPalette::Button));

  bar.setOrientation(Qt::Vertical);
  bar.resize(12, 100);
  EXPECT_EQ(bar.BarRect(), QRect(0, 50, 12, 50));

  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&bar);
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->role(), QAccessible::ProgressBar);
  ASSERT_NE(acc->valueInterface(), nullptr);
  EXPECT_EQ(acc->valueInterface()->currentValue().toInt(), 50);
}

// A main window with the six-pane status bar of the program.
struct StatusWindow {
  QMainWindow window;
  StatusWindow() {
    for (int i = 0; i < 3; ++i) {
      auto* pane = new QLabel(QStringLiteral("text%1").arg(i));
      pane->setObjectName(QStringLiteral("pane%1").arg(i));
      pane->setMinimumWidth(250);
      window.statusBar()->addWidget(pane, i == 2 ? 1 : 0);
    }
    window.resize(900, 300);
    window.show();
    QTest::qWait(1);
  }
  QLabel* Pane0() { return window.findChild<QLabel*>(QStringLiteral("pane0")); }
};

TEST(ProgressBar, TakesItsShareOfPaneZeroAfterTheLabel) {
  StatusWindow w;
  const QRect pane = w.Pane0()->geometry();
  auto bar = std::make_unique<CProgressBar>();
  ASSERT_TRUE(bar->IsCreated());
  EXPECT_EQ(bar->parentWidget(), w.window.statusBar());
  const int inset = pane.height() / 10;
  EXPECT_EQ(bar->geometry(), QRect(pane.left(), pane.top() + inset, pane.width() * 30 / 100,
                                   pane.height() - 2 * inset));

  bar->m_strMessage = QStringLiteral("処理中");
  bar->m_nSize = 40;
  ASSERT_TRUE(bar->Resize());
  EXPECT_EQ(w.Pane0()->text(), QStringLiteral("処理中"));
  const QFontMetrics fm(w.window.statusBar()->font());
  const int left = pane.left() + fm.horizontalAdvance(QStringLiteral("処理中")) + 4 * fm.horizontalAdvance(' ');
  const int paneRight = pane.left() + pane.width();
  EXPECT_EQ(bar->geometry().left(), left);
  EXPECT_EQ(bar->geometry().right() + 1, paneRight - 60 * (paneRight - left) / 100);

  bar->SetRange(10);
  bar->SetPos(7);
  EXPECT_EQ(bar->value(), 7);
  bar.reset();
  EXPECT_EQ(w.Pane0()->text(), QStringLiteral("レディ"));
  EXPECT_EQ(w.window.statusBar()->findChild<CProgressBar*>(), nullptr);
}

TEST(ProgressBar, FollowsThePaneWhenTheStatusBarIsLaidOutAgain) {
  StatusWindow w;
  CProgressBar bar;
  w.Pane0()->setMinimumWidth(400);
  EXPECT_SOON(w.Pane0()->width() == 400);
  EXPECT_SOON(bar.width() == 400 * 30 / 100);
}

TEST(ProgressBar, WithoutStatusBarEveryCallIsANoOp) {
  CProgressBar bar;
  EXPECT_FALSE(bar.IsCreated());
  EXPECT_FALSE(bar.SetRange(10));
  bar.SetPos(5);
  bar.SetStep();
  EXPECT_FALSE(bar.Resize());
  EXPECT_TRUE(bar.isHidden());
}

}  // namespace
