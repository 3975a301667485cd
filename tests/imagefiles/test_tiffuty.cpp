// The TIFF utilities: banded writing of scanned pages, page copies, colour-map repair and page
// information, with every written file read back by libtiff's own tools.

#include "settings/appstate.h"
#include "imagefiles/tiffuty.h"
#include "platform/uiservices.h"
#include "testsupport.h"
#include "tiffpeers.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class TiffUtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CTIFFUty::SetFreeSpaceForTests(-1);
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                          .replace(u'/', u'_'));
  }
  void TearDown() override {
    CTIFFUty::CloseTIFFBanding();
    CTIFFUty::SetFreeSpaceForTests(-1);
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  CAppStateScope appState;
  QString dir;
};

// A pattern that tells rows and columns apart.
uint8_t Pattern(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 7 + y * 13) ^ (y >> 2)); }

struct BandCase {
  int colorMode;
  const char* compression;
  const char* photometric;
  const char* bits;
};

void PrintTo(const BandCase& c, std::ostream* os) { *os << "mode" << c.colorMode; }

class BandedModes : public TiffUtyTest, public ::testing::WithParamInterface<BandCase> {};

// Every colour mode writes its own tags; the pixels come back as they were handed in.
TEST_P(BandedModes, WritesTagsAndPixelsOfTheColourMode) {
  const BandCase c = GetParam();
  const uint32_t w = 70, h = 40;
  const QString out = Path("band.tif");
  uint32_t scanline = 0;
  ASSERT_EQ(CTIFFUty::OpenTIFFBanding(out, w, 0, c.colorMode, 300, &scanline), 0);

  RefPage ref;
  if (c.colorMode == 2) {
    ref = RefPage::Make(w, h, 8, 1, PHOTOMETRIC_PALETTE);
    // Two 1-bit planes per 32 pixels: 4 bytes black then 4 bytes red. Step: 3 groups of 8 bytes.
    const uint32_t step = 24;
    std::vector<uint8_t> planes(step * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const bool black = Pattern(x, y) & 1, red = Pattern(x, y) & 2;
        uint8_t* group = planes.data() + y * step + (x / 32) * 8;
        const uint32_t byte = (x % 32) / 8;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
        if (black) group[byte] |= mask;
        if (red) group[4 + byte] |= mask;
        ref.Row(y)[x] = red ? 1 : black ? 2 : 0;  // red wins where both are set
      }
    }
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, 25, 0, planes.data(), step, true), 0);
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, h - 25, 25, planes.data() + 25 * step, step, true), 0);
  } else {
    const uint16_t bps = c.colorMode <= 1 ? 1 : 8;
    const uint16_t spp = c.colorMode == 5 ? 3 : 1;
    ref = RefPage::Make(w, h, bps, spp, c.colorMode == 5 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
    ASSERT_EQ(scanline, ref.RowBytes());
    for (uint32_t y = 0; y < h; ++y)
      for (size_t i = 0; i < ref.RowBytes(); ++i) ref.Row(y)[i] = Pattern(static_cast<uint32_t>(i), y);
    if (bps == 1)
      for (uint32_t y = 0; y < h; ++y) ref.Row(y)[ref.RowBytes() - 1] &= 0xC0;  // 70 = 8 * 8 + 6
    // Bands with a row step wider than the scanline.
    const uint32_t step = static_cast<uint32_t>(ref.RowBytes()) + 5;
    std::vector<uint8_t> buf(step * h, 0xEE);
    for (uint32_t y = 0; y < h; ++y) std::copy(ref.Row(y), ref.Row(y) + ref.RowBytes(), buf.data() + y * step);
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, 10, 0, buf.data(), step, true), 0);
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, h - 10, 10, buf.data() + 10 * step, step, true), 0);
  }
  ASSERT_EQ(CTIFFUty::CloseTIFFBandingWithLength(nullptr, nullptr, h), 0);

  EXPECT_EQ(TiffInfoField(out, "Compression Scheme"), QStringList{c.compression});
  EXPECT_EQ(TiffInfoField(out, "Photometric Interpretation"), QStringList{c.photometric});
  EXPECT_EQ(TiffInfoField(out, "Bits/Sample"), QStringList{c.bits});
  EXPECT_EQ(TiffInfoField(out, "Resolution"), QStringList{"300, 300 pixels/inch"});
  EXPECT_EQ(TiffInfoField(out, "Rows/Strip"), QStringList{QString::number(h)});
  EXPECT_EQ(ByteOrder(out), "II");
  const QString expected = Path("expected.tif");
  if (c.colorMode == 2) {
    ref.colormap.assign(768, 0);
    ref.colormap[0] = ref.colormap[256] = ref.colormap[512] = 65535;
    ref.colormap[1] = 65535;
    RefPage back;
    ASSERT_TRUE(ReadRefTiff(out, 0, back));
    EXPECT_EQ(back.colormap, ref.colormap);
  }
  ASSERT_TRUE(WriteRefTiff(expected, {ref}));
  EXPECT_TRUE(SamePixels(expected, out));
}

