// A scan started from the scan settings view on the simulated scanner: the pages are saved
// under the list's names, their rows appear in the scan log, the form is locked during the run
// and given back after Stop. With the preview, each page waits for the operator's decision in
// the real dialog while further sheets are read.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "controls/controlid.h"
#include "controls/enterkey.h"
#include "controls/listctrl.h"
#include "controls/mylistctrl.h"
#include "controls/myprogressctrl.h"
#include "controls/progdlg.h"
#include "docview/framewnd.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/xdwdecoder.h"
#include "resources/stringtable.h"
#include "platform/profile.h"
#include "platform/sharelock.h"
#include "scan/scanoutputformats.h"
#include "scan/scanstartstop.h"
#include "scan/scantestsupport.h"
#include "scanui/pagefixture.h"
#include "scanui/pagesetup1.h"
#include "scanui/previewdlg.h"
#include "scanui/scanprefview.h"
#include "viewer/imagefileview.h"
#include "viewer/imgviewer.h"
#include "standins/scannerdriver/daiapi.h"
#include "standins/scannerdriver/daisim.h"
#include "standins/scannerdriver/sheetfile.h"
#include "scan/markedsheets.h"
#include "scan/sheetfixtures.h"
#include "controls/progdlgtestsupport.h"
#include "controls/filedialogs.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/codepage.h"
#include "settings/datafolders.h"
#include "settings/multipagestore.h"
#include "settings/waitingpages.h"

namespace {

// Holds the read of the last sheet in its transfer until released. However a test ends, the
// held read is let go and the run ends before the flags its hook reads go.
class HeldLastSheet {
 public:
  explicit HeldLastSheet(CAppState& app) : m_app(app) {
    daisim::SetReadHook([this](uint64_t) {
      if (daisim::SheetsLeft() != 0) return;  // not yet the last sheet
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
  }
  ~HeldLastSheet() {
    release = true;
    StopScanAndJoin(m_app);
    daisim::SetReadHook({});
  }
  HeldLastSheet(const HeldLastSheet&) = delete;
  HeldLastSheet& operator=(const HeldLastSheet&) = delete;

  std::atomic<bool> release{false}, holding{false};

 private:
  CAppState& m_app;
};

class ScanFromView : public ScanPageFixture {
 protected:
  ScanFromView() {
    daisim::Reset();
    dir = MakeTestDir(QStringLiteral("scanfromview"));
    UseInstallationWithTools(dir + QStringLiteral("/install"));
    out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    CScanParam& p = doc.m_scanParam;
    p.sizeMode = 3;  // small pages: free size A6 at 100 dpi
    p.freeWidth = 105;
    p.freeLength = 148;
    p.resolution = 100;
    p.previewEachPage = 0;
    p.SetOutputFolder(out);
    p.fileNames = {"a", "b", "c", "d", "e"};
    p.secondNames = p.fileNames;
    p.nameCount = 5;
    p.currentRow = 0;
    app.state().m_bEnableRelease = 0;
  }
  ~ScanFromView() override {
    // Whatever state a test left the run in (a sheet being read, the preview waiting), its
    // thread must be gone before the view, the document and the sheet files.
    StopScanAndJoin(app.state());
    view.reset();
    daisim::Reset();
  }

  // The view with the real preview dialog, preview of each page switched on.
  CPreviewDlg* OpenViewWithPreview() {
    CScanPrefView::SetPreviewFactory(&CScanPrefView::MakePreviewDialog);
    view = std::make_unique<CScanPrefView>(doc);
    doc.AddView(view.get());
    view->OnInitialUpdate();
    CScanPrefView::SetPreviewFactory({});
    auto* preview = GetDlgItemAs<QCheckBox>(view->Form(), CScanPrefView::IDC_PREVIEW);
    if (preview) preview->click();
    EXPECT_EQ(doc.m_scanParam.previewEachPage, 1);
    return dynamic_cast<CPreviewDlg*>(doc.PreviewWindow());
  }

  // The view shown as the active window, so that keys reach its focused widget.
  void OpenActiveView() {
    view = std::make_unique<CScanPrefView>(doc);
    doc.AddView(view.get());
    view->OnInitialUpdate();
    view->show();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
  }

  // XDW offered through the built library, for the rest of the test.
  void UseXdwLibrary() {
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
    xdwLibrarySet = true;
    app.state().m_bXdwAvailable = 1;
    app.state().m_bXdwDecoderOk = 1;
  }

  // The view on a run whose pages all go into the multi-page XDW file "plan.xdw" of the output
  // folder, XDW offered through the built library.
  void OpenViewIntoXdwPlan() {
    UseXdwLibrary();
    CScanParam& p = doc.m_scanParam;
    p.outputFormat = 3;
    p.multipage = 1;
    p.secondNames = QStringList(5, QStringLiteral("plan"));
    view = std::make_unique<CScanPrefView>(doc);
    doc.AddView(view.get());
    view->OnInitialUpdate();
  }

  QString dir, out;
  std::unique_ptr<CScanPrefView> view;

 private:
  // Sets the usual library back once the destructor above has ended the run's thread.
  struct UsualXdwLibrary {
    bool& set;
    ~UsualXdwLibrary() {
      if (set) XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
    }
  };
  bool xdwLibrarySet = false;
  UsualXdwLibrary usualXdw{xdwLibrarySet};
};

TEST_F(ScanFromView, StartReadsTheSheetsAndStopGivesTheFormBack) {
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  QWidget* resolution = GetDlgItem(view->m_pageSetup1, 1088);
  ASSERT_NE(resolution, nullptr);
  ASSERT_TRUE(resolution->isEnabled());
  for (int i = 0; i < 3; ++i) daisim::AddSheet(105, 148);

  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  EXPECT_EQ(view->m_bScanOwner, 1);
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 3, 60000);
  // Locked while the run lasts.
  EXPECT_FALSE(resolution->isEnabled());
  EXPECT_FALSE(GetDlgItem(view->Form(), CScanPrefView::IDC_SERIALMAX)->isEnabled());
  EXPECT_EQ(view->m_pLogListCtrl->GetItemText(2, 1), QStringLiteral("c.tif"));
  for (const char* name : {"a.tif", "b.tif", "c.tif"}) EXPECT_TRUE(QFileInfo::exists(out + u'/' + QLatin1String(name))) << name;
  ASSERT_EQ(view->m_scanLogRows.size(), 3u);
  EXPECT_EQ(view->m_scanLogRows[1].firstPath, out + QStringLiteral("/b.tif"));

  // Stop while the scanner waits for the next sheet: once the last page is through, the
  // button offers Stop again.
  QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  view->m_btnStart->click();
  EXPECT_EQ(app.state().m_bScanning.load(), 0);
  EXPECT_EQ(view->m_bScanOwner, 0);
  EXPECT_EQ(CScanStartStop::ScanThread(), nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(resolution->isEnabled(), 30000);
  EXPECT_TRUE(GetDlgItem(view->Form(), CScanPrefView::IDC_SERIALMAX)->isEnabled());
  EXPECT_TRUE(view->m_btnStart->isEnabled());
  // The next name is the fourth.
  EXPECT_EQ(doc.m_scanParam.currentRow, 3);
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(view->Form(), CScanPrefView::IDC_STARTNUMBER)->text(), QStringLiteral("4"));
}

// Start and Stop from the keyboard: the button has the focus again once the run has stopped,
// though the stop disables it for a moment, so the next Space starts the next run.
TEST_F(ScanFromView, TheStartButtonKeepsTheFocusThroughARunAndItsStop) {
  ASSERT_NO_FATAL_FAILURE(OpenActiveView());
  for (int i = 0; i < 2; ++i) daisim::AddSheet(105, 148);
  QPushButton* start = view->m_btnStart;
  start->setFocus(Qt::TabFocusReason);
  QTest::keyClick(start, Qt::Key_Space);
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 2, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), start, 30000);
  QTest::keyClick(start, Qt::Key_Space);
  ASSERT_EQ(app.state().m_bScanning.load(), 0);
  EXPECT_TRUE(start->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), start);
}

