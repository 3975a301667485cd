// Drawings fed to the simulated scanner from a folder, scanned end to end through the scanning
// engine: each sheet at its own size, matched to the paper sizes, every page of a multi-page
// file a sheet, 1-bit pages bit for bit at their own resolution, the colour mode asked for, and
// a file that cannot be read reported as a sheet the scanner refuses, and hostile files that
// declare far more than they hold refused the same way at little cost, as is every sheet whose
// data is cut, whatever its coding. A page with an orientation is scanned as it is shown.

#include <QDir>

#include <fstream>
#include <functional>
#include <string>

#include "damagedpages.h"
#include "orientedpage.h"
#include "scantestsupport.h"
#include "settings/papersizes.h"
#include "sheetfixtures.h"
#include "standins/scannerdriver/sheetfile.h"

namespace {

uint32_t Dots(double mm, double dpi) { return uint32_t(mm / 25.4 * dpi + 0.5); }

// A drawing of w x h pixels: a frame, a grid, a diagonal, a red title band and a patch of
// single-pixel noise that shows any shift of a pixel.
PixelFn Drawing(uint32_t w, uint32_t h) {
  return [w, h](uint32_t x, uint32_t y) -> char {
    if (x < 30 || y < 30 || x + 30 >= w || y + 30 >= h) return 'K';
    if (x % 300 < 3 || y % 300 < 3) return 'K';
    const int64_t d = int64_t(x) * h - int64_t(y) * w;
    if (d > -int64_t(3) * h && d < int64_t(3) * h) return 'K';
    if (y > h - 200 && y < h - 120 && x > w / 2) return 'R';
    if (x >= 500 && x < 600 && y >= 500 && y < 600) return ((x * 7919u + y * 104729u) >> 3) & 1 ? 'K' : 'W';
    return 'W';
  };
}

// Pixel noise: every pixel its own, so that the image compresses badly and a cut in the file
// falls inside its data.
char Noise(uint32_t x, uint32_t y) { return ((x * 7919u + y * 104729u) * 2654435761u >> 13) & 1 ? 'K' : 'W'; }

// How far the process's peak resident memory rises above what it holds before `run`, in MiB
// (-1 when it cannot be measured).
double PeakGrowthMiB(const std::function<void()>& run) {
  auto kib = [](const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size()));
    return -1.0;
  };
  {
    std::ofstream reset("/proc/self/clear_refs");  // "5" resets the peak to what is held now
    if (!(reset << "5" << std::flush)) return -1;
  }
  const double before = kib("VmRSS:");
  run();
  const double peak = kib("VmHWM:");
  return before < 0 || peak < 0 ? -1 : (peak - before) / 1024;
}

TiffPageLayout Page(double widthMm, double lengthMm, double dpi, TiffLayout layout) {
  layout.xres = float(dpi);
  const uint32_t w = Dots(widthMm, dpi), h = Dots(lengthMm, dpi);
  return {layout, w, h, Drawing(w, h)};
}

TiffLayout Bilevel(uint16_t compression) {
  TiffLayout s;
  s.compression = compression;
  s.rowsPerStrip = 64;
  return s;
}

