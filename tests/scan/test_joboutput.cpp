// The output of CSV-linked jobs: which rows become jobs, what a check-out writes, in which
// order, and what stays written and marked when a job fails.

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "endedrun.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/xdwdecoder.h"
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "platform/codepage.h"
#include "platform/endsignals.h"
#include "platform/safefile.h"
#include "resources/stringtable.h"
#include "scan/joboutput.h"
#include "scan/scanoutputformats.h"
#include "scantestsupport.h"
#include "markedsheets.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"
#include "settings/keptcheckin.h"
#include "settings/scanjob.h"
#include "pdffixtures.h"
#include "tiffpeers.h"
#include "tracedcalls.h"

namespace {

const QString kDone = QStringLiteral("完了");
const QString kNotDone = QStringLiteral("未実施");

class JobOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    out = dir + QStringLiteral("/out");
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  }
  void TearDown() override {
    SetUIServices(nullptr);
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }

  // A job set "job.*" whose result list has the rows (save name, status), one instruction row
  // each; outputs go to `out` as TIFF (or `outputFormat`). The result file holds the saved name.
  // `rawResult`, when given, is the result list's file as it stands.
  std::unique_ptr<CScanjob> MakeJob(const QList<QPair<QString, QString>>& rows, bool perOutput, bool results = true,
                                    const QByteArray& resultExt = ".att", const QByteArray& rawResult = {},
                                    int outputFormat = 0) {
    CcsvtempleteRec tpl;
    tpl.SetInt(CcsvtempleteRec::kOffWriteResultFiles, results ? 1 : 0);
    tpl.SetInt(CcsvtempleteRec::kOffResultPerOutput, perOutput ? 1 : 0);
    tpl.SetInt(CcsvtempleteRec::kOffOutputSavedName, 1);
    QByteArray image = tpl.Image();
    image.replace(CcsvtempleteRec::kOffResultExt, 8, resultExt.leftJustified(8, '\0'));
    EXPECT_TRUE(tpl.Load(image));
    tpl.SetInt(CcsvtempleteRec::kOffOutputLabel, 0);
    QByteArray bytes("PRM1");
    bytes += tpl.Image();
    bytes += QByteArray(4, '\0');  // empty label
    QByteArray text, result;
    for (const auto& r : rows) {
      text += cp932::Encode(r.first + QStringLiteral("\r\n"));
      result += cp932::Encode(r.first + u',' + r.second + QStringLiteral("\r\n"));
    }
    if (!rawResult.isEmpty()) result = rawResult;
    text += "[HEADERDATA_KL51]\r\nname\r\n";
    bytes += text;
    EXPECT_TRUE(WriteAll(Path(QStringLiteral("job.prm")), bytes));
    CScanParam param;
    param.SetOutputFolder(out);
    param.outputFormat = outputFormat;
    EXPECT_TRUE(param.SaveToFile(Path(QStringLiteral("job.qz6"))));
    EXPECT_TRUE(WriteAll(Path(QStringLiteral("job.csv")), result));
    auto job = std::make_unique<CScanjob>(Path(QStringLiteral("job.prm")));
    if (resultExt == ".att") EXPECT_TRUE(job->LocksHeld());
    return job;
  }
  // A scanned page for each job of the list, the jobs in `states`.
  void Scan(CCheckinjob& jobs, const QList<int>& states) {
    for (int i = 0; i < jobs.GetSize(); ++i) {
      const QString page = Path(QStringLiteral("page%1.tif").arg(i));
      RefPage p = RefPage::Make(64, 20, 1, 1, PHOTOMETRIC_MINISWHITE);
      p.data[0] = uint8_t(i + 1);
      WriteRefTiff(page, {p});
      jobs.GetJob(i)->scannedFiles << page;
      jobs.GetJob(i)->state = states.value(i);
    }
  }

  CAppStateScope m_state;
  CScriptedUIServices m_ui;
  CScanOutputFormats m_formats;
  QString dir, out;
};

TEST_F(JobOutput, OnlyRowsExactlyNotDoneBecomeJobs) {
  auto job = MakeJob({{"a", kDone}, {"b", kNotDone}, {"c", kNotDone + u' '}, {"d", kNotDone}}, true);
  CCheckinjob jobs;
  jobs.Add(std::make_unique<tagCheckin>());
  BuildCheckinList(*job, jobs);
  ASSERT_EQ(jobs.GetSize(), 2);
  EXPECT_EQ(jobs.GetJob(0)->saveName, QStringLiteral("b"));
  EXPECT_EQ(jobs.GetJob(0)->csvRow, 1);
  EXPECT_EQ(jobs.GetJob(1)->csvRow, 3);
  EXPECT_EQ(jobs.GetJob(1)->state, JOBSTATE_NOTDONE);
}

TEST_F(JobOutput, OneResultFileBesideEachOutputForTheDoneJobs) {
  auto job = MakeJob({{"a", kNotDone}, {"b", kNotDone}, {"c", kNotDone}}, true);
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  Scan(jobs, {JOBSTATE_DONE, JOBSTATE_SKIPPED, JOBSTATE_RECHECKIN});
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.att", "a.tif", "c.att", "c.tif"}));
  EXPECT_EQ(ReadAll(out + QStringLiteral("/c.tif")), ReadAll(Path(QStringLiteral("page2.tif"))));
  EXPECT_EQ(ReadAll(out + QStringLiteral("/a.att")), "a.tif\r\n");
  EXPECT_EQ(job->GetCell(1, 0), kDone);
  EXPECT_EQ(job->GetCell(1, 1), kNotDone);
  EXPECT_EQ(job->GetCell(1, 2), kDone);
  EXPECT_EQ(m_ui.LastProgressRange(), -1);
}