// Return held on 読み取り中止: the key repeats on while the stop waits for the run to end. A
// repeat that arrives once the run has parked, just before the wait wakes, neither starts a run
// nor stops one, also when the view's timer has enabled the button in that moment; the stop
// ends idle with no thread left, and the next Return starts the next run.
TEST_F(ScanFromView, ReturnRepeatedWhileTheStopWaitsStartsNothing) {
  InstallEnterPressesFocusedButton();  // as the program does: Enter presses a focused button
  ASSERT_NO_FATAL_FAILURE(OpenActiveView());
  QPushButton* button = view->m_btnStart;
  button->setFocus(Qt::TabFocusReason);
  const auto pressReturn = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };
  pressReturn();  // Start: the scanner waits for a sheet that never comes

  // The stop's wait wakes through an event to its own loop: the repeat comes just before it.
  struct RepeatBeforeWake : QObject {
    std::function<void()> press;
    int repeats = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      const CScanThread* thread = CScanStartStop::ScanThread();
      if (event->type() == QEvent::MetaCall && qobject_cast<QEventLoop*>(watched) && repeats == 0 && thread &&
          thread->m_hEndEvent.IsSet()) {
        ++repeats;
        press();
      }
      return false;
    }
  };
  for (const bool timerTickFirst : {false, true}) {
    SCOPED_TRACE(timerTickFirst ? "the timer enabled the button" : "the run's end alone");
    ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && !app.state().m_bDeviceBusy, 60000);
    ASSERT_EQ(QApplication::focusWidget(), button);
    RepeatBeforeWake repeat;
    repeat.press = [&] {
      if (timerTickFirst) view->OnTimer(CScanPrefView::kTimerControls);
      pressReturn();
    };
    qApp->installEventFilter(&repeat);
    pressReturn();  // Stop
    qApp->removeEventFilter(&repeat);
    EXPECT_EQ(repeat.repeats, 1);
    EXPECT_EQ(app.state().m_bScanning.load(), 0);
    EXPECT_EQ(CScanStartStop::ScanThread(), nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("読み取り開始"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), button);
    pressReturn();  // the next run
  }
  EXPECT_EQ(app.state().m_bScanning.load(), 1);
}

// A view lower than its form (on a 1280 x 720 screen), scrolled down to reach 読み取り開始: a
// click starts the run, and once the page is read 読み取り中止 stands in sight where a click
// reaches it and stops the run.
TEST_F(ScanFromView, StopStaysInSightOfAScrolledFormAndTakesAClick) {
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  view->resize(1000, 420);
  view->show();
  QApplication::setActiveWindow(view.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
  QPushButton* button = view->m_btnStart;
  QScrollArea* area = view->ScrollArea();
  ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the form does not scroll";
  area->ensureWidgetVisible(button);
  auto inSight = [&] {
    return QRect(QPoint(0, 0), area->viewport()->size()).contains(QRect(button->mapTo(area->viewport(), QPoint(0, 0)), button->size()));
  };
  auto click = [&] {
    const QPoint centre = button->mapToGlobal(button->rect().center());
    EXPECT_EQ(QApplication::widgetAt(centre), button);
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, view->windowHandle()->mapFromGlobal(centre));
  };
  ASSERT_TRUE(inSight());
  auto held = std::make_unique<HeldLastSheet>(app.state());
  daisim::AddSheet(105, 148);
  click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  EXPECT_TRUE(inSight());
  // While the page is read the button is disabled and its focus goes elsewhere: the form stays.
  QTRY_VERIFY_WITH_TIMEOUT(held->holding.load(), 60000);
  QCoreApplication::processEvents();
  EXPECT_TRUE(inSight());
  held->release = true;
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 1, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  EXPECT_EQ(button->text(), QStringLiteral("読み取り中止"));
  EXPECT_EQ(QApplication::focusWidget(), button);
  EXPECT_TRUE(inSight());
  click();
  EXPECT_EQ(app.state().m_bScanning.load(), 0);
  held.reset();
}