INSTANTIATE_TEST_SUITE_P(Modes, BandedModes,
                         ::testing::Values(BandCase{0, "CCITT Group 4", "min-is-white", "1"},
                                           BandCase{2, "PackBits", "palette color (RGB from colormap)", "8"},
                                           BandCase{4, "PackBits", "min-is-white", "8"},
                                           BandCase{5, "PackBits", "RGB color", "8"}));

// The compressions the settings and the output format choose for the banded file.
TEST_F(TiffUtyTest, BandedCompressionFollowsFormatAndSettings) {
  struct Case {
    int format, colorMode, bilevel, grey, index;
    const char* compression;
  };
  const Case cases[] = {
      {0, 0, 0, 3, 1, "None"},
      {0, 0, 1, 3, 1, "CCITT RLE"},
      {0, 0, 2, 3, 1, "PackBits"},
      {0, 0, 3, 3, 1, "CCITT Group 3"},
      {0, 0, 4, 3, 1, "CCITT Group 3"},
      {0, 0, 9, 3, 1, "CCITT Group 4"},
      {0, 4, 5, 0, 1, "None"},
      {0, 2, 5, 3, 0, "None"},
      {1, 0, 0, 0, 0, "CCITT Group 4"},   // PDF: bilevel G4, grey always PackBits
      {1, 4, 0, 0, 0, "PackBits"},
      {1, 2, 0, 0, 0, "PackBits"},
      {2, 0, 5, 3, 1, "None"},           // JPEG output: bilevel and red-black uncompressed
      {2, 5, 5, 0, 1, "PackBits"},
      {3, 0, 0, 0, 0, "CCITT Group 4"},
      {3, 5, 0, 0, 0, "PackBits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " mode " << c.colorMode << " bilevel " << c.bilevel);
    CAppState& s = appState.state();
    s.m_nTiffCompression = s.m_nPdfCompression = s.m_nXdwCompression = c.bilevel;
    s.m_nTiffCompressionGray = s.m_nPdfCompressionGray = s.m_nXdwCompressionGray = c.grey;
    s.m_nTiffCompressionIndex = s.m_nPdfCompressionIndex = s.m_nXdwCompressionIndex = c.index;
    if (c.format == 1 || c.format == 3) s.m_nPdfCompression = s.m_nXdwCompression = 0;
    const QString out = Path("c.tif");
    QFile::remove(out);
    ASSERT_EQ(CTIFFUty::OpenTIFFBanding(out, 64, c.format, c.colorMode, 200, nullptr), 0);
    std::vector<uint8_t> rows(64 * 3 * 4, 0);
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, 4, 0, rows.data(), 0, true), 0);
    CTIFFUty::CloseTIFFBandingWithLength(nullptr, nullptr, 4);
    EXPECT_EQ(TiffInfoField(out, "Compression Scheme"), QStringList{c.compression});
    if (c.bilevel == 4 && c.format == 0 && c.colorMode == 0) {
      EXPECT_TRUE(TiffInfo(out).contains("2-d encoding"));
    }
  }
}

