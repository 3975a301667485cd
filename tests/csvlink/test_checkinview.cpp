// The check-in view on real widgets: the settings refusals, the rotation words, the skip boxes,
// Start's refusals, what the engine's calls do to the list and the jobs, and the hand-over at
// the end of a check-in and of a re-check-in.

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include "controls/controlid.h"
#include "controls/mysliderctrl.h"
#include "controls/spinbuttonctrl.h"
#include "controls/xlistctrl.h"
#include "csvlink/checkinformview.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"
#include "scanui/previewdlg.h"
#include "docview/scanprefdoc.h"
#include "platform/madeitems.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/joboutput.h"
#include "settings/appstate.h"
#include "settings/csvwizarddata.h"
#include "settings/datafolders.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

class Overwrite : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};

class CheckinView : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    m_saved.m_bXdwAvailable = theAppState().m_bXdwAvailable;
    m_saved.m_bXdwDecoderOk = theAppState().m_bXdwDecoderOk;
    m_saved.m_bEnableCheckoutView = theAppState().m_bEnableCheckoutView;
    theAppState().m_bXdwAvailable = 1;
    theAppState().m_bXdwDecoderOk = 0;
    CScanPrefDoc::SetFormViewSwitcher([this](CScanPrefDoc&, CScanDocFormView::Kind kind) -> CScanDocFormView* {
      m_switched.append(kind);
      return nullptr;
    });
    // Three jobs a, b, c.
    CCSVWizardData data;
    data.m_csvLines = {QStringLiteral("a,1"), QStringLiteral("b,2"), QStringLiteral("c,3")};
    data.m_strProgressFileName = QStringLiteral("checkin.csv");
    data.m_fileNameColumnSelect[0] = 1;
    data.m_progressColumnSelect[1] = 1;
    Overwrite answers;
    ASSERT_EQ(data.WriteProgressFileSet(answers), 1);
    m_doc = std::make_unique<CScanPrefDoc>();
    m_doc->m_bCsvLink = 1;
    m_doc->SetScanjob(std::make_unique<CScanjob>(data.ProgressFilePath().chopped(3) + QStringLiteral("prm")));
    ASSERT_TRUE(m_doc->m_pScanjob->LocksHeld());
    BuildCheckinList(*m_doc->m_pScanjob, *m_doc->m_pCheckinjob);
    ASSERT_EQ(Jobs().GetSize(), 3);
    m_view = new CCheckinFormView;
    m_doc->AddView(m_view);
    m_view->resize(1000, 600);
    m_view->show();
    m_view->OnChangeFormView(false);
  }
  void TearDown() override {
    theAppState().m_bScanning = 0;
    delete m_view;
    m_doc.reset();
    CScanPrefDoc::SetFormViewSwitcher({});
    CCheckinFormView::SetRotateDialog({});
    theAppState().m_bXdwAvailable = m_saved.m_bXdwAvailable;
    theAppState().m_bXdwDecoderOk = m_saved.m_bXdwDecoderOk;
    theAppState().m_bEnableCheckoutView = m_saved.m_bEnableCheckoutView;
    SetUIServices(nullptr);
  }
  CCheckinjob& Jobs() { return *m_doc->m_pCheckinjob; }
  CScanParam& Param() { return m_doc->GetActiveScanParam(); }
  QStringList Shown() const {
    QStringList texts;
    for (const auto& m : m_ui.Messages()) texts << m.text;
    return texts;
  }
  void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    box->activated(index);
  }
  // The engine's side of one page: the next job is taken, then the view completes it.
  int ReadPage(const QString& file) {
    Jobs().StartNextJob(file);
    return m_view->CompleteCurrentJob();
  }
  struct {
    int m_bXdwAvailable, m_bXdwDecoderOk, m_bEnableCheckoutView;
  } m_saved{};
  CScriptedUIServices m_ui;
  std::unique_ptr<CScanPrefDoc> m_doc;
  CCheckinFormView* m_view = nullptr;
  QList<CScanDocFormView::Kind> m_switched;
};

