// The editor's frame, its thumbnail cells and the image template that opens files into them.
#include "editor/childviewtiff.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "controls/multisplitterwnd.h"
#include "controls/progdlg.h"
#include "editor/imagedoctemplate.h"
#include "editor/kl5thumb.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "imagefiles/hostiletiff.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "testsupport.h"

using namespace imaging;

namespace {

QString WritePages(const QString& path, int pages, uint32_t w = 640, uint32_t h = 480) {
  for (int k = 1; k <= pages; ++k) {
    CImgBitmap b;
    b.Allocate(w, h, 1);
    b.m_nXResolution = b.m_nYResolution = 200;
    for (uint32_t x = 0; x < w; ++x) ImgPutPixel(b, 5 * k, x, 0);
    ImgSaveFile(path, b, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{k, SAVE_PAGE_AT});
  }
  return path;
}

class FakeMain : public IMainFrame {
 public:
  FakeMain() {
    m_window.setCentralWidget(m_pArea = new QMdiArea);
    m_window.resize(900, 700);
  }
  QWidget* GetWindow() override { return &m_window; }
  IChildFrame* GetActiveChildFrame() const override { return dynamic_cast<IChildFrame*>(m_pArea->activeSubWindow()); }
  QToolBar* GetToolBar(int) const override { return nullptr; }
  QWidget* GetToolbarControl(int id) const override { return m_controls.value(id); }
  QStatusBar* GetStatusBar() const override { return nullptr; }
  QLabel* GetPane(int) const override { return nullptr; }
  QMainWindow m_window;
  QMdiArea* m_pArea;
  QMap<int, QWidget*> m_controls;
};

struct FrameFixture : ::testing::Test {
  CScriptedUIServices ui;
  FakeMain main;
  CKL5ImageDocTemplate images;
  QString dir;
  int savedThumbs = 1;
  void SetUp() override {
    SetUIServices(&ui);
    IMainFrame::Set(&main);
    savedThumbs = theAppState().m_bEnableThumbView;
    dir = MakeTestDir(QStringLiteral("frame"));
    main.m_window.show();
  }
  void TearDown() override {
    main.m_pArea->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    theAppState().m_bEnableThumbView = savedThumbs;
    IMainFrame::Set(nullptr);
    SetUIServices(nullptr);
  }
  CChildViewTIFF* Open(const QString& path) {
    CDocument* doc = images.OpenDocumentFile(path, main.m_pArea);
    return doc ? images.FrameOf(doc) : nullptr;
  }
};

TEST_F(FrameFixture, OpensInASplitFrameAndTogglesTheListKeepingIt) {
  struct Case {
    int thumbsAtStart;
    bool shownAfterOpen;
  } cases[] = {{1, true}, {0, false}};
  for (const Case& c : cases) {
    theAppState().m_bEnableThumbView = c.thumbsAtStart;
    CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/t%1.tif").arg(c.thumbsAtStart), 3));
    ASSERT_TRUE(frame);
    ASSERT_EQ(images.GetDocuments().size(), 1);
    CViewThumbnail* list = frame->ThumbnailView();
    EXPECT_EQ(frame->Document().m_pPageView, frame->PageView());
    EXPECT_EQ(frame->Document().m_pThumbnailView, list);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->isVisible(), c.shownAfterOpen);
    EXPECT_TRUE(frame->Document().GetTitle().startsWith(QFileInfo(frame->Document().GetPathName()).fileName()));

    // The toggle goes through the command route; the list survives being hidden.
    QPointer<CViewThumbnail> kept = list;
    ASSERT_TRUE(main.ExecuteCommand(ID_VIEW_THUMBNAILS));
    EXPECT_EQ(list->isVisible(), !c.shownAfterOpen);
    EXPECT_EQ(theAppState().m_bEnableThumbView, c.shownAfterOpen ? 0 : 1);
    if (!c.shownAfterOpen) EXPECT_EQ(frame->Splitter()->sizes().at(0), theAppState().m_thumbnailSize.cx + 50);
    ASSERT_TRUE(main.ExecuteCommand(ID_VIEW_THUMBNAILS));
    EXPECT_EQ(list->isVisible(), c.shownAfterOpen);
    EXPECT_TRUE(kept);
    frame->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(images.GetDocuments().isEmpty());
  }
}

