// The simulated scanner's readers of feed files: every format and layout a drawing comes in,
// read row by row into the same pixels, with the file's own resolution; run-length BMP codes.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <tiffio.h>

#include <algorithm>
#include <functional>

#include "sheetfixtures.h"
#include "standins/scannerdriver/sheetfile.h"
#include "testsupport.h"

namespace {

constexpr uint32_t kW = 45, kH = 34;  // a width that is no whole number of bytes

// The drawing: ink in diagonal strokes, a frame on the left and at the bottom, and red cells.
bool Ink(uint32_t x, uint32_t y) { return (x / 3 + y / 3) % 4 == 0 || x < 2 || y >= kH - 2; }
bool Red(uint32_t x, uint32_t y) { return !Ink(x, y) && (x / 3) % 5 == 2 && (y / 3) % 3 == 1; }
char Drawing(uint32_t x, uint32_t y) { return Ink(x, y % kH) ? 'K' : Red(x, y % kH) ? 'R' : 'W'; }

// The drawing in one layout; a multi-page file has pages 10 rows longer each.
bool WriteTiff(const QString& path, const TiffLayout& s, int pages = 1) {
  std::vector<TiffPageLayout> list;
  for (int i = 0; i < pages; ++i) list.push_back({s, kW, kH + uint32_t(i) * 10, Drawing});
  return WriteTiffPages(path, list, s.bigEndian);
}

// The drawing as a QImage in the given format (the small formats are written by Qt).
QImage DrawingImage(QImage::Format format, double dpi) {
  QImage img(int(kW), int(kH), format);
  if (format == QImage::Format_Mono) img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      if (format == QImage::Format_Mono) img.setPixel(int(x), int(y), Ink(x, y) ? 1 : 0);
      else img.setPixel(int(x), int(y), Ink(x, y) ? qRgb(0, 0, 0) : Red(x, y) ? qRgb(220, 20, 20) : qRgb(255, 255, 255));
    }
  if (dpi > 0) {
    img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
  }
  return img;
}

// Mismatching pixels of a page against the drawing (ink, and red where colour was kept).
int Mismatches(CSheetFile& sheet, bool checkRed) {
  int bad = 0;
  for (uint32_t y = 0; y < kH; ++y) {
    const uint8_t* row = sheet.Row(y);
    if (!row) return -1;
    for (uint32_t x = 0; x < kW; ++x) {
      bool ink = false, red = false;
      switch (sheet.Pixels()) {
        case SheetPixels::Bilevel: ink = row[x / 8] & (0x80 >> (x % 8)); break;
        case SheetPixels::Grey: ink = row[x] < 60; break;
        case SheetPixels::Rgb:
          ink = sheetfile::Luma(row + 3 * x) < 60;
          red = row[3 * x] > 160 && row[3 * x + 1] < 110 && row[3 * x + 2] < 110;
          break;
      }
      bad += ink != Ink(x, y) || (checkRed && red != Red(x, y));
    }
  }
  return bad;
}

struct FormatCase {
  const char* name;
  std::function<bool(const QString&)> write;
  SheetPixels pixels;
  double dpi;     // 0: none in the file
  bool red;       // colour kept
  bool lossy;
};

