// The application shell: installation check, single instance, exit write-back, main and child
// frames, and the program's command-line runs as a user starts them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QMdiArea>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <memory>
#include <sys/stat.h>
#include <tiffio.h>
#include <vector>

#include "dirlisting.h"
#include "app/analyzecommandline.h"
#include "app/childframe.h"
#include "app/mainframe.h"
#include "controls/dialogunits.h"
#include "app/pellaro6app.h"
#include "controls/progressbar.h"
#include "controls/controlid.h"
#include "csvlink/checkinformview.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/scanjobformview.h"
#include "docview/scanprefdoc.h"
#include "helper/rasterregistration.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/crashdump.h"
#include "platform/filesystemname.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanstartstop.h"
#include "scan/scanthread.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/lprrecords.h"
#include "bytearguments.h"
#include "drawingfixture.h"
#include "testsupport.h"

namespace {

// Answers the message boxes a start shows, keeping their texts, and ends a start that goes on
// to its window all the same, so a test never waits on a box or a window for ever.
class CAnsweredStart {
 public:
  CAnsweredStart() {
    m_boxes.callOnTimeout([this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shown << box->text();
        box->accept();
      }
    });
    m_boxes.start(20);
    m_end.setSingleShot(true);
    m_end.callOnTimeout(qApp, &QCoreApplication::quit);
    m_end.start(20000);
  }
  QStringList shown;

 private:
  QTimer m_boxes, m_end;
};

const QString kSettings = QStringLiteral("Settings");

// An installation folder with the helper program and the raster control's library. `helper`
// empty: the built velmora; otherwise a script with that body.
QString MakeInstallation(const QString& name, const QString& helper = QString(), bool withControl = true) {
  const QString dir = MakeTestDir(name);
  if (helper.isEmpty()) {
    QFile::link(BinDir() + "/velmora", dir + "/velmora");
  } else {
    WriteAll(dir + "/velmora", ("#!/bin/sh\n" + helper + "\n").toUtf8());
    QFile::setPermissions(dir + "/velmora", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QDir().mkpath(dir + "/vlm");
  if (withControl) QFile::link(BinDir() + "/velmorabasic.so", dir + "/vlm/velmorabasic.so");
  QString error;
  EXPECT_TRUE(WriteInstallValues(dir, &error));
  EXPECT_TRUE(WriteRasterRegistration(BinDir() + "/velmorabasic.so"));
  LoadInstallSettings();
  return dir;
}

int ShownId(const CScriptedUIServices::Shown& shown) {
  for (int id : {105, 106, 1000, 1043, 3508, 5130, 5143})
    if (shown.text.startsWith(LoadStringRes(id).left(8))) return id;
  return -1;
}

}  // namespace

// The checks of a window start. A data folder that cannot be written does not end the start
// (documents can still be opened, converted and printed); it is named, as the folder that
// pages could not be read into.
TEST(InstallationCheck, FilesRegistrationAndHelperRun) {
  // Where the data location stands in for a home folder that cannot be written: a file where
  // a folder of the data folder's path would be made, or no file entries left.
  enum class Data { Usable, RootNotMade, WorkNotMade, NoFreeEntries };
  // The registration as the install step left it, or with its threading model value emptied
  // or taken away: only a missing value refuses the start.
  enum Reg { Registered, NotRegistered, EmptyModel, NoModel };
  const struct Case {
    const char* what;
    QString helper;
    bool control;
    Reg registered;
    int result;
    int message;
    Data data = Data::Usable;
  } cases[] = {
      {"usable installation", QString(), true, Registered, 1, -1},
      {"control library missing", QString(), false, Registered, 0, 105},
      {"control not registered", QString(), true, NotRegistered, 0, 105},
      {"threading model present but empty", QString(), true, EmptyModel, 1, -1},
      {"threading model missing", QString(), true, NoModel, 0, 105},
      {"helper cannot run", QStringLiteral("exit 1"), true, Registered, 0, 106},
      {"helper reports a failure", QStringLiteral("echo nRetCode=-3; exit 253"), true, Registered, 0, 106},
      {"data folder cannot be made", QString(), true, Registered, 1, 5143, Data::RootNotMade},
      {"scan work folder cannot be made", QString(), true, Registered, 1, 5143, Data::WorkNotMade},
      {"no file entries left in the data folder", QString(), true, Registered, 1, 5143, Data::NoFreeEntries},
  };
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeInstallation(QStringLiteral("install%1").arg(n), c.helper, c.control);
    const QString model = QLatin1String(kRegistrationThreadingModelValue);
    switch (c.registered) {
      case Registered: break;
      case NotRegistered: EXPECT_TRUE(DeleteRasterRegistration()); break;
      case EmptyModel:
        ASSERT_TRUE(CProfile::WriteString(ProfileScope::System, RasterRegistrationSection(), model, QString()));
        break;
      case NoModel:
        ASSERT_TRUE(CProfile::DeleteValue(ProfileScope::System, RasterRegistrationSection(), model));
        break;
    }
    const QString data = MakeTestDir(QStringLiteral("data%1").arg(n++));
    const QString root = data + QStringLiteral("/Quorvane/Pellaro1.0");
    QString named;
    switch (c.data) {
      case Data::Usable: break;
      case Data::RootNotMade:
        ASSERT_TRUE(WriteAll(data + QStringLiteral("/Quorvane"), "a file"));
        named = root;
        break;
      case Data::WorkNotMade:
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/log")));
        ASSERT_TRUE(WriteAll(root + QStringLiteral("/log/work"), "a file"));
        named = root + QStringLiteral("/log/work");
        break;
      case Data::NoFreeEntries:
        ASSERT_TRUE(QDir().mkpath(root));
        SetNoFreeEntriesForTests(root);
        named = root;
        break;
    }
    if (c.data != Data::Usable) qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    CScriptedUIServices ui;
    SetUIServices(&ui);
    CPellaro6App app;
    EXPECT_EQ(app.CheckInstallation(), c.result);
    if (c.result) EXPECT_EQ(app.CheckDataFolder(), c.data == Data::Usable);
    qputenv("XDG_DATA_HOME", dataHome);
    SetNoFreeEntriesForTests(QString());
    const auto shown = ui.Messages();
    if (c.message < 0) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(ShownId(shown[0]), c.message);
      EXPECT_EQ(shown[0].type & 0xF0, unsigned(c.message == 5143 ? MB_ICONWARNING : MB_ICONERROR));
      if (!named.isEmpty()) EXPECT_EQ(shown[0].text, FormatStringRes(5143, named));
    }
  }
  // The helper program itself missing.
  const QString dir = MakeInstallation(QStringLiteral("install-nohelper"));
  QFile::remove(dir + "/velmora");
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CPellaro6App app;
  EXPECT_EQ(app.CheckInstallation(), 0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0]), 105);
}

TEST(XdwProbe, VersionDecidesTheFlags) {
  const struct {
    const char* version;
    bool multi;
    int available, decoderOk;
  } cases[] = {
      {"5.9.9", true, 0, 0}, {"6.0", true, 1, 0}, {"7.2.1", true, 1, 0}, {"7.2.2", true, 1, 1},
      {"7.2.2", false, 1, 0}, {"7.3", true, 1, 1}, {"8.0.0", true, 1, 1}, {"7", true, 0, 0}, {"", true, 0, 0},
      // Each part is read by its leading digits, as atol reads it.
      {"7.2.2 build 31", true, 1, 1}, {"7.2 beta.5", true, 1, 1}, {" 7.3x", true, 1, 1}, {"v7.3", true, 0, 0},
  };
  for (const auto& c : cases) {
    const CXdwFlags f = XdwFlagsFromVersion(QString::fromLatin1(c.version), c.multi);
    EXPECT_EQ(f.available, c.available) << c.version;
    EXPECT_EQ(f.decoderOk, c.decoderOk) << c.version;
  }
  // Without a library the stored XDW save format falls back to TIFF. The probe says so itself:
  // whether the process finds the library depends on the installation an earlier test left.
  CPellaro6App::SetXdwProbe([] { return std::optional<std::pair<QString, bool>>(); });
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, QStringLiteral("SAVE_DOCTYPE"), 3));
  CPellaro6App app;
  app.LoadSettings();
  EXPECT_EQ(app.m_bXdwAvailable, 0);
  EXPECT_EQ(app.m_nSaveDocType, 0);
  CPellaro6App::SetXdwProbe([] { return std::optional<std::pair<QString, bool>>({QStringLiteral("7.2.2"), true}); });
  app.LoadSettings();
  EXPECT_EQ(app.m_bXdwAvailable, 1);
  EXPECT_EQ(app.m_bXdwDecoderOk, 1);
  EXPECT_EQ(app.m_nSaveDocType, 3);
  CPellaro6App::SetXdwProbe([] { return XDWCONVERTER::ReadXdwLibraryVersion(); });  // the program's own
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QStringLiteral("SAVE_DOCTYPE")));
}

