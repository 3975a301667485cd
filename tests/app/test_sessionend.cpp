// The program's end that a session asks for while a run waits for its next sheet: a logout or a
// closed terminal (SIGTERM, SIGHUP) ends the run as its Stop button does, its pages joined into
// their file, and then the program; a kill leaves the pages for the next start, which tells
// where they wait and joins them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QThread>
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
#include "app/envset.h"
#include "app/mainframe.h"
#include "app/resourceids.h"
#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "controls/progdlg.h"
#include "csvlink/checkinformview.h"
#include "csvlink/confirmowdlg.h"
#include "controls/noticebox.h"
#include "csvlink/csvwizard.h"
#include "csvlink/wizpages.h"
#include "scanui/previewdlg.h"
#include "controls/listctrl.h"
#include "app/pellaro6app.h"
#include "app/sessionend.h"
#include "docview/scanprefdoc.h"
#include "editor/imagedoctemplate.h"
#include "helper/rasterregistration.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/endsignals.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/scanprefview.h"
#include "scan/joboutput.h"
#include "scan/scanstartstop.h"
#include "settings/checkin.h"
#include "settings/csvwizarddata.h"
#include "settings/scanjob.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/keptcheckin.h"
#include "settings/waitingpages.h"
#include "platform/safefile.h"
#include "markedsheets.h"
#include "testsupport.h"

namespace {

constexpr char kChildVariable[] = "PELLARO6_SESSION_END_CHILD";
constexpr char kLoopVariable[] = "PELLARO6_SESSION_END_LOOP";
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
  QString Document() const { return dir + QStringLiteral("/run.qz6"); }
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

// Starts this test program as the child test `test` in `place` with the sheets of its feed and
// the variables `variables`, and waits until the child says `line`; `modifier` runs in the child
// before it starts.
std::unique_ptr<QProcess> StartChild(const RunPlace& place, const char* test, const QList<QPair<QString, QString>>& variables,
                                     const char* line, std::function<void()> modifier = {}) {
  QDir().mkpath(place.dir + QStringLiteral("/feed"));
  for (int k = 1; k <= kSheets; ++k) MarkedSheet(place.dir + QStringLiteral("/feed/sheet%1.tif").arg(k), uint32_t(Mark(k)));
  auto child = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildVariable), place.dir);
  env.insert(QStringLiteral("PELLARO6_SCANNER_FEED"), place.dir + QStringLiteral("/feed"));
  for (const auto& [name, value] : variables) env.insert(name, value);
  child->setProcessEnvironment(env);
  child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (modifier) child->setChildProcessModifier(modifier);
  child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SessionEndChild.") + QLatin1String(test)});
  EXPECT_TRUE(child->waitForStarted(30000));
  QByteArray said;
  const bool there = WaitUntil(
      [&] {
        said += child->readAllStandardOutput();
        return said.contains(line) || child->state() == QProcess::NotRunning;
      },
      120000);
  EXPECT_TRUE(there && child->state() == QProcess::Running)
      << said.constData()
      << (child->state() != QProcess::NotRunning ? std::string("\nstill running")
          : child->exitStatus() == QProcess::CrashExit ? "\nended by signal " + std::to_string(child->exitCode())
                                                        : "\nended with " + std::to_string(child->exitCode()));
  return child;
}

// The scanning program of `place`, once its run has filed every sheet and waits for the next.
std::unique_ptr<QProcess> StartWaitingRun(const RunPlace& place) {
  return StartChild(place, "ScansUntilItIsEnded",
                    {{QStringLiteral("PELLARO6_SESSION_END_FORMAT"), place.xdw ? QStringLiteral("xdw") : QStringLiteral("tif")}},
                    "waiting for the next sheet");
}

// The next start of the user of the run at `place`: its data folder and the operator's answers
// scripted, both as they were again when it goes.
struct CNextStart {
  explicit CNextStart(const RunPlace& place) : dataHome(qgetenv("XDG_DATA_HOME")) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(place.Data()));
    SetUIServices(&ui);
  }
  ~CNextStart() {
    SetUIServices(nullptr);
    qputenv("XDG_DATA_HOME", dataHome);
  }
  const QByteArray dataHome;
  CScriptedUIServices ui;
};

// The installation, settings and document of a child program that runs in `place`: every sheet
// a small page of `kName` in the output folder; `tweak` changes the document before it is saved.
void PrepareChild(const RunPlace& place, const std::function<void(CScanParam&)>& tweak = {}) {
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
  EXPECT_TRUE(CProfile::WriteInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"),
                     place.xdw ? 0 : 1));
  EXPECT_TRUE(CProfile::WriteInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("ENABLEFTPPRINT"), 0));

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
  if (tweak) tweak(p);
  ASSERT_TRUE(doc.OnSaveDocument(place.Document()));
}

// Runs the program on the document of `place` until something ends it; `operate` plays the
// operator every 20 ms meanwhile. Then says it ended in order and ends as the signal ends it.
// Also as any window shows, so that a window the program shows while it holds its event loop
// (the processing box of work on this thread) is seen.
void RunChild(const RunPlace& place, const std::function<void(CPellaro6App&, bool& stop)>& operate) {
  {
    CPellaro6App::SetImageTemplateFactory(&CreateImageDocTemplate);
    CPellaro6App app;
    bool stop = false;
    // The operator begins once the program's own loop runs, where a signal is the program's to
    // take: a window the start shows, or its processing box, must not carry the case into a
    // loop the start runs before that.
    const auto play = [&] {
      if (!stop && RunningSessionEnd()) operate(app, stop);
    };
    QTimer operatorTimer;
    operatorTimer.callOnTimeout(play);
    operatorTimer.start(20);
    struct ShowWatch : QObject {
      std::function<void()> seen;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) seen();
        return false;
      }
    } showWatch;
    showWatch.seen = play;
    qApp->installEventFilter(&showWatch);
    app.Run(QStringList{place.Document()});
    qApp->removeEventFilter(&showWatch);
    operatorTimer.stop();
  }
  // The program's objects are gone as in the real program; then the signal ends it.
  std::printf("ended in order\n");
  std::fflush(stdout);
  EndAsSignalled();
  ADD_FAILURE() << "the program ended without a signal";
}

CScanPrefView* ScanSettingsView(CPellaro6App& app) {
  if (!app.MainFrame() || app.MainFrame()->ChildFrames().isEmpty()) return nullptr;
  return dynamic_cast<CScanPrefView*>(app.MainFrame()->ChildFrames().first()->ViewOf(CScanDocFormView::Kind::ScanSettings));
}

}  // namespace

