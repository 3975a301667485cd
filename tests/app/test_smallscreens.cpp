// Laptop screens with their usual scaling: 1920 x 1080 at 150 % (1280 x 720 in the program's
// units) and 1366 x 768 at 125 %. The main window can be made as small as the screen, its form
// view scrolls to 読み取り開始, the scan preview opens whole with 保存する in reach, and the
// environment settings open whole on the screen with OK where a click reaches it. Each screen
// runs in a child process of this test program, whose offscreen screen is set up that way
// before the application starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QAbstractSlider>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "app/childframe.h"
#include "app/envset.h"
#include "app/mainframe.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scanui/previewdlg.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "framedwindows.h"
#include "scaledscreen.h"
#include "testsupport.h"
#include "wheelstep.h"

namespace {

constexpr char kChildVariable[] = "PELLARO6_SMALL_SCREEN_CHILD";

// Where `control` lies on the screen.
QRect GlobalRect(const QWidget* control) { return QRect(control->mapToGlobal(QPoint(0, 0)), control->size()); }

// Scrolls `control` into sight as the operator would, and checks that a press in its middle
// reaches it through its window, inside the screen's available area.
void ExpectPressReaches(QWidget* control, const QRect& available) {
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(control);
  QApplication::processEvents();
  const QPoint centre = GlobalRect(control).center();
  EXPECT_TRUE(available.contains(GlobalRect(control))) << "at " << centre.x() << "," << centre.y();
  EXPECT_EQ(QApplication::widgetAt(centre), control) << "at " << centre.x() << "," << centre.y();
}

// Runs 環境設定 as its command does and calls `check` on the dialog once it is shown and exposed
// (`check` closes it). A dialog still open two minutes on is closed, so that no test hangs. The
// command's answer; `*checked` tells whether `check` ran.
bool RunEnvironmentSettingsChecked(CAppState& state, QWidget* owner, const std::function<void(CEnvSet*)>& check,
                                   bool* checked) {
  *checked = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = dynamic_cast<CEnvSet*>(QApplication::activeModalWidget());
    if (!dlg || !dlg->isVisible() || !dlg->windowHandle() || !dlg->windowHandle()->isExposed()) return;
    poll.stop();
    *checked = true;
    check(dlg);
  });
  poll.start();
  QTimer::singleShot(120000, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();  // never hangs
  });
  return RunEnvironmentSettings(state, 0, owner);
}

}  // namespace

