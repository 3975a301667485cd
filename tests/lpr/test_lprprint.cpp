// LPR jobs from the queue to a real LPD server: preparation of the file, copies, single pages,
// printing switched off, failures, the command-line print and concurrent producers.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "imagefiles/lprprint.h"
#include "imagefiles/xdwdecoder.h"
#include "lpdharness.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "platform/codepage.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "testsupport.h"
#include "tifffixtures.h"

namespace {

constexpr uint16_t kG4 = 4, kPackBits = 32773, kNone = 1;

divFTPserverList Printer(const QString& server, const QString& queue = QStringLiteral("lp")) {
  divFTPserverList p{};
  p.SetServer(server);
  p.SetQueue(queue);
  return p;
}

// The installation whose system folder holds the LPR client: build/bin has system/LPR.
void UseInstallFolder(const QString& folder) {
  ASSERT_TRUE(WriteInstallValues(folder, nullptr));
  LoadInstallSettings();
}

QStringList WorkFolderFiles() {
  return QDir(GetTempWorkDirectory()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

class LprPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    UseInstallFolder(BinDir());
    m_dir = MakeTestDir(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    m_app.m_bEnableLprPrint = 1;
  }

  // Starts the real server; false (with the test skipped or failed) when it cannot run.
  bool StartServer() {
    const QString why = CTestLpd::UnavailableReason();
    if (!why.isEmpty()) {
      m_skipReason = why;
      return false;
    }
    const bool ok = m_lpd.Start({QStringLiteral("lp")});
    EXPECT_TRUE(ok) << m_lpd.Error().toStdString();
    return ok;
  }

  QString Write(const QString& name, const QList<TiffPage>& pages) {
    const QString path = m_dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WriteTiff(path, pages));
    return path;
  }

  CAppState m_app;
  CTestLpd m_lpd;
  QString m_dir;
  QString m_skipReason;
};

#define START_SERVER_OR_SKIP()                                              \
  do {                                                                      \
    if (!StartServer()) {                                                   \
      if (!m_skipReason.isEmpty()) GTEST_SKIP() << m_skipReason.toStdString(); \
      return;                                                               \
    }                                                                       \
  } while (0)

TEST_F(LprPrint, OnePageTiffArrivesByteForByteFromATemporaryCopy) {
  START_SERVER_OR_SKIP();
  const QString file = Write(QStringLiteral("plan.tif"), {PatternPage(1, 1, kPackBits)});
  const QByteArray original = ReadAll(file);
  ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), file, 1, 1, false));
  EXPECT_EQ(m_app.LprRemainingCopies(), 1);

  ASSERT_TRUE(LprPrintCycle(m_app));
  EXPECT_EQ(m_app.m_nLprResult, LPR_SENT);
  EXPECT_EQ(m_app.LprCurrentJob(), QStringLiteral("plan.tif"));  // a one-page file shows only its name

  const QList<CTestLpd::Job> jobs = m_lpd.WaitForJobs(QStringLiteral("lp"), 1);
  ASSERT_EQ(jobs.size(), 1);
  // The queued copy had no extension: it was named ".tif" before it was sent.
  EXPECT_TRUE(jobs[0].fileName.startsWith(QLatin1String("ftptemp"))) << jobs[0].fileName.toStdString();
  EXPECT_TRUE(jobs[0].fileName.endsWith(QLatin1String(".tif"))) << jobs[0].fileName.toStdString();
  EXPECT_TRUE(m_lpd.Captured(QStringLiteral("lp")) == original);

  EXPECT_TRUE(ReadAll(file) == original);  // the user's file is untouched
  EXPECT_TRUE(WorkFolderFiles().isEmpty()) << WorkFolderFiles().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(m_app.LprRemainingCopies(), 0);
  EXPECT_FALSE(LprPrintCycle(m_app));
  EXPECT_EQ(m_app.LprCurrentJob(), QStringLiteral(" "));
}