TEST(SheetFiles, EveryFormatGivesTheDrawingRowByRowWithItsResolution) {
  auto tiff = [](TiffLayout s) { return [s](const QString& p) { return WriteTiff(p, s); }; };
  auto qt = [](QImage::Format f, const char* fmt, double dpi) {
    return [=](const QString& p) { return DrawingImage(f, dpi).save(p, fmt, 95); };
  };
  auto rle = [](int bits) {
    return [bits](const QString& p) {
      // White first: the encoder skips white stretches.
      const std::vector<QRgb> palette = {qRgb(255, 255, 255), qRgb(220, 20, 20), qRgb(0, 0, 0)};
      const auto index = [](uint32_t x, uint32_t y) { return Ink(x, y) ? 2 : Red(x, y) ? 1 : 0; };
      return WriteAll(p, RleBmpFile(kW, kH, bits, palette, index, 300));
    };
  };
  const TiffLayout bw;
  TiffLayout g3 = bw, g4 = bw, packbits = bw, grey = bw, palette = bw, rgb = bw, jpeg = bw, cmyk = bw, nores = bw;
  g3.compression = COMPRESSION_CCITTFAX3;
  g3.bigEndian = true;
  g4.compression = COMPRESSION_CCITTFAX4;
  g4.photometric = PHOTOMETRIC_MINISBLACK;
  packbits.compression = COMPRESSION_PACKBITS;
  packbits.tiled = true;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  grey.bps = 8;
  grey.compression = COMPRESSION_LZW;
  grey.xres = 300 / 2.54f;
  grey.unit = RESUNIT_CENTIMETER;
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.bps = 2;
  palette.compression = COMPRESSION_LZW;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.bps = 8;
  rgb.spp = 3;
  rgb.compression = COMPRESSION_LZW;
  rgb.bigEndian = true;
  jpeg.photometric = PHOTOMETRIC_YCBCR;
  jpeg.bps = 8;
  jpeg.spp = 3;
  jpeg.compression = COMPRESSION_JPEG;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.bps = 8;
  cmyk.spp = 4;
  nores.xres = 0;
  const FormatCase cases[] = {
      {"TIFF 1 bit uncompressed", tiff(bw), SheetPixels::Bilevel, 300, false, false},
      {"TIFF 1 bit G3, big-endian", tiff(g3), SheetPixels::Bilevel, 300, false, false},
      {"TIFF 1 bit G4, min-is-black", tiff(g4), SheetPixels::Bilevel, 300, false, false},
      {"TIFF 1 bit PackBits, tiled", tiff(packbits), SheetPixels::Bilevel, 300, false, false},
      {"TIFF 8 bit grey LZW, dots per cm", tiff(grey), SheetPixels::Grey, 300, false, false},
      {"TIFF red-black palette", tiff(palette), SheetPixels::Rgb, 300, true, false},
      {"TIFF RGB LZW, big-endian", tiff(rgb), SheetPixels::Rgb, 300, true, false},
      {"TIFF JPEG YCbCr", tiff(jpeg), SheetPixels::Rgb, 300, true, true},
      {"TIFF CMYK", tiff(cmyk), SheetPixels::Rgb, 300, true, false},
      {"TIFF without resolution", tiff(nores), SheetPixels::Bilevel, 0, false, false},
      {"PNG 1 bit", qt(QImage::Format_Mono, "PNG", 400), SheetPixels::Bilevel, 400, false, false},
      {"PNG colour", qt(QImage::Format_RGB32, "PNG", 150), SheetPixels::Rgb, 150, true, false},
      {"PNG colour, interlaced", [](const QString& p) { return WriteAll(p, InterlacedPng(kW, kH, Drawing)); },
       SheetPixels::Rgb, 0, true, false},
      {"JPEG colour", qt(QImage::Format_RGB32, "JPEG", 200), SheetPixels::Rgb, 200, true, true},
      {"JPEG colour, progressive",
       [](const QString& p) { return WriteAll(p, JpegFile(DrawingImage(QImage::Format_RGB32, 200), true)); },
       SheetPixels::Rgb, 200, true, true},
      {"BMP 1 bit", qt(QImage::Format_Mono, "BMP", 300), SheetPixels::Bilevel, 300, false, false},
      {"BMP colour", qt(QImage::Format_RGB32, "BMP", 300), SheetPixels::Rgb, 300, true, false},
      {"BMP run-length, 8 bits", rle(8), SheetPixels::Rgb, 300, true, false},
      {"BMP run-length, 4 bits", rle(4), SheetPixels::Rgb, 300, true, false},
      {"PBM", qt(QImage::Format_Mono, "PBM", 0), SheetPixels::Bilevel, 0, false, false},
      {"PGM", qt(QImage::Format_Grayscale8, "PGM", 0), SheetPixels::Grey, 0, false, false},
      {"PPM", qt(QImage::Format_RGB32, "PPM", 0), SheetPixels::Rgb, 0, true, false},
  };
  const QString dir = MakeTestDir(QStringLiteral("sheetfiles"));
  int n = 0;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir + QStringLiteral("/f%1").arg(n++);
    ASSERT_TRUE(c.write(path));
    std::string error;
    std::unique_ptr<CSheetFile> sheet = OpenSheetFile(path.toStdString(), 0, &error);
    ASSERT_TRUE(sheet) << error;
    EXPECT_EQ(sheet->Width(), kW);
    EXPECT_EQ(sheet->Height(), kH);
    EXPECT_EQ(sheet->Pixels(), c.pixels);
    EXPECT_NEAR(sheet->XDpi(), c.dpi, 0.5);
    EXPECT_NEAR(sheet->YDpi(), c.dpi, 0.5);
    EXPECT_EQ(SheetFilePages(path.toStdString()), 1);
    const int bad = Mismatches(*sheet, c.red);
    if (c.lossy) EXPECT_LE(bad, int(kW * kH / 30));
    else EXPECT_EQ(bad, 0);
    // Back to the top: the same rows again.
    EXPECT_EQ(Mismatches(*sheet, c.red), bad);
  }
}