TEST(ExitWriteBack, PlacementOnlyFromAProcessThatShowedTheWindow) {
  const QByteArray stored = [] {
    CWindowPlacement p;
    p.normal[0] = 10, p.normal[1] = 20, p.normal[2] = 1010, p.normal[3] = 820;
    return p.Encode();
  }();
  EXPECT_TRUE(CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition"), stored));
  {
    CPellaro6App app;  // a command-line run: no window of its own
    app.LoadSettings();
    app.m_nTrimImageFrameWidth = 7;
    app.ExitInstance();
  }
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, QStringLiteral("TRIM_IMAGE_FRAME_WIDTH"), 0), 7);
  EXPECT_EQ(CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition")), stored);

  CPellaro6App app;
  app.LoadSettings();
  app.CreateMainWindow();
  app.MainFrame()->setGeometry(30, 40, 1000, 760);
  app.MainFrame()->show();
  ASSERT_TRUE(app.MainFrame()->WasShown());
  QCoreApplication::processEvents();
  app.m_windowPlacement = app.MainFrame()->Placement();
  app.m_bPlacementValid = 1;
  app.ExitInstance();
  const auto written = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition"));
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 44);
  const auto back = CWindowPlacement::Decode(*written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->normal[2] - back->normal[0], 1000);
  // Wrong lengths are no placement of ours.
  EXPECT_FALSE(CWindowPlacement::Decode(written->left(43)));
  EXPECT_FALSE(CWindowPlacement::Decode(*written + "x"));
}

namespace {

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUIServices(&ui); }
  CScanPrefDoc* NewDoc() {
    auto* doc = new CScanPrefDoc();
    EXPECT_TRUE(doc->OnNewDocument());
    return doc;
  }
  CAppStateScope scope;
  CAppState& app = scope.state();
  CScriptedUIServices ui;
};

}  // namespace

TEST_F(MainFrameTest, RefusesToCloseWhileAScanOrPrintRuns) {
  CMainFrame frame(app);
  CCmdTarget application;
  application.OnCommand(57600, [] {});
  frame.SetApplicationTarget(&application);
  frame.show();
  for (std::atomic<int>* flag : {&app.m_bScanning, &app.m_bPrinting, &app.m_bStopPending}) {
    *flag = 1;
    EXPECT_FALSE(frame.close());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(ui.Messages().empty());  // dropped silently
    *flag = 0;
  }
  // Also once a run is over for the program while its thread still works (a thread that has
  // not parked counts as working).
  CScanStartStop::ScanThread() = new CScanThread(&app);
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  CScanStartStop::ScanThread()->Delete();
  CScanStartStop::ScanThread() = nullptr;
  // While a scan runs the document commands are refused too.
  app.m_bScanning = 1;
  frame.UpdateCommandStates();
  EXPECT_FALSE(frame.Command(57600)->isEnabled());
  app.m_bScanning = 0;
  frame.UpdateCommandStates();
  EXPECT_TRUE(frame.Command(57600)->isEnabled());
  EXPECT_TRUE(frame.close());
}

TEST_F(MainFrameTest, CsvLinkageAsksBeforeClosing) {
  CMainFrame frame(app);
  frame.show();
  CScanPrefDoc* plain = NewDoc();
  CScanPrefDoc* linked = NewDoc();
  linked->m_bCsvLink = 1;
  frame.AddChildFrame(new CChildFrame(*linked));
  frame.AddChildFrame(new CChildFrame(*plain));
  ui.PushAnswer(IDNO);
  EXPECT_FALSE(frame.close());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ShownId(ui.Messages()[0]), 3508);
  EXPECT_EQ(&frame.ActiveChildFrame()->Document(), linked);
  EXPECT_EQ(frame.ChildFrames().size(), 2);
  ui.PushAnswer(IDYES);
  EXPECT_TRUE(frame.close());
  EXPECT_EQ(ui.Messages().size(), 2u);
}

TEST_F(MainFrameTest, CommandsGoThroughTheActiveViewTheFrameAndTheApplication) {
  CMainFrame frame(app);
  CCmdTarget application;
  int news = 0, copies = 0;
  application.OnCommand(57600, [&] { ++news; });
  frame.SetApplicationTarget(&application);
  // Only the scan settings view copies.
  CChildFrame::SetViewFactory([&](CChildFrame::Kind kind, CScanPrefDoc&) -> CScanDocFormView* {
    auto* view = new CEmptyFormView(kind);
    if (kind == CChildFrame::Kind::ScanSettings) view->OnCommand(57634, [&] { ++copies; });
    return view;
  });
  frame.show();
  frame.UpdateCommandStates();
  EXPECT_FALSE(frame.Command(57634)->isEnabled());  // no document, nobody copies
  EXPECT_FALSE(frame.Command(57602)->isEnabled());  // nothing to close
  EXPECT_FALSE(frame.Command(57607)->isEnabled());  // printing is no command of this build
  auto* child = new CChildFrame(*NewDoc());
  frame.AddChildFrame(child);
  EXPECT_TRUE(frame.Command(57634)->isEnabled());
  EXPECT_TRUE(frame.Command(57602)->isEnabled());
  frame.Command(57634)->trigger();
  EXPECT_EQ(copies, 1);
  // The menus' keys reach the view too, but a text box with the focus keeps its own.
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 30000));
  child->setFocus();
  QTest::keyClick(child, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 2);
  auto* box = new QLineEdit(QStringLiteral("abc"), &frame);
  box->show();
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("abc"));
  delete box;
  child->SwitchFormView(child->m_pCheckinView);
  frame.UpdateCommandStates();
  EXPECT_FALSE(frame.Command(57634)->isEnabled());

  // The frame's own bars: hidden and shown, the check mark follows.
  frame.Command(59392)->trigger();
  EXPECT_TRUE(frame.GetToolBar(129)->isHidden());
  EXPECT_FALSE(frame.Command(59392)->isChecked());
  frame.Command(59392)->trigger();
  EXPECT_FALSE(frame.GetToolBar(310)->isHidden());
  EXPECT_TRUE(frame.Command(59392)->isChecked());

  // A scan starting between two update passes still refuses New when it is triggered.
  app.m_bScanning = 1;
  frame.Command(57600)->trigger();
  EXPECT_EQ(news, 0);
  EXPECT_FALSE(frame.Command(57600)->isEnabled());
  app.m_bScanning = 0;
  frame.UpdateCommandStates();
  frame.Command(57600)->trigger();
  EXPECT_EQ(news, 1);
  CChildFrame::SetViewFactory({});
  EXPECT_TRUE(frame.close());
}

TEST_F(MainFrameTest, ToolbarControlsAndStatusPanes) {
  CMainFrame frame(app);
  ftpQueryList job;
  job.nCopies = 2;
  app.AppendLprJob(job);
  job.nCopies = 3;
  app.AppendLprJob(job);
  frame.OnTimer(1500);
  EXPECT_EQ(frame.GetPane(3)->text(), QStringLiteral("LPR Print : OFF"));
  EXPECT_EQ(frame.GetPane(4)->text(), QStringLiteral("LPR残り : 5"));
  EXPECT_EQ(frame.GetPane(5)->text(), QStringLiteral(" "));
  app.m_bEnableLprPrint = 1;
  app.m_nLprResult = 2;
  frame.OnTimer(1500);
  EXPECT_EQ(frame.GetPane(3)->text(), QStringLiteral("LPR Print : ON"));
  EXPECT_EQ(frame.GetPane(5)->text(), QStringLiteral("LPRアクセスエラー"));
  auto* zoom = qobject_cast<QComboBox*>(frame.GetToolbarControl(32205));
  auto* speckle = qobject_cast<QComboBox*>(frame.GetToolbarControl(32306));
  ASSERT_TRUE(zoom && speckle && frame.GetToolbarControl(32208));
  EXPECT_EQ(zoom->count(), 6);
  EXPECT_EQ(zoom->itemText(0), QStringLiteral("全体表示"));
  EXPECT_EQ(zoom->itemData(5).toInt(), 100);
  EXPECT_EQ(speckle->count(), 30);
  EXPECT_EQ(speckle->itemText(29), QStringLiteral("30x30"));
  // The smallest the window can be made is 900 x 720 with its frame, on a screen that has room.
  frame.show();
  QApplication::processEvents();
  EXPECT_EQ(frame.minimumSize().grownBy(WindowFrameMargins(&frame)), QSize(900, 720));
}

