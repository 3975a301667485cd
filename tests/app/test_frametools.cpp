// The main frame's window list and toolbar customisation.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <functional>
#include <memory>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QMdiArea>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include "app/childframe.h"
#include "app/customizedlg.h"
#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "app/windowsdlg.h"
#include "controls/waitcursor.h"
#include "docview/scanprefdoc.h"
#include "scanui/scanprefview.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "typedbox.h"

namespace {

// Three scan settings documents "doc0" to "doc2", opened in that order.
void OpenDocuments(CMainFrame& frame, CChildFrame* (&frames)[3]) {
  for (int i = 0; i < 3; ++i) {
    auto* doc = new CScanPrefDoc();
    ASSERT_TRUE(doc->OnNewDocument());
    doc->SetTitle(QStringLiteral("doc%1").arg(i));
    frames[i] = new CChildFrame(*doc);
    frame.AddChildFrame(frames[i]);
  }
}

// The program with its main window shown and asked to the front, messages answered by script.
struct ActiveProgram {
  ActiveProgram() {
    app.CreateMainWindow();
    SetUIServices(&ui);
    app.MainFrame()->show();
    app.MainFrame()->activateWindow();
  }
  bool WaitActive() { return QTest::qWaitForWindowActive(app.MainFrame(), 30000); }

  CScriptedUIServices ui;
  CPellaro6App app;
};

TEST(FrameTools, WindowListActivatesAndCloses) {
  CAppStateScope scope;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CMainFrame frame(scope.state());
  frame.show();
  frame.UpdateCommandStates();
  EXPECT_FALSE(frame.Command(ID_WINDOW_MANAGER)->isEnabled());  // no window to list
  CChildFrame* frames[3];
  ASSERT_NO_FATAL_FAILURE(OpenDocuments(frame, frames));
  EXPECT_TRUE(frame.Command(ID_WINDOW_MANAGER)->isEnabled());
  CWindowsDlg dialog(frame.MdiArea());
  ASSERT_EQ(dialog.List()->count(), 3);
  dialog.List()->setCurrentRow(0);
  dialog.OnActivate();
  EXPECT_EQ(frame.MdiArea()->activeSubWindow(), frames[0]);
  dialog.List()->clearSelection();
  dialog.List()->item(1)->setSelected(true);
  dialog.List()->item(2)->setSelected(true);
  dialog.OnCloseWindows();
  EXPECT_EQ(frame.ChildFrames().size(), 1);
  EXPECT_EQ(dialog.List()->count(), 1);
  frame.MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

TEST(FrameTools, WindowMenuAndKeysGoFromDocumentToDocument) {
  CAppStateScope scope;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CMainFrame frame(scope.state());
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 30000));
  CChildFrame* frames[3];
  ASSERT_NO_FATAL_FAILURE(OpenDocuments(frame, frames));
  QMenu* menu = frame.WindowMenu();
  ASSERT_NE(menu, nullptr);
  // The menu as it opens: its command, then the documents in the order they were opened.
  const auto entries = [&] {
    Q_EMIT menu->aboutToShow();
    QList<QAction*> documents;
    for (QAction* a : menu->actions())
      if (a->isCheckable() && a != frame.Command(ID_WINDOW_MANAGER)) documents << a;
    return documents;
  };
  QList<QAction*> shown = entries();
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(menu->actions().first(), frame.Command(ID_WINDOW_MANAGER));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shown[i]->text(), QStringLiteral("&%1 doc%2").arg(i + 1).arg(i));
    EXPECT_EQ(shown[i]->isChecked(), i == 2);
  }
  shown[0]->trigger();
  EXPECT_EQ(frame.MdiArea()->activeSubWindow(), frames[0]);
  shown = entries();
  ASSERT_EQ(shown.size(), 3);  // filled anew, not added to
  EXPECT_TRUE(shown[0]->isChecked());
  EXPECT_FALSE(shown[2]->isChecked());

  // Ctrl+F6 and Ctrl+Tab go to the next document, round to the first; with Shift back.
  // Ctrl+Shift+Tab comes as Backtab with both modifiers, or, where the keyboard map is asked
  // for the key's base symbol (X11), as Tab with both.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int active;
  } steps[] = {{Qt::Key_F6, Qt::ControlModifier, 1},
               {Qt::Key_Tab, Qt::ControlModifier, 2},
               {Qt::Key_Tab, Qt::ControlModifier, 0},
               {Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier, 2},
               {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
               {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 0},
               {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 2}};
  for (const auto& step : steps) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
    QTest::keyClick(focus, step.key, step.modifiers);
    EXPECT_EQ(frame.MdiArea()->activeSubWindow(), frames[step.active]) << step.key << " " << step.modifiers;
  }
  frame.MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

