// The check-in's pages kept for the next start from the moment each is checked in: after a kill
// at any step the kept folder names every page the check-in's end would write, and nothing else
// it holds is left unnamed; a check-in that ended, or goes on in a living process, is not taken.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <optional>
#include <sys/stat.h>

#include "endedrun.h"
#include "platform/madeitems.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"
#include "settings/keptcheckin.h"
#include "testsupport.h"

namespace {

// A page as the scan makes it in the work folder: the program's own.
QString Page(const QString& dir, const QString& name) {
  const QString path = dir + u'/' + name;
  EXPECT_TRUE(WriteAll(path, "bytes of " + name.toUtf8()));
  RecordMade(path);
  return path;
}

tagCheckin* Job(CCheckinjob& jobs, int row, int state, const QStringList& scanned = {}) {
  auto job = std::make_unique<tagCheckin>();
  job->csvRow = row;
  job->saveName = QStringLiteral("図面%1").arg(row);
  job->state = state;
  job->scannedFiles = scanned;
  return jobs.Add(std::move(job));
}

std::optional<CKeptCheckin> KeptOf(const QString& jobPath) {
  for (const CKeptCheckin& kept : ReadKeptCheckins())
    if (kept.jobPath == jobPath) return kept;
  return std::nullopt;
}

// What a row of the kept folder holds: the row, whether it is one file, the pages' bytes.
struct Held {
  int csvRow;
  bool multipage;
  QList<QByteArray> pages;
  bool operator==(const Held&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Held& h) {
  os << "{row " << h.csvRow << (h.multipage ? ", one file:" : ":");
  for (const QByteArray& page : h.pages) os << " [" << page.constData() << "]";
  return os << "}";
}

QList<Held> HeldRows(const CKeptCheckin& kept) {
  QList<Held> rows;
  for (const CKeptCheckinRow& row : kept.rows) {
    Held held{row.csvRow, row.multipage, {}};
    for (const QString& page : row.pages) held.pages << ReadAll(page);
    rows << held;
  }
  return rows;
}

// Every file in the folder is one the list names (a row's page or a spare).
void ExpectEveryFileListed(const CKeptCheckin& kept) {
  QStringList listed = kept.spare;
  for (const CKeptCheckinRow& row : kept.rows) listed += row.pages;
  listed << kept.folder + QStringLiteral("pages.txt");
  for (const QString& name : QDir(kept.folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
    EXPECT_TRUE(listed.contains(kept.folder + name)) << name.toStdString();
}

QByteArray B(const char* name) { return QByteArray("bytes of ") + name; }

}  // namespace

// A check-in with a page checked in for row 0, two pages collected for row 1, none for row 2 and
// a page given up before it was checked in for row 3; then the steps of each case, and a kill.
TEST(KeptCheckin, AfterAKillAtAnyStepTheKeptFolderHoldsTheCheckedInPages) {
  struct Case {
    const char* name;
    // `keep`: the kept folder brought to the jobs, as the check-in view does after a change.
    std::function<void(CCheckinjob&, const QString& work, const std::function<void()>& keep)> steps;
    QList<Held> expected;  // empty: no kept check-in is found
  };
  const QList<Held> asCheckedIn = {{0, false, {B("a0.tif")}}, {1, true, {B("m1.tif"), B("m2.tif")}}};
  const Case cases[] = {
      {"checked in", {}, asCheckedIn},
      {"row 0 being read again",
       [](CCheckinjob& jobs, const QString& work, const std::function<void()>& keep) {
         jobs.RequestRecheckin(0, true);
         jobs.StartNextJob(Page(work, QStringLiteral("b0.tif")));
         keep();
       },
       asCheckedIn},
      {"row 0 read again",
       [](CCheckinjob& jobs, const QString& work, const std::function<void()>&) {
         jobs.RequestRecheckin(0, true);
         jobs.StartNextJob(Page(work, QStringLiteral("b0.tif")));
         jobs.CompleteScanningJob(false, true, false);
       },
       {{0, false, {B("b0.tif")}}, {1, true, {B("m1.tif"), B("m2.tif")}}}},
      {"row 0 read again, the re-check-in cancelled",
       [](CCheckinjob& jobs, const QString& work, const std::function<void()>&) {
         jobs.RequestRecheckin(0, true);
         jobs.StartNextJob(Page(work, QStringLiteral("b0.tif")));
         jobs.CompleteScanningJob(false, true, false);
         jobs.CancelRecheckin({0});
       },
       asCheckedIn},
      {"row 0 read again, the re-check-in completed",
       [](CCheckinjob& jobs, const QString& work, const std::function<void()>&) {
         jobs.RequestRecheckin(0, true);
         jobs.StartNextJob(Page(work, QStringLiteral("b0.tif")));
         jobs.CompleteScanningJob(false, true, false);
         jobs.CompleteRecheckin({0});
       },
       {{0, false, {B("b0.tif")}}, {1, true, {B("m1.tif"), B("m2.tif")}}}},
      {"row 1 deleted", [](CCheckinjob& jobs, const QString&, const std::function<void()>&) { jobs.DeleteJob(1); }, {{0, false, {B("a0.tif")}}}},
      {"the check-in ended", [](CCheckinjob& jobs, const QString&, const std::function<void()>&) { jobs.EndKeeping(); }, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString work = MakeTestDir(QStringLiteral("kept-work-%1").arg(++n));
    const QString jobPath = QStringLiteral("/jobs/drawings%1.prm").arg(n);
    const QString result = InEndedRun(GetMadeLedgerFolder(), [&] {
      // Never destroyed: the process ends as a kill ends it, with the check-in under way.
      CCheckinjob& jobs = *new CCheckinjob;
      Job(jobs, 0, JOBSTATE_DONE, {Page(work, QStringLiteral("a0.tif"))});
      tagCheckin* collecting = Job(jobs, 1, JOBSTATE_NOTDONE);
      collecting->multipageOpen = 1;
      collecting->collectedPages = {Page(work, QStringLiteral("m1.tif")), Page(work, QStringLiteral("m2.tif"))};
      collecting->scannedFiles = collecting->collectedPages;
      Job(jobs, 2, JOBSTATE_NOTDONE);
      Job(jobs, 3, JOBSTATE_SKIPPED, {Page(work, QStringLiteral("given-up.tif"))});
      // What it kept is checked after the kill.
      const auto keep = [&] { (void)jobs.KeepCheckedInPages(jobPath, QStringLiteral("/out"), 4); };
      if (!jobs.KeepCheckedInPages(jobPath, QStringLiteral("/out"), 4)) return QStringLiteral("not kept");
      if (c.steps) c.steps(jobs, work, keep);
      return QStringLiteral("killed");  // ended without a word, as a kill ends it
    });
    ASSERT_EQ(result, QStringLiteral("killed"));
    // The next start: the killed process's work folder goes first.
    QDir(work).removeRecursively();
    const std::optional<CKeptCheckin> kept = KeptOf(jobPath);
    if (c.expected.isEmpty()) {
      EXPECT_FALSE(kept.has_value());
      continue;
    }
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->outputFolder, QStringLiteral("/out"));
    EXPECT_EQ(kept->colorMode, 4);
    EXPECT_EQ(kept->rows.value(0).saveName, QStringLiteral("図面0"));
    EXPECT_EQ(HeldRows(*kept), c.expected);
    ExpectEveryFileListed(*kept);
    EXPECT_TRUE(RemoveKeptCheckin(*kept));
    EXPECT_FALSE(QFileInfo::exists(kept->folder));
  }
  // An ended folder is removed by the start that reads it.
  EXPECT_TRUE(QDir(GetKeptCheckinFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// While its process lives, a check-in's folder is not taken; a session's end leaves it whole
// for the next start, while a check-in that ends with its list takes its kept pages along.
TEST(KeptCheckin, ALivingCheckinIsNotTakenAndOnlyASessionEndLeavesItsPages) {
  const QString work = MakeTestDir(QStringLiteral("kept-living"));
  const QString jobPath = QStringLiteral("/jobs/living.prm");
  {
    CCheckinjob jobs;
    Job(jobs, 5, JOBSTATE_DONE, {Page(work, QStringLiteral("p.tif"))});
    ASSERT_TRUE(jobs.KeepCheckedInPages(jobPath, QStringLiteral("/out"), 0));
    EXPECT_FALSE(KeptOf(jobPath).has_value());
    jobs.LeaveKeptPages();
  }  // the list deletes its own pages
  EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/p.tif")));
  std::optional<CKeptCheckin> kept = KeptOf(jobPath);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(HeldRows(*kept), (QList<Held>{{5, false, {B("p.tif")}}}));
  EXPECT_TRUE(RemoveKeptCheckin(*kept));

  const QStringList before = QDir(GetKeptCheckinFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  {
    CCheckinjob jobs;
    Job(jobs, 6, JOBSTATE_DONE, {Page(work, QStringLiteral("q.tif"))});
    ASSERT_TRUE(jobs.KeepCheckedInPages(jobPath, QStringLiteral("/out"), 0));
  }  // closed in order: the operator gave the check-in up
  EXPECT_EQ(QDir(GetKeptCheckinFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
}

// A work folder on another volume: the page is copied, and the copy takes its name only whole.
TEST(KeptCheckin, APageOnAnotherVolumeIsKeptAsAWholeCopy) {
  struct stat shm {}, data {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(GetAppDataFolder()).constData(), &data) != 0 ||
      shm.st_dev == data.st_dev)
    GTEST_SKIP() << "no second volume";
  const QString work = QDir("/dev/shm").filePath(QStringLiteral("kept-%1").arg(::getpid()));
  ASSERT_TRUE(QDir().mkpath(work));
  const QString jobPath = QStringLiteral("/jobs/elsewhere.prm");
  const QString done = InEndedRun(GetMadeLedgerFolder(), [&] {
    CCheckinjob& jobs = *new CCheckinjob;  // the process ends with the check-in under way
    Job(jobs, 0, JOBSTATE_DONE, {Page(work, QStringLiteral("x.tif"))});
    return jobs.KeepCheckedInPages(jobPath, QString(), 0) ? QStringLiteral("kept") : QStringLiteral("not kept");
  });
  QDir(work).removeRecursively();
  ASSERT_EQ(done, QStringLiteral("kept"));
  const std::optional<CKeptCheckin> kept = KeptOf(jobPath);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(HeldRows(*kept), (QList<Held>{{0, false, {B("x.tif")}}}));
  ExpectEveryFileListed(*kept);
  EXPECT_TRUE(RemoveKeptCheckin(*kept));
  EXPECT_FALSE(QFileInfo::exists(kept->folder));
}
