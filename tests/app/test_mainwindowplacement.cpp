// The main window opens where it can be reached. A placement stored on another screen opens
// whole on the screen there is now, title bar included; without one the window is as large as
// its form views need (maximised on a smaller screen) whatever order the events come in; a file
// handed over by a second start only brings it forward; and framed by a window manager, however
// late, it can be made no smaller than 900 x 720 with its frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QScreen>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <vector>

#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "controls/dialogunits.h"
#include "docview/scanprefdoc.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "scanui/scanprefview.h"
#include "framedwindows.h"
#include "scaledscreen.h"
#include "testsupport.h"

namespace {

// A title bar taller than the one reckoned before a window is framed.
const QMargins kFrame(2, 40, 2, 2);

// A program as it starts its window, and ends it.
struct Program {
  CScriptedUIServices ui;
  std::unique_ptr<CPellaro6App> app = std::make_unique<CPellaro6App>();
  Program() {
    app->CreateMainWindow();
    SetUIServices(&ui);
  }
  ~Program() {
    if (CMainFrame* frame = app->MainFrame()) {
      for (CChildFrame* f : frame->ChildFrames()) f->SetClosingWithProgram();
      frame->MdiArea()->closeAllSubWindows();
      frame->hide();
    }
    QCoreApplication::processEvents();
    app.reset();
    SetUIServices(nullptr);
  }
  CMainFrame& Frame() { return *app->MainFrame(); }
};

std::string Describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

}  // namespace

// On a 1280 x 720 screen: placements stored on a larger screen, on one to the right and above
// the left, in any state, open whole with their title bars.
TEST(MainWindowPlacement, AStoredPlacementOpensWhollyOnTheScreenThereIsNow) {
  if (!OnTestScreens()) {
    RunCurrentTestOnScreens(QStringLiteral(R"([{"name": "small", "x": 0, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96}])"));
    return;
  }
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* name;
    QRect normal;  // left, top, right, bottom as stored
    int showCmd;
  } cases[] = {
      {"moved to (1600, 700) on a 2560 x 1440 screen", {QPoint(1600, 700), QPoint(2799, 1499)}, 1},
      {"over the corner", {QPoint(1191, 668), QPoint(2390, 1467)}, 1},
      {"on a screen to the right", {QPoint(1400, 100), QPoint(2599, 899)}, 1},
      {"above the left", {QPoint(-1200, -500), QPoint(-201, 299)}, 1},
      {"minimised", {QPoint(1600, 700), QPoint(2799, 1499)}, 2},
      {"maximised", {QPoint(1600, 700), QPoint(2799, 1499)}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWindowPlacement stored;
    stored.showCmd = c.showCmd;
    stored.normal[0] = c.normal.left();
    stored.normal[1] = c.normal.top();
    stored.normal[2] = c.normal.left() + c.normal.width();
    stored.normal[3] = c.normal.top() + c.normal.height();
    EXPECT_TRUE(CProfile::WriteBinary(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("WindowPosition"), stored.Encode()));
    CTestWindowManager wm(kFrame, true);
    Program program;
    ASSERT_TRUE(program.app->ShowMainWindow({}));
    CMainFrame& frame = program.Frame();
    const bool maximised = c.showCmd == 3;
    ASSERT_TRUE(WaitUntil([&] { return frame.isVisible() && frame.isMaximized() == maximised; }));
    EXPECT_FALSE(frame.isMinimized());
    QApplication::processEvents();
    if (maximised) {
      // On this screen, and so is the rectangle it takes when it is made normal.
      EXPECT_TRUE(available.contains(frame.geometry())) << Describe(frame.geometry());
      EXPECT_TRUE(available.contains(frame.normalGeometry())) << Describe(frame.normalGeometry());
    } else {
      // Whole, with its title bar and menus.
      EXPECT_TRUE(available.contains(frame.geometry().marginsAdded(kFrame))) << Describe(frame.geometry());
    }
  }
}

// A file handed over by a second start (opened from a file manager) brings the window forward
// as it is: maximised, normal, or minimised from maximised.
TEST(MainWindowPlacement, AFileHandedOverOnlyBringsTheWindowForward) {
  const QString qz6 = MakeTestDir(QStringLiteral("handover")) + QStringLiteral("/plan.qz6");
  {
    CScanPrefDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(doc.OnSaveDocument(qz6));
  }
  const QByteArray message = QByteArray(kInstanceTopic) + '\0' + qz6.toUtf8();
  const struct {
    const char* name;
    std::function<void(CMainFrame&)> set;
    Qt::WindowStates expected;
  } cases[] = {
      {"maximised", [](CMainFrame& f) { f.showMaximized(); }, Qt::WindowMaximized},
      {"normal", [](CMainFrame& f) {
         f.showNormal();
         f.setGeometry(QRect(QPoint(60, 50), f.minimumSize() + QSize(30, 20)));
       }, Qt::WindowNoState},
      {"minimised from maximised", [](CMainFrame& f) {
         f.showMaximized();
         QApplication::processEvents();
         f.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
       }, Qt::WindowMaximized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("WindowPosition")));
    Program program;
    ASSERT_TRUE(program.app->ShowMainWindow({}));
    CMainFrame& frame = program.Frame();
    c.set(frame);
    QApplication::processEvents();
    const QRect before = frame.isMinimized() ? QRect() : frame.geometry();
    program.app->OnInstanceMessage(message);
    QApplication::processEvents();
    ASSERT_EQ(frame.ChildFrames().size(), 2);  // the file is open
    EXPECT_EQ(frame.windowState() & ~Qt::WindowActive, c.expected);
    if (before.isValid()) EXPECT_EQ(frame.geometry(), before) << Describe(frame.geometry());
    else EXPECT_TRUE(QApplication::primaryScreen()->availableGeometry().contains(frame.geometry()));
  }
}

