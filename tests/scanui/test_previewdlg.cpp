// The scan preview: its name and size rules as tables, the corrections on small pages, the
// operator's keys, and whole scans through the simulated scanner with the real dialog.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <atomic>
#include <optional>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgbitmap.h"
#include "pagefixture.h"
#include "popupmenutest.h"
#include "platform/codepage.h"
#include "scan/queuedscanowner.h"
#include "scan/scanthread.h"
#include "scanui/pagesetup1.h"
#include "scanui/previewdlg.h"
#include "scanui/previewrules.h"
#include "controls/inputangledlg.h"
#include "pageworktestsupport.h"
#include "scaledscreen.h"
#include "typedbox.h"
#include "tiffpeers.h"
#include "viewer/imagefileview.h"
#include "viewer/imageframewnd.h"
#include "viewer/imgviewer.h"
#include "viewer/viewerresources.h"

namespace {

TEST(PreviewRules, SaveNames) {
  const QString folder = QStringLiteral("/out");
  struct Case {
    QString typed;
    int message;
    QString kept;
  };
  const QString n252 = QString(126, QChar(0x8868));  // 表: two bytes each in code page 932
  const Case cases[] = {
      {"con", 1002, ""},
      {"  con ", 1002, ""},
      {"", 2004, ""},
      {"   ", 2004, ""},
      {" page ", 0, "page"},
      {"page.TIF", 0, "page"},
      {"a.tif.tif", 0, "a.tif"},
      {".tif", 2004, ""},  // only an image extension: no name, as in the name lists
      {" .TIFF ", 2004, ""},
      {"a.tif", 0, "a"},
      {"plan.Pdf", 0, "plan"},
      {n252, 1021, ""},  // fits as a name, not with the folder
      {n252 + "a", 2005, ""},
      {"a:b", 1001, ""},
      {"a~b", 1001, ""},
      {"a,b", 1001, ""},
      {"表～", 0, "表～"},  // trail bytes 5C and 60 are no forbidden characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    QString name = c.typed;
    EXPECT_EQ(CheckPreviewSaveName(name, folder), c.message);
    EXPECT_EQ(name, c.message ? c.typed : c.kept);
  }
  QString name = QString(252, QLatin1Char('n'));
  EXPECT_EQ(CheckPreviewSaveName(name, QString()), 1021);  // "/" + name exceeds 252
  name = QString(84, QChar(0x8868));  // 168 bytes in code page 932, 252 in UTF-8
  EXPECT_EQ(CheckPreviewSaveName(name, QString()), 1021);  // no room for the extension in one name
  name = QString(120, QLatin1Char('n'));
  EXPECT_EQ(CheckPreviewSaveName(name, QString(120, QLatin1Char('f'))), 0);
}

TEST(PreviewRules, FitToTheSaveSize) {
  struct Case {
    int pageW, pageH, paperW, paperH, dpi;
    QSize target;
    bool reduce;
  };
  const Case cases[] = {
      {9933, 14043, 841, 1189, 400, {13244, 18724}, false},  // A0 page on A0 paper
      {13444, 18924, 841, 1189, 400, {13244, 18724}, false}, // 200 px larger both ways
      {13445, 18724, 841, 1189, 400, {13244, 18724}, true},  // 201 px wider
      {18724, 13244, 841, 1189, 400, {18724, 13244}, false}, // landscape page: landscape target
      {20000, 14000, 841, 1189, 400, {18724, 13244}, true},
      {4000, 6000, 1189, 841, 100, {3311, 4681}, true},     // landscape paper: width is its height
      {2000, 2000, 210, 210, 100, {827, 827}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageW);
    const PreviewFit fit = PreviewFitTarget(c.pageW, c.pageH, c.paperW, c.paperH, c.dpi);
    EXPECT_EQ(fit.target, c.target);
    EXPECT_EQ(fit.reduce, c.reduce);
  }
}

TEST(PreviewRules, SizeCorrectionTurnsTheMarginsWithThePage) {
  const int m[4] = {10, 20, 30, 40};
  struct Case {
    int turn;
    QSize canvas;
    QPoint offset;
  };
  const Case cases[] = {{0, {1030, 2070}, {10, 30}},
                        {1, {1070, 2030}, {40, 10}},
                        {2, {1070, 2030}, {30, 20}},
                        {3, {1030, 2070}, {20, 40}},
                        {7, {1030, 2070}, {10, 30}}};
  for (const Case& c : cases) {
    const PreviewCorrection r = PreviewCorrectionGeometry(1000, 2000, m, c.turn);
    EXPECT_EQ(r.canvas, c.canvas) << c.turn;
    EXPECT_EQ(r.offset, c.offset) << c.turn;
  }
}

// ---- The dialog ------------------------------------------------------------------------------

// The scan settings view as the preview sees it: its mirrored controls, its save-name edit and
// list row, and the owner calls of the scan thread.
class CTestScanView : public CScanDocFormView, public IScanOwner {
 public:
  explicit CTestScanView(CScanPrefDoc& doc) : m_doc(doc), m_port(doc.m_scanParam) {
    m_check1045 = new QCheckBox(this);
    SetControlId(m_check1045, 1045);
    m_combo1034 = new QComboBox(this);
    m_combo1034->addItems({"0", "1", "2", "3", "4"});
    SetControlId(m_combo1034, 1034);
    auto* b = new QPushButton(this);
    SetControlId(b, 1033);
  }
  // CScanDocFormView
  CScanDocFormView::Kind ViewKind() const override { return CScanDocFormView::Kind::ScanSettings; }
  QString SaveNameText() const override { return m_saveName; }
  void SetSaveNameText(const QString& text) override { m_saveName = text; }
  void SetSelectedRowFileName(const QString& name) override {
    CScanParam& p = m_doc.m_scanParam;
    if (p.currentRow >= 0 && p.currentRow < p.fileNames.size()) p.fileNames[p.currentRow] = name;
  }
  // IScanOwner
  CScanParam* GetActiveScanParam() override { return &m_doc.m_scanParam; }
  IScanOwner::Kind OwnerKind() const override { return IScanOwner::Kind::ScanPrefView; }
  void OnControlSysMenuKL5(int) override {}
  void OnScanJobDisplayMessage(int) override {}
  IScanPrefViewPort* ViewPort() override { return &m_port; }
  int PageDone(CUSBKORVEL& s) override { return s.RunPageWorkflow(); }
  IPreviewRequests* PreviewRequests() override { return m_dlg ? m_dlg->Requests() : nullptr; }
  std::shared_ptr<IPreviewRequests> PreviewChannel() override { return m_dlg ? m_dlg->SharedRequests() : nullptr; }
  bool IsPreviewVisible() const override { return m_dlg && m_dlg->isVisible(); }
  void HidePreview() override {
    if (m_dlg) m_dlg->hide();
  }
  void EnablePreviewControls(bool enable) override {
    if (m_dlg) m_dlg->EnableControls(enable);
  }
  void HandBackFromPreview() override {
    if (m_dlg) m_dlg->HandBackToOwner();
  }
  void SetPendingPageCount(int count) override { m_pending = count; }