TEST_F(CheckinView, ListsTheJobsAndHidesTheDetailsAtFirst) {
  ASSERT_EQ(m_view->m_listJobs->GetItemCount(), 3);
  EXPECT_EQ(m_view->m_listJobs->GetItemText(1, 1), QStringLiteral("b"));
  EXPECT_EQ(m_view->m_listJobs->GetItemText(1, 2), QStringLiteral("未実施"));
  EXPECT_EQ(m_view->RowJobs(), (QList<int>{0, 1, 2}));
  const int narrow = m_view->m_listJobs->width();
  QTRY_VERIFY_WITH_TIMEOUT(!m_view->m_tabs->isVisible(), 30000);
  EXPECT_GT(m_view->m_listJobs->width(), narrow);
  EXPECT_EQ(GetDlgItemAs<QPushButton>(m_view->Form(), 1110)->text(), QStringLiteral("詳細設定を開く"));
}

// The two mode buttons are one Tab stop, the checked one; an arrow key switches the mode as a
// click does.
TEST_F(CheckinView, ModeButtonsAreOneTabStopAndArrowsSwitch) {
  QApplication::setActiveWindow(m_view);
  QRadioButton* single = m_view->m_radioSingle;
  QRadioButton* multi = m_view->m_radioMulti;
  ASSERT_TRUE(single->isChecked());
  EXPECT_TRUE(single->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(multi->focusPolicy() & Qt::TabFocus);
  single->setFocus(Qt::TabFocusReason);
  QTest::keyClick(single, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), multi);
  EXPECT_TRUE(multi->isChecked());
  EXPECT_EQ(Param().multipage, 1);
  EXPECT_TRUE(multi->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(single->focusPolicy() & Qt::TabFocus);
}

TEST_F(CheckinView, FillingTheListShowsTheStatusBarProgress) {
  // A main window whose status bar has the program's pane 0.
  QMainWindow main;
  auto* pane = new QLabel(QStringLiteral("before"));
  pane->setObjectName(QStringLiteral("pane0"));
  pane->setMinimumWidth(300);
  main.statusBar()->addWidget(pane);
  main.resize(800, 200);
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 30000));
  // What the status bar shows while each row goes in.
  struct Seen {
    bool barShown;
    int maximum;
    QString pane;
  };
  QList<Seen> seen;
  const auto watch = QObject::connect(m_view->m_listJobs->model(), &QAbstractItemModel::rowsInserted, [&] {
    const auto* bar = main.statusBar()->findChild<QProgressBar*>();
    seen.append({bar && bar->isVisible(), bar ? bar->maximum() : -1, pane->text()});
  });
  m_view->OnChangeFormView(false);
  QObject::disconnect(watch);
  ASSERT_EQ(seen.size(), 3);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.barShown);
    EXPECT_EQ(s.maximum, 3);  // the scan job's rows
    EXPECT_EQ(s.pane, QStringLiteral("処理中"));
  }
  // Gone when the list stands, and pane 0 is idle again.
  EXPECT_EQ(main.statusBar()->findChild<QProgressBar*>(), nullptr);
  EXPECT_EQ(pane->text(), QStringLiteral("レディ"));
}

