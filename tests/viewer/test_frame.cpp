// The embedded frame as a host sees it: opening files, paging, zoom rules, turns, keys, and the
// thumbnail strip beside the view.
#include "viewer/imageframewnd.h"

#include "controls/readablecolor.h"

#include "imagefiles/pdfwriter.h"
#include "settings/appstate.h"
#include "viewer/imagefileview.h"
#include "viewer/imgviewer.h"
#include "viewer/thumb.h"
#include "viewer/thumbnailview.h"
#include "viewer/viewercommands.h"
#include "popupmenutest.h"
#include "viewertestsupport.h"
#include "viewer/viewerhost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace imaging;

namespace {

// A host window that records what the view reports.
class Host : public QWidget, public CMessageTarget {
 public:
  Host() {
    for (unsigned id : {WM_IMAGEFRAMEWND_CHANGEPAGE, WM_IMAGEFRAMEWND_CHANGEZOOM, WM_IMGVIEW_RBUTTONUP})
      OnMessage(id, [this, id](WPARAM w, LPARAM l) {
        received.push_back({id, w, l});
        return 0;
      });
  }
  QObject* MessageObject() override { return this; }
  struct Msg {
    unsigned id;
    WPARAM w;
    LPARAM l;
  };
  std::vector<Msg> received;
  const Msg* Last(unsigned id) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (it->id == id) return &*it;
    return nullptr;
  }
};

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    app.state().m_bThumbViewFileNameDlg = 1;
    host.resize(700, 500);
    frame = new CImageFrameWnd(&host, QRect(0, 0, 700, 500));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 30000));
    ASSERT_TRUE(frame->IsCreated());
    view = frame->ImageView();
    strip = frame->ThumbnailView();
  }
  CAppStateScope app;
  Host host;
  CImageFrameWnd* frame = nullptr;
  CImageFileView* view = nullptr;
  CThumbnailView* strip = nullptr;
};

TEST_F(Frame, OpensAFileReportsItsPagesAndKeepsZoomAndCornerWhilePaging) {
  const QString path = MakeTiff("three.tif", 3000, 2000, 1, 3);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  EXPECT_EQ(view->PageCount(), 3);
  ASSERT_NE(host.Last(WM_IMAGEFRAMEWND_CHANGEPAGE), nullptr);
  EXPECT_EQ(host.Last(WM_IMAGEFRAMEWND_CHANGEPAGE)->w, 1u);
  EXPECT_EQ(host.Last(WM_IMAGEFRAMEWND_CHANGEPAGE)->l, 3);
  EXPECT_EQ(host.Last(WM_IMAGEFRAMEWND_CHANGEZOOM)->w, 0u);
  EXPECT_EQ(view->SetZoom(50), 50);
  view->ScrollToCorner(4);
  EXPECT_EQ(view->GetScrollCorner(), 4);
  ASSERT_TRUE(view->GoToPage(2));
  EXPECT_EQ(view->Zoom(), 50);
  EXPECT_EQ(view->GetScrollCorner(), 4);
  EXPECT_EQ(host.Last(WM_IMAGEFRAMEWND_CHANGEPAGE)->w, 2u);
  EXPECT_FALSE(view->GoToPage(4));
  // A file that cannot be read fails; the host then shows bitmap 386.
  EXPECT_FALSE(view->OpenImageFile(QStringLiteral("/nonexistent.tif"), QStringLiteral("/nonexistent.tif")));
  EXPECT_TRUE(view->ShowBitmapResource(386));
  EXPECT_EQ(view->Canvas()->GetDisplayedSize(), QSize(425, 98));
  EXPECT_EQ(strip->ItemCount(), 0);
}

TEST_F(Frame, OpeningTheSamePathAtPageOneDoesNotReload) {
  const QString path = MakeTiff("again.tif", 800, 600, 1, 3);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  view->Canvas()->SelectAll();
  ASSERT_TRUE(view->OpenImageFile(path, path));
  EXPECT_EQ(view->Canvas()->Records().size(), 1u) << "nothing was loaded";
  ASSERT_TRUE(view->GoToPage(3));
  ASSERT_TRUE(view->OpenImageFile(path, path));
  EXPECT_EQ(view->CurrentPage(), 1);
  EXPECT_EQ(strip->ItemCount(), 3);
}