  CScanPrefDoc& m_doc;
  CFakeViewPort m_port;
  QPointer<CPreviewDlg> m_dlg;
  QCheckBox* m_check1045;
  QComboBox* m_combo1034;
  QString m_saveName;
  int m_pending = 0;
};

class PreviewDlgTest : public ScanPageFixture {
 protected:
  void SetUp() override {
    daisim::Reset();
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    UseInstallationWithTools(dir + QStringLiteral("/install"));
    out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    view = std::make_unique<CTestScanView>(doc);
    doc.m_pOwnerView = view.get();
    CScanParam& p = doc.m_scanParam;
    p.sizeMode = 3;
    p.freeWidth = 105;
    p.freeLength = 148;
    p.resolution = 100;
    p.previewEachPage = 1;
    p.SetOutputFolder(out);
    p.fileNames = p.secondNames = QStringList{"a", "b", "c", "d"};
    p.nameCount = 4;
    p.currentRow = 0;
    dlg = new CPreviewDlg(view.get(), &host);
    view->m_dlg = dlg;
    dlg->InitDialog();
    app.state().m_bEnableRelease = 1;
    app.state().m_nReleaseTime = 1;
  }
  void TearDown() override {
    delete dlg.data();
    doc.m_pOwnerView = nullptr;
    daisim::Reset();
  }
  QAbstractButton* Button(int id) { return GetDlgItemAs<QAbstractButton>(dlg, id); }
  QLineEdit* Name() { return GetDlgItemAs<QLineEdit>(dlg, CPreviewDlg::IDC_NAME); }

  // A one-bit page of `w` x `h` with a black bar, written as a TIFF.
  QString MakePage(const QString& name, int w, int h) {
    RefPage page = RefPage::Make(uint32_t(w), uint32_t(h), 1, 1, PHOTOMETRIC_MINISWHITE);
    for (int y = h / 4; y < h / 4 + 8 && y < h; ++y)
      for (int x = 8; x < w - 8; ++x) page.Row(uint32_t(y))[x / 8] |= uint8_t(0x80 >> (x % 8));
    const QString path = dir + u'/' + name;
    EXPECT_TRUE(WriteRefTiff(path, {page}));
    return path;
  }
  void Show(const QString& path, const QString& name = QStringLiteral("a")) {
    dlg->OnPreparePreview(path, name);
    dlg->OnShowForDecision(false);
  }
  // The size of every page of a TIFF file, in order.
  static QList<QSize> TiffSizes(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("tiffinfo"), {path});
    p.waitForFinished(30000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    QList<QSize> sizes;
    auto it = QRegularExpression(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)")).globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      sizes << QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return sizes;
  }
  static QSize TiffSize(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("tiffinfo"), {path});
    p.waitForFinished(30000);
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpression re(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)"));
    const auto m = re.match(text);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
  }

  // A whole run on a scan thread, this thread serving the dialog meanwhile; `operate` is called
  // between event slices and acts as the operator.
  void Run(int sheets, const std::function<void()>& operate) {
    for (int i = 0; i < sheets; ++i) daisim::AddSheet(105, 148);
    CQueuedScanOwner queued(*view, view.get());
    CTestScanThread t(app.state(), queued);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(t.WaitForPark(60000, operate));
    t.End();
    QCoreApplication::processEvents();
  }
  QStringList Outputs() const { return QDir(out).entryList(QDir::Files, QDir::Name); }
  // The sizes of the pages of every output, in order.
  QList<QSize> PageSizes() const {
    QList<QSize> pages;
    for (const QString& name : Outputs()) pages << TiffSizes(out + u'/' + name);
    return pages;
  }

