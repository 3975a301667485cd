// The application's commands: their enable rules in every state, the About text and the
// output-name sanitiser.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "app/aboutdlg.h"
#include "app/envset.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "controls/contextmenus.h"
#include "docview/scanprefdoc.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/papersizes.h"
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
      {ID_SIZE_CORRECTION, {true, false, false, true}},
      {ID_CSV_WIZARD, {true, false, false, true}},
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

TEST(AppCommands, ViewerStampSettingsRunTheTextStampEditorWhenAViewOffersThem) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  int edits = 0;
  SetTextStampEditor([&edits](QWidget*, QByteArray&) {
    ++edits;
    return false;
  });
  // Without an image page view nobody offers it.
  EXPECT_FALSE(app.MainFrame()->ExecuteCommand(ID_VIEWER_STAMP_SETTINGS));
  EXPECT_EQ(edits, 0);
  // A view that offers it (as the page view does for an editable document) reaches the editor.
  CCmdTarget view;
  view.OnUpdateCommand(ID_VIEWER_STAMP_SETTINGS, [](CCmdUI& cmd) { cmd.Enable(); });
  EXPECT_TRUE(RouteCommand({&view, &app}, ID_VIEWER_STAMP_SETTINGS));
  EXPECT_EQ(edits, 1);
  SetTextStampEditor({});
  SetUIServices(nullptr);
}

TEST(AppCommands, PreviewStampSettingsButtonEditsTheScanStampOnly) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  const QByteArray viewerBefore = app.m_patternRecViewer;
  SetTextStampEditor([](QWidget*, QByteArray& record) {
    record = QByteArrayLiteral("edited");
    return true;
  });
  app.MainFrame()->show();  // the view makes its preview when it is first shown
  CScanPrefDoc* doc = app.OnFileNew();
  ASSERT_NE(doc, nullptr);
  QApplication::processEvents();
  ASSERT_NE(doc->PreviewWindow(), nullptr);
  auto* button = doc->PreviewWindow()->findChild<QAbstractButton*>(QStringLiteral("1039"));
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_EQ(app.m_patternRecScan, QByteArrayLiteral("edited"));
  EXPECT_EQ(app.m_patternRecViewer, viewerBefore);
  SetTextStampEditor({});
  app.MainFrame()->MdiArea()->closeAllSubWindows();
  app.MainFrame()->hide();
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

TEST(AppCommands, SizeCorrectionWritesTableAndResolutionOnOkOnly) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("SheetSizeTable")));
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("baseResolution")));
  CMainFrame* frame = app.MainFrame();
  frame->UpdateCommandStates();
  ASSERT_TRUE(frame->Command(ID_SIZE_CORRECTION)->isEnabled());
  // Sets the resolution edit to 200 and presses the button.
  auto answerNextDialog = [](int buttonId) {
    QTimer::singleShot(0, [buttonId] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      auto* resolution = modal->findChild<QLineEdit*>(QStringLiteral("1200"));
      resolution->setText(QStringLiteral("200"));
      modal->findChild<QPushButton*>(QString::number(buttonId))->click();
    });
  };
  answerNextDialog(2);
  frame->Command(ID_SIZE_CORRECTION)->trigger();
  EXPECT_EQ(app.m_nBaseResolution, 400);
  EXPECT_FALSE(CProfile::HasValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("SheetSizeTable")));

  answerNextDialog(1201);
  frame->Command(ID_SIZE_CORRECTION)->trigger();
  EXPECT_EQ(app.m_nBaseResolution, 200);
  const auto table = CProfile::GetBinary(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("SheetSizeTable"));
  const auto base = CProfile::GetBinary(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("baseResolution"));
  ASSERT_TRUE(table && base);
  EXPECT_EQ(table->size(), 2468);
  EXPECT_EQ(*table, EncodeSheetSizeTable(app.m_standardSizes));
  EXPECT_EQ(*base, QByteArray("\xC8\0\0\0", 4));
  EXPECT_TRUE(ui.Messages().empty());
  SetUIServices(nullptr);
}

TEST(AppCommands, PopupMenusAreRegisteredBeforeTheMainFrame) {
  CPellaro6App app;
  ContextMenuManager().Clear();
  app.CreateMainWindow();
  CContextMenuManager& menus = ContextMenuManager();
  EXPECT_EQ(menus.MenuName(119), QStringLiteral("編集"));
  for (int id : {316, 318, 379, 380}) EXPECT_EQ(menus.MenuName(id), QStringLiteral("My menu")) << id;
  EXPECT_FALSE(menus.HasMenu(999));
  QWidget window;
  // The viewer's menus keep their items; the scan preview's has its own.
  std::unique_ptr<QMenu> preview(menus.CreatePopupMenu(379, &window));
  std::unique_ptr<QMenu> other(menus.CreatePopupMenu(380, &window));
  ASSERT_TRUE(preview && other);
  EXPECT_GT(other->actions().size(), 5);
  EXPECT_GT(preview->actions().size(), other->actions().size());
  // Showing a menu returns the chosen item's command; nothing chosen or no such menu gives 0.
  const auto menusOf = [&window] { return window.findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(); };
  const qsizetype before = menusOf();
  menus.SetRunner([](QMenu* menu, const QPoint&) -> QAction* {
    for (QAction* a : menu->actions())
      if (a->data().toInt() == ID_EDIT_COPY) return a;
    return nullptr;
  });
  EXPECT_EQ(menus.ShowPopupMenu(119, QPoint(5, 5), &window), ID_EDIT_COPY);
  EXPECT_EQ(menus.ShowPopupMenu(318, QPoint(5, 5), &window), 0);
  EXPECT_EQ(menus.ShowPopupMenu(999, QPoint(5, 5), &window), 0);
  EXPECT_EQ(menusOf(), before);  // shown menus are not left behind
  menus.SetRunner(nullptr);
}

}  // namespace
