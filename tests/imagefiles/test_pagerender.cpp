// Screen rendering of pages: orientations, the display modes, and tiles kept per zoom.
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/pagerender.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace imaging;

namespace {
// A 1-bit page W x H with one black pixel at stored (0, 0).
CImgBitmap CornerPage(uint32_t w, uint32_t h, int orientation) {
  CImgBitmap b;
  b.Allocate(w, h, 1);
  ImgPutPixel(b, 0, 0, 0);
  b.m_nViewPerspective = orientation;
  return b;
}
}  // namespace

TEST(PageRender, EveryOrientationShowsTheStoredCornerWhereTheTagPutsIt) {
  struct Case {
    int orientation;
    QSize shown;
    QPoint black;
  } cases[] = {
      {1, {4, 2}, {0, 0}},  // as stored
      {2, {4, 2}, {3, 0}},  // mirrored left to right
      {3, {4, 2}, {3, 1}},  // turned half round
      {4, {4, 2}, {0, 1}},  // mirrored top to bottom
      {6, {2, 4}, {1, 0}},  // row 0 on the right, column 0 on top
      {8, {2, 4}, {0, 3}},  // row 0 on the left, column 0 at the bottom
      {5, {2, 4}, {0, 0}},  // transposed
      {7, {2, 4}, {1, 3}},  // transposed the other way
  };
  for (const Case& c : cases) {
    const CImgBitmap b = CornerPage(4, 2, c.orientation);
    ASSERT_EQ(ShownPageSize(b), c.shown) << c.orientation;
    const QImage img = RenderShown(b, QRect(QPoint(0, 0), c.shown), c.shown, DISPLAY_GRAY_SCALE);
    ASSERT_EQ(img.size(), c.shown);
    for (int y = 0; y < c.shown.height(); ++y)
      for (int x = 0; x < c.shown.width(); ++x)
        EXPECT_EQ(qGray(img.pixel(x, y)) == 0, QPoint(x, y) == c.black) << "orientation " << c.orientation << " at " << x << "," << y;
  }
}

TEST(PageRender, HighResolutionCountsEveryPixelOfAColourBlock) {
  CImgBitmap b;
  b.Allocate(64, 64, 24);
  ImgPutPixel(b, 1, 1, 0);  // one black pixel the 4 x 4 samples of an 8 x 8 block miss
  auto pixel = [&](int flags) { return qGray(ImgRender(b, QRect(0, 0, 64, 64), QSize(8, 8), flags).pixel(0, 0)); };
  EXPECT_EQ(pixel(DisplayFlagsOf(DISPLAY_MODE_GRADATION, false)), 255);
  EXPECT_EQ(pixel(DisplayFlagsOf(DISPLAY_MODE_FINE_LINE, false)), 255);
  EXPECT_EQ(pixel(DisplayFlagsOf(DISPLAY_MODE_GRADATION, true)), 63 * 255 / 64);
  EXPECT_EQ(pixel(DisplayFlagsOf(DISPLAY_MODE_FINE_LINE, true)), 0) << "fine lines keep the darkest pixel";
}

TEST(PageRender, SampledReductionsOfGreyAndColourPages) {
  // A uniform page renders as its colour at any ratio and in both modes; a black pixel on the
  // first pixel of a block (always sampled) shows in fine lines only.
  CImgBitmap colour;
  colour.Allocate(997, 701, 24);
  ImgFill(colour, RGBREF(200, 100, 50));
  CImgBitmap palette;
  palette.Allocate(997, 701, 8);
  palette.Palette()[7] = RGBQUAD{50, 100, 200, 0};
  for (uint32_t y = 0; y < 701; ++y) std::fill_n(palette.Row(y), 997, uint8_t{7});
  for (CImgBitmap* page : {&colour, &palette}) {
    ImgPutPixel(*page, 0, 0, 0);
    for (const QSize size : {QSize(997, 701), QSize(333, 234), QSize(100, 70), QSize(7, 5)}) {
      for (const int mode : {DISPLAY_MODE_GRADATION, DISPLAY_MODE_FINE_LINE}) {
        const QImage img = ImgRender(*page, QRect(0, 0, 997, 701), size, DisplayFlagsOf(mode, false));
        ASSERT_EQ(img.size(), size);
        EXPECT_EQ(img.pixel(size.width() - 1, size.height() - 1), qRgb(200, 100, 50)) << size.width();
        const QRgb corner = img.pixel(0, 0);
        if (mode == DISPLAY_MODE_FINE_LINE) {
          EXPECT_EQ(corner, qRgb(0, 0, 0)) << size.width();
        } else {
          EXPECT_NE(corner, qRgb(200, 100, 50)) << size.width() << ": the black sample counts";
        }
      }
    }
  }
}

