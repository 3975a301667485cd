#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/madeitems.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"
#include "settings/keptcheckin.h"
#include "testsupport.h"

namespace {

tagCheckin* AddJob(CCheckinjob& list, int row, int state, int recheckinRequested = 0) {
  auto job = std::make_unique<tagCheckin>();
  job->csvRow = row;
  job->saveName = QStringLiteral("row%1").arg(row);
  job->state = state;
  job->recheckinRequested = recheckinRequested;
  return list.Add(std::move(job));
}

// A page as the scan makes it: the program's own, so the list may remove it.
QString MakePage(const QString& dir, const QString& name) {
  const QString path = dir + u'/' + name;
  EXPECT_TRUE(WriteAll(path, "page"));
  RecordMade(path);
  return path;
}

}  // namespace

TEST(Checkin, NewRecordIsEmptyAndNotDone) {
  tagCheckin job;
  EXPECT_EQ(job.csvRow, 0);
  EXPECT_EQ(job.multipageOpen + job.printOnCheckout + job.recheckinRequested + job.colorScan, 0);
  EXPECT_EQ(job.state, JOBSTATE_NOTDONE);
  EXPECT_TRUE(job.scannedFiles.isEmpty() && job.collectedPages.isEmpty() && job.recheckinPages.isEmpty());
  EXPECT_EQ(job.GetLastScannedFile(), QString());
}

// Each row: the state of the one job before, the step, and the state after.
TEST(Checkin, StateTable) {
  enum Step {
    Start, Revert, Complete, CompleteMulti, Skip,
    ScanStart, ScanStartBelowIt, ScanStartTicked, ClearSkipped, Tick, Untick, EndRecheckin
  };
  struct Case {
    int from;
    int recheckinRequested;
    Step step;
    bool recheckin;
    int to;
    int multipageOpen;
  };
  const Case cases[] = {
      {JOBSTATE_NOTDONE, 0, Start, false, JOBSTATE_SCANNING, 0},
      {JOBSTATE_RECHECKIN, 1, Start, true, JOBSTATE_SCANNING, 0},
      {JOBSTATE_DONE, 0, Start, false, JOBSTATE_DONE, 0},      // done and skipped jobs are not taken
      {JOBSTATE_SKIPPED, 0, Start, false, JOBSTATE_SKIPPED, 0},
      {JOBSTATE_SCANNING, 0, Revert, false, JOBSTATE_NOTDONE, 0},
      {JOBSTATE_SCANNING, 1, Revert, true, JOBSTATE_RECHECKIN, 0},
      {JOBSTATE_SCANNING, 0, Complete, false, JOBSTATE_DONE, 0},
      {JOBSTATE_SCANNING, 0, CompleteMulti, false, JOBSTATE_NOTDONE, 1},
      {JOBSTATE_SCANNING, 0, CompleteMulti, true, JOBSTATE_RECHECKIN, 1},
      {JOBSTATE_SCANNING, 0, Skip, false, JOBSTATE_SKIPPED, 0},
      {JOBSTATE_NOTDONE, 0, Skip, false, JOBSTATE_NOTDONE, 0},  // nothing is being scanned
      {JOBSTATE_SKIPPED, 0, ScanStart, false, JOBSTATE_NOTDONE, 0},
      {JOBSTATE_SCANNING, 1, ScanStart, true, JOBSTATE_RECHECKIN, 0},
      {JOBSTATE_DONE, 0, ScanStart, false, JOBSTATE_DONE, 0},
      {JOBSTATE_NOTDONE, 0, ScanStartBelowIt, false, JOBSTATE_SKIPPED, 0},
      {JOBSTATE_RECHECKIN, 1, ScanStartTicked, true, JOBSTATE_SKIPPED, 0},
      {JOBSTATE_SKIPPED, 0, ClearSkipped, false, JOBSTATE_NOTDONE, 0},
      {JOBSTATE_DONE, 0, Tick, false, JOBSTATE_RECHECKIN, 0},
      {JOBSTATE_NOTDONE, 0, Tick, false, JOBSTATE_NOTDONE, 0},  // only done jobs are offered
      {JOBSTATE_RECHECKIN, 1, Untick, false, JOBSTATE_DONE, 0},
      {JOBSTATE_RECHECKIN, 1, EndRecheckin, true, JOBSTATE_DONE, 0},
      {JOBSTATE_SKIPPED, 1, EndRecheckin, true, JOBSTATE_DONE, 0},
  };
  for (const Case& c : cases) {
    CCheckinjob list;
    tagCheckin* job = AddJob(list, 0, c.from, c.recheckinRequested);
    switch (c.step) {
      case Start: list.StartNextJob(QStringLiteral("p.tif")); break;
      case Revert: list.RevertScanningJob(); break;
      case Complete: list.CompleteScanningJob(false, c.recheckin, false); break;
      case CompleteMulti: list.CompleteScanningJob(true, c.recheckin, true); break;
      case Skip: list.SkipScanningJob(c.recheckin); break;
      case ScanStart: list.PrepareScanStart({0}, 0, {}, c.recheckin); break;
      case ScanStartBelowIt: list.PrepareScanStart({0}, 1, {}, c.recheckin); break;
      case ScanStartTicked: list.PrepareScanStart({0}, 0, {true}, c.recheckin); break;
      case ClearSkipped: list.ClearSkipped({0}); break;
      case Tick: list.RequestRecheckin(0, true); break;
      case Untick: list.RequestRecheckin(0, false); break;
      case EndRecheckin: list.CompleteRecheckin({0}); break;
    }
    EXPECT_EQ(job->state, c.to) << "from " << c.from << " step " << c.step;
    EXPECT_EQ(job->multipageOpen, c.multipageOpen) << "from " << c.from << " step " << c.step;
    if (c.step == Tick || c.step == Untick || c.step == EndRecheckin)
      EXPECT_EQ(job->recheckinRequested, c.to == JOBSTATE_RECHECKIN ? 1 : 0) << "step " << c.step;
  }
}

