#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "app/pellaro6app.h"
#include "cupsharness.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "testsupport.h"
#include "editor/enumprinters.h"
#include "platform/profile.h"

namespace {

TEST(ExitWriteBack, ThePrinterInUseIsStoredOnlyOnceOneWasChosen) {
  const QString section = QStringLiteral("PrinterConfig");
  CProfile::DeleteSection(ProfileScope::User, section);  // whatever an earlier test stored
  CurrentPrinter() = CPrinterRecord{};
  {
    CPellaro6App app;
    app.ExitInstance();
  }
  EXPECT_TRUE(CProfile::GetProfileString(section, QStringLiteral("PrinterName")).isEmpty());

  CurrentPrinter() = CPrinterRecord{QStringLiteral("PLAN"), QStringLiteral("winspool"), QStringLiteral("LPT1:"), 2, 8};
  {
    CPellaro6App app;
    app.ExitInstance();
  }
  CurrentPrinter() = CPrinterRecord{};
  EXPECT_EQ(CProfile::GetProfileString(section, QStringLiteral("PrinterName")), QStringLiteral("PLAN"));
  EXPECT_EQ(CProfile::GetProfileString(section, QStringLiteral("Spooler")), QStringLiteral("winspool"));
  EXPECT_EQ(CProfile::GetProfileString(section, QStringLiteral("Port")), QStringLiteral("LPT1:"));
  EXPECT_EQ(CProfile::GetProfileInt(section, QStringLiteral("Landscape"), 0), 2);
  EXPECT_EQ(CProfile::GetProfileInt(section, QStringLiteral("Papersize"), 0), 8);
}

// A three-page plan, each page black.
QString WritePlan() {
  using namespace imaging;
  const QString path = MakeTestDir(QStringLiteral("cmdprint")) + QStringLiteral("/plan.tif");
  for (int k = 1; k <= 3; ++k) {
    CImgBitmap b;
    if (b.Allocate(400 + 100 * k, 300, 1) != IMG_SUCCESS || ImgFill(b, 0) != IMG_SUCCESS) return {};
    b.m_nXResolution = b.m_nYResolution = 100;
    if (ImgSaveFile(path, b, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{k, SAVE_PAGE_AT}) != IMG_SUCCESS) return {};
  }
  return path;
}

int RunProgram(const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(BinDir() + QStringLiteral("/Pellaro6"), arguments);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

TEST(CommandLinePrint, EveryPageReachesTheNamedOrTheDefaultQueue) {
  const QString why = CTestCups::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  CTestCups cups;
  ASSERT_TRUE(cups.Start({QStringLiteral("PLAN"), QStringLiteral("QUEUE")})) << cups.Error().toStdString();
  const QString plan = WritePlan();
  ASSERT_FALSE(plan.isEmpty());

  EXPECT_EQ(RunProgram({QStringLiteral("/pt"), plan, QStringLiteral("QUEUE"), QStringLiteral("port")}), 0);
  QList<CTestCups::Job> jobs = cups.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs[0].title, QStringLiteral("plan"));
  const QString pdf = MakeTestDir(QStringLiteral("cmdprintjob")) + QStringLiteral("/job.pdf");
  ASSERT_TRUE(WriteAll(pdf, jobs[0].data));
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {pdf});
  info.waitForFinished(30000);
  EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));

  // "/p": the default queue.
  EXPECT_EQ(RunProgram({QStringLiteral("/p"), plan}), 0);
  EXPECT_EQ(cups.WaitForJobs(2).size(), 2);

  // A queue that does not exist: a failure, and nothing printed.
  EXPECT_NE(RunProgram({QStringLiteral("/pt"), plan, QStringLiteral("NOWHERE"), QStringLiteral("port")}), 0);
  QThread::msleep(1500);
  EXPECT_EQ(cups.Jobs().size(), 2);
}

}  // namespace
