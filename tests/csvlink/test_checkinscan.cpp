// A check-in on the simulated scanner: the view starts the scan thread as owner, each sheet
// goes to the next job, and the check-out writes the named outputs, their result files and the
// finished result list.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "controls/controlid.h"
#include "controls/myprogressctrl.h"
#include "controls/xlistctrl.h"
#include "csvlink/checkinformview.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/csvviews.h"
#include "docview/scanprefdoc.h"
#include "platform/codepage.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/previewdlg.h"
#include "scanui/scanpagehost.h"
#include "scan/joboutput.h"
#include "scan/scanstartstop.h"
#include "scan/scanthread.h"
#include "settings/appstate.h"
#include "settings/csvwizarddata.h"
#include "settings/datafolders.h"
#include "settings/keptcheckin.h"
#include "settings/scanjob.h"
#include "standins/scannerdriver/daisim.h"
#include "testsupport.h"

namespace {

class Overwrite : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};

class CheckinScan : public ::testing::Test {
 protected:
  void SetUp() override {
    daisim::Reset();
    SetUIServices(&m_ui);
    App().m_bEnableRelease = 1;  // a run waiting for a sheet that never comes ends by itself
    App().m_nReleaseTime = 1;
    App().m_bEnableCheckoutView = 0;
    CScanPrefDoc::SetFormViewSwitcher([this](CScanPrefDoc&, CScanDocFormView::Kind kind) -> CScanDocFormView* {
      m_switched.append(kind);
      return nullptr;
    });
    m_dir = MakeTestDir(QStringLiteral("checkinscan"));
    m_out = m_dir + QStringLiteral("/out");
    QDir().mkpath(m_out);
  }
  void TearDown() override {
    App().m_bScanning = 0;
    WaitForScanThreadEnd();
    delete m_view;
    delete m_checkout;
    m_doc.reset();
    CScanPrefDoc::SetFormViewSwitcher({});
    CScanPrefDoc::SetRescanSwitcher({});
    SetUIServices(nullptr);
    daisim::Reset();
  }
  CAppState& App() { return m_state.state(); }

  // A set whose jobs are named by the first column of `lines`, opened in a check-in view.
  void OpenCheckin(const QStringList& lines) {
    CCSVWizardData data;
    data.m_csvLines = lines;
    data.m_strProgressFileName = QStringLiteral("scan.csv");
    data.m_fileNameColumnSelect[0] = 1;
    data.m_progressColumnSelect[1] = 1;
    data.m_strResultExt = QStringLiteral(".att");
    Overwrite answers;
    ASSERT_EQ(data.WriteProgressFileSet(answers), 1);
    m_resultList = data.ProgressFilePath();
    m_doc = std::make_unique<CScanPrefDoc>();
    m_doc->m_bCsvLink = 1;
    m_doc->SetScanjob(std::make_unique<CScanjob>(m_resultList.chopped(3) + QStringLiteral("prm")));
    ASSERT_TRUE(m_doc->m_pScanjob->LocksHeld());
    CScanParam& p = m_doc->GetActiveScanParam();
    ASSERT_TRUE(p.SetOutputFolder(m_out));
    p.resolution = 100;
    p.colorMode = 0;
    p.outputFormat = 0;
    p.previewEachPage = 0;
    BuildCheckinList(*m_doc->m_pScanjob, *m_doc->m_pCheckinjob);
    m_view = new CCheckinFormView;
    m_doc->AddView(m_view);
    m_view->show();
    m_view->OnChangeFormView(false);
    m_view->m_freeTempSpace = [] { return quint64(1) << 40; };
  }
  // Starts the scan and waits until the run has ended by itself.
  void ScanToTheEnd() {
    ASSERT_TRUE(m_view->Start());
    QTRY_VERIFY_WITH_TIMEOUT(m_view->m_bScanningHere == 0, 60000);
    CScanThread* thread = CScanStartStop::ScanThread();
    ASSERT_TRUE(thread);
    QTRY_VERIFY_WITH_TIMEOUT(thread->m_hEndEvent.IsSet(), 60000);
    WaitForScanThreadEnd();
  }
  CCheckinjob& Jobs() { return *m_doc->m_pCheckinjob; }

  CAppStateScope m_state;
  CScriptedUIServices m_ui;
  std::unique_ptr<CScanPrefDoc> m_doc;
  CCheckinFormView* m_view = nullptr;
  CCheckoutFormView* m_checkout = nullptr;
  QList<CScanDocFormView::Kind> m_switched;
  QString m_dir, m_out, m_resultList;
};