// Runs only in the child processes of the test below, on their small screens.
TEST(SmallScreenChild, MainWindowAndEnvironmentSettingsFitAndTakeClicks) {
  if (qEnvironmentVariableIsEmpty(kChildVariable)) GTEST_SKIP() << "runs on the small screens of SmallScreens";
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  CAppStateScope scope;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CChildFrame::SetViewFactory(CChildFrame::Kind::ScanSettings,
                              [](CScanPrefDoc& doc) -> CScanDocFormView* { return new CScanPrefView(doc); });
  {
    // The main window as the program opens it with a new document, then made as small as it goes.
    CMainFrame frame(scope.state());
    frame.show();
    auto* doc = new CScanPrefDoc(&frame);
    doc->OnNewDocument();
    frame.AddChildFrame(new CChildFrame(*doc));
    if (!frame.ApplyDefaultPlacement()) frame.showMaximized();
    QApplication::processEvents();
    // (Scaled, a maximised window's edges may round to a pixel beyond the area.)
    EXPECT_TRUE(available.adjusted(-1, -1, 1, 1).contains(frame.frameGeometry()))
        << frame.frameGeometry().x() << "," << frame.frameGeometry().y() << " " << frame.frameGeometry().width() << "x"
        << frame.frameGeometry().height() << " on " << available.width() << "x" << available.height();
    const QSize smallest = frame.minimumSize().grownBy(WindowFrameMargins(&frame));
    EXPECT_TRUE(smallest.width() <= available.width() && smallest.height() <= available.height())
        << smallest.width() << "x" << smallest.height();
    frame.showNormal();
    frame.resize(frame.minimumSize());
    frame.move(available.topLeft());
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(frame.frameGeometry()));
    auto* start = qobject_cast<QPushButton*>(GetDlgItem(&frame, CScanPrefView::IDC_START));
    ASSERT_TRUE(start);
    ExpectPressReaches(start, available);
    // A press there goes to the button (released beside it: no scan is started).
    const QPoint at = frame.windowHandle()->mapFromGlobal(GlobalRect(start).center());
    QTest::mousePress(frame.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(start->isDown());
    QTest::mouseRelease(frame.windowHandle(), Qt::LeftButton, {}, at + QPoint(0, start->height()));
    EXPECT_FALSE(start->isDown());

    // The scan preview (laid out by anchors) opens whole on the area, no control lying over
    // 保存する, which a press reaches.
    CScanPrefView* view = nullptr;
    for (QWidget* w : frame.findChildren<QWidget*>())
      if (!view) view = dynamic_cast<CScanPrefView*>(w);
    ASSERT_TRUE(view);
    auto* preview = dynamic_cast<CPreviewDlg*>(CScanPrefView::MakePreviewDialog(*view));
    ASSERT_TRUE(preview);
    preview->show();
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(preview->frameGeometry()))
        << preview->frameGeometry().y() << " " << preview->frameGeometry().height();
    QWidget* save = GetDlgItem(preview, CPreviewDlg::IDC_SAVE);
    ASSERT_TRUE(save);
    for (QWidget* other : save->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == save || !other->isVisible() || qobject_cast<QGroupBox*>(other)) continue;
      EXPECT_FALSE(other->geometry().intersects(save->geometry())) << other->metaObject()->className();
    }
    ExpectPressReaches(save, available);
    preview->hide();

    CEnvSet dlg(scope.state(), 0, &frame);
    dlg.OnInitDialog();
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(dlg.frameGeometry()))
        << dlg.frameGeometry().y() << " " << dlg.frameGeometry().height();
    // The last controls of each column that Tab stops at are brought into sight as it reaches them.
    for (int id : {IDC_ENV_TIFF_GRAY, IDC_ENV_PREVIEW_ALL, IDC_ENV_CHECKOUT_AT_ONCE}) {
      SCOPED_TRACE(id);
      QWidget* control = GetDlgItem(&dlg, id);
      ASSERT_TRUE(control);
      control->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      const QPoint centre = GlobalRect(control).center();
      EXPECT_TRUE(available.contains(centre)) << centre.x() << "," << centre.y() << " in " << dlg.frameGeometry().x()
                                              << "," << dlg.frameGeometry().y() << " " << dlg.width() << "x" << dlg.height();
      EXPECT_TRUE(control->isAncestorOf(QApplication::widgetAt(centre)) || QApplication::widgetAt(centre) == control);
    }
    auto* ok = qobject_cast<QPushButton*>(GetDlgItem(&dlg, 1));
    ASSERT_TRUE(ok);
    const QPoint centre = GlobalRect(ok).center();
    EXPECT_TRUE(available.contains(GlobalRect(ok)));
    EXPECT_EQ(QApplication::widgetAt(centre), ok);
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, dlg.windowHandle()->mapFromGlobal(centre));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    frame.hide();  // closed before it goes, as the program closes it
  }
  CChildFrame::SetViewFactory(CChildFrame::Kind::ScanSettings, nullptr);
  SetUIServices(nullptr);
}

TEST(SmallScreens, MainWindowAndEnvironmentSettingsFitAndTakeClicks) {
  const struct {
    const char* name;
    int width, height;
    const char* scale;
  } screens[] = {
      {"1280 x 720", 1280, 720, "1"},
      {"1366 x 768 at 125 %", 1366, 768, "1.25"},
  };
  for (const auto& s : screens) {
    SCOPED_TRACE(s.name);
    const QString config = MakeTestDir(QStringLiteral("smallscreen")) + QStringLiteral("/screen.json");
    ASSERT_TRUE(WriteAll(config, QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96}]})")
                                     .arg(s.width)
                                     .arg(s.height)
                                     .toUtf8()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(s.scale));
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SmallScreenChild.*")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
  }
}

