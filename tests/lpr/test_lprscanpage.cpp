// LPR copies of a scanned page distributed by paper size, sent to a real LPD server.

#include <gtest/gtest.h>

#include <QDir>
#include <tiffio.h>

#include "imagefiles/lprprint.h"
#include "lpdharness.h"
#include "scan/lprdistribution.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "testsupport.h"
#include "tifffixtures.h"

TEST(LprScanPage, CopiesBySizeAndCommonReachTheConfiguredPrinterTheNumberCounts) {
  const QString why = CTestLpd::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  ASSERT_TRUE(WriteInstallValues(BinDir(), nullptr));  // build/bin has system/LPR
  LoadInstallSettings();
  CTestLpd lpd;
  ASSERT_TRUE(lpd.Start({QStringLiteral("lp"), QStringLiteral("big")})) << lpd.Error().toStdString();

  CAppState app;
  app.m_bEnableLprPrint = 1;
  // Servers 0 and 1 are slots 1 and 3: the empty slots 0 and 2 are not counted.
  app.m_lprServers[1].SetServer(lpd.ServerName());
  app.m_lprServers[1].SetQueue(QStringLiteral("lp"));
  app.m_lprServers[3].SetServer(lpd.ServerName());
  app.m_lprServers[3].SetQueue(QStringLiteral("big"));
  lprPrintSettings lpr;  // reserved integers zero, as the record is written
  lpr.sortBySize = 1;
  lpr.rows[0] = {{0, 0, 2, 0, 0}, 0, 0};  // A2 class: 2 copies on server 0
  lpr.rows[1] = {{0, 0, 0, 0, 0}, 0, 1};  // none
  lpr.rows[2] = {{0, 0, 1, 0, 0}, 0, 1};  // 1 copy on server 1

  const QString dir = MakeTestDir(QStringLiteral("LprScanPage"));
  const QString page = dir + QStringLiteral("/page.tif");
  ASSERT_TRUE(WriteTiff(page, {PatternPage(3, 1, COMPRESSION_PACKBITS)}));  // sent as it is
  const QByteArray bytes = ReadAll(page);
  ftpQueryList job;
  ASSERT_TRUE(job.SetFile(page));
  job.SetShownName(dir + QStringLiteral("/plan.tif"));
  const int a2 = app.m_standardSizes[2].width01mm;
  QueueLprCopies(app, lpr, uint32_t(a2), uint32_t(a2 * 1.414), job);
  EXPECT_EQ(app.LprPendingJobCount(), 2);
  // The common setting: server 1 is the second configured printer.
  lpr.sortBySize = 0;
  lpr.commonServer = 1;
  lpr.commonCopies = 1;
  QueueLprCopies(app, lpr, uint32_t(a2), uint32_t(a2 * 1.414), job);
  EXPECT_EQ(app.LprPendingJobCount(), 3);

  for (int n = 0; n < 3; ++n) ASSERT_TRUE(LprPrintCycle(app));
  EXPECT_EQ(app.m_nLprResult, LPR_SENT);
  EXPECT_EQ(lpd.WaitForJobs(QStringLiteral("lp"), 2).size(), 2);
  EXPECT_EQ(lpd.WaitForJobs(QStringLiteral("big"), 2).size(), 2);
  EXPECT_TRUE(lpd.Captured(QStringLiteral("lp")) == bytes.repeated(2));
  EXPECT_TRUE(lpd.Captured(QStringLiteral("big")) == bytes.repeated(2));
  EXPECT_TRUE(ReadAll(page) == bytes);  // the page itself was never sent or changed
}
