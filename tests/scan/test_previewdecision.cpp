// The preview road through the simulated scanner: further sheets are read while the operator
// looks at a page, the decision is carried out, queued pages follow in order, and nothing read
// is dropped without the operator hearing of it.

#include <QDir>
#include <QFileInfo>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/tiffappend.h"
#include "platform/codepage.h"
#include "settings/lprrecords.h"
#include "pageworktestsupport.h"
#include "sheetfixtures.h"

namespace {

class PreviewRoad : public ScanBench {
 protected:
  void SetUp() override {
    ScanBench::SetUp();
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    UseInstallationWithTools(dir + QStringLiteral("/install"));
    out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    CScanParam& p = m_view.m_param;
    p.sizeMode = 3;
    p.freeWidth = 105;
    p.freeLength = 148;
    p.resolution = 100;
    p.previewEachPage = 1;
    p.SetOutputFolder(out);
    Names({"a", "b", "c", "d"});
    m_view.m_withPreview = true;
    m_view.m_beforeWork = [this](CUSBKORVEL& s) { m_read << ReadAll(s.m_strPageFile); };
    // The operator decides once every fed sheet has been read.
    preview().m_decideWhen = [] { return daisim::SheetsLeft() == 0; };
    QFile::remove(GetLogFolder() + QStringLiteral("joblog1.log"));
  }
  CFakePreview& preview() { return m_view.m_preview; }
  void Names(const QStringList& names) {
    CScanParam& p = m_view.m_param;
    p.fileNames = p.secondNames = names;
    p.nameCount = int(names.size());
    p.currentRow = 0;
    m_view.m_port.SetStartNumberText(QStringLiteral("1"));
  }
  void Scan(int sheets) {
    for (int i = 0; i < sheets; ++i) daisim::AddSheet(105, 148);
    auto s = std::make_unique<CUSBKORVEL>(&App(), &m_clock);
    s->m_pOwnerView = &m_view;
    s->Init();
    s->m_pCheckinJobs = m_view.CheckinJobs();
    App().m_bScanning = 1;
    s->RunScan();
    s->StopScan();
    readAhead = s->m_nReadAheadSheets;
  }
  QStringList Outputs() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
  QStringList ResultColumn() const {
    QStringList column;
    for (const QStringList& row : m_view.m_port.m_rows) column << row.value(3);
    return column;
  }
  int MaxPending() const {
    int n = 0;
    for (int c : m_view.m_pendingCounts) n = std::max(n, c);
    return n;
  }

