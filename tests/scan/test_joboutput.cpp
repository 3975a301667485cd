// The output of CSV-linked jobs: which rows become jobs, what a check-out writes, in which
// order, and what stays written and marked when a job fails.

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include "imagefiles/imaginghelper.h"
#include "platform/codepage.h"
#include "scan/joboutput.h"
#include "scan/scanoutputformats.h"
#include "scantestsupport.h"
#include "settings/checkin.h"
#include "settings/scanjob.h"
#include "pdffixtures.h"
#include "tiffpeers.h"

namespace {

const QString kDone = QStringLiteral("完了");
const QString kNotDone = QStringLiteral("未実施");

class JobOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    out = dir + QStringLiteral("/out");
  }
  void TearDown() override { SetUIServices(nullptr); }
  QString Path(const QString& name) const { return dir + u'/' + name; }

  // A job set "job.*" whose result list has the rows (save name, status), one instruction row
  // each; outputs go to `out` as TIFF. The result file holds the saved name.
  std::unique_ptr<CScanjob> MakeJob(const QList<QPair<QString, QString>>& rows, bool perOutput, bool results = true,
                                    int outputFormat = 0) {
    CcsvtempleteRec tpl;
    tpl.SetInt(CcsvtempleteRec::kOffWriteResultFiles, results ? 1 : 0);
    tpl.SetInt(CcsvtempleteRec::kOffResultPerOutput, perOutput ? 1 : 0);
    tpl.SetInt(CcsvtempleteRec::kOffOutputSavedName, 1);
    tpl.SetText(CcsvtempleteRec::kOffResultExt, 8, QStringLiteral(".att"));
    tpl.SetInt(CcsvtempleteRec::kOffOutputLabel, 0);
    QByteArray bytes("PRM1");
    bytes += tpl.Image();
    bytes += QByteArray(4, '\0');  // empty label
    QByteArray text, result;
    for (const auto& r : rows) {
      text += cp932::Encode(r.first + QStringLiteral("\r\n"));
      result += cp932::Encode(r.first + u',' + r.second + QStringLiteral("\r\n"));
    }
    text += "[HEADERDATA_KL51]\r\nname\r\n";
    bytes += text;
    EXPECT_TRUE(WriteAll(Path(QStringLiteral("job.prm")), bytes));
    CScanParam param;
    param.SetOutputFolder(out);
    param.outputFormat = outputFormat;
    EXPECT_TRUE(param.SaveToFile(Path(QStringLiteral("job.qz6"))));
    EXPECT_TRUE(WriteAll(Path(QStringLiteral("job.csv")), result));
    auto job = std::make_unique<CScanjob>(Path(QStringLiteral("job.prm")));
    EXPECT_TRUE(job->LocksHeld());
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

  // The same output again, kept by "いいえ": the file stays as it was, the job is still marked.
  const QByteArray before = ReadAll(dest);
  job->SetCell(1, 0, kNotDone);
  m_ui.PushAnswer(IDCANCEL);
  j.collectedPages.removeLast();
  EXPECT_EQ(SaveJobResults(*job, jobs, m_formats, m_state.state()), 1);
  EXPECT_EQ(ReadAll(dest), before);
  EXPECT_EQ(job->GetCell(1, 0), kDone);
}

// A multi-page PDF output grows page by page and passes the peers' checks; a page that cannot
// be added (an encrypted PDF among the pages) fails the check-out with a message, and the
// output already there keeps its bytes and its row stays not done.
TEST_F(JobOutput, MultipagePdfOutputReportsAPageThatCannotBeAdded) {
  const std::vector<pdffix::Made> files = pdffix::MakeAll(dir);
  ASSERT_FALSE(files.empty());
  auto job = MakeJob({{"m", kNotDone}}, true, false, 1);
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

}  // namespace