TEST_F(Frame, ZoomRulesAsATable) {
  const QString small = MakeTiff("small.tif", 300, 200, 1);
  const QString large = MakeTiff("large.tif", 60000, 40000, 1);
  struct Case {
    const char* what;
    QString path;
    int start;
    std::function<void(CImageFileView&)> act;
    int zoom;
  } cases[] = {
      {"zoom in from whole page on a page that fits at 100 %", small, 0, [](CImageFileView& v) { v.ZoomIn(); }, 0},
      {"zoom in from whole page stops where the page no longer fits", large, 0, [](CImageFileView& v) { v.ZoomIn(); }, 5},
      {"zoom in steps by 5", large, 20, [](CImageFileView& v) { v.ZoomIn(); }, 25},
      {"zoom in at 100 changes nothing", large, 100, [](CImageFileView& v) { v.ZoomIn(); }, 100},
      {"zoom out from whole page on a huge page goes to 1 %", large, 0, [](CImageFileView& v) { v.ZoomOut(); }, 1},
      {"zoom out to 0 or below is whole page", large, 5, [](CImageFileView& v) { v.ZoomOut(); }, 0},
      {"zoom out steps by 5", large, 50, [](CImageFileView& v) { v.ZoomOut(); }, 45},
      {"a zoom at which the page fits is whole page", small, 0, [](CImageFileView& v) { v.SetZoom(50); }, 0},
      {"101 is refused", large, 30, [](CImageFileView& v) { EXPECT_EQ(v.SetZoom(101), -1); }, 30},
      {"preset 25", large, 0, [](CImageFileView& v) { v.OnCommand(ID_ZOOM_25); }, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(view->OpenImageFile(c.path, c.path));
    view->SetZoom(c.start);
    c.act(*view);
    EXPECT_EQ(view->Zoom(), c.zoom);
    EXPECT_EQ(host.Last(WM_IMAGEFRAMEWND_CHANGEZOOM)->w, static_cast<WPARAM>(c.zoom));
  }
}

TEST_F(Frame, ViewOnlyTurnsArePerPageAndReappliedWhenThePageReturns) {
  const QString path = MakeTiff("turns.tif", 400, 200, 1, 3);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  ASSERT_TRUE(view->GoToPage(2));
  for (int i = 0; i < 3; ++i) view->OnCommand(ID_TURN_LEFT);
  EXPECT_EQ(view->TurnCode(2), 1);
  EXPECT_EQ(view->Canvas()->GetDisplayedSize(), QSize(200, 400));
  view->OnCommand(ID_TURN_RIGHT);
  EXPECT_EQ(view->TurnCode(2), 2);
  view->OnCommand(ID_TURN_180);
  EXPECT_EQ(view->TurnCode(2), 0);
  view->OnCommand(ID_TURN_RIGHT);
  ASSERT_TRUE(view->GoToPage(3));
  EXPECT_EQ(view->Canvas()->GetDisplayedSize(), QSize(400, 200));
  ASSERT_TRUE(view->GoToPage(2));
  EXPECT_EQ(view->Canvas()->GetDisplayedSize(), QSize(200, 400)) << "the turn is applied again";
}

TEST_F(Frame, KeysAreTakenOnlyWhenTheirConditionHolds) {
  const QString path = MakeTiff("keys.tif", 300, 200, 1);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  CImageFrameCore& core = frame->Core();
  EXPECT_FALSE(core.TranslateKey(Qt::Key_C, Qt::ControlModifier)) << "no selection: Ctrl+C passes on";
  view->SetZoom(100);
  EXPECT_TRUE(core.TranslateKey(Qt::Key_Plus, Qt::KeypadModifier));
  EXPECT_EQ(view->Zoom(), 0) << "a page that fits stays whole";
  view->Canvas()->SelectAll();
  EXPECT_TRUE(core.TranslateKey(Qt::Key_C, Qt::ControlModifier));
  EXPECT_TRUE(core.TranslateKey(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_FALSE(core.TranslateKey(Qt::Key_Z, Qt::ControlModifier)) << "no undo copy";
  EXPECT_GE(frame->minimumSize().width(), 300);
  EXPECT_GE(frame->minimumSize().height(), 200);
}

TEST_F(Frame, ShowingTheThumbnailsTwiceSwitchesOnce) {
  CImageFrameCore& core = frame->Core();
  ASSERT_EQ(core.m_bThumbnailsShown, 1);
  EXPECT_EQ(core.ShowThumbnails(false), 1);
  EXPECT_FALSE(strip->isVisible());
  EXPECT_EQ(core.ShowThumbnails(false), 1);
  EXPECT_EQ(core.ShowThumbnails(true), 1);
  EXPECT_TRUE(strip->isVisible());
}

TEST_F(Frame, AHundredPagesMakeCellsOnlyForTheItemsInView) {
  const QString path = MakeTiff("hundred.tif", 200, 280, 1, 100);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  ASSERT_EQ(strip->ItemCount(), 100);
  EXPECT_EQ(strip->ContentHeight(), 16824);
  const int visible = strip->viewport()->height() / 168 + 2;
  EXPECT_LE(strip->CellCount(), visible);
  EXPECT_GT(strip->CellCount(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(strip->Item(0).loaded && strip->Item(1).loaded, 30000);
  EXPECT_FALSE(strip->Item(50).loaded) << "out of view, not made";
  // Scrolled to the end: the last cells exist and are made, the first are gone.
  strip->verticalScrollBar()->setValue(strip->verticalScrollBar()->maximum());
  QTRY_VERIFY_WITH_TIMEOUT(strip->Item(99).loaded, 30000);
  EXPECT_EQ(strip->Item(0).cell, nullptr);
  EXPECT_LE(strip->CellCount(), visible);
}

// The wheel scrolls the strip up and down; with Shift it would scroll sideways, and the strip has
// no horizontal bar, so it stays where it is.
TEST_F(Frame, TheWheelScrollsTheStripOnlyWithoutShift) {
  const QString path = MakeTiff("wheel.tif", 200, 280, 1, 20);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  QScrollBar* bar = strip->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const struct {
    Qt::KeyboardModifiers mods;
    QPoint delta;
    bool moves;
  } cases[] = {
      {Qt::NoModifier, {0, -120}, true},
      {Qt::ShiftModifier, {0, -120}, false},
      {Qt::ShiftModifier, {-120, 0}, false},  // as platforms that turn a Shift turn sideways send it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mods.toInt());
    bar->setValue(0);
    const QPoint at(10, 10);
    QWheelEvent e(at, strip->viewport()->mapToGlobal(at), QPoint(), c.delta, Qt::NoButton, c.mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip->viewport(), &e);
    EXPECT_EQ(bar->value() > 0, c.moves);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
  }
}

TEST_F(Frame, ACellClickShowsItsPageAndTheFrameDragScrollsTheCanvas) {
  const QString path = MakeTiff("click.tif", 2000, 3000, 1, 3);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  QTRY_VERIFY_WITH_TIMEOUT(strip->Item(1).loaded, 30000);
  CThumb* second = strip->Item(1).cell;
  ASSERT_NE(second, nullptr);
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
  EXPECT_EQ(view->CurrentPage(), 2);
  EXPECT_EQ(host.Last(WM_IMAGEFRAMEWND_CHANGEPAGE)->w, 2u);
  EXPECT_TRUE(strip->Item(1).current);
  EXPECT_FALSE(strip->Item(0).current);
  // At whole page the frame covers the thumbnail and does not drag.
  second->repaint();
  EXPECT_NEAR(strip->Item(1).frame.width(), second->DrawnRect().width(), 2);
  EXPECT_NEAR(strip->Item(1).frame.height(), second->DrawnRect().height(), 2);
  QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, strip->Item(1).frame.center());
  EXPECT_EQ(strip->MouseState(), 2) << "no frame drag at whole page";
  QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, strip->Item(1).frame.center());
  view->SetZoom(50);
  second->repaint();
  const QRect frameRect = strip->Item(1).frame;
  ASSERT_FALSE(frameRect.isEmpty());
  const QPoint start = frameRect.center();
  const int before = view->Canvas()->VertPos();
  QTest::mousePress(second, Qt::LeftButton, Qt::NoModifier, start);
  EXPECT_EQ(strip->MouseState(), 1);
  QTest::mouseMove(second, start + QPoint(0, 10));
  QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 10));
  EXPECT_GT(view->Canvas()->VertPos(), before);
}

// The Menu key and Shift+F10 open the canvas's menu over its selection (in its middle without
// one) and the strip's menu over the current page's cell, not at the pointer; the open menus
// are in the accessibility tree with their entries.
TEST_F(Frame, KeysOpenTheCanvasAndStripMenusWhereTheKeyboardIs) {
  const QString path = MakeTiff("keys.tif", 600, 800, 1, 3);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  QTRY_VERIFY_WITH_TIMEOUT(strip->Item(2).loaded, 30000);
  strip->SetCurrentItem(1);
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host, 30000));
  CImgViewer* canvas = view->Canvas();
  QWidget* vp = canvas->viewport();
  QCursor::setPos(host.mapToGlobal(QPoint(2, 2)));
  for (MenuKey key : kMenuKeys) {
    SCOPED_TRACE(MenuKeyName(key));
    canvas->DeleteAllRecords();
    canvas->setFocus();
    PopupMenuSeen seen = PressMenuKey(canvas, key);
    ASSERT_TRUE(OpenAndInTheTree(seen, QStringLiteral("380")));
    EXPECT_TRUE(OpensAt(seen.geometry, vp->mapToGlobal(vp->rect().center())));
    canvas->SetTool(CImgViewer::TOOL_RECT);
    const QPoint a = vp->rect().center() + QPoint(20, 20), b = a + QPoint(80, 60);
    QTest::mousePress(vp, Qt::LeftButton, {}, a);
    QTest::mouseMove(vp, b);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
    ASSERT_TRUE(canvas->HasRegion());
    seen = PressMenuKey(canvas, key);
    ASSERT_TRUE(seen.opened);
    EXPECT_TRUE(OpensAt(seen.geometry, vp->mapToGlobal(QRect(a, b).center())));

    strip->setFocus();
    seen = PressMenuKey(strip, key);
    ASSERT_TRUE(OpenAndInTheTree(seen, QStringLiteral("318")));
    EXPECT_TRUE(OpensAt(seen.geometry, strip->viewport()->mapToGlobal(strip->CellRect(1).center())));
    EXPECT_EQ(strip->LastClickedId(), CThumbnailView::kFirstCellId + 1);
  }
}