class ScannerFeed : public ScanBench {
 protected:
  void SetUp() override {
    ScanBench::SetUp();
    m_dir = MakeTestDir(QStringLiteral("feed"));
    CScanParam& p = m_owner.m_param;
    p.sizeMode = 0;  // standard sizes, JIS A
    p.standardSeries = 0;
    p.colorMode = 0;
    m_owner.m_onPage = [this](CUSBKORVEL&) {
      if (int(m_owner.m_pages.size()) >= m_stopAfter) App().m_bScanning = 0;
      return 1;
    };
  }
  void TearDown() override {
    // Large pages: the work folder keeps none of them.
    for (const QString& f : QDir(GetWorkDirectory()).entryList(QDir::Files)) QFile::remove(GetWorkDirectory() + u'/' + f);
    ScanBench::TearDown();
  }
  // A fresh scanner, no pages yet and an empty feed folder.
  void ClearFeed() {
    daisim::Reset();
    m_owner.m_pages.clear();
    QDir(m_dir).removeRecursively();
    QDir().mkpath(m_dir);
  }
  // Scans the feed folder until `pages` pages are through (or no sheet comes).
  void ScanFolder(int pages, int resolution, int colorMode = 0) {
    m_owner.m_param.resolution = resolution;
    m_owner.m_param.colorMode = colorMode;
    m_stopAfter = pages;
    daisim::AddFeedFolder(m_dir.toStdString());
    Run();
  }
  // The standard-size row the page was matched to (-1: none).
  int RowOf(const ReadPage& page) {
    QString name;
    int row = -1;
    if (!FindStandardSize(m_owner.m_param, page.width01mm, page.length01mm, name, row)) return -1;
    return row;
  }
  // Packed 1-bit rows of the saved page equal the source page's, pixel for pixel.
  static ::testing::AssertionResult SameBits(const QString& saved, const QString& source, int page = 0) {
    std::string error;
    auto a = OpenSheetFile(saved.toStdString(), 0, &error);
    auto b = OpenSheetFile(source.toStdString(), page, &error);
    if (!a || !b) return ::testing::AssertionFailure() << error;
    if (a->Pixels() != SheetPixels::Bilevel || b->Pixels() != SheetPixels::Bilevel)
      return ::testing::AssertionFailure() << "not 1-bit";
    if (a->Width() != b->Width() || a->Height() != b->Height())
      return ::testing::AssertionFailure() << a->Width() << "x" << a->Height() << " vs " << b->Width() << "x" << b->Height();
    const uint32_t w = a->Width();
    for (uint32_t y = 0; y < a->Height(); ++y) {
      const uint8_t* ra = a->Row(y);
      const uint8_t* rb = b->Row(y);
      if (!ra || !rb) return ::testing::AssertionFailure() << "row " << y << " unreadable";
      if (std::memcmp(ra, rb, w / 8) != 0 || (w % 8 && ((ra[w / 8] ^ rb[w / 8]) & (0xFF00 >> (w % 8)))))
        return ::testing::AssertionFailure() << "row " << y << " differs";
    }
    return ::testing::AssertionSuccess();
  }
  // What the saved page shows at (x, y): 'K', 'R' or 'W'.
  static char PixelOf(const QString& path, uint32_t x, uint32_t y) {
    auto f = OpenSheetFile(path.toStdString(), 0, nullptr);
    const uint8_t* row = f ? f->Row(y) : nullptr;
    if (!row) return '?';
    switch (f->Pixels()) {
      case SheetPixels::Bilevel: return row[x / 8] & (0x80 >> (x % 8)) ? 'K' : 'W';
      case SheetPixels::Grey: return row[x] < 100 ? 'K' : 'W';
      case SheetPixels::Rgb: {
        const uint8_t* p = row + 3 * x;
        if (p[0] > 160 && p[1] < 110 && p[2] < 110) return 'R';
        return sheetfile::Luma(p) < 100 ? 'K' : 'W';
      }
    }
    return '?';
  }

  // The saved page, its ink black on white.
  static QImage InkOf(const QString& path) {
    auto f = OpenSheetFile(path.toStdString(), 0, nullptr);
    if (!f) return QImage();
    QImage ink(int(f->Width()), int(f->Height()), QImage::Format_Grayscale8);
    for (uint32_t y = 0; y < f->Height(); ++y) {
      const uint8_t* row = f->Row(y);
      if (!row) return QImage();
      for (uint32_t x = 0; x < f->Width(); ++x) {
        const bool black = f->Pixels() == SheetPixels::Bilevel ? (row[x / 8] & (0x80 >> (x % 8))) != 0
                           : f->Pixels() == SheetPixels::Grey  ? row[x] < 100
                                                               : sheetfile::Luma(row + 3 * x) < 100;
        ink.scanLine(int(y))[x] = black ? 0 : 255;
      }
    }
    return ink;
  }

