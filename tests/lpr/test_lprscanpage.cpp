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

TEST(LprScanPage, CopiesBySizeTwoNoneOneSendTwoJobsWithThePagesBytes) {
  const QString why = CTestLpd::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  ASSERT_TRUE(WriteInstallValues(BinDir(), nullptr));  // build/bin has system/LPR
  LoadInstallSettings();
  CTestLpd lpd;
  ASSERT_TRUE(lpd.Start({QStringLiteral("lp"), QStringLiteral("big")})) << lpd.Error().toStdString();

  CAppState app;
  app.m_bEnableLprPrint = 1;
  // Servers 0 and 1 (slots 0 and 2; slot 1 is empty and not counted).
  app.m_lprServers[0].SetServer(lpd.ServerName());
  app.m_lprServers[0].SetQueue(QStringLiteral("lp"));
  app.m_lprServers[2].SetServer(lpd.ServerName());
  app.m_lprServers[2].SetQueue(QStringLiteral("big"));
  lprPrintSettings lpr;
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
  QueueLprJobs(app, lpr, uint32_t(a2), uint32_t(a2 * 1.414), job);
  EXPECT_EQ(app.LprPendingJobCount(), 2);

  ASSERT_TRUE(LprPrintCycle(app));
  ASSERT_TRUE(LprPrintCycle(app));
  EXPECT_EQ(app.m_nLprResult, LPR_SENT);
  EXPECT_EQ(lpd.WaitForJobs(QStringLiteral("lp"), 2).size(), 2);
  EXPECT_EQ(lpd.WaitForJobs(QStringLiteral("big"), 1).size(), 1);
  EXPECT_TRUE(lpd.Captured(QStringLiteral("lp")) == bytes.repeated(2));
  EXPECT_TRUE(lpd.Captured(QStringLiteral("big")) == bytes);
  EXPECT_TRUE(ReadAll(page) == bytes);  // the page itself was never sent or changed
}