// A check-out writes the marks of the jobs it wrote back to the result list's file when it
// ends, not only when the scan job is closed: a run that ends before (a crash) does not scan
// those jobs again. Also after a failure part-way, for the jobs written before it; the list
// becomes the finished one once every row is done.
TEST_F(JobOutput, TheResultListOnDiskSaysDoneForTheJobsWrittenWhenTheCheckoutEnds) {
  const QString list = Path(QStringLiteral("job.csv"));
  auto onDisk = [](std::initializer_list<const char*> statuses) {
    QByteArray text;
    char name = 'a';
    for (const char* status : statuses) text += cp932::Encode(QString(QChar(name++)) + u',' + QString::fromUtf8(status) + QStringLiteral("\r\n"));
    return text;
  };
  for (const bool perOutput : {true, false}) {
    SCOPED_TRACE(perOutput ? "one result file per output" : "one result file for the job");
    QDir(out).removeRecursively();
    auto job = MakeJob({{"a", kNotDone}, {"b", kNotDone}, {"c", kNotDone}}, perOutput);
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE, JOBSTATE_DONE, JOBSTATE_DONE});
    QFile::remove(jobs.GetJob(1)->GetLastScannedFile());  // b fails: c is not written either
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
    EXPECT_EQ(ReadAll(list), onDisk({"完了", "未実施", "未実施"}));

    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE, JOBSTATE_SKIPPED});
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
    EXPECT_EQ(ReadAll(list), onDisk({"完了", "完了", "未実施"}));

    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE});
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
    EXPECT_FALSE(QFileInfo::exists(list));
    EXPECT_EQ(ReadAll(Path(QStringLiteral("job.dat"))), onDisk({"完了", "完了", "完了"}));
    job.reset();
    QFile::remove(Path(QStringLiteral("job.dat")));
  }

  // A list that cannot be written is told; the outputs stand, and the marks are written with
  // the next save of the scan job.
  out = MakeTestDir(QStringLiteral("outputs elsewhere"));
  auto job = MakeJob({{"a", kNotDone}, {"b", kNotDone}}, true);
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  Scan(jobs, {JOBSTATE_DONE, JOBSTATE_SKIPPED});
  const QByteArray before = ReadAll(list);
  SetNoFreeEntriesForTests(dir);
  const size_t told = m_ui.Messages().size();
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  SetNoFreeEntriesForTests(QString());
  ASSERT_EQ(m_ui.Messages().size(), told + 1);
  EXPECT_EQ(m_ui.Messages().back().text, LoadStringRes(3025));
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/a.tif")));
  EXPECT_EQ(ReadAll(list), before);
  job.reset();
  EXPECT_EQ(ReadAll(list), onDisk({"完了", "未実施"}));
}

// A job waiting for re-check-in has its scan: both modes write it and mark it, so the next
// check-in (which deletes the run's pages) loses nothing; a failure on it is told, not success.
TEST_F(JobOutput, AJobWaitingForRecheckinIsWrittenInBothModes) {
  for (const bool perOutput : {true, false}) {
    SCOPED_TRACE(perOutput ? "one result file per output" : "one result file for the job");
    QDir(out).removeRecursively();
    auto job = MakeJob({{"a", kNotDone}, {"r", kNotDone}}, perOutput);
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE, JOBSTATE_RECHECKIN});
    const QByteArray page = ReadAll(jobs.GetJob(1)->GetLastScannedFile());
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
    EXPECT_EQ(jobs.GetJob(1)->state, JOBSTATE_DONE);
    EXPECT_EQ(job->GetCell(1, 1), kDone);
    const QString resultFile = out + (perOutput ? QStringLiteral("/r.att") : QStringLiteral("/job.att"));
    EXPECT_TRUE(ReadAll(resultFile).endsWith("r.tif\r\n"));
    BuildCheckinList(*job, jobs);  // the next check-in deletes the run's pages
    EXPECT_EQ(ReadAll(out + QStringLiteral("/r.tif")), page);
    job.reset();

    // Its page gone: the run fails with a message and the row stays undone.
    auto again = MakeJob({{"r", kNotDone}}, perOutput);
    BuildCheckinList(*again, jobs);
    Scan(jobs, {JOBSTATE_RECHECKIN});
    QFile::remove(jobs.GetJob(0)->GetLastScannedFile());
    QFile::remove(out + QStringLiteral("/r.tif"));
    const size_t told = m_ui.Messages().size();
    EXPECT_EQ(SaveJobResults(*again, jobs, m_formats, m_state.state()), 0);
    ASSERT_EQ(m_ui.Messages().size(), told + 1);
    EXPECT_EQ(m_ui.Messages().back().text, LoadStringRes(1010));
    EXPECT_EQ(again->GetCell(1, 0), kNotDone);
  }
}

// Names and extensions from the job set's files never lead out of the output folder nor onto
// another file: hostile save names are made bare when the set is read, and a set whose result
// extension could lead elsewhere is refused (3022 with 3026) before anything is written.
TEST_F(JobOutput, HostileNamesAndExtensionsStayInTheOutputFolder) {
  const QString victim = Path(QStringLiteral("victim.tif"));
  ASSERT_TRUE(WriteAll(victim, "victim"));
  ASSERT_TRUE(QDir().mkpath(out));
  const QString inside = out + QStringLiteral("/victim.tif");
  ASSERT_TRUE(WriteAll(inside, "inside"));
  const auto filesBesideOut = [&] {
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.removeAll(QStringLiteral("out"));
    // The set's own files and the scanned pages are made by the fixture here.
    names.removeIf([](const QString& n) { return n.startsWith(QLatin1String("job.")) || n.startsWith(QLatin1String("page")); });
    return names;
  };

  for (const QByteArray& ext : {QByteArray("/../e2"), QByteArray(".."), QByteArray(".a\x01"), QByteArray(".\xA0"),
                                QByteArray(".tif")}) {
    SCOPED_TRACE(ext.toHex().constData());
    m_ui.Clear();
    auto job = MakeJob({{"..", kNotDone}}, true, true, ext);
    EXPECT_FALSE(job->LocksHeld());
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(3022) + LoadStringRes(3026));
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    EXPECT_EQ(jobs.GetSize(), 0);
  }

  const QDate today = QDate::currentDate();
  const QString dated = QString::asprintf("image%02d%02d", today.month(), today.day());
  struct Case { QByteArray cell; QString name; };
  const Case cases[] = {
      {"..", dated},
      {"../up", "up"},  // never a hidden name
      {"a/../../b", "a....b"},
      {"c\x01" "d", "cd"},
      {"victim.tif" "\x7F" "x", "victim.tifx"},
  };
  QByteArray result;
  for (const Case& c : cases) result += c.cell + ",\x96\xa2\x8e\xc0\x8e\x7b\r\n";  // 未実施
  QList<QPair<QString, QString>> rows;
  for (int i = 0; i < int(std::size(cases)); ++i) rows.append({QStringLiteral("row%1").arg(i), kNotDone});
  const QStringList before = filesBesideOut();
  for (const bool perOutput : {true, false}) {
    SCOPED_TRACE(perOutput);
    auto job = MakeJob(rows, perOutput, true, ".att", result);
    ASSERT_TRUE(job->LocksHeld());
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    ASSERT_EQ(jobs.GetSize(), int(std::size(cases)));
    for (int i = 0; i < jobs.GetSize(); ++i) EXPECT_EQ(jobs.GetJob(i)->saveName, cases[i].name) << i;
    QList<int> states;
    for (int i = 0; i < jobs.GetSize(); ++i) states << JOBSTATE_DONE;
    Scan(jobs, states);
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
    for (const Case& c : cases) EXPECT_TRUE(QFileInfo::exists(out + u'/' + c.name + QStringLiteral(".tif"))) << c.name.toStdString();
    EXPECT_EQ(ReadAll(inside), "inside");
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(WriteAll(inside, "inside"));
  }
  EXPECT_EQ(filesBesideOut(), before);
  EXPECT_EQ(ReadAll(victim), "victim");
}

