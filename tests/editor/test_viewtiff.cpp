#include "editor/viewtiff.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <memory>

#include "editor/kl5thumb.h"
#include "editor/kl5tiffdoc.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/uiservices.h"
#include "scaledscreen.h"
#include "settings/appstate.h"
#include "testsupport.h"

using namespace imaging;

namespace {

TEST(ViewTiff, ZoomBoxText) {
  const std::pair<const char*, int> cases[] = {{"", 0}, {"0", 0}, {"250", 100}, {"-20", 0}, {"75%", 75}, {"99999", 100}};
  for (const auto& [text, zoom] : cases) EXPECT_EQ(CViewTIFF::ParseZoomText(QString::fromLatin1(text)), zoom) << text;
}

TEST(ViewTiff, Title) {
  EXPECT_EQ(CViewTIFF::FormatTitle(QStringLiteral("/x/plan.tif"), 4000, 2000, 0, QStringLiteral("白黒"), 3, true),
            QStringLiteral("plan.tif (254.0 x 127.0mm)@400dpi 白黒 3page"));
  EXPECT_TRUE(CViewTIFF::FormatTitle(QStringLiteral("a.pdf"), 200, 200, 200, QString(), 1, false).endsWith(QStringLiteral("編集不可")));
}

struct ViewFixture : ::testing::Test {
  CScriptedUIServices ui;
  std::unique_ptr<CKL5TIFFDoc> doc;
  std::unique_ptr<CViewTIFF> view;
  void SetUp() override {
    SetUIServices(&ui);
    const QString dir = MakeTestDir(QStringLiteral("view"));
    const QString path = dir + QStringLiteral("/p.tif");
    for (int k = 1; k <= 3; ++k) {
      CImgBitmap b;
      ASSERT_EQ(b.Allocate(800, 600, 1), IMG_SUCCESS);
      b.m_nXResolution = b.m_nYResolution = 200;
      for (int x = 0; x < 800; ++x) ImgPutPixel(b, 300, x, 0);  // a 1-pixel line across
      ImgPutPixel(b, 10, 20 + k, 0);
      ASSERT_EQ(ImgSaveFile(path, b, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{k, SAVE_PAGE_AT}), IMG_SUCCESS);
    }
    doc = std::make_unique<CKL5TIFFDoc>();
    doc->SetAutoDelete(false);
    ASSERT_TRUE(doc->OnOpenDocument(path));
    view = std::make_unique<CViewTIFF>();
    view->resize(400, 300);
    doc->AddView(view.get());
    view->show();
    view->OnInitialUpdate();
  }
  void TearDown() override {
    view.reset();
    doc.reset();
    SetUIServices(nullptr);
  }
  QImage Grab() { return view->Area()->viewport()->grab().toImage(); }
};

TEST_F(ViewFixture, PagingStopsAtTheEnds) {
  EXPECT_EQ(doc->m_nCurrentPage, 1);
  EXPECT_FALSE(RouteUpdate({view.get()}, ID_PAGE_PREV).IsEnabled());
  EXPECT_TRUE(RouteCommand({view.get()}, ID_PAGE_LAST));
  EXPECT_EQ(doc->m_nCurrentPage, 3);
  EXPECT_FALSE(RouteUpdate({view.get()}, ID_PAGE_NEXT).IsEnabled());
  view->LoadPage(4);
  view->LoadPage(0);
  EXPECT_EQ(doc->m_nCurrentPage, 3);
  EXPECT_EQ(ImgGetPixel(doc->m_bitmap, 10, 23), RGBREF(0, 0, 0));
  EXPECT_TRUE(RouteCommand({view.get()}, ID_PAGE_PREV));
  EXPECT_EQ(doc->m_nCurrentPage, 2);
  EXPECT_TRUE(doc->GetTitle().startsWith(QStringLiteral("p.tif (101.6 x 76.2mm)@200dpi")));
}

TEST_F(ViewFixture, ZoomRulesAndPixelsAtFullSize) {
  EXPECT_EQ(view->m_nZoom, 0);
  EXPECT_FALSE(view->HasScrollBar());
  EXPECT_FALSE(RouteUpdate({view.get()}, ID_ZOOM_OUT).IsEnabled());
  view->SetZoom(100);
  EXPECT_EQ(view->m_nZoom, 100);
  EXPECT_TRUE(view->HasScrollBar());
  view->Area()->horizontalScrollBar()->setValue(0);
  view->Area()->verticalScrollBar()->setValue(0);
  const QImage shot = Grab();
  EXPECT_EQ(shot.pixelColor(21, 10), QColor(Qt::black));
  EXPECT_EQ(shot.pixelColor(22, 10), QColor(Qt::white));
  // A zoom at which the page fits is shown as the fit view.
  view->SetZoom(10);
  EXPECT_EQ(view->m_nZoom, 0);
  // Zoom in from the fit view stops at the first step that needs a scroll bar.
  view->ZoomIn();
  EXPECT_TRUE(view->HasScrollBar());
  EXPECT_LT(view->m_nZoom, 100);
  view->ZoomOut();
  view->ZoomOut();
  EXPECT_EQ(view->m_nZoom, 0);
}

TEST_F(ViewFixture, ThinLineSurvivesReduction) {
  view->m_nDisplayMode = DISPLAY_MODE_FINE_LINE;
  view->FitToWindow();  // 400/800: the page is halved
  const QImage shot = Grab();
  const int row = static_cast<int>(300 * view->m_dScale);
  bool black = false;
  for (int y = row - 1; y <= row + 1; ++y) black |= shot.pixelColor(100, y).lightness() < 128;
  EXPECT_TRUE(black);
}

TEST_F(ViewFixture, ZoomRectangle) {
  // A band of 9 window pixels or less is a click: one zoom-in step.
  view->ZoomToRect(QRect(100, 100, static_cast<int>(9 / view->m_dScale), 2));
  const int clicked = view->m_nZoom;
  view->FitToWindow();
  view->ZoomIn();
  EXPECT_EQ(clicked, view->m_nZoom);
  // A band wider than the window even at 100 % gives its fitting zoom; a small one stops at 100 %.
  view->FitToWindow();
  view->ZoomToRect(QRect(0, 0, 800, 300));
  EXPECT_EQ(view->m_nZoom, static_cast<int>(double(view->Area()->viewport()->width() + 1) / 800 * 100));
  view->FitToWindow();
  view->ZoomToRect(QRect(300, 200, 40, 30));
  EXPECT_EQ(view->m_nZoom, 100);
  EXPECT_TRUE(view->GetVisiblePageRect().contains(QPoint(320, 215)));
}

// Neighbouring device columns of `row` that differ, counted apart for even and odd columns.
std::pair<int, int> ColumnChanges(const QImage& shot, int row, int x0, int x1) {
  int even = 0, odd = 0;
  for (int x = x0 + 1; x < x1; ++x)
    if (shot.pixel(x - 1, row) != shot.pixel(x, row)) ++(x % 2 ? odd : even);
  return {even, odd};
}

// The editor's page is drawn at the screen's own pixels: a page of 1-pixel columns shown at one
// page pixel per device pixel changes on every device column, odd and even (drawn at widget pixels
// and stretched, each column would show twice). Its thumbnails likewise: grey ramps reduced into a
// cell change on odd device columns too.
TEST(ScaledScreens, EditorPageAndThumbnailShowPagesAtTheScreensOwnPixels) {
  RunCurrentTestScaled({QStringLiteral("1.5"), QStringLiteral("2")});
  const qreal ratio = ScreenScale();
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const QString dir = MakeTestDir(QStringLiteral("scaled"));
  const QString columns = dir + QStringLiteral("/columns.tif"), ramps = dir + QStringLiteral("/ramps.tif");
  {
    CImgBitmap b;
    ASSERT_EQ(b.Allocate(1600, 600, 1), IMG_SUCCESS);
    b.m_nXResolution = b.m_nYResolution = 200;
    for (uint32_t y = 0; y < b.Height(); ++y)
      for (uint32_t x = 1; x < b.Width(); x += 2) ImgPutPixel(b, y, x, 0);
    ASSERT_EQ(ImgSaveFile(columns, b, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}), IMG_SUCCESS);
    CImgBitmap grey;
    ASSERT_EQ(grey.Allocate(1200, 800, 8), IMG_SUCCESS);
    grey.Palette() = GrayRamp();
    for (uint32_t y = 0; y < grey.Height(); ++y)
      for (uint32_t x = 0; x < grey.Width(); ++x) grey.Row(y)[x] = static_cast<uint8_t>(x);
    ASSERT_EQ(ImgSaveFile(ramps, grey, FILE_TIF_PACKBITS, 8, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}),
              IMG_SUCCESS);
  }
  {
    CKL5TIFFDoc doc;
    doc.SetAutoDelete(false);
    ASSERT_TRUE(doc.OnOpenDocument(columns));
    CViewTIFF view;
    view.resize(400, 300);
    doc.AddView(&view);
    view.show();
    view.OnInitialUpdate();
    view.SetZoom(qRound(100 / ratio));
    view.Area()->horizontalScrollBar()->setValue(0);
    view.Area()->verticalScrollBar()->setValue(0);
    const QImage shot = view.Area()->viewport()->grab().toImage();
    ASSERT_EQ(shot.width(), qRound(view.Area()->viewport()->width() * ratio));
    const auto [even, odd] = ColumnChanges(shot, shot.height() / 2, 16, shot.width() - 16);
    // Whole percents give one page pixel per device pixel at 200 %, and within a column in a hundred at 150 %.
    EXPECT_GE(even + odd, (shot.width() - 33) * 99 / 100) << "even " << even << ", odd " << odd;
  }
  {
    CKL5Thumb cell(nullptr, nullptr);
    cell.resize(128, 128);
    cell.show();
    ASSERT_EQ(cell.LoadThumbnail(ramps, 1), 0);
    const QImage thumb = cell.grab().toImage();
    const auto [even, odd] = ColumnChanges(thumb, thumb.height() / 2, 8, thumb.width() - 8);
    EXPECT_GT(even, 10);
    EXPECT_GT(odd, 10);
  }
  SetUIServices(nullptr);
}

}  // namespace