TEST_F(FrameFixture, ToggleSettingReachesTheNextDocumentOnly) {
  theAppState().m_bEnableThumbView = 1;
  CChildViewTIFF* first = Open(WritePages(dir + QStringLiteral("/a.tif"), 1));
  ASSERT_TRUE(first);
  main.ExecuteCommand(ID_VIEW_THUMBNAILS);
  CChildViewTIFF* second = Open(WritePages(dir + QStringLiteral("/b.tif"), 1));
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->Document().m_bShowThumbnails);
  EXPECT_FALSE(second->ThumbnailView()->isVisible());
  EXPECT_FALSE(first->Document().m_bShowThumbnails);
}

TEST_F(FrameFixture, CommandsReachThePageViewWhileTheListHasFocus) {
  theAppState().m_bEnableThumbView = 1;
  CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/f.tif"), 3));
  ASSERT_TRUE(frame);
  main.m_window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main.m_window, 30000));
  frame->ThumbnailView()->Cell(0)->setFocusPolicy(Qt::StrongFocus);
  frame->ThumbnailView()->Cell(0)->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return frame->GetActiveView() == frame->ThumbnailView(); }));
  EXPECT_TRUE(main.ExecuteCommand(ID_PAGE_NEXT));
  EXPECT_EQ(frame->Document().m_nCurrentPage, 2);
  // Hiding the list moves the activation to the page view.
  frame->ThumbnailView()->Cell(0)->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return frame->GetActiveView() == frame->ThumbnailView(); }));
  frame->OnToggleThumbnails();
  EXPECT_EQ(frame->GetActiveView(), static_cast<CView*>(frame->PageView()));
}

// The toolbar's page box shows the page on view, also when a click on a cell of the list (which
// then has the focus) turned the page.
TEST_F(FrameFixture, PageBoxFollowsACellClickedInTheList) {
  theAppState().m_bEnableThumbView = 1;
  QLineEdit pageBox;
  main.m_controls = {{ID_PAGE_BOX, &pageBox}};
  CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/p.tif"), 3));
  ASSERT_TRUE(frame);
  main.m_window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main.m_window, 30000));
  CViewThumbnail* list = frame->ThumbnailView();
  list->LoaderTick();
  ASSERT_TRUE(list->Cell(2));
  QTest::mouseClick(list->Cell(2), Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(WaitUntil([&] { return frame->GetActiveView() == list; }));
  ASSERT_EQ(frame->Document().m_nCurrentPage, 3);
  EXPECT_EQ(pageBox.text(), QStringLiteral("3"));
  QTest::mouseClick(list->Cell(0), Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_EQ(frame->Document().m_nCurrentPage, 1);
  EXPECT_EQ(pageBox.text(), QStringLiteral("1"));
}

TEST_F(FrameFixture, ChoiceButtonsShowThePatternAndColourChosen) {
  QToolButton hatch, stamp;
  main.m_controls = {{ID_HATCH, &hatch}, {ID_STAMP_PAGE, &stamp}};
  CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/h.tif"), 1));
  ASSERT_TRUE(frame);
  enum Lines { None, Diagonal, Vertical, Horizontal };
  const QColor black(0, 0, 0), red(255, 0, 0), grey(0x80, 0x80, 0x80);
  struct Case {
    int command;
    QToolButton* button;
    QColor ink;
    Lines lines;
  } cases[] = {{ID_HATCH_FIRST + 0, &hatch, black, Diagonal}, {ID_HATCH_FIRST + 1, &hatch, black, Vertical},
               {ID_HATCH_FIRST + 2, &hatch, black, Horizontal}, {ID_HATCH_FIRST + 3, &hatch, red, Diagonal},
               {ID_HATCH_FIRST + 4, &hatch, red, Vertical},    {ID_HATCH_FIRST + 5, &hatch, red, Horizontal},
               {ID_STAMP_BLACK, &stamp, black, None},          {ID_STAMP_RED, &stamp, red, None},
               {ID_STAMP_GREY, &stamp, grey, None}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_TRUE(main.ExecuteCommand(c.command));
    const QImage image = c.button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(16, 16));
    int ink = 0, otherInk = 0, longestRow = 0, longestColumn = 0;
    for (int y = 0; y < 16; ++y) {
      int row = 0;
      for (int x = 0; x < 16; ++x) {
        const QColor p = image.pixelColor(x, y);
        if (p.alpha() == 0 || p == Qt::white || p == QColor(0x60, 0x60, 0x60)) continue;
        (p == c.ink ? ink : otherInk)++;
        row += p == c.ink;
      }
      longestRow = std::max(longestRow, row);
    }
    for (int x = 0; x < 16; ++x) {
      int column = 0;
      for (int y = 0; y < 16; ++y) column += image.pixelColor(x, y) == c.ink;
      longestColumn = std::max(longestColumn, column);
    }
    EXPECT_GT(ink, 10);
    EXPECT_EQ(otherInk, 0);
    if (c.lines == Vertical) EXPECT_GE(longestColumn, 12);
    if (c.lines == Horizontal) EXPECT_GE(longestRow, 12);
    if (c.lines == Diagonal) EXPECT_LT(std::max(longestRow, longestColumn), 8);
  }
  EXPECT_EQ(frame->Document().m_nHatchPattern, 5);
  EXPECT_EQ(frame->Document().m_nStampColor, 2);
}