TEST_F(ScanFromView, EachPageWaitsInThePreviewAndTheDecisionsReachTheFiles) {
  QPointer<CPreviewDlg> dlg = OpenViewWithPreview();
  ASSERT_NE(dlg, nullptr);
  auto* name = GetDlgItemAs<QLineEdit>(dlg, CPreviewDlg::IDC_NAME);
  auto button = [&](int id) { return GetDlgItemAs<QPushButton>(dlg, id); };
  ASSERT_NE(name, nullptr);
  for (int i = 0; i < 3; ++i) daisim::AddSheet(105, 148);

  // The operator waits until the page is shown and the preview is ready for a decision.
  auto waitForPage = [&](const QString& shownName) {
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && !dlg->Channel().Decided() && button(CPreviewDlg::IDC_SAVE)->isEnabled(),
                             60000);
    EXPECT_EQ(name->text(), shownName);
  };
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  // Page 1: the other two sheets are read while it is shown; it is saved under a new name.
  waitForPage(QStringLiteral("a"));
  QTRY_COMPARE_WITH_TIMEOUT(view->PendingPageCount(), 2, 60000);
  name->setText(QStringLiteral("renamed"));
  QTest::mouseClick(button(CPreviewDlg::IDC_SAVE), Qt::LeftButton);
  // Page 2: not saved, so its name waits for page 3.
  waitForPage(QStringLiteral("b"));
  QTest::mouseClick(button(CPreviewDlg::IDC_SKIP), Qt::LeftButton);
  waitForPage(QStringLiteral("b"));
  QTest::mouseClick(button(CPreviewDlg::IDC_SAVE), Qt::LeftButton);

  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 2, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible() && view->PendingPageCount() == 0 && !app.state().m_bDeviceBusy, 60000);
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"b.tif", "renamed.tif"}));
  EXPECT_EQ(view->m_pLogListCtrl->GetItemText(0, 1), QStringLiteral("renamed.tif"));
  EXPECT_EQ(view->m_pLogListCtrl->GetItemText(1, 1), QStringLiteral("b.tif"));
  EXPECT_EQ(view->m_listFileNames->GetItemText(0, 1), QStringLiteral("renamed"));  // the document takes it when saved
  QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled(), 60000);
  view->m_btnStart->click();
  EXPECT_EQ(app.state().m_bScanning.load(), 0);
  EXPECT_EQ(doc.m_scanParam.currentRow, 2);
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(view->Form(), CScanPrefView::IDC_STARTNUMBER)->text(), QStringLiteral("3"));
  EXPECT_TRUE(ui.Messages().empty());
}

// A run stopped from the preview while sheets wait read ahead: the page on screen was not filed,
// so its number is where the next run starts, in the row box and in the document alike. Saved
// under a new name and opened again, the document starts the next run there, and the log goes
// on from the first run's last page without a repeat.
TEST_F(ScanFromView, AStopFromThePreviewKeepsTheStartNumberThroughSaveAsAndReopening) {
  QPointer<CPreviewDlg> dlg = OpenViewWithPreview();
  ASSERT_NE(dlg, nullptr);
  auto button = [&](int id) { return GetDlgItemAs<QPushButton>(dlg, id); };
  auto waitForPage = [&] {
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && !dlg->Channel().Decided() && button(CPreviewDlg::IDC_SAVE)->isEnabled(),
                             60000);
  };
  for (int i = 0; i < 4; ++i) daisim::AddSheet(105, 148);
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  waitForPage();
  QTRY_VERIFY_WITH_TIMEOUT(view->PendingPageCount() == 3 && !app.state().m_bDeviceBusy, 60000);
  QTest::mouseClick(button(CPreviewDlg::IDC_SAVE), Qt::LeftButton);
  waitForPage();  // the second sheet, read ahead, under the second name
  QTest::mouseClick(button(CPreviewDlg::IDC_STOP), Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!IsScanThreadRunning() && view->m_btnStart->isEnabled(), 60000);
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(view->Form(), CScanPrefView::IDC_STARTNUMBER)->text(), QStringLiteral("2"));
  EXPECT_EQ(doc.m_scanParam.currentRow, 1);
  EXPECT_EQ(view->m_pLogListCtrl->GetItemText(0, 0), QStringLiteral("0001"));

  const QString path = dir + QStringLiteral("/again.qz6");
  ASSERT_TRUE(doc.OnSaveDocument(path));
  CScanPrefDoc reopened;
  reopened.SetAutoDelete(false);
  ASSERT_TRUE(reopened.OnOpenDocument(path));
  EXPECT_EQ(reopened.m_scanParam.currentRow, 1);
  reopened.m_scanParam.previewEachPage = 0;
  auto again = std::make_unique<CScanPrefView>(reopened);
  reopened.AddView(again.get());
  again->OnInitialUpdate();
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(again->Form(), CScanPrefView::IDC_STARTNUMBER)->text(), QStringLiteral("2"));
  // The document brought its log along: the next run's rows follow it.
  const int logged = again->m_pLogListCtrl->GetItemCount();
  daisim::AddSheet(105, 148);
  again->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  QTRY_COMPARE_WITH_TIMEOUT(again->m_pLogListCtrl->GetItemCount(), logged + 1, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(again->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  again->m_btnStart->click();
  QTRY_VERIFY_WITH_TIMEOUT(!IsScanThreadRunning(), 60000);
  QStringList rows;
  for (int r = 0; r < again->m_pLogListCtrl->GetItemCount(); ++r)
    rows << again->m_pLogListCtrl->GetItemText(r, 0) + u' ' + again->m_pLogListCtrl->GetItemText(r, 1);
  EXPECT_EQ(rows, (QStringList{"0001 a.tif", "0002 b.tif"}).mid(logged == 0 ? 1 : 0));
  EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"a.tif", "b.tif"}));
}