// Pane 0 is the prompt line: "レディ" from the start, and again once a passing message or a
// progress bar that covered it is gone.
TEST_F(MainFrameTest, PromptPaneReadsReadyWheneverNothingElseIsShown) {
  CMainFrame frame(app);
  frame.show();
  QLabel* prompt = frame.GetPane(0);
  const QString ready = QStringLiteral("レディ");
  EXPECT_EQ(prompt->text(), ready);
  EXPECT_TRUE(prompt->isVisible());
  frame.statusBar()->showMessage(QStringLiteral("..."));
  EXPECT_FALSE(prompt->isVisible());
  frame.statusBar()->clearMessage();
  EXPECT_TRUE(prompt->isVisible());
  EXPECT_EQ(prompt->text(), ready);
  IMainFrame::Set(&frame);
  {
    CProgressBar bar;
    bar.m_strMessage = QStringLiteral("処理中");
    bar.Resize();
    EXPECT_EQ(prompt->text(), QStringLiteral("処理中"));
  }
  EXPECT_EQ(prompt->text(), ready);
  IMainFrame::Set(nullptr);
}

TEST_F(MainFrameTest, ImageToolbarControlsFollowTheirCommands) {
  CMainFrame frame(app);
  CCmdTarget application;
  bool enabled = false;
  std::vector<int> ran;
  for (int id : {32205, 32307, 32826, 32838, 32843})
    application.OnCommand(id, [&ran, id] { ran.push_back(id); });
  application.OnUpdateCommandRange(32205, 32845, [&enabled](CCmdUI& ui) { ui.Enable(enabled); });
  application.OnUpdateCommand(32200, [](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck();
  });
  frame.SetApplicationTarget(&application);
  auto* hatch = qobject_cast<QToolButton*>(frame.GetToolbarControl(32307));
  auto* stamp = qobject_cast<QToolButton*>(frame.GetToolbarControl(32826));
  QWidget* zoom = frame.GetToolbarControl(32205);
  ASSERT_TRUE(hatch && stamp && zoom && hatch->menu() && stamp->menu());
  frame.UpdateCommandStates();
  EXPECT_FALSE(hatch->isEnabled());
  EXPECT_FALSE(zoom->isEnabled());
  enabled = true;
  frame.UpdateCommandStates();
  EXPECT_TRUE(hatch->isEnabled() && stamp->isEnabled() && zoom->isEnabled());
  // A click runs the button's command, a menu item its own.
  hatch->click();
  auto item = [](QToolButton* b, int id) -> QAction* {
    for (QAction* a : b->menu()->actions())
      if (a->data().toInt() == id) return a;
    return nullptr;
  };
  ASSERT_TRUE(item(hatch, 32838) && item(stamp, 32843));
  item(hatch, 32838)->trigger();
  stamp->click();
  item(stamp, 32843)->trigger();
  EXPECT_EQ(ran, (std::vector<int>{32307, 32838, 32826, 32843}));
  // The scroll tool shows its check.
  EXPECT_TRUE(frame.Command(32200)->isChecked());
}

TEST_F(MainFrameTest, HatchingAndStampDropDownsTickTheCurrentPatternAndColour) {
  CMainFrame frame(app);
  // The page view's side: a pattern 0..5 and a colour 0..2, each command choosing one.
  CCmdTarget view;
  int pattern = 0, colour = 0;
  view.OnCommandRange(32835, 32840, [&pattern](int id) { pattern = id - 32835; });
  view.OnUpdateCommandRange(32835, 32840, [&pattern](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(pattern == int(ui.m_nID) - 32835);
  });
  const int colours[] = {32841, 32843, 32845};
  for (int c = 0; c < 3; ++c) {
    view.OnCommand(colours[c], [&colour, c] { colour = c; });
    view.OnUpdateCommand(colours[c], [&colour, c](CCmdUI& ui) {
      ui.Enable();
      ui.SetCheck(colour == c);
    });
  }
  for (int id : {32870, 32827}) view.OnUpdateCommand(id, [](CCmdUI& ui) { ui.Enable(); });
  frame.SetApplicationTarget(&view);
  const struct {
    int button;
    QStringList texts;  // "-" a separator
    int chosen;         // the item chosen, then ticked alone
  } menus[] = {{32307, {"黒　斜線", "黒　縦線", "黒　横線", "赤　斜線", "赤　縦線", "赤　横線"}, 32839},
               {32826, {"黒", "赤", "グレー", "-", "すべてのページに文字入れを実行", "文字入れ設定"}, 32845}};
  for (const auto& m : menus) {
    SCOPED_TRACE(m.button);
    auto* button = qobject_cast<QToolButton*>(frame.GetToolbarControl(m.button));
    ASSERT_TRUE(button && button->menu());
    QMenu* menu = button->menu();
    const auto ticked = [menu] {
      menu->popup(QPoint(0, 0));  // the states are taken as the menu opens
      QList<int> ids;
      for (QAction* a : menu->actions())
        if (a->isChecked()) ids << a->data().toInt();
      menu->hide();
      return ids;
    };
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, m.texts);
    EXPECT_EQ(ticked(), QList<int>{m.button == 32307 ? 32835 : 32841});
    for (QAction* a : menu->actions())
      if (a->data().toInt() == m.chosen) a->trigger();
    EXPECT_EQ(ticked(), QList<int>{m.chosen});
    // The other commands are plain entries.
    for (QAction* a : menu->actions())
      if (a->data().toInt() == 32870 || a->data().toInt() == 32827) EXPECT_FALSE(a->isCheckable());
  }
  EXPECT_EQ(pattern, 4);
  EXPECT_EQ(colour, 2);
}

namespace {

class CountingView : public CScanDocFormView, public CMessageTarget {
 public:
  CountingView(Kind kind) : m_kind(kind) {
    OnMessage(WM_CHANGE_FORMVIEW, [this](WPARAM, LPARAM) { return ++changes, 0; });
    OnMessage(WM_CHANGE_FORMVIEW_RESCAN, [this](WPARAM, LPARAM) { return ++rescans, 0; });
  }
  Kind ViewKind() const override { return m_kind; }
  QObject* MessageObject() override { return this; }
  bool OwnsScan() const override { return owns; }
  void DisableScanStart() override { ++disabled; }
  int changes = 0;
  int rescans = 0;
  bool owns = false;
  int disabled = 0;

 private:
  Kind m_kind;
};

}  // namespace

TEST_F(MainFrameTest, ChildFrameSwitchesItsFormViews) {
  CChildFrame::SetViewFactory([](CChildFrame::Kind kind, CScanPrefDoc&) { return new CountingView(kind); });
  CScanPrefDoc* doc = NewDoc();
  auto* frame = new CChildFrame(*doc);
  CChildFrame::SetViewFactory(nullptr);
  frame->show();
  auto counts = [](CScanDocFormView* v) { return static_cast<CountingView*>(v); };
  auto visibleViews = [&] {
    int n = 0;
    for (CScanDocFormView* v : {frame->m_pScanPrefView, frame->m_pScanjobView, frame->m_pCheckinView, frame->m_pCheckoutView})
      n += v->isVisible();
    return n;
  };
  EXPECT_EQ(frame->GetActiveView(), frame->m_pScanPrefView);
  EXPECT_EQ(frame->ViewId(frame->m_pCheckoutView), 59651);

  EXPECT_EQ(frame->SwitchFormView(frame->m_pScanPrefView), frame->m_pScanPrefView);  // already active
  EXPECT_EQ(counts(frame->m_pScanPrefView)->changes, 0);

  EXPECT_EQ(frame->SwitchFormView(frame->m_pCheckoutView), frame->m_pCheckoutView);
  EXPECT_EQ(frame->SwitchFormViewForRescan(frame->m_pCheckinView), frame->m_pCheckinView);
  EXPECT_EQ(frame->SwitchFormView(frame->m_pScanjobView), frame->m_pScanjobView);
  EXPECT_EQ(counts(frame->m_pCheckoutView)->changes, 1);
  EXPECT_EQ(counts(frame->m_pCheckinView)->rescans, 1);
  EXPECT_EQ(counts(frame->m_pCheckinView)->changes, 0);
  EXPECT_EQ(frame->GetActiveView(), frame->m_pScanjobView);
  EXPECT_EQ(frame->ViewId(frame->m_pScanjobView), 59648);
  EXPECT_EQ(visibleViews(), 1);
  EXPECT_TRUE(frame->m_pScanjobView->isVisible());
  std::set<int> ids;
  for (CScanDocFormView* v : {frame->m_pScanPrefView, frame->m_pScanjobView, frame->m_pCheckinView, frame->m_pCheckoutView})
    ids.insert(frame->ViewId(v));
  EXPECT_EQ(ids, (std::set<int>{59648, 59649, 59650, 59651}));

  // No view, or one of another frame: refused, nothing changes.
  CountingView stranger(CChildFrame::Kind::Checkin);
  EXPECT_EQ(frame->SwitchFormView(nullptr), nullptr);
  EXPECT_EQ(frame->SwitchFormView(&stranger), nullptr);
  EXPECT_EQ(frame->GetActiveView(), frame->m_pScanjobView);
  frame->close();
}