  // A run of four sheets on a screen lower than the dialog, each page saved by a click on
  // 保存する once the operator has checked that the page came up with the dialog and its
  // decisions in sight and the focus on 保存する, and pressed Down, meant for nothing. Returns
  // the number of pages saved.
  int SaveEachPageOnALowScreen() {
    const QRect available = QApplication::primaryScreen()->availableGeometry();
    int saves = 0;
    Run(4, [&] {
      if (!dlg->isVisible() || dlg->Channel().Decided() || !Button(CPreviewDlg::IDC_SAVE)->isEnabled()) return;
      ASSERT_TRUE(dlg->ScrollArea()) << "the dialog fits the screen";
      EXPECT_TRUE(available.contains(dlg->frameGeometry()));
      QWidget* focus = dlg->focusWidget();
      ASSERT_NE(focus, nullptr) << "page " << saves + 1;
      QWidget* viewport = dlg->ScrollArea()->viewport();
      EXPECT_TRUE(QRect(QPoint(0, 0), viewport->size()).contains(QRect(focus->mapTo(viewport, QPoint(0, 0)), focus->size())))
          << "page " << saves + 1 << ": the focus is on " << focus->objectName().toStdString() << ", out of sight";
      EXPECT_EQ(focus, Button(CPreviewDlg::IDC_SAVE)) << "page " << saves + 1 << ": " << focus->objectName().toStdString();
      QTest::keyClick(focus, Qt::Key_Down);
      for (int id : {int(CPreviewDlg::IDC_SAVE), int(CPreviewDlg::IDC_SKIP), int(CPreviewDlg::IDC_REREAD), int(CPreviewDlg::IDC_STOP)}) {
        QWidget* button = Button(id);
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(available.contains(at)) << "page " << saves + 1 << ", button " << id;
        EXPECT_EQ(QApplication::widgetAt(at.center()), button) << "page " << saves + 1 << ", button " << id;
      }
      QWidget* save = Button(CPreviewDlg::IDC_SAVE);
      const QPoint centre = save->mapToGlobal(save->rect().center());
      ++saves;
      QTest::mouseClick(dlg->windowHandle(), Qt::LeftButton, {}, dlg->windowHandle()->mapFromGlobal(centre));
      // The operator had scrolled up to the name before deciding.
      dlg->ScrollArea()->verticalScrollBar()->setValue(0);
    });
    return saves;
  }

  QString dir, out;
  std::unique_ptr<CTestScanView> view;
  QPointer<CPreviewDlg> dlg;
};

TEST_F(PreviewDlgTest, FourSheetsTheFirstRenamedWhileTheOthersAreReadAhead) {
  int saves = 0;
  Run(4, [&] {
    if (!dlg->isVisible() || dlg->Channel().Decided() || !Button(CPreviewDlg::IDC_SAVE)->isEnabled()) return;
    if (saves == 0) {
      if (view->m_pending < 3) return;  // sheets 2-4 read while page 1 is shown
      EXPECT_EQ(Name()->text(), QStringLiteral("a"));
      EXPECT_EQ(dlg->windowTitle(), LoadStringRes(4016) + QStringLiteral("a"));
      Name()->setText(QStringLiteral("renamed"));
    }
    ++saves;
    QTest::mouseClick(Button(CPreviewDlg::IDC_SAVE), Qt::LeftButton);
  });
  EXPECT_EQ(saves, 4);
  EXPECT_EQ(Outputs(), (QStringList{"b.tif", "c.tif", "d.tif", "renamed.tif"}));
  EXPECT_EQ(doc.m_scanParam.fileNames.value(0), QStringLiteral("renamed"));
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(view->m_pending, 0);
}

// On laptop screens the preview is higher than the screen and scrolls: each page comes up with
// its four decisions in sight, however the dialog was scrolled on the page before, and a click
// on 保存する reaches it. The focus comes up on 保存する in sight, though the buttons were
// disabled while the page was read: a Down key pressed for nothing turns no following sheet.
TEST_F(PreviewDlgTest, OnLowScreensEveryPageComesUpWithItsDecisionsInSight) {
  if (!OnTestScreen()) {
    RunCurrentTestOnScreens({{1366, 768, "1.25"}, {1280, 720, "1.5"}});
    return;
  }
  EXPECT_EQ(SaveEachPageOnALowScreen(), 4);
  EXPECT_EQ(Outputs(), (QStringList{"a.tif", "b.tif", "c.tif", "d.tif"}));
  EXPECT_EQ(PageSizes(), QList<QSize>(4, QSize(413, 583))) << "a sheet was saved turned";
}

// The same into one multi-page file, where the name edit is disabled and 回転指定 is the next
// control after 保存する in the Tab order.
TEST_F(PreviewDlgTest, OnLowScreensADownKeyAfterEachSaveTurnsNoPageOfAMultiPageFile) {
  if (!OnTestScreen()) {
    RunCurrentTestOnScreens({{1366, 768, "1.25"}});
    return;
  }
  doc.m_scanParam.multipage = 1;
  doc.m_scanParam.secondNames = QStringList(4, QStringLiteral("plan"));
  EXPECT_EQ(SaveEachPageOnALowScreen(), 4);
  EXPECT_EQ(Outputs(), QStringList{"plan.tif"});
  EXPECT_EQ(PageSizes(), QList<QSize>(4, QSize(413, 583))) << "a page was saved turned";
}

// One name stands for every page of a multi-page output: the title also says which page is shown.
TEST_F(PreviewDlgTest, MultiPageTitleNamesThePageShown) {
  doc.m_scanParam.multipage = 1;
  doc.m_scanParam.secondNames = QStringList{"plan", "plan", "plan", "plan"};  // rows of one document
  QStringList titles;
  Run(4, [&] {
    if (!dlg->isVisible() || dlg->Channel().Decided() || !Button(CPreviewDlg::IDC_SAVE)->isEnabled()) return;
    titles << dlg->windowTitle();
    QTest::mouseClick(Button(CPreviewDlg::IDC_SAVE), Qt::LeftButton);
  });
  const QString base = LoadStringRes(4016) + QStringLiteral("plan  ページ ");
  EXPECT_EQ(titles, (QStringList{base + u'1', base + u'2', base + u'3', base + u'4'}));
  EXPECT_EQ(GetImagePageCount(out + QStringLiteral("/plan.tif")), 4);
}