// The operator decides on the page the preview shows, so it must be painted while the scanner
// reads the next sheet ahead, however long that read takes: here the read is held until the
// canvas has been looked at.
TEST_F(ScanFromView, ThePreviewShowsItsPageWhileTheNextSheetIsReadAhead) {
  // Page 1 (A6 at 100 dpi): left half black, right half white. Page 2 is held in its transfer.
  const QString first = dir + QStringLiteral("/left-black.tif");
  TiffLayout layout;
  layout.xres = 100;
  const uint32_t w = 413, h = 583;
  ASSERT_TRUE(WriteTiffPages(first, {{layout, w, h, [](uint32_t x, uint32_t) { return x < w / 2 ? 'K' : 'W'; }}}));
  daisim::AddSheetFile(first.toStdString());
  daisim::AddSheet(105, 148);
  HeldLastSheet held(app.state());
  std::atomic<bool>& release = held.release;
  std::atomic<bool>& holding = held.holding;

  QPointer<CPreviewDlg> dlg = OpenViewWithPreview();
  ASSERT_NE(dlg, nullptr);
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  auto* save = GetDlgItemAs<QPushButton>(dlg, CPreviewDlg::IDC_SAVE);
  QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && save->isEnabled() && holding && app.state().m_bDeviceBusy, 60000);

  // No zoom step, no repaint asked for: what the canvas paints now is what the operator sees.
  CImgViewer* canvas = dlg->View()->Canvas();
  ASSERT_TRUE(canvas->HasPage());
  const QImage shown = canvas->viewport()->grab().toImage();
  const QSize page = canvas->GetDisplayedSize() * canvas->ZoomFactor();
  ASSERT_GT(page.width(), 20);
  ASSERT_GT(page.height(), 20);
  const QPoint at(-canvas->HorzPos(), -canvas->VertPos());
  const int y = at.y() + page.height() / 2;
  EXPECT_EQ(qGray(shown.pixel(at.x() + page.width() / 4, y)), 0);
  EXPECT_EQ(qGray(shown.pixel(at.x() + page.width() * 3 / 4, y)), 255);

  release = true;
  QTest::mouseClick(save, Qt::LeftButton);
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 1, 60000);
}

// While a page is read, the moving block runs on the view's progress bar and on the preview
// dialog's (hidden here), and both stop at the start once the page is in.
TEST_F(ScanFromView, BothProgressBarsMoveWhileAPageIsRead) {
  daisim::AddSheet(105, 148);
  HeldLastSheet held(app.state());
  CScanPrefView::SetPreviewFactory(&CScanPrefView::MakePreviewDialog);
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  CScanPrefView::SetPreviewFactory({});
  ASSERT_NE(view->Preview(), nullptr);
  CMyProgressCtrl* bars[] = {view->m_progress,
                             dynamic_cast<CMyProgressCtrl*>(GetDlgItem(view->Preview(), CPreviewDlg::IDC_PROGRESS))};
  ASSERT_NE(bars[1], nullptr);
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  QTRY_VERIFY_WITH_TIMEOUT(held.holding.load(), 60000);
  for (CMyProgressCtrl* bar : bars) QTRY_VERIFY_WITH_TIMEOUT(bar->IsMarquee() && bar->IsMarqueeRunning(), 30000);
  held.release = true;
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 1, 60000);
  for (CMyProgressCtrl* bar : bars) {
    QTRY_VERIFY_WITH_TIMEOUT(!bar->IsMarqueeRunning(), 30000);
    EXPECT_EQ(bar->IsMarquee(), 0);
    EXPECT_EQ(bar->GetPos(), 0);
  }
}

// Each run logs where its pages go: a run into its own subfolder keeps that folder's scan log
// to itself, and a later run without the subfolder logs in the save folder.
TEST_F(ScanFromView, EachRunsScanLogLinesGoToTheFolderOfItsPages) {
  app.state().m_bEnableLogFile = 1;
  doc.m_scanParam.saveToSubfolder = 1;
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  auto runOneSheet = [&](int rows) {
    daisim::AddSheet(105, 148);
    view->m_btnStart->click();
    ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
    QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), rows, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
    view->m_btnStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(!app.state().m_bScanning && view->m_chkSubfolder->isEnabled(), 30000);
  };
  runOneSheet(1);
  const QStringList subfolders = QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(subfolders.size(), 1);
  const QString sub = out + u'/' + subfolders[0];
  EXPECT_TRUE(QFileInfo::exists(sub + QStringLiteral("/a.tif")));

  view->m_chkSubfolder->click();  // the second run saves into the save folder itself
  ASSERT_EQ(doc.m_scanParam.saveToSubfolder, 0);
  runOneSheet(2);
  EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/b.tif")));
  EXPECT_EQ(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot), subfolders);  // no new subfolder
  auto lines = [](const QString& path) {
    QStringList out = QString::fromLatin1(ReadAll(path)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString& line : out) line = line.section(u' ', 0, 1);  // number and file name
    return out;
  };
  EXPECT_EQ(lines(CScanLog::GetScanLogPath(sub, doc.GetTitle())), QStringList{"0001 a.tif"});
  EXPECT_EQ(lines(CScanLog::GetScanLogPath(out, doc.GetTitle())), QStringList{"0002 b.tif"});
}

// A page too tall for XDW, refused once, does not speak for the document's later failures: a
// conversion succeeds, and a run whose multi-page XDW filing finds no room says just that.
TEST_F(ScanFromView, AnXdwFilingWithoutRoomSaysSoAfterATallPageWasRefused) {
  OpenViewIntoXdwPlan();
  TiffLayout layout;
  layout.xres = 100;
  const QString tall = dir + QStringLiteral("/tall.tif");
  ASSERT_TRUE(WriteTiffPages(tall, {{layout, 8, 65536, [](uint32_t, uint32_t) { return 'W'; }}}));
  ASSERT_EQ(doc.m_scanParam.outputFormat, 3);
  EXPECT_EQ(doc.AddPageToMultipage(out + QStringLiteral("/tall.xdw"), tall), 0);
  EXPECT_EQ(doc.Outputs().m_nXdwResult, 35);
  const QString small = dir + QStringLiteral("/small.tif");
  ASSERT_TRUE(WriteTiffPages(small, {{layout, 413, 583, [](uint32_t x, uint32_t) { return x < 40 ? 'K' : 'W'; }}}));
  ASSERT_EQ(doc.ConvertToXdw(small, dir + QStringLiteral("/one.xdw")), 1);

  doc.m_multipageLists.SetFreeSpaceReaderForTests([](const QString&) { return quint64(0); });
  daisim::AddSheet(105, 148);
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  QTRY_VERIFY_WITH_TIMEOUT(!ui.Messages().empty(), 60000);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2021));
  StopScanAndJoin(app.state());
  for (const auto& m : ui.Messages()) EXPECT_NE(m.text, LoadStringRes(2018));
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/plan.xdw")));
  doc.m_multipageLists.SetFreeSpaceReaderForTests(nullptr);
}