// Each CSV view, switched to in its frame, has the keyboard: one of its controls has the focus,
// not the view itself.
TEST_F(MainFrameTest, EachCsvViewShownHasAFocusedControl) {
  CChildFrame::SetViewFactory(CChildFrame::Kind::Scanjob, [](CScanPrefDoc&) -> CScanDocFormView* { return new CScanjobFormView; });
  CChildFrame::SetViewFactory(CChildFrame::Kind::Checkin, [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckinFormView; });
  CChildFrame::SetViewFactory(CChildFrame::Kind::Checkout, [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckoutFormView; });
  const auto forget = qScopeGuard([] {
    for (auto kind : {CChildFrame::Kind::Scanjob, CChildFrame::Kind::Checkin, CChildFrame::Kind::Checkout})
      CChildFrame::SetViewFactory(kind, CChildFrame::KindFactory{});
  });
  CMainFrame frame(app);
  frame.show();
  frame.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame, 30000));
  auto* child = new CChildFrame(*NewDoc());
  frame.AddChildFrame(child);
  for (CScanDocFormView* view : {child->m_pScanjobView, child->m_pCheckinView, child->m_pCheckoutView, child->m_pScanjobView}) {
    SCOPED_TRACE(view->metaObject()->className());
    ASSERT_EQ(child->SwitchFormView(view), view);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, view);
    EXPECT_TRUE(view->isAncestorOf(focus)) << focus->metaObject()->className();
    EXPECT_TRUE(focus->isEnabled() && focus->isVisible());
  }
  child->close();
}

TEST_F(MainFrameTest, OnlyViewsThatDidNotStartTheScanLoseTheirStartControl) {
  CChildFrame::SetViewFactory([](CChildFrame::Kind kind, CScanPrefDoc&) { return new CountingView(kind); });
  CMainFrame frame(app);
  auto* first = new CChildFrame(*NewDoc());
  auto* second = new CChildFrame(*NewDoc());
  CChildFrame::SetViewFactory(nullptr);
  frame.AddChildFrame(first);
  frame.AddChildFrame(second);
  auto view = [](CScanDocFormView* v) { return static_cast<CountingView*>(v); };
  view(first->m_pScanPrefView)->owns = true;

  frame.DisableScanStartButtons();  // no scan runs: nothing happens
  EXPECT_EQ(view(second->m_pScanPrefView)->disabled, 0);
  app.m_bScanning = 1;
  frame.DisableScanStartButtons();
  app.m_bScanning = 0;
  EXPECT_EQ(view(first->m_pScanPrefView)->disabled, 0);
  EXPECT_EQ(view(first->m_pCheckinView)->disabled, 1);
  EXPECT_EQ(view(second->m_pScanPrefView)->disabled, 1);
  EXPECT_EQ(view(second->m_pCheckinView)->disabled, 1);
  EXPECT_EQ(view(second->m_pScanjobView)->disabled, 0);
  frame.MdiArea()->closeAllSubWindows();
}

TEST(SingleInstance, SecondStartWaitsForTheLockThenHandsItsFilesOver) {
  MakeInstallation(QStringLiteral("install-single"));
  CScriptedUIServices ui;
  CPellaro6App app;
  app.LoadSettings();
  ASSERT_TRUE(app.AcquireStartupLock());
  app.CreateMainWindow();
  SetUIServices(&ui);

  const QString dir = MakeTestDir(QStringLiteral("single"));
  const QString qz6 = dir + "/Job 1.qz6";
  {
    CScanPrefDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(doc.OnSaveDocument(qz6));
  }
  QProcess second;
  second.setWorkingDirectory(dir);
  const QString secondData = MakeTestDir(QStringLiteral("single-data"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), secondData);
  second.setProcessEnvironment(env);
  second.start(BinDir() + "/Pellaro6", {"Job 1.qz6"});
  ASSERT_TRUE(second.waitForStarted());
  // While this process holds the start-up lock, the second start waits.
  EXPECT_FALSE(second.waitForFinished(1500));
  ASSERT_TRUE(app.ListenAsFirstInstance());
  app.ReleaseStartupLock();
  ASSERT_TRUE(WaitUntil([&] { return second.state() == QProcess::NotRunning && !app.MainFrame()->ChildFrames().isEmpty(); }))
      << second.readAllStandardError().constData();
  EXPECT_EQ(second.exitCode(), 0);
  // A start that hands its files over tells the desktop nothing.
  for (const char* folder : {"/applications", "/mime"}) EXPECT_FALSE(QFileInfo::exists(secondData + folder)) << folder;
  ASSERT_EQ(app.MainFrame()->ChildFrames().size(), 1);
  CChildFrame* frame = app.MainFrame()->ChildFrames()[0];
  EXPECT_EQ(QFileInfo(frame->Document().GetPathName()).fileName(), QStringLiteral("Job 1.qz6"));
  // The document's own show-view calls reach its frame.
  frame->Document().ShowCheckoutView();
  EXPECT_EQ(frame->GetActiveView(), frame->m_pCheckoutView);

  // A topic that differs only in case is refused; an open document is only activated.
  app.OnInstanceMessage(QByteArray("qz6scan1_topic\0", 15) + qz6.toUtf8());
  app.OnInstanceMessage(QByteArray("QZ6SCAN1_TOPIC\0", 15) + qz6.toUtf8());
  EXPECT_EQ(app.MainFrame()->ChildFrames().size(), 1);
  EXPECT_TRUE(ui.Messages().empty());
  app.MainFrame()->MdiArea()->closeAllSubWindows();
}

// The start-up lock lives in the user's private runtime folder, not in the shared temporary
// folder. A start waits for it only so long, then ends with its message and exit code 1: it
// never goes on without the lock (with a usable installation it would get as far as its window).
TEST(SingleInstance, StartupLockIsPrivateAndItsWaitBounded) {
  MakeInstallation(QStringLiteral("install-lock"));
  CPellaro6App first;
  ASSERT_TRUE(first.AcquireStartupLock());
  EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("CPellaro6App*")}, QDir::AllEntries | QDir::Hidden),
            QStringList());
  CAnsweredStart start;
  const QStringList& shown = start.shown;
  {
    CPellaro6App second;
    second.m_nStartupLockWaitMs = 200;
    EXPECT_EQ(second.Run(QStringList()), 1);
    EXPECT_EQ(second.MainFrame(), nullptr);
  }
  ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
  EXPECT_TRUE(shown[0].contains(QStringLiteral("別の起動処理が終わらない"))) << shown[0].toStdString();
  first.ReleaseStartupLock();
  CPellaro6App third;
  EXPECT_TRUE(third.AcquireStartupLock(200));
  third.ReleaseStartupLock();
}