TEST_F(PreviewDlgTest, ADialogDestroyedWhileThePageWaitsEndsTheRun) {
  app.state().m_bEnableRelease = 0;  // only the lost dialog can end the wait for a further sheet
  Run(2, [&] {
    if (dlg && dlg->isVisible()) delete dlg.data();
  });
  EXPECT_TRUE(dlg.isNull());
  EXPECT_EQ(app.state().m_bScanning, 0);
  EXPECT_EQ(Outputs(), QStringList{});
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(PreviewDlgTest, EscapeReadsAgainAndAnInvalidNameTakesNoDecision) {
  Show(MakePage("p.tif", 200, 300));
  dlg->Channel().ResetDecision();
  view->m_saveName = QStringLiteral("a");
  Name()->setText(QStringLiteral("con"));
  QTest::mouseClick(Button(CPreviewDlg::IDC_SAVE), Qt::LeftButton);
  EXPECT_FALSE(dlg->Channel().Decided());
  EXPECT_EQ(Name()->text(), QStringLiteral("a"));  // the document's name came back
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, LoadStringRes(1002));

  QTest::keyClick(dlg, Qt::Key_Escape);
  EXPECT_TRUE(dlg->Channel().Decided());
  EXPECT_EQ(dlg->Channel().Decision(), 2);
  EXPECT_FALSE(Button(CPreviewDlg::IDC_ROT_LEFT)->isEnabled());
  EXPECT_TRUE(dlg->isVisible());  // the scan thread hides it
}

TEST_F(PreviewDlgTest, EnterSavesOnlyWhenTheInstallationSaysSo) {
  Show(MakePage("p.tif", 200, 300));
  for (int enterSaves : {0, 1}) {
    SCOPED_TRACE(enterSaves);
    EXPECT_TRUE(WriteInstallValues(dir + QStringLiteral("/install"), nullptr));
    EXPECT_TRUE(CProfile::WriteInt(ProfileScope::System, QString(), QStringLiteral("OnPreviewEnterKeyForSave"), enterSaves));
    dlg->show();
    dlg->Channel().ResetDecision();
    Button(CPreviewDlg::IDC_SAVE)->setFocus();
    QTest::keyClick(dlg, Qt::Key_Return);
    EXPECT_EQ(dlg->Channel().Decided(), enterSaves == 1);
  }
}

// Enter in the save-name edit does nothing: the name is checked when the edit is left or a
// decision is taken. A name that is only an image extension is refused there as empty.
TEST_F(PreviewDlgTest, EnterInTheNameEditChecksNothingAndAnExtensionAloneIsNoName) {
  Show(MakePage("p.tif", 200, 300));
  EXPECT_TRUE(WriteInstallValues(dir + QStringLiteral("/install"), nullptr));
  EXPECT_TRUE(CProfile::WriteInt(ProfileScope::System, QString(), QStringLiteral("OnPreviewEnterKeyForSave"), 1));
  dlg->Channel().ResetDecision();
  view->m_saveName = QStringLiteral("a");
  ui.Clear();
  QApplication::setActiveWindow(dlg);
  Name()->setFocus();
  Name()->selectAll();
  QTest::keyClicks(Name(), QStringLiteral("con"));
  QTest::keyClick(Name(), Qt::Key_Return);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(Name()->text(), QStringLiteral("con"));
  EXPECT_TRUE(Name()->hasFocus());
  EXPECT_FALSE(dlg->Channel().Decided());

  // Leaving the edit checks it.
  Button(CPreviewDlg::IDC_SAVE)->setFocus();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1002));
  EXPECT_EQ(Name()->text(), QStringLiteral("a"));
  EXPECT_TRUE(Name()->hasFocus());

  ui.Clear();
  Name()->selectAll();
  QTest::keyClicks(Name(), QStringLiteral(" .tif"));
  QTest::keyClick(Name(), Qt::Key_Return);
  EXPECT_TRUE(ui.Messages().empty());
  Button(CPreviewDlg::IDC_SAVE)->setFocus();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2004));
  EXPECT_EQ(Name()->text(), QStringLiteral("a"));
  EXPECT_FALSE(dlg->Channel().Decided());
}