TEST_F(Frame, OpensPdfAndJpegFilesPageByPage) {
  // A PDF of two pages of different sizes, written from a TIFF.
  const QString tiff = MakeTiff("pdfpages.tif", 800, 600, 1, 2, 1, [](CImgBitmap& b, int page) {
    if (page == 0) return;
    b.Allocate(400, 900, 1);
    b.m_nXResolution = b.m_nYResolution = 200;
  });
  const QString pdf = QFileInfo(tiff).absolutePath() + QStringLiteral("/pages.pdf");
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, nullptr, tiff, 1), 1);
  ASSERT_TRUE(view->OpenImageFile(pdf, pdf));
  EXPECT_EQ(view->PageCount(), 2);
  EXPECT_EQ(strip->ItemCount(), 2);
  EXPECT_EQ(view->Canvas()->Bitmap().Width(), 800u);
  ASSERT_TRUE(view->GoToPage(2));
  EXPECT_EQ(view->Canvas()->Bitmap().Width(), 400u);
  EXPECT_EQ(view->Canvas()->Bitmap().Height(), 900u);
  QTRY_VERIFY_WITH_TIMEOUT(strip->Item(1).loaded, 30000);
  ASSERT_NE(strip->Item(1).cell, nullptr);
  EXPECT_FALSE(strip->Item(1).cell->CacheFile().isEmpty());

  // A colour JPEG is one page.
  QImage photo(320, 200, QImage::Format_RGB32);
  photo.fill(QColor(200, 30, 30));
  const QString jpeg = QFileInfo(tiff).absolutePath() + QStringLiteral("/photo.jpg");
  ASSERT_TRUE(photo.save(jpeg, "JPG"));
  ASSERT_TRUE(view->OpenImageFile(jpeg, jpeg));
  EXPECT_EQ(view->PageCount(), 1);
  EXPECT_EQ(view->CurrentPage(), 1);
  EXPECT_EQ(view->Canvas()->Bitmap().BitsPerPixel(), 24);
  EXPECT_EQ(view->Canvas()->Bitmap().Width(), 320u);
  QTRY_VERIFY_WITH_TIMEOUT(strip->Item(0).loaded, 30000);
  EXPECT_FALSE(strip->Item(0).cell->CacheFile().isEmpty());
}