TEST_F(JobOutput, AFailureInTheSecondJobLeavesTheFirstWrittenMarkedAndInTheResultFile) {
  auto job = MakeJob({{"a", kNotDone}, {"b", kNotDone}, {"c", kNotDone}}, false);
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  Scan(jobs, {JOBSTATE_DONE, JOBSTATE_DONE, JOBSTATE_DONE});
  QFile::remove(jobs.GetJob(1)->GetLastScannedFile());  // the second job's page is gone
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
  ASSERT_FALSE(m_ui.Messages().empty());
  EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(1010));
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.tif", "job.att"}));
  EXPECT_EQ(ReadAll(out + QStringLiteral("/job.att")), "a.tif\r\n");
  EXPECT_EQ(job->GetCell(1, 0), kDone);
  EXPECT_EQ(job->GetCell(1, 1), kNotDone);
  EXPECT_EQ(job->GetCell(1, 2), kNotDone);
}

// An output that another owner holds is refused with message 2001 alone: it keeps its bytes
// and its row stays not done, for a job of one page and for a multi-page job, and through the
// writers' own entry points too. Unheld, the same check-out asks and replaces it.
TEST_F(JobOutput, AnOutputAnotherOwnerHoldsIsRefusedAndStaysAsItWas) {
  for (const bool multipage : {false, true}) {
    SCOPED_TRACE(multipage ? "multi-page job" : "one page");
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    auto job = MakeJob({{"a", kNotDone}}, true, false);
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE});
    tagCheckin& j = *jobs.GetJob(0);
    if (multipage) {
      j.collectedPages = j.scannedFiles;
      j.multipageOpen = 1;
    }
    const QString page = j.scannedFiles.first();
    const QString dest = out + QStringLiteral("/a.tif");
    ASSERT_TRUE(WriteAll(dest, "previous"));
    m_ui.Clear();
    {
      COtherProcessHold other(dest);
      ASSERT_TRUE(other.Held());
      EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
      ASSERT_EQ(m_ui.Messages().size(), 1u);
      EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(2001).replace(QStringLiteral("%1"), dest));
      EXPECT_EQ(m_formats.CopyOrConvertFile(page, dest), 0);
      EXPECT_EQ(SaveJobFile(m_formats, {page}, dest), 0);
    }
    EXPECT_EQ(ReadAll(dest), "previous");
    EXPECT_EQ(job->GetCell(1, 0), kNotDone);

    m_ui.Clear();
    m_ui.PushAnswer(IDOK);
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
    EXPECT_EQ(ReadAll(dest), ReadAll(page));
    EXPECT_EQ(job->GetCell(1, 0), kDone);
  }
}

// The check-out of an ordinary user into a shared folder (no sticky bit) where another user's
// write-protected output of the job's name lies: refused with the message that names the write
// permission, with no question about replacing it, and the file stays byte for byte.
TEST_F(JobOutput, AnOutputTheUserMayNotWriteIsRefusedAndStaysAsItWas) {
  const char* const kShared = "PELLARO6_SHARED_FOLDER";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    RunBesideAnotherUsersProtectedFile(kShared, Path(QStringLiteral("shared")), Path(QStringLiteral("home")),
                                       QStringLiteral("a.tif"));
    return;
  }
  out = qEnvironmentVariable(kShared);
  ASSERT_FALSE(out.isEmpty());
  for (const bool multipage : {false, true}) {
    SCOPED_TRACE(multipage ? "multi-page job" : "one page");
    auto job = MakeJob({{"a", kNotDone}}, true, false);
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE});
    tagCheckin& j = *jobs.GetJob(0);
    if (multipage) {
      j.collectedPages = j.scannedFiles;
      j.multipageOpen = 1;
    }
    m_ui.Clear();
    m_ui.PushAnswer(IDOK);  // to a question about replacing, were one asked
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
    QStringList shown;
    for (const auto& m : m_ui.Messages()) shown << m.text;
    EXPECT_EQ(shown.join(u'|').toStdString(), LoadStringRes(1010).toStdString());
    EXPECT_EQ(job->GetCell(1, 0), kNotDone);
  }
}

TEST_F(JobOutput, NoJobsFailAndNoDoneJobWritesNothing) {
  auto job = MakeJob({{"a", kNotDone}}, false);
  CCheckinjob none;
  EXPECT_EQ(SaveJobResults(*job, none, m_formats, m_state.state()), 0);
  EXPECT_TRUE(m_ui.StatusTexts().isEmpty());
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  Scan(jobs, {JOBSTATE_SKIPPED});
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  EXPECT_FALSE(QFileInfo::exists(out));
}

TEST_F(JobOutput, MultipageJobJoinsItsPagesAndQueuesEachForLpr) {
  m_state.state().m_lprServers[0].SetServer(QStringLiteral("host"));
  auto job = MakeJob({{"m", kNotDone}}, true, false);
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  tagCheckin& j = *jobs.GetJob(0);
  for (int i = 0; i < 3; ++i) {
    const QString page = Path(QStringLiteral("m%1.tif").arg(i));
    WriteRefTiff(page, {RefPage::Make(64, 20 + i, 1, 1, PHOTOMETRIC_MINISWHITE)});
    j.collectedPages << page;
  }
  j.multipageOpen = 1;
  j.printOnCheckout = 1;
  j.state = JOBSTATE_DONE;
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  const QString dest = out + QStringLiteral("/m.tif");
  EXPECT_EQ(GetImagePageCount(dest), 3);
  EXPECT_EQ(m_state.state().LprPendingJobCount(), 3);
  m_state.state().TakeOverPendingLprJobs();
  ftpQueryList first;
  ASSERT_TRUE(m_state.state().FirstWorkingLprJob(first));
  EXPECT_EQ(first.ShownName(), dest);
  EXPECT_EQ(first.nPage, 1);
  EXPECT_EQ(ReadAll(first.File()), ReadAll(j.collectedPages[0]));

  // The same output again, kept by "いいえ": the file stays as it was, and is not the job's
  // output: the row stays not done and nothing more is queued.
  const QByteArray before = ReadAll(dest);
  job->SetCell(1, 0, kNotDone);
  m_ui.PushAnswer(IDCANCEL);
  j.collectedPages.removeLast();
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  EXPECT_EQ(ReadAll(dest), before);
  EXPECT_EQ(job->GetCell(1, 0), kNotDone);
  EXPECT_EQ(m_state.state().LprPendingJobCount(), 0);
}