// Without a stored placement: the size is reckoned with the views as they are at last, and with
// the window manager's frame once it is there, whichever comes first. The same window results on
// a screen large enough for the forms (centred, the form whole) and on a 1280 x 720 one
// (maximised).
TEST(MainWindowPlacement, TheFirstStartDoesNotDependOnTheOrderOfEvents) {
  if (!OnTestScreens()) {
    for (const char* size : {R"("width": 1600, "height": 1000)", R"("width": 1280, "height": 720)"})
      RunCurrentTestOnScreens(QStringLiteral(R"([{"name": "screen", "x": 0, "y": 0, %1, "logicalDpi": 96}])").arg(QLatin1String(size)));
    return;
  }
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  const QMargins frameMargins(1, 24, 1, 4);
  const struct {
    const char* name;
    std::function<void(CPellaro6App&, CTestWindowManager&)> start;
  } orders[] = {
      {"as the program starts: shown, the document opened, the size reckoned", [](CPellaro6App& app, CTestWindowManager& wm) {
         app.MainFrame()->show();
         wm.Frame(app.MainFrame());
         app.OnFileNew();
         app.MainFrame()->ApplyDefaultPlacement();
       }},
      {"events served before the size is reckoned", [](CPellaro6App& app, CTestWindowManager& wm) {
         app.MainFrame()->show();
         wm.Frame(app.MainFrame());
         app.OnFileNew();
         for (int i = 0; i < 5; ++i) QApplication::processEvents();
         app.MainFrame()->ApplyDefaultPlacement();
       }},
      {"the document opened before the window shows", [](CPellaro6App& app, CTestWindowManager& wm) {
         app.OnFileNew();
         app.MainFrame()->ApplyDefaultPlacement();
         app.MainFrame()->show();
         wm.Frame(app.MainFrame());
       }},
      {"given back the size it was shown with as it is framed", [](CPellaro6App& app, CTestWindowManager& wm) {
         app.MainFrame()->show();
         const QSize shown = app.MainFrame()->size();
         app.OnFileNew();
         app.MainFrame()->ApplyDefaultPlacement();
         wm.Frame(app.MainFrame(), true);
         // As a window manager that took the window on did with a window it does not maximise.
         if (!app.MainFrame()->isMaximized()) app.MainFrame()->resize(shown);
         wm.Expose(app.MainFrame());
       }},
      {"framed after the size was reckoned", [](CPellaro6App& app, CTestWindowManager& wm) {
         app.MainFrame()->show();
         app.OnFileNew();
         app.MainFrame()->ApplyDefaultPlacement();
         QApplication::processEvents();
         wm.Frame(app.MainFrame());
       }},
  };
  std::vector<QSize> sizes;
  const bool small = available.height() < 800;
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    CTestWindowManager wm(frameMargins, false);
    Program program;
    CMainFrame& frame = program.Frame();
    order.start(*program.app, wm);
    QApplication::processEvents();
    ASSERT_EQ(frame.ChildFrames().size(), 1);
    auto* view = dynamic_cast<CScanPrefView*>(frame.ChildFrames()[0]->m_pScanPrefView);
    ASSERT_TRUE(view);
    EXPECT_EQ(frame.isMaximized(), small);
    if (!frame.isMaximized()) {
      // Centred with its frame, and the form whole: 読み取り開始 in sight without scrolling.
      const QRect outer = frame.geometry().marginsAdded(frameMargins);
      EXPECT_TRUE(available.contains(outer)) << Describe(outer);
      EXPECT_LE((outer.center() - available.center()).manhattanLength(), 2) << Describe(outer);
      const QSize shown = view->ScrollArea()->viewport()->size();
      const QSize form = view->GetTotalSize();
      EXPECT_TRUE(shown.width() >= form.width() && shown.height() >= form.height())
          << shown.width() << "x" << shown.height() << " for " << form.width() << "x" << form.height();
    }
    sizes.push_back(frame.size());
    EXPECT_EQ(frame.size(), sizes.front()) << frame.width() << "x" << frame.height() << " where the first order gave "
                                           << sizes.front().width() << "x" << sizes.front().height();
    // However late the frame came, the smallest the window goes is 900 x 720 with it.
    EXPECT_EQ(frame.minimumSize().grownBy(frameMargins), QSize(900, 720));
  }
}