// Every start of the window tells the desktop about scan settings files: a MIME type for
// "*.qz6" described by the document type's name, and an entry that opens such files with this
// program. A second start finds both as they should be and leaves them alone.
TEST(ShellFileTypes, AWindowStartRegistersTheDocumentTypeAndASecondLeavesItAlone) {
  MakeInstallation(QStringLiteral("install-types"));
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QStringLiteral("ENABLEFTPPRINT")));
  const QString data = MakeTestDir(QStringLiteral("types-data"));
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  const auto restore = qScopeGuard([&] {
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QStringLiteral("WindowPosition")));
  });
  const QString package = data + "/mime/packages/pellaro6.xml";
  const QString entry = data + "/applications/pellaro6.desktop";
  // A start runs until its window is up, any question on the way answered.
  const auto start = [] {
    QTimer driver;
    driver.callOnTimeout([] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
      else if (CPellaro6App::Instance() && CPellaro6App::Instance()->MainFrame() &&
               CPellaro6App::Instance()->MainFrame()->isVisible())
        QCoreApplication::quit();
    });
    driver.start(50);
    CPellaro6App app;
    EXPECT_EQ(app.Run(QStringList()), 0);
    ASSERT_NE(app.MainFrame(), nullptr);
    for (CChildFrame* f : app.MainFrame()->ChildFrames()) f->SetClosingWithProgram();
    app.MainFrame()->MdiArea()->closeAllSubWindows();
  };

  start();
  const QByteArray xml = ReadAll(package);
  EXPECT_TRUE(xml.contains("<mime-type type=\"application/x-pellaro6-document\">")) << xml.constData();
  EXPECT_TRUE(xml.contains("<comment>Pellaro VI Files</comment>")) << xml.constData();
  EXPECT_TRUE(xml.contains("<glob pattern=\"*.qz6\"/>")) << xml.constData();
  const QByteArray desktop = ReadAll(entry);
  const QByteArray exec = "\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\" %F\n";
  ASSERT_TRUE(QFileInfo(QCoreApplication::applicationFilePath()).isAbsolute());
  EXPECT_TRUE(desktop.contains(exec)) << desktop.constData();
  EXPECT_TRUE(desktop.contains("\nMimeType=application/x-pellaro6-document;\n")) << desktop.constData();

  const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800);
  for (const QString& path : {package, entry}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  start();
  EXPECT_EQ(ReadAll(package), xml);
  EXPECT_EQ(ReadAll(entry), desktop);
  EXPECT_EQ(QFileInfo(package).lastModified(), old);
  EXPECT_EQ(QFileInfo(entry).lastModified(), old);
}

// The desktop's cache tools run after the window shows and are never waited for: with tools
// that hang (for ten minutes) first on PATH the window comes up, and the exit ends the tool
// still running; neither waits anywhere near as long as the tool would run.
TEST(ShellFileTypes, HangingCacheToolsNeverHoldTheWindowStartOrItsExit) {
  MakeInstallation(QStringLiteral("install-hanging"));
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QStringLiteral("ENABLEFTPPRINT")));
  const QString dir = MakeTestDir(QStringLiteral("hanging-tools"));
  const QString data = dir + "/data", tools = dir + "/bin", pids = dir + "/pids";
  ASSERT_TRUE(QDir().mkpath(tools));
  for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
    const QString path = tools + u'/' + QLatin1String(tool);
    ASSERT_TRUE(WriteAll(path, "#!/bin/sh\necho $$ >> '" + QFile::encodeName(pids) + "'\nexec sleep 600\n"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  const QByteArray path = qgetenv("PATH"), dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("PATH", QFile::encodeName(tools) + ':' + path);
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  const auto restore = qScopeGuard([&] {
    qputenv("PATH", path);
    qputenv("XDG_DATA_HOME", dataHome);
    EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QStringLiteral("WindowPosition")));
  });
  QElapsedTimer clock, exit;
  qint64 shownAfter = -1;
  QTimer driver;
  driver.callOnTimeout([&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    CPellaro6App* app = CPellaro6App::Instance();
    if (!app || !app->MainFrame() || !app->MainFrame()->isVisible()) return;
    if (shownAfter < 0) shownAfter = clock.elapsed();
    // Ends once the first tool hangs, or at the latest after a while.
    if ((QFile::exists(pids) || clock.elapsed() > 60000) && !exit.isValid()) {
      exit.start();
      QCoreApplication::quit();
    }
  });
  driver.start(20);
  clock.start();
  qint64 endedAfter = -1;
  {
    CPellaro6App app;
    EXPECT_EQ(app.Run(QStringList()), 0);
    endedAfter = exit.isValid() ? exit.elapsed() : -1;
    ASSERT_NE(app.MainFrame(), nullptr);
    for (CChildFrame* f : app.MainFrame()->ChildFrames()) f->SetClosingWithProgram();
    app.MainFrame()->MdiArea()->closeAllSubWindows();
  }
  ASSERT_GE(shownAfter, 0);
  EXPECT_LT(shownAfter, 60000);
  ASSERT_GE(endedAfter, 0);
  EXPECT_LT(endedAfter, 60000);  // the exit did not wait for the tool
  EXPECT_TRUE(QFileInfo(data + "/applications/pellaro6.desktop").isFile());
  const QList<QByteArray> started = ReadAll(pids).trimmed().split('\n');
  ASSERT_FALSE(started.isEmpty() || started[0].isEmpty()) << "no tool ran";
  // Nor for the tool's time-out: the next tool would have started after it.
  EXPECT_EQ(started.size(), 1);
  for (const QByteArray& pid : started) {
    if (!pid.isEmpty()) {
      EXPECT_NE(::kill(pid.toInt(), 0), 0) << "tool " << pid.constData() << " still runs";
      ::kill(pid.toInt(), SIGKILL);
    }
  }
}

// A cache tool never outlives the window, however the window ends: a signal that ends it ends
// the tool and what the tool started, and a window killed outright takes the tool with it.
TEST(ShellFileTypes, CacheToolsEndWithTheWindowHoweverItEnds) {
  MakeInstallation(QStringLiteral("install-ending"));
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QStringLiteral("ENABLEFTPPRINT")));
  const QString dir = MakeTestDir(QStringLiteral("ending-tools"));
  const QString tools = dir + "/bin", pids = dir + "/pids";
  ASSERT_TRUE(QDir().mkpath(tools));
  // Each tool starts a child of its own, notes both process ids and waits.
  for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
    const QString path = tools + u'/' + QLatin1String(tool);
    ASSERT_TRUE(WriteAll(path, "#!/bin/sh\nsleep 60 &\necho $$ $! >> '" + QFile::encodeName(pids) + "'\nwait\n"));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  // Alive and not a zombie waiting for whoever adopted it.
  const auto running = [](pid_t pid) {
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && end + 2 < stat.size() && stat[end + 2] != 'Z';
  };
  const struct {
    const char* name;
    int signal;
    bool children;  // what the tool started ends too
  } cases[] = {{"SIGTERM", SIGTERM, true}, {"SIGHUP", SIGHUP, true}, {"SIGINT", SIGINT, true}, {"SIGKILL", SIGKILL, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(pids);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tools + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + "/data-" + c.name);  // new each time: the caches are made
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(BinDir() + "/Pellaro6", QStringList());
    ASSERT_TRUE(window.waitForStarted());
    const bool started =
        WaitUntil([&] { return ReadAll(pids).contains('\n') || window.state() == QProcess::NotRunning; }, 60000);
    ASSERT_TRUE(started && window.state() == QProcess::Running) << window.readAllStandardError().constData();
    const QList<QByteArray> ids = ReadAll(pids).trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2);
    const pid_t tool = ids[0].toInt(), child = ids[1].toInt();
    ASSERT_TRUE(tool > 0 && child > 0 && running(tool) && running(child));

    ASSERT_EQ(::kill(static_cast<pid_t>(window.processId()), c.signal), 0);
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);  // the signal still ends the window as it did
    // The tools would wait for a minute.
    EXPECT_TRUE(WaitUntil([&] { return !running(tool) && (!c.children || !running(child)); }, 30000))
        << "tool " << tool << " or its child " << child << " still runs";
    ::kill(tool, SIGKILL);
    ::kill(child, SIGKILL);
  }
}

// A window start whose file is a pipe named like a document reports the file as one that cannot
// be read at once and ends, as for any file it cannot open.
TEST(Program, AWindowStartWithAPipeForItsFileReportsItAndEnds) {
  MakeInstallation(QStringLiteral("install-pipe"));
  const QString dir = MakeTestDir(QStringLiteral("start-pipe"));
  const QString pipe = dir + "/pipe.qz6";
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  CAnsweredStart start;
  const QStringList& shown = start.shown;
  QElapsedTimer clock;
  clock.start();
  {
    CPellaro6App app;
    EXPECT_EQ(app.Run(QStringList{pipe}), 1);
  }
  EXPECT_LT(clock.elapsed(), 30000);  // a start that waited for a writer would wait for ever
  ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
  EXPECT_EQ(shown[0], FormatStringRes(61697, pipe));
}