// Going back to a document by any of the four ways gives the focus back to the control that
// had it, every time; the area alone moved it one Tab stop further at each return.
TEST(FrameTools, ADocumentGetsItsFocusedControlBack) {
  ActiveProgram program;
  CPellaro6App& app = program.app;
  CMainFrame& frame = *app.MainFrame();
  ASSERT_TRUE(program.WaitActive());
  ASSERT_NE(app.OnFileNew(), nullptr);
  CChildFrame* first = frame.ActiveChildFrame();
  ASSERT_NE(app.OnFileNew(), nullptr);
  CChildFrame* second = frame.ActiveChildFrame();
  ASSERT_TRUE(first && second && first != second);
  QWidget* control = first->m_pScanPrefView->findChild<QWidget*>(QString::number(CScanPrefView::IDC_STARTNUMBER));
  QWidget* otherControl = second->m_pScanPrefView->findChild<QWidget*>(QString::number(CScanPrefView::IDC_SERIALMAX));
  ASSERT_TRUE(control && otherControl);
  auto* tabs = frame.MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);

  enum Way { kCtrlF6, kCtrlTab, kWindowMenu, kTab };
  const auto go = [&](Way way, CChildFrame* to) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
    switch (way) {
      case kCtrlF6: QTest::keyClick(focus, Qt::Key_F6, Qt::ControlModifier); break;
      case kCtrlTab: QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier); break;
      case kWindowMenu:
        Q_EMIT frame.WindowMenu()->aboutToShow();
        for (QAction* a : frame.WindowMenu()->actions())
          if (a->isCheckable() && a->text().endsWith(to->Document().GetTitle())) a->trigger();
        break;
      case kTab: {
        const int index = frame.MdiArea()->subWindowList().indexOf(to);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
        break;
      }
    }
    QCoreApplication::processEvents();
  };
  const struct {
    const char* what;
    Way way;
  } ways[] = {{"Ctrl+F6", kCtrlF6}, {"Ctrl+Tab", kCtrlTab}, {"Window menu", kWindowMenu}, {"tab", kTab}};
  otherControl->setFocus(Qt::MouseFocusReason);
  frame.MdiArea()->setActiveSubWindow(first);
  control->setFocus(Qt::MouseFocusReason);
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    for (int round = 0; round < 2; ++round) {
      go(w.way, second);
      ASSERT_EQ(frame.MdiArea()->activeSubWindow(), second);
      EXPECT_EQ(QApplication::focusWidget(), otherControl);
      go(w.way, first);
      ASSERT_EQ(frame.MdiArea()->activeSubWindow(), first);
      EXPECT_EQ(QApplication::focusWidget(), control);
    }
  }
  for (CChildFrame* f : frame.ChildFrames()) f->SetClosingWithProgram();
  frame.MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

// A control as a failure names it.
std::string DescribeWidget(const QWidget* w) {
  return w ? std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() : "no focus";
}