// The final length: a shorter one drops the surplus rows, a longer one keeps the rows written.
// A coded strip that loses rows is copied; an uncompressed one has its byte count cut in place,
// in either byte order.
TEST_F(TiffUtyTest, BandedCloseTakesTheSmallerOfLengthAndRowsWritten) {
  struct Case {
    int grey;  // 0 uncompressed, 3 PackBits
    bool intel;
    uint32_t length;
  };
  const Case cases[] = {{3, true, 60}, {3, true, 150}, {0, true, 60}, {0, true, 100}, {0, true, 150}, {0, false, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "grey " << c.grey << " intel " << c.intel << " length " << c.length);
    appState.state().m_nTiffCompressionGray = c.grey;
    appState.state().m_bTiffByteOrderIntel = c.intel ? 1 : 0;
    const QString out = Path(QStringLiteral("len%1-%2-%3.tif").arg(c.length).arg(c.grey).arg(c.intel));
    ASSERT_EQ(CTIFFUty::OpenTIFFBanding(out, 40, 0, 4, 400, nullptr), 0);
    RefPage ref = RefPage::Make(40, 100, 8, 1, PHOTOMETRIC_MINISWHITE);
    for (uint32_t y = 0; y < 100; ++y)
      for (uint32_t x = 0; x < 40; ++x) ref.Row(y)[x] = Pattern(x, y);
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, 100, 0, ref.data.data(), 0, true), 0);
    CTIFFUty::CloseTIFFBandingWithLength(nullptr, nullptr, c.length);
    const uint32_t rows = std::min(c.length, 100u);
    EXPECT_TRUE(TiffInfo(out).contains(QStringLiteral("Image Length: %1\n").arg(rows)));
    EXPECT_EQ(TiffInfoField(out, "Rows/Strip"), QStringList{QString::number(rows)});
    EXPECT_EQ(ByteOrder(out), c.intel ? "II" : "MM");
    if (c.grey == 0) {
      // One strip of exactly the kept rows: no reader sees the surplus.
      const PeerRun info = RunPeer("tiffinfo", {"-s", out});
      EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("1 Strips:\\s+0: \\[\\s*\\d+,\\s*%1\\]")
                                                           .arg(rows * 40))))
          << info.out.toStdString();
    }
    ref.height = rows;
    ref.data.resize(ref.RowBytes() * rows);
    ASSERT_TRUE(WriteRefTiff(Path("ref.tif"), {ref}));
    EXPECT_TRUE(SamePixels(Path("ref.tif"), out));
    EXPECT_EQ(QDir(dir).entryList({"qz6*"}, QDir::Files), QStringList{}) << "no temporary file is left";
  }
}

// 2 GiB of uncompressed rows pass; one row more is refused with 4.
TEST_F(TiffUtyTest, BandedWriterRefusesMoreThanTwoGiB) {
  const uint32_t width = 8u * 1024 * 1024;  // 1 MiB per 1-bit row
  const QString out = Path("huge.tif");
  uint32_t scanline = 0;
  ASSERT_EQ(CTIFFUty::OpenTIFFBanding(out, width, 0, 0, 400, &scanline), 0);
  ASSERT_EQ(scanline, 1024u * 1024u);
  // A step of one byte hands (nearly) the same white row again and again: the last of 64 rows
  // starts 63 bytes in.
  std::vector<uint8_t> rows(scanline + 64, 0);
  for (int band = 0; band < 2048 / 64; ++band)
    ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, 64, band * 64, rows.data(), 1, true), 0) << band;
  EXPECT_EQ(CTIFFUty::WriteTIFFBanding(out, 1, 2048, rows.data(), 0, true), 4);
  CTIFFUty::CloseTIFFBanding();
  EXPECT_TRUE(QFileInfo::exists(out));
}

TEST_F(TiffUtyTest, BandedWriterRefusesWhenTwoRowsOfSpaceAreNotFree) {
  const QString out = Path("full.tif");
  uint32_t scanline = 0;
  ASSERT_EQ(CTIFFUty::OpenTIFFBanding(out, 800, 0, 4, 400, &scanline), 0);
  std::vector<uint8_t> rows(800, 0);
  CTIFFUty::SetFreeSpaceForTests(2 * scanline - 1);
  EXPECT_EQ(CTIFFUty::WriteTIFFBanding(out, 1, 0, rows.data(), 0, true), 2);
  CTIFFUty::SetFreeSpaceForTests(2 * scanline);
  EXPECT_EQ(CTIFFUty::WriteTIFFBanding(out, 1, 0, rows.data(), 0, true), 0);
}