namespace {

// Once `ms` have passed, gives the pipe `path` writers until Finish(): a start blocked in the
// pipe's open then goes on, and the test reports it rather than waiting for ever.
class CPipeRescue {
 public:
  CPipeRescue(const QString& path, int ms)
      : m_thread([this, pipe = QFile::encodeName(path), ms] {
          QElapsedTimer clock;
          clock.start();
          while (!m_done) {
            if (clock.elapsed() > ms) {
              m_rescued = true;
              const int writer = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
              if (writer >= 0) ::close(writer);
            }
            QThread::msleep(20);
          }
        }) {}
  ~CPipeRescue() { Finish(); }
  // True when nothing had to be rescued.
  bool Finish() {
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
    return !m_rescued;
  }

 private:
  std::atomic<bool> m_done{false}, m_rescued{false};
  std::thread m_thread;
};

// A settings store in one of its places, taken by a pipe or a folder.
struct StoreCase {
  const char* what;
  bool pipe;
};

const StoreCase kStoreCases[] = {{"user.ini", true},   {"user.ini", false},   {"system.ini", true},   {"system.ini", false},
                                 {"user file", true},  {"user file", false},  {"installation", true}, {"installation", false}};

// Makes the store of `c` a pipe or a folder; returns its path.
QString TakeStore(const StoreCase& c, const QString& root, const QString& config, const QString& installation) {
  const QString what = QString::fromLatin1(c.what);
  const QString store = what == "user file"      ? config + "/Quorvane/Pellaro v1.1.ini"
                        : what == "installation" ? CProfile::InstallationStorePath(installation)
                                                 : root + "/" + what;
  const QString folder = QFileInfo(store).absolutePath();
  QDir(folder).removeRecursively();
  EXPECT_TRUE(QDir().mkpath(c.pipe ? folder : store));
  if (c.pipe) EXPECT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
  return store;
}

}  // namespace

// A window start whose settings store (in any of its places) is a pipe or a folder names the
// store in a message and ends with 15, without waiting on the pipe or writing anything.
TEST(SettingsStore, AWindowStartWithAStoreThatIsNoRegularFileNamesItAndEnds) {
  const QByteArray rootVariable = qgetenv("PELLARO6_PROFILE_ROOT");
  const auto restore = qScopeGuard([&] {
    qputenv("PELLARO6_PROFILE_ROOT", rootVariable);
    CProfile::SetRoot(QString());
    CProfile::SetInstallationPrefix(QString());
  });
  const QString root = MakeTestDir(QStringLiteral("store-window-root"));
  const QString installation = MakeTestDir(QStringLiteral("store-window-install"));
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  for (const StoreCase& c : kStoreCases) {
    SCOPED_TRACE(std::string(c.what) + (c.pipe ? " as a pipe" : " as a folder"));
    const bool rooted = std::string(c.what).ends_with(".ini");
    CProfile::SetRoot(rooted ? root : QString());
    if (rooted) qputenv("PELLARO6_PROFILE_ROOT", rootVariable);
    else qunsetenv("PELLARO6_PROFILE_ROOT");
    CProfile::SetInstallationPrefix(rooted ? QString() : installation);
    const QString store = TakeStore(c, root, config, installation);
    const QString folder = QFileInfo(store).absolutePath();
    const QStringList before = Listing(folder);

    CAnsweredStart start;
    const QStringList& shown = start.shown;
    CPipeRescue rescue(store, 20000);
    {
      CPellaro6App app;
      EXPECT_EQ(app.Run(QStringList()), 15);
      EXPECT_EQ(app.MainFrame(), nullptr);
    }
    EXPECT_TRUE(rescue.Finish()) << "the start waited on the store";
    EXPECT_EQ(shown, QStringList{FormatStringRes(5136, store)});
    EXPECT_EQ(Listing(folder), before);
    QDir(folder).removeRecursively();
  }
}

// The command-line modes end with 15 and the store on standard error, whichever store it is, and
// convert nothing.
TEST(SettingsStore, AConversionWithAStoreThatIsNoRegularFileEndsWith15) {
  const QString dir = MakeTestDir(QStringLiteral("store-convert"));
  ASSERT_TRUE(WriteDrawing(dir + "/plan.tif"));
  const QString root = MakeTestDir(QStringLiteral("store-convert-root"));
  const QString config = MakeTestDir(QStringLiteral("store-convert-config"));
  // A copy of the program finds its installation's store beside itself.
  const QString installation = MakeTestDir(QStringLiteral("store-convert-install"));
  const QString program = installation + "/Pellaro6";
  ASSERT_TRUE(QFile::copy(BinDir() + "/Pellaro6", program));
  for (const StoreCase& c : kStoreCases) {
    SCOPED_TRACE(std::string(c.what) + (c.pipe ? " as a pipe" : " as a folder"));
    const bool rooted = std::string(c.what).ends_with(".ini");
    const QString store = TakeStore(c, root, config, installation);
    const QString folder = QFileInfo(store).absolutePath();
    const QStringList before = Listing(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    if (rooted) env.insert(QStringLiteral("PELLARO6_PROFILE_ROOT"), root);
    else env.remove(QStringLiteral("PELLARO6_PROFILE_ROOT"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(program, {"/c1", "plan.tif"});
    CPipeRescue rescue(store, 20000);
    const bool ended = p.waitForFinished(30000);
    if (!ended) p.kill(), p.waitForFinished();
    EXPECT_TRUE(rescue.Finish() && ended) << "the conversion waited on the store";
    EXPECT_EQ(p.exitCode(), 15);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(store));
    EXPECT_FALSE(QFileInfo::exists(dir + "/plan.pdf"));
    EXPECT_EQ(Listing(folder), before);
    QDir(folder).removeRecursively();
  }
}

// A crash in the first moment of a start, while Qt's application object is being made (here: a
// platform plugin that is not there, which Qt answers with an abort), leaves its dump in the data
// folder and says where, as any later crash does.
TEST(Program, ACrashBeforeTheApplicationObjectExistsLeavesItsDump) {
  const QString dir = MakeTestDir(QStringLiteral("start-crash"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir + "/data");
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
  QProcess window;
  window.setProcessEnvironment(env);
  window.setWorkingDirectory(dir);
  window.start(BinDir() + "/Pellaro6", QStringList());
  ASSERT_TRUE(window.waitForFinished(60000));
  const QString error = QString::fromLocal8Bit(window.readAllStandardError());
  EXPECT_EQ(window.exitStatus(), QProcess::CrashExit) << error.toStdString();
  const QString folder = dir + "/data/Quorvane/Pellaro1.0";
  const QStringList dumps = QDir(folder).entryList({QStringLiteral("*-CRASH.DMP")}, QDir::Files);
  ASSERT_EQ(dumps.size(), 1) << error.toStdString();
  EXPECT_TRUE(ReadAll(folder + u'/' + dumps[0]).contains("signal 6")) << "an abort";
  EXPECT_TRUE(error.contains(CrashMessageText(folder + u'/' + dumps[0]))) << error.toStdString();
}

// A relative XDG_DATA_HOME (or any other base directory variable) is ignored: neither a
// command-line run nor a window start makes anything under the folder it was started from.
TEST(Program, RelativeXdgFoldersAreIgnored) {
  MakeInstallation(QStringLiteral("install-relative"));
  const QString dir = MakeTestDir(QStringLiteral("relative-xdg"));
  const QString home = MakeTestDir(QStringLiteral("relative-xdg-home"));
  ASSERT_TRUE(WriteDrawing(dir + "/plan.tif"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("reldata"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relconfig"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("relcache"));
  QProcess convert;
  convert.setProcessEnvironment(env);
  convert.setWorkingDirectory(dir);
  convert.start(BinDir() + "/Pellaro6", {"/c1", "plan.tif"});
  ASSERT_TRUE(convert.waitForFinished(60000));
  EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().constData();
  EXPECT_TRUE(QFileInfo(home + "/.local/share/Quorvane").isDir());  // the default data folder

  QProcess window;
  window.setProcessEnvironment(env);
  window.setWorkingDirectory(dir);
  window.start(BinDir() + "/Pellaro6", QStringList());
  ASSERT_TRUE(window.waitForStarted());
  const QString entry = home + "/.local/share/applications/pellaro6.desktop";
  const bool registered =
      WaitUntil([&] { return QFileInfo::exists(entry) || window.state() == QProcess::NotRunning; }, 60000);
  window.kill();
  window.waitForFinished();
  EXPECT_TRUE(registered && QFileInfo::exists(entry)) << window.readAllStandardError().constData();
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{"plan.pdf", "plan.tif"}));
}

TEST(Program, CommandLineRunsAsAUserStartsThem) {
  const QString dir = MakeTestDir(QStringLiteral("program"));
  ASSERT_TRUE(WriteDrawing(dir + "/plan.tif"));
  struct Case {
    QStringList args;
    int exitCode;
    const char* output;
  };
  // The command-line modes tell the desktop nothing about the document type.
  const QString data = MakeTestDir(QStringLiteral("program-data"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), data);
  const auto registeredNothing = [&] {
    for (const char* folder : {"/applications", "/mime"}) EXPECT_FALSE(QFileInfo::exists(data + folder)) << folder;
  };
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(BinDir() + "/Pellaro6", c.args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.exitCode) << p.readAllStandardError().constData();
    if (c.output) {
      EXPECT_TRUE(QFile::exists(dir + "/" + c.output));
    }
  };
  // Nothing installed: no XDW library to convert with.
  run({{"/c2", "plan.tif"}, 3, nullptr});
  EXPECT_FALSE(QFile::exists(dir + "/plan.xdw"));

  // A fresh installation with our XDW library.
  const QString install = MakeInstallation(QStringLiteral("program-install"));
  ASSERT_TRUE(QFile::link(BinDir() + "/libxdwapi.so", install + "/libxdwapi.so"));
  // No LPR server configured: other tests of this program store some in the same profile.
  ASSERT_TRUE(SaveLprServerList(CLprServerArray{}));
  const Case cases[] = {
      {{"/c1", "plan.tif"}, 0, "plan.pdf"},
      {{"/c0", "plan.pdf", "/d:out.tif"}, 0, "out.tif"},
      {{"/c2", "plan.tif"}, 0, "plan.xdw"},
      {{"/c0", "plan.xdw", "/d:fromxdw.tif"}, 0, "fromxdw.tif"},
      {{"/c1", "plan.xdw", "/d:fromxdw.pdf"}, 0, "fromxdw.pdf"},
      {{"/c2", "plan.pdf", "/d:frompdf.xdw"}, 0, "frompdf.xdw"},
      {{"/p0", "plan.tif", "/s1"}, 10, nullptr},  // no LPR server configured
      {{"/p", "plan.tif"}, 14, nullptr},  // no printer here to print on
      // A pipe named like an input is an input that cannot be read; nothing waits on it.
      {{"/c1", "pipe.tif"}, 4, nullptr},
      {{"/c0", "pipe.pdf"}, 4, nullptr},
      {{"/p", "pipe.tif"}, 4, nullptr},
      {{"/p0", "pipe.tif", "/s1"}, 10, nullptr},
  };
  for (const char* pipe : {"/pipe.tif", "/pipe.pdf"})
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + pipe).constData(), 0600), 0);
  for (const Case& c : cases) run(c);
  registeredNothing();
}