// 環境設定 as its command opens it, on screens smaller than the dialog in width and in height:
// it opens whole on the area, its controls scrolling above OK and キャンセル; a wheel step over
// a drop-down or the slider, none of them focused, scrolls the controls and changes nothing;
// a click on OK reaches OK. On a screen that has room for the dialog as its layout asks (1280 x
// 720), it opens at that size, and no drop-down is narrower than it asks to be.
TEST(SmallScreens, EnvironmentSettingsFitAnySmallerScreen) {
  if (!OnTestScreen()) {
    RunCurrentTestOnScreens({{1280, 720, "1"}, {800, 600, "1"}, {640, 480, "1"}, {1600, 1000, "3"}});
    return;
  }
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  CAppStateScope scope;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  QWidget owner;  // the main window, maximised
  owner.setGeometry(available);
  owner.show();
  // The size the dialog's layout asks for, and whether the screen has room for it with a frame.
  QSize natural;
  {
    CEnvSet probe(scope.state(), 0, &owner);
    probe.OnInitDialog();
    natural = probe.sizeHint();
  }
  const QSize outer = natural.grownBy(WindowFrameMargins(&owner));
  const bool room = outer.width() <= available.width() && outer.height() <= available.height();
  if (available.height() >= 720) ASSERT_TRUE(room) << natural.width() << "x" << natural.height();
  bool checked = false;
  const bool accepted = RunEnvironmentSettingsChecked(scope.state(), &owner, [&](CEnvSet* dlg) {
    QApplication::processEvents();
    EXPECT_TRUE(available.contains(dlg->frameGeometry()))
        << dlg->frameGeometry().x() << "," << dlg->frameGeometry().y() << " " << dlg->frameGeometry().width() << "x"
        << dlg->frameGeometry().height() << " on " << available.width() << "x" << available.height() << " min "
        << dlg->minimumWidth() << "x" << dlg->minimumHeight() << " geom " << dlg->geometry().width() << "x" << dlg->geometry().height();
    if (room) {
      EXPECT_GE(dlg->width(), natural.width());
      EXPECT_GE(dlg->height(), natural.height());
      for (int id : {IDC_ENV_XDW_BW, IDC_ENV_XDW_INDEX, IDC_ENV_XDW_GRAY, IDC_ENV_TIFF_BW, IDC_ENV_SAVE_DOCTYPE}) {
        auto* combo = qobject_cast<QComboBox*>(GetDlgItem(dlg, id));
        ASSERT_TRUE(combo) << id;
        EXPECT_GE(combo->width(), combo->sizeHint().width()) << id;
      }
    }
    // Where the dialog is whole on the screen, nothing needs to scroll.
    auto* area = dlg->findChild<QScrollArea*>();
    ASSERT_TRUE(area || room) << "the controls do not scroll";
    QWidget* typing = GetDlgItem(dlg, IDC_ENV_CSV_MAX_LENGTH);
    typing->setFocus(Qt::OtherFocusReason);
    for (QWidget* w : area ? area->widget()->findChildren<QWidget*>() : QList<QWidget*>()) {
      QScrollBar* scroll = area->verticalScrollBar();
      auto* combo = qobject_cast<QComboBox*>(w);
      auto* slider = qobject_cast<QAbstractSlider*>(w);
      if ((!combo && !slider) || qobject_cast<QScrollBar*>(w) || !w->isVisible() || !w->isEnabled()) continue;
      SCOPED_TRACE(GetControlId(w));
      area->ensureWidgetVisible(w);
      const QVariant before = combo ? QVariant(combo->currentText()) : QVariant(slider->value());
      const int at = scroll->value();
      WheelOver(w, at < scroll->maximum() ? -120 : 120);
      EXPECT_EQ(combo ? QVariant(combo->currentText()) : QVariant(slider->value()), before);
      if (scroll->maximum() > 0) EXPECT_NE(scroll->value(), at);
      EXPECT_EQ(dlg->focusWidget(), typing);
    }
    auto* ok = qobject_cast<QPushButton*>(GetDlgItem(dlg, 1));
    ASSERT_TRUE(ok);
    const QPoint centre = GlobalRect(ok).center();
    EXPECT_TRUE(available.contains(GlobalRect(ok)));
    EXPECT_EQ(QApplication::widgetAt(centre), ok);
    QTest::mouseClick(dlg->windowHandle(), Qt::LeftButton, {}, dlg->windowHandle()->mapFromGlobal(centre));
  }, &checked);
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(checked);
  SetUIServices(nullptr);
}

