// What a run tells as saved survives a power cut: the order of the writes, syncs, renames and
// removals of a single-page save, a page appended to a multi-page TIFF and a check-out, as a
// child run of this program makes them under strace; and the check-out's two result lists
// after a kill between its two steps.

#include <QDir>
#include <QFileInfo>

#include "imagefiles/imaginghelper.h"
#include "platform/codepage.h"
#include "scan/joboutput.h"
#include "scan/scanoutputformats.h"
#include "pageworktestsupport.h"
#include "settings/checkin.h"
#include "settings/scanjob.h"
#include "tiffpeers.h"
#include "tracedcalls.h"

namespace {

const QString kDone = QStringLiteral("完了");
const QString kNotDone = QStringLiteral("未実施");

// What the child run does, written by the test into the child's folder as "what":
//   tif, pdf   two sheets saved as single-page files a and b, each logged in plan.log;
//   multitif   three sheets filed into the multi-page TIFF a.tif;
//   checkout   the check-out of every job of the set "job.*" (pages page0.tif, page1.tif);
//   uncheck    the first row of that set set back to not done, and the set saved.
class DurableRun : public ScanBench {
 protected:
  void Scan(const QString& folder, const QByteArray& what) {
    UseInstallationWithTools(folder + QStringLiteral("/install"));
    CScanParam& p = m_view.m_param;
    UseSmallPages(p, folder + QStringLiteral("/out"));
    p.outputFormat = what == "pdf" ? 1 : 0;
    p.multipage = what == "multitif" ? 1 : 0;
    const int sheets = p.multipage ? 3 : 2;
    p.fileNames = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    p.secondNames = QStringList(3, QStringLiteral("a"));
    p.nameCount = 3;
    App().m_bEnableLogFile = 1;
    RunWorkflowScan(App(), m_clock, m_view, sheets);
    EXPECT_EQ(Shown(), QStringList{});
  }
  CWorkflowOwner m_view;
};

// A job set "job.*" in `folder` with the jobs a and b not done, their scanned pages, and its
// outputs going to `folder`/out as TIFF.
void MakeJobSet(const QString& folder) {
  CcsvtempleteRec tpl;
  tpl.SetInt(CcsvtempleteRec::kOffWriteResultFiles, 0);
  QByteArray bytes("PRM1");
  bytes += tpl.Image();
  bytes += QByteArray(4, '\0');  // empty label
  bytes += "a\r\nb\r\n[HEADERDATA_KL51]\r\nname\r\n";
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/job.prm"), bytes));
  CScanParam param;
  param.SetOutputFolder(folder + QStringLiteral("/out"));
  ASSERT_TRUE(param.SaveToFile(folder + QStringLiteral("/job.qz6")));
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/job.csv"), cp932::Encode(QStringLiteral("a,%1\r\nb,%1\r\n").arg(kNotDone))));
  for (int i = 0; i < 2; ++i) {
    RefPage p = RefPage::Make(64, 20, 1, 1, PHOTOMETRIC_MINISWHITE);
    p.data[0] = uint8_t(i + 1);
    ASSERT_TRUE(WriteRefTiff(folder + QStringLiteral("/page%1.tif").arg(i), {p}));
  }
}

// The folder for one child run: fresh, with `what` to do.
QString ChildFolder(const QString& name, const QByteArray& what) {
  const QString folder = MakeTestDir(name);
  QDir().mkpath(folder + QStringLiteral("/out"));
  WriteAll(folder + QStringLiteral("/what"), what);
  return folder;
}

const QString kChild = QStringLiteral("DurableRun.ChildRun");

// A line that tells a page as saved: in the job log or in the scan log `scanLog`.
bool Tells(const TracedCall& c, const QString& scanLog) {
  return IsWriteCall(c) && (c.file == scanLog || c.file.endsWith(QLatin1String("/joblog1.log")));
}

}  // namespace