// An existing file is replaced only when the operator agrees; No leaves it untouched.
TEST_F(TiffUtyTest, BandedOpenAsksBeforeReplacingAFile) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const QString out = Path("exists.tif");
  ASSERT_TRUE(WriteAll(out, "keep me"));
  ui.PushAnswer(IDNO);
  EXPECT_EQ(CTIFFUty::OpenTIFFBanding(out, 16, 0, 0, 400, nullptr), 1);
  EXPECT_EQ(ReadAll(out), QByteArray("keep me"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_TRUE(ui.Messages()[0].text.contains(out));
  EXPECT_TRUE(ui.Messages()[0].text.startsWith(QStringLiteral("ファイル ")));

  ui.PushAnswer(IDYES);
  ASSERT_EQ(CTIFFUty::OpenTIFFBanding(out, 16, 0, 0, 400, nullptr), 0);
  EXPECT_EQ(ReadAll(out), QByteArray("keep me")) << "the old file stays until the new page is complete";
  std::vector<uint8_t> rows(2 * 3, 0);
  ASSERT_EQ(CTIFFUty::WriteTIFFBanding(out, 3, 0, rows.data(), 0, true), 0);
  CTIFFUty::CloseTIFFBandingWithLength(nullptr, nullptr, 3);
  EXPECT_EQ(TiffInfoField(out, "Compression Scheme"), QStringList{"CCITT Group 4"});
  SetUIServices(nullptr);
}

TEST_F(TiffUtyTest, BigEndianWhenIntelOrderIsOff) {
  appState.state().m_bTiffByteOrderIntel = 0;
  const QString out = Path("mm.tif");
  ASSERT_EQ(CTIFFUty::CreateBlankTIFF(out), 1);
  EXPECT_EQ(ByteOrder(out), "MM");
}

TEST_F(TiffUtyTest, BlankPageIsAWhiteGroup4PageAt400Dpi) {
  const QString out = Path("blank.tif");
  ASSERT_EQ(CTIFFUty::CreateBlankTIFF(out), 1);
  EXPECT_EQ(TiffInfoField(out, "Compression Scheme"), QStringList{"CCITT Group 4"});
  EXPECT_EQ(TiffInfoField(out, "FillOrder"), QStringList{"lsb-to-msb"});
  EXPECT_EQ(TiffInfoField(out, "Resolution"), QStringList{"400, 400 pixels/inch"});
  EXPECT_EQ(TiffInfoField(out, "Photometric Interpretation"), QStringList{"min-is-white"});
  EXPECT_EQ(ByteOrder(out), "II");
  ASSERT_TRUE(WriteRefTiff(Path("white.tif"), {RefPage::Make(100, 100, 1, 1, PHOTOMETRIC_MINISWHITE)}));
  EXPECT_TRUE(SamePixels(Path("white.tif"), out));
  RefPage dot = RefPage::Make(100, 100, 1, 1, PHOTOMETRIC_MINISWHITE);
  dot.Row(99)[12] = 0x80;
  ASSERT_TRUE(WriteRefTiff(Path("dot.tif"), {dot}));
  EXPECT_FALSE(SamePixels(Path("dot.tif"), out)) << "the peer sees a single pixel";
  EXPECT_EQ(CTIFFUty::CreateBlankTIFF(Path("no/such/folder/x.tif")), 0);
}

// ---------------------------------------------------------------------------------------
// Colour-map repair

std::vector<uint16_t> Map(std::initializer_list<std::array<uint16_t, 3>> first) {
  std::vector<uint16_t> m(768, 0);
  int k = 0;
  for (const auto& e : first) {
    m[k] = e[0];
    m[256 + k] = e[1];
    m[512 + k] = e[2];
    ++k;
  }
  return m;
}

RefPage PalettePage(const std::vector<uint16_t>& map) {
  RefPage p = RefPage::Make(20, 10, 8, 1, PHOTOMETRIC_PALETTE);
  p.compression = COMPRESSION_PACKBITS;
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 20; ++x) p.Row(y)[x] = static_cast<uint8_t>((x + y) % 3);
  p.colormap = map;
  return p;
}