TEST(SheetFiles, TextPnmIsReadToo) {
  const QString dir = MakeTestDir(QStringLiteral("plainpnm"));
  QByteArray pbm = "P1\n# drawing\n" + QByteArray::number(kW) + " " + QByteArray::number(kH) + "\n";
  QByteArray pgm = "P2 " + QByteArray::number(kW) + " " + QByteArray::number(kH) + " 15\n";
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      pbm += Ink(x, y) ? "1" : "0";
      pgm += Ink(x, y) ? "0 " : "15 ";
    }
    pbm += "\n";
    pgm += "\n";
  }
  ASSERT_TRUE(WriteAll(dir + "/a.pbm", pbm));
  ASSERT_TRUE(WriteAll(dir + "/a.pgm", pgm));
  for (const char* name : {"/a.pbm", "/a.pgm"}) {
    std::unique_ptr<CSheetFile> sheet = OpenSheetFile((dir + name).toStdString(), 0, nullptr);
    ASSERT_TRUE(sheet) << name;
    EXPECT_EQ(Mismatches(*sheet, false), 0) << name;
  }
}

TEST(SheetFiles, EveryPageOfAMultiPageTiffAndFilesThatCannotBeRead) {
  const QString dir = MakeTestDir(QStringLiteral("sheetpages"));
  TiffLayout three;
  three.compression = COMPRESSION_CCITTFAX4;
  const std::string path = (dir + "/three.tif").toStdString();
  ASSERT_TRUE(WriteTiff(QString::fromStdString(path), three, 3));
  EXPECT_EQ(SheetFilePages(path), 3);
  for (int page = 0; page < 3; ++page) {
    std::unique_ptr<CSheetFile> sheet = OpenSheetFile(path, page, nullptr);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->Height(), kH + uint32_t(page) * 10);
    EXPECT_EQ(Mismatches(*sheet, false), 0);
  }
  std::string error;
  EXPECT_FALSE(OpenSheetFile(path, 3, &error));

  // Whole and cut-short files: those that cannot be opened say why; a cut in the data shows
  // when its rows are asked for.
  const QByteArray whole = ReadAll(QString::fromStdString(path));
  struct Bad {
    const char* name;
    QByteArray bytes;
  } bad[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("drawing list\n")},
      {"TIFF header only", whole.left(8)},
      {"PNG signature only", QByteArray("\x89PNG\r\n\x1a\n", 8)},
      {"JPEG cut in its header", QByteArray::fromHex("FFD8FFE000104A46")},
      {"BMP cut in its header", QByteArray("BM\x10\0\0\0", 6)},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    const std::string p = (dir + "/bad").toStdString();
    ASSERT_TRUE(WriteAll(QString::fromStdString(p), b.bytes));
    error.clear();
    EXPECT_FALSE(OpenSheetFile(p, 0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(SheetFilePages(p), 0);
  }

  // A page whose third strip is spoilt opens; its rows come up to that strip, then none.
  TiffLayout lzw;
  lzw.bps = 8;
  lzw.photometric = PHOTOMETRIC_MINISBLACK;
  lzw.compression = COMPRESSION_LZW;
  ASSERT_TRUE(WriteTiff(dir + "/spoilt.tif", lzw));
  ASSERT_TRUE(SpoilStrip(dir + "/spoilt.tif", 2));
  std::unique_ptr<CSheetFile> spoilt = OpenSheetFile((dir + "/spoilt.tif").toStdString(), 0, &error);
  ASSERT_TRUE(spoilt) << error;
  EXPECT_TRUE(spoilt->Row(13));
  EXPECT_FALSE(spoilt->Row(14));
  EXPECT_FALSE(spoilt->Error().empty());

  // A tiled page whose last tile lies past the end of the file is refused when it is opened,
  // though reading it would take little memory; whole, the same page reads to its last row.
  const QString tiledPath = dir + "/tiled.tif";
  ASSERT_TRUE(WriteAll(tiledPath, TiledBilevelTiff(2048, 256, false)));
  std::unique_ptr<CSheetFile> tiled = OpenSheetFile(tiledPath.toStdString(), 0, &error);
  ASSERT_TRUE(tiled) << error;
  const uint8_t* inked = tiled->Row(1792);  // the first row of the last row of tiles
  ASSERT_TRUE(inked);
  EXPECT_EQ(inked[255], 0xFF);
  const uint8_t* last = tiled->Row(2047);
  ASSERT_TRUE(last);
  EXPECT_EQ(std::count(last, last + 256, 0), 256);
  ASSERT_TRUE(WriteAll(tiledPath, TiledBilevelTiff(2048, 256, true)));
  error.clear();
  EXPECT_FALSE(OpenSheetFile(tiledPath.toStdString(), 0, &error));
  EXPECT_NE(error.find("past the end of the file"), std::string::npos) << error;
}