// The zoom typed as the operator types it, into the box that holds the focus, is taken as typed
// and applied on Enter, which takes no decision, and when Tab leaves the box; a zoom at which the
// page fits shows the whole page.
TEST_F(PreviewDlgTest, TypedZoomIsAppliedOnEnterOrWhenTheBoxIsLeft) {
  Show(MakePage("p.tif", 1600, 2400));
  ASSERT_TRUE(WriteInstallValues(dir + QStringLiteral("/install"), nullptr));
  ASSERT_TRUE(CProfile::WriteInt(ProfileScope::System, QString(), QStringLiteral("OnPreviewEnterKeyForSave"), 1));
  dlg->Channel().ResetDecision();
  QApplication::setActiveWindow(dlg);
  auto* zoom = GetDlgItemAs<QComboBox>(dlg, CPreviewDlg::IDC_ZOOM);
  enum Leave { Enter, Tab };
  const struct {
    const char* typed;
    Leave leave;
    int zoom;
    QString shown;
  } cases[] = {{"250", Enter, 100, QStringLiteral("100%")},
               {"40", Tab, 40, QStringLiteral("40%")},
               {"2", Enter, 0, QStringLiteral("全体表示")},  // not completed to the entry "25%"
               {"-7", Tab, 0, QStringLiteral("全体表示")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(TypeIntoBox(zoom, QString::fromLatin1(c.typed)));
    QTest::keyClick(QApplication::focusWidget(), c.leave == Enter ? Qt::Key_Return : Qt::Key_Tab);
    EXPECT_EQ(dlg->View()->Zoom(), c.zoom);
    EXPECT_EQ(zoom->currentText(), c.shown);
    EXPECT_EQ(QApplication::focusWidget() == zoom, c.leave == Enter);
  }
  EXPECT_FALSE(dlg->Channel().Decided());
}

// 文字入れ設定... in the image's context menu opens the text-stamp settings, as button 1039 does.
TEST_F(PreviewDlgTest, TheImageMenuOpensTheStampSettingsAsTheButtonDoes) {
  Show(MakePage("p.tif", 200, 300));
  dlg->EnableControls(true);
  struct HookReset {
    ~HookReset() { CPreviewDlg::SetStampSettingsHook({}); }
  } reset;
  QList<QWidget*> opened;
  CPreviewDlg::SetStampSettingsHook([&](QWidget* parent) { opened << parent; });
  QTest::mouseClick(Button(CPreviewDlg::IDC_STAMP_SETTINGS), Qt::LeftButton);
  ASSERT_EQ(opened, QList<QWidget*>{dlg.data()});

  QTest::mouseClick(dlg->View()->Canvas()->viewport(), Qt::RightButton, {}, QPoint(40, 40));
  QMenu* menu = nullptr;
  for (QMenu* m : dlg->View()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
    if (m->isVisible()) menu = m;
  ASSERT_NE(menu, nullptr);
  QAction* settings = FindMenuCommand(menu, 32827);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->text(), QStringLiteral("文字入れ設定..."));
  EXPECT_TRUE(settings->isEnabled());
  settings->trigger();
  EXPECT_EQ(opened, (QList<QWidget*>{dlg.data(), dlg.data()}));
  menu->close();
}

// Each page hands the focus to 保存する, which shows it as it does after Tab; from there, and from
// any other control without a menu of its own, the Menu key and Shift+F10 open the page's menu.
TEST_F(PreviewDlgTest, TheFocusOnSaveShowsAndTheMenuKeysOpenThePageMenu) {
  dlg->EnableControls(true);
  QWidget* save = Button(CPreviewDlg::IDC_SAVE);
  QImage framed;
  for (const char* page : {"first.tif", "second.tif"}) {  // the dialog comes up, then stays up
    SCOPED_TRACE(page);
    Show(MakePage(QLatin1String(page), 200, 300));
    QApplication::setActiveWindow(dlg);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == save; }, 10000));
    const QImage shown = save->grab().toImage();
    if (framed.isNull()) {
      // What Tab gives: the frame the operator knows.
      QTest::keyClick(save, Qt::Key_Backtab, Qt::ShiftModifier);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), save);
      framed = save->grab().toImage();
      Name()->setFocus();
      ASSERT_NE(save->grab().toImage(), framed) << "no focus frame to tell";
    }
    EXPECT_EQ(shown, framed);
  }
  save->setFocus();
  for (MenuKey key : kMenuKeys) {
    SCOPED_TRACE(MenuKeyName(key));
    for (QWidget* from : {save, static_cast<QWidget*>(Button(CPreviewDlg::IDC_SKIP))}) {
      from->setFocus();
      EXPECT_TRUE(OpenAndInTheTree(PressMenuKey(from, key), QStringLiteral("379"))) << from->objectName().toStdString();
    }
  }
}

// The arrow keys on the decision buttons move among them and stop at either end: Right or Down
// on 保存する keeps the focus there, so the next Space saves the page under its name instead of
// typing over the selected name.
TEST_F(PreviewDlgTest, TheArrowsStayAmongTheDecisionButtons) {
  dlg->EnableControls(true);
  Show(MakePage("p.tif", 200, 300), QStringLiteral("sheet7"));
  QApplication::setActiveWindow(dlg);
  QWidget* save = Button(CPreviewDlg::IDC_SAVE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == save; }, 10000));
  const auto name = [](QWidget* w) { return w ? w->objectName().toStdString() : std::string("none"); };
  const struct {
    Qt::Key key;
    int to;
  } steps[] = {{Qt::Key_Right, CPreviewDlg::IDC_SAVE},  {Qt::Key_Down, CPreviewDlg::IDC_SAVE},
               {Qt::Key_Left, CPreviewDlg::IDC_SKIP},   {Qt::Key_Up, CPreviewDlg::IDC_STOP},
               {Qt::Key_Left, CPreviewDlg::IDC_REREAD}, {Qt::Key_Up, CPreviewDlg::IDC_REREAD},
               {Qt::Key_Down, CPreviewDlg::IDC_STOP},   {Qt::Key_Right, CPreviewDlg::IDC_SKIP},
               {Qt::Key_Right, CPreviewDlg::IDC_SAVE},  {Qt::Key_Right, CPreviewDlg::IDC_SAVE}};
  for (const auto& step : steps) {
    QTest::keyClick(QApplication::focusWidget(), step.key);
    ASSERT_EQ(QApplication::focusWidget(), Button(step.to)) << name(QApplication::focusWidget());
  }
  QTest::keyClick(save, Qt::Key_Space);
  EXPECT_EQ(Name()->text(), QStringLiteral("sheet7"));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(dlg->Channel().Decided());
  EXPECT_EQ(dlg->Channel().Decision(), 1);
}