// 環境設定 on screens lower than it: a window manager frames it with a taller title bar than the
// program reckoned with, and frames and places it in an order of its own, before or after the
// program placed it. However the events come, the dialog ends whole on the area with its title
// bar on the screen.
TEST(SmallScreens, EnvironmentSettingsKeepTheirTitleBarOnScreenWhateverTheFramingOrder) {
  if (!OnTestScreen()) {
    RunCurrentTestOnScreens({{800, 600, "1"}, {640, 480, "1"}});
    return;
  }
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  const QMargins frame(4, 60, 4, 4);
  // What the window manager does once the dialog is shown. "Placed by its inside" stands for a
  // window manager that puts the dialog where it chose (at the top of the screen, by its
  // inside, as with a gravity other than the program's), leaving the title bar above.
  const auto placeAtTop = [&available](QWidget* dlg) {
    dlg->windowHandle()->setPosition(QPoint(available.left() + 10, available.top()));
    QApplication::processEvents();
  };
  const struct Order {
    const char* what;
    bool framedOnShow;
    std::function<void(CTestWindowManager&, QWidget*)> steps;
  } orders[] = {
      {"framed as it shows", true, [](CTestWindowManager&, QWidget*) {}},
      {"framed after it shows, then exposed", false, [](CTestWindowManager& wm, QWidget* dlg) { wm.Frame(dlg); }},
      {"framed by a move, exposed later", false,
       [](CTestWindowManager& wm, QWidget* dlg) {
         wm.Frame(dlg, true);
         wm.Expose(dlg);
       }},
      {"placed by its inside, then framed", false,
       [&](CTestWindowManager& wm, QWidget* dlg) {
         placeAtTop(dlg);
         wm.Frame(dlg);
       }},
      {"framed, then placed by its inside", false,
       [&](CTestWindowManager& wm, QWidget* dlg) {
         wm.Frame(dlg);
         placeAtTop(dlg);
       }},
      {"framed and exposed, then placed by its inside and exposed again", false,
       [&](CTestWindowManager& wm, QWidget* dlg) {
         wm.Frame(dlg);
         placeAtTop(dlg);
         wm.Expose(dlg);
       }},
      {"framed with no event of its own", false, [](CTestWindowManager& wm, QWidget* dlg) { wm.FrameUnannounced(dlg); }},
  };
  CAppStateScope scope;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    CTestWindowManager wm(frame, order.framedOnShow);
    QWidget owner;  // the main window, maximised
    owner.setGeometry(available);
    owner.show();
    bool checked = false;
    const bool accepted = RunEnvironmentSettingsChecked(scope.state(), &owner, [&](CEnvSet* dlg) {
      order.steps(wm, dlg);
      // The window manager's part is done; the program may take a moment to see the frame.
      WaitUntil([&] { return available.contains(dlg->geometry().marginsAdded(frame)); }, 30000);
      const QRect outer = dlg->geometry().marginsAdded(frame);
      EXPECT_GE(outer.top(), available.top()) << "the title bar is above the screen";
      EXPECT_TRUE(available.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                             << outer.height() << " on " << available.width() << "x" << available.height();
      dlg->reject();
    }, &checked);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(checked);
  }
  SetUIServices(nullptr);
}
