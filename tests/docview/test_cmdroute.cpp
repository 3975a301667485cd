#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>
#include <memory>

#include "docview/docview.h"
#include "docview/framewnd.h"

namespace {

// Stations of the route that record what ran on them.
class FakeChild : public IChildFrame {
 public:
  CView* GetActiveView() const override { return m_pView; }
  CView* m_pView = nullptr;
};

class FakeMain : public IMainFrame {
 public:
  QWidget* GetWindow() override { return &m_window; }
  IChildFrame* GetActiveChildFrame() const override { return m_pChild; }
  QToolBar* GetToolBar(int) const override { return nullptr; }
  QWidget* GetToolbarControl(int) const override { return nullptr; }
  QStatusBar* GetStatusBar() const override { return nullptr; }
  QLabel* GetPane(int) const override { return nullptr; }
  void FilterCommandState(CCmdUI& ui) const override {
    if (ui.m_nID == m_nRefused) ui.Enable(false);
  }
  QWidget m_window;
  IChildFrame* m_pChild = nullptr;
  int m_nRefused = 0;
};

enum { ID_A = 100, ID_B, ID_C, ID_D, ID_UNHANDLED = 200 };

struct CommandRoute : ::testing::Test {
  CommandRoute() {
    doc.AddView(&view);
    child.m_pView = &view;
    main.m_pChild = &child;
    main.SetApplicationTarget(&app);
    // Every station runs ID_A; only the view, the frame and the application run ID_B.
    struct Station {
      CCmdTarget* target;
      const char* name;
    };
    for (Station s : {Station{&view, "view"}, Station{&doc, "doc"}, Station{&child, "child"},
                      Station{&main, "main"}, Station{&app, "app"}}) {
      s.target->OnCommand(ID_A, [this, s] { ran.push_back(s.name); });
      if (s.target != &doc && s.target != &child)
        s.target->OnCommand(ID_B, [this, s] { ran.push_back(s.name); });
    }
  }
  std::vector<std::string> ran;
  CDocument doc;
  CView view;
  FakeChild child;
  FakeMain main;
  CCmdTarget app;
};

TEST_F(CommandRoute, CommandGoesToTheFirstStationThatHandlesIt) {
  EXPECT_TRUE(main.ExecuteCommand(ID_A));
  // Without an active view the document is no station either: the child frame comes first.
  child.m_pView = nullptr;
  EXPECT_TRUE(main.ExecuteCommand(ID_A));
  EXPECT_TRUE(main.ExecuteCommand(ID_B));
  // Without a child frame the main frame is first.
  main.m_pChild = nullptr;
  EXPECT_TRUE(main.ExecuteCommand(ID_A));
  main.SetApplicationTarget(nullptr);
  CCmdTarget appOnly;
  appOnly.OnCommand(ID_C, [this] { ran.push_back("app C"); });
  main.SetApplicationTarget(&appOnly);
  EXPECT_TRUE(main.ExecuteCommand(ID_C));
  EXPECT_EQ(ran, (std::vector<std::string>{"view", "child", "main", "main", "app C"}));
}

TEST_F(CommandRoute, StateComesFromTheFirstUpdateHandlerElseFromAnyCommandHandler) {
  EXPECT_TRUE(main.CommandState(ID_A).IsEnabled());
  EXPECT_FALSE(main.CommandState(ID_UNHANDLED).IsEnabled());
  EXPECT_FALSE(main.ExecuteCommand(ID_UNHANDLED));

  // The document disables ID_B, which it does not run: the view's handler is not called.
  bool docEnables = false;
  doc.OnUpdateCommand(ID_B, [&](CCmdUI& ui) { ui.Enable(docEnables); ui.SetCheck(docEnables); });
  EXPECT_FALSE(main.CommandState(ID_B).IsEnabled());
  EXPECT_FALSE(main.ExecuteCommand(ID_B));
  docEnables = true;
  EXPECT_TRUE(main.ExecuteCommand(ID_B));
  // An update handler further up the route does not override the view's own.
  view.OnUpdateCommand(ID_B, [](CCmdUI& ui) { ui.Enable(false); });
  EXPECT_FALSE(main.CommandState(ID_B).IsEnabled());
  // A range handler answers every id of its range; the frame-wide filter has the last word.
  main.OnCommandRange(ID_C, ID_D, [this](int id) { ran.push_back("range " + std::to_string(id)); });
  EXPECT_TRUE(main.ExecuteCommand(ID_D));
  main.m_nRefused = ID_D;
  EXPECT_FALSE(main.ExecuteCommand(ID_D));
  EXPECT_EQ(ran, (std::vector<std::string>{"view", "range 103"}));
}

TEST_F(CommandRoute, ActionsCarryTheirIdAndFollowTheUpdatePass) {
  auto* check = new QAction(&main.m_window);
  check->setCheckable(true);
  auto* plain = new QAction(&main.m_window);
  main.AddCommandAction(check, ID_B);
  main.AddCommandAction(plain, ID_UNHANDLED);
  EXPECT_EQ(check->data().toInt(), ID_B);
  EXPECT_EQ(main.Command(ID_B), check);
  EXPECT_EQ(check->objectName(), QStringLiteral("command101"));

  int checkState = 1;
  view.OnUpdateCommand(ID_B, [&](CCmdUI& ui) { ui.Enable(); ui.SetCheck(checkState); });
  main.UpdateCommandStates();
  EXPECT_TRUE(check->isEnabled());
  EXPECT_TRUE(check->isChecked());
  EXPECT_FALSE(plain->isEnabled());

  check->trigger();  // runs the view's handler, then updates again
  checkState = 0;
  main.UpdateCommandStates();
  EXPECT_FALSE(check->isChecked());
  // The view goes away: its document is no station any more and the main frame answers.
  child.m_pView = nullptr;
  main.UpdateCommandStates();
  EXPECT_TRUE(check->isEnabled());
  check->trigger();
  EXPECT_EQ(ran, (std::vector<std::string>{"view", "main"}));
}

TEST(MainFrameRegistry, ADestroyedFrameUninstallsItself) {
  {
    FakeMain frame;
    IMainFrame::Set(&frame);
    EXPECT_EQ(IMainFrame::Get(), &frame);
  }
  EXPECT_EQ(IMainFrame::Get(), nullptr);
}

}  // namespace