  QString m_dir;
  int m_stopAfter = 1;
};

TEST_F(ScannerFeed, DrawingsScanAtTheirOwnSizeAndOneBitPagesStayBitForBit) {
  struct Case {
    const char* what;
    std::vector<TiffPageLayout> pages;
    bool bigEndian;
    int resolution;
    std::vector<int> rows;  // standard-size row of each page: JIS A0 0 ... A4 4, landscape A3 7, A4 8
    bool sameBits;          // scanned at the source's resolution: the first page bit for bit
  };
  TiffLayout grey;
  grey.bps = 8;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  grey.compression = COMPRESSION_LZW;
  grey.rowsPerStrip = 16;
  TiffLayout palette;
  palette.bps = 2;
  palette.photometric = PHOTOMETRIC_PALETTE;
  palette.compression = COMPRESSION_PACKBITS;
  palette.rowsPerStrip = 16;
  const Case cases[] = {
      {"A0 at 400 dpi in G4", {Page(841, 1189, 400, Bilevel(COMPRESSION_CCITTFAX4))}, false, 400, {0}, true},
      {"A2 at 300 dpi in 1 bit, big-endian", {Page(420, 594, 300, Bilevel(COMPRESSION_NONE))}, true, 300, {2}, true},
      {"three pages: A4, A3 and A4 across",
       {Page(210, 297, 200, Bilevel(COMPRESSION_PACKBITS)), Page(420, 297, 200, grey), Page(297, 210, 200, palette)},
       false, 200, {4, 7, 8}, true},
      {"A2 at 300 dpi scanned at 200 dpi", {Page(420, 594, 300, Bilevel(COMPRESSION_CCITTFAX3))}, false, 200, {2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFeed();
    const QString source = m_dir + QStringLiteral("/drawing.tif");
    ASSERT_TRUE(WriteTiffPages(source, c.pages, c.bigEndian));
    ScanFolder(int(c.pages.size()) + 1, c.resolution);
    EXPECT_EQ(Shown(), QStringList{});
    ASSERT_EQ(m_owner.m_pages.size(), c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      const ReadPage& page = m_owner.m_pages[i];
      EXPECT_EQ(page.state, PAGE_COMPLETE);
      EXPECT_EQ(RowOf(page), c.rows[i]) << "page " << i << ": " << page.width01mm << " x " << page.length01mm;
      const double scale = c.resolution / double(c.pages[i].layout.xres);
      EXPECT_NEAR(page.widthPx, c.pages[i].width * scale, 2) << "page " << i;
      EXPECT_NEAR(page.heightPx, c.pages[i].height * scale, 2) << "page " << i;
    }
    if (c.sameBits) {
      EXPECT_TRUE(SameBits(m_owner.m_pages[0].path, source));
    }
    // The drawing is where it belongs: frame, grid, and paper beside them.
    const ReadPage& first = m_owner.m_pages[0];
    EXPECT_EQ(PixelOf(first.path, 5, 100), 'K');
    EXPECT_EQ(PixelOf(first.path, uint32_t(first.widthPx / 3 + 40), 100), 'W');
    EXPECT_EQ(daisim::SheetsLeft(), 0);
  }
}

TEST_F(ScannerFeed, SheetsWithAnOrientationAreFedAsShownInEveryLayout) {
  // An A4 sheet at 100 dpi, as shown, with its mark in a corner that changes with the
  // orientation: the scanned page is the page as shown, mark and size.
  using namespace orientedpage;
  const int w = int(Dots(210, 100)), h = int(Dots(297, 100));
  struct Layer {
    Layout layout;
    int bits;
  } layers[] = {{Layout::Strips, 1}, {Layout::Tiles, 8}, {Layout::Planes, 24}};
  const Corner corners[] = {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight};
  for (const Layer& l : layers) {
    SCOPED_TRACE(LayoutName(l.layout));
    ClearFeed();
    for (int o = 1; o <= 8; ++o) {
      Options options;
      options.orientation = o;
      options.bits = l.bits;
      options.layout = l.layout;
      options.xResolution = options.yResolution = 100;
      ASSERT_TRUE(WriteMarkedTiff(m_dir + QStringLiteral("/%1.tif").arg(o), options, w, h, corners[o % 4]));
    }
    ScanFolder(8, 100);
    EXPECT_EQ(Shown(), QStringList{});
    ASSERT_EQ(m_owner.m_pages.size(), 8u);
    for (int o = 1; o <= 8; ++o) {
      const ReadPage& page = m_owner.m_pages[size_t(o - 1)];
      EXPECT_NEAR(page.widthPx, w, 2) << "orientation " << o;
      EXPECT_NEAR(page.heightPx, h, 2) << "orientation " << o;
      EXPECT_EQ(MarkOf(InkOf(page.path)), CornerCode(corners[o % 4])) << "orientation " << o;
    }
  }
}

TEST_F(ScannerFeed, ColourModeIsTheOneAskedFor) {
  // An A3 colour drawing stored as JPEG in TIFF, at 200 dpi.
  TiffLayout jpeg;
  jpeg.photometric = PHOTOMETRIC_YCBCR;
  jpeg.bps = 8;
  jpeg.spp = 3;
  jpeg.compression = COMPRESSION_JPEG;
  const TiffPageLayout colour = Page(297, 420, 200, jpeg);
  const TiffPageLayout bw = Page(297, 420, 200, Bilevel(COMPRESSION_CCITTFAX4));
  const uint32_t redX = colour.width * 3 / 4, redY = colour.height - 160, inkY = 100, paperX = colour.width / 3 + 40;
  struct Case {
    const char* what;
    const TiffPageLayout& sheet;
    int colorMode;
    uint16_t bits;
    char red;  // what the red title band shows (a 1-bit drawing has none)
  } cases[] = {
      {"colour in full colour", colour, 5, 8, 'R'},
      {"colour in 1 bit: thresholded", colour, 0, 1, 'K'},
      {"colour in red-black", colour, 2, 8, 'R'},
      {"1 bit in full colour: expanded", bw, 5, 8, 'W'},
      {"colour in grey", colour, 4, 8, 'K'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFeed();
    ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/a3.tif"), {c.sheet}));
    ScanFolder(1, 200, c.colorMode);
    ASSERT_EQ(m_owner.m_pages.size(), 1u);
    const ReadPage& page = m_owner.m_pages[0];
    EXPECT_EQ(RowOf(page), 3);
    uint16_t bits = 0;
    TIFF* t = TIFFOpen(page.path.toLocal8Bit().constData(), "r");
    ASSERT_TRUE(t);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(t);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(PixelOf(page.path, 5, inkY), 'K');
    EXPECT_EQ(PixelOf(page.path, paperX, inkY), 'W');
    EXPECT_EQ(PixelOf(page.path, redX, redY), c.red);
  }
}

TEST_F(ScannerFeed, AFileThatCannotBeReadIsRefusedAndTheNextSheetScans) {
  SetLogLevel(1);
  const TiffPageLayout a4 = Page(210, 297, 100, Bilevel(COMPRESSION_CCITTFAX4));
  TiffLayout lzw;
  lzw.bps = 8;
  lzw.photometric = PHOTOMETRIC_MINISBLACK;
  lzw.compression = COMPRESSION_LZW;
  lzw.rowsPerStrip = 16;
  struct Case {
    const char* what;
    std::function<bool(const QString&)> write;
    const char* function;  // the call that refuses it
  } cases[] = {
      {"empty", [](const QString& p) { return WriteAll(p, QByteArray()); }, "daiScan"},
      {"not an image", [](const QString& p) { return WriteAll(p, "list of drawings\n"); }, "daiScan"},
      {"a header cut short", [](const QString& p) { return WriteAll(p, QByteArray("II*\0\x08\0\0\0", 8)); }, "daiScan"},
      {"damaged data", [&](const QString& p) { return WriteTiffPages(p, {Page(210, 297, 100, lzw)}) && SpoilStrip(p, 20); },
       "daiRead"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int answer : {IDYES, IDNO}) {
      ClearFeed();
      m_ui.Clear();
      QFile::remove(GetScannerErrorLogPath());
      ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/1.tif"), {a4}));
      ASSERT_TRUE(c.write(m_dir + QStringLiteral("/2.tif")));
      ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/3.tif"), {a4}));
      m_ui.PushAnswer(answer);
      ScanFolder(2, 100);
      // The scanner's "remove the jammed sheet" message, asking whether to go on.
      EXPECT_EQ(Shown(), QStringList{Text(1035)});
      const QString log = QString::fromUtf8(ReadAll(GetScannerErrorLogPath()));
      EXPECT_TRUE(log.contains(QStringLiteral("%1,DAI_ERR_IIT_HARDWAREERROR,DAI_ERR_IIT_MEDIUM_ERROR").arg(c.function)))
          << log.toStdString();
      if (answer == IDNO) {
        // The run ended after the first sheet; the next run scans the one after the bad file.
        ASSERT_EQ(m_owner.m_pages.size(), 1u);
        m_ui.Clear();
        Run();
        EXPECT_EQ(Shown(), QStringList{});
      }
      ASSERT_EQ(m_owner.m_pages.size(), 2u);
      for (const ReadPage& page : m_owner.m_pages) {
        EXPECT_EQ(page.state, PAGE_COMPLETE);
        EXPECT_EQ(RowOf(page), 4);
      }
      EXPECT_TRUE(SameBits(m_owner.m_pages[1].path, m_dir + QStringLiteral("/3.tif")));
    }
  }
}

TEST_F(ScannerFeed, HostileSheetsAreRefusedAsDamagedWithoutTakingMemory) {
  SetLogLevel(1);
  const TiffPageLayout a4 = Page(210, 297, 100, Bilevel(COMPRESSION_CCITTFAX4));
  // A noisy A4 page at 100 dpi in each format, to be cut in half.
  const uint32_t w = Dots(210, 100), h = Dots(297, 100);
  QImage noise(int(w), int(h), QImage::Format_RGB32);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      noise.setPixel(int(x), int(y), Noise(x, y) == 'K' ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
  noise.setDotsPerMeterX(3937);
  noise.setDotsPerMeterY(3937);
  auto saved = [&](const char* format) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    noise.save(&b, format);
    return b.data();
  };
  auto half = [](const QByteArray& bytes) { return bytes.left(bytes.size() / 2); };
  const QString tiffPath = MakeTestDir(QStringLiteral("feednoise")) + QStringLiteral("/noise.tif");
  ASSERT_TRUE(WriteTiffPages(tiffPath, {{TiffLayout{}, w, h, Noise}}));
  const QByteArray idat = qCompress(QByteArray(64, '\0')).mid(4);
  const QImage small = noise.copy(0, 0, 16, 16);
  QImage fine = small;  // at 1200 dpi: 60,000 pixels are a sheet the scanner takes
  fine.setDotsPerMeterX(47244);
  fine.setDotsPerMeterY(47244);
  struct Case {
    const char* what;
    const char* name;
    QByteArray bytes;
    const char* function;  // the call that refuses it
  } cases[] = {
      {"PNG of 1,000,000 x 1,000,000, interlaced", "2.png", PngFile(1000000, 1000000, true, idat), "daiScan"},
      {"interlaced PNG of 40,000 x 40,000: too large to decode whole", "2.png", PngFile(40000, 40000, true, idat),
       "daiScan"},
      {"PNG cut short", "2.png", half(saved("PNG")), "daiRead"},
      {"interlaced PNG cut short", "2.png", half(InterlacedPng(w, h, Noise)), "daiRead"},
      {"BMP of 2,000,000,000 x 1", "2.bmp", BmpFile(2000000000, 1, 24, QByteArray(64, '\0')), "daiScan"},
      {"BMP cut short", "2.bmp", half(saved("BMP")), "daiRead"},
      {"JPEG of 65,500 x 65,500", "2.jpg", JpegFile(small, false, 65500, 65500), "daiScan"},
      {"progressive JPEG of 30,000 x 30,000: too large to decode whole", "2.jpg", JpegFile(small, true, 30000, 30000),
       "daiScan"},
      {"JPEG cut short", "2.jpg", half(JpegFile(noise, false)), "daiRead"},
      {"progressive JPEG cut short: decoded whole when fed", "2.jpg", half(JpegFile(noise, true)), "daiScan"},
      {"TIFF of 100,000 x 100,000", "2.tif", TiffFile(100000, 100000), "daiScan"},
      {"TIFF cut short", "2.tif", half(ReadAll(tiffPath)), "daiScan"},
      {"PNM of 100,000 x 100,000", "2.ppm", QByteArray("P6\n100000 100000\n255\n") + QByteArray(64, '\0'), "daiScan"},
      {"PNM cut short", "2.pgm",
       "P5\n" + QByteArray::number(w) + " " + QByteArray::number(h) + "\n255\n" + QByteArray(4000, 'x'), "daiRead"},
      // Tiles whose data is not in the file, and a page whose band and tile each fit the
      // reader's limit but not both together.
      {"grey TIFF of 16,384 x 32,768 in one tile past the file's end", "2.tif",
       TiledTiffFile(16384, 32768, 8, 1, PHOTOMETRIC_MINISBLACK, QByteArray(48, '\0'), true), "daiScan"},
      {"CMYK TIFF of 8,192 x 16,384 in one tile past the file's end", "2.tif",
       TiledTiffFile(8192, 16384, 8, 4, PHOTOMETRIC_SEPARATED, QByteArray(48, '\0'), true), "daiScan"},
      {"TIFF of 2,048 x 2,048 cut before its last tile", "2.tif", TiledBilevelTiff(2048, 256, true), "daiScan"},
      {"grey TIFF of 16,384 x 32,768 in one tile, its band and tile past the limit", "2.tif",
       TiledTiffFile(16384, 32768, 8, 1, PHOTOMETRIC_MINISBLACK, QByteArray(48, '\0'), false), "daiScan"},
      {"JPEG whose scan data is corrupt", "2.jpg", SpoilJpegScan(JpegFile(noise, false), 64), "daiRead"},
      {"JPEG of 60,000 x 60,000 at 1200 dpi whose data ends at once", "2.jpg", JpegFile(fine, false, 60000, 60000),
       "daiRead"},
      {"run-length BMP cut short", "2.bmp",
       half(RleBmpFile(w, h, 8, {qRgb(255, 255, 255), qRgb(0, 0, 0)},
                       [](uint32_t x, uint32_t y) { return Noise(x, y) == 'K' ? 1 : 0; }, 100)),
       "daiScan"},
  };
  // How far the process may grow while the three sheets are read: far below what any of the
  // hostile files declares.
  constexpr double kBoundMiB = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearFeed();
    m_ui.Clear();
    QFile::remove(GetScannerErrorLogPath());
    ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/1.tif"), {a4}));
    ASSERT_TRUE(WriteAll(m_dir + u'/' + QLatin1String(c.name), c.bytes));
    ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/3.tif"), {a4}));
    m_ui.PushAnswer(IDYES);
    const double growth = PeakGrowthMiB([&] { ScanFolder(2, 100); });
    ASSERT_GE(growth, 0) << "the process's peak memory cannot be measured";
    EXPECT_LT(growth, kBoundMiB);
    // The scanner's "remove the jammed sheet" question, answered: go on.
    EXPECT_EQ(Shown(), QStringList{Text(1035)});
    const QString log = QString::fromUtf8(ReadAll(GetScannerErrorLogPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("%1,DAI_ERR_IIT_HARDWAREERROR,DAI_ERR_IIT_MEDIUM_ERROR").arg(c.function)))
        << log.toStdString();
    ASSERT_EQ(m_owner.m_pages.size(), 2u);
    for (const ReadPage& page : m_owner.m_pages) {
      EXPECT_EQ(page.state, PAGE_COMPLETE);
      EXPECT_EQ(RowOf(page), 4);
    }
    EXPECT_TRUE(SameBits(m_owner.m_pages[1].path, m_dir + QStringLiteral("/3.tif")));
    EXPECT_EQ(daisim::SheetsLeft(), 0);
  }
}

TEST_F(ScannerFeed, SheetsWhoseDataIsCutJamWhateverTheirCoding) {
  using namespace damagedpages;
  SetLogLevel(1);
  const TiffPageLayout a4 = Page(210, 297, 100, Bilevel(COMPRESSION_CCITTFAX4));
  struct Sheet {
    const char* what;
    const char* name;
    QByteArray whole, cut;
  };
  std::vector<Sheet> sheets;
  // Group 4, JPEG and old-style JPEG pages in one strip, whose decoders make up what a cut
  // strip lacks, and Deflate in strips of 16 rows; each cut in half, where the data lies within
  // the file.
  const QString written = MakeTestDir(QStringLiteral("feedcut")) + QStringLiteral("/page.tif");
  for (const PageKind& kind :
       {PageKind{"Group 4 strip", Coding::Group4}, PageKind{"JPEG strip", Coding::Jpeg},
        PageKind{"Deflate strips", Coding::Deflate}, PageKind{"old-style JPEG strip", Coding::OldJpeg},
        PageKind{"old-style JPEG strip, grey", Coding::OldJpegGrey}}) {
    ASSERT_TRUE(WritePage(written, kind));
    const QByteArray whole = ReadAll(written);
    sheets.push_back({kind.name, "2.tif", whole, CutData(whole, 0.5)});
  }
  const QByteArray jpeg = Jpeg(400, 400, true, 200);
  sheets.push_back({".jpg", "2.jpg", jpeg, JpegCuts(jpeg)[1].data});
  for (const Sheet& sheet : sheets) {
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(sheet.what) + (cut ? ", cut" : ", whole"));
      ClearFeed();
      m_ui.Clear();
      QFile::remove(GetScannerErrorLogPath());
      ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/1.tif"), {a4}));
      ASSERT_TRUE(WriteAll(m_dir + u'/' + QLatin1String(sheet.name), cut ? sheet.cut : sheet.whole));
      ASSERT_TRUE(WriteTiffPages(m_dir + QStringLiteral("/3.tif"), {a4}));
      if (cut) m_ui.PushAnswer(IDYES);
      ScanFolder(cut ? 2 : 3, 100);
      const QString log = QString::fromUtf8(ReadAll(GetScannerErrorLogPath()));
      if (cut) {
        // The scanner's "remove the jammed sheet" question, answered: go on. (Strips left with
        // no data are refused as the sheet starts, a strip cut short as it is read.)
        EXPECT_EQ(Shown(), QStringList{Text(1035)});
        EXPECT_TRUE(log.contains(QStringLiteral(",DAI_ERR_IIT_HARDWAREERROR,DAI_ERR_IIT_MEDIUM_ERROR"))) << log.toStdString();
      } else {
        EXPECT_EQ(Shown(), QStringList{});
        EXPECT_FALSE(log.contains(QStringLiteral("MEDIUM_ERROR"))) << log.toStdString();
      }
      ASSERT_EQ(m_owner.m_pages.size(), cut ? 2u : 3u);
      for (const ReadPage& page : m_owner.m_pages) EXPECT_EQ(page.state, PAGE_COMPLETE);
      EXPECT_TRUE(SameBits(m_owner.m_pages.back().path, m_dir + QStringLiteral("/3.tif")));
      EXPECT_EQ(daisim::SheetsLeft(), 0);
    }
  }
}

}  // namespace