TEST_F(Frame, HighResolutionThumbnailsAverageWhatOrdinaryOnesSample) {
  // One-pixel stripes, reduced by 4: sampled they stay black, averaged they are mid grey.
  const auto stripes = [](const char* name) {
    return MakeTiff(name, 2400, 2400, 8, 1, 1, [](CImgBitmap& b, int) {
      for (uint32_t y = 0; y < b.Height(); ++y)
        for (uint32_t x = 0; x < b.Width(); ++x) b.Row(y)[x] = x % 2 ? 255 : 0;
    });
  };
  const QString path = stripes("stripes.tif");
  const auto centreGrey = [this] {
    const CThumb* cell = strip->Item(0).cell;
    if (!cell || !strip->Item(0).loaded) return -1;
    const QImage cache(cell->CacheFile());
    return cache.isNull() ? -1 : qGray(cache.pixel(cache.width() / 2, cache.height() / 2));
  };
  view->SetHostKind(1);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  QTRY_VERIFY_WITH_TIMEOUT(centreGrey() >= 0, 30000);
  EXPECT_EQ(centreGrey(), 0);
  EXPECT_TRUE(strip->OnCommand(ID_THUMB_HIGHRES));
  EXPECT_EQ(app.state().m_bDisplayHighResFileRenameThumb, 1);
  QTRY_VERIFY_WITH_TIMEOUT(centreGrey() >= 0, 30000);
  EXPECT_NEAR(centreGrey(), 127, 2);
  // The check-out view keeps its own switch; the preview has none.
  view->SetHostKind(2);
  const QString other = stripes("stripes2.tif");
  ASSERT_TRUE(view->OpenImageFile(other, other));
  QTRY_VERIFY_WITH_TIMEOUT(centreGrey() >= 0, 30000);
  EXPECT_EQ(centreGrey(), 0);
  view->SetHostKind(0);
  strip->OnCommand(ID_THUMB_HIGHRES);
  EXPECT_EQ(app.state().m_bDisplayHighResCheckoutThumb, 0);
  EXPECT_EQ(app.state().m_bDisplayHighResFileRenameThumb, 1);
}

