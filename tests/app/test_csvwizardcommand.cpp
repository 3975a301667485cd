// The Tools menu's CSV linkage wizard: Finish writes the set and, with "start reading", opens
// it in a new document's scan job view; with five documents open that start is refused and no
// other document changes. Cancel does nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QTimer>

#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "controls/controlid.h"
#include "csvlink/csvwizard.h"
#include "csvlink/scanjobformview.h"
#include "csvlink/wizpages.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "settings/datafolders.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

// Drives the running wizard: the instruction file, name column 0, result column 0, Finish
// with or without the reading box.
void FinishWizard(const QString& csv, bool startReading) {
  auto* w = dynamic_cast<CCSVWizard*>(QApplication::activeModalWidget());
  ASSERT_NE(w, nullptr);
  GetDlgItemAs<QLineEdit>(w->m_pPage1, 1002)->setText(csv);
  w->PressButton(PSBTN_NEXT);
  w->m_fileNameColumnSelect[0] = 1;
  w->m_resultColumnSelect[0] = 1;
  for (int i = 0; i < 4; ++i) w->PressButton(PSBTN_NEXT);
  ASSERT_EQ(w->GetActiveIndex(), 5);
  if (!startReading) GetDlgItemAs<QCheckBox>(w->m_pPage6, 1048)->click();
  w->PressButton(PSBTN_FINISH);
}

}  // namespace

TEST(CsvWizardCommand, FinishWritesTheSetAndOpensItInANewScanJobView) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  QDir(GetInProgressFolder()).removeRecursively();
  const QString csv = MakeTestDir(QStringLiteral("wizardcommand")) + QStringLiteral("/orders.csv");
  ASSERT_TRUE(WriteAll(csv, "a,b\r\nc,d\r\n"));
  CMainFrame* frame = app.MainFrame();
  // The new document's frame must become the active one.
  frame->show();
  frame->activateWindow();
  frame->UpdateCommandStates();
  ASSERT_TRUE(frame->Command(ID_CSV_WIZARD)->isEnabled());

  // Cancel: nothing written.
  QTimer::singleShot(0, [&] {
    ui.PushAnswer(IDYES);
    QApplication::activeModalWidget()->close();
  });
  EXPECT_EQ(app.OnCsvWizard(), IDCANCEL);
  EXPECT_FALSE(QFile::exists(GetInProgressFolder() + QStringLiteral("orders.prm")));
  ui.Clear();

  QTimer::singleShot(0, [&] { FinishWizard(csv, true); });
  EXPECT_EQ(app.OnCsvWizard(), ID_WIZFINISH);
  for (const auto& m : ui.Messages()) ADD_FAILURE() << m.text.toStdString();
  ASSERT_EQ(frame->ChildFrames().size(), 1);
  auto* view = dynamic_cast<CScanjobFormView*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  auto* doc = dynamic_cast<CScanPrefDoc*>(frame->GetActiveDocument());
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->m_pScanjob, nullptr);
  EXPECT_TRUE(doc->m_pScanjob->LocksHeld());
  EXPECT_EQ(doc->m_pScanjob->GetBaseName(), QStringLiteral("orders"));
  EXPECT_EQ(doc->m_pScanjob->GetCell(0, 1), QStringLiteral("c"));
  // Leaving the CSV linkage is confirmed and nothing is saved; the closed document deletes
  // itself later, and no event loop runs here to do it.
  ui.PushAnswer(IDYES);
  ui.PushAnswer(IDNO);
  frame->MdiArea()->closeAllSubWindows();
  EXPECT_TRUE(frame->ChildFrames().isEmpty());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  frame->hide();
  SetUIServices(nullptr);
}

TEST(CsvWizardCommand, StartingWithFiveDocumentsOpenIsRefusedAndTouchesNoOther) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  QDir(GetInProgressFolder()).removeRecursively();
  const QString csv = MakeTestDir(QStringLiteral("wizardfive")) + QStringLiteral("/five.csv");
  ASSERT_TRUE(WriteAll(csv, "a,b\r\n"));
  for (int i = 0; i < 5; ++i) ASSERT_NE(app.OnFileNew(), nullptr);
  CMainFrame* frame = app.MainFrame();
  QList<CScanDocFormView::Kind> before;
  for (CChildFrame* child : frame->ChildFrames()) before.append(child->GetActiveView()->ViewKind());
  QTimer::singleShot(0, [&] { FinishWizard(csv, true); });
  EXPECT_EQ(app.OnCsvWizard(), ID_WIZFINISH);
  // The set is written; the start is refused with a message.
  EXPECT_TRUE(QFile::exists(GetInProgressFolder() + QStringLiteral("five.prm")));
  EXPECT_EQ(ui.Messages().size(), 1u);
  QList<CScanDocFormView::Kind> after;
  for (CChildFrame* child : frame->ChildFrames()) after.append(child->GetActiveView()->ViewKind());
  EXPECT_EQ(after, before);
  frame->MdiArea()->closeAllSubWindows();
  SetUIServices(nullptr);
}
