// The program's end that a session asks for while a run waits for its next sheet: a logout or a
// closed terminal (SIGTERM, SIGHUP) ends the run as its Stop button does, its pages joined into
// their file, and then the program; a kill leaves the pages for the next start, which tells
// where they wait and joins them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStringDecoder>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include "app/childframe.h"
#include "controls/listctrl.h"
#include "app/pellaro6app.h"
#include "app/sessionend.h"
#include "docview/scanprefdoc.h"
#include "helper/rasterregistration.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/endsignals.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "markedsheets.h"
#include "testsupport.h"

namespace {

constexpr char kChildVariable[] = "PELLARO6_SESSION_END_CHILD";
constexpr int kSheets = 4;
const QString kName = QStringLiteral("mimage1215");

// The mark of sheet k (from 1): its black band, wide enough to survive the scan.
int Mark(int k) { return 20 * k; }

// What one run is: the folder it works in (the parent's choice) and its output format.
struct RunPlace {
  QString dir;
  bool xdw = true;
  QString Out() const { return dir + QStringLiteral("/out"); }
  QString Target() const { return Out() + u'/' + kName + (xdw ? QStringLiteral(".xdw") : QStringLiteral(".tif")); }
  QString Pages() const { return Out() + QStringLiteral("/MULTIPAGETMP") + kName; }
  QString Data() const { return dir + QStringLiteral("/data"); }
  QString JobLog() const { return Data() + QStringLiteral("/Quorvane/Pellaro1.0/log/joblog1.log"); }
};

// The pages of a multi-page file by their marks, in order; empty when it cannot be read.
QList<int> MarksOf(const QString& file, bool xdw) {
  QString tiff = file;
  const QString back = file + QStringLiteral(".back.tif");
  if (xdw) {
    XDWCONVERTER::CXDWDecoder dec;
    if (dec.ConvertXdwToTiff(back, {}, file) != 0) return {};
    tiff = back;
  }
  QList<int> marks;
  const int pages = GetImagePageCount(tiff);
  for (int p = 1; p <= pages; ++p) marks << InkWidth(tiff, p);
  if (xdw) QFile::remove(back);
  return marks;
}

QList<int> ExpectedMarks() {
  QList<int> marks;
  for (int k = 1; k <= kSheets; ++k) marks << Mark(k);
  return marks;
}

// The job log's lines about the target's pages (" - page n" and the result), in code page 932.
QStringList LoggedPages(const RunPlace& place) {
  const QString log = QStringDecoder("Shift_JIS").decode(ReadAll(place.JobLog()));
  QStringList pages;
  const QString name = QFileInfo(place.Target()).fileName();
  for (const QString& line : log.split(QStringLiteral("\r\n")))
    if (line.contains(name + QStringLiteral(" - page "))) pages << line.section(u'\t', 1, 1) + u' ' + line.section(u'\t', 3, 3);
  return pages;
}

QStringList ExpectedLog(const RunPlace& place) {
  QStringList lines;
  for (int k = 1; k <= kSheets; ++k)
    lines << QFileInfo(place.Target()).fileName() + QStringLiteral(" - page %1 ").arg(k) + LoadStringRes(228);
  return lines;
}

// Starts this test program as the scanning program of `place` (the child test below), and
// waits until its run has filed every sheet and waits for the next.
std::unique_ptr<QProcess> StartWaitingRun(const RunPlace& place) {
  QDir().mkpath(place.dir + QStringLiteral("/feed"));
  for (int k = 1; k <= kSheets; ++k) MarkedSheet(place.dir + QStringLiteral("/feed/sheet%1.tif").arg(k), uint32_t(Mark(k)));
  auto child = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildVariable), place.dir);
  env.insert(QStringLiteral("PELLARO6_SESSION_END_FORMAT"), place.xdw ? QStringLiteral("xdw") : QStringLiteral("tif"));
  env.insert(QStringLiteral("PELLARO6_SCANNER_FEED"), place.dir + QStringLiteral("/feed"));
  child->setProcessEnvironment(env);
  child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child->start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=SessionEndChild.ScansUntilItIsEnded")});
  EXPECT_TRUE(child->waitForStarted(30000));
  QByteArray said;
  const bool waiting = WaitUntil(
      [&] {
        said += child->readAllStandardOutput();
        return said.contains("waiting for the next sheet") || child->state() == QProcess::NotRunning;
      },
      120000);
  EXPECT_TRUE(waiting && child->state() == QProcess::Running) << said.constData();
  return child;
}

}  // namespace