TEST_F(TiffUtyTest, ColorMapRepairTakesCanonicalMapsOnEveryPage) {
  const auto brw65280 = Map({{0, 0, 0}, {65280, 0, 0}, {65280, 65280, 65280}});
  const auto brw65535 = Map({{0, 0, 0}, {65535, 0, 0}, {65535, 65535, 65535}});
  const auto wrb = Map({{65535, 65535, 65535}, {65535, 0, 0}});
  const auto whiteFirst = Map({{65535, 65535, 65535}, {65280, 0, 0}, {1, 1, 1}});
  const QString file = Path("rb.tif");
  ASSERT_TRUE(WriteRefTiff(file, {PalettePage(brw65280), PalettePage(whiteFirst)}));
  const RefPage before = PalettePage(brw65280);
  CTIFFUty::NormalizeRedBlackColorMap(file);
  ASSERT_EQ(CTIFFUty::GetPageCount(file), 2) << "every page is kept";
  RefPage p0, p1;
  ASSERT_TRUE(ReadRefTiff(file, 0, p0));
  ASSERT_TRUE(ReadRefTiff(file, 1, p1));
  EXPECT_EQ(p0.colormap, brw65535);
  EXPECT_EQ(p1.colormap, wrb);
  EXPECT_EQ(p0.data, before.data);
  EXPECT_EQ(p1.data, before.data);

  // Maps already in a canonical form leave the file as it is, byte for byte.
  const QByteArray bytes = ReadAll(file);
  CTIFFUty::NormalizeRedBlackColorMap(file);
  EXPECT_EQ(ReadAll(file), bytes);
  const QString grey = Path("grey.tif");
  ASSERT_TRUE(WriteRefTiff(grey, {PalettePage(Map({{0, 0, 0}, {256, 256, 256}}))}));
  const QByteArray greyBytes = ReadAll(grey);
  CTIFFUty::NormalizeRedBlackColorMap(grey);
  EXPECT_EQ(ReadAll(grey), greyBytes);
}

// ---------------------------------------------------------------------------------------
// Page copies

TEST_F(TiffUtyTest, CopyPagesMakesBilevelPagesGroup4MinIsWhiteAndKeepsDeeperPages) {
  RefPage black = RefPage::Make(33, 20, 1, 1, PHOTOMETRIC_MINISBLACK);
  for (uint32_t y = 0; y < 20; ++y)
    for (size_t i = 0; i < black.RowBytes(); ++i) black.Row(y)[i] = Pattern(static_cast<uint32_t>(i), y);
  RefPage grey = RefPage::Make(30, 12, 8, 1, PHOTOMETRIC_MINISBLACK);
  grey.compression = COMPRESSION_LZW;
  for (size_t i = 0; i < grey.data.size(); ++i) grey.data[i] = static_cast<uint8_t>(i);
  const QString src = Path("src.tif"), dst = Path("dst.tif");
  ASSERT_TRUE(WriteRefTiff(src, {black, grey}));
  EXPECT_EQ(CTIFFUty::CopyPages(src, nullptr, dst), 1);
  EXPECT_EQ(TiffInfoField(dst, "Compression Scheme"), (QStringList{"CCITT Group 4", "LZW"}));
  EXPECT_EQ(TiffInfoField(dst, "Photometric Interpretation"), (QStringList{"min-is-white", "min-is-black"}));
  // Same appearance: the min-is-black bits come out inverted under min-is-white.
  RefPage inverted = black;
  inverted.photometric = PHOTOMETRIC_MINISWHITE;
  for (uint32_t y = 0; y < 20; ++y)
    for (size_t i = 0; i < inverted.RowBytes(); ++i) inverted.Row(y)[i] = static_cast<uint8_t>(~black.Row(y)[i]);
  RefPage back;
  ASSERT_TRUE(ReadRefTiff(dst, 0, back));
  for (uint32_t y = 0; y < 20; ++y)
    for (uint32_t x = 0; x < 33; ++x) {
      const bool want = inverted.Row(y)[x / 8] & (0x80 >> (x % 8));
      const bool got = back.Row(y)[x / 8] & (0x80 >> (x % 8));
      ASSERT_EQ(got, want) << x << "," << y;
    }
  RefPage g;
  ASSERT_TRUE(ReadRefTiff(dst, 1, g));
  EXPECT_EQ(g.data, grey.data);
}