// The program the tests above start: scans the sheets of its feed into one multi-page file and
// waits for the next sheet until something ends it. Skipped unless started so.
TEST(SessionEndChild, ScansUntilItIsEnded) {
  const QByteArray dir = qgetenv(kChildVariable);
  if (dir.isEmpty()) GTEST_SKIP() << "the program of the session end tests, run by them";
  RunPlace place{QFile::decodeName(dir), qgetenv("PELLARO6_SESSION_END_FORMAT") == "xdw"};
  PrepareChild(place);
  // The operator: answers every box with its default, presses Start once the document is open,
  // and says when the run waits for the next sheet.
  bool started = false, told = false;
  RunChild(place, [&](CPellaro6App& app, bool&) {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::fprintf(stderr, "box: %s\n", qUtf8Printable(box->text()));
      box->accept();
    }
    CScanPrefView* view = ScanSettingsView(app);
    if (!view) return;
    if (!started) {
      started = true;
      view->m_btnStart->click();
      return;
    }
    // The list shows a page's row before the scan thread writes its job log line: the run waits
    // once both are there.
    if (!told && app.m_bScanning && !app.m_bDeviceBusy && view->m_pLogListCtrl->GetItemCount() == kSheets &&
        LoggedPages(place).size() == kSheets) {
      told = true;
      std::printf("waiting for the next sheet\n");
      std::fflush(stdout);
    }
  });
}