// An existing file the check-out keeps is no written output, in both result modes and for both
// writers: its row stays not done and no result line names it, while the other rows are written.
// Kept by the operator's "いいえ" the run has ended well (the views leave it, giving up the page);
// a question the program's end left unanswered makes the run fail silently, so the check-in and
// its pages stay for the end to keep.
TEST_F(JobOutput, AnExistingFileTheCheckoutKeepsIsNotTheRowsOutput) {
  struct Case {
    bool perOutput, multipage, ending;
    int result;
    EJobOutput outcome;
  } cases[] = {{true, false, false, 1, EJobOutput::KeptByAnswer},  {false, false, false, 1, EJobOutput::KeptByAnswer},
               {true, true, false, 1, EJobOutput::KeptByAnswer},   {true, false, true, 0, EJobOutput::KeptUnanswered},
               {false, true, true, 0, EJobOutput::KeptUnanswered}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.perOutput * 100 + c.multipage * 10 + c.ending);
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(out));
    ASSERT_TRUE(WriteAll(out + QStringLiteral("/b.tif"), "the user's"));
    auto job = MakeJob({{"a", kNotDone}, {"b", kNotDone}, {"c", kNotDone}}, c.perOutput);
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE, JOBSTATE_DONE, JOBSTATE_DONE});
    if (c.multipage) {
      jobs.GetJob(1)->collectedPages = jobs.GetJob(1)->scannedFiles;
      jobs.GetJob(1)->multipageOpen = 1;
    }
    m_ui.Clear();
    m_ui.PushAnswer(IDCANCEL);
    SetProgramEnding(c.ending);
    QList<EJobOutput> outcomes;
    const int result = SaveJobResults(*job, jobs, m_formats, m_state.state(), &outcomes);
    SetProgramEnding(false);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(outcomes, (QList<EJobOutput>{EJobOutput::Written, c.outcome, EJobOutput::Written}));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/b.tif")), "the user's");
    EXPECT_EQ(ReadAll(out + QStringLiteral("/c.tif")), ReadAll(Path(QStringLiteral("page2.tif"))));
    EXPECT_EQ(job->GetCell(1, 0), kDone);
    EXPECT_EQ(job->GetCell(1, 1), kNotDone);
    EXPECT_EQ(job->GetCell(1, 2), kDone);
    if (c.perOutput) {
      EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.att", "a.tif", "b.tif", "c.att", "c.tif"}));
    } else {
      EXPECT_EQ(ReadAll(out + QStringLiteral("/job.att")), "a.tif\r\nc.tif\r\n");
    }
    std::vector<CScriptedUIServices::Shown> shown = m_ui.Messages();
    ASSERT_EQ(shown.size(), 1u);  // the question, and nothing else
    EXPECT_EQ(shown[0].text, LoadStringRes(3507) + QStringLiteral("b.tif"));
  }
}

// A multi-page PDF output grows page by page and passes the peers' checks; a page that cannot
// be added (an encrypted PDF among the pages) fails the check-out with a message, and the
// output already there keeps its bytes and its row stays not done.
TEST_F(JobOutput, MultipagePdfOutputReportsAPageThatCannotBeAdded) {
  const std::vector<pdffix::Made> files = pdffix::MakeAll(dir);
  ASSERT_FALSE(files.empty());
  auto job = MakeJob({{"m", kNotDone}}, true, false, ".att", {}, 1);
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  tagCheckin& j = *jobs.GetJob(0);
  for (int i = 0; i < 2; ++i) {
    const QString page = Path(QStringLiteral("m%1.tif").arg(i));
    WriteRefTiff(page, {RefPage::Make(64, 20 + i, 1, 1, PHOTOMETRIC_MINISWHITE)});
    j.collectedPages << page;
  }
  j.multipageOpen = 1;
  j.state = JOBSTATE_DONE;
  ASSERT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  const QString dest = out + QStringLiteral("/m.pdf");
  const pdffix::Facts facts = pdffix::Read(dest);
  EXPECT_TRUE(facts.checked);
  EXPECT_EQ(facts.pages, 2);
  EXPECT_EQ(facts.images, 2);

  const QByteArray before = ReadAll(dest);
  job->SetCell(1, 0, kNotDone);
  const auto locked = std::find_if(files.begin(), files.end(), [](const pdffix::Made& f) { return !f.updatable; });
  ASSERT_NE(locked, files.end());
  j.collectedPages << locked->path;
  m_ui.PushAnswer(IDOK);  // replace the output
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
  ASSERT_FALSE(m_ui.Messages().empty());
  EXPECT_EQ(m_ui.Messages().back().text, LoadStringRes(1010));
  EXPECT_EQ(ReadAll(dest), before);
  EXPECT_EQ(job->GetCell(1, 0), kNotDone);
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("m.pdf")});
}

// A job whose output cannot be made (no free file entries left in the output folder) is told,
// in every format and single or multi-page, and stays not done; nothing of it is left there.
TEST_F(JobOutput, AnOutputThatCannotBeMadeIsToldAndLeavesTheJobNotDone) {
  struct Case {
    int format;
    bool multipage;
    int message;  // the last box
  } cases[] = {{0, false, 1010}, {1, false, 1010}, {2, false, 1010}, {3, false, 2021},
               {0, true, 1010},  {1, true, 1010},  {3, true, 2021}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format * 10 + c.multipage);
    m_ui.Clear();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    auto job = MakeJob({{"a", kNotDone}}, true, false, ".att", {}, c.format);
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    Scan(jobs, {JOBSTATE_DONE});
    tagCheckin& j = *jobs.GetJob(0);
    if (c.multipage) {
      j.collectedPages = j.scannedFiles;
      j.multipageOpen = 1;
    }
    SetNoFreeEntriesForTests(out);
    EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
    SetNoFreeEntriesForTests(QString());
    ASSERT_FALSE(m_ui.Messages().empty());
    EXPECT_EQ(m_ui.Messages().back().text, LoadStringRes(c.message));
    EXPECT_EQ(job->GetCell(1, 0), kNotDone);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{});
  }
}

