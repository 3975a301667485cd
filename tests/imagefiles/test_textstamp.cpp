// Text stamps: the text, font and place the settings give, stamps on every kind of page, a
// stamp outside the page refused without changing it, and stamping every page of a file.

#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/textstamp.h"
#include "orientedpage.h"
#include "stampink.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "tiffpeers.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace imaging;

namespace {

const QDateTime kMarch3(QDate(2024, 3, 3), QTime(9, 5));

TEST(TextStampText, LinesFromTheSettings) {
  struct Case {
    int text, date, format, name;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, ""},
      {0, 0, 0, 1, "a.tif"},
      {1, 1, 0, 1, "SAMPLE\n2024/03/03 09:05\na.tif"},
      {0, 1, 1, 0, "03/03/2024 09:05"},
      {0, 1, 2, 1, "03/03/2024 09:05\na.tif"},
      {1, 0, 0, 1, "SAMPLE\na.tif"},
  };
  for (const Case& c : cases) {
    TextStampInput in{kMarch3, StringPatternRec()};
    in.rec.bText = c.text;
    in.rec.bDate = c.date;
    in.rec.nDateFormat = c.format;
    in.rec.bFileName = c.name;
    QString text = "stale";
    FormatTextStampText(text, in, "a.tif");
    EXPECT_EQ(text, QString::fromUtf8(c.expected));
  }
  TextStampInput md{QDateTime(QDate(2024, 12, 25), QTime(23, 59)), StringPatternRec()};
  md.rec.bText = md.rec.bFileName = 0;
  md.rec.nDateFormat = 2;
  QString text;
  FormatTextStampText(text, md, "");
  EXPECT_EQ(text, "12/25/2024 23:59");
  md.rec.nDateFormat = 3;
  FormatTextStampText(text, md, "");
  EXPECT_TRUE(text.startsWith(QStringLiteral("2024年12月25日"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(" 23:59"));
}

TEST(TextStampLayout, FontAndCornersFollowResolution) {
  TextStampInput in{kMarch3, StringPatternRec()};
  QFont font;
  MakeTextStampFont(in, font, 400);
  EXPECT_EQ(font.pixelSize(), 100);
  MakeTextStampFont(in, font, 200);
  EXPECT_EQ(font.pixelSize(), 50);
  MakeTextStampFont(in, font, 400);
  const QFontMetrics metrics(font);
  const QString text = "SAMPLE\nline two";
  const int w = 4000, h = 3000;
  for (int corner = 0; corner < 4; ++corner) {
    in.rec.nCorner = corner;
    QRect r;
    CalcTextStampRect(r, in, metrics, text, 0, 0, w, h, 400);
    SCOPED_TRACE(corner);
    // 10 mm at 400 dpi: 157.48 pixels, truncated.
    if (corner == 0 || corner == 2) EXPECT_EQ(r.left(), 157);
    else EXPECT_EQ(r.left() + r.width(), w - 157);
    if (corner < 2) EXPECT_EQ(r.top(), 157);
    else EXPECT_EQ(r.top() + r.height(), h - 157);
    EXPECT_GE(r.height(), 2 * metrics.height() - 2);
  }
}

class StampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    SetUIServices(&ui);
    rec.bDate = 0;
    rec.bFileName = 0;
  }
  void TearDown() override { SetUIServices(nullptr); }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  CAppStateScope appState;
  CScriptedUIServices ui;
  StringPatternRec rec;
  QString dir;
};

CImgBitmap Page(int bits, bool redBlack = false) {
  CImgBitmap b;
  b.Allocate(1200, 800, bits);
  b.m_nXResolution = b.m_nYResolution = 400;
  if (redBlack) {
    b.Palette() = CreateRedBlackPalette();
    for (uint32_t y = 0; y < b.Height(); ++y) std::fill(b.Row(y), b.Row(y) + b.Width(), 0);
  }
  return b;
}