// A stop ends with a message box over the main window; Start, disabled while the preview was
// up, is enabled again while the box is up or after it was answered, and the application is
// without the focus at that moment or soon after (another program's window took it, or a
// loaded window system handed it on late). A control given the focus in a window that is not
// active only becomes that window's focus control, and the area activates the document again
// when the application gets the focus back. Start then has the focus, or the control the
// operator chose while the main window was active; the document window gave back the control
// Start had handed the focus on to, the last it had seen.
TEST(FrameTools, StartEnabledAgainWhileTheApplicationIsInactiveGetsTheFocus) {
  ActiveProgram program;
  CPellaro6App& app = program.app;
  CMainFrame& frame = *app.MainFrame();
  ASSERT_TRUE(program.WaitActive());
  ASSERT_NE(app.OnFileNew(), nullptr);
  CChildFrame* child = frame.ActiveChildFrame();
  ASSERT_NE(child, nullptr);
  auto* view = dynamic_cast<CScanPrefView*>(child->m_pScanPrefView);
  ASSERT_NE(view, nullptr);
  QPushButton* start = view->m_btnStart;
  QWidget* field = view->findChild<QWidget*>(QString::number(CScanPrefView::IDC_SAVENAME));
  ASSERT_TRUE(start && field);
  CAppState& state = theAppState();
  struct RunEnds {
    CAppState& state;
    CScanPrefView* view;
    ~RunEnds() { state.m_bScanning = state.m_bDeviceBusy = view->m_bScanOwner = 0; }
  } runEnds{state, view};
  // The application's deactivation and activation, as the window system reports them.
  const auto deactivate = [] {
    QApplication::setActiveWindow(nullptr);
    QEvent event(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(qApp, &event);
  };
  const auto activate = [&](QWidget* window) {
    QApplication::setActiveWindow(window);
    if (frame.MdiArea()->activeSubWindow()) return;
    QEvent event(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(qApp, &event);
  };
  const struct {
    const char* what;
    bool underTheBox;  // Start is enabled again while the box is up, else once it was answered
    QWidget* chosen;   // where the operator puts the focus while Start is disabled
    QWidget* expected;
  } cases[] = {{"under the box", true, nullptr, start},
               {"under the box, focus moved on by the operator", true, field, field},
               {"after the box", false, nullptr, start},
               {"after the box, focus moved on by the operator", false, field, field}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), start);
    // A run of this view with a sheet being read: its timer keeps Start disabled.
    view->m_bScanOwner = 1;
    state.m_bDeviceBusy = 1;
    state.m_bScanning = 1;
    view->DisableScanStart();
    ASSERT_FALSE(start->isEnabled());
    ASSERT_TRUE(child->isAncestorOf(QApplication::focusWidget())) << DescribeWidget(QApplication::focusWidget());
    if (c.chosen) c.chosen->setFocus(Qt::MouseFocusReason);

    auto box = std::make_unique<QMessageBox>(&frame);
    box->setText(QStringLiteral("box"));
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    QApplication::setActiveWindow(box.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(box.get(), 30000));
    if (!c.underTheBox) {
      box.reset();
      QApplication::setActiveWindow(&frame);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 30000));
      deactivate();
    }
    state.m_bDeviceBusy = 0;  // the view's timer enables Start again
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 30000);
    EXPECT_EQ(frame.focusWidget(), c.expected) << DescribeWidget(frame.focusWidget());
    if (c.underTheBox) {
      deactivate();
      ASSERT_EQ(frame.MdiArea()->activeSubWindow(), nullptr);
      activate(box.get());
      ASSERT_EQ(frame.MdiArea()->activeSubWindow(), child);
      box.reset();
    }
    state.m_bScanning = 0;
    view->m_bScanOwner = 0;
    activate(&frame);
    QTRY_VERIFY_WITH_TIMEOUT(frame.isActiveWindow(), 30000);
    ASSERT_EQ(frame.MdiArea()->activeSubWindow(), child);
    EXPECT_EQ(QApplication::focusWidget(), c.expected) << DescribeWidget(QApplication::focusWidget());
  }
  for (CChildFrame* f : frame.ChildFrames()) f->SetClosingWithProgram();
  frame.MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