// Each failed XDW output is told by its own cause: after a conversion that failed with a code
// of its own (a page too tall), an output that cannot be made at all (no free file entries)
// gives 2021, not the earlier code's message.
TEST_F(JobOutput, AFailedXdwOutputIsToldByItsOwnCauseNotAnEarlierOne) {
  auto job = MakeJob({{"a", kNotDone}}, true, false, ".att", {}, 3);
  CCheckinjob jobs;
  BuildCheckinList(*job, jobs);
  Scan(jobs, {JOBSTATE_DONE});
  const QString page = jobs.GetJob(0)->GetLastScannedFile();
  const QByteArray scanned = ReadAll(page);
  ASSERT_TRUE(WriteRefTiff(page, {RefPage::Make(8, 65536, 1, 1, PHOTOMETRIC_MINISWHITE)}));
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(2018));

  m_ui.Clear();
  ASSERT_TRUE(WriteAll(page, scanned));
  SetNoFreeEntriesForTests(out);
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 0);
  SetNoFreeEntriesForTests(QString());
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(2021));
  EXPECT_EQ(job->GetCell(1, 0), kNotDone);
}

// The pages a logout kept of a check-in, written by the next start.
class KeptCheckins : public JobOutput {
 protected:
  void SetUp() override {
    JobOutput::SetUp();
    QDir(GetKeptCheckinFolder()).removeRecursively();
    MakeJob(Drawings(), true).reset();  // the job is the start's to open
  }
  void TearDown() override {
    SetNoFreeEntriesForTests(QString());
    SetProgramEnding(false);
    QDir(GetKeptCheckinFolder()).removeRecursively();
    JobOutput::TearDown();
  }
  static QList<QPair<QString, QString>> Drawings() {
    QList<QPair<QString, QString>> rows;
    for (int k = 1; k <= 4; ++k) rows.append({QStringLiteral("図面%1").arg(k), kNotDone});
    return rows;
  }
  QString Output(int k) const { return out + QStringLiteral("/図面%1.tif").arg(k); }
  // What a logout keeps of a check-in of every row: row k's page the marked sheet `firstMark`
  // + k, scanned at `at`.
  void KeepCheckin(int firstMark, const QDateTime& at) {
    CCheckinjob jobs;
    for (int i = 0; i < 4; ++i) {
      auto job = std::make_unique<tagCheckin>();
      job->csvRow = i;
      job->saveName = QStringLiteral("図面%1").arg(i + 1);
      jobs.Add(std::move(job));
    }
    for (int i = 0; i < jobs.GetSize(); ++i) {
      const QString page = MarkedSheet(Path(QStringLiteral("scan%1.tif").arg(firstMark + i + 1)), uint32_t(firstMark + i + 1));
      QFile file(page);
      ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(at, QFileDevice::FileModificationTime));
      jobs.GetJob(i)->scannedFiles << page;
      jobs.GetJob(i)->state = JOBSTATE_DONE;
    }
    ASSERT_TRUE(jobs.KeepCheckedInPages(Path(QStringLiteral("job.prm")), out, 0));
    jobs.LeaveKeptPages();
    // The run's work folder goes at the next start: the kept pages are then the only ones.
    for (int i = 0; i < jobs.GetSize(); ++i) QFile::remove(jobs.GetJob(i)->scannedFiles.first());
  }
  QStringList Statuses() const {
    CScanjob job(Path(QStringLiteral("job.prm")));
    QStringList statuses;
    for (int row = 0; row < 4; ++row) statuses << job.GetCell(1, row);
    return statuses;
  }
  // The marks of the pages a kept folder holds, row by row.
  static QList<int> KeptMarks(const CKeptCheckin& kept) {
    QList<int> marks;
    for (const CKeptCheckinRow& row : kept.rows)
      for (const QString& page : row.pages) marks << InkWidth(page, 1);
    return marks;
  }
  // A start's work on the kept pages, its notice then up (`shown`) or not (the program ended
  // first): what it tells, the folders let go as the start's end lets go of them.
  CKeptCheckinNotice Start(bool shown = true) {
    CKeptCheckinNotice notice = FinishKeptCheckins(m_state.state());
    if (shown) RememberKeptCheckinNotice(notice);
    notice.told.clear();
    return notice;
  }
  // What stays of a kept folder that was to go, and a folder kept for what it holds beside.
  static QString Stuck(int pages, const QString& folder) {
    return QStringLiteral("CSV連携のジョブ「job」で前回チェックインしたときに保管した %1 ページは、保存済みか不要になりましたが、削除できませんでした。\n"
                          "ページは %2 に残っています。").arg(pages).arg(folder);
  }
  static QString LeftFolder(const QString& folder) {
    return QStringLiteral("前回チェックインしたときにページを保管したフォルダーに、保存するページではないファイルがあるため、フォルダーを削除できませんでした。\n"
                          "フォルダーは %1 に残っています。").arg(folder);
  }
  QString Written(int rows) const {
    return QStringLiteral("CSV連携のジョブ「job」で前回の終了時にチェックインしていた %1 件（%1 ページ）を %2 に保存しました。").arg(rows).arg(out);
  }
};

// Four rows kept, and a file of the user's at row 1's output name. The start asks whether to
// replace it: a question the program's end closes keeps row 1's page where it was kept, and the
// next start writes it; the operator's "いいえ" gives that page up. Either way row 1 stays not
// done with no result file naming the user's file, and the notice counts only what was written.
TEST_F(KeptCheckins, AnExistingFileTheStartKeepsLeavesItsRowUnwritten) {
  for (const bool ending : {true, false}) {
    SCOPED_TRACE(ending ? "the program's end closes the question" : "the operator's いいえ");
    QDir(out).removeRecursively();
    QDir(GetKeptCheckinFolder()).removeRecursively();
    MakeJob(Drawings(), true).reset();
    KeepCheckin(10, QDateTime::currentDateTime());
    ASSERT_TRUE(QDir().mkpath(out));
    MarkedSheet(Output(1), 99);
    const QString folder = ReadKeptCheckins().value(0).folder;
    m_ui.Clear();
    m_ui.PushAnswer(IDCANCEL);
    SetProgramEnding(ending);
    const CKeptCheckinNotice notice = Start(!ending);
    SetProgramEnding(false);

    EXPECT_EQ(InkWidth(Output(1), 1), 99);
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(InkWidth(Output(k), 1), 10 + k) << k;
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/図面1.att")));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/図面2.att")), cp932::Encode(QStringLiteral("図面2.tif\r\n")));
    EXPECT_EQ(Statuses(), (QStringList{kNotDone, kDone, kDone, kDone}));
    ASSERT_FALSE(notice.done.isEmpty());
    EXPECT_EQ(notice.done[0], Written(3));
    QList<CKeptCheckin> left = ReadKeptCheckins();
    if (ending) {
      EXPECT_EQ(notice.done.size(), 1);
      ASSERT_EQ(left.size(), 1);
      EXPECT_EQ(left[0].folder, folder);
      EXPECT_EQ(KeptMarks(left[0]), QList<int>{11});
      EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{QFileInfo(left[0].rows.value(0).pages.value(0)).fileName(), "pages.txt"}));
      EXPECT_EQ(notice.waiting, QStringList{QStringLiteral("CSV連携のジョブ「job」で前回チェックインした 1 件（「図面1」）を保存できませんでした。\n"
                                                          "ページは %1 に保管されています。").arg(folder)});

      // The next start, the user's file gone: row 1 is written from its kept page.
      left.clear();  // let go, as the start that read it ended
      ASSERT_TRUE(QFile::remove(Output(1)));
      const CKeptCheckinNotice next = Start();
      EXPECT_EQ(next.done, QStringList{Written(1)});
      EXPECT_TRUE(next.waiting.isEmpty());
      EXPECT_EQ(InkWidth(Output(1), 1), 11);
      EXPECT_EQ(Statuses(), QStringList(4, kDone));
    } else {
      EXPECT_EQ(notice.done.value(1), QStringLiteral("CSV連携のジョブ「job」で前回チェックインした 1 件（「図面1」）は、保存先の同名のファイルを残したため"
                                                     "保存せず、そのページ（1 ページ）を削除しました。"));
      EXPECT_TRUE(notice.waiting.isEmpty());
    }
    EXPECT_TRUE(ReadKeptCheckins().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder));
  }
}