// The manual deskew button drops down the viewer's menu 320; each entry, chosen with the keys,
// runs its command on the page shown.
TEST_F(PreviewDlgTest, TheDeskewMenuHoldsTheLineAndTheAngleAndRunsThem) {
  Show(MakePage("skew.tif", 200, 300));
  dlg->EnableControls(true);
  auto pixels = [&] {
    const imaging::CImgBitmap& b = dlg->View()->Canvas()->Bitmap();
    return QByteArray(reinterpret_cast<const char*>(b.Row(0)), qsizetype(b.BytesPerLine()) * 300);
  };
  const QByteArray level = pixels();
  auto openMenu = [&]() -> QMenu* {
    QTest::mouseClick(Button(CPreviewDlg::IDC_DESKEW_MENU), Qt::LeftButton);
    QMenu* menu = nullptr;
    for (QMenu* m : dlg->findChildren<QMenu*>())
      if (m->isVisible()) menu = m;
    return menu;
  };
  QMenu* menu = openMenu();
  ASSERT_NE(menu, nullptr);
  QList<std::pair<QString, int>> entries;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) entries.append({a->text(), a->data().toInt()});
  EXPECT_EQ(entries, (QList<std::pair<QString, int>>{{QStringLiteral("水平線を指定して補正"), 32811},
                                                     {QStringLiteral("角度を指定して補正"), 32812}}));

  // The first entry: the canvas waits for the line's first click.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(dlg->View()->Canvas()->LineMode(), int(CImgViewer::LINE_WAITING));
  dlg->View()->Canvas()->CancelDeskewLine();
  EXPECT_FALSE(dlg->Channel().IsModified());

  // The second: the angle typed in the rotate-by-angle dialog turns the page.
  menu = openMenu();
  ASSERT_NE(menu, nullptr);
  bool asked = false;
  QTimer::singleShot(0, [&] {
    auto* angle = dynamic_cast<CInputAngleDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(angle, nullptr);
    asked = true;
    angle->m_editAngle->selectAll();
    QTest::keyClicks(angle->m_editAngle, QStringLiteral("10"));
    QTest::keyClick(angle, Qt::Key_Return);
  });
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_TRUE(asked);
  int deskew = 0, despeckle = 0, index = 0;
  dlg->Channel().AppliedCorrections(&deskew, &despeckle, &index);
  EXPECT_EQ(deskew, 1);
  EXPECT_TRUE(dlg->Channel().IsModified());
  EXPECT_NE(pixels(), level);
}

// Tab from inside a settings page goes on through the whole dialog and comes back round; Enter
// on a page's button is still the dialog's Enter, Escape still reads again.
TEST_F(PreviewDlgTest, TabWalksTheWholeDialogFromASettingsPage) {
  app.state().m_bDisplayPreviewTab = 1;
  dlg->ArrangeTabPane();
  Show(MakePage("walk.tif", 200, 300));
  dlg->EnableControls(true);
  dlg->show();
  QApplication::setActiveWindow(dlg);
  CPageSetup1* page = dlg->Pages().page1;
  page->setEnabled(true);
  page->m_editResolution->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), page->m_editResolution);

  // Every control that Tab should reach: shown, enabled, taking the focus by Tab (of a group of
  // exclusive buttons only the one last focused does; the arrow keys move among them).
  auto tabStops = [&] {
    QSet<QWidget*> stops;
    for (QWidget* w : dlg->findChildren<QWidget*>())
      if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) stops << w;
    return stops;
  };
  auto walk = [&](Qt::Key key) {
    QList<QWidget*> seen;
    for (int i = 0; i < 200 && QApplication::focusWidget(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      seen << QApplication::focusWidget();
      if (seen.back() == page->m_editResolution) break;
    }
    return seen;
  };
  const QList<QWidget*> forward = walk(Qt::Key_Tab);
  ASSERT_EQ(forward.back(), page->m_editResolution);
  EXPECT_EQ(QSet<QWidget*>(forward.begin(), forward.end()), tabStops());
  auto at = [&](QWidget* w) { return forward.indexOf(w); };
  // The two bottom rows as the dialog shows them: the upper row, then the lower one.
  const QList<qsizetype> rows = {at(GetDlgItem(dlg, CPreviewDlg::IDC_NOPREVIEW)), at(Button(CPreviewDlg::IDC_REREAD)),
                           at(Button(CPreviewDlg::IDC_STOP)), at(Button(CPreviewDlg::IDC_SKIP)),
                           at(Button(CPreviewDlg::IDC_SAVE))};
  EXPECT_GE(rows.front(), 0);
  for (int i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1], rows[i]) << i;
  EXPECT_LT(at(Button(CPreviewDlg::IDC_SAVE)), at(Name()));
  EXPECT_LT(at(Name()), at(Button(CPreviewDlg::IDC_TOOL_SCROLL)));
  EXPECT_LT(at(dlg->View()->Canvas()), at(dlg->findChild<QTabWidget*>()->tabBar()));
  // Shift+Tab goes the same way back.
  QList<QWidget*> backward = walk(Qt::Key_Backtab);
  std::reverse(backward.begin(), backward.end());
  backward.removeFirst();
  backward.append(page->m_editResolution);
  EXPECT_EQ(backward, forward);

  // Enter on the page's paper-size button saves (as the installation asks here), pressing nothing.
  EXPECT_TRUE(WriteInstallValues(dir + QStringLiteral("/install"), nullptr));
  EXPECT_TRUE(CProfile::WriteInt(ProfileScope::System, QString(), QStringLiteral("OnPreviewEnterKeyForSave"), 1));
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) opened = true, modal->close();
  });
  dlg->Channel().ResetDecision();
  page->m_buttonPaperSize->setEnabled(true);
  page->m_buttonPaperSize->setFocus();
  QTest::keyClick(page->m_buttonPaperSize, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(opened);
  EXPECT_TRUE(dlg->Channel().Decided());
  EXPECT_EQ(dlg->Channel().Decision(), 1);

  dlg->show();
  QApplication::setActiveWindow(dlg);
  dlg->Channel().ResetDecision();
  page->m_editResolution->setFocus();
  QTest::keyClick(page->m_editResolution, Qt::Key_Escape);
  EXPECT_TRUE(dlg->Channel().Decided());
  EXPECT_EQ(dlg->Channel().Decision(), 2);
}