TEST(Checkin, StartRevertStartKeepsTheFirstFileAndOutputsTheSecond) {
  const QString dir = MakeTestDir(QStringLiteral("checkin1"));
  CCheckinjob list;
  AddJob(list, 0, JOBSTATE_DONE);
  tagCheckin* job = AddJob(list, 1, JOBSTATE_NOTDONE);
  const QString a = MakePage(dir, QStringLiteral("a.tif"));
  const QString b = MakePage(dir, QStringLiteral("b.tif"));
  const QString c = MakePage(dir, QStringLiteral("c.tif"));

  EXPECT_EQ(list.StartNextJob(a), QStringLiteral("row1"));
  EXPECT_EQ(list.FindScanningJob(), 1);
  list.RevertScanningJob();  // a single entry stays, its file too
  EXPECT_EQ(job->scannedFiles, QStringList{a});
  EXPECT_TRUE(QFile::exists(a));
  list.StartNextJob(b);
  EXPECT_EQ(job->scannedFiles, (QStringList{a, b}));
  EXPECT_EQ(job->GetLastScannedFile(), b);

  // Reading again drops the file started last, from the list and from disk.
  list.RevertScanningJob();
  EXPECT_EQ(job->scannedFiles, QStringList{a});
  EXPECT_FALSE(QFile::exists(b));
  list.StartNextJob(c);
  EXPECT_EQ(list.CompleteScanningJob(false, false, false), 0);  // no job left
  EXPECT_EQ(job->GetLastScannedFile(), c);
  EXPECT_EQ(list.StartNextJob(QStringLiteral("x.tif")), QString());
}

TEST(Checkin, MultipageCollectingEnds) {
  // Three pages stay a multi-page job; a single page becomes a single-page job.
  for (int pages : {3, 1}) {
    CCheckinjob list;
    tagCheckin* job = AddJob(list, 0, JOBSTATE_NOTDONE);
    for (int p = 0; p < pages; ++p) {
      list.StartNextJob(QStringLiteral("scan%1.tif").arg(p));
      job->collectedPages.append(QStringLiteral("page%1.tif").arg(p));
      EXPECT_EQ(list.CompleteScanningJob(true, false, false), 1);  // the job stays open
    }
    EXPECT_EQ(job->multipageOpen, 1);
    CCheckinjob::EndCollecting(*job);
    EXPECT_EQ(job->state, JOBSTATE_DONE);
    if (pages == 3) {
      EXPECT_EQ(job->collectedPages.size(), 3);
      EXPECT_EQ(job->multipageOpen, 1);
    } else {
      EXPECT_EQ(job->GetLastScannedFile(), QStringLiteral("page0.tif"));
      EXPECT_TRUE(job->collectedPages.isEmpty() && job->recheckinPages.isEmpty());
      EXPECT_EQ(job->multipageOpen, 0);
    }
  }
}

