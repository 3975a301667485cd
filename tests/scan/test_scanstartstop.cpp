// The Start/Stop button of the scan settings view: the checks before a start (their
// boundaries as a table), the start row, duplicate names, and a Stop that keeps the GUI
// thread serving the scan thread until the thread has ended.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "imagefiles/xdwdecoder.h"
#include "platform/safefile.h"
#include "scan/multipagejoin.h"
#include "scan/queuedscanowner.h"
#include "scan/scanstartstop.h"
#include "scan/scanthread.h"
#include "scantestsupport.h"
#include "settings/multipagestore.h"
#include "tiffpeers.h"

namespace {

class CFakeStartView : public IScanStartStopView {
 public:
  CScanParam& ActiveParam() override { return owner.m_param; }
  QString DocumentTitle() const override { return QStringLiteral("plan.qz6"); }
  IScanOwner& ScanOwner() override { return queued ? static_cast<IScanOwner&>(*queued) : owner; }
  void SetStartStopButton(const QString& caption, bool enabled) override {
    this->caption = caption;
    buttonEnabled = enabled;
  }
  void EnableStartStopButton(bool enabled) override { buttonEnabled = enabled; }
  QString StartNumberText() const override { return startNumber; }
  void SetStartNumberText(const QString& text) override { startNumber = text; }
  QString FileNameListText(int row, int column) const override {
    return (column == 2 ? owner.m_param.secondNames : owner.m_param.fileNames).value(row);
  }
  void SelectOnlyFileNameRow(int row, bool) override { selected = row; }
  void SetSaveFileNameText(const QString& text) override { saveName = text; }
  void EnableIdleControls(bool enable) override { idleEnabled = enable; }
  void MirrorPreviewControls(bool toPreview) override { mirrors << toPreview; }
  void EnableSettingsPages(bool a, bool b, bool c) override { pages = {a, b, c}; }
  void SetCloseEnabled(bool enabled) override { closeStates << enabled; }
  bool CheckPathLengths() override { return pathsFit; }
  void ReleaseSubfolderScanLog() override {}
  void ClearMultipageLists() override { ++cleared; }
  void DisableScanStartButtons() override {}
  int AssembleMultipageFiles() override { return ++joins, store ? ::AssembleMultipageFiles(*store) : joinResult; }
  void SelectFileNameRowsFrom(int first) override { selectedFrom = first; }