// Documents opened fresh, the first one's focus put by the operator on a text field, a button or
// a check box (a click in a text field, then Tab), the second one's left where the program
// put it. Going back and forth by every key and by the Window menu, each document has the
// focus where it was left at every return, and Space acts on the control the first one left it
// on. The area alone moved the focus of a document one Tab stop on at each return when the
// document had got its focus from the program rather than from the operator.
TEST(FrameTools, SwitchingDocumentsKeepsEachDocumentsFocus) {
  ActiveProgram program;
  CPellaro6App& app = program.app;
  CMainFrame& frame = *app.MainFrame();
  ASSERT_TRUE(program.WaitActive());

  enum Way { kKey, kWindowMenu };
  const struct {
    const char* what;
    Way way;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } ways[] = {{"Ctrl+Tab", kKey, Qt::Key_Tab, Qt::ControlModifier},
              {"Ctrl+Shift+Tab", kKey, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
              {"Ctrl+F6", kKey, Qt::Key_F6, Qt::ControlModifier},
              {"Ctrl+Shift+F6", kKey, Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier},
              {"Window menu", kWindowMenu, Qt::Key_unknown, {}}};
  // The operator clicks in a text field and goes on by Tab.
  const struct {
    const char* what;
    int clicked;
    int tabs;
    int id;
  } controls[] = {{"text field", CScanPrefView::IDC_SAVENAME, 0, CScanPrefView::IDC_SAVENAME},
                  {"button", CScanPrefView::IDC_SAVEFOLDER, 1, CScanPrefView::IDC_BROWSE},
                  {"check box", CScanPrefView::IDC_SAVEFOLDER, 4, CScanPrefView::IDC_SUBFOLDER}};
  for (const auto& way : ways) {
    for (const auto& c : controls) {
      SCOPED_TRACE(std::string(way.what) + ", " + c.what);
      ASSERT_NE(app.OnFileNew(), nullptr);
      CChildFrame* first = frame.ActiveChildFrame();
      ASSERT_NE(app.OnFileNew(), nullptr);
      CChildFrame* second = frame.ActiveChildFrame();
      ASSERT_TRUE(first && second && first != second);
      const auto go = [&](CChildFrame* to) {
        if (way.way == kKey) {
          QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &frame;
          QTest::keyClick(focus, way.key, way.modifiers);
        } else {
          Q_EMIT frame.WindowMenu()->aboutToShow();
          for (QAction* a : frame.WindowMenu()->actions())
            if (a->isCheckable() && a->text().endsWith(to->Document().GetTitle())) a->trigger();
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(frame.MdiArea()->activeSubWindow(), to);
      };
      // The operator puts the first one's focus on the control.
      ASSERT_NO_FATAL_FAILURE(go(first));
      auto* clicked = first->m_pScanPrefView->findChild<QLineEdit*>(QString::number(c.clicked));
      auto* field = first->m_pScanPrefView->findChild<QLineEdit*>(QString::number(CScanPrefView::IDC_SAVENAME));
      ASSERT_TRUE(clicked && field);
      QTest::mouseClick(clicked, Qt::LeftButton);
      for (int i = 0; i < c.tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* control = first->m_pScanPrefView->findChild<QWidget*>(QString::number(c.id));
      ASSERT_EQ(QApplication::focusWidget(), control);

      QWidget* secondFocus = nullptr;
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(go(second));
        if (round == 0) secondFocus = QApplication::focusWidget();
        EXPECT_EQ(QApplication::focusWidget(), secondFocus) << DescribeWidget(QApplication::focusWidget());
        ASSERT_NO_FATAL_FAILURE(go(first));
        EXPECT_EQ(QApplication::focusWidget(), control) << DescribeWidget(QApplication::focusWidget());
      }
      EXPECT_TRUE(second->isAncestorOf(secondFocus));

      // Space acts on the control left: a blank typed, the box checked, the button down.
      const QString text = field->text();
      auto* box = first->m_pScanPrefView->findChild<QAbstractButton*>(QString::number(CScanPrefView::IDC_SUBFOLDER));
      auto* browse = first->m_pScanPrefView->findChild<QAbstractButton*>(QString::number(CScanPrefView::IDC_BROWSE));
      ASSERT_TRUE(box && browse);
      const bool checked = box->isChecked();
      QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
      EXPECT_EQ(field->text().size(), text.size() + (c.id == CScanPrefView::IDC_SAVENAME ? 1 : 0)) << field->text().toStdString();
      EXPECT_EQ(QString(field->text()).remove(u' '), QString(text).remove(u' '));
      EXPECT_EQ(browse->isDown(), c.id == CScanPrefView::IDC_BROWSE);
      browse->setDown(false);  // no click: the folder dialog stays closed
      QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
      EXPECT_EQ(box->isChecked(), c.id == CScanPrefView::IDC_SUBFOLDER ? !checked : checked);

      for (CChildFrame* f : frame.ChildFrames()) f->SetClosingWithProgram();
      frame.MdiArea()->closeAllSubWindows();
      QCoreApplication::processEvents();
    }
  }
  SetUIServices(nullptr);
}

// With a window manager, a box owned by the main window brings the main window over the
// dialog that raised it: the dialog in front owns the box.
TEST(FrameTools, AMessageIsOwnedByTheDialogInFront) {
  CAppStateScope scope;
  CMainFrame frame(scope.state());
  frame.show();
  SetUIServices(&frame);
  const auto ownerOfNextBox = [] {
    QWidget* owner = nullptr;
    QTimer::singleShot(0, [&owner] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      owner = box->parentWidget();
      box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(AfxMessageBox(QStringLiteral("message")), IDOK);
    return owner;
  };
  {
    QDialog wizard;  // no parent, as the CSV wizard
    wizard.setModal(true);
    wizard.show();
    EXPECT_EQ(ownerOfNextBox(), &wizard);
  }
  QApplication::setActiveWindow(&frame);
  EXPECT_EQ(ownerOfNextBox(), &frame);
  SetUIServices(nullptr);
}

// A message or a question waits for the operator with the normal pointer, also when it comes
// in the middle of work under the wait cursor; the work's cursor is back once it is answered.
TEST(FrameTools, MessagesAndQuestionsWaitWithTheNormalPointer) {
  CAppStateScope scope;
  CMainFrame frame(scope.state());
  frame.show();
  SetUIServices(&frame);
  // The pointer while the next modal window waits, which is then answered.
  const auto pointerWhileAsking = [](const std::function<void()>& ask) {
    int shape = -1;
    QTimer::singleShot(0, [&shape] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      const QCursor* cursor = QGuiApplication::overrideCursor();
      shape = cursor ? cursor->shape() : Qt::ArrowCursor;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->buttons().first()->click();
      else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    ask();
    return shape;
  };
  const struct {
    const char* what;
    std::function<void()> ask;
  } cases[] = {
      {"message", [] { AfxMessageBox(QStringLiteral("message"), MB_OK | MB_ICONERROR); }},
      {"question", [] { AfxMessageBox(QStringLiteral("question"), MB_OKCANCEL); }},
      {"overwrite", [] { UIServices().ConfirmOverwrite(QStringLiteral("x.tif"), nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      const CWaitCursor wait;
      EXPECT_EQ(pointerWhileAsking(c.ask), Qt::ArrowCursor);
      ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
      EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Without work under way nothing is set for it either.
    EXPECT_EQ(pointerWhileAsking(c.ask), Qt::ArrowCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  SetUIServices(nullptr);
}

// Long work holds the event loop while it moves the progress pane: the bar is laid out and
// painted as it moves, not once the work has ended.
TEST(FrameTools, TheProgressPaneIsPaintedWhileTheWorkHoldsTheEventLoop) {
  CAppStateScope scope;
  CMainFrame frame(scope.state());
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 30000));
  QProgressBar* bar = frame.StatusProgress();
  ASSERT_NE(bar, nullptr);
  struct PaintWatch : QObject {
    std::vector<int> painted;
    QRect geometry;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        auto* b = static_cast<QProgressBar*>(watched);
        painted.push_back(b->value());
        geometry = b->geometry();
      }
      return false;
    }
  } watch;
  bar->installEventFilter(&watch);
  // No event is served from here on until the checks.
  frame.SetProgressRange(1000);
  ASSERT_FALSE(watch.painted.empty());
  EXPECT_EQ(watch.painted.back(), 0);
  EXPECT_GT(watch.geometry.width(), 10);
  for (int pos : {250, 500, 750}) {
    QThread::msleep(CMainFrame::kProgressPaintIntervalMs + 10);
    frame.SetProgressPos(pos);
    EXPECT_EQ(watch.painted.back(), pos);
  }
  frame.SetProgressRange(-1);
  EXPECT_FALSE(bar->isVisible());
  bar->removeEventFilter(&watch);
}

TEST(FrameTools, ToolbarCustomisation) {
  CAppStateScope scope;
  CMainFrame frame(scope.state());
  QToolBar* standard = frame.GetToolBar(IDR_TOOLBAR_STANDARD);
  const QList<QAction*> before = standard->actions();
  auto* dialog = new CCustomizeDlg(&frame, {frame.Command(ID_APP_ABOUT), frame.Command(ID_FILE_OPEN)});
  ASSERT_GE(dialog->Toolbars()->count(), 2);
  dialog->Toolbars()->setCurrentRow(0);
  ASSERT_EQ(dialog->Buttons()->count(), before.size());
  // Order: the first button moves down one place.
  dialog->Buttons()->setCurrentRow(0);
  dialog->MoveButton(1);
  EXPECT_EQ(standard->actions()[1], before[0]);
  EXPECT_EQ(standard->actions()[0], before[1]);
  EXPECT_EQ(dialog->Buttons()->currentRow(), 1);
  // Remove it again, then hide the whole toolbar.
  dialog->RemoveButton();
  EXPECT_FALSE(standard->actions().contains(before[0]));
  dialog->Toolbars()->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(standard->isHidden());
  // A toolbar of the user's own, with a command on it, ahead of its customise button.
  QToolBar* mine = dialog->NewToolbar(QStringLiteral("私の"));
  QAction* about = frame.Command(ID_APP_ABOUT);
  dialog->AddButton(about);
  ASSERT_EQ(mine->actions().size(), 2);
  EXPECT_EQ(mine->actions()[0], about);
  EXPECT_EQ(dialog->Buttons()->count(), 1);  // the customise button is not the operator's to arrange
  EXPECT_FALSE(mine->isHidden());
  EXPECT_EQ(dialog->Toolbars()->currentItem()->checkState(), Qt::Checked);

  auto* customize = qobject_cast<QToolButton*>(mine->widgetForAction(mine->actions()[1]));
  ASSERT_NE(customize, nullptr);
  EXPECT_EQ(customize->accessibleName(), QStringLiteral("カスタマイズ..."));
  ASSERT_NE(customize->menu(), nullptr);
  // Its menu: the bar's buttons to show or hide, then the customise command.
  const auto entries = [&] {
    Q_EMIT customize->menu()->aboutToShow();
    return customize->menu()->actions();
  };
  QList<QAction*> menu = entries();
  ASSERT_EQ(menu.size(), 3);
  EXPECT_EQ(menu[0]->text(), QStringLiteral("バージョン情報"));
  EXPECT_TRUE(menu[0]->isChecked());
  EXPECT_TRUE(menu[1]->isSeparator());
  EXPECT_EQ(menu[2], frame.Command(ID_VIEW_CUSTOMIZE));
  menu[0]->toggle();
  EXPECT_FALSE(mine->actions().contains(about));
  menu = entries();
  EXPECT_FALSE(menu[0]->isChecked());
  menu[0]->toggle();
  EXPECT_EQ(mine->actions().indexOf(about), 0);
  // The command opens the customisation again.
  const auto dialogs = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += dynamic_cast<CCustomizeDlg*>(w) && w->isVisible();
    return n;
  };
  frame.show();
  dialog->show();
  ASSERT_EQ(dialogs(), 1);
  entries()[2]->trigger();
  EXPECT_EQ(dialogs(), 2);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<CCustomizeDlg*>(w)) w->close();
}

// The document tabs show no icon and a colour of their own per open document; a closed
// document's colour goes to the next one, the others keep theirs.
// The editor's zoom box takes a number as the operator types it into the box that holds the
// focus: "5" is not completed to the entry "50%", and Enter adds nothing to the entries.
TEST(FrameTools, TheZoomBoxTakesTheTypedNumberAsItStands) {
  CAppStateScope scope;
  CMainFrame frame(scope.state());
  frame.show();
  QApplication::setActiveWindow(&frame);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 30000));
  auto* zoom = qobject_cast<QComboBox*>(frame.GetToolbarControl(ID_ZOOM_RATIO));
  ASSERT_TRUE(zoom);
  frame.Command(ID_ZOOM_RATIO)->setEnabled(true);
  const int entries = zoom->count();
  for (const QString typed : {QStringLiteral("5"), QStringLiteral("37")}) {
    ASSERT_NO_FATAL_FAILURE(TypeIntoBox(zoom, typed));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(zoom->count(), entries) << typed.toStdString();
  }
}

TEST(FrameTools, DocumentTabsShowNoIconsAndAColourEach) {
  CAppStateScope scope;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  QApplication::setWindowIcon(ProgramIcon());  // as start-up does: every document window shows it
  CMainFrame frame(scope.state());
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, 30000));
  CChildFrame* frames[3];
  ASSERT_NO_FATAL_FAILURE(OpenDocuments(frame, frames));
  auto* tabs = frame.MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 3);
  QSet<QRgb> colours;
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(frames[i]->windowIcon().isNull());
    EXPECT_TRUE(tabs->tabIcon(i).isNull()) << i;
    const QColor colour = frame.DocumentTabColor(frames[i]);
    ASSERT_TRUE(colour.isValid()) << i;
    colours.insert(colour.rgb());
  }
  EXPECT_EQ(colours.size(), 3);
  // Only the active document's tab carries a close button.
  const auto closeButtonsShown = [&] {
    QList<int> shown;
    for (int i = 0; i < tabs->count(); ++i)
      for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
        if (QWidget* button = tabs->tabButton(i, side); button && button->isVisibleTo(tabs)) shown << i;
    return shown;
  };
  EXPECT_EQ(closeButtonsShown(), QList<int>{tabs->currentIndex()});
  frame.MdiArea()->setActiveSubWindow(frames[0]);
  QCoreApplication::processEvents();
  ASSERT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(closeButtonsShown(), QList<int>{0});
  // At the right edge of the tab area, beside the tabs, the document menu lists every document
  // and activates the one chosen.
  auto* documentMenu = frame.MdiArea()->findChild<QToolButton*>(QStringLiteral("documentMenu"));
  ASSERT_NE(documentMenu, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(documentMenu->isVisible(), 30000);
  QTRY_COMPARE_WITH_TIMEOUT(documentMenu->geometry().left(), tabs->geometry().right() + 1, 30000);
  EXPECT_EQ(documentMenu->geometry().right(), frame.MdiArea()->viewport()->geometry().right());
  ASSERT_NE(documentMenu->menu(), nullptr);
  QMetaObject::invokeMethod(documentMenu->menu(), "aboutToShow");
  const QList<QAction*> entries = documentMenu->menu()->actions();
  ASSERT_EQ(entries.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i]->text(), frames[i]->windowTitle());
    EXPECT_EQ(entries[i]->isChecked(), i == 0);
  }
  entries[2]->trigger();
  EXPECT_EQ(frame.MdiArea()->activeSubWindow(), frames[2]);
  // Each tab is painted in its colour: away from its text, the tab has the colour's hue.
  const QImage shot = tabs->grab().toImage();
  for (int i = 0; i < 3; ++i) {
    const QRect r = tabs->tabRect(i);
    const QColor painted = shot.pixelColor(r.left() + 4, r.center().y());
    const QColor colour = frame.DocumentTabColor(frames[i]);
    EXPECT_LT(std::abs(painted.hsvHue() - colour.hsvHue()), 20) << i << " " << painted.name().toStdString();
    EXPECT_GT(painted.hsvSaturation(), 40) << i;
  }
  const QColor kept[2] = {frame.DocumentTabColor(frames[0]), frame.DocumentTabColor(frames[2])};
  const QColor freed = frame.DocumentTabColor(frames[1]);
  frames[1]->close();
  QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, 30000);
  auto* doc = new CScanPrefDoc();
  ASSERT_TRUE(doc->OnNewDocument());
  auto* next = new CChildFrame(*doc);
  frame.AddChildFrame(next);
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_TRUE(tabs->tabIcon(2).isNull());
  EXPECT_EQ(frame.DocumentTabColor(next), freed);
  EXPECT_EQ(frame.DocumentTabColor(frames[0]), kept[0]);
  EXPECT_EQ(frame.DocumentTabColor(frames[2]), kept[1]);
  frame.MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

}  // namespace