TEST_F(TiffUtyTest, CopyPagesToLzwInvertsMinIsWhiteGreyAndPredictsColour) {
  RefPage grey = RefPage::Make(16, 8, 8, 1, PHOTOMETRIC_MINISWHITE);
  for (size_t i = 0; i < grey.data.size(); ++i) grey.data[i] = static_cast<uint8_t>(i * 3);
  RefPage rgb = RefPage::Make(16, 8, 8, 3, PHOTOMETRIC_RGB);
  for (size_t i = 0; i < rgb.data.size(); ++i) rgb.data[i] = static_cast<uint8_t>(i * 5);
  RefPage bw = RefPage::Make(16, 8, 1, 1, PHOTOMETRIC_MINISWHITE);
  bw.data[3] = 0xF0;
  const QString src = Path("src.tif"), dst = Path("dst.tif");
  ASSERT_TRUE(WriteRefTiff(src, {grey, rgb, bw}));
  EXPECT_EQ(CTIFFUty::CopyPagesToLzw(src, dst, nullptr), 1);
  EXPECT_EQ(TiffInfoField(dst, "Compression Scheme"), (QStringList{"LZW", "LZW", "CCITT Group 4"}));
  EXPECT_EQ(TiffInfoField(dst, "Predictor"), (QStringList{"horizontal differencing 2 (0x2)"}));
  RefPage g, c, b;
  ASSERT_TRUE(ReadRefTiff(dst, 0, g));
  ASSERT_TRUE(ReadRefTiff(dst, 1, c));
  ASSERT_TRUE(ReadRefTiff(dst, 2, b));
  EXPECT_EQ(g.photometric, PHOTOMETRIC_MINISWHITE) << "the tag stays; the rows are inverted";
  for (size_t i = 0; i < grey.data.size(); ++i) ASSERT_EQ(g.data[i], static_cast<uint8_t>(~grey.data[i]));
  EXPECT_EQ(c.data, rgb.data);
  EXPECT_EQ(b.data, bw.data);
}

// Patches the strip offset of strip `strip` to point past the end of the file.
void BreakStrip(const QString& path, int strip) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  ASSERT_NE(t, nullptr);
  const uint64_t offset = TIFFGetStrileOffset(t, strip);
  const uint64_t next = TIFFGetStrileOffset(t, strip + 1);
  TIFFClose(t);
  QByteArray bytes = ReadAll(path);
  QByteArray pair(8, 0);
  for (int i = 0; i < 4; ++i) {
    pair[i] = static_cast<char>(offset >> (8 * i));
    pair[4 + i] = static_cast<char>(next >> (8 * i));
  }
  const qsizetype at = bytes.indexOf(pair);
  ASSERT_GE(at, 0);
  bytes[at] = bytes[at + 1] = bytes[at + 2] = static_cast<char>(0xF0);
  bytes[at + 3] = 0x0F;
  ASSERT_TRUE(WriteAll(path, bytes));
}

TEST_F(TiffUtyTest, UnreadableRowTurnsTheRestOfThePageWhiteAndFailsTheCopy) {
  RefPage page = RefPage::Make(16, 30, 1, 1, PHOTOMETRIC_MINISWHITE);
  std::fill(page.data.begin(), page.data.end(), 0xFF);
  page.rowsPerStrip = 10;
  const QString src = Path("src.tif"), dst = Path("dst.tif");
  ASSERT_TRUE(WriteRefTiff(src, {page}));
  BreakStrip(src, 1);
  EXPECT_EQ(CTIFFUty::CopyPages(src, nullptr, dst), 0);
  EXPECT_FALSE(QFileInfo::exists(dst)) << "a failed copy does not replace its target";

  // The page copy itself, on open files: rows 0..9 black, the rest white.
  TIFF* in = TIFFOpen(QFile::encodeName(src).constData(), "r");
  TIFF* out = TIFFOpen(QFile::encodeName(dst).constData(), "w");
  EXPECT_EQ(CTIFFUty::CopyBilevelPageAsG4(in, out, nullptr), 0);
  TIFFClose(in);
  TIFFClose(out);
  RefPage back;
  ASSERT_TRUE(ReadRefTiff(dst, 0, back));
  for (uint32_t y = 0; y < 30; ++y) EXPECT_EQ(back.Row(y)[0], y < 10 ? 0xFF : 0x00) << y;
}

// ---------------------------------------------------------------------------------------
// Page information