// A start that cannot write the kept pages keeps them; the operator checks the same rows in
// again and logs out: two kept folders of the same rows. The next start writes the latest check-in
// of each row, and the earlier one goes only then, told.
TEST_F(KeptCheckins, OfTwoKeptCheckinsOfARowTheLatestIsWritten) {
  KeepCheckin(10, QDateTime::currentDateTime().addSecs(-3600));
  const QString first = ReadKeptCheckins().value(0).folder;
  SetNoFreeEntriesForTests(out);
  ASSERT_TRUE(QDir().mkpath(out));
  CKeptCheckinNotice notice = Start();
  SetNoFreeEntriesForTests(QString());
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(1010));
  EXPECT_TRUE(notice.done.isEmpty());
  EXPECT_EQ(notice.waiting, QStringList{QStringLiteral("CSV連携のジョブ「job」で前回チェックインした 4 件（「図面1」、「図面2」、「図面3」、「図面4」）を"
                                                      "保存できませんでした。\nページは %1 に保管されています。").arg(first)});
  ASSERT_EQ(ReadKeptCheckins().size(), 1);
  EXPECT_EQ(KeptMarks(ReadKeptCheckins()[0]), (QList<int>{11, 12, 13, 14}));
  EXPECT_EQ(Statuses(), QStringList(4, kNotDone));

  KeepCheckin(20, QDateTime::currentDateTime());
  ASSERT_EQ(ReadKeptCheckins().size(), 2);
  notice = Start();
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(InkWidth(Output(k), 1), 20 + k) << k;
  EXPECT_EQ(Statuses(), QStringList(4, kDone));
  EXPECT_EQ(notice.done, (QStringList{Written(4), QStringLiteral("CSV連携のジョブ「job」で前回チェックインした 4 件（「図面1」、「図面2」、「図面3」、"
                                                                 "「図面4」）は、後からチェックインしたページを保存したため、それより前に保管していたページ（4 ページ）を"
                                                                 "削除しました。")}));
  EXPECT_TRUE(notice.waiting.isEmpty());
  EXPECT_TRUE(ReadKeptCheckins().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(first));

  // Pages kept of rows that are done by then (a check-out the end cut after it wrote them) are
  // in their files already: they go, told, and the files stay.
  KeepCheckin(30, QDateTime::currentDateTime());
  notice = Start();
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(InkWidth(Output(k), 1), 20 + k) << k;
  EXPECT_EQ(notice.done, QStringList{QStringLiteral("CSV連携のジョブ「job」で前回チェックインした 4 件（「図面1」、「図面2」、「図面3」、「図面4」）は、"
                                                   "結果リストで既に完了しているため、保管していたページ（4 ページ）を削除しました。")});
  EXPECT_TRUE(ReadKeptCheckins().isEmpty());
}