// The child run of the tests below. Skipped unless started by them.
TEST_F(DurableRun, ChildRun) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "the child run of the tests below, started by them";
  const QByteArray what = ReadAll(folder + QStringLiteral("/what"));
  if (what == "checkout" || what == "uncheck") {
    auto job = std::make_unique<CScanjob>(folder + QStringLiteral("/job.prm"));
    ASSERT_TRUE(job->LocksHeld());
    if (what == "uncheck") {
      job->SetCell(1, 0, kNotDone);
      ASSERT_TRUE(job->Save());
      return;
    }
    CCheckinjob jobs;
    BuildCheckinList(*job, jobs);
    ASSERT_EQ(jobs.GetSize(), 2);
    for (int i = 0; i < jobs.GetSize(); ++i) {
      jobs.GetJob(i)->scannedFiles << folder + QStringLiteral("/page%1.tif").arg(i);
      jobs.GetJob(i)->state = JOBSTATE_DONE;
    }
    CScanOutputFormats formats;
    ASSERT_EQ(SaveJobResults(*job, jobs, formats, App()), 1);
    return;
  }
  Scan(folder, what);
}

// A single page reaches the disk (its bytes before its name, its folder after the rename)
// before a log line says it was saved and before the page file it was made from goes.
TEST(DurableSaves, ASinglePageIsOnTheDiskBeforeItsLogLine) {
  for (const QByteArray format : {"tif", "pdf"}) {
    SCOPED_TRACE(format.constData());
    const QString folder = ChildFolder(QStringLiteral("single-") + QString::fromLatin1(format), format);
    const std::vector<TracedCall> calls = TraceChildTest(kChild, folder);
    ASSERT_FALSE(calls.empty());
    const QString log = folder + QStringLiteral("/out/plan.log");
    ASSERT_EQ(ReadAll(log).count("\r\n"), 2);
    for (const char* name : {"a", "b"}) {
      const QString target = folder + QStringLiteral("/out/") + QLatin1String(name) + u'.' + QString::fromLatin1(format);
      EXPECT_TRUE(QFileInfo(target).isFile());
      EXPECT_EQ(ReplacementOutOfOrder(calls, target,
                                      [&](const TracedCall& c) { return Tells(c, log) || c.name.startsWith("unlink"); }),
                QStringList{});
    }
  }
}

// A page appended in place to a multi-page TIFF is on the disk before the old last page's link
// to it is written, and the link is on the disk before a log line tells the page as saved.
TEST(DurableSaves, APageAppendedToATiffIsOnTheDiskBeforeTheLinkToIt) {
  const QString folder = ChildFolder(QStringLiteral("multitif"), "multitif");
  const std::vector<TracedCall> calls = TraceChildTest(kChild, folder);
  ASSERT_FALSE(calls.empty());
  const QString target = folder + QStringLiteral("/out/a.tif"), log = folder + QStringLiteral("/out/plan.log");
  EXPECT_EQ(GetImagePageCount(target), 3);
  // The first page makes the file.
  auto logged = [&](const TracedCall& c) { return IsWriteCall(c) && c.file == log; };
  auto told = [&](const TracedCall& c) { return Tells(c, log); };
  EXPECT_EQ(ReplacementOutOfOrder(calls, target, told), QStringList{});
  // Each further page: its last write to the file is the link to it.
  auto written = [&](const TracedCall& c) { return IsWriteCall(c) && c.file == target; };
  auto synced = [&](const TracedCall& c) { return IsSyncCall(c) && c.file == target; };
  int appends = 0;
  for (int line = FirstCall(calls, logged); line >= 0; line = FirstCall(calls, logged, line + 1)) {
    const int link = LastCall(calls, written, line);
    const int page = LastCall(calls, written, link);
    const int rename = LastCall(calls, [&](const TracedCall& c) { return IsRenameCall(c) && c.to == target; }, line);
    if (link < 0 || rename > link) continue;  // the first page's line
    ++appends;
    SCOPED_TRACE(appends);
    EXPECT_EQ(calls[size_t(link)].size, 4);
    EXPECT_GT(LastCall(calls, synced, link), page);
    EXPECT_GT(LastCall(calls, synced, FirstCall(calls, told, link + 1)), link);
  }
  EXPECT_EQ(appends, 2);
}

