#include <gtest/gtest.h>

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "cupsharness.h"
#include "editor/enumprinters.h"
#include "editorpages.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "testsupport.h"

namespace {

const QString kSection = QStringLiteral("PrinterConfig");

// A private scheduler with the queues PLAN (the default) and OTHER.
struct PrinterChoice : ::testing::Test {
  CTestCups cups;
  CScriptedUIServices ui;
  void SetUp() override {
    const QString why = CTestCups::UnavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(cups.Start({QStringLiteral("PLAN"), QStringLiteral("OTHER")})) << cups.Error().toStdString();
    SetUIServices(&ui);
    CProfile::SetRoot(MakeTestDir(QStringLiteral("printerprofile")));
    CurrentPrinter() = CPrinterRecord{};
  }
  void TearDown() override {
    SetUIServices(nullptr);
    CProfile::SetRoot(QString());
    CurrentPrinter() = CPrinterRecord{};
    theAppState().m_bDirectPrint = 0;
  }
  static void Store(const QString& name, int landscape, int paper) {
    EXPECT_TRUE(CProfile::WriteProfileString(kSection, QStringLiteral("PrinterName"), name));
    EXPECT_TRUE(CProfile::WriteProfileString(kSection, QStringLiteral("Spooler"), QStringLiteral("winspool")));
    EXPECT_TRUE(CProfile::WriteProfileString(kSection, QStringLiteral("Port"), QStringLiteral("LPT1:")));
    EXPECT_TRUE(CProfile::WriteProfileInt(kSection, QStringLiteral("Landscape"), landscape));
    EXPECT_TRUE(CProfile::WriteProfileInt(kSection, QStringLiteral("Papersize"), paper));
  }
};

TEST_F(PrinterChoice, TheQueuesAreListedInTheSystemsOrder) {
  CEnumPrinters printers;
  EXPECT_EQ(printers.m_nCount, 2);
  EXPECT_EQ(printers.m_names, QStringList({QStringLiteral("OTHER"), QStringLiteral("PLAN")}));
  EXPECT_EQ(printers.GetPrinterName(2), QStringLiteral("Error"));
}

TEST_F(PrinterChoice, RestoringTheSavedChoice) {
  CEnumPrinters printers;
  CPrinterRecord record;
  // First start: nothing stored, nothing said, the default printer stays.
  EXPECT_FALSE(printers.LoadPrinterConfig(record));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_FALSE(record.IsSet());

  // A queue that is gone, and one whose name differs only in case: message 1013.
  for (const char* name : {"GONE", "plan"}) {
    ui.Clear();
    Store(QString::fromLatin1(name), 1, 9);
    EXPECT_FALSE(printers.LoadPrinterConfig(record)) << name;
    ASSERT_EQ(ui.Messages().size(), 1u) << name;
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1013));
    EXPECT_FALSE(record.IsSet());
  }

  // Landscape A3 comes back as such, and the printer made from it prints landscape A3.
  ui.Clear();
  Store(QStringLiteral("OTHER"), 2, 8);
  ASSERT_TRUE(printers.LoadPrinterConfig(record));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(record.device, QStringLiteral("OTHER"));
  EXPECT_EQ(record.port, QStringLiteral("LPT1:"));
  EXPECT_EQ(record.orientation, 2);
  EXPECT_EQ(record.paperSize, 8);
  QPrinter printer;
  ApplyPrinterRecord(record, printer);
  EXPECT_EQ(printer.printerName(), QStringLiteral("OTHER"));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A3);

  // An orientation other than 1 or 2 restores only the paper.
  Store(QStringLiteral("PLAN"), 0, 8);
  ASSERT_TRUE(printers.LoadPrinterConfig(record));
  EXPECT_EQ(record.device, QStringLiteral("PLAN"));
  EXPECT_EQ(record.orientation, 1);
  EXPECT_EQ(record.paperSize, 8);
}

TEST_F(PrinterChoice, TheChoiceSavedAtExitReturnsAtTheNextStart) {
  CEnumPrinters printers;
  CPrinterRecord none;
  EXPECT_FALSE(CEnumPrinters::SavePrinterConfig(none));
  EXPECT_TRUE(CProfile::GetProfileString(kSection, QStringLiteral("PrinterName")).isEmpty());

  CPrinterRecord chosen;
  ASSERT_TRUE(printers.MakePrinterHandles(QStringLiteral("winspool"), chosen, QStringLiteral("OTHER"), QStringLiteral("lp0")));
  EXPECT_FALSE(printers.MakePrinterHandles(QStringLiteral("winspool"), chosen, QStringLiteral("GONE"), QStringLiteral("x")));
  EXPECT_EQ(chosen.device, QStringLiteral("OTHER"));  // a failed choice leaves the record alone
  CEnumPrinters::ApplyOrientationAndPaper(chosen, 2, 8);
  ASSERT_TRUE(CEnumPrinters::SavePrinterConfig(chosen));
  CPrinterRecord restored;
  ASSERT_TRUE(printers.LoadPrinterConfig(restored));
  EXPECT_EQ(restored.device, chosen.device);
  EXPECT_EQ(restored.driver, chosen.driver);
  EXPECT_EQ(restored.port, chosen.port);
  EXPECT_EQ(restored.orientation, 2);
  EXPECT_EQ(restored.paperSize, 8);
}

QString PdfInfoOf(const QByteArray& pdf) {
  const QString file = MakeTestDir(QStringLiteral("captured")) + QStringLiteral("/job.pdf");
  WriteAll(file, pdf);
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {file});
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(PrinterChoice, DirectPrintSendsEveryPageToTheChosenQueue) {
  const QString path = MakeTestDir(QStringLiteral("direct")) + QStringLiteral("/A-1.tif");
  ASSERT_TRUE(WritePages(path, {{800, 600}, {600, 800}, {300, 300}}));
  COpenDocument open;
  ASSERT_TRUE(open.Open(path));
  theAppState().m_bDirectPrint = 1;
  ASSERT_TRUE(CEnumPrinters().MakePrinterHandles(QStringLiteral("winspool"), CurrentPrinter(), QStringLiteral("OTHER"),
                                                 QStringLiteral("port")));
  EXPECT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  const QList<CTestCups::Job> jobs = cups.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs[0].title, QStringLiteral("A_1"));
  const QString info = PdfInfoOf(jobs[0].data);
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
  EXPECT_TRUE(ui.Messages().empty());

  // A queue that went away: the print fails and nothing reaches the scheduler.
  CurrentPrinter().device = QStringLiteral("GONE");
  EXPECT_EQ(open.view->OnFilePrint(), PRINT_PRINTER_UNUSABLE);
  QThread::msleep(1500);
  EXPECT_EQ(cups.Jobs().size(), 1);
}

}  // namespace