// An XDW file of `pages` blank A6 pages at `path`, made as the program makes one.
void MakeBlankXdw(CScanPrefDoc& doc, const QString& path, int pages) {
  TiffLayout layout;
  layout.xres = 100;
  std::vector<TiffPageLayout> blank(size_t(pages), {layout, 413, 583, [](uint32_t, uint32_t) { return 'W'; }});
  const QString source = path + QStringLiteral(".src.tif");
  ASSERT_TRUE(WriteTiffPages(source, blank));
  QFile::remove(path);
  ASSERT_EQ(doc.ConvertToXdw(source, path), 1);
  QFile::remove(source);
}

// Sheets scanned into an XDW file that already has pages are numbered after them in the list,
// the stored entries, the scan log file and the job log, though the run holds the file; and
// joining those rows gives back exactly the scanned sheets.
TEST_F(ScanFromView, PagesScannedIntoAnExistingXdwAreNumberedAfterItsPages) {
  UseXdwLibrary();
  app.state().m_bEnableLogFile = 1;
  CScanParam& p = doc.m_scanParam;
  p.outputFormat = 3;
  p.multipage = 1;
  p.fileNames.clear();
  for (int i = 1; i <= 20; ++i) p.fileNames << QStringLiteral("n%1").arg(i);
  p.secondNames = QStringList(20, QStringLiteral("plan"));
  p.nameCount = 20;
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  CScriptedFileDialogs dialogs;
  const QString target = out + QStringLiteral("/plan.xdw");
  const QString scanLog = CScanLog::GetScanLogPath(out, doc.GetTitle());
  const QString jobLog = GetLogFolder() + QStringLiteral("joblog1.log");
  QStringList sheets;
  for (int k = 1; k <= 3; ++k) sheets << MarkedSheet(dir + QStringLiteral("/sheet%1.tif").arg(k), uint32_t(40 * k));

  int rows = 0;
  for (int held : {1, 2, 5}) {
    for (int count : {1, 3}) {
      SCOPED_TRACE(std::to_string(count) + " sheets into " + std::to_string(held) + " pages");
      MakeBlankXdw(doc, target, held);
      QFile::remove(jobLog);
      QFile::remove(GetLogFolder() + QStringLiteral("joblog2.log"));
      for (int k = 0; k < count; ++k) daisim::AddSheetFile(sheets[k].toStdString());
      view->m_btnStart->click();
      ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
      QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), rows + count, 60000);
      QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
      view->m_btnStart->click();  // Stop: the pages join the file
      ASSERT_EQ(app.state().m_bScanning.load(), 0);
      QTRY_COMPARE_WITH_TIMEOUT(XDWCONVERTER::XdwDocumentPageCount(target), held + count, 60000);
      EXPECT_TRUE(ui.Messages().empty());

      QStringList expected;
      for (int k = 1; k <= count; ++k) expected << QStringLiteral("plan.xdw - page %1").arg(held + k);
      QStringList listed, logged, journal;
      for (int k = 0; k < count; ++k) {
        listed << view->m_pLogListCtrl->GetItemText(rows + k, 1);
        EXPECT_EQ(view->m_scanLogRows[size_t(rows + k)].pageNumber, held + k + 1);
        EXPECT_EQ(view->m_scanLogRows[size_t(rows + k)].secondPath, target);
      }
      const QStringList fileLines = cp932::Decode(ReadAll(scanLog)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
      ASSERT_GE(fileLines.size(), count);
      for (const QString& line : fileLines.mid(fileLines.size() - count)) logged << line.section(u' ', 1, 4);
      for (const QString& line : cp932::Decode(ReadAll(jobLog)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (line.contains(QStringLiteral("\tplan.xdw"))) journal << line.section(u'\t', 1, 1);
      EXPECT_EQ(listed, expected);
      EXPECT_EQ(logged, expected);
      EXPECT_EQ(journal, expected);

      // The new rows joined into one TIFF: the scanned sheets, each once, in order.
      view->m_pLogListCtrl->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
      for (int k = 0; k < count; ++k) view->m_pLogListCtrl->SetItemState(rows + k, LVIS_SELECTED, LVIS_SELECTED);
      const QString joined = dir + QStringLiteral("/joined-%1-%2.tif").arg(held).arg(count);
      dialogs.PushAnswer(joined);
      view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
      EXPECT_TRUE(ui.Messages().empty());
      ASSERT_EQ(GetImagePageCount(joined), count);
      for (int k = 1; k <= count; ++k) EXPECT_NEAR(InkWidth(joined, k), 40 * k, 4) << "page " << k;
      rows += count;
    }
  }
}

// With the preview on, the title names the page a sheet becomes in a file that already holds
// two pages, whatever the format, though the run holds the file.
TEST_F(ScanFromView, ThePreviewTitleNamesThePageAfterThoseTheTargetHolds) {
  UseXdwLibrary();
  CScanParam& p = doc.m_scanParam;
  p.multipage = 1;
  p.fileNames.clear();
  for (int i = 1; i <= 20; ++i) p.fileNames << QStringLiteral("n%1").arg(i);
  p.secondNames = QStringList(20, QStringLiteral("plan"));
  p.nameCount = 20;
  QPointer<CPreviewDlg> dlg = OpenViewWithPreview();
  ASSERT_NE(dlg, nullptr);
  auto* save = GetDlgItemAs<QPushButton>(dlg, CPreviewDlg::IDC_SAVE);
  const QString base = LoadStringRes(4016) + QStringLiteral("plan  ページ ");
  TiffLayout layout;
  layout.xres = 100;
  const std::vector<TiffPageLayout> two(2, {layout, 413, 583, [](uint32_t, uint32_t) { return 'W'; }});
  const QString twoPages = dir + QStringLiteral("/two.tif");
  ASSERT_TRUE(WriteTiffPages(twoPages, two));

  struct Case {
    int format;
    const char* extension;
    bool joinedAtEnd;  // a TIFF kept for the end of the run
  } cases[] = {{0, ".tif", false}, {0, ".tif", true}, {1, ".pdf", false}, {3, ".xdw", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + (c.joinedAtEnd ? " joined at the end" : ""));
    EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), c.joinedAtEnd));
    p.outputFormat = c.format;
    const QString target = out + QStringLiteral("/plan") + QLatin1String(c.extension);
    QFile::remove(target);
    if (c.format == 0) ASSERT_TRUE(QFile::copy(twoPages, target));
    if (c.format == 1) ASSERT_EQ(doc.ConvertToPdf(twoPages, target), 1);
    if (c.format == 3) ASSERT_EQ(doc.ConvertToXdw(twoPages, target), 1);
    for (int i = 0; i < 2; ++i) daisim::AddSheet(105, 148);
    view->m_btnStart->click();
    ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
    QStringList titles;
    for (int page = 0; page < 2; ++page) {
      QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && !dlg->Channel().Decided() && save->isEnabled(), 60000);
      titles << dlg->windowTitle();
      QTest::mouseClick(save, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible() && view->PendingPageCount() == 0 && !app.state().m_bDeviceBusy, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled(), 60000);
    view->m_btnStart->click();
    ASSERT_EQ(app.state().m_bScanning.load(), 0);
    EXPECT_EQ(titles, (QStringList{base + u'3', base + u'4'}));
    if (c.format == 3) QTRY_COMPARE_WITH_TIMEOUT(XDWCONVERTER::XdwDocumentPageCount(target), 4, 60000);
    else QTRY_COMPARE_WITH_TIMEOUT(GetImagePageCount(target), 4, 60000);
  }
  EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 0));
}