TEST(SheetFiles, APageLargerThanTheScannerTakesOrTooLargeToDecodeWholeIsRefusedWhenOpened) {
  const QString dir = MakeTestDir(QStringLiteral("sheetsizes"));
  const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4);
  const QImage small = DrawingImage(QImage::Format_RGB32, 0).copy(0, 0, 16, 16);
  const uint32_t widest = sheetfile::kMaxSheetWidth, longest = sheetfile::kMaxSheetLength;
  const char* const kScanner = "more than the scanner takes";
  const char* const kWhole = "too large to be";
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* why;  // part of the reason given; nullptr: the file opens
  } cases[] = {
      {"BMP of the largest sheet", BmpFile(int32_t(widest), int32_t(longest), 24, {}), nullptr},
      {"BMP a pixel wider", BmpFile(int32_t(widest + 1), 1, 24, {}), kScanner},
      {"BMP a pixel longer, top-down", BmpFile(1, -int32_t(longest + 1), 24, {}), kScanner},
      {"PNG of 1,000,000 x 1,000,000", PngFile(1000000, 1000000, false, idat), kScanner},
      {"interlaced PNG of 40,000 x 40,000", PngFile(40000, 40000, true, idat), kWhole},
      {"interlaced PNG of 4,000 x 4,000", PngFile(4000, 4000, true, idat), nullptr},
      {"JPEG of 65,500 x 16", JpegFile(small, false, 65500, 16), kScanner},
      {"progressive JPEG of 30,000 x 30,000", JpegFile(small, true, 30000, 30000), kWhole},
      {"TIFF of 16 x 1,100,000", TiffFile(16, 1100000), kScanner},
      {"PNM of 70,000 x 16", QByteArray("P5 70000 16 255\n"), kScanner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir + QStringLiteral("/sheet");
    ASSERT_TRUE(WriteAll(path, c.bytes));
    std::string error;
    const std::unique_ptr<CSheetFile> sheet = OpenSheetFile(path.toStdString(), 0, &error);
    if (!c.why) {
      EXPECT_TRUE(sheet) << error;
      continue;
    }
    EXPECT_FALSE(sheet);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// Run-length BMP codes spelt out: pixels the codes skip or leave out show the paper, a run past
// the line's end is cut off there, and data that is not all there is refused when the file is
// opened. Palette: 0 black, 1 white, 2 grey; 'P' is paper.
TEST(SheetFiles, RunLengthBmpCodes) {
  const QString path = MakeTestDir(QStringLiteral("rlebmp")) + QStringLiteral("/sheet.bmp");
  const std::vector<QRgb> palette = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(128, 128, 128)};
  auto bytes = [](std::initializer_list<int> codes) {
    QByteArray b;
    for (int c : codes) b += char(c);
    return b;
  };
  // Lines from the bottom: a run, a move right, three pixels as they are (the third past the
  // end); a run, then a move right and up over a line; one pixel; the picture ends.
  const QByteArray rle8 = bytes({3, 2, 0, 2, 1, 0, 0, 3, 0, 1, 2, 0, 0, 0, 4, 0, 0, 2, 1, 2, 1, 2, 0, 1});
  // Five pixels as they are (three bytes and a pad byte), then three as they are and a run cut
  // off at the line's end.
  const QByteArray rle4 = bytes({0, 5, 0x12, 0x12, 0x10, 0, 0, 0, 0, 3, 0x21, 0x00, 3, 0x20, 0, 1});
  struct Case {
    const char* what;
    QByteArray file;
    std::vector<const char*> rows;  // from the top: 'K' black, 'W' white, 'G' grey, 'P' paper
  } cases[] = {
      {"8 bits", PaletteBmpFile(6, 4, 8, 1, palette, rle8), {"PPPPPG", "PPPPPP", "KKKKPP", "GGGPKW"}},
      {"4 bits", PaletteBmpFile(5, 2, 4, 2, palette, rle4), {"GWKGK", "WGWGW"}},
      {"the picture ends before its top", PaletteBmpFile(3, 3, 8, 1, palette, bytes({3, 0, 0, 1})),
       {"PPP", "PPP", "KKK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteAll(path, c.file));
    std::string error;
    std::unique_ptr<CSheetFile> sheet = OpenSheetFile(path.toStdString(), 0, &error);
    ASSERT_TRUE(sheet) << error;
    ASSERT_EQ(sheet->Pixels(), SheetPixels::Grey);
    ASSERT_EQ(sheet->Height(), c.rows.size());
    for (int pass = 0; pass < 2; ++pass) {  // and again from the top
      for (uint32_t y = 0; y < sheet->Height(); ++y) {
        const uint8_t* row = sheet->Row(y);
        ASSERT_TRUE(row) << sheet->Error();
        std::string seen;
        for (uint32_t x = 0; x < sheet->Width(); ++x)
          seen += row[x] == 0 ? 'K' : row[x] == 128 ? 'G' : row[x] == 255 ? 'W' : '?';
        std::string expected = c.rows[y];
        std::replace(expected.begin(), expected.end(), 'P', 'W');
        EXPECT_EQ(seen, expected) << "row " << y;
      }
    }
  }
  const struct {
    const char* what;
    QByteArray file;
  } refused[] = {
      {"cut short", PaletteBmpFile(6, 4, 8, 1, palette, rle8.left(15))},
      {"pixels as they are past the end", PaletteBmpFile(6, 4, 8, 1, palette, bytes({0, 40, 1, 1}))},
      {"a move cut short", PaletteBmpFile(6, 4, 8, 1, palette, bytes({0, 2, 1}))},
      {"run-length 8 with 4 bits", PaletteBmpFile(5, 2, 4, 1, palette, rle4)},
      {"top-down", PaletteBmpFile(6, -4, 8, 1, palette, rle8)},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(WriteAll(path, r.file));
    std::string error;
    EXPECT_FALSE(OpenSheetFile(path.toStdString(), 0, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