TEST_F(LprPrint, FilesArePreparedBeforeTheyAreSent) {
  START_SERVER_OR_SKIP();
  // Group 4 pages are re-encoded as PackBits with the same pixels; a JPEG goes out unchanged
  // under a ".jpg" name; a black-red-white colour map becomes canonical on every page.
  const TiffPage g4 = PatternPage(2, 1, kG4);
  const QString bitonal = Write(QStringLiteral("g4.tif"), {g4});

  const QString jpeg = m_dir + QStringLiteral("/photo.jpg");
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(jpeg, "JPG"));

  TiffPage red = PatternPage(3, 8, kPackBits);
  red.photometric = 3;
  red.colorMap = {0, 0, 0, 65280, 0, 0, 65280, 65280, 65280};
  TiffPage red2 = PatternPage(4, 8, kPackBits);
  red2.photometric = 3;
  red2.colorMap = red.colorMap;
  const QString palette = Write(QStringLiteral("redblack.tif"), {red, red2});

  for (const QString& f : {bitonal, jpeg}) ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), f, 1, 1, false));
  ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), palette, 1, 1, true));
  for (int i = 0; i < 3; ++i) {
    const int before = m_lpd.WaitForJobs(QStringLiteral("lp"), i).size();
    ASSERT_TRUE(LprPrintCycle(m_app));
    ASSERT_EQ(m_app.m_nLprResult, LPR_SENT);
    ASSERT_EQ(m_lpd.WaitForJobs(QStringLiteral("lp"), before + 1).size(), before + 1);
  }
  const QByteArray all = m_lpd.Captured(QStringLiteral("lp"));
  const QList<CTestLpd::Job> jobs = m_lpd.WaitForJobs(QStringLiteral("lp"), 3);
  ASSERT_EQ(jobs.size(), 3);
  EXPECT_TRUE(jobs[1].fileName.endsWith(QLatin1String(".jpg")));
  EXPECT_EQ(m_app.LprCurrentJob(), QStringLiteral("redblack.tif-all pages"));

  const QByteArray first = all.left(jobs[0].size);
  const QByteArray second = all.mid(jobs[0].size, jobs[1].size);
  const QByteArray third = all.mid(jobs[0].size + jobs[1].size);
  const QList<TiffPage> sentG4 = ReadTiffBytes(first);
  ASSERT_EQ(sentG4.size(), 1);
  EXPECT_EQ(sentG4[0].compression, kPackBits);
  EXPECT_TRUE(sentG4[0].pixels == g4.pixels);
  EXPECT_TRUE(second == ReadAll(jpeg));

  const QList<TiffPage> sentRed = ReadTiffBytes(third);
  ASSERT_EQ(sentRed.size(), 2);
  const QList<uint16_t> canonical = {0, 0, 0, 65535, 0, 0, 65535, 65535, 65535};
  for (const TiffPage& p : sentRed) EXPECT_EQ(p.colorMap, canonical);
  EXPECT_TRUE(sentRed[1].pixels == red2.pixels);
}

TEST_F(LprPrint, CopiesSendTheFileThatManyTimesAndDeleteItOnce) {
  START_SERVER_OR_SKIP();
  const QString file = Write(QStringLiteral("three.tif"), {PatternPage(5, 1, kPackBits)});
  ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), file, 1, 3, false));
  EXPECT_EQ(m_app.LprRemainingCopies(), 3);
  ASSERT_TRUE(LprPrintCycle(m_app));
  EXPECT_EQ(m_app.m_nLprResult, LPR_SENT);
  EXPECT_EQ(m_lpd.WaitForJobs(QStringLiteral("lp"), 3).size(), 3);
  EXPECT_TRUE(m_lpd.Captured(QStringLiteral("lp")) == ReadAll(file).repeated(3));
  EXPECT_TRUE(WorkFolderFiles().isEmpty());
}

