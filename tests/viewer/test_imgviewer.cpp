// The image canvas on a real widget: fit, zoom, scrolling, wheel, orientation.
#include "viewer/imgviewer.h"

#include "scaledscreen.h"
#include "settings/appstate.h"
#include "viewer/thumb.h"
#include "viewertestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>

using namespace imaging;

namespace {

class Canvas : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas.resize(400, 300);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, 30000));
  }
  void Wheel(int delta, Qt::KeyboardModifiers mods) {
    const QPoint at(100, 100);
    QWheelEvent e(at, canvas.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas.viewport(), &e);
  }
  CAppStateScope app;
  CImgViewer canvas;
};

TEST_F(Canvas, FitShowsTheWholePageWithoutBarsAndTheWheelDoesNotScroll) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("fit.tif", 2000, 3000, 1), 1));
  EXPECT_EQ(canvas.ZoomPercent(), 0);
  EXPECT_FALSE(canvas.HasHorzBar());
  EXPECT_FALSE(canvas.HasVertBar());
  EXPECT_DOUBLE_EQ(canvas.ZoomFactor(), 0.1);
  EXPECT_EQ(canvas.GetVisibleImageRect(), QRect(0, 0, 2000, 3000));
  Wheel(-120, Qt::NoModifier);
  EXPECT_EQ(canvas.VertPos(), 0);
}

// A Tab stop shows the focus: with the keyboard focus the canvas draws a frame inside its
// edge, without it the edge is the plain background.
TEST_F(Canvas, ShowsAFrameWhileItHasTheFocus) {
  QApplication::setActiveWindow(&canvas);
  auto edge = [&] {
    const QImage shot = canvas.viewport()->grab().toImage();
    int marked = 0;
    for (int x = 0; x < shot.width(); ++x)
      for (int y : {1, 2})
        if (shot.pixelColor(x, y) != QColor(128, 150, 192)) ++marked;
    return marked;
  };
  canvas.clearFocus();
  EXPECT_EQ(edge(), 0);
  canvas.setFocus(Qt::TabFocusReason);
  QTest::keyClick(&canvas, Qt::Key_Tab);  // the focus stays: the canvas is the window's only stop
  ASSERT_TRUE(canvas.hasFocus());
  EXPECT_GT(edge(), canvas.viewport()->width() / 2);
}

// The focus frame stays at the edge while the page scrolls under it: after wheel notches (down
// and, with Shift, sideways) and arrow clicks on both bars, what reached the screen holds the
// whole frame along the edge and no copy of it across the page.
TEST_F(Canvas, ThePageScrollsUnderAFrameThatStaysAtTheEdge) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("scrolled.tif", 3000, 4000, 1), 1));
  canvas.SetZoom(100, false);
  ASSERT_TRUE(canvas.HasHorzBar() && canvas.HasVertBar());
  QApplication::setActiveWindow(&canvas);
  canvas.setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(canvas.hasFocus());
  QCoreApplication::processEvents();
  const auto step = [&](const std::function<void()>& scroll) {
    const QPoint before(canvas.HorzPos(), canvas.VertPos());
    scroll();
    EXPECT_NE(QPoint(canvas.HorzPos(), canvas.VertPos()), before);
    QCoreApplication::processEvents();  // painted and on screen before the next step
  };
  for (int i = 0; i < 3; ++i) step([&] { Wheel(-120, Qt::NoModifier); });
  for (int i = 0; i < 2; ++i) step([&] { Wheel(-120, Qt::ShiftModifier); });
  for (int i = 0; i < 3; ++i) step([&] { canvas.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
  for (int i = 0; i < 2; ++i) step([&] { canvas.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); });
  step([&] { Wheel(120, Qt::NoModifier); });

  // The screen's copy of the window, not a fresh rendering of the widget.
  const QRect area = canvas.viewport()->geometry();
  const QImage shot =
      canvas.screen()->grabWindow(canvas.winId(), area.x(), area.y(), area.width(), area.height()).toImage();
  ASSERT_EQ(shot.size(), area.size());
  const QRgb frame = canvas.palette().color(QPalette::Highlight).rgb();
  const auto marked = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFF) == (frame & 0xFFFFFF); };
  const int w = shot.width(), h = shot.height(), band = 5;
  int inside = 0;
  for (int y = band; y < h - band; ++y)
    for (int x = band; x < w - band; ++x) inside += marked(x, y);
  EXPECT_EQ(inside, 0);
  // Each side has a line of the frame's colour along its whole length.
  const auto wholeRow = [&](int y) {
    for (int x = band; x < w - band; ++x)
      if (!marked(x, y)) return false;
    return true;
  };
  const auto wholeColumn = [&](int x) {
    for (int y = band; y < h - band; ++y)
      if (!marked(x, y)) return false;
    return true;
  };
  const auto anyOf = [](int from, int to, const std::function<bool(int)>& line) {
    for (int i = from; i < to; ++i)
      if (line(i)) return true;
    return false;
  };
  EXPECT_TRUE(anyOf(0, band, wholeRow));
  EXPECT_TRUE(anyOf(h - band, h, wholeRow));
  EXPECT_TRUE(anyOf(0, band, wholeColumn));
  EXPECT_TRUE(anyOf(w - band, w, wholeColumn));
}