// A check-out's outputs are on the disk before the result list says they are done; the list
// is on the disk under its new name (".dat", every job done) before its other form goes.
TEST(DurableSaves, ACheckoutsListIsOnTheDiskBeforeTheOtherFormGoes) {
  const QString folder = ChildFolder(QStringLiteral("checkout"), "checkout");
  MakeJobSet(folder);
  const std::vector<TracedCall> calls = TraceChildTest(kChild, folder);
  ASSERT_FALSE(calls.empty());
  const QString dat = folder + QStringLiteral("/job.dat"), csv = folder + QStringLiteral("/job.csv");
  EXPECT_TRUE(QFileInfo(dat).isFile());
  EXPECT_FALSE(QFileInfo::exists(csv));
  for (const char* name : {"a", "b"}) {
    EXPECT_EQ(ReplacementOutOfOrder(calls, folder + QStringLiteral("/out/") + QLatin1String(name) + QStringLiteral(".tif"),
                                    [&](const TracedCall& c) { return IsRenameCall(c) && c.to == dat; }),
              QStringList{});
  }
  EXPECT_EQ(ReplacementOutOfOrder(calls, dat, [&](const TracedCall& c) { return c.name.startsWith("unlink") && c.file == csv; }),
            QStringList{});
}

// Killed between writing its new result list and removing the other form, a check-out leaves
// both: the next load takes the newer. A save of that pair that is killed before its own list
// is written leaves the newer list as well.
TEST(DurableSaves, ACheckoutKilledBetweenItsTwoStepsLoadsTheNewerList) {
  CAppStateScope app;
  const QString folder = ChildFolder(QStringLiteral("checkout-killed"), "checkout");
  const QString dat = folder + QStringLiteral("/job.dat"), csv = folder + QStringLiteral("/job.csv");
  const QStringList setFiles = {QStringLiteral("job.prm"),   QStringLiteral("job.qz6"),   QStringLiteral("job.csv"),
                                QStringLiteral("job.dat"),   QStringLiteral("page0.tif"), QStringLiteral("page1.tif")};
  auto keep = [&](const QString& into) {
    QDir().mkpath(into);
    for (const QString& f : setFiles) {
      QFile::remove(into + u'/' + f);
      if (QFileInfo::exists(folder + u'/' + f)) QFile::copy(folder + u'/' + f, into + u'/' + f);
    }
  };
  auto restore = [&](const QString& from) {
    for (const QString& f : setFiles) {
      QFile::remove(folder + u'/' + f);
      if (QFileInfo::exists(from + u'/' + f)) QFile::copy(from + u'/' + f, folder + u'/' + f);
    }
    QDir(folder + QStringLiteral("/out")).removeRecursively();
    QDir().mkpath(folder + QStringLiteral("/out"));
  };
  auto loaded = [&] {
    CScanjob job(folder + QStringLiteral("/job.prm"));
    EXPECT_TRUE(job.LocksHeld());
    return QStringList{job.GetCell(1, 0), job.GetCell(1, 1)};
  };
  MakeJobSet(folder);
  keep(folder + QStringLiteral("/before"));
  const std::vector<TracedCall> checkout = TraceChildTest(kChild, folder);
  const int removal = FirstCall(checkout, [&](const TracedCall& c) { return c.name.startsWith("unlink") && c.file == csv; });
  ASSERT_GE(removal, 0);
  restore(folder + QStringLiteral("/before"));
  ASSERT_TRUE(KillChildTestAt(kChild, folder, checkout, size_t(removal)));
  ASSERT_TRUE(QFileInfo(csv).isFile() && QFileInfo(dat).isFile());
  keep(folder + QStringLiteral("/pair"));
  EXPECT_EQ(loaded(), (QStringList{kDone, kDone}));

  // A row set back to not done: that save writes the csv form again. Killed before that list
  // takes its name, it leaves the newer list of the two (the dat form) as the one loaded.
  restore(folder + QStringLiteral("/pair"));
  WriteAll(folder + QStringLiteral("/what"), "uncheck");
  const std::vector<TracedCall> uncheck = TraceChildTest(kChild, folder);
  const int named = FirstCall(uncheck, [&](const TracedCall& c) { return IsRenameCall(c) && c.to == csv; });
  ASSERT_GE(named, 0);
  EXPECT_EQ(loaded(), (QStringList{kNotDone, kDone}));
  restore(folder + QStringLiteral("/pair"));
  ASSERT_TRUE(KillChildTestAt(kChild, folder, uncheck, size_t(named)));
  EXPECT_EQ(loaded(), (QStringList{kDone, kDone}));
}