// Each case: the stored settings, the change the operator makes, the message and what stays.
TEST_F(CheckinView, SettingConflictsAreRefused) {
  enum Change { FormatJpeg, FormatXdw, ModeCopySame, ModeCopyOwn, MultiMode };
  const struct Case {
    int readMode, colorMode, multipage, format;
    Change change;
    int message;
  } cases[] = {
      {1, 4, 0, 0, FormatJpeg, 2062}, {2, 4, 0, 0, FormatJpeg, 2062},   {0, 0, 0, 0, FormatJpeg, 2509},
      {0, 4, 1, 0, FormatJpeg, 2512}, {0, 2, 0, 0, FormatXdw, 2518},    {0, 4, 0, 2, ModeCopySame, 2062},
      {0, 4, 0, 2, ModeCopyOwn, 2062}, {0, 4, 0, 2, MultiMode, 2512},
  };
  for (const Case& c : cases) {
    Param().readMode = c.readMode;
    Param().colorMode = c.colorMode;
    Param().multipage = c.multipage;
    Param().outputFormat = c.format;
    m_view->FillList();
    m_ui.Clear();
    switch (c.change) {
      case FormatJpeg: Choose(m_view->m_comboFormat, 2); break;
      case FormatXdw: Choose(m_view->m_comboFormat, 3); break;
      case ModeCopySame: Choose(m_view->m_comboMode, 1); break;
      case ModeCopyOwn: Choose(m_view->m_comboMode, 2); break;
      case MultiMode: m_view->m_radioMulti->click(); break;
    }
    ASSERT_EQ(m_ui.Messages().size(), 1u) << c.message;
    EXPECT_EQ(Shown().first(), LoadStringRes(c.message));
    EXPECT_EQ(m_ui.Messages().front().type & 0xF0, unsigned(MB_ICONSTOP));
    EXPECT_EQ(Param().outputFormat, c.format) << c.message;
    EXPECT_EQ(Param().readMode, c.readMode) << c.message;
    EXPECT_EQ(Param().multipage, c.multipage) << c.message;
  }
  // Grey reading takes JPEG, unless a job already read in black and white forbids it.
  Param().readMode = 0;
  Param().colorMode = 5;
  Param().multipage = 0;
  Param().outputFormat = 0;
  m_view->FillList();
  Jobs().GetJob(1)->state = JOBSTATE_DONE;
  m_ui.Clear();
  Choose(m_view->m_comboFormat, 2);
  EXPECT_TRUE(Shown().isEmpty());
  EXPECT_EQ(Param().outputFormat, 0);
  Jobs().GetJob(1)->colorScan = 1;
  Choose(m_view->m_comboFormat, 2);
  EXPECT_EQ(Param().outputFormat, 2);
}

// Reading while copying with the copier's settings leaves pages 2 and 3 off as a whole, whether
// they were shown before the choice or only after it, and whatever reloads them meanwhile; the
// other modes bring their controls back.
TEST_F(CheckinView, CopyingWithTheCopiersSettingsKeepsPagesTwoAndThreeOff) {
  struct Ready {
    int saved = theAppState().m_bNotReady;
    Ready() { theAppState().m_bNotReady = 0; }
    ~Ready() { theAppState().m_bNotReady = saved; }
  } ready;
  // The controls the operator could use on a page.
  const auto usable = [](QWidget* page) {
    QStringList names;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w);
      if (control && w->isVisibleTo(page) && w->isEnabled())
        names << QStringLiteral("%1 %2").arg(GetControlId(w)).arg(w->metaObject()->className());
    }
    return names;
  };
  QTRY_VERIFY_WITH_TIMEOUT(!m_view->m_tabs->isVisible(), 30000);  // the view opens with them hidden
  const auto showPages = [&] {
    if (!m_view->m_tabs->isVisible()) m_view->ToggleDetails();
    for (int tab : {1, 2}) {
      m_view->m_tabs->setCurrentIndex(tab);
      QCoreApplication::processEvents();
    }
  };
  Param().outputFormat = 0;
  Param().colorMode = 0;
  Param().frameErase = 1;  // its width edits and their spins are on while the page is
  for (bool shownBefore : {false, true}) {
    SCOPED_TRACE(shownBefore ? "pages shown before the choice" : "pages shown after it");
    if (shownBefore) showPages();
    Choose(m_view->m_comboMode, 1);
    ASSERT_EQ(Param().readMode, 1);
    // What a format change and a colour-mode change reload.
    m_view->m_page2->LoadSettings();
    m_view->UpdateColourModeControls();
    if (!shownBefore) showPages();
    EXPECT_EQ(usable(m_view->m_page2), QStringList());
    EXPECT_EQ(usable(m_view->m_page3), QStringList());
    Choose(m_view->m_comboMode, 0);
    EXPECT_TRUE(m_view->m_page2->m_comboColorMode->isEnabled());
    EXPECT_TRUE(m_view->m_page2->m_spinErase[0]->isEnabled());
    EXPECT_TRUE(m_view->m_page3->m_slider[0]->isEnabled());
    EXPECT_TRUE(m_view->m_page3->m_edit[0]->isEnabled());
  }
}