TEST_F(StampTest, StampsEveryKindOfPageAtItsPlace) {
  struct Case {
    const char* kind;
    int bits;
    bool redBlack;
    int colour;
    int resultBits;
    COLORREF ink;
  };
  const Case cases[] = {
      {"1-bit black", 1, false, STAMP_BLACK, 1, RGBREF(0, 0, 0)},
      {"1-bit red", 1, false, STAMP_RED, 8, RGBREF(255, 0, 0)},
      {"red-black red", 8, true, STAMP_RED, 8, RGBREF(255, 0, 0)},
      {"grey grey", 8, false, STAMP_GREY, 8, RGBREF(128, 128, 128)},
      {"grey red", 8, false, STAMP_RED, 24, RGBREF(255, 0, 0)},
      {"colour red", 24, false, STAMP_RED, 24, RGBREF(255, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CImgBitmap page = Page(c.bits, c.redBlack);
    ASSERT_EQ(StampTextOnBitmap(page, "x.tif", c.colour, rec, kMarch3), 1);
    EXPECT_EQ(page.BitsPerPixel(), c.resultBits);
    if (std::string(c.kind) == "1-bit red") EXPECT_TRUE(IsRedBlackPage(page));
    COLORREF colour = 0;
    const QRect ink = InkBox(page, &colour);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_EQ(colour, c.ink);
    // The glyphs sit at the computed corner: 157 pixels in, a 100-pixel font.
    ExpectStampAt(ink, 157, 100);
  }
  // Bottom right: the text ends 157 pixels from the right and bottom edges.
  rec.nCorner = 3;
  CImgBitmap page = Page(1);
  ASSERT_EQ(StampTextOnBitmap(page, "x.tif", STAMP_BLACK, rec, kMarch3), 1);
  const QRect ink = InkBox(page);
  EXPECT_LE(ink.right(), 1200 - 157 - 1);
  EXPECT_GE(ink.right(), 1200 - 157 - 20);
  EXPECT_LE(ink.bottom(), 800 - 157 - 1);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(StampTest, StampsLandUprightInTheChosenCornerOfThePageAsShown) {
  // Every corner on a page shown 1200 x 800 whatever its orientation: the stamped page, as
  // shown, is pixel for pixel the stamped upright page.
  rec.SetText(QStringLiteral("Fg"));
  for (int corner = 0; corner < 4; ++corner) {
    rec.nCorner = corner;
    CImgBitmap upright = Page(1);
    ASSERT_EQ(StampTextOnBitmap(upright, "x.tif", STAMP_BLACK, rec, kMarch3), 1);
    const QRect ink = InkBox(upright);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_EQ(ink.left() < 600, corner == 0 || corner == 2) << corner;
    EXPECT_EQ(ink.top() < 400, corner < 2) << corner;
    for (int o = 2; o <= 8; ++o) {
      SCOPED_TRACE(testing::Message() << "corner " << corner << ", orientation " << o);
      CImgBitmap page;
      ASSERT_EQ(o >= 5 ? page.Allocate(800, 1200, 1) : page.Allocate(1200, 800, 1), IMG_SUCCESS);
      page.m_nXResolution = page.m_nYResolution = 400;
      page.m_nViewPerspective = o;
      ASSERT_EQ(StampTextOnBitmap(page, "x.tif", STAMP_BLACK, rec, kMarch3), 1);
      int differ = 0;
      for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x) {
          int column = 0, row = 0;
          orientedpage::StoredPixelOf(o, int(page.Width()), int(page.Height()), x, y, &column, &row);
          differ += ImgGetPixel(page, row, column) != ImgGetPixel(upright, y, x);
        }
      EXPECT_EQ(differ, 0);
    }
  }
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(StampTest, PageWithoutAResolutionIsStampedAtTheResolutionItIsShownWith) {
  // A page whose file states no resolution is shown as a 400-dpi page: the stamp takes the
  // size and place the settings give at 400 dpi, as on a page that states it.
  struct Case {
    int bits, dpi;
    int offset, fontPixels;
  };
  const Case cases[] = {
      {1, 0, 157, 100},   {8, 0, 157, 100},   {24, 0, 157, 100},
      {1, 400, 157, 100}, {8, 400, 157, 100}, {24, 400, 157, 100},
      {1, 200, 78, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.dpi << " dpi");
    CImgBitmap page = Page(c.bits);
    page.m_nXResolution = page.m_nYResolution = c.dpi;
    ASSERT_EQ(StampTextOnBitmap(page, "x.tif", STAMP_BLACK, rec, kMarch3), 1);
    ExpectStampAt(InkBox(page), c.offset, c.fontPixels);
  }
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(StampTest, StampOutsideThePageIsRefusedAndChangesNothing) {
  rec.nOffsetXMm = 70;  // 1102 pixels in: the text cannot fit on a 1200-pixel page
  for (int bits : {1, 8}) {
    CImgBitmap page = Page(bits);
    const CImgBitmap before = page;
    EXPECT_EQ(StampTextOnBitmap(page, "x.tif", STAMP_RED, rec, kMarch3), 0);
    EXPECT_EQ(page.BitsPerPixel(), bits) << "not even the depth changes";
    EXPECT_TRUE(std::equal(before.Row(0), before.Row(0) + before.DataSize(), page.Row(0)));
  }
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].text, QStringLiteral("文字入れの領域が画像からはみ出しています。文字入れ設定を見直してください。"));
}

TEST_F(StampTest, JapaneseTextHasItsGlyphs) {
  rec.SetText(QStringLiteral("図面"));
  TextStampInput in{kMarch3, rec};
  QFont font;
  MakeTextStampFont(in, font, 400);
  EXPECT_TRUE(QFontMetrics(font).inFont(QChar(0x56F3)));
  CImgBitmap page = Page(1);
  ASSERT_EQ(StampTextOnBitmap(page, "x.tif", STAMP_BLACK, rec, kMarch3), 1);
  EXPECT_GT(InkBox(page).width(), 150) << "two full-width glyphs of a 100-pixel font";
}

TEST_F(StampTest, EveryPageOfAFileIsStampedInPlace) {
  appState.state().m_patternRecViewer = rec.Save();
  const QString file = Path("pages.tif");
  CImgBitmap white = Page(1);
  ASSERT_EQ(ImgSaveFile(file, white, FILE_TIF_G4, 0, 0, 0, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}), IMG_SUCCESS);
  ASSERT_EQ(ImgSaveFile(file, white, FILE_TIF_G4, 0, 0, 0, {}, SAVEOPTIONS{2, SAVE_PAGE_AT}), IMG_SUCCESS);
  ASSERT_EQ(StampTextOnAllPages(nullptr, file, Path("name.tif"), STAMP_BLACK), 1);
  EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), (QStringList{"CCITT Group 4", "CCITT Group 4"}));
  for (int k = 1; k <= 2; ++k) {
    CImgBitmap page;
    ASSERT_EQ(ImgLoadFile(file, page, 0, 0, {}, k), IMG_SUCCESS);
    EXPECT_FALSE(InkBox(page).isEmpty()) << k;
  }
  EXPECT_EQ(ui.StatusTexts().first(), QStringLiteral("処理中"));
  EXPECT_TRUE(ui.StatusTexts().last().isEmpty());
  EXPECT_EQ(ui.LastProgressRange(), -1);
  EXPECT_EQ(StampTextOnAllPages(nullptr, Path("missing.tif"), "n", STAMP_BLACK), 0);
}

}  // namespace