TEST_F(CheckinScan, ThreeSheetsForThreeJobsEndInNamedOutputs) {
  OpenCheckin({QStringLiteral("図面1,a"), QStringLiteral("../x,b"), QStringLiteral("図面3,c")});
  for (int i = 0; i < 3; ++i) daisim::AddSheet(100, 100);
  ScanToTheEnd();
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(Jobs().GetJob(j)->state, JOBSTATE_DONE) << j;
    EXPECT_TRUE(QFile::exists(Jobs().GetJob(j)->GetLastScannedFile())) << j;
  }
  EXPECT_EQ(m_view->StatusText(), LoadStringRes(3514));

  m_view->OnCheckinComplete();
  EXPECT_EQ(m_switched, QList{CScanDocFormView::Kind::Scanjob});
  // A name that would leave the output folder stays in it.
  const QStringList outputs = QDir(m_out).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : {QStringLiteral("図面1.tif"), QStringLiteral("図面3.tif"), QStringLiteral("図面1.att")})
    EXPECT_TRUE(outputs.contains(name)) << name.toStdString() << " in " << outputs.join(u' ').toStdString();
  EXPECT_EQ(outputs.filter(QStringLiteral(".tif")).size(), 3);
  EXPECT_FALSE(QFile::exists(m_dir + QStringLiteral("/x.tif")));
  EXPECT_FALSE(QFile::exists(m_out + QStringLiteral("/../x.tif")));

  // Once the set is written back, every row is done and the list carries the dat name.
  m_doc->SetScanjob(nullptr);
  const QString dat = m_resultList.chopped(3) + QStringLiteral("dat");
  const QString text = cp932::Decode(ReadAll(dat));
  EXPECT_EQ(text.count(QStringLiteral(",完了")), 3) << text.toStdString();
  EXPECT_FALSE(QFile::exists(m_resultList));
}

// The pages are kept for the next start as they are checked in, for as long as the check-in
// goes on: a check-out that wrote them, or a cancel the operator confirmed, ends the keeping
// before anything goes (a cancel not confirmed keeps it), and the closed document takes the
// kept pages along.
TEST_F(CheckinScan, CheckedInPagesAreKeptUntilTheCheckinEnds) {
  enum End { CheckOut, CancelYes, CancelNo };
  for (const End end : {CheckOut, CancelYes, CancelNo}) {
    SCOPED_TRACE(int(end));
    const QStringList before = QDir(GetKeptCheckinFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    OpenCheckin({QStringLiteral("図面1,a"), QStringLiteral("図面2,b")});
    for (int i = 0; i < 2; ++i) daisim::AddSheet(100, 100);
    ScanToTheEnd();
    QStringList made = QDir(GetKeptCheckinFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : before) made.removeOne(name);
    ASSERT_EQ(made.size(), 1);
    const QString kept = GetKeptCheckinFolder() + made.first();
    const QByteArray list = ReadAll(kept + QStringLiteral("/pages.txt"));
    EXPECT_EQ(list.count("\npage\t"), 2) << list.constData();
    for (int j = 0; j < 2; ++j)
      EXPECT_EQ(ReadAll(Jobs().GetJob(j)->GetLastScannedFile()), ReadAll(kept + QStringLiteral("/page-%1.tif").arg(j + 1, 6, 10, QLatin1Char('0'))));

    if (end == CheckOut) {
      m_view->OnCheckinComplete();
      EXPECT_TRUE(QFile::exists(m_out + QStringLiteral("/図面2.tif")));
    } else {
      m_ui.PushAnswer(end == CancelYes ? IDYES : IDNO);
      m_view->OnCheckinCancel();
    }
    EXPECT_EQ(ReadAll(kept + QStringLiteral("/pages.txt")).endsWith("\nended\n"), end != CancelNo);
    delete m_view;
    m_view = nullptr;
    m_doc.reset();
    EXPECT_FALSE(QFileInfo::exists(kept));
  }
}

// Pages the kept folder cannot take (its place is taken by a file): the check-in goes on and the
// operator is told once where the pages could not be kept, not at each page; once the place is
// free the pages are kept and nothing more is told.
TEST_F(CheckinScan, PagesThatCannotBeKeptAreToldOnceAndTheCheckinGoesOn) {
  const QString kept = QDir::cleanPath(GetKeptCheckinFolder());
  QDir(kept).removeRecursively();
  ASSERT_TRUE(WriteAll(kept, "in the way"));
  OpenCheckin({QStringLiteral("図面1,a"), QStringLiteral("図面2,b")});
  m_ui.Clear();
  for (int i = 0; i < 2; ++i) daisim::AddSheet(100, 100);
  ScanToTheEnd();
  const auto told = [&] {
    int n = 0;
    for (const auto& shown : m_ui.Messages())
      n += shown.text.contains(QDir::toNativeSeparators(GetKeptCheckinFolder())) && shown.text.contains(QStringLiteral("保管できませんでした"));
    return n;
  };
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_DONE);
  EXPECT_EQ(Jobs().GetJob(1)->state, JOBSTATE_DONE);
  EXPECT_EQ(ReadAll(kept), "in the way");

  ASSERT_TRUE(QFile::remove(kept));
  m_ui.Clear();
  ASSERT_TRUE(KeepCheckinPagesOf(*m_doc));
  EXPECT_TRUE(m_ui.Messages().empty());
  const QStringList folders = QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(folders.size(), 1);
  EXPECT_EQ(ReadAll(kept + u'/' + folders[0] + QStringLiteral("/pages.txt")).count("\npage\t"), 2);
}