TEST(Checkin, SkipInRecheckinDropsThePagesScannedForTheJob) {
  const QString dir = MakeTestDir(QStringLiteral("checkin2"));
  CCheckinjob list;
  tagCheckin* multi = AddJob(list, 0, JOBSTATE_RECHECKIN, 1);
  tagCheckin* single = AddJob(list, 1, JOBSTATE_RECHECKIN, 1);
  multi->multipageOpen = 1;
  multi->scannedFiles = {MakePage(dir, QStringLiteral("m0.tif"))};
  list.StartNextJob(MakePage(dir, QStringLiteral("m1.tif")));
  multi->recheckinPages = {MakePage(dir, QStringLiteral("r1.tif")), MakePage(dir, QStringLiteral("r2.tif"))};
  EXPECT_EQ(list.SkipScanningJob(true), 1);
  EXPECT_EQ(multi->state, JOBSTATE_SKIPPED);
  EXPECT_TRUE(multi->recheckinPages.isEmpty());
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/r1.tif")));

  single->scannedFiles = {MakePage(dir, QStringLiteral("s0.tif"))};
  list.StartNextJob(MakePage(dir, QStringLiteral("s1.tif")));
  EXPECT_EQ(list.SkipScanningJob(true), 0);
  EXPECT_EQ(single->scannedFiles.size(), 1);
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/s1.tif")));
}

TEST(Checkin, EndOfARecheckinKeepsOneSetOfPages) {
  const QString dir = MakeTestDir(QStringLiteral("checkin4"));
  for (bool completed : {true, false}) {
    CCheckinjob list;
    // Both were read again as multi-page documents in the re-check-in.
    tagCheckin* kept = AddJob(list, 0, JOBSTATE_DONE, 1);
    kept->multipageOpen = 1;
    kept->collectedPages = {MakePage(dir, QStringLiteral("c1.tif")), MakePage(dir, QStringLiteral("c2.tif"))};
    kept->recheckinPages = {MakePage(dir, QStringLiteral("r1.tif"))};
    tagCheckin* emptied = AddJob(list, 1, JOBSTATE_DONE, 1);
    emptied->multipageOpen = 1;
    emptied->recheckinPages = {MakePage(dir, QStringLiteral("e1.tif"))};
    if (completed)
      list.CompleteRecheckin({0, 1});
    else
      list.CancelRecheckin({0, 1});
    const QStringList old = {dir + QStringLiteral("/c1.tif"), dir + QStringLiteral("/c2.tif")};
    if (completed) {
      EXPECT_EQ(kept->collectedPages, QStringList{dir + QStringLiteral("/r1.tif")});
      EXPECT_FALSE(QFile::exists(old[0]) || QFile::exists(old[1]));
      EXPECT_EQ(emptied->multipageOpen, 1);
    } else {
      EXPECT_EQ(kept->collectedPages, old);
      EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/r1.tif")));
      EXPECT_EQ(emptied->multipageOpen, 0);  // nothing collected is left
    }
    EXPECT_TRUE(kept->recheckinPages.isEmpty());
    EXPECT_EQ(kept->state, JOBSTATE_DONE);
    EXPECT_EQ(kept->recheckinRequested + emptied->recheckinRequested, 0);
  }
}

