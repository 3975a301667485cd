// The application's commands: their enable rules in every state, the About text and the
// output-name sanitiser.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTimer>

#include "app/aboutdlg.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "standins/scannerdriver/daisim.h"
#include "testsupport.h"

namespace {

TEST(AppCommands, EnableRulesIdleScanningPrintingAndFiveDocuments) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  CMainFrame* frame = app.MainFrame();
  enum State { Idle, Scanning, Printing, FiveDocs };
  struct Rule {
    int id;
    bool enabled[4];  // idle, scanning, printing, five documents open
  } rules[] = {
      {ID_APP_ABOUT, {true, true, true, true}},
      {ID_FILE_NEW, {true, false, false, false}},
      {ID_FILE_OPEN, {true, false, false, true}},
      {ID_FILE_PRINT_SETUP, {true, false, true, true}},
      {ID_LPR_SETTINGS, {true, true, true, true}},
      {ID_ENV_SETTINGS, {true, false, false, true}},
      {ID_SCANNER_INFO, {true, false, false, true}},
      {ID_FILENAME_TOOL, {true, false, false, true}},
      {ID_APP_EXIT, {true, false, false, true}},
      // Windows of other parts of the program that this build does not have: off.
      {ID_CSV_WIZARD, {false, false, false, false}},
      {ID_SIZE_CORRECTION, {false, false, false, false}},
  };
  for (int state = Idle; state <= FiveDocs; ++state) {
    app.m_bScanning = state == Scanning;
    app.m_bPrinting = state == Printing;
    if (state == FiveDocs)
      for (int i = 0; i < 5; ++i) ASSERT_NE(app.OnFileNew(), nullptr);
    frame->UpdateCommandStates();
    for (const Rule& r : rules) EXPECT_EQ(frame->Command(r.id)->isEnabled(), r.enabled[state]) << r.id << " state " << state;
  }
  // A disabled command does nothing when it is triggered anyway.
  frame->Command(ID_FILE_NEW)->trigger();
  EXPECT_EQ(frame->ChildFrames().size(), 5);
  EXPECT_TRUE(ui.Messages().empty());
  frame->MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}

TEST(AppCommands, ScannerInformationOpensTheScannerOnlyWhenNoScanHoldsIt) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  daisim::Reset();
  CMainFrame* frame = app.MainFrame();
  for (auto* flag : {&app.m_bStopPending, &app.m_bDeviceBusy}) {
    *flag = 1;
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->Command(ID_SCANNER_INFO)->isEnabled());
    frame->Command(ID_SCANNER_INFO)->trigger();
    EXPECT_EQ(daisim::OpenCount(), 0);
    *flag = 0;
  }
  frame->UpdateCommandStates();
  ASSERT_TRUE(frame->Command(ID_SCANNER_INFO)->isEnabled());
  QString vendor;
  QTimer::singleShot(0, [&vendor] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    vendor = modal->findChild<QLabel*>(QStringLiteral("1126"))->text();
    modal->findChild<QPushButton*>(QStringLiteral("1"))->click();
  });
  frame->Command(ID_SCANNER_INFO)->trigger();
  EXPECT_EQ(vendor, QStringLiteral("SIMULATED"));
  EXPECT_EQ(daisim::OpenCount(), 1);
  EXPECT_EQ(daisim::CloseCount(), 1);
  daisim::Reset();
  SetUIServices(nullptr);
}

TEST(AppCommands, AboutVersionText) {
  const struct {
    const char* version;
    const char* shown;
  } cases[] = {{"1.1.02", "Ver 1.1.02"}, {"1, 1, 0, 2", "Ver 1.1.0.2"}, {"1.1", "Ver 1.1"}};
  for (const auto& c : cases) EXPECT_EQ(AboutVersionText(QString::fromLatin1(c.version)), QString::fromLatin1(c.shown));
  CAboutDlg dialog;
  auto* label = dialog.findChild<QWidget*>(QStringLiteral("1053"));
  ASSERT_NE(label, nullptr);
}

TEST(AppCommands, SanitizeFileNameCutsAtTheFirstForbiddenCharacter) {
  const struct {
    const char* name;
    const char* result;
    bool message;
  } cases[] = {
      {"plan:A/1", "plan", true}, {":plan", "plan", true}, {"::", "", true}, {"plan", "plan", false},
      {"~~a~b", "a", true},       {"表～", "表～", false},  // U+FF5E is no tilde
      {"", "", true},
  };
  for (const auto& c : cases) {
    CScriptedUIServices ui;
    SetUIServices(&ui);
    EXPECT_EQ(SanitizeFileName(QString::fromUtf8(c.name)), QString::fromUtf8(c.result)) << c.name;
    ASSERT_EQ(ui.Messages().size(), c.message ? 1u : 0u) << c.name;
    if (c.message) EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1001));
    SetUIServices(nullptr);
  }
}

}  // namespace