namespace {
// A colour page of 40 x 40 blocks of different colours, with one dark pixel inside a block.
CImgBitmap BlockPage() {
  CImgBitmap b;
  b.Allocate(1000, 800, 24);
  for (uint32_t y = 0; y < 800; ++y)
    for (uint32_t x = 0; x < 1000; ++x) {
      uint8_t* p = b.Row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x / 40 * 10), p[1] = static_cast<uint8_t>(y / 40 * 12), p[2] = 200;
    }
  ImgPutPixel(b, 17, 13, RGBREF(0, 0, 10));
  return b;
}

QImage Painted(CPageRenderer& r, const QSize& scaled, int flags) {
  QImage screen(scaled, QImage::Format_RGB32);
  QPainter p(&screen);
  r.Paint(p, scaled, QPoint(0, 0), screen.rect(), flags);
  return screen;
}
}  // namespace

TEST(PageRender, MuchReducedViewsComeFromAReducedCopyThatMatchesThePage) {
  const CImgBitmap page = BlockPage();
  for (const int flags : {DisplayFlagsOf(DISPLAY_MODE_GRADATION, false), DisplayFlagsOf(DISPLAY_MODE_FINE_LINE, false),
                          DisplayFlagsOf(DISPLAY_MODE_GRADATION, true), DisplayFlagsOf(DISPLAY_MODE_FINE_LINE, true)}) {
    CPageRenderer r;
    r.SetPage(&page);
    const QImage direct = ImgRender(page, QRect(0, 0, 1000, 800), QSize(25, 20), flags);
    const QImage viaCopy = Painted(r, QSize(25, 20), flags);
    ASSERT_EQ(r.ReducedCopySize(), QSize(250, 200)) << flags;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 25; ++x) {
        const QRgb a = direct.pixel(x, y), b = viaCopy.pixel(x, y);
        EXPECT_NEAR(qRed(a), qRed(b), 1) << flags << " at " << x << "," << y;
        EXPECT_NEAR(qGreen(a), qGreen(b), 1) << flags << " at " << x << "," << y;
        EXPECT_NEAR(qBlue(a), qBlue(b), 1) << flags << " at " << x << "," << y;
      }
    if ((flags & DISPLAY_THIN_LINE) && (flags & DISPLAY_HIGH_RES)) EXPECT_EQ(viaCopy.pixel(0, 0), qRgb(0, 0, 10));
  }
  // Half size is rendered from the page itself.
  CPageRenderer r;
  r.SetPage(&page);
  Painted(r, QSize(500, 400), DISPLAY_GRAY_SCALE);
  EXPECT_EQ(r.ReducedCopySize(), QSize());
}

TEST(PageRender, TheCopyMadeWhileLoadingIsKeptOnlyForThatPageAndDroppedOnAChange) {
  CImgBitmap page = BlockPage();
  const int flags = DisplayFlagsOf(DISPLAY_MODE_GRADATION, true);
  CPageRenderer loaded, lazy;
  for (uint32_t y = 0; y < page.Height(); ++y) loaded.PageRowLoaded(page, y, flags);
  loaded.SetPage(&page, true);
  EXPECT_EQ(loaded.ReducedCopySize(), QSize(250, 200)) << "made before any paint";
  lazy.SetPage(&page);
  EXPECT_EQ(Painted(loaded, QSize(25, 20), flags), Painted(lazy, QSize(25, 20), flags));
  // An edit: the copy goes with the tiles.
  ImgFill(page, RGBREF(0, 0, 0));
  loaded.Invalidate();
  EXPECT_EQ(Painted(loaded, QSize(25, 20), flags).pixel(12, 10), qRgb(0, 0, 0));
  // Rows of another page, or a load that did not finish, are not taken.
  CImgBitmap other;
  other.Allocate(400, 400, 24);
  CPageRenderer wrong;
  for (uint32_t y = 0; y < other.Height(); ++y) wrong.PageRowLoaded(other, y, flags);
  wrong.SetPage(&page, true);
  EXPECT_EQ(wrong.ReducedCopySize(), QSize());
  CPageRenderer partial;
  for (uint32_t y = 0; y < 100; ++y) partial.PageRowLoaded(page, y, flags);
  partial.SetPage(&page, true);
  EXPECT_EQ(partial.ReducedCopySize(), QSize());
}