TEST_F(PreviewDlgTest, QuarterTurnsSwapTheSavedSizeAndAHalfTurnKeepsIt) {
  struct Case {
    int degrees;
    QSize saved;
  };
  for (const Case c : {Case{90, {300, 200}}, Case{270, {300, 200}}, Case{180, {200, 300}}}) {
    SCOPED_TRACE(c.degrees);
    const QString page = MakePage(QStringLiteral("turn%1.tif").arg(c.degrees), 200, 300);
    Show(page);
    dlg->OnRotate(c.degrees);
    int w = 0, h = 0;
    ASSERT_TRUE(dlg->OnSaveToFile(page, &w, &h));
    EXPECT_EQ(QSize(w, h), c.saved);
    EXPECT_EQ(TiffSize(page), c.saved);
    EXPECT_TRUE(dlg->Channel().IsModified());
  }
}

TEST_F(PreviewDlgTest, AQuarterTurnWithoutMemoryForTheTurnedPageIsUndone) {
  const QString page = MakePage("noturn.tif", 200, 300);
  Show(page);
  dlg->EnableControls(true);
  // The page (25 x 300 bytes) fits; the turned one (38 x 200) does not.
  imaging::CImgBitmap::SetMemoryLimitForTests(7550);
  QTest::mouseClick(Button(CPreviewDlg::IDC_ROT_RIGHT), Qt::LeftButton);
  imaging::CImgBitmap::SetMemoryLimitForTests(0);
  QStringList texts;
  for (const auto& m : ui.Messages()) texts << m.text;
  EXPECT_EQ(texts, QStringList(2, LoadStringRes(2006)));  // the canvas's, then the dialog's
  EXPECT_EQ(QSize(dlg->m_nPageWidth, dlg->m_nPageHeight), QSize(200, 300));
  int w = 0, h = 0;
  ASSERT_TRUE(dlg->OnSaveToFile(page, &w, &h));
  EXPECT_EQ(TiffSize(page), QSize(200, 300));
  // With the memory there, the same button turns the page.
  QTest::mouseClick(Button(CPreviewDlg::IDC_ROT_RIGHT), Qt::LeftButton);
  EXPECT_EQ(QSize(dlg->m_nPageWidth, dlg->m_nPageHeight), QSize(300, 200));
}