// A kept folder damaged where the program trusts what it wrote: a pipe, a link to a file elsewhere
// or a hard link to one at row 1's page name, or a list longer than any check-in makes. The
// start returns at once, writes nothing from what is not the keeper's file, tells the folder
// once, and leaves the damage and the linked-to file as they are. A list written before pages
// carried their identity still reads.
TEST_F(KeptCheckins, AKeptFolderDamagedWhereTheProgramTrustsItsOwnFilesStopsNoStart) {
  enum class Damage { Pipe, SymbolicLink, HardLink, LongList, ListWithoutIdentities };
  const struct {
    Damage damage;
    const char* name;
  } cases[] = {
      {Damage::Pipe, "a pipe at a page's name"},
      {Damage::SymbolicLink, "a symbolic link to a file elsewhere"},
      {Damage::HardLink, "a hard link to a file elsewhere"},
      {Damage::LongList, "a list of well-formed lines longer than any check-in makes"},
      {Damage::ListWithoutIdentities, "a list from before pages carried their identity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(out).removeRecursively();
    QDir(GetKeptCheckinFolder()).removeRecursively();
    MakeJob(Drawings(), true).reset();
    KeepCheckin(10, QDateTime::currentDateTime());
    QString page, folder;
    {
      // What is read holds the folder: let go of it before the start reads it.
      const CKeptCheckin kept = ReadKeptCheckins().value(0);
      ASSERT_EQ(kept.rows.size(), 4);
      page = kept.rows[0].pages.value(0);
      folder = kept.folder;
    }
    const QString list = folder + QStringLiteral("pages.txt");
    const QString elsewhere = MarkedSheet(Path(QStringLiteral("elsewhere.tif")), 77);
    const QByteArray elsewhereBytes = ReadAll(elsewhere);
    const QByteArray native = QFile::encodeName(page);
    if (c.damage == Damage::Pipe || c.damage == Damage::SymbolicLink || c.damage == Damage::HardLink)
      ASSERT_TRUE(QFile::remove(page));
    if (c.damage == Damage::Pipe) ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    if (c.damage == Damage::SymbolicLink) ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), native.constData()), 0);
    if (c.damage == Damage::HardLink) ASSERT_EQ(::link(QFile::encodeName(elsewhere).constData(), native.constData()), 0);
    QByteArray listBytes = ReadAll(list);
    if (c.damage == Damage::LongList) {
      QByteArray spares;
      for (int i = 0; spares.size() <= (16 << 20); ++i) spares += QStringLiteral("spare\tpage-%1.tif\n").arg(i, 7, 10, QLatin1Char('0')).toLatin1();
      listBytes += spares;
    }
    if (c.damage == Damage::ListWithoutIdentities) {
      QList<QByteArray> lines = listBytes.split('\n');
      for (QByteArray& line : lines)
        if (line.startsWith("page\t")) line = line.left(line.lastIndexOf('\t'));
      listBytes = lines.join('\n');
    }
    if (c.damage == Damage::LongList || c.damage == Damage::ListWithoutIdentities) ASSERT_TRUE(WriteAll(list, listBytes));
    ASSERT_TRUE(QDir().mkpath(out));

    // A start that waits on the pipe is let go after a while, and then fails.
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false, letGo = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (returned.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) return;
      letGo = true;
      const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
    m_ui.Clear();
    const CKeptCheckinNotice notice = Start();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    returned.notify_all();
    watchdog.join();
    EXPECT_FALSE(letGo) << "the start waited on the pipe";

    if (c.damage == Damage::ListWithoutIdentities) {
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(InkWidth(Output(k), 1), 10 + k) << k;
      EXPECT_EQ(notice.done, QStringList{Written(4)});
      EXPECT_TRUE(notice.waiting.isEmpty());
      EXPECT_FALSE(QFileInfo::exists(folder));
      continue;
    }
    // Nothing written from what is not the keeper's file; the other rows of a sound list are.
    const bool listDamaged = c.damage == Damage::LongList;
    EXPECT_FALSE(QFileInfo::exists(Output(1)));
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(QFileInfo::exists(Output(k)), !listDamaged) << k;
    EXPECT_EQ(Statuses(), listDamaged ? QStringList(4, kNotDone) : (QStringList{kNotDone, kDone, kDone, kDone}));
    EXPECT_EQ(notice.done, listDamaged ? QStringList() : QStringList{Written(3)});
    EXPECT_TRUE(m_ui.Messages().empty());
    // Told once, with where it is.
    ASSERT_EQ(notice.waiting.size(), 1) << notice.waiting.join(u'\n').toStdString();
    EXPECT_TRUE(notice.waiting[0].contains(folder)) << notice.waiting[0].toStdString();
    if (!listDamaged) EXPECT_TRUE(notice.waiting[0].contains(QStringLiteral("「図面1」"))) << notice.waiting[0].toStdString();
    // Left as it was: the damage, the list and the file elsewhere.
    struct stat st {};
    ASSERT_EQ(::lstat(native.constData(), &st), 0);
    EXPECT_EQ(S_ISFIFO(st.st_mode), c.damage == Damage::Pipe);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.damage == Damage::SymbolicLink);
    EXPECT_EQ(ReadAll(elsewhere), elsewhereBytes);
    if (listDamaged) EXPECT_EQ(ReadAll(list), listBytes);
    // And not told again by the next start.
    const CKeptCheckinNotice again = Start();
    EXPECT_EQ(again.done + again.waiting, QStringList());
  }
}

// Kept pages that cannot be removed: a backup of the data folder made with hard links (as backup
// and snapshot tools make them), some pages linked elsewhere, a kept folder of another owner.
// The notice counts only the pages that went and tells once where the others stay; the next
// start tells nothing of them, and they stay.
TEST_F(KeptCheckins, PagesThatCannotBeRemovedAreToldOnceWithWhereTheyStay) {
  const QString backup = dir + QStringLiteral("/backup");
  struct Case {
    const char* name;
    bool doneAlready;                          // the rows were done before the start
    QList<int> stay;                           // rows (0..3) whose pages are held elsewhere
    std::function<bool(const QString&)> hold;  // holds them, given the kept folder
  } cases[] = {
      {"a hard-link backup of the data folder", false, {0, 1, 2, 3},
       [&](const QString&) {
         return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), GetAppDataFolder(), backup}) == 0;
       }},
      {"two rows' pages linked elsewhere, the rows done already", true, {1, 3},
       [&](const QString& folder) {
         QDir().mkpath(backup);
         const QList<CKeptCheckin> kept = ReadKeptCheckins();
         for (int row : {1, 3}) {
           const QString page = kept.value(0).rows.value(row).pages.value(0);
           if (!page.startsWith(folder) || ::link(QFile::encodeName(page).constData(), QFile::encodeName(backup + u'/' + QFileInfo(page).fileName()).constData()) != 0)
             return false;
         }
         return true;
       }},
      {"a kept folder of uid 4711", false, {0, 1, 2, 3},
       [&](const QString& folder) {
         bool owned = true;
         const QStringList names = QDir(folder).entryList(QDir::Files) << QString();  // its files and itself
         for (const QString& name : names)
           owned = ::chown(QFile::encodeName(folder + name).constData(), 4711, 4711) == 0 && owned;
         return owned;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (QLatin1String(c.name).contains(QLatin1String("4711")) && ::geteuid() != 0) continue;  // only the superuser gives a file away
    QDir(out).removeRecursively();
    QDir(backup).removeRecursively();
    QDir(GetKeptCheckinFolder()).removeRecursively();
    QList<QPair<QString, QString>> rows = Drawings();
    if (c.doneAlready)
      for (auto& row : rows) row.second = kDone;
    MakeJob(rows, true).reset();
    KeepCheckin(10, QDateTime::currentDateTime());
    const QString folder = ReadKeptCheckins().value(0).folder;
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(c.hold(folder));
    const QStringList before = QDir(folder).entryList(QDir::Files);

    const CKeptCheckinNotice first = Start();
    QStringList done;
    if (!c.doneAlready) done << Written(4);
    if (c.stay.size() < 4)
      done << QStringLiteral("CSV連携のジョブ「job」で前回チェックインした 2 件（「図面1」、「図面3」）は、"
                             "結果リストで既に完了しているため、保管していたページ（2 ページ）を削除しました。");
    EXPECT_EQ(first.done, done);
    EXPECT_EQ(first.waiting, QStringList{Stuck(int(c.stay.size()), folder)});
    EXPECT_EQ(Statuses(), QStringList(4, kDone));
    if (!c.doneAlready)
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(InkWidth(Output(k), 1), 10 + k) << k;

    const CKeptCheckinNotice second = Start();
    EXPECT_EQ(second.done, QStringList());
    EXPECT_EQ(second.waiting, QStringList());
    // The pages held elsewhere stay, each still the page of its row.
    QStringList pages = QDir(folder).entryList(QDir::Files);
    pages.removeAll(QStringLiteral("pages.txt"));
    EXPECT_EQ(pages.size(), c.stay.size());
    for (const QString& page : pages) EXPECT_TRUE(before.contains(page)) << page.toStdString();
  }
}