// The program the tests above start: scans the sheets of its feed into one multi-page file and
// waits for the next sheet until something ends it. Skipped unless started so.
TEST(SessionEndChild, ScansUntilItIsEnded) {
  const QByteArray dir = qgetenv(kChildVariable);
  if (dir.isEmpty()) GTEST_SKIP() << "the program of the session end tests, run by them";
  RunPlace place{QFile::decodeName(dir), qgetenv("PELLARO6_SESSION_END_FORMAT") == "xdw"};
  qputenv("XDG_DATA_HOME", QFile::encodeName(place.Data()));
  // An installation with the helper, the raster control and the XDW library.
  const QString install = MakeTestDir(QStringLiteral("install"));
  QFile::link(BinDir() + QStringLiteral("/velmora"), install + QStringLiteral("/velmora"));
  QDir().mkpath(install + QStringLiteral("/vlm"));
  QFile::link(BinDir() + QStringLiteral("/velmorabasic.so"), install + QStringLiteral("/vlm/velmorabasic.so"));
  QFile::link(BinDir() + QStringLiteral("/libxdwapi.so"), install + QStringLiteral("/libxdwapi.so"));
  ASSERT_TRUE(WriteInstallValues(install, nullptr));
  ASSERT_TRUE(WriteRasterRegistration(BinDir() + QStringLiteral("/velmorabasic.so")));
  LoadInstallSettings();
  CProfile::WriteInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"),
                     place.xdw ? 0 : 1);
  CProfile::WriteInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("ENABLEFTPPRINT"), 0);

  // The document: every sheet a page of one multi-page file, small pages.
  const QString document = place.dir + QStringLiteral("/run.qz6");
  {
    CScanPrefDoc doc;
    doc.SetAutoDelete(false);
    ASSERT_TRUE(doc.OnNewDocument());
    CScanParam& p = doc.m_scanParam;
    p.sizeMode = 3;
    p.freeWidth = 105;
    p.freeLength = 148;
    p.resolution = 100;
    p.previewEachPage = 0;
    p.outputFormat = place.xdw ? 3 : 0;
    p.multipage = 1;
    QDir().mkpath(place.Out());
    p.SetOutputFolder(place.Out());
    p.fileNames = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
    p.secondNames = QStringList(5, kName);
    p.nameCount = 5;
    ASSERT_TRUE(doc.OnSaveDocument(document));
  }

  // The operator: answers every box with its default, presses Start once the document is open,
  // and says when the run waits for the next sheet.
  {
  CPellaro6App app;
  QTimer operatorTimer;
  bool started = false, told = false;
  operatorTimer.callOnTimeout([&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "box: %s\n", qUtf8Printable(box->text()));
      box->accept();
    }
    if (!app.MainFrame() || app.MainFrame()->ChildFrames().isEmpty()) return;
    auto* view = dynamic_cast<CScanPrefView*>(app.MainFrame()->ChildFrames().first()->ViewOf(CScanDocFormView::Kind::ScanSettings));
    if (!view) return;
    if (!started) {
      started = true;
      view->m_btnStart->click();
      return;
    }
    if (!told && app.m_bScanning && !app.m_bDeviceBusy && view->m_pLogListCtrl->GetItemCount() == kSheets) {
      told = true;
      std::printf("waiting for the next sheet\n");
      std::fflush(stdout);
    }
  });
  operatorTimer.start(50);
  app.Run(QStringList{document});
  operatorTimer.stop();
  }
  // The program's objects are gone as in the real program; then the signal ends it.
  std::printf("ended in order\n");
  std::fflush(stdout);
  EndAsSignalled();
  ADD_FAILURE() << "the run ended without a signal";
}

// SIGTERM (a logout) and SIGHUP (a closed terminal) while the run waits for its next sheet: the
// pages filed so far are in their file, in order, the job log agrees, no page is left behind, and
// the program ends by the signal.
TEST(SessionEnd, ASignalWhileTheRunWaitsJoinsItsPagesAndEndsTheProgram) {
  const struct {
    const char* name;
    bool xdw;
    int signal;
  } cases[] = {{"XDW, SIGTERM", true, SIGTERM},
               {"XDW, SIGHUP", true, SIGHUP},
               {"TIFF joined at scan end, SIGTERM", false, SIGTERM},
               {"TIFF joined at scan end, SIGHUP", false, SIGHUP}};
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunPlace place{MakeTestDir(QStringLiteral("signal-%1-%2").arg(c.xdw).arg(c.signal)), c.xdw};
    auto child = StartWaitingRun(place);
    ASSERT_EQ(child->state(), QProcess::Running);
    ASSERT_FALSE(QFileInfo::exists(place.Target()));  // the pages wait for the end of the run
    // The run changed the document (its log); nobody is asked whether to save it.
    const QByteArray document = ReadAll(place.dir + QStringLiteral("/run.qz6"));
    ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), c.signal), 0);
    ASSERT_TRUE(child->waitForFinished(120000));
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);  // ended by the signal, after the run
    EXPECT_TRUE(child->readAllStandardOutput().contains("ended in order"));

    EXPECT_EQ(MarksOf(place.Target(), c.xdw), ExpectedMarks());
    EXPECT_EQ(LoggedPages(place), ExpectedLog(place));
    const QString log = QStringDecoder("Shift_JIS").decode(ReadAll(place.JobLog()));
    EXPECT_TRUE(log.contains(QStringLiteral("Stop Scan: ")));
    EXPECT_FALSE(QFileInfo::exists(place.Pages()));
    EXPECT_EQ(ReadAll(place.dir + QStringLiteral("/run.qz6")), document);
  }
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
}