  CFakeOwner owner;
  std::unique_ptr<CQueuedScanOwner> queued;
  QString caption, startNumber, saveName;
  bool buttonEnabled = true, idleEnabled = true, pathsFit = true;
  CMultipageStore* store = nullptr;  // the join itself runs over it when set
  int selected = -1, cleared = 0, joins = 0, joinResult = 1, selectedFrom = -1;
  QList<bool> mirrors, closeStates;
  std::vector<bool> pages;
};

class ScanStartStop : public ScanBench {
 protected:
  void SetUp() override {
    ScanBench::SetUp();
    out = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    CScanParam& p = view.owner.m_param;
    p.SetOutputFolder(out);
    p.fileNames = {QStringLiteral("a"), QStringLiteral("b")};
    p.secondNames = p.fileNames;
    p.nameCount = 2;
    p.previewEachPage = 1;
    control.m_freeSpace = [this](const QString&) { return free; };
  }
  CFakeStartView view;
  CScanStartStop control{view, &m_state.state()};
  quint64 free = quint64(1) << 40;
  QString out;
};

TEST_F(ScanStartStop, CheckBoundaries) {
  struct Case {
    const char* what;
    std::function<void(CScanParam&, CAppState&, quint64&)> set;
    int message;  // 0: the checks pass
  } cases[] = {
      {"red-black 7500 mm", [](CScanParam& p, CAppState& a, quint64&) { p.colorMode = 2; p.sizeMode = 3; a.m_nActionModeSpeed = 0; p.freeLength = 7500; }, 0},
      {"red-black 7501 mm", [](CScanParam& p, CAppState& a, quint64&) { p.colorMode = 3; p.sizeMode = 3; a.m_nActionModeSpeed = 0; p.freeLength = 7501; }, 2037},
      {"speed mode", [](CScanParam& p, CAppState& a, quint64&) { p.colorMode = 2; p.sizeMode = 3; a.m_nActionModeSpeed = 1; p.freeLength = 9000; }, 0},
      {"temp 32 MiB", [](CScanParam&, CAppState&, quint64& f) { f = 33554432; }, 0},
      {"temp 32 MiB - 1", [](CScanParam&, CAppState&, quint64& f) { f = 33554431; }, 1009},
      {"xdw 1189 mm", [](CScanParam& p, CAppState& a, quint64&) { a.m_bXdwAvailable = 1; p.outputFormat = 3; p.sizeMode = 2; p.resolution = 400; p.freeLength = 1189; p.scale = 100; }, 0},
      {"xdw 65536 px", [](CScanParam& p, CAppState& a, quint64&) { a.m_bXdwAvailable = 1; p.outputFormat = 3; p.sizeMode = 2; p.resolution = 400; p.freeLength = 1189; p.scale = 65536.0 * 100 / 18720; }, 2517},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CScanParam& p = view.owner.m_param;
    p.colorMode = 0, p.sizeMode = 0, p.outputFormat = 0, p.scale = 100;
    App().m_bXdwAvailable = 0;
    free = quint64(1) << 40;
    m_ui.Clear();
    c.set(p, App(), free);
    const bool passes = control.CheckStart();
    EXPECT_EQ(passes, c.message == 0);
    if (c.message) ASSERT_FALSE(m_ui.Messages().empty());
    if (c.message) EXPECT_TRUE(m_ui.Messages()[0].text.startsWith(Text(c.message)));
  }
  // The output folder: 512 KiB free pass; one byte less does not. The work-file check comes
  // first, so it is given room here.
  view.owner.m_param.scale = 100;
  m_ui.Clear();
  control.m_freeSpace = [this](const QString& path) { return path == QDir::tempPath() ? quint64(1) << 40 : free; };
  free = 524288;
  EXPECT_TRUE(control.CheckStart());
  free = 524287;
  m_ui.Clear();
  EXPECT_FALSE(control.CheckStart());
  EXPECT_EQ(Shown(), QStringList{Text(1024)});
}

TEST_F(ScanStartStop, DuplicateNamesIgnoringCaseAndOnlyForSinglePages) {
  CScanParam& p = view.owner.m_param;
  p.fileNames = {"a", "b", "Plan", "c", "d", "e", "pLAN", "f"};
  p.nameCount = 8;
  EXPECT_FALSE(control.CheckStart());
  EXPECT_EQ(Shown(), QStringList{Text(3015) + QStringLiteral("\n0003 Plan\n0007 pLAN")});
  EXPECT_EQ(view.selected, 6);
  m_ui.Clear();
  p.multipage = 1;
  EXPECT_TRUE(control.CheckStart());
}

TEST_F(ScanStartStop, StartRowAndMissingFolder) {
  EXPECT_EQ(StartRowFromText(QString(), 5), 0);
  EXPECT_EQ(StartRowFromText(QStringLiteral("0"), 5), 0);
  EXPECT_EQ(StartRowFromText(QStringLiteral("x"), 5), 0);
  EXPECT_EQ(StartRowFromText(QStringLiteral("3"), 5), 2);
  EXPECT_EQ(StartRowFromText(QStringLiteral("20000"), 20000), 9998);
  EXPECT_EQ(StartRowFromText(QStringLiteral("20000"), 5), 4);
  const QString missing = out + QStringLiteral("/new/folder");
  view.owner.m_param.SetOutputFolder(missing);
  m_ui.PushAnswer(IDNO);
  EXPECT_FALSE(control.CheckStart());
  EXPECT_FALSE(QDir(missing).exists());
  EXPECT_EQ(Shown(), QStringList{FormatStringRes(1022, missing)});

  // An empty folder is no folder: the operator is told and nothing starts, even on Yes.
  std::memset(view.owner.m_param.outputFolder, 0, sizeof view.owner.m_param.outputFolder);
  m_ui.Clear();
  m_ui.PushAnswer(IDYES);
  EXPECT_FALSE(control.CheckStart());
  EXPECT_EQ(Shown(), (QStringList{FormatStringRes(1022, QString()), FormatStringRes(1023, QString())}));
}

TEST_F(ScanStartStop, StopServesTheScanThreadUntilItEnds) {
  // The view lives on this (GUI) thread; the scan thread reaches it only by blocking queued
  // calls, which the Stop must serve while it waits.
  QObject context;
  view.queued = std::make_unique<CQueuedScanOwner>(view.owner, &context);
  view.startNumber = QStringLiteral("2");
  control.OnStartStopScan();  // Start: the scanner waits for a sheet
  ASSERT_EQ(App().m_bScanning.load(), 1);
  EXPECT_EQ(view.caption, Text(1025));
  EXPECT_EQ(view.owner.m_param.currentRow, 1);
  EXPECT_EQ(view.saveName, QStringLiteral("b"));
  EXPECT_FALSE(view.idleEnabled);
  EXPECT_EQ(control.m_bOwnsScan, 1);
  QThread::msleep(200);
  control.OnStartStopScan();  // Stop
  EXPECT_EQ(App().m_bScanning.load(), 0);
  EXPECT_EQ(App().m_bStopPending.load(), 0);
  EXPECT_EQ(control.m_bOwnsScan, 0);
  EXPECT_EQ(control.m_bStopping, 0);
  EXPECT_EQ(view.caption, Text(1027));
  EXPECT_TRUE(view.buttonEnabled);
  EXPECT_TRUE(view.idleEnabled);
  EXPECT_EQ(view.closeStates.first(), false);
  EXPECT_EQ(view.closeStates.last(), true);
  EXPECT_EQ(CScanStartStop::ScanThread(), nullptr);
  // The thread's end of run reached the view on this thread.
  EXPECT_GE(view.owner.m_resets, 1);
  EXPECT_EQ(view.owner.m_kl5.back(), 0);
}

// An owner going away while a Stop waits (its end served by the Stop's event loop) waits for
// the same thread inside that wait: the thread is deleted once, by the Stop, after both.
TEST_F(ScanStartStop, AWaitInsideTheStopsWaitLeavesTheThreadToTheStop) {
  QObject context;
  view.queued = std::make_unique<CQueuedScanOwner>(view.owner, &context);
  control.OnStartStopScan();  // Start: the scanner waits for a sheet
  ASSERT_EQ(App().m_bScanning.load(), 1);
  bool innerDone = false;
  // A timer, not a posted call: a wait inside a posted call would not serve the thread's calls.
  QTimer::singleShot(1, &context, [&] {
    EXPECT_TRUE(IsWaitingForScanThread());
    EndScanThreadOf(&view.ScanOwner(), App());
    EXPECT_NE(CScanStartStop::ScanThread(), nullptr);  // still the Stop's to delete
    innerDone = true;
  });
  control.OnStartStopScan();  // Stop
  EXPECT_TRUE(innerDone);
  EXPECT_FALSE(IsWaitingForScanThread());
  EXPECT_EQ(CScanStartStop::ScanThread(), nullptr);
  EXPECT_EQ(view.caption, Text(1027));
  EXPECT_TRUE(view.buttonEnabled);
}

TEST_F(ScanStartStop, EndOfRunHandlers) {
  control.OnControlSysMenuKL5(1);
  EXPECT_EQ(view.pages, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(view.closeStates.last(), false);
  view.owner.m_param.readMode = 1;
  control.OnControlSysMenuKL5(0);
  EXPECT_EQ(view.pages, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(view.closeStates.last(), true);
  EXPECT_EQ(view.mirrors.last(), false);
  // The join only for multi-page output; a failed join adds message 1010.
  control.OnTerminateScan();
  EXPECT_EQ(view.joins, 0);
  view.owner.m_param.multipage = 1;
  view.joinResult = 0;
  App().m_bSelectAllFnameInMultiPageMode = 1;
  view.startNumber = QStringLiteral("3");
  control.OnTerminateScan();
  EXPECT_EQ(view.joins, 1);
  EXPECT_EQ(Shown(), QStringList{Text(1010)});
  EXPECT_EQ(view.selectedFrom, 2);
  // A join refused on a page that changed has told it whole: nothing of free space follows.
  m_ui.Clear();
  view.joinResult = kMultipageJoinRefused;
  control.OnTerminateScan();
  EXPECT_EQ(view.joins, 2);
  EXPECT_TRUE(Shown().isEmpty());
}

// An XDW join that fails at scan end (the output's folder removed after its pages were filed,
// or no free file entries left there) is told by the join's own message, then the run's 1010;
// with the folder still there the pages stay filed beside the output.
TEST_F(ScanStartStop, AFailedXdwJoinAtScanEndIsToldByItsCauseAndKeepsItsPages) {
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  view.owner.m_param.multipage = 1;
  const QString folder = out + QStringLiteral("/plans");
  const QString page = out + QStringLiteral("/page.tif");
  ASSERT_TRUE(WriteRefTiff(page, {RefPage::Make(64, 20, 1, 1, PHOTOMETRIC_MINISWHITE)}));
  for (const bool folderRemoved : {true, false}) {
    SCOPED_TRACE(folderRemoved ? "folder removed" : "no free entries");
    m_ui.Clear();
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    CMultipageStore store;
    view.store = &store;
    for (int i = 0; i < 2; ++i)
      ASSERT_EQ(store.AddPage(folder + QStringLiteral("/plan.xdw"), page, {}), CMultipageStore::Result::Filed);
    if (folderRemoved) QDir(folder).removeRecursively();
    else SetNoFreeEntriesForTests(folder);
    control.OnTerminateScan();
    SetNoFreeEntriesForTests(QString());
    EXPECT_EQ(Shown(), (QStringList{Text(2021), Text(1010)}));
    ASSERT_EQ(store.Lists().size(), 1u);
    if (!folderRemoved) {
      for (const QString& p : store.Lists()[0]->pageFiles) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    }
    view.store = nullptr;
    ClearMultipageLists(store);
  }
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
}

}  // namespace