// Records, at every status-bar progress range and status text, whether the processing dialog is
// on screen.
class ProcessingWatch : public CScriptedUIServices {
 public:
  explicit ProcessingWatch(QWidget* main) : m_main(main) {}
  void SetProgressRange(int total) override {
    CScriptedUIServices::SetProgressRange(total);
    if (total >= 0) seen.append(DialogShown());
  }
  void SetStatusText(const QString& text) override {
    CScriptedUIServices::SetStatusText(text);
    if (!text.isEmpty()) seen.append(DialogShown());
  }
  bool DialogShown() const {
    for (const CProgDlg* dialog : m_main->findChildren<CProgDlg*>())
      if (dialog->isVisible()) return true;
    return false;
  }
  QList<bool> seen;

 private:
  QWidget* m_main;
};

TEST_F(FrameFixture, ProcessingDialogStandsWhileTheDocumentOpensAndSaves) {
  ProcessingWatch watch(&main.m_window);
  SetUIServices(&watch);
  CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/s.tif"), 2));
  ASSERT_TRUE(frame);
  CKL5TIFFDoc& doc = frame->Document();
  // Every progress of a run came while the dialog stood, and the dialog is gone after it.
  auto check = [&](const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(watch.seen.isEmpty());
    EXPECT_EQ(watch.seen.count(true), watch.seen.size());
    EXPECT_FALSE(watch.DialogShown());
    EXPECT_EQ(doc.m_pProgress, nullptr);
  };
  check("open");
  const struct {
    const char* what;
    std::function<bool()> run;
  } saves[] = {
      {"save", [&] { return doc.OnSaveDocument(QString()); }},
      {"save as TIFF", [&] { return doc.SaveAsTo(dir + QStringLiteral("/copy.tif")); }},
      {"save as PDF", [&] { return doc.SaveAsTo(dir + QStringLiteral("/copy.pdf")); }},
  };
  for (const auto& c : saves) {
    watch.seen.clear();
    EXPECT_TRUE(c.run()) << c.what;
    check(c.what);
  }
  EXPECT_TRUE(watch.Messages().empty());
  SetUIServices(&ui);
}