  CWorkflowOwner m_view;
  QList<QByteArray> m_read;
  QString dir, out;
  int readAhead = 0;
};

TEST_F(PreviewRoad, SheetsReadWhileTheFirstIsShownFollowInOrderUnderTheirNames) {
  // The operator renames the first page in the preview; the name reaches the list.
  bool renamed = false;
  preview().m_onShow = [&] {
    if (!renamed) m_view.m_port.SetFileNameListText(0, 1, QStringLiteral("renamed"));
    renamed = true;
  };
  Scan(4);
  EXPECT_EQ(readAhead, 3);
  EXPECT_EQ(MaxPending(), 3);
  EXPECT_EQ(m_view.m_pendingCounts.back(), 0);
  EXPECT_EQ(preview().m_shown, (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(Outputs(), (QStringList{"b.tif", "c.tif", "d.tif", "renamed.tif"}));
  ASSERT_EQ(m_read.size(), 4);
  const QStringList order{"renamed.tif", "b.tif", "c.tif", "d.tif"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadAll(out + u'/' + order[i]), m_read[i]) << i;
  ASSERT_EQ(m_view.m_port.m_rows.size(), 4);
  EXPECT_EQ(m_view.m_port.m_rows[0].value(1), QStringLiteral("renamed.tif"));
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_EQ(App().m_bPageInProgress, 0);
  EXPECT_EQ(QDir(GetWorkDirectory()).entryList(QDir::Files), QStringList{});
}

TEST_F(PreviewRoad, ReadAgainIsRefusedWhileSheetsWaitAndReadsTheSheetAgainOtherwise) {
  preview().m_decisions = {2, 1, 1};
  Scan(2);
  EXPECT_EQ(Shown(), QStringList{Text(2041)});
  EXPECT_EQ(preview().m_shown, (QStringList{"a", "a", "b"}));  // the same page came back
  EXPECT_EQ(Count("daiReScan"), 0);
  EXPECT_EQ(Outputs(), (QStringList{"a.tif", "b.tif"}));

  daisim::Reset();
  m_ui.Clear();
  m_read.clear();
  preview().m_shown.clear();
  Names({"x", "y"});
  preview().m_decisions = {2, 1};
  Scan(1);
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_EQ(Count("daiReScan"), 1);
  EXPECT_EQ(preview().m_shown, (QStringList{"x", "x"}));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/x.tif")));
  EXPECT_EQ(m_read.size(), 2);
}

TEST_F(PreviewRoad, EveryPageSavedFromThePreviewGetsItsLprCopy) {
  App().m_lprServers[0].SetServer(QStringLiteral("host"));
  m_view.m_param.lprPrint = 1;
  struct Case {
    const char* what;
    QList<int> decisions;
  } cases[] = {
      {"save, save", {1, 1}},
      // The first page is shown again after its re-read was refused (the second sheet was read).
      {"refused re-read, save, save", {2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    m_read.clear();
    m_view.m_port.m_rows.clear();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    Names({"a", "b", "c"});
    preview().m_decisions = c.decisions;
    Scan(2);
    ASSERT_EQ(Outputs(), (QStringList{"a.tif", "b.tif"}));
    EXPECT_EQ(ResultColumn(), QStringList(2, Text(228)));
    App().TakeOverPendingLprJobs();
    QList<QByteArray> sent;
    for (ftpQueryList job; App().FirstWorkingLprJob(job); App().RemoveFirstWorkingLprJob()) {
      sent << ReadAll(job.File());
      QFile::remove(job.File());
    }
    EXPECT_EQ(sent, m_read);  // one copy of each page, in reading order
    EXPECT_EQ(QDir(GetWorkDirectory()).entryList(QDir::Files), QStringList{});
  }
}

TEST_F(PreviewRoad, APageSavedButNotFiledTakesTheOperatorBackToItsView) {
  // Two pages for one multi-page TIFF: the second cannot be appended.
  m_view.m_param.multipage = 1;
  Names({"a", "b"});
  m_view.m_param.secondNames = {"plan", "plan"};
  int shows = 0;
  preview().m_onShow = [&] {
    if (++shows == 2) SetTiffAppendFaultForTests(0);
  };
  Scan(2);
  SetTiffAppendFaultForTests(-1);
  EXPECT_EQ(Shown(), QStringList{Text(3536)});
  EXPECT_EQ(GetImagePageCount(out + QStringLiteral("/plan.tif")), 1);
  EXPECT_EQ(m_view.m_viewToTop, 1);
  EXPECT_EQ(m_view.m_toFront, 3);  // after each save, and again after the failed filing
  EXPECT_EQ(ResultColumn(), QStringList{Text(228)});
}

TEST_F(PreviewRoad, DoNotSaveKeepsTheNameForTheNextPageAndWritesNoLogRow) {
  preview().m_decisions = {4, 1};
  Scan(2);
  EXPECT_EQ(Outputs(), QStringList{"a.tif"});
  ASSERT_EQ(m_read.size(), 2);
  EXPECT_EQ(ReadAll(out + QStringLiteral("/a.tif")), m_read[1]);
  EXPECT_EQ(m_view.m_port.m_rows.size(), 1);
  EXPECT_EQ(preview().m_shown, (QStringList{"a", "a"}));
}

// A stop from the preview drops the page on screen and the sheets read ahead with their work
// files: the job log names each once, by its number in the run and the name it showed or would
// have been saved under, and the operator is asked to scan them again. The page on screen was
// not filed: its row is the one the next run starts at, in the settings as in the row box.
TEST_F(PreviewRoad, StopReadingKeepsTheShownPagesRowAndReportsTheSheetsNotSaved) {
  struct Case {
    const char* what;
    IScanOwner::Kind owner;
    int row, sheets;
    QList<int> decisions;
    int expectedRow;
    QStringList lines;
  };
  const auto scanSettings = IScanOwner::Kind::ScanPrefView, checkin = IScanOwner::Kind::CheckinView;
  const Case cases[] = {
      {"first page shown", scanSettings, 5, 3, {300}, 5,
       {"sheet 1 of the run, name f.tif", "sheet 2 of the run, name g.tif", "sheet 3 of the run, name h.tif"}},
      {"names run out", scanSettings, 7, 3, {300}, 7,
       {"sheet 1 of the run, name h.tif", "sheet 2 of the run, no name left", "sheet 3 of the run, no name left"}},
      {"nothing read ahead", scanSettings, 0, 1, {300}, 0, {"sheet 1 of the run, name a.tif"}},
      // The page on screen was itself read ahead while the first was shown.
      {"queued page shown", scanSettings, 0, 4, {1, 300}, 1,
       {"sheet 2 of the run, name b.tif", "sheet 3 of the run, name c.tif", "sheet 4 of the run, name d.tif"}},
      {"check-in", checkin, 0, 3, {300}, 0,
       {"sheet 1 of the run, name j1.tif", "sheet 2 of the run, name j2.tif", "sheet 3 of the run, name j3.tif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QFile::remove(GetLogFolder() + QStringLiteral("joblog1.log"));
    m_view.m_kind = c.owner;
    m_view.m_jobs.DeleteAll();
    for (int i = 0; i < 4; ++i) {
      auto job = std::make_unique<tagCheckin>();
      job->saveName = QStringLiteral("j%1").arg(i + 1);
      m_view.m_jobs.Add(std::move(job));
    }
    Names({"a", "b", "c", "d", "e", "f", "g", "h"});
    m_view.m_param.currentRow = c.row;
    m_view.m_port.SetStartNumberText(QString::number(c.row + 1));
    preview().m_decisions = c.decisions;
    Scan(c.sheets);
    EXPECT_EQ(m_view.m_param.currentRow, c.expectedRow);
    if (c.owner == scanSettings) EXPECT_EQ(m_view.m_port.StartNumberText(), QString::number(c.expectedRow + 1));
    EXPECT_EQ(Outputs(), c.decisions.size() > 1 ? QStringList{"a.tif"} : QStringList{});
    EXPECT_EQ(App().m_bScanning, 0);
    const QString log = cp932::Decode(ReadAll(GetLogFolder() + QStringLiteral("joblog1.log")));
    QStringList lines;
    for (const QString& line : log.split(u'\n'))
      if (const qsizetype at = line.indexOf(QStringLiteral("Sheet not saved: ")); at >= 0)
        lines << line.mid(at + 17).trimmed();
    EXPECT_EQ(lines, c.lines);
    EXPECT_FALSE(log.contains(GetWorkDirectory()));
    EXPECT_EQ(Shown(), QStringList{FormatStringRes(61500, QString::number(c.lines.size()))});
    EXPECT_EQ(QDir(GetWorkDirectory()).entryList(QDir::Files), QStringList{});
  }
}

TEST_F(PreviewRoad, ANameSavedAndHeldEarlierInTheRunBringsThePageBack) {
  Names({"a", "a", "c"});
  preview().m_decisions = {1, 1, 300};
  Scan(2);
  const QString target = QDir::toNativeSeparators(out + QStringLiteral("/a.tif"));
  // The operator stops with the second sheet on screen: it is not saved.
  EXPECT_EQ(Shown(), (QStringList{FormatStringRes(2519, target), FormatStringRes(61500, QStringLiteral("1"))}));
  EXPECT_EQ(preview().m_shown, (QStringList{"a", "a", "a"}));
  EXPECT_EQ(Outputs(), QStringList{"a.tif"});
  ASSERT_EQ(m_read.size(), 2);
  EXPECT_EQ(ReadAll(out + QStringLiteral("/a.tif")), m_read[0]);
}

TEST_F(PreviewRoad, ASheetThatFailsWhileAPageIsShownLeavesThatPageToBeSaved) {
  // The sheet after the shown page is a damaged file: refused when it is fed, or breaking off
  // during its transfer. The operator saves the shown page once every sheet was tried.
  const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4);
  struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"an interlaced PNG of 1,000,000 x 1,000,000", PngFile(1000000, 1000000, true, idat)},
      {"a PNG whose data ends after a few rows", PngFile(800, 1100, false, idat)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    m_read.clear();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    Names({"a", "b", "c"});
    const QString hostile = dir + QStringLiteral("/hostile.png");
    ASSERT_TRUE(WriteAll(hostile, c.bytes));
    daisim::AddSheet(105, 148);
    daisim::AddSheetFile(hostile.toStdString());
    m_ui.PushAnswer(IDNO);  // a sheet that breaks off asks whether to go on: the shown page is saved all the same
    Scan(1);
    EXPECT_EQ(Shown(), QStringList{Text(1035)});
    EXPECT_EQ(readAhead, 1);
    EXPECT_EQ(Outputs(), (QStringList{"a.tif", "b.tif"}));
    ASSERT_EQ(m_read.size(), 2);
    EXPECT_EQ(ReadAll(out + QStringLiteral("/a.tif")), m_read[0]);
    EXPECT_EQ(QDir(GetWorkDirectory()).entryList(QDir::Files), QStringList{});
  }
}

TEST_F(PreviewRoad, AutoSaveSavesTheShownPageAsSoonAsTheNextSheetStarts) {
  App().m_bAutoSavePreview = 1;
  preview().m_decideWhen = [] { return false; };  // the operator never clicks
  Scan(3);
  // The first two pages are saved as their successors start; the last waits for an operator
  // who never comes, until the scanner is released.
  EXPECT_EQ(Outputs(), (QStringList{"a.tif", "b.tif"}));
  EXPECT_EQ(preview().m_requests.count(QStringLiteral("request save")), 2);
}

TEST_F(PreviewRoad, AFailedWriteBackSavesThePageAsReadAndSaysSo) {
  m_view.m_param.autoDeskew = 1;  // a correction marks the page changed
  preview().m_writeBackFails = true;
  Scan(1);
  EXPECT_EQ(Shown(), QStringList{Text(61501)});
  ASSERT_EQ(m_read.size(), 1);
  EXPECT_EQ(ReadAll(out + QStringLiteral("/a.tif")), m_read[0]);
  EXPECT_EQ(m_view.m_port.m_rows.size(), 1);
}

TEST_F(PreviewRoad, APreviewThatCanNoLongerDecideEndsTheRun) {
  preview().m_decideWhen = [] { return false; };
  preview().m_lost = true;
  Scan(2);
  EXPECT_EQ(App().m_bScanning, 0);
  EXPECT_EQ(Outputs(), QStringList{});
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(PreviewRoad, TheOperatorsCorrectionsReachTheLog) {
  preview().m_deskewApplied = 1;
  preview().m_despeckleApplied = 1;
  preview().m_despeckleIndex = 4;
  Scan(1);
  ASSERT_EQ(m_view.m_port.m_rows.size(), 1);
  const QStringList row = m_view.m_port.m_rows[0];
  EXPECT_TRUE(row.contains(Text(61426)));
  EXPECT_TRUE(row.contains(QStringLiteral("5x5")));
}

TEST_F(PreviewRoad, CheckinSkipPassesTheJobOverButNotOneCollectingPages) {
  struct Case {
    const char* what;
    int multipage, jobs, sheets;
    QList<int> decisions;
    int skips;
    QStringList shown, messages;
    QList<int> states;
  };
  const QString dropped = FormatStringRes(61500, QStringLiteral("1"));
  const Case cases[] = {
      {"skip, next job saved", 0, 2, 2, {4, 1}, 1, {"j1", "j2"}, {}, {JOBSTATE_SKIPPED, JOBSTATE_DONE}},
      // No job left after the skip: the run ends and the sheet read ahead is reported.
      {"skip of the last job", 0, 1, 2, {4}, 1, {"j1"}, {dropped}, {JOBSTATE_SKIPPED}},
      // A multi-page job cannot be skipped: the page comes back and is then filed.
      {"multi-page refusal", 1, 1, 1, {4, 1}, 0, {"j1", "j1"}, {Text(2045)}, {JOBSTATE_NOTDONE}},
  };
  m_view.m_kind = IScanOwner::Kind::CheckinView;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    m_view.m_jobs.DeleteAll();
    m_view.m_skips = 0;
    preview().m_shown.clear();
    m_view.m_param.multipage = c.multipage;
    for (int i = 0; i < c.jobs; ++i) {
      auto job = std::make_unique<tagCheckin>();
      job->saveName = QStringLiteral("j%1").arg(i + 1);
      m_view.m_jobs.Add(std::move(job));
    }
    preview().m_decisions = c.decisions;
    Scan(c.sheets);
    EXPECT_EQ(m_view.m_skips, c.skips);
    EXPECT_EQ(preview().m_shown, c.shown);
    EXPECT_EQ(Shown(), c.messages);
    for (int i = 0; i < c.jobs; ++i) EXPECT_EQ(m_view.m_jobs.GetJob(i)->state, c.states[i]) << i;
    EXPECT_EQ(App().m_bScanning, 0);
    EXPECT_EQ(Outputs(), QStringList{});  // check-in pages wait for the check-out
  }
  EXPECT_EQ(m_view.m_jobs.GetJob(0)->collectedPages.size(), 1);
}

}  // namespace