namespace {

// The loops the program waits in for the operator or serves the window in, each reached the way
// the operator reaches it. The child below drives into one; once it is there it says so and
// waits, inside that loop, until the signal has come, so the signal always lands in that loop.
struct LoopCase {
  const char* name;
  // The document and the files the case needs, made by the child before the program starts.
  std::function<void(CScanParam&)> tweak;
  std::function<void(const RunPlace&)> files;
  // The operator, every 20 ms until the loop is there; `stage` is the case's own progress.
  std::function<void(CPellaro6App&, const RunPlace&, int& stage)> operate;
  std::function<bool(CPellaro6App&, int stage)> inLoop;
  // What the parent finds once the program has ended (beyond the document kept as it was).
  std::function<void(const RunPlace&)> check;
};

// A window of type T on the screen.
template <class T>
T* Shown() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

QMessageBox* ModalBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// Runs `command` of the main window from an event of its own, as a menu choice does: the loop it
// opens runs there while the operator's timer goes on.
void Choose(CPellaro6App& app, int command) {
  QTimer::singleShot(0, app.MainFrame(), [&app, command] { app.MainFrame()->ExecuteCommand(command); });
}

// A file of the operator's with a copy of its bytes beside it, to be found unchanged.
void KeptFile(const QString& path, const QByteArray& bytes) {
  ASSERT_TRUE(WriteAll(path, bytes));
  ASSERT_TRUE(WriteAll(path + QStringLiteral(".before"), bytes));
}
void ExpectKept(const QString& path) { EXPECT_EQ(ReadAll(path), ReadAll(path + QStringLiteral(".before"))) << path.toStdString(); }

QString ImageFile(const RunPlace& place) { return place.dir + QStringLiteral("/page.tif"); }
QString JoinTarget(const RunPlace& place) { return place.dir + QStringLiteral("/joined.tif"); }
constexpr int kLogRows = 200;

// A run of the four sheets into one multi-page file, stopped by the operator once they are filed.
void StopTheRunOnceItWaits(CPellaro6App& app, int& stage) {
  CScanPrefView* view = ScanSettingsView(app);
  if (!view) return;
  if (stage == 0) {
    stage = 1;
    view->m_btnStart->click();
  } else if (stage == 1 && app.m_bScanning && !app.m_bDeviceBusy && view->m_btnStart->isEnabled() &&
             view->m_pLogListCtrl->GetItemCount() == kSheets) {
    stage = 2;
    // The view keeps the button disabled for a moment after the sheet was read, and a click then
    // does nothing: the operator clicks again once it is enabled.
    QTimer::singleShot(0, view, [view, &stage] {
      if (view->m_btnStart->isEnabled()) view->m_btnStart->click();
      else stage = 1;
    });
  }
}

void ExpectTheRunsPagesJoined(const RunPlace& place) {
  EXPECT_EQ(MarksOf(place.Target(), false), ExpectedMarks());
  EXPECT_EQ(LoggedPages(place), ExpectedLog(place));
  EXPECT_FALSE(QFileInfo::exists(place.Pages()));
}

// Opens the image file in the editor, then runs `command` on it.
void OnTheImage(CPellaro6App& app, const RunPlace& place, int& stage, int command) {
  if (stage == 0) {
    stage = 1;
    const QString image = ImageFile(place);
    QTimer::singleShot(0, app.MainFrame(), [&app, image] { app.OpenDocumentFile(image); });
  } else if (stage == 1 && app.MainFrame()->GetActiveChildFrame() && !app.MainFrame()->ActiveChildFrame()) {
    stage = 2;
    Choose(app, command);
  }
}

// The CSV wizard on page `page` (from 0), reached by its Next button.
LoopCase WizardOn(int page) {
  static const char* const names[] = {"the wizard, page 1", "the wizard, page 2", "the wizard, page 3",
                                      "the wizard, page 4", "the wizard, page 5", "the wizard, page 6"};
  return {names[page], {},
          [](const RunPlace& place) { ASSERT_TRUE(WriteAll(place.dir + QStringLiteral("/orders.csv"), "a,b\r\nc,d\r\n")); },
          [page](CPellaro6App& app, const RunPlace& place, int& stage) {
            if (stage == 0) {
              stage = 1;
              Choose(app, ID_CSV_WIZARD);
              return;
            }
            auto* w = dynamic_cast<CCSVWizard*>(QApplication::activeModalWidget());
            if (stage != 1 || !w) return;
            stage = 2;
            GetDlgItemAs<QLineEdit>(w->m_pPage1, 1002)->setText(place.dir + QStringLiteral("/orders.csv"));
            for (int i = 0; i < page; ++i) {
              w->PressButton(PSBTN_NEXT);
              w->m_fileNameColumnSelect[0] = 1;
              w->m_resultColumnSelect[0] = 1;
            }
          },
          [page](CPellaro6App&, int stage) {
            auto* w = dynamic_cast<CCSVWizard*>(QApplication::activeModalWidget());
            return stage == 2 && w && w->GetActiveIndex() == page;
          },
          [](const RunPlace& place) {
            // Nothing of the set was written.
            QDirIterator it(place.Data(), {QStringLiteral("*.prm")}, QDir::Files, QDirIterator::Subdirectories);
            EXPECT_FALSE(it.hasNext());
          }};
}

// The rows of the CSV job the check-in cases scan: one more than there are sheets, so the run
// still waits when the operator stops it.
QStringList CheckinRows() {
  QStringList rows;
  for (int k = 1; k <= kSheets + 1; ++k) rows << QStringLiteral("図面%1,%2").arg(k).arg(k);
  return rows;
}
QString CheckinOut(const RunPlace& place) { return place.dir + QStringLiteral("/checkin-out"); }

// The CSV job "drawings" of the rows above on the program's document, its check-in list built
// and its check-in view asked for: each sheet a page of the check-in (all of them the pages of
// the first row when `multipage`). False when the job could not be made.
bool ShowCheckinOfTheRows(CScanPrefDoc& doc, const RunPlace& place, bool multipage) {
  CCSVWizardData data;
  data.m_csvLines = CheckinRows();
  data.m_strProgressFileName = QStringLiteral("drawings.csv");
  data.m_fileNameColumnSelect[0] = 1;
  data.m_progressColumnSelect[1] = 1;
  data.m_strResultExt = QStringLiteral(".att");
  struct : IProgressSetQuestions {
    int AskOverwrite(const QString&) override { return 5; }
    bool AskNewName(QString*) override { return false; }
  } answers;
  if (data.WriteProgressFileSet(answers) != 1) return false;
  doc.m_bCsvLink = 1;
  doc.SetScanjob(std::make_unique<CScanjob>(data.ProgressFilePath().chopped(3) + QStringLiteral("prm")));
  QDir().mkpath(CheckinOut(place));
  CScanParam& p = doc.GetActiveScanParam();
  p.SetOutputFolder(CheckinOut(place));
  doc.m_pScanjob->SetOutputFolder(CheckinOut(place));
  p.sizeMode = 3;
  p.freeWidth = 105;
  p.freeLength = 148;
  p.resolution = 100;
  p.colorMode = 0;
  p.outputFormat = 0;
  p.previewEachPage = 0;
  p.multipage = multipage ? 1 : 0;
  BuildCheckinList(*doc.m_pScanjob, *doc.m_pCheckinjob);
  doc.ShowCheckinView();
  return true;
}

// The pages checked in so far: rows done, or pages collected for a job no page is being read for.
int PagesCheckedIn(const CCheckinjob& jobs, bool multipage) {
  int pages = 0;
  for (int j = 0; j < jobs.GetSize(); ++j) {
    const tagCheckin& job = *jobs.GetJob(j);
    if (multipage) pages += job.state == JOBSTATE_SCANNING ? 0 : int(job.collectedPages.size());
    else pages += job.state == JOBSTATE_DONE;
  }
  return pages;
}

// The check-in of a CSV job on the program's document, its sheets scanned (into one job still
// collecting pages when `multipage`, else one job each), stopped, and the program asked to end:
// its question whether to leave the CSV linkage is up.
LoopCase CheckinWithItsQuestionUp(const char* name, bool multipage) {
  return {name, {}, {},
          [multipage](CPellaro6App& app, const RunPlace& place, int& stage) {
            if (!ScanSettingsView(app)) return;
            CChildFrame* frame = app.MainFrame()->ChildFrames().first();
            CScanPrefDoc& doc = frame->Document();
            auto* checkin = dynamic_cast<CCheckinFormView*>(frame->m_pCheckinView);
            if (stage == 0) {
              stage = 1;
              ShowCheckinOfTheRows(doc, place, multipage);
            } else if (stage == 1 && checkin && checkin->isVisible()) {
              stage = 2;
              checkin->m_freeTempSpace = [] { return quint64(1) << 40; };
              QTimer::singleShot(0, checkin, [checkin] { checkin->Start(); });
            } else if (stage == 2 && app.m_bScanning && !app.m_bDeviceBusy) {
              if (PagesCheckedIn(*doc.m_pCheckinjob, multipage) != kSheets) return;
              stage = 3;
              QTimer::singleShot(0, checkin, [checkin] { checkin->Stop(); });
            } else if (stage == 3 && !app.m_bScanning && !app.m_bStopPending && !IsScanThreadRunning()) {
              stage = 4;
              Choose(app, ID_APP_EXIT);
            }
          },
          [](CPellaro6App&, int stage) {
            return stage == 4 && ModalBox() && ModalBox()->text() == LoadStringRes(IDS_CSV_STOP_QUESTION);
          },
          [multipage](const RunPlace& place) {
            // The pages are kept outside the work folder, which went with the program.
            const QString work = place.Data() + QStringLiteral("/Quorvane/Pellaro1.0/log/work");
            EXPECT_TRUE(QDir(work).entryList({QStringLiteral("p*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
            EXPECT_TRUE(QDir(CheckinOut(place)).entryList(QDir::Files).isEmpty());
            // The next start writes them as the check-in's end would and tells it once.
            CNextStart start(place);
            CScriptedUIServices& ui = start.ui;
            CPellaro6App app;
            app.JoinWaitingPages();
            ASSERT_EQ(ui.Messages().size(), 1u);
            EXPECT_TRUE(ui.Messages()[0].text.contains(QStringLiteral("drawings"))) << ui.Messages()[0].text.toStdString();
            if (multipage) {
              EXPECT_EQ(MarksOf(CheckinOut(place) + QStringLiteral("/図面1.tif"), false), ExpectedMarks());
            } else {
              for (int k = 1; k <= kSheets; ++k) {
                const QString out = CheckinOut(place) + QStringLiteral("/図面%1.tif").arg(k);
                EXPECT_EQ(MarksOf(out, false), QList<int>{Mark(k)}) << out.toStdString();
              }
            }
            EXPECT_FALSE(QFileInfo::exists(CheckinOut(place) + QStringLiteral("/図面%1.tif").arg(kSheets + 1)));
            const QString results = QStringDecoder("Shift_JIS").decode(
                ReadAll(place.Data() + QStringLiteral("/Quorvane/Pellaro1.0/job/inprogress/drawings.csv")));
            EXPECT_EQ(results.count(QStringLiteral(",完了")), multipage ? 1 : kSheets) << results.toStdString();
            ui.Clear();
            app.JoinWaitingPages();
            EXPECT_TRUE(ui.Messages().empty());
          }};
}

const std::vector<LoopCase>& LoopCases() {
  static const std::vector<LoopCase> cases = [] {
    std::vector<LoopCase> c;
    c.push_back({"the close question", {}, {},
                 [](CPellaro6App& app, const RunPlace&, int& stage) {
                   if (stage != 0 || !ScanSettingsView(app)) return;
                   stage = 1;
                   app.MainFrame()->ChildFrames().first()->Document().SetModifiedFlag(true);
                   Choose(app, ID_FILE_CLOSE);
                 },
                 [](CPellaro6App&, int) {
                   return ModalBox() && ModalBox()->text() == FormatStringRes(61699, QStringLiteral("run.qz6"));
                 },
                 {}});
    c.push_back({"the sheets a stop left unsaved (61500)", [](CScanParam& p) {
                   p.previewEachPage = 1;
                   p.multipage = 0;
                 }, {},
                 [](CPellaro6App& app, const RunPlace&, int& stage) {
                   CScanPrefView* view = ScanSettingsView(app);
                   if (!view) return;
                   if (stage == 0) {
                     stage = 1;
                     view->m_btnStart->click();
                     return;
                   }
                   auto* preview = dynamic_cast<CPreviewDlg*>(app.MainFrame()->ChildFrames().first()->Document().PreviewWindow());
                   auto* save = preview ? GetDlgItemAs<QPushButton>(preview, CPreviewDlg::IDC_SAVE) : nullptr;
                   if (stage == 1 && preview && preview->isVisible() && save && save->isEnabled() &&
                       view->PendingPageCount() == kSheets - 1 && !app.m_bDeviceBusy) {
                     stage = 2;
                     GetDlgItemAs<QPushButton>(preview, CPreviewDlg::IDC_STOP)->click();
                   }
                 },
                 [](CPellaro6App&, int) {
                   return ModalBox() && ModalBox()->text().startsWith(FormatStringRes(61500, QString()).left(8));
                 },
                 [](const RunPlace& place) {
                   const QString log = QStringDecoder("Shift_JIS").decode(ReadAll(place.JobLog()));
                   EXPECT_TRUE(log.contains(QStringLiteral("Sheet not saved: sheet"))) << log.toStdString();
                   EXPECT_TRUE(log.contains(QStringLiteral("Stop Scan: ")));
                 }});
    c.push_back({"an overwrite question", {},
                 [](const RunPlace& place) { KeptFile(place.dir + QStringLiteral("/other.qz6"), "the operator's own"); },
                 [](CPellaro6App& app, const RunPlace& place, int& stage) {
                   if (stage == 0 && ScanSettingsView(app)) {
                     stage = 1;
                     Choose(app, ID_FILE_SAVE_AS);
                   } else if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); stage == 1 && dialog) {
                     stage = 2;
                     dialog->selectFile(place.dir + QStringLiteral("/other.qz6"));
                     QTimer::singleShot(0, dialog, &QDialog::accept);
                   }
                 },
                 [](CPellaro6App&, int stage) { return stage == 2 && ModalBox(); },
                 [](const RunPlace& place) { ExpectKept(place.dir + QStringLiteral("/other.qz6")); }});
    c.push_back({"環境設定", {}, {},
                 [](CPellaro6App& app, const RunPlace&, int& stage) {
                   if (stage != 0 || !ScanSettingsView(app)) return;
                   stage = 1;
                   Choose(app, ID_ENV_SETTINGS);
                 },
                 [](CPellaro6App&, int) { return dynamic_cast<CEnvSet*>(QApplication::activeModalWidget()) != nullptr; },
                 {}});
    for (int page = 0; page < 6; ++page) c.push_back(WizardOn(page));
    c.push_back(CheckinWithItsQuestionUp("the check-in's question at the program's end, a page each", false));
    c.push_back(CheckinWithItsQuestionUp("the check-in's question at the program's end, collecting pages", true));
    c.push_back({"a file dialog", {}, {},
                 [](CPellaro6App& app, const RunPlace&, int& stage) {
                   if (stage != 0 || !ScanSettingsView(app)) return;
                   stage = 1;
                   Choose(app, ID_FILE_OPEN);
                 },
                 [](CPellaro6App&, int) { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
                 {}});
    c.push_back({"the print dialog", {}, [](const RunPlace& place) { MarkedSheet(ImageFile(place), 40); },
                 [](CPellaro6App& app, const RunPlace& place, int& stage) {
                   if (ScanSettingsView(app)) OnTheImage(app, place, stage, ID_FILE_PRINT);
                 },
                 [](CPellaro6App&, int) { return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr; },
                 {}});
    c.push_back({"the processing box of the join at the run's end", {}, {},
                 [](CPellaro6App& app, const RunPlace&, int& stage) { StopTheRunOnceItWaits(app, stage); },
                 [](CPellaro6App&, int stage) { return stage == 2 && Shown<CProgDlg>(); },
                 ExpectTheRunsPagesJoined});
    c.push_back({"the processing box of an editor save", {}, [](const RunPlace& place) { MarkedSheet(ImageFile(place), 40); },
                 [](CPellaro6App& app, const RunPlace& place, int& stage) {
                   if (ScanSettingsView(app)) OnTheImage(app, place, stage, ID_FILE_SAVE);
                 },
                 [](CPellaro6App&, int stage) { return stage == 2 && Shown<CProgDlg>(); },
                 [](const RunPlace& place) {
                   EXPECT_EQ(GetImagePageCount(ImageFile(place)), 1);
                   EXPECT_EQ(InkWidth(ImageFile(place), 1), 40);
                 }});
    c.push_back({"the log list's join", [](CScanParam& p) { p.multipage = 0; },
                 [](const RunPlace& place) {
                   QByteArray log;
                   for (int k = 1; k <= kLogRows; ++k) {
                     const QString name = QStringLiteral("r%1.tif").arg(k, 2, 10, QLatin1Char('0'));
                     MarkedSheet(place.Out() + u'/' + name, uint32_t(k));
                     log += QStringLiteral("%1,%2,A1,OK,A1,,\r\n").arg(k, 4, 10, QLatin1Char('0')).arg(name).toLatin1();
                   }
                   ASSERT_TRUE(WriteAll(place.Document() + QStringLiteral(".log"), log));
                   KeptFile(JoinTarget(place), ReadAll(MarkedSheet(place.dir + QStringLiteral("/own.tif"), 7)));
                 },
                 [](CPellaro6App& app, const RunPlace& place, int& stage) {
                   CScanPrefView* view = ScanSettingsView(app);
                   if (stage != 0 || !view || view->m_pLogListCtrl->GetItemCount() != kLogRows) return;
                   stage = 1;
                   static CScriptedFileDialogs* dialogs = new CScriptedFileDialogs;  // for the rest of the run
                   dialogs->PushAnswer(JoinTarget(place));
                   for (int r = 0; r < kLogRows; ++r) view->m_pLogListCtrl->SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
                   QTimer::singleShot(0, view, [view] { view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE); });
                 },
                 [](CPellaro6App& app, int stage) { return stage == 1 && app.MainFrame()->StatusProgress()->isVisible(); },
                 [](const RunPlace& place) {
                   // Stopped with the target as it was, or, when the rows were done before the
                   // window was served again, joined whole.
                   if (ReadAll(JoinTarget(place)) == ReadAll(JoinTarget(place) + QStringLiteral(".before"))) return;
                   QList<int> marks, expected;
                   for (int k = 1; k <= kLogRows; ++k) expected << k;
                   for (int k = 1; k <= GetImagePageCount(JoinTarget(place)); ++k) marks << InkWidth(JoinTarget(place), k);
                   EXPECT_EQ(marks, expected);
                 }});
    c.push_back({"a scan stop in progress", {}, {},
                 [](CPellaro6App& app, const RunPlace&, int& stage) { StopTheRunOnceItWaits(app, stage); },
                 // In the Stop's wait, or in the join it serves there once the run has ended.
                 [](CPellaro6App& app, int stage) { return stage == 2 && app.m_bStopPending; },
                 ExpectTheRunsPagesJoined});
    return c;
  }();
  return cases;
}

// The program of `place`, once it waits in the loop `loop`.
std::unique_ptr<QProcess> StartInLoop(const RunPlace& place, const QString& loop, std::function<void()> modifier = {}) {
  return StartChild(place, "WaitsInALoopUntilItIsEnded", {{QString::fromLatin1(kLoopVariable), loop}}, "in the loop",
                    std::move(modifier));
}

// The child's signal has ended it, after the program's objects were gone in order.
void ExpectEndedBy(QProcess& child, int signal) {
  ASSERT_TRUE(child.waitForFinished(60000)) << "still running 60 s after the signal";
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(child.exitCode(), signal);  // not a crash of its own
  const QByteArray said = child.readAllStandardOutput();
  EXPECT_TRUE(said.contains("ended in order")) << said.constData();
}

}  // namespace

// Where the operator moved the main window.
QRect MovedPlace() { return QRect(137, 111, 900, 640); }

// The program the tests below start: drives into the loop its case names, says so, waits there
// until a signal has come, and runs until something ends it. Skipped unless started so.
TEST(SessionEndChild, WaitsInALoopUntilItIsEnded) {
  const QByteArray dir = qgetenv(kChildVariable);
  const QString loop = qEnvironmentVariable(kLoopVariable);
  if (dir.isEmpty()) GTEST_SKIP() << "the program of the session end tests, run by them";
  const RunPlace place{QFile::decodeName(dir), false};
  const LoopCase* chosen = nullptr;
  for (const LoopCase& c : LoopCases())
    if (loop == QString::fromUtf8(c.name)) chosen = &c;
  if (loop == QLatin1String("the window")) {
    static const LoopCase window{"the window", {}, {}, [](CPellaro6App&, const RunPlace&, int&) {},
                                 [](CPellaro6App& app, int) { return ScanSettingsView(app) && app.MainFrame()->isVisible(); }, {}};
    chosen = &window;
  }
  if (loop == QLatin1String("the moved window")) {
    static const LoopCase moved{"the moved window", {},
                                [](const RunPlace& place) {
                                  // The settings where the parent finds them, as they are so far.
                                  const QString root = place.dir + QStringLiteral("/profile");
                                  QDir().mkpath(root);
                                  const QString was = qEnvironmentVariable("PELLARO6_PROFILE_ROOT");
                                  for (const QString& name : QDir(was).entryList(QDir::Files))
                                    QFile::copy(was + u'/' + name, root + u'/' + name);
                                  CProfile::SetRoot(root);
                                },
                                [](CPellaro6App& app, const RunPlace&, int& stage) {
                                  if (stage != 0 || !ScanSettingsView(app) || !app.MainFrame()->isVisible()) return;
                                  stage = 1;
                                  app.MainFrame()->showNormal();
                                  app.MainFrame()->setGeometry(MovedPlace());
                                },
                                [](CPellaro6App& app, int stage) {
                                  return stage == 1 && app.MainFrame()->geometry().topLeft() == MovedPlace().topLeft();
                                },
                                {}};
    chosen = &moved;
  }
  ASSERT_NE(chosen, nullptr) << loop.toStdString();
  PrepareChild(place, chosen->tweak);
  if (chosen->files) chosen->files(place);
  int stage = 0;
  RunChild(place, [&](CPellaro6App& app, bool& stop) {
    if (!chosen->inLoop(app, stage)) {
      chosen->operate(app, place, stage);
      return;
    }
    stop = true;
    std::printf("in the loop\n");
    std::fflush(stdout);
    QElapsedTimer waited;
    waited.start();
    while (!CaughtEndSignal() && waited.elapsed() < 60000) QThread::msleep(1);
  });
}

// SIGTERM and SIGHUP inside each loop: the program ends by the signal within seconds, without a
// crash, with nothing asked; what it would have asked about stays as it was, what a run filed is
// joined, and work that was stopped leaves its output as it was.
TEST(SessionEnd, ASignalInsideAnyLoopEndsTheProgramWithItsOutputsWhole) {
  int n = 0;
  for (const LoopCase& c : LoopCases()) {
    ++n;
    for (const int signal : {SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(c.name) + (signal == SIGTERM ? ", SIGTERM" : ", SIGHUP"));
      const RunPlace place{MakeTestDir(QStringLiteral("loop-%1-%2").arg(n).arg(signal)), false};
      auto child = StartInLoop(place, QString::fromUtf8(c.name));
      if (child->state() != QProcess::Running) continue;
      const QByteArray document = ReadAll(place.Document());
      ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), signal), 0);
      ExpectEndedBy(*child, signal);
      EXPECT_EQ(ReadAll(place.Document()), document);  // nothing saved without the operator
      if (c.check) c.check(place);
    }
  }
}

