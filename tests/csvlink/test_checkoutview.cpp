// The check-out view on real widgets: the listed jobs and their boxes, the viewer's pages and
// zoom, the merged preview of a multi-page job, deleting a job, the exits, and the overwrite
// question's dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "controls/xlistctrl.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/confirmowdlg.h"
#include "docview/scanprefdoc.h"
#include "platform/codepage.h"
#include "platform/madeitems.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/joboutput.h"
#include "settings/appstate.h"
#include "settings/csvwizarddata.h"
#include "settings/scanjob.h"
#include "testsupport.h"
#include "typedbox.h"
#include "viewer/imagefileview.h"
#include "viewer/viewertestsupport.h"

namespace {

class KeepSet : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};

using Kind = CScanDocFormView::Kind;

class CheckoutView : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    m_saved[0] = theAppState().m_bEnableLprPrint;
    m_saved[1] = theAppState().m_bXdwAvailable;
    m_saved[2] = theAppState().m_bXdwDecoderOk;
    theAppState().m_bEnableLprPrint = 1;
    theAppState().m_bXdwAvailable = 0;
    const auto record = [this](CScanPrefDoc&, Kind kind) -> CScanDocFormView* {
      m_switched << kind;
      return nullptr;
    };
    CScanPrefDoc::SetFormViewSwitcher(record);
    CScanPrefDoc::SetRescanSwitcher([this](CScanPrefDoc&, Kind) -> CScanDocFormView* {
      m_rescans++;
      return nullptr;
    });
    m_dir = MakeTestDir(QStringLiteral("checkout"));
    // Four jobs: a single page, one never scanned, two pages of one document, a single page.
    CCSVWizardData data;
    data.m_csvLines = {QStringLiteral("a,1"), QStringLiteral("b,2"), QStringLiteral("c,3"), QStringLiteral("d,4")};
    data.m_strProgressFileName = QStringLiteral("checkout.csv");
    data.m_fileNameColumnSelect[0] = 1;
    data.m_progressColumnSelect[1] = 1;
    KeepSet keep;
    ASSERT_EQ(data.WriteProgressFileSet(keep), 1);
    m_doc = std::make_unique<CScanPrefDoc>();
    m_doc->m_bCsvLink = 1;
    m_doc->SetScanjob(std::make_unique<CScanjob>(data.ProgressFilePath().chopped(3) + QStringLiteral("prm")));
    ASSERT_TRUE(m_doc->m_pScanjob->LocksHeld());
    ASSERT_TRUE(m_doc->m_pScanjob->SetOutputFolder(m_dir + QStringLiteral("/out")));
    BuildCheckinList(*m_doc->m_pScanjob, *m_doc->m_pCheckinjob);
    ASSERT_EQ(Jobs().GetSize(), 4);
    Done(0, {Page(QStringLiteral("a.tif"), 1)});
    Done(2, {Page(QStringLiteral("c1.tif"), 1), Page(QStringLiteral("c2.tif"), 1)}, true);
    Done(3, {Page(QStringLiteral("d.tif"), 3)});
    m_view = new CCheckoutFormView;
    m_doc->AddView(m_view);
    m_view->resize(1000, 640);
    m_view->show();
    m_view->FillList();
  }
  void TearDown() override {
    delete m_view;
    m_doc.reset();
    CScanPrefDoc::SetFormViewSwitcher({});
    CScanPrefDoc::SetRescanSwitcher({});
    theAppState().m_bEnableLprPrint = m_saved[0];
    theAppState().m_bXdwAvailable = m_saved[1];
    theAppState().m_bXdwDecoderOk = m_saved[2];
    SetUIServices(nullptr);
  }
  QString Page(const QString& name, int pages) {
    const QString made = MakeTiff(name, 2000, 1500, 1, pages);
    const QString path = m_dir + u'/' + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(made, path));
    RecordMade(path);  // a scanned page: the program's own
    return path;
  }
  void Done(int index, const QStringList& files, bool multi = false) {
    tagCheckin* job = Jobs().GetJob(index);
    job->state = JOBSTATE_DONE;
    job->colorScan = 0;
    if (multi) {
      job->multipageOpen = 1;
      job->collectedPages = files;
    } else {
      job->scannedFiles = files;
    }
  }
  CCheckinjob& Jobs() { return *m_doc->m_pCheckinjob; }
  CXListCtrl& List() { return *m_view->m_listJobs; }
  QPushButton* Button(int id) { return GetDlgItemAs<QPushButton>(m_view->Form(), id); }
  CImageFileView& Viewer() { return *m_view->ImageView(); }
  QStringList Shown() const {
    QStringList texts;
    for (const auto& m : m_ui.Messages()) texts << m.text;
    return texts;
  }
  void Select(int row) { List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }
  void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  int m_saved[3] = {};
  CScriptedUIServices m_ui;
  std::unique_ptr<CScanPrefDoc> m_doc;
  CCheckoutFormView* m_view = nullptr;
  QString m_dir;
  QList<Kind> m_switched;
  int m_rescans = 0;
};