// While a page is read, the moving block runs on the view's progress bar and on the preview
// dialog's (hidden here), and both stop at the start once the page is in.
TEST_F(CheckinScan, BothProgressBarsMoveWhileAPageIsRead) {
  OpenCheckin({QStringLiteral("a,1")});
  CScanPageHost host(m_doc.get());
  auto* dlg = new CPreviewDlg(nullptr, &host);
  dlg->InitDialog();
  m_doc->SetPreviewDlg(dlg);
  CMyProgressCtrl* bars[] = {m_view->m_progress,
                             dynamic_cast<CMyProgressCtrl*>(GetDlgItem(dlg, CPreviewDlg::IDC_PROGRESS))};
  ASSERT_NE(bars[1], nullptr);
  // The sheet's transfer waits in its first read until let go; however the test ends, it is let
  // go and the run ends before the flags go.
  struct Held {
    std::atomic<bool> release{false}, holding{false};
    CAppState& app;
    explicit Held(CAppState& a) : app(a) {
      daisim::SetReadHook([this](uint64_t) {
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      });
    }
    ~Held() {
      release = true;
      app.m_bScanning = 0;
      WaitForScanThreadEnd();
      daisim::SetReadHook({});
    }
  } held(App());
  daisim::AddSheet(100, 100);
  ASSERT_TRUE(m_view->Start());
  QTRY_VERIFY_WITH_TIMEOUT(held.holding.load(), 60000);
  for (CMyProgressCtrl* bar : bars) QTRY_VERIFY_WITH_TIMEOUT(bar->IsMarquee() && bar->IsMarqueeRunning(), 30000);
  held.release = true;
  QTRY_VERIFY_WITH_TIMEOUT(m_view->m_bScanningHere == 0, 60000);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_DONE);
  for (CMyProgressCtrl* bar : bars) {
    QTRY_VERIFY_WITH_TIMEOUT(!bar->IsMarqueeRunning(), 30000);
    EXPECT_EQ(bar->IsMarquee(), 0);
    EXPECT_EQ(bar->GetPos(), 0);
  }
}

