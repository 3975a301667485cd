#include "editor/viewtiff.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <memory>

#include "editor/kl5tiffdoc.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/uiservices.h"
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

}  // namespace