// The midtone split of page 2 (slider, edit, default box) is for black-and-white reading only:
// a check-in started with another colour mode stored has it off, whether page 2 is first shown
// after the start or was shown before the check-in was left and started again; a check-in of
// black-and-white reading has it on.
TEST_F(CheckinView, TheMidtoneSplitFollowsTheStoredColourModeAtEachStart) {
  struct Ready {  // the scanner is ready: a page made now sets its controls up
    int saved = theAppState().m_bNotReady;
    Ready() { theAppState().m_bNotReady = 0; }
    ~Ready() { theAppState().m_bNotReady = saved; }
  } ready;
  QTRY_VERIFY_WITH_TIMEOUT(!m_view->m_tabs->isVisible(), 30000);  // the view opens with them hidden
  const struct {
    const char* what;
    int colorMode, readMode;
    bool on;
  } cases[] = {{"red-black, page not shown yet", 2, 0, false},
               {"black and white", 0, 0, true},
               {"red-black again", 2, 0, false},
               {"colour mode 1", 1, 0, false},
               {"black and white, copying with its own settings", 0, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Param().colorMode = c.colorMode;
    Param().readMode = c.readMode;
    m_view->OnChangeFormView(false);
    if (!m_view->m_tabs->isVisible()) m_view->ToggleDetails();
    m_view->m_tabs->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const CPageSetup2::Group& split = m_view->m_page2->m_threshold;
    EXPECT_EQ(split.slider->isEnabled(), c.on);
    EXPECT_EQ(split.edit->isEnabled(), c.on);
    EXPECT_EQ(split.defaultCheck->isEnabled(), c.on);
    m_view->m_tabs->setCurrentIndex(0);  // leaving: the next start finds the page made
  }
}

TEST_F(CheckinView, RotationChoicesSetTheFiveWords) {
  const uint32_t all180[5] = {0x12492492, 0x12492492, 0x92492492, 0x00002492, 0x02490492};
  Choose(m_view->m_comboRotation, 1);
  EXPECT_EQ(Param().rotation, 1);
  EXPECT_EQ(Param().rotatePerSize[2], 0x49249249u);
  EXPECT_EQ(Param().rotatePerSize[4], 0x01248249u);
  Choose(m_view->m_comboRotation, 3);
  EXPECT_EQ(Param().rotatePerSize[0], 0x24924924u);
  EXPECT_EQ(Param().rotatePerSize[2], 0xE4924924u);
  Choose(m_view->m_comboRotation, 0);
  for (uint32_t w : Param().rotatePerSize) EXPECT_EQ(w, 0u);

  // The per-size dialog's words are classified: a uniform pattern is its choice, others 4.
  uint32_t answer[5];
  std::copy(all180, all180 + 5, answer);
  bool ok = true;
  CCheckinFormView::SetRotateDialog([&](QWidget*, uint32_t words[5]) {
    std::copy(answer, answer + 5, words);
    return ok;
  });
  GetDlgItemAs<QPushButton>(m_view->Form(), 1033)->click();
  EXPECT_EQ(m_view->m_comboRotation->currentIndex(), 2);
  EXPECT_EQ(Param().rotation, 2);
  answer[3] = 0x00001249;
  Choose(m_view->m_comboRotation, 4);
  EXPECT_EQ(Param().rotation, 4);
  EXPECT_EQ(Param().rotatePerSize[3], 0x00001249u);
  // Cancelled with no per-size turn stored: back to none.
  Choose(m_view->m_comboRotation, 0);
  ok = false;
  Choose(m_view->m_comboRotation, 4);
  EXPECT_EQ(m_view->m_comboRotation->currentIndex(), 0);
  EXPECT_EQ(Param().rotation, 0);
}

TEST_F(CheckinView, SkipBoxesAndStartRefusals) {
  CXListCtrl* list = m_view->m_listJobs;
  // A done job cannot be skipped; the others can, and clearing brings them back.
  Jobs().GetJob(0)->state = JOBSTATE_DONE;
  for (int row : {0, 1, 2}) {
    list->SetCheckbox(row, 0, 1);
    m_view->OnSkipBoxClicked(row);
  }
  EXPECT_EQ(list->GetCheckbox(0, 0), 0);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_DONE);
  EXPECT_EQ(Jobs().GetJob(2)->state, JOBSTATE_SKIPPED);

  // Nothing waits: 3514. Exactly 32 MiB of temporary space is enough to get that far.
  m_view->m_freeTempSpace = [] { return quint64(33554432); };
  m_view->m_btnStart->click();
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3514)});
  EXPECT_EQ(theAppState().m_bScanning, 0);
  m_view->m_freeTempSpace = [] { return quint64(33554431); };
  m_ui.Clear();
  EXPECT_FALSE(m_view->Start());
  ASSERT_EQ(Shown().size(), 1);
  EXPECT_TRUE(Shown().first().startsWith(LoadStringRes(1009) + u' '));

  m_view->OnClearAllSkips();
  EXPECT_EQ(Jobs().GetJob(1)->state, JOBSTATE_NOTDONE);
  EXPECT_EQ(list->GetCheckbox(1, 0), 0);

  // A re-check-in whose only listed job is skipped: 3510.
  Jobs().GetJob(2)->state = JOBSTATE_RECHECKIN;
  Jobs().GetJob(2)->recheckinRequested = 1;
  m_view->OnChangeFormView(true);
  ASSERT_EQ(m_view->RowJobs(), QList<int>{2});
  list->SetCheckbox(0, 0, 1);
  m_view->OnSkipBoxClicked(0);
  m_view->m_freeTempSpace = [] { return quint64(1) << 40; };
  m_ui.Clear();
  EXPECT_FALSE(m_view->Start());
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3510)});
  EXPECT_EQ(Jobs().GetJob(1)->state, JOBSTATE_NOTDONE);  // not listed: untouched
}