// The names run out on the third sheet: the view shows the count of names in the start number
// and the last name selected in its list, where the next run starts.
TEST_F(ScanFromView, ARunThatReachesTheSerialMaximumShowsWhereItStopped) {
  CScanParam& p = doc.m_scanParam;
  p.fileNames.clear();
  for (int i = 1; i <= 30; ++i) p.fileNames << QStringLiteral("n%1").arg(i);
  p.secondNames = p.fileNames;
  p.nameCount = 30;
  p.currentRow = 28;
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  view->show();  // the list has its size: the last row is out of sight until scrolled to
  auto* start = GetDlgItemAs<QLineEdit>(view->Form(), CScanPrefView::IDC_STARTNUMBER);
  ASSERT_EQ(start->text(), QStringLiteral("29"));
  for (int i = 0; i < 3; ++i) daisim::AddSheet(105, 148);

  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  QTRY_VERIFY_WITH_TIMEOUT(CScanStartStop::ScanThread() && CScanStartStop::ScanThread()->m_hEndEvent.IsSet(), 60000);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2119));
  EXPECT_EQ(daisim::SheetsLeft(), 1);
  EXPECT_EQ(doc.m_scanParam.currentRow, 29);
  EXPECT_EQ(start->text(), QStringLiteral("30"));
  CMyListCtrl* list = view->m_listFileNames;
  for (int row = 0; row < 30; ++row) {
    const unsigned state = list->GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(state, row == 29 ? unsigned(LVIS_SELECTED | LVIS_FOCUSED) : 0u) << row;
  }
  QRect rect;
  ASSERT_TRUE(list->GetItemRect(29, rect));
  EXPECT_GE(rect.top(), 0);
  EXPECT_LE(rect.bottom(), list->viewport()->rect().bottom());
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(view->Form(), CScanPrefView::IDC_SAVENAME)->text(), QStringLiteral("n30"));
}

// A shown main window for the processing box to stand over.
class ShownMainFrame : public IMainFrame {
 public:
  ShownMainFrame() {
    m_window.resize(800, 600);
    m_window.show();
    IMainFrame::Set(this);
  }
  ~ShownMainFrame() override { IMainFrame::Set(nullptr); }
  QWidget* GetWindow() override { return &m_window; }
  IChildFrame* GetActiveChildFrame() const override { return nullptr; }
  QToolBar* GetToolBar(int) const override { return nullptr; }
  QWidget* GetToolbarControl(int) const override { return nullptr; }
  QStatusBar* GetStatusBar() const override { return nullptr; }
  QLabel* GetPane(int) const override { return nullptr; }
  QMainWindow m_window;
};

// Records, at every status-bar progress range, whether the processing box is on screen and drawn.
class ProcessingWatch : public CScriptedUIServices {
 public:
  explicit ProcessingWatch(QWidget* main) : m_main(main) {}
  void SetProgressRange(int total) override {
    CScriptedUIServices::SetProgressRange(total);
    if (total >= 0) seen.append(BoxShown());
  }
  bool BoxShown() const {
    for (const CProgDlg* box : m_main->findChildren<CProgDlg*>())
      if (box->isVisible()) return ProcessingBoxOnScreen(*box);
    return false;
  }
  QList<bool> seen;

 private:
  QWidget* m_main;
};

// The pages of a multi-page TIFF kept for the end of the run are joined under the processing
// box, which is gone again once the file is complete.
TEST_F(ScanFromView, TheProcessingBoxStandsWhileThePagesAreJoinedAtScanEnd) {
  ShownMainFrame main;
  ProcessingWatch watch(&main.m_window);
  SetUIServices(&watch);
  EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 1));
  doc.m_scanParam.multipage = 1;
  doc.m_scanParam.secondNames = QStringList(5, QStringLiteral("joined"));  // one file for the run
  for (int i = 0; i < 2; ++i) daisim::AddSheet(105, 148);
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << watch.Messages().size();
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 2, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  const QString joined = out + QStringLiteral("/joined.tif");
  EXPECT_FALSE(QFileInfo::exists(joined));  // kept for the end of the run
  watch.seen.clear();

  view->m_btnStart->click();  // Stop: the run ends and its pages are joined
  QTRY_VERIFY_WITH_TIMEOUT(CScanStartStop::ScanThread() == nullptr || !CScanStartStop::ScanThread()->m_bRunning, 60000);
  QTRY_COMPARE_WITH_TIMEOUT(GetImagePageCount(joined), 2, 60000);
  ASSERT_FALSE(watch.seen.isEmpty());
  EXPECT_EQ(watch.seen.count(true), watch.seen.size());
  EXPECT_FALSE(watch.BoxShown());
  EXPECT_TRUE(watch.Messages().empty());
  EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 0));
  SetUIServices(&ui);
}