TEST(Thumb, AHugePageIsReducedByPowersOfTwoUntilOneSideIsSmall) {
  CAppStateScope app;
  const QString huge = MakeTiff("huge.tif", 14000, 10000, 1);
  double reduction = 0;
  const QImage image = CThumb::MakeThumbnailImage(huge, 1, 0, &reduction);
  EXPECT_EQ(reduction, 16);
  EXPECT_EQ(image.size(), QSize(875, 625));
  const QString wide = MakeTiff("wide.tif", 5000, 900, 1);
  CThumb::MakeThumbnailImage(wide, 1, 0, &reduction);
  EXPECT_EQ(reduction, 1) << "900 pixels high: not reduced however wide";
}

TEST(Thumb, AThumbnailStillHeldIsNotOverwrittenByTheNext) {
  CAppStateScope app;
  const QString path = MakeTiff("held.tif", 1200, 1600, 1, 2, 1, [](imaging::CImgBitmap& b, int page) {
    if (page == 0) imaging::ImgFill(b, 0);  // page 1 black, page 2 white
  });
  double reduction = 0;
  const QImage first = CThumb::MakeThumbnailImage(path, 1, 0, &reduction);
  const QImage second = CThumb::MakeThumbnailImage(path, 2, 0, &reduction);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(qGray(first.pixel(10, 10)), 0);
  EXPECT_EQ(qGray(second.pixel(10, 10)), 255);
  EXPECT_EQ(qGray(CThumb::MakeThumbnailImage(path, 1, 0, &reduction).pixel(10, 10)), 0);
}