TEST_F(CheckoutView, ListsDoneJobsByTheirIndexAndShowsTheFirst) {
  ASSERT_EQ(List().GetItemCount(), 3);
  EXPECT_EQ(m_view->RowJobs(), (QList<int>{0, 2, 3}));  // the job never scanned is not listed
  EXPECT_EQ(List().GetItemText(1, CCheckoutFormView::kColSaveName), QStringLiteral("c"));
  EXPECT_EQ(List().GetItemText(1, CCheckoutFormView::kColResult), QStringLiteral("スキャン完了"));
  EXPECT_EQ(List().GetCellRecord(1, CCheckoutFormView::kColResult)->nImage, 2);
  EXPECT_EQ(List().GetCellRecord(0, CCheckoutFormView::kColResult)->nImage, 1);
  EXPECT_EQ(List().GetCheckbox(0, CCheckoutFormView::kColRecheckin), 0);
  EXPECT_EQ(m_view->ShownFile(), Jobs().GetJob(0)->GetLastScannedFile());
  EXPECT_EQ(Viewer().PageCount(), 1);
  EXPECT_EQ(m_view->m_editFolder->text(), m_dir + QStringLiteral("/out"));
  EXPECT_FALSE(Button(CCheckoutFormView::IDC_NEXTPAGE)->isEnabled());

  // "次の文書" moves down and stops on the last row; the row's job is the one shown.
  Button(CCheckoutFormView::IDC_NEXTJOB)->click();
  Button(CCheckoutFormView::IDC_NEXTJOB)->click();
  Button(CCheckoutFormView::IDC_NEXTJOB)->click();
  EXPECT_EQ(List().GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(m_view->ShownFile(), Jobs().GetJob(3)->GetLastScannedFile());
}

TEST_F(CheckoutView, PageBoxAndZoomBoxAreClamped) {
  Select(2);  // job 3: three pages
  ASSERT_EQ(Viewer().PageCount(), 3);
  EXPECT_FALSE(Button(CCheckoutFormView::IDC_PREVPAGE)->isEnabled());
  EXPECT_TRUE(Button(CCheckoutFormView::IDC_LASTPAGE)->isEnabled());
  const struct {
    QString typed;
    int page;
  } pages[] = {{QStringLiteral("99"), 3}, {QStringLiteral("0"), 1}, {QStringLiteral("2"), 2}, {QStringLiteral("-4"), 1}};
  for (const auto& c : pages) {
    Type(m_view->m_editPage, c.typed);
    EXPECT_EQ(Viewer().CurrentPage(), c.page) << c.typed.toStdString();
    EXPECT_EQ(m_view->m_editPage->text(), QString::number(c.page));
  }
  Button(CCheckoutFormView::IDC_LASTPAGE)->click();
  EXPECT_EQ(Viewer().CurrentPage(), 3);
  EXPECT_FALSE(Button(CCheckoutFormView::IDC_NEXTPAGE)->isEnabled());
  EXPECT_TRUE(Button(CCheckoutFormView::IDC_FIRSTPAGE)->isEnabled());

  // The zoom typed as the operator types it, into the box that holds the focus, is taken as typed
  // and applied on Enter and when the box is left by Tab or a click elsewhere, where the focus
  // stays; the whole page (0) is shown by the first entry.
  QComboBox* zoom = m_view->m_comboZoom;
  m_view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_view, 30000));
  enum Leave { Enter, Tab, Click };
  const struct {
    const char* typed;
    Leave leave;
    int zoom;
    QString shown;
  } zooms[] = {{"250", Enter, 100, QStringLiteral("100%")},
               {"30", Tab, 30, QStringLiteral("30%")},
               {"-5", Click, 0, QStringLiteral("全体表示")},
               {"5", Tab, 0, QStringLiteral("全体表示")},  // 5% fits: the whole page
               {"50%", Tab, 50, QStringLiteral("50%")},
               {"75%", Click, 75, QStringLiteral("75%")},
               {"-1", Enter, 0, QStringLiteral("全体表示")}};
  for (const auto& c : zooms) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(TypeIntoBox(zoom, QString::fromLatin1(c.typed)));
    QWidget* focus = QApplication::focusWidget();
    if (c.leave == Enter) QTest::keyClick(focus, Qt::Key_Return);
    if (c.leave == Tab) QTest::keyClick(focus, Qt::Key_Tab);
    if (c.leave == Click) QTest::mouseClick(m_view->m_editFolder, Qt::LeftButton);
    EXPECT_EQ(Viewer().Zoom(), c.zoom);
    EXPECT_EQ(zoom->currentText(), c.shown);
    EXPECT_EQ(QApplication::focusWidget() == zoom, c.leave == Enter);
    EXPECT_EQ(Button(CCheckoutFormView::IDC_ZOOMOUT)->isEnabled(), c.zoom != 0);
    for (int id : {CCheckoutFormView::IDC_TOPLEFT, CCheckoutFormView::IDC_TOPRIGHT, CCheckoutFormView::IDC_BOTTOMLEFT,
                   CCheckoutFormView::IDC_BOTTOMRIGHT})
      EXPECT_EQ(Button(id)->isEnabled(), c.zoom != 0) << id;
    EXPECT_EQ(Button(CCheckoutFormView::IDC_ZOOMIN)->isEnabled(), c.zoom < 100);
  }
  m_view->m_comboZoom->activated(5);
  EXPECT_EQ(Viewer().Zoom(), 100);
  EXPECT_EQ(m_view->m_comboZoom->currentText(), QStringLiteral("100%"));
  EXPECT_FALSE(Button(CCheckoutFormView::IDC_ZOOMIN)->isEnabled());
  EXPECT_TRUE(Button(CCheckoutFormView::IDC_BOTTOMRIGHT)->isEnabled());

  // The zoom is carried to the next job shown; quarter turns are kept per page for display only.
  Button(CCheckoutFormView::IDC_TURNRIGHT)->click();
  Button(CCheckoutFormView::IDC_TURN180)->click();
  EXPECT_EQ(Viewer().TurnCode(3), 3);
  Select(0);
  EXPECT_EQ(Viewer().Zoom(), 100);
}