TEST_F(LprPrint, OnePageOfAThreePageFileGoesOutAlone) {
  START_SERVER_OR_SKIP();
  const QList<TiffPage> pages = {PatternPage(10), PatternPage(20), PatternPage(30)};
  const QString file = Write(QStringLiteral("sheets.tif"), pages);
  ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), file, 2, 1, false));
  ASSERT_TRUE(LprPrintCycle(m_app));
  EXPECT_EQ(m_app.m_nLprResult, LPR_SENT);
  EXPECT_EQ(m_app.LprCurrentJob(), QStringLiteral("sheets.tif-page2"));

  const QList<CTestLpd::Job> jobs = m_lpd.WaitForJobs(QStringLiteral("lp"), 1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs[0].fileName, QStringLiteral("sheets.tif-page2.tif"));
  const QList<TiffPage> sent = ReadTiffBytes(m_lpd.Captured(QStringLiteral("lp")));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(sent[0].pixels == pages[1].pixels);
  // Both the extracted page and the queued three-page copy are gone.
  EXPECT_TRUE(WorkFolderFiles().isEmpty()) << WorkFolderFiles().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(ReadTiff(file).size(), 3);
}

TEST_F(LprPrint, JobsWaitWhilePrintingIsOffAndLeaveOnePerCycle) {
  START_SERVER_OR_SKIP();
  m_app.m_bEnableLprPrint = 0;
  const QStringList names = {QStringLiteral("a.tif"), QStringLiteral("b.tif"), QStringLiteral("c.tif")};
  for (int i = 0; i < names.size(); ++i) {
    const QString file = Write(names[i], {PatternPage(40 + i, 1, kPackBits)});
    ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), file, 1, 2, false));
    EXPECT_FALSE(LprPrintCycle(m_app));
    EXPECT_EQ(m_app.LprWorkingJobCount(), i + 1);
    EXPECT_EQ(m_app.LprPendingJobCount(), 0);
    EXPECT_EQ(m_app.LprRemainingCopies(), 2 * (i + 1));
  }
  EXPECT_TRUE(m_lpd.WaitForJobs(QStringLiteral("lp"), 0).isEmpty());

  m_app.m_bEnableLprPrint = 1;
  for (int left = 2; left >= 0; --left) {
    ASSERT_TRUE(LprPrintCycle(m_app));
    EXPECT_EQ(m_app.LprWorkingJobCount(), left);
  }
  const QList<CTestLpd::Job> jobs = m_lpd.WaitForJobs(QStringLiteral("lp"), 6);
  ASSERT_EQ(jobs.size(), 6);
  QByteArray expected;
  for (const QString& n : names) expected += ReadAll(m_dir + QLatin1Char('/') + n).repeated(2);
  EXPECT_TRUE(m_lpd.Captured(QStringLiteral("lp")) == expected);  // in the order they were queued
}

TEST_F(LprPrint, FailedSendsAreReportedAndLeaveTheQueue) {
  CDroppingServer dropping(100);
  const QString down = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
  const QString file = Write(QStringLiteral("big.tif"), {PatternPage(6, 8, kNone)});
  ASSERT_GT(QFileInfo(file).size(), 1000);

  struct Case {
    const char* what;
    divFTPserverList printer;
    QString installFolder;
    int result;
  } cases[] = {
      {"server down", Printer(down), BinDir(), LPR_ACCESS_ERROR},
      {"dropped mid-transfer", Printer(dropping.ServerName()), BinDir(), LPR_TRANSFER_ERROR},
      {"blank in the queue name", Printer(down, "l p"), BinDir(), LPR_ACCESS_ERROR},
      {"server name taken for an option", Printer("-Pother"), BinDir(), LPR_ACCESS_ERROR},
      {"client missing", Printer(down), m_dir, LPR_CLIENT_MISSING},
  };
  for (const Case& c : cases) {
    UseInstallFolder(c.installFolder);
    ASSERT_TRUE(QueueLprPrintJob(m_app, c.printer, file, 1, 2, false));
    ASSERT_TRUE(LprPrintCycle(m_app)) << c.what;
    EXPECT_EQ(m_app.m_nLprResult, c.result) << c.what;
    EXPECT_EQ(m_app.LprWorkingJobCount(), 0) << c.what;
    EXPECT_TRUE(WorkFolderFiles().isEmpty()) << c.what;
  }
  EXPECT_EQ(dropping.Accepted(), 1);  // the second copy is not tried after a failure
  // Each failed job is in the job log with its name, printer and error.
  const QString log = cp932::Decode(ReadAll(GetLogFolder() + QStringLiteral("joblog1.log")));
  EXPECT_EQ(log.count(QStringLiteral("big.tif")), static_cast<int>(std::size(cases))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("big.tif -> %1 lp: %2").arg(down, LoadStringRes(204)))) << log.toStdString();

  // A queued page that the file does not have is a failure too, never an empty send.
  UseInstallFolder(BinDir());
  const QString two = Write(QStringLiteral("two.tif"), {PatternPage(1), PatternPage(2)});
  ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(down), two, 5, 1, false));
  ASSERT_TRUE(LprPrintCycle(m_app));
  EXPECT_EQ(m_app.m_nLprResult, LPR_TRANSFER_ERROR);
  EXPECT_TRUE(WorkFolderFiles().isEmpty());
}