// A run killed while it waits leaves its pages; the next start tells once where they wait while
// it cannot join them, removes nothing, and joins them into their file once it can.
TEST(SessionEnd, AfterAKillTheNextStartTellsWhereThePagesWaitAndJoinsThem) {
  const RunPlace place{MakeTestDir(QStringLiteral("killed")), true};
  auto child = StartWaitingRun(place);
  ASSERT_EQ(child->state(), QProcess::Running);
  ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), SIGKILL), 0);
  ASSERT_TRUE(child->waitForFinished(60000));
  const QStringList left = QDir(place.Pages()).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(QDir(place.Pages()).entryList({QStringLiteral("*.tif")}, QDir::Files).size(), kSheets)
      << left.join(u' ').toStdString();
  ASSERT_FALSE(QFileInfo::exists(place.Target()));

  // The next starts of the same user.
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(place.Data()));
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const auto restore = qScopeGuard([&] {
    SetUIServices(nullptr);
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
    qputenv("XDG_DATA_HOME", dataHome);
  });
  {  // XDW cannot be written now: told where the pages wait, and nothing goes
    CPellaro6App app;
    app.m_bXdwAvailable = 0;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(5140).arg(place.Target(), place.Pages()));
    EXPECT_EQ(QDir(place.Pages()).entryList(QDir::Files, QDir::Name), left);
    EXPECT_FALSE(QFileInfo::exists(place.Target()));
    ui.Clear();
    app.JoinWaitingPages();  // once
    EXPECT_TRUE(ui.Messages().empty());
  }
  {
    CPellaro6App app;
    app.m_bXdwAvailable = 1;
    app.m_bXdwDecoderOk = 1;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, FormatStringRes(5139, place.Target()));
  }
  EXPECT_EQ(MarksOf(place.Target(), true), ExpectedMarks());
  EXPECT_EQ(LoggedPages(place), ExpectedLog(place));
  EXPECT_FALSE(QFileInfo::exists(place.Pages()));
}

// A run killed while it waits, and a document of the user's put at its target's name before the
// next start (scanned again elsewhere, restored from a backup): the start joins nothing into it,
// tells where the pages wait and why, and joins them once nothing stands at the name again.
TEST(SessionEnd, AfterAKillTheNextStartJoinsNothingIntoAFileTheUserPutAtTheTarget) {
  const RunPlace place{MakeTestDir(QStringLiteral("killed-replaced")), false};
  auto child = StartWaitingRun(place);
  ASSERT_EQ(child->state(), QProcess::Running);
  ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), SIGKILL), 0);
  ASSERT_TRUE(child->waitForFinished(60000));
  const QStringList left = QDir(place.Pages()).entryList(QDir::Files, QDir::Name);
  ASSERT_FALSE(QFileInfo::exists(place.Target()));
  MarkedSheet(place.Target(), uint32_t(Mark(9)));
  const QByteArray users = ReadAll(place.Target());

  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(place.Data()));
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const auto restore = qScopeGuard([&] {
    SetUIServices(nullptr);
    qputenv("XDG_DATA_HOME", dataHome);
  });
  {
    CPellaro6App app;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(5152).arg(place.Target(), place.Pages()));
    EXPECT_EQ(ReadAll(place.Target()), users);
    EXPECT_EQ(QDir(place.Pages()).entryList(QDir::Files, QDir::Name), left);
  }
  ui.Clear();
  ASSERT_TRUE(QFile::remove(place.Target()));
  {
    CPellaro6App app;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, FormatStringRes(5139, place.Target()));
  }
  EXPECT_EQ(MarksOf(place.Target(), false), ExpectedMarks());
  EXPECT_FALSE(QFileInfo::exists(place.Pages()));
}

// The session manager's request, answered from the program's own loop: a box waiting for the
// operator is closed as cancelled, the run is asked to stop as Stop asks it, and the request is
// answered only once nothing goes on any more, with the event loops ended.
TEST(SessionEnd, TheSessionManagersRequestIsAnsweredOnceTheWorkHasEnded) {
  CAppStateScope scope;
  CAppState& app = scope.state();
  app.m_bScanning = 1;
  app.m_bPrinting = 1;  // ends a moment later, on its own
  QTimer::singleShot(300, [&app] { app.m_bPrinting = 0; });
  QMessageBox box(QMessageBox::Question, QStringLiteral("Pellaro 1.1"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &box);

  CSessionEnd end(app);
  int exits = 0;
  end.SetExitForTests([&exits] { ++exits; });
  end.OnCommitData(60000);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(app.m_bScanning.load(), 0);
  EXPECT_EQ(app.m_bPrinting.load(), 0);
  EXPECT_EQ(app.m_bStopPending.load(), 0);
  EXPECT_EQ(exits, 1);
  end.Request();  // once
  QTest::qWait(200);
  EXPECT_EQ(exits, 1);
}