// A terminal that closes with the session sends SIGHUP and then SIGTERM: the second signal, in
// the ordered end of the first, cuts nothing. The settings keep where the operator moved the
// window, and the program's work folder is gone.
TEST(SessionEnd, ASecondSignalDuringTheEndLetsTheEndFinish) {
  for (const int pauseMs : {0, 30, 150}) {
    SCOPED_TRACE(pauseMs);
    const RunPlace place{MakeTestDir(QStringLiteral("second-signal-%1").arg(pauseMs)), false};
    auto child = StartInLoop(place, QStringLiteral("the moved window"));
    ASSERT_EQ(child->state(), QProcess::Running);
    const pid_t pid = static_cast<pid_t>(child->processId());
    ASSERT_EQ(::kill(pid, SIGHUP), 0);
    QThread::msleep(pauseMs);
    ::kill(pid, SIGTERM);
    // However far apart, a busy machine may deliver both before the program looks: either ends
    // it, once its end is done. What counts is that end, checked below.
    ASSERT_TRUE(child->waitForFinished(15000)) << "still running 15 s after the signals";
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(child->exitCode() == SIGHUP || child->exitCode() == SIGTERM) << child->exitCode();
    EXPECT_TRUE(child->readAllStandardOutput().contains("ended in order"));

    CProfile::SetRoot(place.dir + QStringLiteral("/profile"));
    const auto stored = CProfile::GetBinary(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("WindowPosition"));
    CProfile::SetRoot(QString());
    ASSERT_TRUE(stored.has_value());
    const auto placement = CWindowPlacement::Decode(*stored);
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(QPoint(placement->normal[0], placement->normal[1]), MovedPlace().topLeft());
    const QString work = place.Data() + QStringLiteral("/Quorvane/Pellaro1.0/log/work");
    EXPECT_TRUE(QDir(work).entryList({QStringLiteral("p*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
  }
}

// Started with SIGHUP ignored (nohup, or a shell that ignores it), the program takes no SIGHUP
// for a request to end: the SIGTERM that follows is what ends it.
TEST(SessionEnd, AProgramStartedWithSigHupIgnoredKeepsRunningAfterASigHup) {
  const RunPlace place{MakeTestDir(QStringLiteral("nohup")), false};
  auto child = StartInLoop(place, QStringLiteral("the window"), [] { ::signal(SIGHUP, SIG_IGN); });
  ASSERT_EQ(child->state(), QProcess::Running);
  const pid_t pid = static_cast<pid_t>(child->processId());
  // With its window up, the program still ignores SIGHUP, as the system reports it.
  const QString status = QString::fromLatin1(ReadAll(QStringLiteral("/proc/%1/status").arg(pid)));
  const qulonglong ignored = status.section(QStringLiteral("SigIgn:\t"), 1).section(u'\n', 0, 0).toULongLong(nullptr, 16);
  EXPECT_TRUE(ignored & (1ull << (SIGHUP - 1))) << status.toStdString();
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ExpectEndedBy(*child, SIGTERM);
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
  CNextStart start(place);
  CScriptedUIServices& ui = start.ui;
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  const auto restore = qScopeGuard([] { XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString()); });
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

  CNextStart start(place);
  CScriptedUIServices& ui = start.ui;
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
// operator is closed as cancelled, and the request is answered only once nothing goes on any
// more (here a Stop the operator began, whose wait ends a moment later), with the event loops
// told to end once.
TEST(SessionEnd, TheSessionManagersRequestIsAnsweredOnceTheWorkHasEnded) {
  CAppStateScope scope;
  CAppState& app = scope.state();
  app.m_bStopPending = 1;
  QTimer::singleShot(300, [&app] { app.m_bStopPending = 0; });
  QMessageBox box(QMessageBox::Question, QStringLiteral("Pellaro 1.1"), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &box);

  CSessionEnd end(app);
  int exits = 0;
  end.SetExitForTests([&exits] { ++exits; });
  end.OnCommitData(60000);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(app.m_bStopPending.load(), 0);
  EXPECT_EQ(exits, 1);
  end.Request();  // once
  QTest::qWait(200);
  EXPECT_EQ(exits, 1);
}

namespace {

// A start whose operator is a session's end: the first box it shows is closed by the end.
class CEndedAtFirstBox : public CScriptedUIServices {
 public:
  int MessageBox(const QString& text, unsigned type) override {
    CScriptedUIServices::MessageBox(text, type);
    SetProgramEnding(true);
    return IDCANCEL;
  }
};

// A CSV job set `title` of a row per sheet, each row's output going to `out`, checked in
// whole and kept by a logout: row k's page the sheet marked k.
void KeepACheckin(const QString& title, const QString& out) {
  CCSVWizardData data;
  for (int k = 1; k <= kSheets; ++k) data.m_csvLines << QStringLiteral("図面%1,%1").arg(k);
  data.m_strProgressFileName = title + QStringLiteral(".csv");
  data.m_fileNameColumnSelect[0] = 1;
  data.m_progressColumnSelect[1] = 1;
  data.m_strResultExt = QStringLiteral(".att");
  struct : IProgressSetQuestions {
    int AskOverwrite(const QString&) override { return 5; }
    bool AskNewName(QString*) override { return false; }
  } answers;
  ASSERT_EQ(data.WriteProgressFileSet(answers), 1);
  const QString jobPath = data.ProgressFilePath().chopped(3) + QStringLiteral("prm");
  CScanjob job(jobPath);
  ASSERT_TRUE(job.LocksHeld());
  job.SetOutputFolder(out);
  CCheckinjob jobs;
  BuildCheckinList(job, jobs);
  ASSERT_EQ(jobs.GetSize(), kSheets);
  for (int i = 0; i < jobs.GetSize(); ++i) {
    jobs.GetJob(i)->scannedFiles << MarkedSheet(out + QStringLiteral("/../%1-%2.tif").arg(title).arg(i), uint32_t(Mark(i + 1)));
    jobs.GetJob(i)->state = JOBSTATE_DONE;
  }
  ASSERT_TRUE(jobs.KeepCheckedInPages(jobPath, out, 0));
  jobs.LeaveKeptPages();
  // The run's work folder goes at the next start: the kept pages are then the only ones.
  for (int i = 0; i < jobs.GetSize(); ++i) QFile::remove(jobs.GetJob(i)->scannedFiles.first());
}

// The marks of the outputs in `out`, row by row.
QList<int> OutputMarks(const QString& out) {
  QList<int> marks;
  for (int k = 1; k <= kSheets; ++k) marks << InkWidth(out + QStringLiteral("/図面%1.tif").arg(k), 1);
  return marks;
}

QString WrittenNotice(const QString& title, const QString& out) {
  return QStringLiteral("CSV連携のジョブ「%1」で前回の終了時にチェックインしていた %2 件（%2 ページ）を %3 に保存しました。")
      .arg(title)
      .arg(kSheets)
      .arg(out);
}

}  // namespace

// What a start could not tell because the program ended first is told by the next start only as
// far as it is still true: a start ended with its box about pages it could not write carries no
// word that they wait, and the next start, which writes them, says so alone. What a start did
// and could not tell is told once by the next.
TEST(SessionEnd, ANoticeCarriedToTheNextStartIsTrueWhenItIsShown) {
  const QString dir = MakeTestDir(QStringLiteral("carried notice"));
  const QString untold = GetWaitingPagesFolder() + QStringLiteral("untold.txt");
  const auto restore = qScopeGuard([] {
    SetNoFreeEntriesForTests(QString());
    SetProgramEnding(false);
    SetUIServices(nullptr);
  });

  const QString out = dir + QStringLiteral("/out");
  ASSERT_TRUE(QDir().mkpath(out));
  KeepACheckin(QStringLiteral("carried"), out);
  {  // The output folder takes no file: the start's 1010 is up when the session ends.
    CEndedAtFirstBox ui;
    SetUIServices(&ui);
    SetNoFreeEntriesForTests(out);
    CPellaro6App app;
    app.JoinWaitingPages();
    SetNoFreeEntriesForTests(QString());
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1010));
    ASSERT_EQ(ReadKeptCheckins().size(), 1);
    SetUIServices(nullptr);
    SetProgramEnding(false);
  }
  {  // The next start writes them and says so, and nothing that is no longer true.
    CScriptedUIServices ui;
    SetUIServices(&ui);
    CPellaro6App app;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, WrittenNotice(QStringLiteral("carried"), out));
    EXPECT_EQ(OutputMarks(out), ExpectedMarks());
    EXPECT_TRUE(ReadKeptCheckins().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(untold));
    SetUIServices(nullptr);
  }

  // Another job's kept pages, written by a start that ends before its notice is up.
  const QString told = dir + QStringLiteral("/told");
  ASSERT_TRUE(QDir().mkpath(told));
  KeepACheckin(QStringLiteral("told"), told);
  {
    CScriptedUIServices ui;
    SetUIServices(&ui);
    SetProgramEnding(true);
    CPellaro6App app;
    app.JoinWaitingPages();
    SetProgramEnding(false);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_EQ(OutputMarks(told), ExpectedMarks());
    EXPECT_EQ(QString::fromUtf8(ReadAll(untold)), WrittenNotice(QStringLiteral("told"), told));
    SetUIServices(nullptr);
  }
  for (int start = 0; start < 2; ++start) {
    CScriptedUIServices ui;
    SetUIServices(&ui);
    CPellaro6App app;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), start == 0 ? 1u : 0u);
    if (start == 0) {
      EXPECT_EQ(ui.Messages()[0].text, WrittenNotice(QStringLiteral("told"), told));
    }
    SetUIServices(nullptr);
  }
}