// Records, each time the status pane's progress is taken down while another file than the
// first one stands at `path`, whether some owner holds the file there.
class ReplacedFileWatch : public CScriptedUIServices {
 public:
  explicit ReplacedFileWatch(const QString& path) : m_path(path), m_first(Inode()) {}
  void SetProgressRange(int total) override {
    CScriptedUIServices::SetProgressRange(total);
    if (total < 0 && Inode() != m_first) heldOnceReplaced.append(CShareLock::IsInUse(m_path));
  }
  QList<bool> heldOnceReplaced;

 private:
  ino_t Inode() const {
    struct stat st {};
    return ::stat(QFile::encodeName(m_path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  }
  QString m_path;
  ino_t m_first;
};

// The pages of a run joined into the XDW file the run holds: from the join until the run lets
// go, the hold is on the joined file now at the path, not on the file it replaced.
TEST_F(ScanFromView, TheRunsHoldMovesOntoTheXdwFileItsPagesAreJoinedInto) {
  OpenViewIntoXdwPlan();
  const QString target = out + QStringLiteral("/plan.xdw");
  MakeBlankXdw(doc, target, 1);
  ReplacedFileWatch watch(target);
  SetUIServices(&watch);
  daisim::AddSheet(105, 148);
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << watch.Messages().size();
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 1, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  view->m_btnStart->click();  // Stop: the page joins the file
  QTRY_VERIFY_WITH_TIMEOUT(CScanStartStop::ScanThread() == nullptr || !CScanStartStop::ScanThread()->m_bRunning, 60000);
  QTRY_COMPARE_WITH_TIMEOUT(XDWCONVERTER::XdwDocumentPageCount(target), 2, 60000);
  EXPECT_TRUE(watch.Messages().empty());
  ASSERT_FALSE(watch.heldOnceReplaced.isEmpty());
  EXPECT_TRUE(watch.heldOnceReplaced.first());
  EXPECT_FALSE(CShareLock::IsInUse(target));  // the run has let go
  SetUIServices(&ui);
}

// A run's thread reaches the view and the document until it parks: the document refuses to
// close while it still works, and a view that goes anyway ends its run first.
TEST_F(ScanFromView, ARunsThreadKeepsTheDocumentOpenAndEndsBeforeItsViewGoes) {
  daisim::AddSheet(105, 148);
  daisim::AddSheet(105, 148);
  HeldLastSheet held(app.state());
  std::atomic<bool>& release = held.release;
  std::atomic<bool>& holding = held.holding;
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(holding && view->m_pLogListCtrl->GetItemCount() == 1, 60000);

  // The run is over for the program (as when it ended by itself), but its thread still reads.
  app.state().m_bScanning = 0;
  EXPECT_FALSE(doc.SaveModified());
  EXPECT_TRUE(ui.Messages().empty());  // refused without asking to save

  // The thread goes on once the sheet is let go, and needs the GUI thread to finish: it is
  // still at work when its view is destroyed, and the view waits for it.
  release = true;
  ASSERT_NE(CScanStartStop::ScanThread(), nullptr);
  ASSERT_EQ(CScanStartStop::ScanThread()->m_bRunning.load(), 1);
  view.reset();
  EXPECT_EQ(CScanStartStop::ScanThread(), nullptr);
  EXPECT_EQ(app.state().m_bStopPending.load(), 0);
  ui.PushAnswer(IDNO);  // the settings changed by the run are not saved
  EXPECT_TRUE(doc.SaveModified());
}

TEST_F(ScanFromView, DrawingsFromAFeedFolderAreSavedAtTheirSizeAndAnUnreadableOneIsReported) {
  // Two JIS A3 drawings at 200 dpi with a damaged file between them.
  const QString feed = dir + QStringLiteral("/feed");
  QDir().mkpath(feed);
  TiffLayout g4;
  g4.compression = COMPRESSION_CCITTFAX4;
  g4.xres = 200;
  const uint32_t w = 2339, h = 3307;  // 297 x 420 mm
  const PixelFn frame = [](uint32_t x, uint32_t y) { return x < 40 || y < 40 ? 'K' : 'W'; };
  ASSERT_TRUE(WriteTiffPages(feed + QStringLiteral("/1.tif"), {{g4, w, h, frame}}));
  ASSERT_TRUE(WriteAll(feed + QStringLiteral("/2.tif"), QByteArray("II*\0\x08\0\0\0", 8)));
  ASSERT_TRUE(WriteTiffPages(feed + QStringLiteral("/3.tif"), {{g4, w, h, frame}}));
  CScanParam& p = doc.m_scanParam;
  p.sizeMode = 0;
  p.standardSeries = 0;
  p.resolution = 200;
  view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  daisim::AddFeedFolder(feed.toStdString());
  ui.PushAnswer(IDYES);  // go on after the refused sheet

  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1);
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 2, 60000);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1035));
  for (const char* name : {"/a.tif", "/b.tif"}) {
    std::unique_ptr<CSheetFile> page = OpenSheetFile((out + QLatin1String(name)).toStdString(), 0, nullptr);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page->Width(), w) << name;
    EXPECT_EQ(page->Height(), h) << name;
    EXPECT_NEAR(page->XDpi(), 200, 0.5) << name;
  }
  QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  view->m_btnStart->click();
  QTRY_VERIFY_WITH_TIMEOUT(!app.state().m_bScanning, 30000);
}

// Answers the box that reports the sheets a stop left unsaved the way the operator does: a real
// modal box over the view, OK pressed by Return once `answerWhen` holds. Other messages are only
// recorded.
class UnsavedSheetsBox : public CScriptedUIServices {
 public:
  UnsavedSheetsBox(QWidget* owner, QPushButton* start, std::function<bool()> answerWhen)
      : m_owner(owner), m_start(start), m_answerWhen(std::move(answerWhen)) {}
  int MessageBox(const QString& text, unsigned type) override {
    CScriptedUIServices::MessageBox(text, type);
    if (!text.startsWith(FormatStringRes(61500, QString()).left(8))) return IDOK;
    QMetaObject::invokeMethod(m_owner, [this, text] {
      QMessageBox box(m_owner);
      box.setText(text);
      box.addButton(QMessageBox::Ok);
      startEnabledWhenShown = m_start->isEnabled() ? 1 : 0;
      QTimer poll;
      // Return goes to the box's own focus control: on a busy machine the box may not be the
      // active window yet when it is first answered, and a key sent to whatever has the
      // application's focus then would leave it up for ever. It is pressed again until the box
      // has gone.
      QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (!box.isVisible() || !m_answerWhen()) return;
        if (startEnabledWhenAnswered < 0) startEnabledWhenAnswered = m_start->isEnabled() ? 1 : 0;
        QTest::keyClick(box.focusWidget() ? box.focusWidget() : &box, Qt::Key_Return);
      });
      poll.start(20);
      box.exec();
    }, Qt::BlockingQueuedConnection);
    return IDOK;
  }
  std::atomic<int> startEnabledWhenShown{-1}, startEnabledWhenAnswered{-1};

 private:
  QWidget* m_owner;
  QPushButton* m_start;
  std::function<bool()> m_answerWhen;
};