TEST(Checkin, DeleteAllRemovesTheFilesOfStartedJobsOnly) {
  const QString dir = MakeTestDir(QStringLiteral("checkin3"));
  CCheckinjob list;
  tagCheckin* started = AddJob(list, 0, JOBSTATE_DONE);
  started->scannedFiles = {MakePage(dir, QStringLiteral("s.tif"))};
  started->collectedPages = {MakePage(dir, QStringLiteral("c.tif"))};
  started->recheckinPages = {MakePage(dir, QStringLiteral("r.tif"))};
  started->mergedFile = MakePage(dir, QStringLiteral("m.tif"));
  tagCheckin* never = AddJob(list, 1, JOBSTATE_NOTDONE);
  never->collectedPages = {MakePage(dir, QStringLiteral("keep.tif"))};

  EXPECT_EQ(list.GetJob(2), nullptr);
  EXPECT_EQ(list.GetJob(-1), nullptr);
  const QByteArray log = ReadAll(QDir(GetLogFolder()).filePath(QStringLiteral("csvjob.log")));
  EXPECT_TRUE(log.contains("\tCheckinjob.cpp (138):\r\n") && log.contains("\tCCheckinjob::GetJob 2\r\n")) << log.constData();
  list.DeleteAll();
  EXPECT_EQ(list.GetSize(), 0);
  for (const char* gone : {"s.tif", "c.tif", "r.tif", "m.tif"})
    EXPECT_FALSE(QFile::exists(dir + u'/' + QLatin1String(gone))) << gone;
  EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/keep.tif")));
}

TEST(Checkin, FindersCountsAndDeleteJob) {
  const QString dir = MakeTestDir(QStringLiteral("checkin5"));
  CCheckinjob list;
  int found = 1;
  EXPECT_EQ(list.FindScanningJob(), -1);
  EXPECT_EQ(list.FindFirstNotDone(&found), -1);
  EXPECT_EQ(found, 0);
  list.RevertScanningJob();
  list.DropLastScannedFile(0);  // nothing to drop, no fault
  tagCheckin* done = AddJob(list, 0, JOBSTATE_DONE, 1);
  AddJob(list, 1, JOBSTATE_RECHECKIN, 1);
  AddJob(list, 2, JOBSTATE_NOTDONE);
  AddJob(list, 3, JOBSTATE_DONE, 1);
  EXPECT_EQ(list.FindFirstRecheckin(&found), 1);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(list.FindFirstNotDone(&found), 2);
  EXPECT_EQ(list.CountDoneRecheckinJobs(), 2);

  done->scannedFiles = {MakePage(dir, QStringLiteral("a.tif")), MakePage(dir, QStringLiteral("b.tif"))};
  done->collectedPages = {MakePage(dir, QStringLiteral("c.tif"))};
  done->recheckinPages = {MakePage(dir, QStringLiteral("r.tif"))};
  done->mergedFile = MakePage(dir, QStringLiteral("m.tif"));
  list.DeleteJob(4);
  list.DeleteJob(-1);
  EXPECT_EQ(list.GetSize(), 4);
  list.DeleteJob(0);
  EXPECT_EQ(list.GetSize(), 3);
  EXPECT_EQ(list.GetJob(0)->csvRow, 1);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList());
}

TEST(Checkin, PaletteImagesCountOnlyForDoneJobs) {
  tagCheckin job;
  job.scannedFiles = {QStringLiteral("plain.tif"), QStringLiteral("pal.tif")};
  job.recheckinPages = {QStringLiteral("rpal.tif")};
  QStringList asked;
  const auto isPalette = [&](const QString& f) {
    asked << f;
    return f.contains(QStringLiteral("pal"));
  };
  EXPECT_EQ(CCheckinjob::HasPaletteImage(job, isPalette), 0);
  EXPECT_TRUE(asked.isEmpty());
  job.state = JOBSTATE_DONE;
  EXPECT_EQ(CCheckinjob::HasPaletteImage(job, isPalette), 1);
  EXPECT_EQ(asked, (QStringList{"plain.tif", "pal.tif"}));
  job.multipageOpen = 1;
  asked.clear();
  EXPECT_EQ(CCheckinjob::HasPaletteImage(job, isPalette), 1);
  EXPECT_EQ(asked, QStringList{"rpal.tif"});
}