// The start's own question whether to replace a file of the user's at a kept row's output name,
// in the program's window. A logout while it is up closes it as cancelled: the row's page stays
// kept, the row stays not done, and the start carries only what it wrote. The operator's "いいえ"
// gives the page up, as the check-out's does; the notice names the row.
TEST(SessionEnd, TheStartsOverwriteQuestionClosedByALogoutKeepsThePage) {
  const QString dir = MakeTestDir(QStringLiteral("start question"));
  const QString untold = GetWaitingPagesFolder() + QStringLiteral("untold.txt");
  const auto restore = qScopeGuard([] { SetUIServices(nullptr); });
  for (const bool logout : {true, false}) {
    SCOPED_TRACE(logout ? "a logout" : "the operator's いいえ");
    const QString title = logout ? QStringLiteral("question-logout") : QStringLiteral("question-no");
    const QString out = dir + u'/' + title;
    ASSERT_TRUE(QDir().mkpath(out));
    KeepACheckin(title, out);
    const QString users = out + QStringLiteral("/図面1.tif");
    MarkedSheet(users, 99);
    const QString folder = ReadKeptCheckins().value(0).folder;
    {
      CPellaro6App app;
      app.m_bNotReady = 0;
      app.CreateMainWindow();
      app.MainFrame()->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(app.MainFrame(), 30000));
      CSessionEnd end(app);
      end.SetExitForTests([] {});
      bool asked = false;
      QTimer answer;
      answer.callOnTimeout([&] {
        auto* dialog = dynamic_cast<CConfirmOWDlg*>(QApplication::activeModalWidget());
        if (!dialog || asked) return;
        asked = true;
        EXPECT_EQ(GetDlgItemAs<QLabel>(dialog, CConfirmOWDlg::IDC_MESSAGE)->text(), LoadStringRes(3507) + QStringLiteral("図面1.tif"));
        if (logout) end.Request();
        else GetDlgItemAs<QPushButton>(dialog, IDCANCEL)->click();
      });
      answer.start(20);
      app.JoinWaitingPages();
      answer.stop();
      EXPECT_TRUE(asked);
      EXPECT_EQ(InkWidth(users, 1), 99);
      for (int k = 2; k <= kSheets; ++k) EXPECT_EQ(InkWidth(out + QStringLiteral("/図面%1.tif").arg(k), 1), Mark(k)) << k;
      EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/図面1.att")));
      const QString written = QStringLiteral("CSV連携のジョブ「%1」で前回の終了時にチェックインしていた 3 件（3 ページ）を %2 に保存しました。").arg(title, out);
      if (logout) {
        EXPECT_EQ(QString::fromUtf8(ReadAll(untold)), written);
        ASSERT_EQ(ReadKeptCheckins().size(), 1);
        const CKeptCheckin kept = ReadKeptCheckins()[0];
        EXPECT_EQ(kept.folder, folder);
        ASSERT_EQ(kept.rows.size(), 1);
        EXPECT_EQ(kept.rows[0].saveName, QStringLiteral("図面1"));
        EXPECT_EQ(InkWidth(kept.rows[0].pages.value(0), 1), Mark(1));
      } else {
        CNoticeBox* notice = nullptr;
        for (CNoticeBox* box : app.MainFrame()->findChildren<CNoticeBox*>())
          if (box->isVisible()) notice = box;
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->Text(), written + QStringLiteral("\n\n") +
                                      QStringLiteral("CSV連携のジョブ「%1」で前回チェックインした 1 件（「図面1」）は、保存先の同名のファイルを残したため"
                                                     "保存せず、そのページ（1 ページ）を削除しました。").arg(title));
        EXPECT_TRUE(ReadKeptCheckins().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(QFileInfo::exists(untold));
      }
      SetUIServices(nullptr);
    }
    if (!logout) continue;
    // The next start, the user's file moved away: the kept page is written, and the notice
    // tells both what the ended start did and what this one did.
    ASSERT_TRUE(QFile::rename(users, users + QStringLiteral(".moved")));
    CScriptedUIServices ui;
    SetUIServices(&ui);
    CPellaro6App app;
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text,
              QStringLiteral("CSV連携のジョブ「%1」で前回の終了時にチェックインしていた 3 件（3 ページ）を %2 に保存しました。\n\n"
                             "CSV連携のジョブ「%1」で前回の終了時にチェックインしていた 1 件（1 ページ）を %2 に保存しました。").arg(title, out));
    EXPECT_EQ(InkWidth(users, 1), Mark(1));
    EXPECT_TRUE(ReadKeptCheckins().isEmpty());
    SetUIServices(nullptr);
  }
}