// The view's "プレビュー" box, rotation choice, "サイズ別" and settings pages go to the document's
// preview when a scan starts, and the operator's choices there come back after a decision and
// at the end of the run.
TEST_F(CheckinView, ChoicesTravelToThePreviewAndBack) {
  CScanPageHost host(m_doc.get());
  auto* dlg = new CPreviewDlg(nullptr, &host);
  dlg->InitDialog();
  m_doc->SetPreviewDlg(dlg);
  ASSERT_EQ(m_view->Preview(), dlg);
  auto* noPreview = GetDlgItemAs<QCheckBox>(dlg, CPreviewDlg::IDC_NOPREVIEW);
  auto* rotation = GetDlgItemAs<QComboBox>(dlg, CPreviewDlg::IDC_ROTATION);
  QWidget* perSize = GetDlgItem(dlg, CPreviewDlg::IDC_PER_SIZE);
  auto* previewPage2 = dlg->Pages().page2;
  ASSERT_TRUE(noPreview && rotation && perSize && previewPage2);

  // A page never shown has no controls to lock yet; the program is ready by the time it scans.
  const int notReady = theAppState().m_bNotReady;
  theAppState().m_bNotReady = 0;
  m_view->m_page2->InitPage();
  theAppState().m_bNotReady = notReady;
  m_view->m_checkPreview->setChecked(true);
  m_view->m_comboRotation->setCurrentIndex(2);
  m_view->m_btnRotateBySize->setEnabled(false);
  m_view->m_page2->m_checkFrameErase->setChecked(!previewPage2->m_checkFrameErase->isChecked());
  // Start copies them even when it then finds nothing to scan.
  for (int j = 0; j < 3; ++j) Jobs().GetJob(j)->state = JOBSTATE_DONE;
  m_view->m_freeTempSpace = [] { return quint64(1) << 40; };
  EXPECT_FALSE(m_view->Start());
  EXPECT_FALSE(noPreview->isChecked());
  EXPECT_EQ(rotation->currentIndex(), 2);
  EXPECT_FALSE(perSize->isEnabled());
  EXPECT_EQ(previewPage2->m_checkFrameErase->isChecked(), m_view->m_page2->m_checkFrameErase->isChecked());

  // A decision in the preview: the choices come back and the view's pages stay locked.
  noPreview->setChecked(true);
  rotation->setCurrentIndex(3);
  perSize->setEnabled(true);
  previewPage2->m_checkFrameErase->toggle();
  m_view->HandBackFromPreview();
  EXPECT_FALSE(m_view->m_checkPreview->isChecked());
  EXPECT_EQ(m_view->m_comboRotation->currentIndex(), 3);
  EXPECT_TRUE(m_view->m_btnRotateBySize->isEnabled());
  EXPECT_EQ(m_view->m_page2->m_checkFrameErase->isChecked(), previewPage2->m_checkFrameErase->isChecked());
  EXPECT_FALSE(m_view->m_page2->m_checkFrameErase->isEnabled());

  // The end of the run brings the last choices back and unlocks the pages.
  rotation->setCurrentIndex(1);
  m_view->OnControlSysMenuKL5(0);
  EXPECT_EQ(m_view->m_comboRotation->currentIndex(), 1);
  EXPECT_TRUE(m_view->m_page2->m_checkFrameErase->isEnabled());
  m_doc->SetPreviewDlg(static_cast<CPreviewDlg*>(nullptr));
  delete dlg;
}