TEST(PageRender, TilesAreKeptPerZoomSoAScrollRendersOnlyWhatComesIntoView) {
  CImgBitmap b;
  b.Allocate(4000, 4000, 1);
  for (uint32_t x = 0; x < 4000; ++x) ImgPutPixel(b, 700, x, 0);
  CPageRenderer r;
  r.SetPage(&b);
  QImage screen(512, 512, QImage::Format_RGB32);
  QPainter p(&screen);
  const QSize scaled(2000, 2000);
  ASSERT_TRUE(r.Paint(p, scaled, QPoint(0, 0), screen.rect(), DISPLAY_THIN_LINE));
  EXPECT_EQ(r.TilesRendered(), 4);
  EXPECT_EQ(qGray(screen.pixel(100, 350)), 0) << "row 700 at half size";
  r.Paint(p, scaled, QPoint(0, 0), screen.rect(), DISPLAY_THIN_LINE);
  EXPECT_EQ(r.TilesRendered(), 4) << "an unchanged repaint renders nothing";
  // Scrolled down by 300 pixels: tile rows 1 to 3 are visible, rows 2 and 3 are new.
  r.Paint(p, scaled, QPoint(0, -300), screen.rect(), DISPLAY_THIN_LINE);
  EXPECT_EQ(r.TilesRendered(), 8);
  EXPECT_EQ(qGray(screen.pixel(100, 50)), 0);
  // Another zoom or mode starts over.
  r.Paint(p, QSize(1000, 1000), QPoint(0, 0), screen.rect(), DISPLAY_THIN_LINE);
  EXPECT_EQ(r.TilesRendered(), 12);
  // The budget bounds what is kept, never what is on screen.
  r.SetBudget(0);
  r.Paint(p, scaled, QPoint(-1000, -1000), screen.rect(), DISPLAY_GRAY_SCALE);
  EXPECT_LE(r.CachedBytes(), uint64_t(9) * 256 * 256 * 4);
  p.end();
}

// On a scaled screen the page is rendered at the device's own pixels: a page of 1-pixel columns
// shown at one page pixel per device pixel alternates on every device column, odd and even, across
// tile edges and wherever the origin falls; rendering at painter pixels and stretching would
// repeat or widen columns instead.
TEST(PageRender, AScaledScreenGetsThePageAtItsOwnPixels) {
  CImgBitmap page;
  page.Allocate(1200, 64, 1);
  for (uint32_t x = 1; x < page.Width(); x += 2)
    for (uint32_t y = 0; y < page.Height(); ++y) ImgPutPixel(page, y, x, 0);
  for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
    for (const QPoint origin : {QPoint(0, 0), QPoint(-7, 0), QPoint(-171, -3)}) {
      CPageRenderer r;
      r.SetPage(&page);
      QImage screen(QSize(300, 40) * ratio, QImage::Format_RGB32);
      screen.setDevicePixelRatio(ratio);
      screen.fill(Qt::red);
      QPainter p(&screen);
      const QSize scaled(qRound(page.Width() / ratio), qRound(page.Height() / ratio));
      ASSERT_TRUE(r.Paint(p, scaled, origin, QRect(0, 0, 300, 40), DISPLAY_THIN_LINE, ratio));
      p.end();
      const int y = screen.height() / 2;
      int changes = 0;
      for (int x = 1; x < screen.width(); ++x) {
        const QRgb a = screen.pixel(x - 1, y), b = screen.pixel(x, y);
        ASSERT_TRUE(qGray(b) == 0 || qGray(b) == 255) << ratio << " column " << x << " is blended";
        changes += a != b;
      }
      EXPECT_EQ(changes, screen.width() - 1) << "ratio " << ratio << " origin " << origin.x();
    }
  }
  // A page much reduced on a scaled screen still comes from the reduced copy, made for the
  // device pixels it covers.
  CImgBitmap grey;
  grey.Allocate(4000, 4000, 8);
  grey.Palette() = GrayRamp();
  CPageRenderer r;
  r.SetPage(&grey);
  QImage screen(QSize(250, 250) * 2, QImage::Format_RGB32);
  screen.setDevicePixelRatio(2);
  QPainter p(&screen);
  r.Paint(p, QSize(250, 250), QPoint(0, 0), QRect(0, 0, 250, 250), DISPLAY_GRAY_SCALE, 2);
  EXPECT_EQ(r.ReducedCopySize(), QSize(1000, 1000));
  EXPECT_EQ(r.TilesRendered(), 4) << "500 x 500 device pixels";
}