TEST_F(TiffUtyTest, PageInformation) {
  RefPage a = RefPage::Make(120, 80, 1, 1, PHOTOMETRIC_MINISWHITE);
  a.xres = 118;
  a.resUnit = RESUNIT_CENTIMETER;
  RefPage b = RefPage::Make(40, 30, 8, 1, PHOTOMETRIC_PALETTE);
  b.colormap = Map({{65535, 65535, 65535}, {65535, 0, 0}});
  RefPage c = RefPage::Make(10, 5, 8, 3, PHOTOMETRIC_RGB);  // no resolution
  const QString file = Path("three.tif");
  ASSERT_TRUE(WriteRefTiff(file, {a, b, c}));

  EXPECT_EQ(CTIFFUty::GetPageCount(file), 3);
  EXPECT_EQ(CTIFFUty::GetPageCount(Path("missing.tif")), 0);
  uint32_t w = 0, h = 0;
  int bpp = 0, pal = -1, res = 0;
  ASSERT_EQ(CTIFFUty::GetTIFFInfo(file, &w, &h, &bpp, &pal, &res), 1);
  EXPECT_EQ(w, 120u);
  EXPECT_EQ(h, 80u);
  EXPECT_EQ(bpp, 1);
  EXPECT_EQ(pal, 0);
  EXPECT_EQ(res, 299) << "118 per cm is 299.72 dpi, truncated";

  CTIFFUty::tiffinfoRec rec{};
  ASSERT_EQ(CTIFFUty::GetTIFFPageInfo(file, 2, &rec), 1);
  EXPECT_EQ(rec.resolution, 0) << "page information keeps a missing resolution at 0";
  EXPECT_EQ(rec.bitsPerPixel, 24);
  CTIFFUty::tiffinfoRec untouched{1, 2, 3, 4, 5};
  EXPECT_EQ(CTIFFUty::GetTIFFPageInfo(file, 7, &untouched), 1);
  EXPECT_EQ(untouched.resolution, 3);
  EXPECT_EQ(CTIFFUty::GetTIFFPageInfo(Path("missing.tif"), 0, &rec), 0);

  const QString third = Path("c.tif");
  ASSERT_TRUE(WriteRefTiff(third, {c}));
  ASSERT_EQ(CTIFFUty::GetTIFFInfo(third, &w, &h, &bpp, &pal, &res), 1);
  EXPECT_EQ(res, 400) << "file information substitutes 400 for a missing resolution";

  std::vector<CTIFFUty::tiffinfoRec> list;
  ASSERT_EQ(CTIFFUty::GetPageInfoList(file, list), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].width, 40u);
  EXPECT_EQ(list[1].isPalette, 1);
  EXPECT_EQ(list[0].resolution, 299);
  EXPECT_EQ(CTIFFUty::GetPageInfoList(Path("missing.tif"), list), 0);

  bpp = pal = -1;
  EXPECT_FALSE(CTIFFUty::IsGrayOrColorTIFF(file, &bpp, &pal));
  EXPECT_EQ(bpp, 1);
  EXPECT_TRUE(CTIFFUty::IsGrayOrColorTIFF(third, &bpp, &pal));
  EXPECT_EQ(bpp, 24);
  ASSERT_TRUE(WriteRefTiff(Path("pal.tif"), {b}));
  EXPECT_FALSE(CTIFFUty::IsGrayOrColorTIFF(Path("pal.tif"), &bpp, &pal));
  EXPECT_EQ(pal, 1);
  bpp = 77;
  EXPECT_TRUE(CTIFFUty::IsGrayOrColorTIFF(Path("missing.tif"), &bpp, &pal));
  EXPECT_EQ(bpp, 77);
}

TEST_F(TiffUtyTest, LibtiffMessagesNeverReachTheOperator) {
  ASSERT_TRUE(WriteAll(Path("junk.tif"), QByteArray("II*\0\xFF\xFF\xFF\x7F", 8)));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CTIFFUty::GetPageCount(Path("junk.tif")), 0);
  TIFF* direct = TIFFOpen(QFile::encodeName(Path("junk.tif")).constData(), "r");
  EXPECT_EQ(direct, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TiffUtyTest, FreeSpaceOfAFolderNotYetMadeIsItsVolumes) {
  uint64_t bytes = 0;
  CTIFFUty::GetDiskFreeSpace(dir + "/not/yet", &bytes);
  EXPECT_GT(bytes, 0u);
}

}  // namespace