// A re-check-in lists some jobs only; the others keep their state and files whatever happens
// to the listed ones, and output files from before the re-check-in are never dropped.
TEST(Checkin, RecheckinTouchesListedJobsOnly) {
  const QString dir = MakeTestDir(QStringLiteral("checkin6"));
  for (bool completed : {true, false}) {
    CCheckinjob list;
    tagCheckin* unlisted = AddJob(list, 0, JOBSTATE_SKIPPED);
    tagCheckin* again = AddJob(list, 1, JOBSTATE_RECHECKIN, 1);
    tagCheckin* skipped = AddJob(list, 2, JOBSTATE_RECHECKIN, 1);
    const QString stale = MakePage(dir, QStringLiteral("stale.tif"));
    const QString out1 = MakePage(dir, QStringLiteral("out1.tif"));
    const QString out2 = MakePage(dir, QStringLiteral("out2.tif"));
    again->scannedFiles = {stale, out1};
    skipped->scannedFiles = {MakePage(dir, QStringLiteral("old.tif")), out2};
    const QList<int> rows{1, 2};

    list.PrepareScanStart(rows, 0, {false, true}, true);
    EXPECT_EQ(unlisted->state, JOBSTATE_SKIPPED);
    EXPECT_EQ(again->state, JOBSTATE_RECHECKIN);
    EXPECT_EQ(skipped->state, JOBSTATE_SKIPPED);
    const QString fresh = MakePage(dir, QStringLiteral("fresh.tif"));
    EXPECT_EQ(list.StartNextJob(fresh), QStringLiteral("row1"));
    EXPECT_EQ(list.CompleteScanningJob(false, true, false), 0);
    list.ClearSkipped({1});
    EXPECT_EQ(unlisted->state, JOBSTATE_SKIPPED);

    if (completed) {
      list.CompleteRecheckin(rows);
      EXPECT_EQ(again->scannedFiles, QStringList{fresh});
      EXPECT_FALSE(QFile::exists(stale) || QFile::exists(out1));
    } else {
      list.CancelRecheckin(rows);
      EXPECT_EQ(again->scannedFiles, (QStringList{stale, out1}));
      EXPECT_FALSE(QFile::exists(fresh));
    }
    EXPECT_EQ(skipped->scannedFiles.last(), out2);
    EXPECT_TRUE(QFile::exists(out2));
    EXPECT_EQ(again->state + skipped->state, 2 * JOBSTATE_DONE);
    EXPECT_EQ(again->recheckinRequested + skipped->recheckinRequested, 0);
    EXPECT_EQ(unlisted->state, JOBSTATE_SKIPPED);
    list.DeleteAll();
  }
}

// Rows of a kept check-in go one by one, the rest staying kept with their pages; a removal cut
// short (pages the list names as going) is finished by the next one, and the folder goes with
// its last row.
TEST(KeptCheckin, RowsGoWithTheirPagesAndTheFolderWithTheLast) {
  const QString dir = MakeTestDir(QStringLiteral("kept rows"));
  QDir(GetKeptCheckinFolder()).removeRecursively();
  CCheckinjob jobs;
  for (int row = 0; row < 3; ++row) AddJob(jobs, row, JOBSTATE_DONE)->scannedFiles << MakePage(dir, QStringLiteral("p%1.tif").arg(row));
  ASSERT_TRUE(jobs.KeepCheckedInPages(dir + QStringLiteral("/job.prm"), dir, 0));
  jobs.LeaveKeptPages();
  for (int row = 0; row < 3; ++row) QFile::remove(jobs.GetJob(row)->scannedFiles.first());
  QList<CKeptCheckin> kept = ReadKeptCheckins();
  ASSERT_EQ(kept.size(), 1);
  const QString folder = kept[0].folder;
  // A removal cut short: the list names a page as going that is still there.
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("stray.tif"), "page"));
  QFile list(folder + QStringLiteral("pages.txt"));
  ASSERT_TRUE(list.open(QIODevice::Append));
  list.write("gone\tstray.tif\n");
  list.close();
  // What a start reads it holds: the next reading comes after it let go.
  kept.clear();
  kept = ReadKeptCheckins();
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(kept[0].gonePages, QStringList{folder + QStringLiteral("stray.tif")});
  ASSERT_EQ(kept[0].rows.size(), 3);

  EXPECT_EQ(RemoveKeptCheckinRows(kept[0], {0, 2}), QStringList());
  kept.clear();
  kept = ReadKeptCheckins();
  ASSERT_EQ(kept.size(), 1);
  ASSERT_EQ(kept[0].rows.size(), 1);
  EXPECT_EQ(kept[0].rows[0].csvRow, 1);
  EXPECT_TRUE(kept[0].gonePages.isEmpty());
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{QFileInfo(kept[0].rows[0].pages.value(0)).fileName(), "pages.txt"}));

  EXPECT_EQ(RemoveKeptCheckinRows(kept[0], {0}), QStringList());
  kept.clear();
  EXPECT_TRUE(ReadKeptCheckins().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder));
}