// The program the test below starts: checks in the rows of a CSV job from the sheets of its feed
// and says so once every sheet is checked in; the run then waits for the next sheet until the
// program is killed. Skipped unless started so.
TEST(SessionEndChild, ChecksInUntilItIsKilled) {
  const QByteArray dir = qgetenv(kChildVariable);
  if (dir.isEmpty()) GTEST_SKIP() << "the program of the session end tests, run by them";
  const RunPlace place{QFile::decodeName(dir), false};
  const int sheets = qEnvironmentVariableIntValue("PELLARO6_CHECKIN_SHEETS");
  const bool multipage = qgetenv("PELLARO6_CHECKIN_MULTIPAGE") == "1";
  PrepareChild(place);
  int stage = 0;
  RunChild(place, [&](CPellaro6App& app, bool& stop) {
    if (!ScanSettingsView(app)) return;
    CChildFrame* frame = app.MainFrame()->ChildFrames().first();
    CScanPrefDoc& doc = frame->Document();
    auto* checkin = dynamic_cast<CCheckinFormView*>(frame->m_pCheckinView);
    if (stage == 0) {
      stage = 1;
      ShowCheckinOfTheRows(doc, place, multipage);
    } else if (stage == 1 && checkin && checkin->isVisible()) {
      stage = 2;
      checkin->m_freeTempSpace = [] { return quint64(1) << 40; };
      QTimer::singleShot(0, checkin, [checkin] { checkin->Start(); });
    } else if (stage == 2 && PagesCheckedIn(*doc.m_pCheckinjob, multipage) == sheets) {
      stop = true;
      std::printf("checked in\n");
      std::fflush(stdout);
    }
  });
}