namespace {
// A second UI for a second start: runs `atQuestion` when the first start asks whether to replace
// a file, then answers as scripted.
class CQuestionHook : public CScriptedUIServices {
 public:
  std::function<void()> atQuestion;
  int ConfirmOverwrite(const QString& text, bool* applyToAll) override {
    if (atQuestion) atQuestion();
    return CScriptedUIServices::ConfirmOverwrite(text, applyToAll);
  }
};
}  // namespace

// Two starts on one data folder (the same user logged in twice): while the first writes a kept
// folder (here, at its question whether to replace a file of the user's), the second passes the
// folder by without a word; the first writes every page.
TEST_F(KeptCheckins, AStartPassesByAKeptFolderAnotherStartIsWriting) {
  KeepCheckin(10, QDateTime::currentDateTime());
  ASSERT_TRUE(QDir().mkpath(out));
  MarkedSheet(Output(1), 99);
  CQuestionHook ui;
  QString second;
  ui.atQuestion = [&] {
    second = InEndedRun(GetMadeLedgerFolder(), [&] {
      CScriptedUIServices told;
      SetUIServices(&told);
      const CKeptCheckinNotice notice = FinishKeptCheckins(m_state.state());
      QStringList said = notice.done + notice.waiting;
      for (const auto& shown : told.Messages()) said << shown.text;
      return QStringLiteral("said:") + said.join(u'|');
    });
  };
  ui.PushAnswer(IDOK);  // replace the user's file
  SetUIServices(&ui);
  const CKeptCheckinNotice notice = Start();
  SetUIServices(&m_ui);
  EXPECT_EQ(second, QStringLiteral("said:"));
  EXPECT_EQ(notice.done, QStringList{Written(4)});
  EXPECT_EQ(notice.waiting, QStringList());
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(InkWidth(Output(k), 1), 10 + k) << k;
  EXPECT_EQ(Statuses(), QStringList(4, kDone));
  EXPECT_TRUE(ReadKeptCheckins().isEmpty());
}

// Run as a child under strace by the test below: a check-in keeps its first page, in the data
// folder of the test.
TEST(KeptCheckinKilled, FirstPageChild) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "run by KeptCheckins.AKillWhileTheFirstPageIsKeptLeavesNothingToTheNextStart";
  qputenv("XDG_DATA_HOME", qgetenv("PELLARO6_KEPT_DATA_HOME"));
  CCheckinjob& jobs = *new CCheckinjob;  // ended by the kill with the check-in under way
  auto job = std::make_unique<tagCheckin>();
  job->saveName = QStringLiteral("図面1");
  job->state = JOBSTATE_DONE;
  const QString page = MarkedSheet(GetWorkDirectory() + QStringLiteral("/scan1.tif"), 1);
  job->scannedFiles << page;
  jobs.Add(std::move(job));
  ASSERT_TRUE(jobs.KeepCheckedInPages(folder + QStringLiteral("/job.prm"), folder + QStringLiteral("/out"), 0));
}

// A kill while a check-in keeps its first page, before the page's link into the kept folder or
// after it and before the list names it: the next start removes the folder and tells nothing;
// nothing of the user's goes. A file of the user's put into such a folder keeps it, told once
// (by the first start whose notice comes up) with where it is.
TEST_F(KeptCheckins, AKillWhileTheFirstPageIsKeptLeavesNothingToTheNextStart) {
  if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) GTEST_SKIP() << "strace is missing";
  qputenv("PELLARO6_KEPT_DATA_HOME", qgetenv("XDG_DATA_HOME"));
  const QString child = QStringLiteral("KeptCheckinKilled.FirstPageChild");
  const QString kept = GetKeptCheckinFolder();
  const std::vector<TracedCall> calls = TraceChildTest(child, dir);
  // The whole run keeps the page: the next start writes it.
  ASSERT_EQ(Start().done, QStringList{QStringLiteral("CSV連携のジョブ「job」で前回の終了時にチェックインしていた 1 件（1 ページ）を %1 に保存しました。").arg(out)});
  MakeJob(Drawings(), true).reset();
  QDir(out).removeRecursively();
  const int link = FirstCall(calls, [&](const TracedCall& c) { return c.name.startsWith("link") && c.to.startsWith(kept); });
  const int named = FirstCall(calls, [&](const TracedCall& c) { return IsRenameCall(c) && c.to.startsWith(kept) && c.to.endsWith(QStringLiteral("/pages.txt")); }, link);
  ASSERT_GE(link, 0);
  ASSERT_GE(named, 0);
  const auto entries = [&] {
    QStringList all;
    for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) all << name + u'=' + QString::fromLatin1(ReadAll(dir + u'/' + name).toHex().left(64));
    return all;
  };
  const struct {
    const char* name;
    int at;
    bool usersFile;
  } cases[] = {{"before the link", link, false}, {"after the link, before the list names it", named, false},
               {"before the link, a file of the user's put in the folder", link, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(kept).removeRecursively();
    const QStringList before = entries();
    ASSERT_TRUE(KillChildTestAt(child, dir, calls, size_t(c.at)));
    const QStringList folders = QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QString folder = kept + folders[0] + u'/';
    if (c.usersFile) ASSERT_TRUE(WriteAll(folder + QStringLiteral("memo.txt"), "the user's"));
    // The next start: what the ended run recorded making goes first, then the kept folders.
    RemoveAbandonedWorkFolders();
    // A start whose notice never came up (the program ended first) has told nothing.
    if (c.usersFile) EXPECT_EQ(Start(false).waiting, QStringList{LeftFolder(folder)});
    const CKeptCheckinNotice notice = Start();
    EXPECT_EQ(notice.done, QStringList());
    EXPECT_EQ(notice.waiting, c.usersFile ? QStringList{LeftFolder(folder)} : QStringList());
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(Statuses(), QStringList(4, kNotDone));
    if (!c.usersFile) {
      EXPECT_EQ(QDir(kept).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
      continue;
    }
    EXPECT_EQ(ReadAll(folder + QStringLiteral("memo.txt")), "the user's");
    const CKeptCheckinNotice next = Start();
    EXPECT_EQ(next.done + next.waiting, QStringList());
    EXPECT_EQ(ReadAll(folder + QStringLiteral("memo.txt")), "the user's");
  }
}

}  // namespace