// 元に戻す in the image's menu and the viewer's own Ctrl+Z follow the undo copy: a turn makes
// it, undo uses it up, and the next page shown drops it.
TEST_F(PreviewDlgTest, UndoInTheImageMenuAndKeysFollowsTheUndoCopy) {
  Show(MakePage("undo.tif", 200, 300));
  dlg->EnableControls(true);
  CImgViewer* canvas = dlg->View()->Canvas();
  auto* frame = dlg->findChild<CImageFrameWnd*>();
  ASSERT_NE(frame, nullptr);
  auto pixels = [&] {
    const imaging::CImgBitmap& b = canvas->Bitmap();
    return QByteArray(reinterpret_cast<const char*>(b.Row(0)), qsizetype(b.BytesPerLine()) * b.Height());
  };
  const QByteArray upright = pixels();
  // Opens the image's menu, reads whether 元に戻す is enabled and chooses `command` (0: none).
  auto menu = [&](int command) {
    QTest::mouseClick(canvas->viewport(), Qt::RightButton, {}, QPoint(40, 40));
    QMenu* shown = nullptr;
    for (QMenu* m : dlg->View()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
      if (m->isVisible()) shown = m;
    if (!shown) return std::optional<bool>();
    QAction* undo = FindMenuCommand(shown, 57643);
    const std::optional<bool> enabled = undo ? std::optional<bool>(undo->isEnabled()) : std::nullopt;
    if (command) FindMenuCommand(shown, command)->trigger();
    shown->close();
    return enabled;
  };
  EXPECT_EQ(menu(32302), std::optional<bool>(false)) << "nothing to undo yet";
  EXPECT_NE(pixels(), upright);
  EXPECT_EQ(menu(57643), std::optional<bool>(true)) << "after the turn";
  EXPECT_EQ(pixels(), upright);
  EXPECT_EQ(menu(0), std::optional<bool>(false)) << "the copy was used up";

  // The viewer's Ctrl+Z reads the same record.
  menu(32302);
  EXPECT_TRUE(frame->Core().TranslateKey(Qt::Key_Z, Qt::ControlModifier));
  EXPECT_EQ(pixels(), upright);
  EXPECT_FALSE(frame->Core().TranslateKey(Qt::Key_Z, Qt::ControlModifier));

  // A copy taken on one page is not offered on the next, and its file is gone.
  menu(32302);
  const QString copy = canvas->UndoPath();
  ASSERT_TRUE(QFile::exists(copy));
  Show(MakePage("next.tif", 200, 300), QStringLiteral("b"));
  EXPECT_EQ(menu(0), std::optional<bool>(false));
  EXPECT_FALSE(QFile::exists(copy));
  EXPECT_FALSE(frame->Core().TranslateKey(Qt::Key_Z, Qt::ControlModifier));
}

TEST_F(PreviewDlgTest, AFailedWriteBackLeavesThePageFileAsItWas) {
  const QString page = MakePage("keep.tif", 200, 300);
  const QByteArray before = ReadAll(page);
  Show(page);
  dlg->OnRotate(90);
  QDir().mkpath(page + QStringLiteral(".new.tif"));  // the file beside it cannot be written
  int w = -1, h = -1;
  EXPECT_FALSE(dlg->OnSaveToFile(page, &w, &h));
  EXPECT_EQ(ReadAll(page), before);
}

TEST_F(PreviewDlgTest, ResizeReducesOnlyPagesClearlyLargerThanThePaper) {
  CScanParam& p = doc.m_scanParam;
  p.fixedSaveSize = 1;
  // The smallest paper of the table keeps the pages small.
  const auto& sizes = app.state().m_standardSizesBuiltIn;
  int row = 0;
  for (int i = 1; i < int(sizes.size()); ++i)
    if (sizes[size_t(i)].widthMm > 0 && sizes[size_t(i)].widthMm < sizes[size_t(row)].widthMm) row = i;
  p.saveSizeIndex = row;
  dlg->Pages().page1->LoadSettings();  // the page shows (and keeps) the fixed size
  struct Case {
    int extra;
    bool reduced;
  };
  for (const Case c : {Case{200, false}, Case{201, true}, Case{-50, false}}) {
    SCOPED_TRACE(c.extra);
    // The settings pages keep the resolution within what the scanner takes: read it back.
    const PreviewFit fit = PreviewFitTarget(1, 2, sizes[size_t(row)].widthMm, sizes[size_t(row)].heightMm, p.resolution);
    const QString page = MakePage(QStringLiteral("fit%1.tif").arg(c.extra + 1000), fit.target.width() + c.extra,
                                  fit.target.height() + std::max(0, c.extra));
    Show(page);
    ASSERT_EQ(PreviewFitTarget(1, 2, sizes[size_t(row)].widthMm, sizes[size_t(row)].heightMm, p.resolution).target,
              fit.target);
    int w = 0, h = 0;
    EXPECT_EQ(dlg->OnResize(&w, &h), c.reduced ? 1 : 0);
    if (c.reduced) {
      EXPECT_EQ(QSize(w, h), fit.target);
      int sw = 0, sh = 0;
      ASSERT_TRUE(dlg->OnSaveToFile(page, &sw, &sh));
      EXPECT_EQ(QSize(sw, sh), fit.target);  // the size written, not the size shown at first
      EXPECT_EQ(TiffSize(page), fit.target);
    }
  }
  p.fixedSaveSize = 0;
  int w = 5, h = 6;
  EXPECT_EQ(dlg->OnResize(&w, &h), 0);
  EXPECT_EQ(QSize(w, h), QSize(5, 6));
}

TEST_F(PreviewDlgTest, SizeCorrectionCaseThreeGivesTheTurnedCanvas) {
  const QString page = MakePage("corr.tif", 1000, 2000);
  Show(page);
  dlg->OnCorrectSize(1000, 2000, {10, 20, 30, 40}, 3);
  int w = 0, h = 0;
  ASSERT_TRUE(dlg->OnSaveToFile(page, &w, &h));
  EXPECT_EQ(TiffSize(page), QSize(1030, 2070));
}

TEST_F(PreviewDlgTest, RedEditsUnderTheXdwRuleAreRefusedBeforeAnyUndoCopy) {
  CScanParam& p = doc.m_scanParam;
  p.colorMode = 0;
  p.outputFormat = 3;
  if (!p.GetExtension().toLower().contains(QStringLiteral(".xdw"))) GTEST_SKIP() << "no XDW extension";
  Show(MakePage("xdw.tif", 200, 300));
  dlg->SetTextColour(1);
  app.state().m_bXdwDecoderOk = 0;
  QTest::mouseClick(Button(CPreviewDlg::IDC_STAMP), Qt::LeftButton);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, LoadStringRes(2039));
  EXPECT_FALSE(dlg->Channel().IsModified());
  EXPECT_FALSE(dlg->View()->Canvas()->HasUndoCopy());
}

TEST_F(PreviewDlgTest, TooWidePagesLoseTheQuarterTurns) {
  Show(MakePage("p.tif", 200, 300));
  EXPECT_TRUE(Button(CPreviewDlg::IDC_ROT_LEFT)->isEnabled());
  dlg->m_nPageWidth = 65501;
  dlg->UpdateToolButtons();
  EXPECT_FALSE(Button(CPreviewDlg::IDC_ROT_LEFT)->isEnabled());
  EXPECT_FALSE(Button(CPreviewDlg::IDC_ROT_RIGHT)->isEnabled());
  EXPECT_TRUE(Button(CPreviewDlg::IDC_ROT_180)->isEnabled());
}

TEST_F(PreviewDlgTest, RotationChoiceWritesTheUniformWordsAndThePerSizeDialogClassifies) {
  auto* combo = GetDlgItemAs<QComboBox>(dlg, CPreviewDlg::IDC_ROTATION);
  ASSERT_NE(combo, nullptr);
  CScanParam& p = doc.m_scanParam;
  CScanParam expected;
  expected.SetUniformRotation(1);
  combo->setCurrentIndex(1);
  combo->activated(1);
  EXPECT_TRUE(std::equal(std::begin(p.rotatePerSize), std::end(p.rotatePerSize), std::begin(expected.rotatePerSize)));
  EXPECT_EQ(view->m_combo1034->currentIndex(), 1);
  CPreviewDlg::SetRotateDlgHook([](QWidget*, uint32_t words[5]) {
    CScanParam all90;
    all90.SetUniformRotation(1);
    std::copy(std::begin(all90.rotatePerSize), std::end(all90.rotatePerSize), words);
    return true;
  });
  p.SetUniformRotation(0);
  QTest::mouseClick(Button(CPreviewDlg::IDC_PER_SIZE), Qt::LeftButton);
  CPreviewDlg::SetRotateDlgHook(nullptr);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(p.rotation, 1);
}

}  // namespace