TEST_F(LprPrint, CommandLinePrint) {
  START_SERVER_OR_SKIP();
  const QString file = Write(QStringLiteral("drawing"), {PatternPage(7, 1, kG4)});  // no extension
  const QByteArray original = ReadAll(file);
  m_app.m_lprServers[0] = Printer(m_lpd.ServerName());
  m_app.m_lprServers[2] = Printer(m_lpd.ServerName());
  m_app.m_lprServers[99] = Printer(m_lpd.ServerName());

  struct Case {
    const char* what;
    QString file;
    int slot;
    int result;
  } cases[] = {
      {"slot 1", file, 0, LPRCMD_SENT},
      {"slot 100", file, 99, LPRCMD_SENT},
      {"/s101", file, 100, LPRCMD_NO_SERVER},
      {"/s0", file, -1, LPRCMD_NO_SERVER},
      {"empty slot 2", file, 1, LPRCMD_NO_SERVER},
      // A TIFF or other file is sent as it is: a missing one has no preparation to fail.
      {"missing file", m_dir + "/missing.tif", 0, LPRCMD_SEND_FAILED},
      {"missing file /s0", m_dir + "/missing", -1, LPRCMD_NO_SERVER},
  };
  for (const Case& c : cases) EXPECT_EQ(LprPrintFromCommandLine(c.file, c.slot, m_app), c.result) << c.what;

  // A PDF of scanned pages goes out as the TIFF of its page images.
  // 3 x 4.25 inches: large enough for a PDF page and for the XDW page scale.
  const TiffPage scanned = PatternPage(9, 1, kG4, 1200, 1700);
  const QString tiff = Write(QStringLiteral("scan.tif"), {scanned});
  const QString pdf = m_dir + QStringLiteral("/scan.PDF");
  QProcess img2pdf;
  img2pdf.start(QStringLiteral("img2pdf"), {tiff, QStringLiteral("-o"), pdf});
  ASSERT_TRUE(img2pdf.waitForFinished(60000) && img2pdf.exitCode() == 0) << img2pdf.readAllStandardError().toStdString();
  EXPECT_EQ(LprPrintFromCommandLine(pdf, 0, m_app), LPRCMD_SENT);
  const QString notPdf = m_dir + QStringLiteral("/text.pdf");
  ASSERT_TRUE(WriteAll(notPdf, "plain text"));
  EXPECT_EQ(LprPrintFromCommandLine(notPdf, 0, m_app), LPRCMD_CONVERT_FAILED);
  EXPECT_EQ(LprPrintFromCommandLine(notPdf, 100, m_app), LPRCMD_CONVERT_FAILED);  // conversion comes first

  // An XDW document (made by the program's own converter) goes out as the TIFF of its pages.
  const QString xdw = m_dir + QStringLiteral("/scan.xdw");
  {
    XDWCONVERTER::CXDWDecoder decoder;
    QString source = tiff;
    ASSERT_EQ(decoder.ConvertImageToXdw({}, nullptr, source, xdw), XDWCONVERTER::XDWRC_OK);
  }
  EXPECT_EQ(LprPrintFromCommandLine(xdw, 0, m_app), LPRCMD_SENT);
  const QString notXdw = m_dir + QStringLiteral("/text.xdw");
  ASSERT_TRUE(WriteAll(notXdw, "plain text"));
  EXPECT_EQ(LprPrintFromCommandLine(notXdw, 0, m_app), LPRCMD_CONVERT_FAILED);

  UseInstallFolder(m_dir);
  EXPECT_EQ(LprPrintFromCommandLine(file, 2, m_app), LPRCMD_SEND_FAILED);

  const QList<CTestLpd::Job> jobs = m_lpd.WaitForJobs(QStringLiteral("lp"), 4);
  ASSERT_EQ(jobs.size(), 4);
  const QByteArray all = m_lpd.Captured(QStringLiteral("lp"));
  const QList<TiffPage> fromXdw = ReadTiffBytes(all.right(jobs[3].size));
  const QList<TiffPage> fromPdf = ReadTiffBytes(all.right(jobs[3].size + jobs[2].size).left(jobs[2].size));
  ASSERT_EQ(fromPdf.size(), 1);
  EXPECT_TRUE(fromPdf[0].pixels == scanned.pixels);
  ASSERT_EQ(fromXdw.size(), 1);
  EXPECT_TRUE(fromXdw[0].pixels == scanned.pixels);
  EXPECT_TRUE(ReadAll(file) == original);  // the user's file was neither renamed nor re-encoded
  EXPECT_TRUE(WorkFolderFiles().isEmpty());
  EXPECT_EQ(m_app.LprWorkingJobCount() + m_app.LprPendingJobCount(), 0);
}