// While a scan started here runs, Start waits while the preview shows a page (the run is then
// ended from the preview), and the reading-mode buttons also while pages read ahead wait for it.
TEST_F(CheckinView, StartAndModeButtonsWaitForThePreview) {
  CScanPageHost host(m_doc.get());
  auto* dlg = new CPreviewDlg(nullptr, &host);
  dlg->InitDialog();
  m_doc->SetPreviewDlg(dlg);
  Param().multipage = 1;
  theAppState().m_bScanning = 1;
  m_view->m_bScanningHere = 1;
  const struct {
    bool shown;
    int pending;
    bool enabled;
  } cases[] = {{false, 0, true}, {true, 0, false}, {false, 2, false}, {true, 1, false}, {false, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "preview shown " << c.shown << ", pages waiting " << c.pending);
    dlg->setVisible(c.shown);
    m_view->m_nPendingPages = c.pending;
    m_view->OnTimer100();
    m_view->UpdateStartButton();
    EXPECT_EQ(m_view->m_btnStart->isEnabled(), !c.shown);
    EXPECT_EQ(m_view->m_radioSingle->isEnabled(), c.enabled);
    EXPECT_EQ(m_view->m_radioMulti->isEnabled(), c.enabled);
    EXPECT_EQ(m_view->m_btnEndMultipage->isEnabled(), c.enabled);
  }
  m_view->m_bScanningHere = 0;
  dlg->hide();
  m_doc->SetPreviewDlg(static_cast<CPreviewDlg*>(nullptr));
  delete dlg;
}

