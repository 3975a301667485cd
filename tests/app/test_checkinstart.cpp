// Starting a check-in scan takes the Start buttons of every other scan settings view and
// check-in view away at once, as the scan settings view's own Start does: a click on one of
// them before its timer looks again would stop the check-in's run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QPushButton>

#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "controls/controlid.h"
#include "csvlink/checkinformview.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scan/joboutput.h"
#include "settings/csvwizarddata.h"
#include "settings/scanjob.h"
#include "standins/scannerdriver/daisim.h"
#include "testsupport.h"

namespace {

class Overwrite : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};

TEST(CheckinStart, EveryOtherViewsStartIsDisabledBeforeAnyTimerRuns) {
  daisim::Reset();
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  app.m_bEnableRelease = 1;  // a run left waiting for a sheet ends by itself
  app.m_nReleaseTime = 1;
  CMainFrame* frame = app.MainFrame();
  frame->show();

  // A CSV-linked document in its check-in view, and two plain documents.
  const QString dir = MakeTestDir(QStringLiteral("checkinstart"));
  CCSVWizardData data;
  data.m_csvLines = {QStringLiteral("a,1"), QStringLiteral("b,2")};
  data.m_strProgressFileName = QStringLiteral("start.csv");
  data.m_fileNameColumnSelect[0] = 1;
  data.m_progressColumnSelect[1] = 1;
  data.m_strResultExt = QStringLiteral(".att");
  Overwrite answers;
  ASSERT_EQ(data.WriteProgressFileSet(answers), 1);
  CScanPrefDoc* linked = app.OnFileNew();
  ASSERT_NE(linked, nullptr);
  linked->m_bCsvLink = 1;
  linked->SetScanjob(std::make_unique<CScanjob>(data.ProgressFilePath().chopped(3) + QStringLiteral("prm")));
  ASSERT_TRUE(linked->GetActiveScanParam().SetOutputFolder(dir));
  BuildCheckinList(*linked->m_pScanjob, *linked->m_pCheckinjob);
  linked->ShowCheckinView();
  ASSERT_NE(app.OnFileNew(), nullptr);
  ASSERT_NE(app.OnFileNew(), nullptr);
  QApplication::processEvents();

  CCheckinFormView* checkin = nullptr;
  QList<QPair<QString, QPushButton*>> others;
  for (CChildFrame* child : frame->ChildFrames()) {
    auto* view = dynamic_cast<CCheckinFormView*>(child->m_pCheckinView);
    if (&child->Document() == linked) checkin = view;
    else if (view) others.append({child->Document().GetTitle() + QStringLiteral(" check-in"), view->m_btnStart});
    if (auto* start = GetDlgItemAs<QPushButton>(child->m_pScanPrefView, 1042))
      others.append({child->Document().GetTitle() + QStringLiteral(" scan settings"), start});
  }
  ASSERT_NE(checkin, nullptr);
  ASSERT_EQ(others.size(), 5);
  for (const auto& [which, start] : others) ASSERT_TRUE(start->isEnabled()) << which.toStdString();

  checkin->m_btnStart->click();
  ASSERT_TRUE(checkin->OwnsScan());
  ASSERT_EQ(app.m_bScanning, 1);
  for (const auto& [which, start] : others) EXPECT_FALSE(start->isEnabled()) << which.toStdString();

  checkin->Stop();
  EXPECT_EQ(daisim::OpenCount(), 1);
  for (const auto& m : ui.Messages()) ADD_FAILURE() << m.text.toStdString();
  // Leaving the CSV linkage is confirmed and nothing is saved.
  ui.PushAnswer(IDYES);
  for (int i = 0; i < 3; ++i) ui.PushAnswer(IDNO);
  frame->MdiArea()->closeAllSubWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  frame->hide();
  SetUIServices(nullptr);
  daisim::Reset();
}

}  // namespace