TEST_F(CheckoutView, BoxesChangeTheJobs) {
  // Re-check-in: ticked a done job waits again, unticked it is done.
  List().SetCheckbox(0, CCheckoutFormView::kColRecheckin, 1);
  m_view->OnCheckboxClicked(0, CCheckoutFormView::kColRecheckin);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_RECHECKIN);
  EXPECT_EQ(Jobs().GetJob(0)->recheckinRequested, 1);
  List().SetCheckbox(0, CCheckoutFormView::kColRecheckin, 0);
  m_view->OnCheckboxClicked(0, CCheckoutFormView::kColRecheckin);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_DONE);

  // LPR: the job's flag follows the box; with LPR printing off the box is refused with 3520.
  List().SetCheckbox(1, CCheckoutFormView::kColLpr, 1);
  m_view->OnCheckboxClicked(1, CCheckoutFormView::kColLpr);
  EXPECT_EQ(Jobs().GetJob(2)->printOnCheckout, 1);
  theAppState().m_bEnableLprPrint = 0;
  List().SetCheckbox(2, CCheckoutFormView::kColLpr, 1);
  m_view->OnCheckboxClicked(2, CCheckoutFormView::kColLpr);
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3520)});
  EXPECT_EQ(List().GetCheckbox(2, CCheckoutFormView::kColLpr), 0);
  EXPECT_EQ(Jobs().GetJob(3)->printOnCheckout, 0);

  // The menu's "all on" / "all off" commands.
  m_view->OnContextCommand(32859);
  for (int j : {0, 2, 3}) EXPECT_EQ(Jobs().GetJob(j)->state, JOBSTATE_RECHECKIN) << j;
  EXPECT_EQ(Jobs().GetJob(1)->state, JOBSTATE_NOTDONE);
  m_view->OnContextCommand(32858);
  for (int j : {0, 2, 3}) EXPECT_EQ(Jobs().GetJob(j)->state, JOBSTATE_DONE) << j;
  m_view->OnContextCommand(32857);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(List().GetCheckbox(row, CCheckoutFormView::kColLpr), 1);
  EXPECT_EQ(Jobs().GetJob(3)->printOnCheckout, 1);
}