// The operator starts from the keyboard with the preview on and stops from the preview while
// three sheets wait read ahead. The stop ends late, its box reports the unsaved sheets, and
// Start is enabled again before the box is answered (while the scanner still drains, or while
// the box is up) or only after it (the run's end enables it). However they come, Start has the
// focus when it is enabled again, so Return or Space starts the next run.
enum Order { kEnabledBeforeTheBox, kEnabledWhileTheBoxIsUp, kEnabledAfterTheBox };

class StopWithSheetsReadAhead : public ScanFromView, public ::testing::WithParamInterface<Order> {
 protected:
  void StopAndAnswer(Order order) {
    QPointer<CPreviewDlg> dlg = OpenViewWithPreview();
    ASSERT_NE(dlg, nullptr);
    QPushButton* start = view->m_btnStart;
    UnsavedSheetsBox box(view.get(), start, [&] { return order == kEnabledAfterTheBox || start->isEnabled(); });
    SetUIServices(&box);
    view->show();
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
    for (int i = 0; i < 4; ++i) daisim::AddSheet(105, 148);
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Space);
    ASSERT_EQ(app.state().m_bScanning.load(), 1);
    auto* save = GetDlgItemAs<QPushButton>(dlg, CPreviewDlg::IDC_SAVE);
    QTRY_VERIFY_WITH_TIMEOUT(dlg->isVisible() && !dlg->Channel().Decided() && save->isEnabled(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(view->PendingPageCount() == 3 && !app.state().m_bDeviceBusy, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!start->isEnabled(), 30000);  // while the preview is up
    ASSERT_NE(view->focusWidget(), start);

    // The scanner still holds data when it is unlocked: the stop drains it first.
    if (order == kEnabledBeforeTheBox)
      for (int i = 0; i < 3; ++i) daisim::PushResult("daiUnLock", DAI_ERR_IIT_DATAREMAINS);
    // A sheet still being read keeps Start disabled until the run has ended.
    if (order == kEnabledAfterTheBox) app.state().m_bDeviceBusy = 1;
    QTest::mouseClick(GetDlgItemAs<QPushButton>(dlg, CPreviewDlg::IDC_STOP), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(box.startEnabledWhenAnswered >= 0, 60000);
    if (order != kEnabledWhileTheBoxIsUp) EXPECT_EQ(box.startEnabledWhenShown, order == kEnabledBeforeTheBox ? 1 : 0);
    EXPECT_EQ(box.startEnabledWhenAnswered, order == kEnabledAfterTheBox ? 0 : 1);
    app.state().m_bDeviceBusy = 0;
    QTRY_VERIFY_WITH_TIMEOUT(!IsScanThreadRunning() && start->isEnabled(), 60000);
    EXPECT_EQ(start->text(), LoadStringRes(1027));
    EXPECT_EQ(box.Messages().size(), 1u);
    SetUIServices(&ui);
    // The window's focus is on Start, and the window gives it to Start once it is active
    // again, as the window system makes it when the box has gone.
    EXPECT_EQ(view->focusWidget(), start) << (view->focusWidget() ? view->focusWidget()->metaObject()->className() : "none");
    QApplication::setActiveWindow(view.get());
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), start, 30000);
  }
};

TEST_P(StopWithSheetsReadAhead, StartHasTheFocusWhenItIsEnabledAgain) { StopAndAnswer(GetParam()); }

std::string OrderName(const ::testing::TestParamInfo<Order>& info) {
  static const char* const names[] = {"WhileTheStopDrains", "WhileTheBoxIsUp", "AfterTheBoxWasAnswered"};
  return names[info.param];
}

// Start enabled again while the stop still drains the scanner (before the box), while the box
// is up, or only after the box was answered (the run's end enables it).
INSTANTIATE_TEST_SUITE_P(Orders, StopWithSheetsReadAhead,
                         ::testing::Values(kEnabledBeforeTheBox, kEnabledWhileTheBoxIsUp, kEnabledAfterTheBox),
                         OrderName);

}  // namespace

// Pages of the run's file that an ended run left waiting are not joined behind the operator's
// back: the run says where they wait, and its file takes its own pages only.
TEST_F(ScanFromView, ARunIntoAFileWhoseEarlierPagesStillWaitSaysWhere) {
  QDir(GetWaitingPagesFolder()).removeRecursively();
  OpenViewIntoXdwPlan();
  const QString target = out + QStringLiteral("/plan.xdw");
  QString earlier;
  {  // an earlier run's store, gone with its process before the join
    CMultipageStore ended;
    ASSERT_EQ(ended.AddPage(target, MarkedSheet(dir + QStringLiteral("/old.tif"), 30), {}), CMultipageStore::Result::Filed);
    earlier = ended.Lists()[0]->pageFiles[0];
  }
  for (int i = 0; i < 2; ++i) daisim::AddSheet(105, 148);
  view->m_btnStart->click();
  ASSERT_EQ(app.state().m_bScanning.load(), 1) << ui.Messages().size();
  QTRY_COMPARE_WITH_TIMEOUT(view->m_pLogListCtrl->GetItemCount(), 2, 60000);
  QTRY_VERIFY_WITH_TIMEOUT(view->m_btnStart->isEnabled() && !app.state().m_bDeviceBusy, 60000);
  view->m_btnStart->click();
  QTRY_COMPARE_WITH_TIMEOUT(XDWCONVERTER::XdwDocumentPageCount(target), 2, 60000);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(5141).arg(target, out + QStringLiteral("/MULTIPAGETMPplan")));
  EXPECT_TRUE(QFileInfo::exists(earlier));
}