// Check-in, check-out with one job sent back, its re-check-in on the scanner, and the check-out
// that writes both outputs: the views hand over as the child frame would switch them.
TEST_F(CheckinScan, RecheckinFromTheCheckoutView) {
  using Kind = CScanDocFormView::Kind;
  OpenCheckin({QStringLiteral("one,a"), QStringLiteral("two,b")});
  App().m_bEnableCheckoutView = 1;
  m_checkout = new CCheckoutFormView;
  m_doc->AddView(m_checkout);
  m_checkout->show();
  CScanPrefDoc::SetFormViewSwitcher([this](CScanPrefDoc&, Kind kind) -> CScanDocFormView* {
    m_switched.append(kind);
    if (kind != Kind::Checkout) return nullptr;
    m_checkout->FillList();
    return m_checkout;
  });
  CScanPrefDoc::SetRescanSwitcher([this](CScanPrefDoc&, Kind) -> CScanDocFormView* {
    m_view->OnChangeFormView(true);
    return m_view;
  });
  daisim::AddSheet(100, 100);
  daisim::AddSheet(100, 100);
  ScanToTheEnd();
  m_view->OnCheckinComplete();
  ASSERT_EQ(m_switched, QList{Kind::Checkout});
  ASSERT_EQ(m_checkout->RowJobs(), (QList<int>{0, 1}));
  const QString first = Jobs().GetJob(1)->GetLastScannedFile();

  m_checkout->m_listJobs->SetCheckbox(1, CCheckoutFormView::kColRecheckin, 1);
  m_checkout->OnCheckboxClicked(1, CCheckoutFormView::kColRecheckin);
  m_checkout->OnRecheckin();
  ASSERT_EQ(m_view->RowJobs(), QList<int>{1});
  daisim::AddSheet(100, 100);
  ScanToTheEnd();
  EXPECT_EQ(Jobs().GetJob(1)->scannedFiles.size(), 2);
  m_view->OnCheckinComplete();
  EXPECT_EQ(m_switched, (QList{Kind::Checkout, Kind::Checkout}));
  EXPECT_FALSE(QFile::exists(first));  // the scan it replaced
  ASSERT_EQ(m_checkout->RowJobs(), (QList<int>{0, 1}));

  m_checkout->OnCheckout();
  EXPECT_EQ(m_switched.last(), Kind::Scanjob);
  EXPECT_TRUE(m_ui.Messages().empty());
  for (const char* name : {"one.tif", "two.tif"})
    EXPECT_TRUE(QFile::exists(m_out + u'/' + QString::fromUtf8(name))) << name;
}

// The focused control, as a failure names it.
std::string FocusName() {
  QWidget* w = QApplication::focusWidget();
  return w ? std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() : "no focus";
}

// At the end of a run the keyboard is where the operator goes on: on the button the operator
// left while jobs wait, on チェックイン完了 once every job is read, and never on a setting
// where the run's disabling of controls left it.
TEST_F(CheckinScan, AfterARunTheFocusIsOnTheNextStepNeverOnASetting) {
  OpenCheckin({QStringLiteral("a,1"), QStringLiteral("b,2"), QStringLiteral("c,3")});
  m_view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_view, 30000));
  // One sheet, then the run is stopped with jobs waiting.
  const auto scanOneAndStop = [&](int job) {
    daisim::AddSheet(100, 100);
    ASSERT_TRUE(m_view->Start());
    QTRY_COMPARE_WITH_TIMEOUT(Jobs().GetJob(job)->state, JOBSTATE_DONE, 60000);
    m_view->Stop();
  };
  m_view->m_btnStart->setFocus();
  scanOneAndStop(0);
  EXPECT_EQ(QApplication::focusWidget(), m_view->m_btnStart) << FocusName();
  // Started while a setting had the focus (the scanner's button, the toolbar): not back to it.
  m_view->m_checkDeskew->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), m_view->m_checkDeskew);
  scanOneAndStop(1);
  EXPECT_EQ(QApplication::focusWidget(), m_view->m_btnStart) << FocusName();
  // The last job read: the next step.
  daisim::AddSheet(100, 100);
  m_view->m_btnStart->setFocus();
  ScanToTheEnd();
  EXPECT_EQ(Jobs().GetJob(2)->state, JOBSTATE_DONE);
  EXPECT_EQ(QApplication::focusWidget(), m_view->m_btnComplete) << FocusName();
}

// Stopping in the middle of a multi-page document ends the document first: its pages stay.
TEST_F(CheckinScan, StopAfterTwoPagesKeepsTheMultipageDocument) {
  OpenCheckin({QStringLiteral("multi,a"), QStringLiteral("single,b")});
  m_doc->GetActiveScanParam().multipage = 1;
  m_view->FillList();
  daisim::AddSheet(100, 100);
  daisim::AddSheet(100, 100);
  ASSERT_TRUE(m_view->Start());
  QTRY_COMPARE_WITH_TIMEOUT(m_view->m_nPageNumber, 3, 60000);
  m_view->Stop();
  EXPECT_EQ(CScanStartStop::ScanThread(), nullptr);
  EXPECT_EQ(App().m_bScanning, 0);
  const tagCheckin& multi = *Jobs().GetJob(0);
  EXPECT_EQ(multi.state, JOBSTATE_DONE);
  EXPECT_EQ(multi.multipageOpen, 1);
  EXPECT_EQ(multi.collectedPages.size(), 2);
  EXPECT_EQ(Jobs().GetJob(1)->state, JOBSTATE_NOTDONE);
}

}  // namespace