TEST_F(Canvas, ZoomKeepsTheScrollProportionOrThePositionWhenAsked) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("zoom.tif", 2000, 3000, 1), 1));
  canvas.SetZoom(50, false);
  ASSERT_TRUE(canvas.HasHorzBar() && canvas.HasVertBar());
  // From fit there was nothing to scroll: the middle.
  EXPECT_EQ(canvas.HorzPos(), canvas.HorzRange() / 2);
  EXPECT_EQ(canvas.VertPos(), canvas.VertRange() / 2);
  const int viewW = canvas.viewport()->width(), viewH = canvas.viewport()->height();
  EXPECT_EQ(canvas.HorzRange(), 1000 - viewW);
  EXPECT_EQ(canvas.VertRange(), 1500 - viewH);
  canvas.ScrollTo(canvas.HorzRange() / 4, 0);
  const double proportion = double(canvas.HorzPos()) / canvas.HorzRange();
  canvas.SetZoom(100, false);
  EXPECT_NEAR(double(canvas.HorzPos()) / canvas.HorzRange(), proportion, 0.01);
  EXPECT_EQ(canvas.VertPos(), 0);
  const QPoint before(canvas.HorzPos(), canvas.VertPos());
  canvas.SetZoom(90, true);
  EXPECT_EQ(QPoint(canvas.HorzPos(), canvas.VertPos()), before);
  // The visible rectangle in page pixels follows the scroll position.
  const QRect vis = canvas.GetVisibleImageRect();
  EXPECT_EQ(vis.left(), static_cast<int>(canvas.HorzPos() / 0.9));
  EXPECT_EQ(vis.width(), static_cast<int>(double(viewW) / 1800 * 2000));
  EXPECT_EQ(canvas.ClientToImage(QPoint(9, 0)).x(), static_cast<int>((9 + canvas.HorzPos()) / 0.9));
}

TEST_F(Canvas, CtrlWheelStepsByFiveStopsAtOneHundredAndFallsBackToFit) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("wheel.tif", 1000, 1000, 1), 1));
  canvas.SetZoom(100, false);
  Wheel(120, Qt::ControlModifier);
  EXPECT_EQ(canvas.ZoomPercent(), 100);
  Wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(canvas.ZoomPercent(), 95);
  // Without Ctrl the wheel scrolls by its distance.
  const int y = canvas.VertPos();
  Wheel(-120, Qt::NoModifier);
  EXPECT_EQ(canvas.VertPos(), std::min(canvas.VertRange(), y + 120));
  // A page that fits at 25 % takes the whole-page view instead.
  canvas.SetZoom(30, false);
  Wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(canvas.ZoomPercent(), 0);
  EXPECT_FALSE(canvas.HasHorzBar() || canvas.HasVertBar());
}

TEST_F(Canvas, APageWiderThanTheBarsCountScrollsItsWholeWidth) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("wide.tif", 70000, 200, 1), 1));
  canvas.SetZoom(100, false);
  EXPECT_EQ(canvas.HorzShift(), 2);
  EXPECT_LE(canvas.horizontalScrollBar()->maximum(), 32767);
  canvas.horizontalScrollBar()->setValue(canvas.horizontalScrollBar()->maximum());
  EXPECT_EQ(canvas.HorzPos(), canvas.HorzRange());
  EXPECT_EQ(canvas.HorzRange(), 70000 - canvas.viewport()->width());
  EXPECT_EQ(canvas.GetVisibleImageRect().right(), 69999);
}

TEST_F(Canvas, AQuarterTurnedPageFitsAndScrollsWithItsSidesSwapped) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("turned.tif", 3000, 1000, 1, 1, 6), 1));
  EXPECT_EQ(canvas.GetDisplayedSize(), QSize(1000, 3000));
  EXPECT_DOUBLE_EQ(canvas.ZoomFactor(), 0.1);
  canvas.SetZoom(100, false);
  EXPECT_EQ(canvas.VertRange(), 3000 - canvas.viewport()->height());
  EXPECT_EQ(canvas.HorzRange(), 1000 - canvas.viewport()->width());
}