TEST_F(CheckoutView, MultiPageJobShowsOneMergedPreviewRemovedOnLeaving) {
  Select(1);
  const QString merged = Jobs().GetJob(2)->previewFile;
  ASSERT_FALSE(merged.isEmpty());
  EXPECT_EQ(m_view->ShownFile(), merged);
  EXPECT_TRUE(QFileInfo(merged).fileName().startsWith(QStringLiteral("c1multi")));
  EXPECT_NE(QFileInfo(merged).absolutePath(), m_dir);  // never beside the scans
  EXPECT_EQ(Viewer().PageCount(), 2);
  EXPECT_TRUE(QFileInfo::exists(Jobs().GetJob(2)->collectedPages.at(1)));

  m_ui.PushAnswer(IDYES);
  Button(CCheckoutFormView::IDC_CANCEL)->click();
  EXPECT_EQ(m_switched, QList<Kind>{Kind::Scanjob});
  EXPECT_FALSE(QFileInfo::exists(merged));
  EXPECT_TRUE(Jobs().GetJob(2)->previewFile.isEmpty());
  for (const QString& page : Jobs().GetJob(2)->collectedPages) EXPECT_TRUE(QFileInfo::exists(page));
}

TEST_F(CheckoutView, RefusedMergeShowsCannotOpenAndIsNotAskedAgain) {
  CShareLock held;
  ASSERT_TRUE(held.Acquire(Jobs().GetJob(2)->collectedPages.first()));
  m_ui.PushAnswer(IDNO);
  Select(1);
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(Shown().first(), LoadStringRes(3534) + Jobs().GetJob(2)->collectedPages.first());
  EXPECT_EQ(m_view->ShownBitmap(), 386);
  Select(0);
  Select(1);
  EXPECT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_view->ShownBitmap(), 386);
}

TEST_F(CheckoutView, DeletingJobsDownToAnEmptyList) {
  const QString file = Jobs().GetJob(0)->GetLastScannedFile();
  m_ui.PushAnswer(IDNO);
  m_view->OnContextCommand(32860);
  EXPECT_EQ(Jobs().GetSize(), 4);
  for (int left = 3; left > 0; --left) {
    m_ui.PushAnswer(IDYES);
    m_view->OnContextCommand(32860);
    EXPECT_EQ(List().GetItemCount(), left - 1);
  }
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(Jobs().GetSize(), 1);  // the job never scanned stays
  EXPECT_EQ(m_view->ShownBitmap(), 387);
  for (int id : {CCheckoutFormView::IDC_CHECKOUT, CCheckoutFormView::IDC_RECHECKIN, CCheckoutFormView::IDC_NEXTJOB,
                 CCheckoutFormView::IDC_ZOOMIN, CCheckoutFormView::IDC_TOPLEFT, CCheckoutFormView::IDC_LASTPAGE})
    EXPECT_FALSE(Button(id)->isEnabled()) << id;
  // The result list keeps the deleted jobs as not done.
  EXPECT_EQ(m_doc->m_pScanjob->GetCell(1, 0), QStringLiteral("未実施"));
}

TEST_F(CheckoutView, RecheckinNeedsAFlaggedJob) {
  Button(CCheckoutFormView::IDC_RECHECKIN)->click();
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3522)});
  EXPECT_EQ(m_rescans, 0);
  Select(1);
  List().SetCheckbox(1, CCheckoutFormView::kColRecheckin, 1);
  m_view->OnCheckboxClicked(1, CCheckoutFormView::kColRecheckin);
  const QString merged = Jobs().GetJob(2)->previewFile;
  Button(CCheckoutFormView::IDC_RECHECKIN)->click();
  EXPECT_EQ(m_rescans, 1);
  EXPECT_FALSE(QFileInfo::exists(merged));
  EXPECT_TRUE(m_view->ShownFile().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(Jobs().GetJob(0)->GetLastScannedFile()));
}

TEST_F(CheckoutView, JpegIsRefusedForBlackAndWhiteResults) {
  m_view->m_comboFormat->setCurrentIndex(2);
  m_view->m_comboFormat->activated(2);
  EXPECT_EQ(m_view->m_comboFormat->currentIndex(), 0);
  EXPECT_EQ(m_doc->GetActiveScanParam().outputFormat, 0);
  // Only rows that are not going back for a re-check-in count.
  for (int j : {0, 3}) Jobs().GetJob(j)->colorScan = 1;
  List().SetCheckbox(1, CCheckoutFormView::kColRecheckin, 1);
  m_view->m_comboFormat->setCurrentIndex(2);
  m_view->m_comboFormat->activated(2);
  EXPECT_EQ(m_doc->GetActiveScanParam().outputFormat, 2);
}

