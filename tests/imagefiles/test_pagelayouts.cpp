// A page reads the same whatever its stored layout: in tiles or in separate planes it keeps the
// depth, palette and pixels it has in strips, and a strip or tile that cannot be decoded in
// full makes the read fail.

#include "imagefiles/imaging/imgfile.h"
#include "layoutpage.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace imaging;
using layoutpage::Kind;
using layoutpage::Layout;

namespace {

QString Dir() {
  return MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

const Kind kBilevelWhite{"1-bit min-is-white", 1, 1, PHOTOMETRIC_MINISWHITE};
const Kind kBilevelBlack{"1-bit min-is-black", 1, 1, PHOTOMETRIC_MINISBLACK};
const Kind kGrey4{"4-bit grey min-is-white", 4, 1, PHOTOMETRIC_MINISWHITE};
const Kind kGrey8{"8-bit grey", 8, 1, PHOTOMETRIC_MINISBLACK};
const Kind kGrey16{"16-bit grey", 16, 1, PHOTOMETRIC_MINISBLACK};
const Kind kPalette2{"2-bit palette", 2, 1, PHOTOMETRIC_PALETTE};
const Kind kPalette8{"8-bit palette", 8, 1, PHOTOMETRIC_PALETTE};
const Kind kColour{"colour", 8, 3, PHOTOMETRIC_RGB};
const Kind kColourAlpha{"colour with alpha", 8, 4, PHOTOMETRIC_RGB, true};
const Kind kCmyk{"CMYK", 8, 4, PHOTOMETRIC_SEPARATED};

struct Geometry {
  Layout layout;
  uint32_t tileWidth = 16, tileLength = 16;
};

std::string Name(const Geometry& g) {
  return std::string(layoutpage::LayoutName(g.layout)) +
         (g.layout == Layout::Tiles || g.layout == Layout::PlaneTiles
              ? " " + std::to_string(g.tileWidth) + "x" + std::to_string(g.tileLength)
              : std::string());
}

// The page as loaded, for comparing: depth, palette and every row.
struct Loaded {
  int rc = 0;
  int bits = 0;
  uint32_t width = 0, height = 0;
  std::vector<RGBQUAD> palette;
  std::vector<uint8_t> rows;
};

Loaded Load(const QString& path) {
  Loaded l;
  CImgBitmap b;
  l.rc = ImgLoadFile(path, b, 0, 0x43, {}, 1);
  if (l.rc != IMG_SUCCESS) return l;
  l.bits = b.BitsPerPixel();
  l.width = b.Width();
  l.height = b.Height();
  l.palette = b.Palette();
  for (uint32_t y = 0; y < b.Height(); ++y) l.rows.insert(l.rows.end(), b.Row(y), b.Row(y) + b.BytesPerLine());
  return l;
}

// The depth each kind holds in the program, as it loads from strips.
int DepthOf(const Kind& k) {
  if (k.samples == 1 && k.bits == 1) return 1;
  if (k.samples == 1 && k.bits <= 8) return 8;
  return 24;
}

TEST(PageLayouts, TilesAndSeparatePlanesLoadWithTheDepthPaletteAndPixelsOfStrips) {
  const QString dir = Dir();
  struct Case {
    Kind kind;
    std::vector<uint16_t> compressions;
  };
  const Case cases[] = {
      {kBilevelWhite, {COMPRESSION_NONE, COMPRESSION_CCITTFAX4, COMPRESSION_ADOBE_DEFLATE}},
      {kBilevelBlack, {COMPRESSION_NONE, COMPRESSION_PACKBITS}},
      {kGrey4, {COMPRESSION_NONE, COMPRESSION_LZW}},
      {kGrey8, {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}},
      {kPalette2, {COMPRESSION_NONE}},
      {kPalette8, {COMPRESSION_NONE, COMPRESSION_LZW}},
      {kColour, {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}},
      {kColourAlpha, {COMPRESSION_NONE}},
      {kCmyk, {COMPRESSION_NONE}},
  };
  const Geometry geometries[] = {
      {Layout::Tiles}, {Layout::Tiles, 48, 64}, {Layout::Planes}, {Layout::PlaneTiles, 32, 16}};
  unsigned seed = 1;
  for (const Case& c : cases)
    for (uint16_t compression : c.compressions)
      for (int orientation : {1, 6}) {
        layoutpage::Page page = layoutpage::RandomPage(c.kind, seed++);
        page.compression = compression;
        page.orientation = orientation;
        SCOPED_TRACE(testing::Message() << c.kind.name << ", compression " << compression << ", orientation "
                                        << orientation);
        const QString strips = dir + QStringLiteral("/strips.tif");
        ASSERT_TRUE(layoutpage::Write(strips, page, Layout::Strips));
        const Loaded want = Load(strips);
        ASSERT_EQ(want.rc, IMG_SUCCESS);
        EXPECT_EQ(want.bits, DepthOf(c.kind));
        for (const Geometry& g : geometries) {
          SCOPED_TRACE(Name(g));
          const QString file = dir + QStringLiteral("/layout.tif");
          ASSERT_TRUE(layoutpage::Write(file, page, g.layout, -1, 0, g.tileWidth, g.tileLength));
          const Loaded got = Load(file);
          ASSERT_EQ(got.rc, IMG_SUCCESS);
          EXPECT_EQ(got.bits, want.bits);
          EXPECT_EQ(got.width, want.width);
          EXPECT_EQ(got.height, want.height);
          EXPECT_TRUE(got.palette == want.palette);
          EXPECT_TRUE(got.rows == want.rows) << "the pixels differ from the strip page's";
          EXPECT_EQ(ImgCheckPage(file, 1), IMG_SUCCESS);
        }
      }
}

// Tiles whose width is not a whole number of bytes (allowed on reading, though no writer should
// make them): each tile's columns land bit for bit where they belong.
TEST(PageLayouts, TilesNotAWholeNumberOfBytesWideAreReadBitForBit) {
  const QString dir = Dir();
  // Written as 1-bit tiles 16 wide on a page 24 wide (two tiles a row), then the tiles are
  // declared 12 wide: each tile row still takes 2 bytes, and 24 columns still make two tiles.
  layoutpage::Page page = layoutpage::RandomPage(kBilevelWhite, 7, 24, 20);
  const QString file = dir + QStringLiteral("/tiles12.tif");
  ASSERT_TRUE(layoutpage::Write(file, page, Layout::Tiles));
  QByteArray bytes = ReadAll(file);
  // The TileWidth entry (little-endian, SHORT or LONG, value 16).
  const QByteArray shortEntry = QByteArray::fromHex("420103000100000010000000");
  const QByteArray longEntry = QByteArray::fromHex("420104000100000010000000");
  qsizetype at = bytes.indexOf(shortEntry);
  if (at < 0) at = bytes.indexOf(longEntry);
  ASSERT_GE(at, 0);
  bytes[at + 8] = 12;
  ASSERT_TRUE(WriteAll(file, bytes));
  // The page as declared: column x is column x % 12 of tile x / 12 as written, which held
  // nothing (0, white) past the page's 24 columns.
  layoutpage::Page shown = page;
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x) {
      const uint32_t written = 16 * (x / 12) + x % 12;
      shown.samples[y * page.width + x] = written < page.width ? page.Sample(written, y, 0) : 0;
    }
  const QString strips = dir + QStringLiteral("/strips.tif");
  ASSERT_TRUE(layoutpage::Write(strips, shown, Layout::Strips));
  const Loaded want = Load(strips), got = Load(file);
  ASSERT_EQ(got.rc, IMG_SUCCESS);
  EXPECT_EQ(got.bits, 1);
  EXPECT_TRUE(got.rows == want.rows);
}

// The strips or tiles of a page, in file order.
int ChunkCount(const layoutpage::Page& p, const Geometry& g) {
  const int planes = g.layout == Layout::Planes || g.layout == Layout::PlaneTiles ? p.kind.samples : 1;
  if (g.layout == Layout::Strips || g.layout == Layout::Planes) return planes * int((p.height + 4) / 5);
  return planes * int((p.width + g.tileWidth - 1) / g.tileWidth) * int((p.height + g.tileLength - 1) / g.tileLength);
}

TEST(PageLayouts, AStripOrTileCutShortFailsTheReadInEveryLayout) {
  const QString dir = Dir();
  struct Case {
    Kind kind;
    uint16_t compression;
  };
  const Case cases[] = {
      {kBilevelWhite, COMPRESSION_NONE},   {kBilevelWhite, COMPRESSION_CCITTFAX4},
      {kBilevelWhite, COMPRESSION_ADOBE_DEFLATE}, {kGrey8, COMPRESSION_LZW},
      {kPalette8, COMPRESSION_PACKBITS},   {kColour, COMPRESSION_NONE},
      {kColour, COMPRESSION_ADOBE_DEFLATE}, {kGrey16, COMPRESSION_ADOBE_DEFLATE},
  };
  const Geometry geometries[] = {{Layout::Tiles}, {Layout::Planes}, {Layout::PlaneTiles}};
  unsigned seed = 100;
  for (const Case& c : cases)
    for (const Geometry& g : geometries) {
      layoutpage::Page page = layoutpage::RandomPage(c.kind, seed++);
      page.compression = c.compression;
      const int chunks = ChunkCount(page, g);
      // Not chunk 1: libtiff takes uncompressed chunks 0 and 1 of differing byte counts for a
      // wrong tag and reads them whole from the file.
      for (int cut : {2, chunks - 1}) {
        SCOPED_TRACE(testing::Message() << c.kind.name << ", compression " << c.compression << ", " << Name(g)
                                        << ", chunk " << cut << " of " << chunks << " cut");
        const QString file = dir + QStringLiteral("/cut.tif");
        ASSERT_TRUE(layoutpage::Write(file, page, g.layout, cut, 0.3));
        CImgBitmap b;
        EXPECT_EQ(ImgLoadFile(file, b, 0, 0x43, {}, 1), IMG_ERR_FILE_READ);
        EXPECT_FALSE(b.IsAllocated());
        EXPECT_EQ(ImgCheckPage(file, 1), IMG_ERR_FILE_READ);
        CImgBitmap reduced;
        EXPECT_NE(ImgLoadScaled(file, reduced, 20, 20, 1), IMG_SUCCESS);
      }
      // The same page whole reads.
      const QString whole = dir + QStringLiteral("/whole.tif");
      ASSERT_TRUE(layoutpage::Write(whole, page, g.layout));
      EXPECT_EQ(ImgCheckPage(whole, 1), IMG_SUCCESS);
    }
}

}  // namespace