// Names come to the program as bytes. Those that are text (valid UTF-8) reach the disk as
// they were given, as input and as destination; others (Shift-JIS bytes, a lone 0xFF) would
// reach it as another name, so the run is refused with a message, the code for a bad input (1)
// or destination (7), and nothing written. The same for the print modes and a window start,
// whose files would be opened or handed to a running instance.
TEST(Program, NamesReachTheDiskAsGivenOrAreRefused) {
  const QString install = MakeInstallation(QStringLiteral("names-install"));
  ASSERT_TRUE(QFile::link(BinDir() + "/libxdwapi.so", install + "/libxdwapi.so"));
  const QByteArray program = QFile::encodeName(BinDir() + "/Pellaro6");
  const QString fixtures = MakeTestDir(QStringLiteral("names-fixtures"));
  ASSERT_TRUE(WriteDrawing(fixtures + "/plan.tif"));
  {
    const CByteRun made = RunWithByteArguments(program, {"/c1", "plan.tif"}, QFile::encodeName(fixtures));
    ASSERT_EQ(made.exitCode, 0) << made.standardError.constData();
  }
  const QByteArray tif = ReadAll(fixtures + "/plan.tif"), pdf = ReadAll(fixtures + "/plan.pdf");
  const QByteArray refusal = "is not valid UTF-8";

  struct Name {
    const char* what;
    QByteArray bytes;
    bool carried;
  };
  const Name names[] = {
      {"UTF-8", QByteArray("\xE5\x9B\xB3\xE9\x9D\xA2"), true},  // 図面
      {"Shift-JIS", QByteArray("\x90\x7D\x96\xCA"), false},     // 図面 as code page 932 has it
      {"lone 0xFF", QByteArray("a\xFF"), false},
  };
  struct Conversion {
    const char* sw;
    QByteArray from, to;
  };
  const Conversion conversions[] = {{"/c0", ".pdf", ".tif"}, {"/c1", ".tif", ".pdf"}, {"/c2", ".tif", ".xdw"}};
  int n = 0;
  for (const Name& name : names) {
    for (const Conversion& c : conversions) {
      for (const bool asInput : {true, false}) {
        SCOPED_TRACE(std::string(name.what) + " " + c.sw + (asInput ? " input" : " destination"));
        const QByteArray dir = QFile::encodeName(MakeTestDir(QStringLiteral("names%1").arg(n++)));
        const QByteArray plan = "plan" + c.from;
        ASSERT_TRUE(WriteByteNamedFile(dir + "/" + plan, c.from == ".tif" ? tif : pdf));
        QList<QByteArray> expected = {plan};
        QList<QByteArray> args = {c.sw};
        if (asInput) {
          // The default destination is made from the input's name.
          ASSERT_TRUE(WriteByteNamedFile(dir + "/" + name.bytes + c.from, c.from == ".tif" ? tif : pdf));
          expected << name.bytes + c.from;
          args << name.bytes + c.from;
        } else {
          args << plan << "/d:" + name.bytes + c.to;
        }
        if (name.carried) expected << name.bytes + c.to;
        std::sort(expected.begin(), expected.end());
        const CByteRun run = RunWithByteArguments(program, args, dir);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, name.carried ? 0 : asInput ? 1 : 7) << run.standardError.constData();
        EXPECT_EQ(ByteNamesIn(dir), expected);
        EXPECT_EQ(run.standardError.contains(refusal), !name.carried) << run.standardError.constData();
        if (!name.carried) {
          EXPECT_TRUE(run.standardError.contains(EscapedName(name.bytes))) << run.standardError.constData();
        }
      }
    }
  }

  // The print modes and a window start, each with a file that exists under the bytes given.
  const QByteArray dir = QFile::encodeName(MakeTestDir(QStringLiteral("names-print")));
  const QByteArray sjis = names[1].bytes;
  ASSERT_TRUE(WriteByteNamedFile(dir + "/" + sjis + ".tif", tif));
  const QList<QByteArray> before = ByteNamesIn(dir);
  const QList<QList<QByteArray>> starts = {
      {"/p0", sjis + ".tif", "/s1"}, {"/p", sjis + ".tif"}, {"/pt", sjis + ".tif", "printer", "port"}, {sjis + ".tif"}};
  for (const QList<QByteArray>& args : starts) {
    SCOPED_TRACE(args.first().constData());
    const CByteRun run = RunWithByteArguments(program, args, dir, 30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.standardError.constData();
    EXPECT_TRUE(run.standardError.contains(refusal)) << run.standardError.constData();
    EXPECT_EQ(ByteNamesIn(dir), before);
  }

  // A relative name in a current folder whose name is no valid UTF-8 would be made whole under
  // another folder: refused the same way, with the folder named.
  const QByteArray inside = dir + "/" + sjis;
  ASSERT_EQ(::mkdir(inside.constData(), 0755), 0);
  ASSERT_TRUE(WriteByteNamedFile(inside + "/plan.tif", tif));
  for (const QList<QByteArray>& args : QList<QList<QByteArray>>{{"/c1", "plan.tif"}, {"/p0", "plan.tif"}, {"plan.tif"}}) {
    SCOPED_TRACE(args.first().constData());
    const CByteRun run = RunWithByteArguments(program, args, inside, 30000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1) << run.standardError.constData();
    EXPECT_TRUE(run.standardError.contains("the current folder")) << run.standardError.constData();
    EXPECT_EQ(ByteNamesIn(inside), QList<QByteArray>{"plan.tif"});
  }
}