TEST_F(CheckoutView, CheckoutWritesTheOutputsOrRefusesALongPath) {
  // A folder that leaves no room for the names: 1021, nothing written.
  const QString deep = m_dir + u'/' + QString(250 - m_dir.size(), u'x');
  ASSERT_EQ(deep.size(), 251);
  m_view->m_editFolder->setText(deep);
  Button(CCheckoutFormView::IDC_CHECKOUT)->click();
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(1021)});
  EXPECT_TRUE(m_switched.isEmpty());

  m_ui.Clear();
  m_view->m_editFolder->setText(m_dir + QStringLiteral("/out"));
  Select(1);
  const QString merged = Jobs().GetJob(2)->previewFile;
  Button(CCheckoutFormView::IDC_CHECKOUT)->click();
  EXPECT_TRUE(Shown().isEmpty()) << Shown().join(u'|').toStdString();
  EXPECT_EQ(m_switched, QList<Kind>{Kind::Scanjob});
  EXPECT_EQ(m_doc->m_bCsvLink, 1);
  EXPECT_FALSE(QFileInfo::exists(merged));
  for (const char* name : {"a.tif", "c.tif", "d.tif"})
    EXPECT_TRUE(QFileInfo::exists(m_dir + QStringLiteral("/out/") + QString::fromUtf8(name))) << name;
  EXPECT_FALSE(QFileInfo::exists(m_dir + QStringLiteral("/out/b.tif")));
  // The result list on disk says so at once, while the scan job is still open: a crash now
  // would not have the next check-in scan them again.
  QStringList statuses;
  for (const QByteArray& row : ReadAll(m_doc->m_pScanjob->m_resultPath).split('\n'))
    if (!row.trimmed().isEmpty()) statuses << cp932::Decode(row).split(u',').value(1);
  EXPECT_EQ(statuses, (QStringList{QStringLiteral("完了"), QStringLiteral("未実施"), QStringLiteral("完了"), QStringLiteral("完了")}));
}

TEST_F(CheckoutView, CheckoutUsesTheFolderTypedIntoTheBox) {
  // Typed and not left: the button that follows writes into what the box shows.
  const QString typed = m_dir + QStringLiteral("/typed");
  ASSERT_TRUE(QDir().mkpath(typed));
  m_view->activateWindow();
  m_view->m_editFolder->setFocus();
  m_view->m_editFolder->selectAll();
  QTest::keyClicks(m_view->m_editFolder, typed);
  ASSERT_EQ(m_view->m_editFolder->text(), typed);
  QTest::mouseClick(Button(CCheckoutFormView::IDC_CHECKOUT), Qt::LeftButton);
  EXPECT_TRUE(Shown().isEmpty()) << Shown().join(u'|').toStdString();
  EXPECT_EQ(m_switched, QList<Kind>{Kind::Scanjob});
  EXPECT_EQ(m_doc->GetActiveScanParam().OutputFolder(), typed);
  for (const char* name : {"a.tif", "c.tif", "d.tif"})
    EXPECT_TRUE(QFileInfo::exists(typed + u'/' + QString::fromUtf8(name))) << name;
  EXPECT_FALSE(QFileInfo::exists(m_dir + QStringLiteral("/out/a.tif")));
}

TEST_F(CheckoutView, LeavingTheCsvLinkage) {
  m_ui.PushAnswer(IDNO);
  m_view->RunCommand(32004);
  EXPECT_TRUE(m_switched.isEmpty());
  m_ui.PushAnswer(IDYES);
  m_view->RunCommand(32004);
  EXPECT_EQ(m_switched, QList<Kind>{Kind::ScanSettings});
  EXPECT_EQ(m_doc->m_bCsvLink, 0);
  EXPECT_EQ(m_view->ShownBitmap(), 387);
}

// Both buttons keep the box's state; Escape answers "いいえ".
TEST(ConfirmOverwriteDialog, AnswersWithTheApplyToAllBox) {
  const struct {
    int button;  // IDOK, IDCANCEL, or 0 for Escape
    bool ticked;
    int answer;
  } cases[] = {{IDOK, true, IDOK}, {IDCANCEL, true, IDCANCEL}, {0, false, IDCANCEL}, {IDOK, false, IDOK}};
  for (const auto& c : cases) {
    bool applyToAll = !c.ticked;
    QTimer::singleShot(0, [&c] {
      auto* dialog = dynamic_cast<CConfirmOWDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(GetDlgItemAs<QLabel>(dialog, CConfirmOWDlg::IDC_MESSAGE)->text(), QStringLiteral("x.tif"));
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("上書きの確認"));
      GetDlgItemAs<QCheckBox>(dialog, CConfirmOWDlg::IDC_APPLYTOALL)->setChecked(c.ticked);
      if (c.button) GetDlgItemAs<QPushButton>(dialog, c.button)->click();
      else QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(CConfirmOWDlg::Ask(nullptr, QStringLiteral("x.tif"), &applyToAll), c.answer);
    EXPECT_EQ(applyToAll, c.ticked);
  }
}

}  // namespace