TEST(LprQueue, ConcurrentProducersLoseNoJob) {
  CAppState app;
  constexpr int kProducers = 4, kJobsEach = 500;
  std::atomic<bool> done{false};
  // The worker's cycle keeps taking the pending queue over while producers append.
  std::thread worker([&] {
    while (!done) LprPrintCycle(app);
    LprPrintCycle(app);
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&app, p] {
      for (int i = 0; i < kJobsEach; ++i) {
        ftpQueryList job;
        job.nPage = p;
        job.nCopies = i;
        if (i % 50 == 0) app.m_bLprPause = (i / 50) % 2;  // the scan thread's pause around appends
        app.AppendLprJob(job);
      }
    });
  }
  for (std::thread& t : producers) t.join();
  app.m_bLprPause = 0;
  done = true;
  worker.join();

  EXPECT_EQ(app.LprPendingJobCount(), 0);
  ASSERT_EQ(app.LprWorkingJobCount(), kProducers * kJobsEach);
  // Each producer's jobs are all there, once each, in the order it queued them.
  std::vector<int> next(kProducers, 0);
  ftpQueryList job;
  while (app.FirstWorkingLprJob(job)) {
    ASSERT_EQ(job.nCopies, next[job.nPage]++);
    app.RemoveFirstWorkingLprJob();
  }
  for (int n : next) EXPECT_EQ(n, kJobsEach);
}

TEST_F(LprPrint, WorkerThreadSendsAndStopsWhenAsked) {
  START_SERVER_OR_SKIP();
  const QString file = Write(QStringLiteral("w.tif"), {PatternPage(8, 1, kPackBits)});
  CLprWorker worker(m_app);
  worker.Start();
  EXPECT_EQ(m_app.m_bLprRun, 1);
  ASSERT_TRUE(QueueLprPrintJob(m_app, Printer(m_lpd.ServerName()), file, 1, 1, false));
  EXPECT_EQ(m_lpd.WaitForJobs(QStringLiteral("lp"), 1).size(), 1);
  worker.Stop();
  EXPECT_EQ(m_app.m_bLprExited, 1);
  EXPECT_FALSE(worker.Running());
}

}  // namespace