// Conversions of one user run side by side. One that stalls holds no other start up and keeps
// its files while other starts clean the work folders; one that is killed leaves debris that
// the next run removes.
class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString install = MakeInstallation(QStringLiteral("side-install"));
    QFile::link(BinDir() + "/libxdwapi.so", install + "/libxdwapi.so");
    dir = MakeTestDir(QStringLiteral("side"));
    ASSERT_TRUE(WriteDrawing(dir + "/plan.tif", kPages));
    // An XDW to PDF conversion goes through an intermediate TIFF in the work folder.
    auto make = Start({"/c2", "plan.tif"});
    ASSERT_TRUE(Finished(*make, 0));
    base = QFileInfo(QDir::cleanPath(GetTempWorkDirectory())).absolutePath();
  }
  std::unique_ptr<QProcess> Start(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(dir);
    p->start(BinDir() + "/Pellaro6", args);
    p->waitForStarted();
    return p;
  }
  static bool Finished(QProcess& p, int code, int ms = 60000) {
    const bool ended = p.waitForFinished(ms);
    EXPECT_TRUE(ended) << "still running after " << ms << " ms";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), code) << p.readAllStandardError().constData();
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == code;
  }
  QStringList StagingFolders() const {
    return QDir(dir).entryList({QStringLiteral(".cv-*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  QStringList WorkFoldersOf(qint64 pid) const {
    return QDir(base).entryList({QStringLiteral("p%1-*").arg(pid)}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  // The process's work and staging folders and every file below them, with its size.
  QStringList FilesOf(qint64 pid) const {
    QStringList roots;
    for (const QString& f : WorkFoldersOf(pid)) roots << base + "/" + f;
    for (const QString& f : StagingFolders()) roots << dir + "/" + f;
    QStringList files = roots;
    for (const QString& root : roots) {
      QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QFileInfo info(it.next());
        files << QStringLiteral("%1 %2").arg(info.filePath()).arg(info.size());
      }
    }
    files.sort();
    return files;
  }
  // Starts a conversion from plan.xdw and stops it while it converts: once its staging folder is
  // there and, when `withWorkFile`, a file in its work folder (if it gets there in time).
  std::unique_ptr<QProcess> StartAndCatch(const QString& dest, bool withWorkFile) {
    auto p = Start({"/c1", "plan.xdw", "/d:" + dest});
    const qint64 pid = p->processId();
    QElapsedTimer timer;
    timer.start();
    auto caught = [&] {
      if (StagingFolders().isEmpty()) return false;
      if (!withWorkFile || timer.elapsed() > 10000) return true;
      for (const QString& f : WorkFoldersOf(pid))
        if (!QDir(base + "/" + f).entryList(QDir::Files).isEmpty()) return true;
      return false;
    };
    while (!caught() && !p->waitForFinished(1)) {
    }
    EXPECT_EQ(p->state(), QProcess::Running) << "the conversion ended before it could be caught";
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    // The stop takes effect once a write under way has ended: wait until the process shows it.
    auto stopped = [pid] {
      const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
      const qsizetype end = stat.lastIndexOf(')');
      return end > 0 && stat.mid(end + 2, 1) == "T";
    };
    while (p->state() == QProcess::Running && !stopped()) QThread::msleep(1);
    return p;
  }

  static constexpr int kPages = 40;
  QString dir, base;
};

TEST_F(SideBySide, AStalledConversionHoldsNoOneUpAndKeepsItsFiles) {
  auto stalled = StartAndCatch(QStringLiteral("a.pdf"), true);
  const qint64 pid = stalled->processId();
  const QString files = FilesOf(pid).join('\n');
  EXPECT_FALSE(files.isEmpty());

  // Another conversion into the same folder does not wait for it, and leaves its staging folder.
  auto other = Start({"/c1", "plan.tif", "/d:b.pdf"});
  EXPECT_TRUE(Finished(*other, 0, 30000));
  EXPECT_EQ(FilesOf(pid).join('\n'), files);
  // Nor does the clean step of a window's start take its files.
  CPellaro6App app;
  app.EmptyWorkFolders();
  EXPECT_EQ(FilesOf(pid).join('\n'), files);

  ::kill(static_cast<pid_t>(pid), SIGCONT);
  ASSERT_TRUE(Finished(*stalled, 0));
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {dir + "/a.pdf"});
  info.waitForFinished(30000);
  EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(kPages))));
  // What it used goes with it.
  EXPECT_EQ(StagingFolders(), QStringList());
  EXPECT_EQ(WorkFoldersOf(pid), QStringList());
}

TEST_F(SideBySide, WhatAKilledConversionLeftGoesWithTheNextRun) {
  auto killed = StartAndCatch(QStringLiteral("a.pdf"), true);
  const qint64 pid = killed->processId();
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  killed->waitForFinished();
  ASSERT_EQ(StagingFolders().size(), 1);
  const bool hadWorkFolder = !WorkFoldersOf(pid).isEmpty();

  auto next = Start({"/c1", "plan.tif", "/d:b.pdf"});
  EXPECT_TRUE(Finished(*next, 0));
  EXPECT_EQ(StagingFolders(), QStringList());
  EXPECT_EQ(WorkFoldersOf(pid), QStringList()) << "work folder before: " << hadWorkFolder;
  EXPECT_FALSE(QFileInfo::exists(dir + "/a.pdf"));
}

TEST(QtTranslations, QtsOwnWindowsAndButtonsSpeakJapanese) {
  ASSERT_TRUE(InstallQtTranslations());
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("キャンセル"));

  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.setAcceptMode(QFileDialog::AcceptOpen);
  auto* buttons = files.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("開く(&O)"));
  EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("印刷"));
  EXPECT_TRUE(InstallQtTranslations());  // once is enough; a second call changes nothing
}

TEST(FileNameTool, CommandRunsTheToolModallyOnTheStoredFolder) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CPellaro6App app;
  const QString dir = MakeTestDir(QStringLiteral("filenametool"));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/a.jpg"), "x"));
  app.m_strFileRenameFolderPath = dir;
  QString title;
  int rows = -1;
  QTimer::singleShot(0, [&] {
    QWidget* tool = QApplication::activeModalWidget();
    ASSERT_NE(tool, nullptr);
    title = tool->windowTitle();
    rows = GetDlgItemAs<QTreeWidget>(tool, 1028)->topLevelItemCount();
    GetDlgItemAs<QPushButton>(tool, 1044)->click();
  });
  EXPECT_TRUE(app.RunCommand(32003));
  EXPECT_EQ(title, QStringLiteral("ファイル名編集"));
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  SetUIServices(nullptr);
}

// A command-line print to an LPR server that takes the connection and never answers, ended by a
// logout: its client, which sends from a process group of its own, ends with the program
// instead of sending on for up to a minute.
TEST(Program, ACommandLinePrintEndedBySigtermTakesItsLprClientAlong) {
  const QString install = MakeInstallation(QStringLiteral("lpr-install"));
  QDir().mkpath(install + "/system");
  const QString dir = MakeTestDir(QStringLiteral("lpr-end"));
  const QString pidFile = dir + "/client.pid";
  // The client as such a server leaves it: connected, waiting for an answer that never comes.
  ASSERT_TRUE(WriteAll(install + "/system/LPR", ("#!/bin/sh\necho $$ > '" + pidFile + "'\nexec sleep 60\n").toUtf8()));
  QFile::setPermissions(install + "/system/LPR", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  CLprServerArray servers;
  ASSERT_TRUE(servers[0].SetServer(QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(servers[0].SetQueue(QStringLiteral("plotter")));
  ASSERT_TRUE(SaveLprServerList(servers));
  ASSERT_TRUE(WriteDrawing(dir + "/plan.tif"));

  QProcess print;
  print.setWorkingDirectory(dir);
  print.start(BinDir() + "/Pellaro6", {"/p0", "plan.tif", "/s1"});
  ASSERT_TRUE(print.waitForStarted(30000));
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(pidFile).trimmed().toInt() > 0 || print.state() == QProcess::NotRunning; }, 60000));
  const pid_t client = ReadAll(pidFile).trimmed().toInt();
  ASSERT_GT(client, 0) << print.readAllStandardError().constData();
  ASSERT_EQ(::kill(static_cast<pid_t>(print.processId()), SIGTERM), 0);
  ASSERT_TRUE(print.waitForFinished(15000));
  // Gone, or a zombie that nobody has reaped yet.
  const auto gone = [client] {
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(client));
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
  };
  EXPECT_TRUE(WaitUntil(gone, 5000));
  if (!gone()) ::kill(client, SIGKILL);
}