// The scan preview shows its page while the scanner reads the next sheet ahead.
TEST_F(Canvas, ThePageIsPaintedWhileTheDeviceIsBusy) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("busy.tif", 200, 150, 1, 1, 1, [](CImgBitmap& b, int) {
    ImgFill(b, 0);
  }), 1));
  canvas.SetZoom(100, false);
  app.state().m_bDeviceBusy = 1;
  const QImage busy = canvas.viewport()->grab().toImage();
  app.state().m_bDeviceBusy = 0;
  EXPECT_GT(canvas.Renderer().TilesRendered(), 0);
  EXPECT_EQ(qGray(busy.pixel(50, 50)), 0);                   // the page
  EXPECT_EQ(busy.pixel(300, 250), qRgb(128, 150, 192));      // the background around it
  EXPECT_EQ(busy, canvas.viewport()->grab().toImage());
}

TEST_F(Canvas, AColourPageBringsItsReducedCopyFromTheLoad) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("colour.tif", 4000, 3000, 24, 1, 1, [](CImgBitmap& b, int) {
    ImgFill(b, RGBREF(0, 0, 255));
  }), 1));
  EXPECT_EQ(canvas.Renderer().ReducedCopySize(), QSize(1000, 750));
  canvas.viewport()->repaint();
  EXPECT_EQ(canvas.viewport()->grab().toImage().pixel(canvas.viewport()->width() / 2, 100), qRgb(0, 0, 255));
}

TEST_F(Canvas, AFailedLoadKeepsTheShownPage) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("keep.tif", 500, 600, 1), 1));
  EXPECT_FALSE(canvas.LoadFile(QStringLiteral("/nonexistent/x.tif"), 1));
  EXPECT_TRUE(canvas.HasPage());
  EXPECT_EQ(canvas.GetDisplayedSize(), QSize(500, 600));
}

}  // namespace

namespace {
// Neighbouring device columns of `row` that differ, counted apart for even and odd columns.
std::pair<int, int> ColumnChanges(const QImage& shot, int row, int x0, int x1) {
  int even = 0, odd = 0;
  for (int x = x0 + 1; x < x1; ++x)
    if (shot.pixel(x - 1, row) != shot.pixel(x, row)) ++(x % 2 ? odd : even);
  return {even, odd};
}
}  // namespace

// The canvas (the preview's and the file-name tool's page) draws the page at the screen's own
// pixels: a page of 1-pixel columns shown at one page pixel per device pixel changes on every
// device column, odd and even. Drawn at widget pixels and stretched, each column would show twice.
// Its thumbnails likewise: a page of grey ramps reduced into a cell changes on odd device columns too.
TEST(ScaledScreens, CanvasAndThumbnailShowPagesAtTheScreensOwnPixels) {
  RunCurrentTestScaled({QStringLiteral("1.5"), QStringLiteral("2")});
  CAppStateScope app;
  const qreal ratio = ScreenScale();
  const QString columns = MakeTiff("columns.tif", 1600, 600, 1, 1, 1, [](CImgBitmap& b, int) {
    for (uint32_t y = 0; y < b.Height(); ++y)
      for (uint32_t x = 1; x < b.Width(); x += 2) ImgPutPixel(b, y, x, 0);
  });
  CImgViewer canvas;
  canvas.resize(400, 300);
  canvas.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, 30000));
  ASSERT_TRUE(canvas.LoadFile(columns, 1));
  canvas.SetZoom(qRound(100 / ratio), false);
  const QImage shot = canvas.viewport()->grab().toImage();
  ASSERT_EQ(shot.width(), qRound(canvas.viewport()->width() * ratio));
  const auto [even, odd] = ColumnChanges(shot, shot.height() / 2, 16, shot.width() - 16);
  // Whole percents give one page pixel per device pixel at 200 %, and within a column in a hundred at 150 %.
  EXPECT_GE(even + odd, (shot.width() - 33) * 99 / 100) << "even " << even << ", odd " << odd;

  const QString ramp = MakeTiff("ramp.tif", 1200, 800, 8, 1, 1, [](CImgBitmap& b, int) {
    for (uint32_t y = 0; y < b.Height(); ++y)
      for (uint32_t x = 0; x < b.Width(); ++x) b.Row(y)[x] = static_cast<uint8_t>(x);
  });
  CThumb cell(nullptr, 1, 0, nullptr);
  cell.resize(128, 128);
  cell.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell, 30000));
  ASSERT_EQ(cell.BuildThumbFile(ramp, 1), 0);
  const QImage thumb = cell.grab().toImage();
  const auto [thumbEven, thumbOdd] = ColumnChanges(thumb, thumb.height() / 2, 8, thumb.width() - 8);
  EXPECT_GT(thumbEven, 10);
  EXPECT_GT(thumbOdd, 10);
}
