#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "cupsharness.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "testsupport.h"
#include "editor/enumprinters.h"
#include "platform/profile.h"
#include "platform/uiservices.h"

namespace {

TEST(ExitWriteBack, ThePrinterInUseIsStoredOnlyOnceOneWasChosen) {
  const QString section = QStringLiteral("PrinterConfig");
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, section));  // whatever an earlier test stored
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

// File > プリンタの設定...: the operator picks another queue in the platform's printer choice;
// that queue, with the page set-up it had, becomes the printer the print dialog starts from
// and the one exit stores. Cancel changes nothing.
TEST(PrinterSetup, TheChosenQueueIsThePrinterOfThePrintDialogAndOfTheStoredChoice) {
  const QString why = CTestCups::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  CTestCups cups;
  ASSERT_TRUE(cups.Start({QStringLiteral("PLAN"), QStringLiteral("OTHER")})) << cups.Error().toStdString();
  const QString section = QStringLiteral("PrinterConfig");
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, section));
  CurrentPrinter() = CPrinterRecord{QStringLiteral("PLAN"), QStringLiteral("winspool"), QStringLiteral("LPT1:"), 2, 8};
  CPellaro6App app;
  app.CreateMainWindow();
  CMainFrame* frame = app.MainFrame();

  // Plays the operator in the dialog: what it offers, then `choose` (empty = Cancel).
  struct Seen {
    QString title, okText, selected;
    QStringList queues;
    int buttons = 0;  // shown in the button row
  };
  const auto runSetup = [&](const QString& choose) {
    Seen seen;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen.title = dialog->windowTitle();
      for (QComboBox* combo : dialog->findChildren<QComboBox*>()) {
        if (combo->findText(QStringLiteral("OTHER")) < 0) continue;
        for (int i = 0; i < combo->count(); ++i) seen.queues << combo->itemText(i);
        seen.selected = combo->currentText();
        if (!choose.isEmpty()) combo->setCurrentIndex(combo->findText(choose));
      }
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      ASSERT_NE(buttons, nullptr);
      seen.okText = buttons->button(QDialogButtonBox::Ok)->text();
      for (QAbstractButton* b : buttons->buttons()) seen.buttons += b->isVisibleTo(dialog);
      if (choose.isEmpty()) dialog->reject();
      else buttons->button(QDialogButtonBox::Ok)->click();
    });
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->Command(ID_FILE_PRINT_SETUP)->isEnabled());
    frame->Command(ID_FILE_PRINT_SETUP)->trigger();
    return seen;
  };

  Seen seen = runSetup(QStringLiteral("OTHER"));
  EXPECT_EQ(seen.title, QStringLiteral("プリンタの設定"));
  EXPECT_EQ(seen.okText, QStringLiteral("OK"));
  EXPECT_EQ(seen.buttons, 2);  // OK and Cancel: nothing of a print's own options
  EXPECT_EQ(seen.queues, QStringList({QStringLiteral("OTHER"), QStringLiteral("PLAN")}));  // queues only, no file
  EXPECT_EQ(seen.selected, QStringLiteral("PLAN"));  // the current printer first
  EXPECT_EQ(CurrentPrinter().device, QStringLiteral("OTHER"));
  EXPECT_EQ(CurrentPrinter().orientation, 2);
  EXPECT_EQ(CurrentPrinter().paperSize, 8);
  // The print dialog's printer is made from the current one.
  QPrinter printer;
  ApplyPrinterRecord(CurrentPrinter(), printer);
  EXPECT_EQ(printer.printerName(), QStringLiteral("OTHER"));
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);

  seen = runSetup(QString());
  EXPECT_EQ(seen.selected, QStringLiteral("OTHER"));
  EXPECT_EQ(CurrentPrinter().device, QStringLiteral("OTHER"));

  // Printer setup stays offered while printing, not while scanning.
  app.m_bPrinting = 1;
  frame->UpdateCommandStates();
  EXPECT_TRUE(frame->Command(ID_FILE_PRINT_SETUP)->isEnabled());
  app.m_bPrinting = 0;
  app.m_bScanning = 1;
  frame->UpdateCommandStates();
  EXPECT_FALSE(frame->Command(ID_FILE_PRINT_SETUP)->isEnabled());
  app.m_bScanning = 0;

  app.ExitInstance();
  CurrentPrinter() = CPrinterRecord{};
  EXPECT_EQ(CProfile::GetProfileString(section, QStringLiteral("PrinterName")), QStringLiteral("OTHER"));
  EXPECT_EQ(CProfile::GetProfileInt(section, QStringLiteral("Landscape"), 0), 2);
}

// With no print queue at all (no scheduler answers), printer setup says so instead of offering
// an empty printer list with OK; the printer choice stays as it was.
TEST(PrinterSetup, WithoutAPrintQueueItSaysThatNoPrinterIsSetUp) {
  // Before the first printer look-up of this process: a scheduler that is not there.
  qputenv("CUPS_SERVER", QFile::encodeName(MakeTestDir(QStringLiteral("nocups")) + QStringLiteral("/cups.sock")));
  ASSERT_TRUE(QPrinterInfo::availablePrinterNames().isEmpty());
  CurrentPrinter() = CPrinterRecord{};
  CPellaro6App app;
  app.CreateMainWindow();
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CMainFrame* frame = app.MainFrame();
  int dialogs = 0;
  QTimer watch;  // a dialog that opens anyway is counted and closed, so the test cannot hang
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      ++dialogs;
      modal->close();
    }
  });
  watch.start(50);
  frame->UpdateCommandStates();
  ASSERT_TRUE(frame->Command(ID_FILE_PRINT_SETUP)->isEnabled());
  frame->Command(ID_FILE_PRINT_SETUP)->trigger();
  watch.stop();
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, QStringLiteral("プリンタが設定されていません。"));
  EXPECT_FALSE(CurrentPrinter().IsSet());
  SetUIServices(nullptr);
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