TEST_F(CheckinView, EngineCallsMoveThroughTheJobs) {
  theAppState().m_bScanning = 1;
  Param().colorMode = 4;
  EXPECT_EQ(m_view->SkipCurrentJob(), 1);  // nothing is being read: nothing changes
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_NOTDONE);

  EXPECT_EQ(ReadPage(QStringLiteral("p0.tif")), 1);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_DONE);
  EXPECT_EQ(Jobs().GetJob(0)->colorScan, 1);
  EXPECT_EQ(m_view->m_listJobs->GetItemText(0, 2), QStringLiteral("スキャン完了"));
  EXPECT_EQ(m_view->m_nCurrentRow, 1);
  EXPECT_EQ(m_view->StatusText(), FormatStringRes(3515, QStringLiteral("b")) + LoadStringRes(3517));

  Jobs().StartNextJob(QStringLiteral("p1.tif"));
  EXPECT_EQ(m_view->SkipCurrentJob(), 1);
  EXPECT_EQ(Jobs().GetJob(1)->state, JOBSTATE_SKIPPED);
  EXPECT_EQ(m_view->m_listJobs->GetItemText(1, 2), QStringLiteral("スキップ"));

  // A two-page document for the last job: it stays open until the document ends.
  Param().multipage = 1;
  EXPECT_EQ(ReadPage(QStringLiteral("p2.tif")), 1);
  Jobs().GetJob(2)->collectedPages << QStringLiteral("p2.tif");
  EXPECT_EQ(ReadPage(QStringLiteral("p3.tif")), 1);
  Jobs().GetJob(2)->collectedPages << QStringLiteral("p3.tif");
  EXPECT_EQ(m_view->m_nPageNumber, 3);
  EXPECT_EQ(m_view->m_listJobs->GetItemText(2, 2), QStringLiteral("ページ追加中"));
  EXPECT_TRUE(m_view->StatusText().endsWith(LoadStringRes(3516) + QStringLiteral("3")));
  m_view->EndMultipage();
  EXPECT_EQ(Jobs().GetJob(2)->state, JOBSTATE_DONE);
  EXPECT_EQ(Jobs().GetJob(2)->multipageOpen, 1);
  EXPECT_EQ(theAppState().m_bScanning, 0);  // nothing is left: the run ends after this document
  m_view->OnScanFinished();
  EXPECT_EQ(m_view->StatusText(), LoadStringRes(3514));
  EXPECT_EQ(m_view->m_btnStart->text(), LoadStringRes(1027));
}

TEST_F(CheckinView, CompleteAndCancelHandOver) {
  // Nothing done yet: 3504.
  m_view->m_btnComplete->click();
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3504)});
  Jobs().GetJob(1)->state = JOBSTATE_DONE;
  theAppState().m_bEnableCheckoutView = 1;
  m_view->m_btnComplete->click();
  EXPECT_EQ(m_switched, QList{CScanDocFormView::Kind::Checkout});

  // Cancel asks first; No stays.
  m_ui.Clear();
  m_ui.PushAnswer(IDNO);
  m_view->m_btnCancel->click();
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3503)});
  EXPECT_EQ(m_switched.size(), 1);
  m_ui.PushAnswer(IDYES);
  m_view->m_btnCancel->click();
  EXPECT_EQ(m_switched.last(), CScanDocFormView::Kind::Scanjob);

  // A re-check-in of job 1 read again completes into the check-out view; job 0 is not listed.
  const QString dir = MakeTestDir(QStringLiteral("recheckin"));
  tagCheckin* again = Jobs().GetJob(1);
  again->scannedFiles = {dir + QStringLiteral("/old.tif")};
  WriteAll(again->scannedFiles.first(), "old");
  RecordMade(again->scannedFiles.first());  // a scanned page: the program's own
  Jobs().RequestRecheckin(1, true);
  Jobs().GetJob(0)->state = JOBSTATE_SKIPPED;
  m_view->OnChangeFormView(true);
  ASSERT_EQ(m_view->RowJobs(), QList<int>{1});
  m_ui.Clear();
  m_view->m_btnComplete->click();
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(3504)});
  const QString fresh = dir + QStringLiteral("/new.tif");
  WriteAll(fresh, "new");
  theAppState().m_bScanning = 1;
  Jobs().StartNextJob(fresh);
  m_view->CompleteCurrentJob();
  theAppState().m_bScanning = 0;
  m_view->m_btnComplete->click();
  EXPECT_EQ(m_switched.last(), CScanDocFormView::Kind::Checkout);
  EXPECT_EQ(again->scannedFiles, QStringList{fresh});
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/old.tif")));
  EXPECT_EQ(again->state, JOBSTATE_DONE);
  EXPECT_EQ(Jobs().GetJob(0)->state, JOBSTATE_SKIPPED);
}

}  // namespace