// Open and Save run under the wait cursor from their first step to their last: every window
// they show and every progress they report comes under it, and it is gone once they end.
TEST_F(FrameFixture, OpenAndSaveRunUnderTheWaitCursorThroughout) {
  std::vector<bool> waited;  // the wait cursor at each step
  const auto note = [&waited] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    waited.push_back(cursor && cursor->shape() == Qt::WaitCursor);
  };
  struct Steps : CScriptedUIServices {
    std::function<void()> note;
    void SetStatusText(const QString& text) override {
      note();
      CScriptedUIServices::SetStatusText(text);
    }
    void SetProgressRange(int total) override {
      note();
      CScriptedUIServices::SetProgressRange(total);
    }
    void SetProgressPos(int pos) override {
      note();
      CScriptedUIServices::SetProgressPos(pos);
    }
  } steps;
  steps.note = note;
  struct Shown : QObject {
    std::function<void()> note;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && watched->isWidgetType()) note();
      return false;
    }
  } shown;
  shown.note = note;
  SetUIServices(&steps);
  qApp->installEventFilter(&shown);
  CKL5TIFFDoc* doc = nullptr;
  const struct {
    const char* what;
    std::function<bool()> run;
  } cases[] = {
      {"open",
       [&] {
         CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/w.tif"), 2));
         doc = frame ? &frame->Document() : nullptr;
         return doc != nullptr;
       }},
      {"save", [&] { return doc->OnSaveDocument(QString()); }},
      {"save as", [&] { return doc->SaveAsTo(dir + QStringLiteral("/w.pdf")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    waited.clear();
    ASSERT_TRUE(c.run());
    ASSERT_FALSE(waited.empty());
    EXPECT_EQ(std::count(waited.begin(), waited.end(), false), 0) << "of " << waited.size() << " steps";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  }
  qApp->removeEventFilter(&shown);
  EXPECT_TRUE(steps.Messages().empty());
  SetUIServices(&ui);
}

TEST_F(FrameFixture, AltF4ClosesTheMainWindow) {
  CChildViewTIFF* frame = Open(WritePages(dir + QStringLiteral("/c.tif"), 1));
  ASSERT_TRUE(frame);
  QTest::keyClick(frame->PageView()->Area(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return !main.m_window.isVisible(); }));
}

TEST_F(FrameFixture, UnreadableFileOpensNothing) {
  const QString bad = dir + QStringLiteral("/bad.tif");
  WriteAll(bad, "not a tiff");
  ui.Clear();
  EXPECT_EQ(images.OpenDocumentFile(bad, main.m_pArea), nullptr);
  EXPECT_TRUE(main.m_pArea->subWindowList().isEmpty());
  EXPECT_FALSE(ui.Messages().empty());
}

TEST_F(FrameFixture, FirstPageThatCannotBeReadClosesTheDocumentAfterOneMessage) {
  // Sound tags, but the page's data lies beyond the end of the file: it opens, and its first
  // page cannot be read.
  hostiletiff::Page page;
  page.compression = COMPRESSION_NONE;
  page.strip = QByteArray(512, '\0');
  page.stripOffset = 1000000;
  const QString bad = dir + QStringLiteral("/cut.tif");
  ASSERT_TRUE(WriteAll(bad, hostiletiff::Build(page)));
  ui.Clear();
  images.OpenDocumentFile(bad, main.m_pArea);
  ASSERT_TRUE(WaitUntil([&] { return images.GetDocuments().isEmpty(); }));
  EXPECT_TRUE(main.m_pArea->subWindowList().isEmpty());
  const auto shown = ui.Messages();
  ASSERT_EQ(shown.size(), 1u);
  // Page data that cannot be read is a file that cannot be opened, not a shortage of memory.
  EXPECT_EQ(shown[0].text, QStringLiteral("%1 はサポートしていないファイル形式のため開くことができません。").arg(bad))
      << shown[0].text.toStdString();
}

TEST(ThumbCell, ReductionTable) {
  struct Case {
    int w, h;
    QSize reduced;
    double reduction;
  } cases[] = {{7000, 9900, {437, 618}, 16.0}, {1200, 800, {600, 400}, 2.0}, {600, 400, {600, 400}, 1.0},
               {511, 5000, {511, 5000}, 1.0}, {354330, 21600, {5536, 337}, 64.0}};
  for (const Case& c : cases) {
    double r = 0;
    EXPECT_EQ(CKL5Thumb::ReducedSize(c.w, c.h, r), c.reduced) << c.w << "x" << c.h;
    EXPECT_EQ(r, c.reduction) << c.w << "x" << c.h;
  }
}

TEST(ThumbCell, FitGeometry) {
  struct Case {
    int w, h, cw, ch;
    QRect draw;
  } cases[] = {
      {400, 200, 128, 128, QRect(1, 33, 128, 64)},   // landscape: full width, centred vertically
      {200, 400, 128, 128, QRect(33, 1, 64, 127)},   // portrait: full height, centred, one row less
      {300, 300, 128, 128, QRect(1, 1, 128, 127)},   // square
      {2000, 100, 64, 2, QRect(13, 1, 40, 2)},       // landscape, cell flatter still: full height
      {900, 1000, 64, 128, QRect(1, 30, 64, 70)},    // portrait, cell narrower still: full width
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitThumbRect(c.w, c.h, c.cw, c.ch).draw, c.draw) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
  EXPECT_TRUE(FitThumbRect(0, 10, 128, 128).draw.isNull());
}

struct Recorder : IThumbCellOwner {
  QStringList calls;
  void OnThumbLButtonDown(int id, const QPoint& p, Qt::KeyboardModifiers) override { Add("down", id, p); }
  void OnThumbLButtonUp(int id, const QPoint& p) override { Add("up", id, p); }
  void OnThumbMouseMove(int, const QPoint&, Qt::MouseButtons) override {}
  void OnThumbRButtonUp(int id, const QPoint& p) override { Add("rup", id, p); }
  void OnThumbPaint(int id, QPainter&) override { calls << QStringLiteral("paint%1").arg(id); }
  void Add(const char* what, int id, const QPoint& p) {
    calls << QStringLiteral("%1 %2 %3,%4").arg(QLatin1String(what)).arg(id).arg(p.x()).arg(p.y());
  }
};

TEST(ThumbCell, CacheFilePaintMappingAndMouse) {
  const QString dir = MakeTestDir(QStringLiteral("cell"));
  const QString path = WritePages(dir + QStringLiteral("/p.tif"), 1, 1200, 800);
  Recorder owner;
  QString cache;
  {
    CKL5Thumb cell(&owner, nullptr);
    cell.m_nId = 10003;
    cell.resize(128, 128);
    cell.show();
    ASSERT_EQ(cell.LoadThumbnail(path, 1), 0);
    cache = cell.m_strCacheFile;
    EXPECT_TRUE(cache.startsWith(GetTempWorkDirectory() + QStringLiteral("thumbs/")));
    EXPECT_TRUE(cache.endsWith(QStringLiteral(".bmp")));
    EXPECT_EQ(QImage(cache).size(), QSize(600, 400));
    EXPECT_EQ(cell.m_dReduction, 2.0);
    const QImage shot = cell.grab().toImage();
    EXPECT_TRUE(owner.calls.contains(QStringLiteral("paint10003")));
    EXPECT_EQ(cell.m_rcDraw, QRect(1, 23, 128, 85));
    // The page's line near its top shows at the thumbnail's top; above it the background.
    EXPECT_LT(std::min(shot.pixelColor(64, 23).lightness(), shot.pixelColor(64, 24).lightness()), 230);
    EXPECT_EQ(shot.pixelColor(64, 10), CKL5Thumb::kBackground);
    // The whole page maps onto the drawn thumbnail.
    EXPECT_EQ(cell.MapPageRectToThumb(QRect(0, 0, 1200, 800)), QRect(1, 23, 128, 85));

    QTest::mousePress(&cell, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(5, 6));
    QTest::mousePress(&cell, Qt::RightButton, {}, QPoint(7, 8));
    QTest::mouseRelease(&cell, Qt::RightButton, {}, QPoint(7, 8));
    EXPECT_TRUE(owner.calls.contains(QStringLiteral("down 10003 5,6")));
    EXPECT_TRUE(owner.calls.contains(QStringLiteral("up 10003 5,6")));
    EXPECT_TRUE(owner.calls.contains(QStringLiteral("rup 10003 7,8")));
    EXPECT_EQ(owner.calls.filter(QStringLiteral("7,8")).size(), 1);
  }
  EXPECT_FALSE(QFile::exists(cache));
  EXPECT_TRUE(QDir(GetTempWorkDirectory() + QStringLiteral("thumbs")).exists());

  // A page that cannot be read: the icon, no cache file, no paint call.
  owner.calls.clear();
  CKL5Thumb bad(&owner, nullptr);
  bad.resize(64, 64);
  EXPECT_EQ(bad.LoadThumbnail(dir + QStringLiteral("/missing.tif"), 1), 1);
  EXPECT_TRUE(bad.m_strCacheFile.isEmpty());
  bad.grab();
  EXPECT_TRUE(owner.calls.isEmpty());
}

}  // namespace
