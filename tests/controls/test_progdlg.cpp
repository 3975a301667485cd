// The progress dialogs: percentages, Cancel, and what becomes of the owner window.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "controls/progdlg.h"
#include "progdlgtestsupport.h"

namespace {

QString PercentShown(CProgressDlg& dlg) {
  return dlg.findChild<QLabel*>(QString::number(CProgressDlg::IDC_PROGDLG_PERCENT))->text();
}

TEST(ProgressDlg, PercentOfThePosition) {
  struct Case {
    int lower, upper, pos;
    const char* shown;
  };
  const Case cases[] = {
      {0, 100, 0, "0%"},   {0, 100, 50, "50%"}, {0, 100, 100, "100%"},
      {0, 100, 150, "50%"},  // past the upper bound the figure wraps
      {10, 30, 20, "50%"}, {7, 7, 7, "100%"},  // equal bounds: nothing left to do
  };
  QWidget owner;
  CProgressDlg dlg;
  ASSERT_TRUE(dlg.Create(&owner));
  EXPECT_EQ(PercentShown(dlg), QStringLiteral(" 0 %"));
  for (const Case& c : cases) {
    dlg.SetRange(c.lower, c.upper);
    dlg.UpdatePercent(c.pos);
    EXPECT_EQ(PercentShown(dlg), QString::fromLatin1(c.shown)) << c.lower << ".." << c.upper << " at " << c.pos;
  }
}

TEST(ProgressDlg, StepItAdvancesBarAndPercent) {
  QWidget owner;
  CProgressDlg dlg;
  dlg.Create(&owner);
  dlg.SetStep(25);
  dlg.SetStatus(QStringLiteral("a.tif"));
  EXPECT_EQ(dlg.StepIt(), 0);
  EXPECT_EQ(dlg.StepIt(), 25);
  EXPECT_EQ(PercentShown(dlg), QStringLiteral("50%"));
  EXPECT_EQ(dlg.findChild<CMyProgressCtrl*>()->GetPos(), 50);
  EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("1005"))->text(), QStringLiteral("a.tif"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("処理中"));
}

TEST(ProgressDlg, CancelOnlyRaisesTheFlag) {
  QWidget owner;
  CProgressDlg dlg;
  dlg.Create(&owner);
  dlg.show();
  EXPECT_FALSE(dlg.IsCancelled());
  QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
  EXPECT_TRUE(dlg.IsCancelled());
  EXPECT_TRUE(dlg.isVisible());

  CProgressDlg byKey;
  byKey.Create(&owner);
  byKey.show();
  QTest::keyClick(&byKey, Qt::Key_Escape);
  EXPECT_TRUE(byKey.IsCancelled());
  EXPECT_TRUE(byKey.isVisible());
  byKey.close();
  EXPECT_TRUE(byKey.isVisible());
}

TEST(ProgressDlg, DisablesAnEnabledOwnerUntilDestroyed) {
  QWidget owner;
  QWidget* child = new QWidget(&owner);
  {
    CProgressDlg dlg;
    dlg.Create(child);  // the owner is the child's top-level window
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_TRUE(dlg.isEnabled());
    dlg.DestroyWindow();
    EXPECT_TRUE(owner.isEnabled());
  }
  {
    auto dlg = std::make_unique<CProgressDlg>();
    dlg->Create(&owner);
    EXPECT_FALSE(owner.isEnabled());
    dlg.reset();
    EXPECT_TRUE(owner.isEnabled());
  }
}

TEST(ProgressDlg, OwnerDisabledBeforeStaysDisabled) {
  QWidget owner;
  owner.setEnabled(false);
  auto dlg = std::make_unique<CProgressDlg>();
  dlg->Create(&owner);
  dlg->show();
  EXPECT_TRUE(dlg->isEnabled());
  QTest::keyClick(dlg.get(), Qt::Key_Escape);
  EXPECT_TRUE(dlg->IsCancelled());
  dlg->DestroyWindow();
  EXPECT_FALSE(owner.isEnabled());
  dlg.reset();
  EXPECT_FALSE(owner.isEnabled());
}

TEST(ProgDlg, ProcessingBoxAroundItsBar) {
  QMainWindow main;
  CProgDlg dlg;
  EXPECT_FALSE(dlg.Create(405, &main));
  ASSERT_TRUE(dlg.Create(CProgDlg::IDD, &main));
  EXPECT_EQ(dlg.parentWidget(), &main);
  EXPECT_TRUE(dlg.windowTitle().isEmpty());
  EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);  // no caption bar at all
  EXPECT_EQ(dlg.findChild<CMyProgressCtrl*>(QStringLiteral("1001")), dlg.Progress());
  // On screen before the caller's work starts.
  dlg.ShowNow();
  ASSERT_TRUE(dlg.windowHandle());
  EXPECT_TRUE(dlg.windowHandle()->isExposed());
  EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("1"))->isHidden());
  EXPECT_TRUE(dlg.findChild<QPushButton*>(QStringLiteral("2"))->isHidden());
  dlg.Progress()->SetRange(0, 5);
  dlg.Progress()->SetStep(1);
  dlg.Progress()->StepIt();
  EXPECT_EQ(dlg.Progress()->GetPos(), 1);
  dlg.Progress()->StartMarquee();
  dlg.DestroyWindow();
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_FALSE(dlg.Progress()->IsMarqueeRunning());
}

// However late the window system maps the box, ShowNow returns only once it is exposed and
// drawn: the caller's work, which serves no events, never leaves it blank.
TEST(ProgDlg, ALateMappedBoxIsDrawnBeforeTheWorkStarts) {
  QMainWindow main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 30000));
  CProgDlg box;
  ASSERT_TRUE(box.Create(CProgDlg::IDD, &main));
  box.Progress()->SetRange(0, 4);
  box.Progress()->SetPos(2);
  // The window system maps the box a second after it is shown.
  box.setAttribute(Qt::WA_DontShowOnScreen);
  QTimer::singleShot(1000, &box, [&box] {
    box.hide();
    box.setAttribute(Qt::WA_DontShowOnScreen, false);
    box.show();
  });
  box.ShowNow();
  // The work would start here.
  EXPECT_TRUE(box.IsDrawn());
  EXPECT_TRUE(ProcessingBoxOnScreen(box));
  // The filled half of the bar is on screen too.
  const QImage shot = box.screen()->grabWindow(box.winId()).toImage();
  const QRect filled = box.Progress()->BarRect().translated(box.Progress()->pos());
  ASSERT_FALSE(filled.isEmpty());
  EXPECT_EQ(shot.pixel(filled.center()) & 0xFFFFFF, box.palette().color(QPalette::Highlight).rgb() & 0xFFFFFF);
  box.DestroyWindow();
  EXPECT_FALSE(box.IsDrawn());
}

}  // namespace