// A kill during a check-in (a crash, the out-of-memory killer, a power cut, a logout whose
// manager gave up waiting): the next start writes every page checked in before it into the job's
// outputs, as the check-in's end would have, marks their rows done and tells it once; no kept
// page is left.
TEST(SessionEnd, AfterAKillDuringACheckinTheNextStartWritesEveryCheckedInPage) {
  const struct {
    const char* name;
    int sheets;
    bool multipage;
  } cases[] = {{"2 rows checked in", 2, false}, {"4 rows checked in", 4, false}, {"4 pages collected for a row", 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunPlace place{MakeTestDir(QStringLiteral("killed-checkin-%1-%2").arg(c.sheets).arg(c.multipage)), false};
    const QString feed = place.dir + QStringLiteral("/checkin-feed");
    QDir().mkpath(feed);
    for (int k = 1; k <= c.sheets; ++k) MarkedSheet(feed + QStringLiteral("/sheet%1.tif").arg(k), uint32_t(Mark(k)));
    auto child = StartChild(place, "ChecksInUntilItIsKilled",
                            {{QStringLiteral("PELLARO6_SCANNER_FEED"), feed},
                             {QStringLiteral("PELLARO6_CHECKIN_SHEETS"), QString::number(c.sheets)},
                             {QStringLiteral("PELLARO6_CHECKIN_MULTIPAGE"), c.multipage ? QStringLiteral("1") : QStringLiteral("0")}},
                            "checked in");
    ASSERT_EQ(child->state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(child->processId()), SIGKILL), 0);
    ASSERT_TRUE(child->waitForFinished(60000));
    ASSERT_TRUE(QDir(CheckinOut(place)).entryList(QDir::Files).isEmpty());

    // The next start of the same user: the killed run's work folder goes first, as it does.
    CNextStart start(place);
    CScriptedUIServices& ui = start.ui;
    CPellaro6App app;
    app.EmptyWorkFolders();
    app.JoinWaitingPages();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_TRUE(ui.Messages()[0].text.contains(QStringLiteral("drawings"))) << ui.Messages()[0].text.toStdString();
    const int outputs = c.multipage ? 1 : c.sheets;
    if (c.multipage) {
      EXPECT_EQ(MarksOf(CheckinOut(place) + QStringLiteral("/図面1.tif"), false), ExpectedMarks());
    } else {
      for (int k = 1; k <= c.sheets; ++k) {
        const QString out = CheckinOut(place) + QStringLiteral("/図面%1.tif").arg(k);
        EXPECT_EQ(MarksOf(out, false), QList<int>{Mark(k)}) << out.toStdString();
      }
    }
    EXPECT_FALSE(QFileInfo::exists(CheckinOut(place) + QStringLiteral("/図面%1.tif").arg(outputs + 1)));
    const QString results = QStringDecoder("Shift_JIS").decode(
        ReadAll(place.Data() + QStringLiteral("/Quorvane/Pellaro1.0/job/inprogress/drawings.csv")));
    EXPECT_EQ(results.count(QStringLiteral(",完了")), outputs) << results.toStdString();
    ui.Clear();
    app.JoinWaitingPages();
    EXPECT_TRUE(ui.Messages().empty());
    const QString kept = place.Data() + QStringLiteral("/Quorvane/Pellaro1.0/job/kept");
    EXPECT_TRUE(QDir(kept).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  }
}