TEST_F(Frame, TheToolbarFallbackAndTheCommandRoute) {
  const QString path = MakeTiff("fallback.tif", 3000, 2000, 1, 4);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  view->SetOwner(nullptr);
  std::vector<int> pages;
  QStringList zooms;
  CViewerToolbarHook hook;
  hook.setPageBox = [&](int page) { pages.push_back(page); };
  hook.setZoomText = [&](const QString& text) { zooms << text; };
  SetViewerToolbarHook(hook);
  frame->OnZoomComboSelChange(3);
  EXPECT_EQ(view->Zoom(), 50);
  EXPECT_EQ(zooms.last(), QStringLiteral("50%"));
  frame->OnZoomComboEdited(QStringLiteral("250"));
  EXPECT_EQ(view->Zoom(), 100);
  frame->OnZoomComboEdited(QStringLiteral("-3"));
  EXPECT_EQ(view->Zoom(), 100);
  frame->OnZoomComboSelChange(0);
  EXPECT_EQ(zooms.last(), QStringLiteral("全体表示"));
  frame->OnPageBoxEdited(QStringLiteral("9"));
  EXPECT_EQ(view->CurrentPage(), 4);
  frame->OnPageBoxEdited(QStringLiteral("0"));
  EXPECT_EQ(view->CurrentPage(), 1);
  EXPECT_EQ(pages.back(), 1);
  frame->OnPageBoxEdited(QStringLiteral("1"));
  EXPECT_EQ(pages.back(), 1) << "the same page only rewrites the box";
  SetViewerToolbarHook(CViewerToolbarHook());
  // On a host's route the frame answers for the viewer's commands.
  EXPECT_TRUE(RouteCommand({frame}, ID_PAGE_NEXT));
  EXPECT_EQ(view->CurrentPage(), 2);
  EXPECT_TRUE(RouteUpdate({frame}, ID_PAGE_LAST).IsEnabled());
  EXPECT_FALSE(RouteUpdate({frame}, ID_EDIT_UNDO).IsEnabled());
  EXPECT_FALSE(RouteCommand({frame}, 12345));
}

// Page numbers and the frames around the cells lie on the strip's face: black on the usual
// face, as always, and white on a dark scheme's, where black would not show.
TEST_F(Frame, ThumbnailNumbersAndFramesStandOutOnTheFace) {
  const QString path = MakeTiff("numbers.tif", 200, 280, 1, 2);
  ASSERT_TRUE(view->OpenImageFile(path, path));
  ASSERT_TRUE(strip->Item(0).current);
  QPalette dark = host.palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
    dark.setColor(role, QColor(0x35, 0x35, 0x35));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    dark.setColor(role, Qt::white);
  dark.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
  dark.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
  const struct {
    const char* name;
    QPalette palette;
  } cases[] = {{"usual", host.palette()}, {"dark", dark}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.setPalette(c.palette);
    const QRect cell = strip->CellRect(0);
    const QImage img = strip->viewport()->grab().toImage();
    const QColor face = strip->palette().color(QPalette::Button);
    ASSERT_EQ(img.pixelColor(cell.left() + 60, cell.top() - 10), face);
    for (int outside : {2, 3}) {  // the cell's frame and the current cell's
      const QColor line = img.pixelColor(cell.center().x(), cell.top() - outside);
      if (IsDarkScheme(c.palette))
        EXPECT_GE(ContrastRatio(line, face), kReadableContrast) << outside;
      else
        EXPECT_EQ(line, QColor(Qt::black)) << outside;
    }
    double most = 1.0;
    for (int y = cell.top() - 20; y < cell.top() - 3; ++y)
      for (int x = cell.left() + 2; x < cell.left() + 30; ++x) most = std::max(most, ContrastRatio(img.pixelColor(x, y), face));
    EXPECT_GE(most, kReadableContrast) << "page number";
  }
}

}  // namespace
