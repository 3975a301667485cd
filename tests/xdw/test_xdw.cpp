// The XDW converter against our XDW library (build/bin/libxdwapi.so, and build/bin/xdwtest/
// for the form without the multiple-image call): the start-up probe, image to XDW and back
// with the pixels compared through libtiff, page limits, appending, result codes and messages,
// and the converter without its library.

#include <gtest/gtest.h>

#include "app/analyzecommandline.h"
#include "app/pellaro6app.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/profile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "standins/xdw/xdwapi.h"
#include "imagefiles/hostiletiff.h"
#include "imagefiles/pdftestsupport.h"
#include "damagedpages.h"
#include "resourcelimits.h"
#include "xdwcontainer.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QtEndian>

#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <tiffio.h>
#include <vector>

using namespace XDWCONVERTER;

namespace {

QString FullLibrary() { return BinDir() + QStringLiteral("/libxdwapi.so"); }
QString SingleImageLibrary() { return BinDir() + QStringLiteral("/xdwtest/libxdwapi.so"); }

// ---- Fixtures written and read with libtiff ----

enum Kind { Bilevel, RedBlack, Grey, Colour };

// A page whose pixels depend on position and `seed`, so pages can be told apart. Red-black
// pages use the scanner's palette: white 0, red 1, black 2. At 20 dpi the default page is
// 50.8 x 30.5 mm, inside the range that XDW takes without scaling.
struct Page {
  Kind kind = Bilevel;
  uint32_t width = 40;
  uint32_t height = 24;
  int resolution = 20;
  int seed = 0;
};

uint32_t Pixel(const Page& p, uint32_t x, uint32_t y) {  // 0x00RRGGBB
  const int v = static_cast<int>((x * 7 + y * 3 + p.seed * 5) % 16);
  switch (p.kind) {
    case Bilevel: return (v < 6) ? 0x000000 : 0xFFFFFF;
    case RedBlack: return v < 4 ? 0x000000 : v < 8 ? 0xFF0000 : 0xFFFFFF;
    case Grey: {
      const uint32_t g = static_cast<uint32_t>((x * 255 / std::max(1u, p.width - 1) + p.seed * 40) % 256);
      return g << 16 | g << 8 | g;
    }
    case Colour: {
      const uint32_t r = (x * 255 / std::max(1u, p.width - 1)), g = (y * 255 / std::max(1u, p.height - 1));
      return r << 16 | g << 8 | static_cast<uint32_t>((p.seed * 60) % 256);
    }
  }
  return 0;
}

bool WriteTiff(const QString& path, const std::vector<Page>& pages) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  bool ok = true;
  for (const Page& p : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(p.resolution));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(p.resolution));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
    std::vector<uint16_t> map(3 * 256, 0);
    const int spp = p.kind == Colour ? 3 : 1;
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.kind == Bilevel ? 1 : 8);
    switch (p.kind) {
      case Bilevel:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        break;
      case RedBlack:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        map[0] = map[256] = map[512] = 65535;  // white
        map[1] = 65535;                         // red
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
        break;
      case Grey:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        break;
      case Colour:
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        break;
    }
    std::vector<uint8_t> row((p.width * (p.kind == Bilevel ? 1 : 8 * spp) + 7) / 8);
    for (uint32_t y = 0; ok && y < p.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < p.width; ++x) {
        const uint32_t c = Pixel(p, x, y);
        switch (p.kind) {
          case Bilevel:
            if (c == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            break;
          case RedBlack: row[x] = c == 0xFFFFFF ? 0 : c == 0xFF0000 ? 1 : 2; break;
          case Grey: row[x] = c & 0xFF; break;
          case Colour:
            row[3 * x] = c >> 16;
            row[3 * x + 1] = (c >> 8) & 0xFF;
            row[3 * x + 2] = c & 0xFF;
            break;
        }
      }
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
}

// Every page of a TIFF as 0x00RRGGBB pixels, decoded by libtiff itself.
struct Decoded {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, photometric = 0;
  std::vector<uint32_t> pixels;
};
std::vector<Decoded> ReadTiff(const QString& path) {
  std::vector<Decoded> out;
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!tif) return out;
  do {
    Decoded d;
    uint16_t spp = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &d.photometric);
    d.bits = static_cast<uint16_t>(d.bits * spp);
    std::vector<uint32_t> raster(static_cast<size_t>(d.width) * d.height);
    if (!TIFFReadRGBAImageOriented(tif, d.width, d.height, raster.data(), ORIENTATION_TOPLEFT, 0)) break;
    for (uint32_t v : raster) d.pixels.push_back(TIFFGetR(v) << 16 | TIFFGetG(v) << 8 | TIFFGetB(v));
    out.push_back(std::move(d));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return out;
}

// The largest difference of a channel between the decoded page and the fixture page.
int MaxDifference(const Decoded& d, const Page& p) {
  if (d.width != p.width || d.height != p.height) return 1000;
  int worst = 0;
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      const uint32_t a = d.pixels[y * p.width + x], b = Pixel(p, x, y);
      for (int s : {0, 8, 16}) worst = std::max(worst, std::abs(static_cast<int>((a >> s) & 0xFF) -
                                                                static_cast<int>((b >> s) & 0xFF)));
    }
  return worst;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : m_name(name) { qputenv(name, value); }
  ~ScopedEnv() { qunsetenv(m_name); }

 private:
  const char* m_name;
};

class XdwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QFileInfo::exists(FullLibrary())) << "build the XDW library first";
    CXDWDecoder::SetLibraryPathForTests(FullLibrary());
    CXDWDecoder::SetInUseRetriesForTests(3);
    for (const char* v : {"PELLARO6_XDW_VERSION", "PELLARO6_XDW_OPEN", "PELLARO6_XDW_FAIL_CREATE",
                          "PELLARO6_XDW_COMPRESSED"})
      qunsetenv(v);
    state().m_bXdwDecoderOk = 1;
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override {
    CXDWDecoder::SetLibraryPathForTests(QString());
    CXDWDecoder::SetInUseRetriesForTests(0);
  }
  CAppState& state() { return m_scope.state(); }
  QString Path(const QString& name) const { return dir + u'/' + name; }

  // Converts a fixture TIFF into `xdw` with a fresh converter.
  int ToXdw(const std::vector<Page>& pages, const QString& xdw, const QString& name = QStringLiteral("src.tif")) {
    QString src = Path(name);
    if (!WriteTiff(src, pages)) return -1;
    CXDWDecoder dec;
    return dec.ConvertImageToXdw({}, nullptr, src, xdw);
  }
  int ToTiff(const QString& xdw, const QString& tiff) {
    CXDWDecoder dec;
    return dec.ConvertXdwToTiff(tiff, {}, xdw);
  }
  int PageCount(const QString& xdw) {
    CXDWDecoder dec;
    XdwDocumentInfoRec info{};
    info.size = sizeof info;
    int encrypted = 0;
    return dec.GetDocumentInformation(&info, &encrypted, xdw) ? info.pages : -1;
  }
  XdwPageInfoRec LongPageInfo(const QString& xdw, int page) {
    // The long form is what the library keeps; the converter's call reads the short form.
    QLibrary lib(FullLibrary());
    XdwPageInfoRec info{};
    info.size = sizeof info;
    auto open = reinterpret_cast<PFN_XDW_OpenDocumentHandle>(lib.resolve("XDW_OpenDocumentHandle"));
    auto get = reinterpret_cast<PFN_XDW_GetPageInformation>(lib.resolve("XDW_GetPageInformation"));
    auto close = reinterpret_cast<PFN_XDW_CloseDocumentHandle>(lib.resolve("XDW_CloseDocumentHandle"));
    XdwHandle h = nullptr;
    XdwOpenModeRec mode{12, 0, 1};
    if (open && open(QFile::encodeName(xdw).constData(), &h, &mode) == 0) {
      get(h, page, &info);
      close(h, nullptr);
    }
    return info;
  }
  QStringList FolderEntries() const { return QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }

  QString dir;

 private:
  CAppStateScope m_scope;
};

// ---- Start-up probe and capability flags ----

TEST_F(XdwTest, VersionProbeDecidesAvailabilityAndFlags) {
  struct Case {
    const char* version;
    int library;  // 0 full, 1 without the multiple-image call, 2 absent
    int compatibleV6;
    int available, decoderOk, largePaper, shortOption;
  } cases[] = {
      {"6.0", 0, 0, 1, 0, 0, 0},     {"7.0", 0, 0, 1, 0, 1, 1},    {"7.0", 0, 1, 1, 0, 0, 1},
      {"7.2.1", 0, 0, 1, 0, 1, 0},   {"7.2.2", 0, 0, 1, 1, 1, 0},  {"7.2.2", 1, 0, 1, 0, 1, 0},
      {"7.2.2", 0, 1, 1, 1, 0, 0},   {"7.3", 0, 0, 1, 1, 1, 0},    {"8.0.0", 0, 0, 1, 1, 1, 0},
      {"5.9", 0, 0, 0, 0, 0, 0},     {"7", 0, 0, 0, 0, 0, 0},      {"fail", 0, 0, 0, 0, 0, 0},
      {"7.2.2", 2, 0, 0, 0, 0, 0},
  };
  CPellaro6App app;  // the application's settings load runs the probe
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " library " + std::to_string(c.library));
    ScopedEnv version("PELLARO6_XDW_VERSION", c.version);
    CXDWDecoder::SetLibraryPathForTests(c.library == 0 ? FullLibrary() : c.library == 1 ? SingleImageLibrary()
                                                                                        : QStringLiteral(""));
    EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("QZ6_COMPATIBLE"), c.compatibleV6));
    EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("SAVE_DOCTYPE"), 3));
    app.LoadSettings();
    EXPECT_EQ(app.m_bXdwAvailable, c.available);
    EXPECT_EQ(app.m_bXdwDecoderOk, c.decoderOk);
    EXPECT_EQ(app.m_nSaveDocType, c.available ? 3 : 0);  // XDW output falls back to TIFF
    CXDWDecoder dec;  // reads the compatibility setting of the application's state
    EXPECT_EQ(dec.m_bLargePaper, c.largePaper);
    EXPECT_EQ(dec.m_bShortOption, c.shortOption);
    EXPECT_EQ(dec.m_bMultiImage, c.library == 0 ? 1 : 0);
    EXPECT_EQ(dec.IsLoaded(), c.library != 2);
  }
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("QZ6_COMPATIBLE")));
  EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("SAVE_DOCTYPE")));
}

TEST_F(XdwTest, ConverterWithoutLibraryFailsAndWritesNothing) {
  CXDWDecoder::SetLibraryPathForTests(QStringLiteral(""));
  QString src = Path(QStringLiteral("src.tif"));
  ASSERT_TRUE(WriteTiff(src, {Page{}}));
  CXDWDecoder dec;
  EXPECT_FALSE(dec.IsLoaded());
  EXPECT_NE(dec.ConvertImageToXdw({}, nullptr, src, Path(QStringLiteral("out.xdw"))), 0);
  EXPECT_NE(dec.ConvertXdwToTiff(Path(QStringLiteral("out.tif")), {}, Path(QStringLiteral("in.xdw"))), 0);
  XdwDocumentInfoRec info{};
  info.size = sizeof info;
  int encrypted = 7;
  EXPECT_EQ(dec.GetDocumentInformation(&info, &encrypted, Path(QStringLiteral("in.xdw"))), 0);
  EXPECT_EQ(encrypted, 0);
  EXPECT_EQ(dec.GetPageInformation(&info, Path(QStringLiteral("in.xdw")), 1), 0);
  EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("src.tif")});
}

// ---- Round trips ----

TEST_F(XdwTest, EveryPageKindGoesToXdwAndBackWithItsPixels) {
  struct Case {
    Kind kind;
    int tolerance;  // grey and colour pages travel as JPEG
    int compression;
  } cases[] = {{Bilevel, 0, XDWCOMP_G4}, {RedBlack, 0, XDWCOMP_LAYERED}, {Grey, 24, XDWCOMP_JPEG},
               {Colour, 40, XDWCOMP_JPEG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Page page;
    page.kind = c.kind;
    const QString xdw = Path(QStringLiteral("k%1.xdw").arg(c.kind));
    const QString back = Path(QStringLiteral("k%1.tif").arg(c.kind));
    ASSERT_EQ(ToXdw({page}, xdw), 0);
    EXPECT_EQ(PageCount(xdw), 1);
    EXPECT_EQ(LongPageInfo(xdw, 1).compressType, c.compression);
    ASSERT_EQ(ToTiff(xdw, back), 0);
    const auto pages = ReadTiff(back);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_LE(MaxDifference(pages[0], page), c.tolerance);
    if (c.kind == RedBlack) {
      EXPECT_EQ(pages[0].bits, 8);
      EXPECT_EQ(pages[0].photometric, PHOTOMETRIC_PALETTE);
    }
    if (c.kind == Bilevel) {
      EXPECT_EQ(pages[0].bits, 1);
    }
  }
}

TEST_F(XdwTest, MultiPageSourceMakesOneXdwPagePerPageInOrder) {
  const std::vector<Page> pages = {{Bilevel, 40, 24, 20, 1}, {RedBlack, 48, 30, 20, 2}, {Bilevel, 33, 27, 16, 3},
                                   {Colour, 40, 24, 20, 4}};
  const QString xdw = Path(QStringLiteral("m.xdw"));
  std::vector<int> phases;
  QString src = Path(QStringLiteral("m.tif"));
  ASSERT_TRUE(WriteTiff(src, pages));
  {
    CXDWDecoder dec;
    ASSERT_EQ(dec.ConvertImageToXdw([&](int kind, int, int) { phases.push_back(kind); }, nullptr, src, xdw), 0);
  }
  EXPECT_EQ(PageCount(xdw), 4);
  EXPECT_EQ(LongPageInfo(xdw, 2).compressType, XDWCOMP_LAYERED);
  EXPECT_EQ(LongPageInfo(xdw, 3).horResolution, 16);
  const QString back = Path(QStringLiteral("m-back.tif"));
  ASSERT_EQ(ToTiff(xdw, back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(MaxDifference(read[i], pages[i]), 0) << "page " << i + 1;
  EXPECT_LE(MaxDifference(read[3], pages[3]), 40);
  // Each phase that starts also ends; the source stays and no work file is left beside it.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), 2), 1);
  EXPECT_EQ(phases.front(), 0);
  EXPECT_EQ(phases.back(), 2);
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("m-back.tif"), QStringLiteral("m.tif"),
                                          QStringLiteral("m.xdw")}));
}

TEST_F(XdwTest, LongDocumentGoesToXdwAndBackWithEveryPageInOrder) {
  // 1,200 pages, each of its own size and pattern; every 97th red-black, so that layered pages
  // and the pages between them come together again in order. The document then grows by a
  // second source behind its own pages. Far fewer files may be open than there are pages.
  std::vector<Page> first, second;
  for (int i = 0; i < 1200; ++i) {
    const Page page{i % 97 == 5 ? RedBlack : Bilevel, 40 + static_cast<uint32_t>(i % 40),
                    40 + static_cast<uint32_t>(i / 40), 20, i};
    (i < 1100 ? first : second).push_back(page);
  }
  const QString xdw = Path(QStringLiteral("long.xdw"));
  // A conversion that kept a file open for each page would run out of them long before the
  // last page.
  const CScopedLimit fewFiles(RLIMIT_NOFILE, 128);
  ASSERT_EQ(ToXdw(first, xdw), 0);
  ASSERT_EQ(ToXdw(second, xdw, QStringLiteral("more.tif")), 0);
  ASSERT_EQ(PageCount(xdw), 1200);
  const QString back = Path(QStringLiteral("long.tif"));
  ASSERT_EQ(ToTiff(xdw, back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 1200u);
  for (int i = 0; i < 1200; ++i) {
    const Page& expected = i < 1100 ? first[i] : second[i - 1100];
    ASSERT_EQ(MaxDifference(read[i], expected), 0) << "page " << i + 1;
  }
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("long.tif"), QStringLiteral("long.xdw"),
                                          QStringLiteral("more.tif"), QStringLiteral("src.tif")}));
}

TEST_F(XdwTest, RedBlackPageWithoutMultipleImageCallKeepsItsBlackPlane) {
  CXDWDecoder::SetLibraryPathForTests(SingleImageLibrary());
  Page page;
  page.kind = RedBlack;
  const QString xdw = Path(QStringLiteral("rb.xdw"));
  ASSERT_EQ(ToXdw({page}, xdw), 0);
  CXDWDecoder::SetLibraryPathForTests(FullLibrary());
  EXPECT_EQ(LongPageInfo(xdw, 1).compressType, XDWCOMP_G4);
  const QString back = Path(QStringLiteral("rb.tif"));
  ASSERT_EQ(ToTiff(xdw, back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 1u);
  for (uint32_t y = 0; y < page.height; ++y)
    for (uint32_t x = 0; x < page.width; ++x) {
      const uint32_t want = Pixel(page, x, y) == 0 ? 0 : 0xFFFFFF;  // red became white
      ASSERT_EQ(read[0].pixels[y * page.width + x], want) << x << "," << y;
    }
}

TEST_F(XdwTest, LayeredPageNeedsTheDecoderFlag) {
  Page page;
  page.kind = RedBlack;
  const QString xdw = Path(QStringLiteral("rb.xdw"));
  ASSERT_EQ(ToXdw({page}, xdw), 0);
  state().m_bXdwDecoderOk = 0;
  const QString back = Path(QStringLiteral("rb.tif"));
  EXPECT_EQ(ToTiff(xdw, back), XDWRC_PAGE_NOT_USABLE);
  EXPECT_FALSE(QFileInfo::exists(back));
}

TEST_F(XdwTest, PageImagesTakeTheExportRouteWhenTheLibraryAsksForIt) {
  const std::vector<Page> pages = {{Bilevel, 40, 24, 20, 1}, {RedBlack, 40, 24, 20, 2}};
  const QString xdw = Path(QStringLiteral("e.xdw"));
  ASSERT_EQ(ToXdw(pages, xdw), 0);
  for (const char* answer : {"80040004", "8000FFFF", "80070057"}) {
    SCOPED_TRACE(answer);
    ScopedEnv forced("PELLARO6_XDW_COMPRESSED", answer);
    const QString back = Path(QStringLiteral("e.tif"));
    ASSERT_EQ(ToTiff(xdw, back), 0);
    const auto read = ReadTiff(back);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(MaxDifference(read[0], pages[0]), 0);
    EXPECT_EQ(MaxDifference(read[1], pages[1]), 0);
  }
  ScopedEnv unknown("PELLARO6_XDW_COMPRESSED", "-7");
  EXPECT_EQ(ToTiff(xdw, Path(QStringLiteral("u.tif"))), XDWRC_UNUSABLE_IMAGE);
}

// A layered page is written as a PDF through work files of the library's own: the user's files
// named like work files beside the output stay byte for byte, and the output replaces
// what stood there only when it is whole: a conversion that fails (here a file size limit just
// below the finished PDF) leaves the old file as it was, and nothing of its own beside it.
TEST_F(XdwTest, APageWrittenAsPdfTouchesNothingBesideItsOutput) {
  const QString xdw = Path(QStringLiteral("rb.xdw"));
  ASSERT_EQ(ToXdw({Page{RedBlack}}, xdw), 0);
  const QString out = Path(QStringLiteral("out.pdf"));
  const QStringList users = {out + QStringLiteral(".xdwpage"), out + QStringLiteral(".xdwpage.tif"),
                             out + QStringLiteral(".xdwred")};
  for (const QString& name : users) ASSERT_TRUE(WriteAll(name, QFile::encodeName(name) + " of the user's"));
  const QByteArray old = "the user's older out.pdf";
  ASSERT_TRUE(WriteAll(out, old));
  // Hidden files count: a temporary beside the output would be one.
  const auto beside = [&] { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
  const QStringList entries = beside();

  QLibrary lib(FullLibrary());
  auto open = reinterpret_cast<PFN_XDW_OpenDocumentHandle>(lib.resolve("XDW_OpenDocumentHandle"));
  auto convert = reinterpret_cast<PFN_XDW_ConvertPageToImageFile>(lib.resolve("XDW_ConvertPageToImageFile"));
  auto close = reinterpret_cast<PFN_XDW_CloseDocumentHandle>(lib.resolve("XDW_CloseDocumentHandle"));
  XdwHandle h = nullptr;
  XdwOpenModeRec mode{12, 0, 1};
  ASSERT_EQ(open(QFile::encodeName(xdw).constData(), &h, &mode), 0);
  XdwImageExportRec option{20, 20, XDWCOLOR_REDBLACK, XDWEXPORT_PDF, 0};
  ASSERT_EQ(convert(h, 1, QFile::encodeName(out).constData(), &option), 0);
  const QByteArray pdf = ReadAll(out);
  EXPECT_TRUE(pdf.startsWith("%PDF"));
  for (const QString& name : users) EXPECT_EQ(ReadAll(name), QFile::encodeName(name) + " of the user's");
  EXPECT_EQ(beside(), entries);

  ASSERT_TRUE(WriteAll(out, old));
  {
    const CScopedFileSizeLimit full(pdf.size() - 1);
    EXPECT_EQ(convert(h, 1, QFile::encodeName(out).constData(), &option), XDWERR_WRITE);
  }
  close(h, nullptr);
  EXPECT_EQ(ReadAll(out), old);
  for (const QString& name : users) EXPECT_EQ(ReadAll(name), QFile::encodeName(name) + " of the user's");
  EXPECT_EQ(beside(), entries);
}

TEST_F(XdwTest, DocumentWithoutPagesGivesNoTiff) {
  const QString xdw = Path(QStringLiteral("empty.xdw"));
  QByteArray bytes("PXDWDOC1");
  bytes.append(4, '\0');
  ASSERT_TRUE(WriteAll(xdw, bytes));
  EXPECT_EQ(PageCount(xdw), 0);
  EXPECT_EQ(ToTiff(xdw, Path(QStringLiteral("out.tif"))), 0);
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out.tif"))));
}

// ---- Appending ----

TEST_F(XdwTest, ExistingTargetReceivesTheNewPagesBehindItsOwn) {
  const QString xdw = Path(QStringLiteral("a.xdw"));
  const Page p1{Bilevel, 40, 24, 20, 1}, p2{Bilevel, 40, 24, 20, 2}, p3{RedBlack, 40, 24, 20, 3},
      p4{Bilevel, 40, 24, 20, 4};
  ASSERT_EQ(ToXdw({p1, p2}, xdw), 0);
  ASSERT_EQ(ToXdw({p3}, xdw, QStringLiteral("s3.tif")), 0);  // layered page: by merging
  ASSERT_EQ(ToXdw({p4}, xdw, QStringLiteral("s4.tif")), 0);  // other page: inserted at count + 1
  EXPECT_EQ(PageCount(xdw), 4);
  const QString back = Path(QStringLiteral("a.tif"));
  ASSERT_EQ(ToTiff(xdw, back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 4u);
  const Page expected[] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MaxDifference(read[i], expected[i]), 0) << "page " << i + 1;
  // Nothing but the documents and the sources is left in the folder.
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("a.tif"), QStringLiteral("a.xdw"), QStringLiteral("s3.tif"),
                                          QStringLiteral("s4.tif"), QStringLiteral("src.tif")}));
}

TEST_F(XdwTest, FailedAppendOrMergeLeavesTheTargetAsItWas) {
  const QString xdw = Path(QStringLiteral("a.xdw"));
  ASSERT_EQ(ToXdw({Page{Bilevel, 40, 24, 20, 1}}, xdw), 0);
  const QByteArray before = ReadAll(xdw);
  ScopedEnv fail("PELLARO6_XDW_FAIL_CREATE", "80070027");
  for (Kind kind : {Bilevel, RedBlack}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(ToXdw({Page{kind, 40, 24, 20, 5}}, xdw, QStringLiteral("more.tif")), 20);  // disk full
    EXPECT_EQ(ReadAll(xdw), before);
  }
  EXPECT_EQ(ToXdw({Page{}}, Path(QStringLiteral("new.xdw")), QStringLiteral("more.tif")), 20);
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("a.xdw"), QStringLiteral("more.tif"),
                                          QStringLiteral("src.tif")}));
}

TEST_F(XdwTest, TargetInUseIsWaitedForAWhileThenRefused) {
  const QString xdw = Path(QStringLiteral("a.xdw"));
  ASSERT_EQ(ToXdw({Page{Bilevel, 40, 24, 20, 1}}, xdw), 0);
  {
    ScopedEnv busy("PELLARO6_XDW_OPEN", "inuse:2");  // free again at the third try
    EXPECT_EQ(ToXdw({Page{Bilevel, 40, 24, 20, 2}}, xdw, QStringLiteral("b.tif")), 0);
  }
  EXPECT_EQ(PageCount(xdw), 2);
  const QByteArray before = ReadAll(xdw);
  {
    ScopedEnv busy("PELLARO6_XDW_OPEN", "inuse");
    EXPECT_EQ(ToXdw({Page{Bilevel, 40, 24, 20, 3}}, xdw, QStringLiteral("b.tif")), XDWRC_IN_USE);
  }
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(xdw));
  EXPECT_EQ(ToXdw({Page{Bilevel, 40, 24, 20, 3}}, xdw, QStringLiteral("b.tif")), XDWRC_IN_USE);
  hold.Release();
  EXPECT_EQ(ReadAll(xdw), before);
}

// A caller that holds a document reads and extends it under its own hold, and a source it
// holds is taken; any other owner's hold still makes the document in use.
TEST_F(XdwTest, TheHoldersOwnDocumentIsReadAndExtendedWhileOtherHoldsStillRefuse) {
  const QString xdw = Path(QStringLiteral("held.xdw"));
  const Page p1{Bilevel, 40, 24, 20, 1}, p2{Bilevel, 40, 24, 20, 2}, p3{Bilevel, 40, 24, 20, 3};
  ASSERT_EQ(ToXdw({p1, p2}, xdw), 0);
  QString more = Path(QStringLiteral("more.tif"));
  ASSERT_TRUE(WriteTiff(more, {p3}));
  CShareLock mine, elsewhere;
  ASSERT_TRUE(mine.Acquire(xdw));
  ASSERT_TRUE(elsewhere.Acquire(more));

  // Without the hold, or with a hold on another file, the document is in use.
  for (const CShareLock* own : std::initializer_list<const CShareLock*>{nullptr, &elsewhere}) {
    CXDWDecoder dec;
    dec.SetOwnHold(own);
    XdwDocumentInfoRec info{};
    info.size = sizeof info;
    int encrypted = 0;
    EXPECT_EQ(dec.GetDocumentInformation(&info, &encrypted, xdw), 0);
    EXPECT_EQ(XdwDocumentPageCount(xdw, own), -1);
    EXPECT_EQ(dec.ConvertXdwToTiff(Path(QStringLiteral("no.tif")), {}, xdw), XDWRC_IN_USE);
  }
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("no.tif"))));

  // Under its own hold: counted, read page by page and converted whole.
  EXPECT_EQ(XdwDocumentPageCount(xdw, &mine), 2);
  CXDWDecoder dec;
  dec.SetOwnHold(&mine);
  XdwPageInfoRec page{};
  page.size = 32;
  EXPECT_EQ(dec.GetPageInformation(&page, xdw, 2), 1);
  const QString back = Path(QStringLiteral("back.tif"));
  ASSERT_EQ(dec.ConvertXdwToTiff(back, {}, xdw), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(MaxDifference(read[1], p2), 0);

  // Its own held document takes pages; a source another owner holds is refused, its own is not.
  EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, more, xdw), XDWRC_SOURCE);
  elsewhere.Release();
  ASSERT_TRUE(mine.Acquire(more));
  EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, more, Path(QStringLiteral("fresh.xdw"))), 0);
  ASSERT_TRUE(mine.Acquire(xdw));
  EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, more, xdw), 0);
  mine.Release();
  EXPECT_EQ(XdwDocumentPageCount(xdw), 3);
  EXPECT_EQ(XdwDocumentPageCount(Path(QStringLiteral("fresh.xdw"))), 1);
}

// ---- Sources ----

TEST_F(XdwTest, BilevelSourceIsHandedOverAndKept) {
  QString src = Path(QStringLiteral("src.tif"));
  ASSERT_TRUE(WriteTiff(src, {Page{}}));
  const QByteArray bytes = ReadAll(src);
  {
    CXDWDecoder dec;
    ASSERT_EQ(dec.ConvertImageToXdw({}, nullptr, src, Path(QStringLiteral("a.xdw"))), 0);
    EXPECT_EQ(src, Path(QStringLiteral("src.tif")));
    ASSERT_EQ(dec.ConvertImageToXdw({}, nullptr, src, Path(QStringLiteral("a.xdw"))), 0);
  }
  EXPECT_EQ(ReadAll(src), bytes);
}

TEST_F(XdwTest, JpegSourceGoesThroughTheWorkFolder) {
  // A JPEG made from a colour page by the converter itself (through an XDW page image).
  const QString xdw0 = Path(QStringLiteral("c.xdw"));
  ASSERT_EQ(ToXdw({Page{Colour}}, xdw0), 0);
  QLibrary lib(FullLibrary());
  auto open = reinterpret_cast<PFN_XDW_OpenDocumentHandle>(lib.resolve("XDW_OpenDocumentHandle"));
  auto image = reinterpret_cast<PFN_XDW_GetCompressedPageImage>(lib.resolve("XDW_GetCompressedPageImage"));
  auto close = reinterpret_cast<PFN_XDW_CloseDocumentHandle>(lib.resolve("XDW_CloseDocumentHandle"));
  XdwHandle h = nullptr;
  XdwOpenModeRec mode{12, 0, 1};
  ASSERT_EQ(open(QFile::encodeName(xdw0).constData(), &h, &mode), 0);
  const QString jpeg = Path(QStringLiteral("photo.jpg"));
  ASSERT_EQ(image(h, 1, QFile::encodeName(jpeg).constData(), nullptr), XDWIMAGE_JPEG);
  close(h, nullptr);

  QString src = jpeg;
  CXDWDecoder dec;
  ASSERT_EQ(dec.ConvertImageToXdw({}, nullptr, src, Path(QStringLiteral("j.xdw"))), 0);
  EXPECT_TRUE(src.startsWith(GetTempWorkDirectory())) << src.toStdString();
  EXPECT_FALSE(QFileInfo::exists(src));
  EXPECT_EQ(FolderEntries(), (QStringList{QStringLiteral("c.xdw"), QStringLiteral("j.xdw"),
                                          QStringLiteral("photo.jpg"), QStringLiteral("src.tif")}));
  const QString back = Path(QStringLiteral("j.tif"));
  ASSERT_EQ(ToTiff(Path(QStringLiteral("j.xdw")), back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_LE(MaxDifference(read[0], Page{Colour}), 48);
}

TEST_F(XdwTest, TemporaryFolderNeedsTwiceTheSourceSize) {
  QString src = Path(QStringLiteral("src.tif"));
  ASSERT_TRUE(WriteTiff(src, {Page{}}));
  const qint64 size = QFileInfo(src).size();
  for (const auto& [free, result] : {std::pair<qint64, int>{2 * size - 1, XDWRC_NO_TEMP_SPACE}, {2 * size, 0}}) {
    CTIFFUty::SetFreeSpaceForTests(free);
    const QString xdw = Path(QStringLiteral("a.xdw"));
    QFile::remove(xdw);
    CXDWDecoder dec;
    EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, src, xdw), result) << free;
    EXPECT_EQ(QFileInfo::exists(xdw), result == 0);
  }
  CTIFFUty::SetFreeSpaceForTests(-1);
}

TEST_F(XdwTest, MissingOrHeldSourceCannotBeOpened) {
  QString missing = Path(QStringLiteral("none.tif"));
  CXDWDecoder dec;
  EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, missing, Path(QStringLiteral("a.xdw"))), XDWRC_SOURCE);
  QString src = Path(QStringLiteral("src.tif"));
  ASSERT_TRUE(WriteTiff(src, {Page{}}));
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(src));
  EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, src, Path(QStringLiteral("a.xdw"))), XDWRC_SOURCE);
  EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("a.xdw"))));
}

// ---- Limits and scaling ----

TEST_F(XdwTest, PageSidesAndScaleHaveTheirLimits) {
  struct Case {
    uint32_t width, height;
    int resolution;
    int result;
  } cases[] = {
      {8, 65535, 400, 0},        // the longest side that passes
      {8, 65536, 400, XDWRC_PAGE_TOO_LARGE},
      {65536, 8, 400, XDWRC_PAGE_TOO_LARGE},
      {8, 65535, 100, XDWRC_SCALE},  // 16.6 m at 100 dpi cannot shrink to A3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Page p;
    p.width = c.width;
    p.height = c.height;
    p.resolution = c.resolution;
    const QString xdw = Path(QStringLiteral("l.xdw"));
    QFile::remove(xdw);
    EXPECT_EQ(ToXdw({p}, xdw), c.result);
    EXPECT_EQ(QFileInfo::exists(xdw), c.result == 0);
  }
}

TEST_F(XdwTest, PagesOutsideThePaperRangeAreScaled) {
  // At 254 dpi ten pixels are one millimetre: limits 30 mm and 500 mm (2400 mm for large paper).
  struct Case {
    uint32_t width, height;
    int compatibleV6;
    int result, zoom;
  } cases[] = {
      {300, 400, 1, 0, 100000},             // exactly 30 mm
      {299, 400, 1, XDWRC_SCALE, 0},        // 29.9 mm: A3 would need a scale near 9.9
      {5000, 600, 1, 0, 100000},            // exactly 500 mm
      {5001, 600, 1, 0, 83983},             // wider than high: fitted to 420 x 297 mm
      {5001, 600, 0, 0, 100000},            // large paper allows 2400 mm
      {24001, 600, 0, 0, 99079},            // ... and fits to 2378 x 841 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    state().m_bXdwCompatibleV6 = c.compatibleV6;
    Page p;
    p.width = c.width;
    p.height = c.height;
    p.resolution = 254;
    const QString xdw = Path(QStringLiteral("z.xdw"));
    QFile::remove(xdw);
    ASSERT_EQ(ToXdw({p}, xdw), c.result);
    if (c.result == 0) {
      EXPECT_EQ(LongPageInfo(xdw, 1).zoom, c.zoom);
    }
  }
}

TEST_F(XdwTest, CreationOptionSizeFollowsLargePaperAndVersion) {
  struct Case {
    const char* version;
    int compatibleV6;
    int size, paper;
  } cases[] = {{"7.2.2", 1, 36, 0}, {"7.2.2", 0, 40, 2}, {"7.0", 0, 36, 0}, {"6.0", 0, 36, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ScopedEnv version("PELLARO6_XDW_VERSION", c.version);
    state().m_bXdwCompatibleV6 = c.compatibleV6;
    const QString xdw = Path(QStringLiteral("o.xdw"));
    QFile::remove(xdw);
    ASSERT_EQ(ToXdw({Page{}, Page{}}, xdw), 0);
    for (int page : {1, 2}) {
      EXPECT_EQ(LongPageInfo(xdw, page).createOptionSize, c.size);
      EXPECT_EQ(LongPageInfo(xdw, page).paper, c.paper);
    }
  }
}

TEST_F(XdwTest, MoreThan10000PagesAreRefusedBothWays) {
  // A TIFF of 10001 tiny pages.
  std::vector<Page> many(10001, Page{Bilevel, 8, 8, 6, 0});
  const QString xdw = Path(QStringLiteral("many.xdw"));
  EXPECT_EQ(ToXdw(many, xdw), XDWRC_TOO_MANY_PAGES);
  EXPECT_FALSE(QFileInfo::exists(xdw));

  // A document of 10001 pages: documents of 2^k pages made by merging, then joined.
  QLibrary lib(FullLibrary());
  auto merge = reinterpret_cast<PFN_XDW_MergeXdwFiles>(lib.resolve("XDW_MergeXdwFiles"));
  ASSERT_NE(merge, nullptr);
  std::vector<QByteArray> powers;  // powers[k]: 2^k pages
  powers.push_back(QFile::encodeName(Path(QStringLiteral("p0.xdw"))));
  ASSERT_EQ(ToXdw({Page{Bilevel, 8, 8, 6, 0}}, Path(QStringLiteral("p0.xdw")), QStringLiteral("one.tif")), 0);
  for (int k = 1; k <= 13; ++k) {
    powers.push_back(QFile::encodeName(Path(QStringLiteral("p%1.xdw").arg(k))));
    const char* twice[2] = {powers[k - 1].constData(), powers[k - 1].constData()};
    ASSERT_EQ(merge(twice, 2, powers[k].constData(), nullptr), 0);
  }
  const char* parts[] = {powers[13].constData(), powers[10].constData(), powers[9].constData(),
                         powers[8].constData(), powers[4].constData(), powers[0].constData()};
  const QByteArray manyName = QFile::encodeName(xdw);
  ASSERT_EQ(merge(parts, 6, manyName.constData(), nullptr), 0);
  ASSERT_EQ(PageCount(xdw), 10001);

  const QString back = Path(QStringLiteral("many.tif"));
  ASSERT_TRUE(WriteAll(back, "old"));
  std::vector<int> phases;
  CXDWDecoder dec;
  EXPECT_EQ(dec.ConvertXdwToTiff(back, [&](int kind, int, int) { phases.push_back(kind); }, xdw),
            XDWRC_TOO_MANY_PAGES);
  EXPECT_TRUE(phases.empty());  // refused before any page was read
  EXPECT_EQ(ReadAll(back), QByteArray("old"));
}

// ---- Documents that cannot be read ----

TEST_F(XdwTest, EncryptedDocumentIsReportedAsSuch) {
  const QString xdw = Path(QStringLiteral("e.xdw"));
  ASSERT_EQ(ToXdw({Page{}}, xdw), 0);
  ScopedEnv encrypted("PELLARO6_XDW_OPEN", "encrypted");
  CXDWDecoder dec;
  XdwDocumentInfoRec info{};
  info.size = sizeof info;
  int flag = 0;
  EXPECT_EQ(dec.GetDocumentInformation(&info, &flag, xdw), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(dec.ConvertXdwToTiff(Path(QStringLiteral("e.tif")), {}, xdw), XDWRC_ENCRYPTED);
}

TEST_F(XdwTest, InformationCallsReadDocumentAndPage) {
  const QString xdw = Path(QStringLiteral("i.xdw"));
  ASSERT_EQ(ToXdw({Page{Bilevel, 40, 24, 20, 0}, Page{Bilevel, 40, 24, 18, 0}}, xdw), 0);
  CXDWDecoder dec;
  XdwPageInfoRec page{};
  page.size = 32;
  page.zoom = -5;  // beyond the short form: must stay untouched
  ASSERT_EQ(dec.GetPageInformation(&page, xdw, 2), 1);
  EXPECT_EQ(page.horResolution, 18);
  EXPECT_EQ(page.pageType, XDWPAGE_FROM_IMAGE);
  EXPECT_EQ(page.zoom, -5);
  EXPECT_EQ(dec.GetPageInformation(&page, xdw, 3), 0);
  EXPECT_EQ(dec.GetPageInformation(&page, Path(QStringLiteral("none.xdw")), 1), 0);
  EXPECT_EQ(PageCount(Path(QStringLiteral("none.xdw"))), -1);
  EXPECT_EQ(ToTiff(Path(QStringLiteral("none.xdw")), Path(QStringLiteral("n.tif"))), 13);  // file not found
}

// ---- Result codes and messages ----

TEST(XdwCodes, LibraryCodesMapToResultCodes) {
  const std::pair<uint32_t, int> table[] = {
      {0x80040001u, 10}, {0x80040002u, 11}, {0x8007007Au, 12}, {0x80070002u, 13}, {0x80070050u, 14},
      {0x80070005u, 15}, {0x8007000Bu, 16}, {0x8007000Eu, 17}, {0x8007001Du, 18}, {0x80070020u, 19},
      {0x80070027u, 20}, {0x80070057u, 21}, {0x8007007Bu, 22}, {0x80040003u, 23}, {0x80040004u, 24},
      {0x800E0004u, 25}, {0x800E0005u, 26}, {0x80001156u, 27}, {0x800E0010u, 28}, {0x8000FFFFu, 29},
      {0x80040005u, 30},
  };
  for (const auto& [library, code] : table)
    EXPECT_EQ(MapXdwErrorCode(static_cast<int32_t>(library)), code) << std::hex << library;
  // A code the table does not know is a failure, never success.
  for (uint32_t unknown : {0x80004005u, 0x80070001u, 0xFFFFFFFFu})
    EXPECT_EQ(MapXdwErrorCode(static_cast<int32_t>(unknown)), 29) << std::hex << unknown;
}

TEST(XdwCodes, MessagesOfResultCodes) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const std::pair<int, int> table[] = {{21, 2020}, {22, 2021}, {28, 2021}, {29, 2020}, {30, 2021}, {31, 2017},
                                       {32, 2016}, {33, 2021}, {34, 2021}, {35, 2018}, {36, 2019}, {37, 1009}};
  for (const auto& [code, id] : table) {
    ShowXdwErrorMessage(code);
    const auto shown = ui.Messages();
    ASSERT_FALSE(shown.empty()) << code;
    EXPECT_EQ(shown.back().text, LoadStringRes(id)) << code;
    EXPECT_FALSE(shown.back().text.isEmpty()) << id;
    EXPECT_EQ(shown.back().type & 0xF0, unsigned{MB_ICONERROR}) << code;
  }
  const size_t before = ui.Messages().size();
  for (int code : {0, 1, 9, 19, 20, 38}) ShowXdwErrorMessage(code);
  EXPECT_EQ(ui.Messages().size(), before);
  EXPECT_EQ(LoadStringRes(2017), QStringLiteral("XDWファイル形式の保存に失敗しました。ページ数が10000ページを超えています。"));
  SetUIServices(nullptr);
}

// ---- Documents written byte by byte ----

using namespace xdwcontainer;

int Merge(const QStringList& paths, const QString& result) {
  QLibrary lib(FullLibrary());
  auto merge = reinterpret_cast<PFN_XDW_MergeXdwFiles>(lib.resolve("XDW_MergeXdwFiles"));
  std::vector<QByteArray> names;
  for (const QString& p : paths) names.push_back(QFile::encodeName(p));
  std::vector<const char*> list;
  for (const QByteArray& n : names) list.push_back(n.constData());
  return merge ? merge(list.data(), static_cast<int>(list.size()), QFile::encodeName(result).constData(), nullptr)
               : -1;
}

// What a refused conversion may take beyond what the process has mapped already: far less
// than a claimed image, or than the records of a million pages held at once.
constexpr rlim_t kHeadroom = rlim_t{64} << 20;

// A page's image is read within what the page can need (its width, height and depth bound it):
// a claim beyond that, here in a sparse file whose hole reads as zeros, is a damaged document,
// refused at once instead of read. The same page claimed honestly converts, and the writer lays
// the document out byte for byte as it was written.
TEST_F(XdwTest, AnImageClaimedBeyondWhatItsPageCanNeedIsDamage) {
  const Page page{Bilevel, 400, 240, 200, 3};
  const QString tif = Path(QStringLiteral("page.tif"));
  ASSERT_TRUE(WriteTiff(tif, {page}));
  const Record record{400, 240, 1, ReadAll(tif), {}};
  const QString honest = Path(QStringLiteral("honest.xdw")), back = Path(QStringLiteral("honest.tif"));
  ASSERT_TRUE(WriteAll(honest, Head(1) + RecordBytes(record)));
  ASSERT_EQ(ToTiff(honest, back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(MaxDifference(read[0], page), 0);
  const QString merged = Path(QStringLiteral("merged.xdw"));
  ASSERT_EQ(Merge({honest}, merged), 0);
  EXPECT_EQ(ReadAll(merged), ReadAll(honest));

  const uint64_t kClaim = 3000000000ULL;
  const qint64 imageSize = record.image.size();
  QByteArray imageClaim = Head(1) + Fields(record);
  PutLe(imageClaim, kClaim, 8);
  imageClaim += record.image;  // the whole page, then the hole; the red plane's length reads 0
  QByteArray redClaim = Head(1) + Fields(record);
  PutLe(redClaim, static_cast<uint64_t>(imageSize), 8);
  redClaim += record.image;
  PutLe(redClaim, kClaim, 8);
  QByteArray pastTheEnd = Head(1) + Fields(record);
  PutLe(pastTheEnd, static_cast<uint64_t>(imageSize) + 100, 8);
  pastTheEnd += record.image;
  PutLe(pastTheEnd, 0, 8);
  const struct {
    const char* name;
    QByteArray head;
    qint64 size;
  } cases[] = {
      {"image of 3 GB", imageClaim, 12 + 48 + qint64(kClaim) + 8},
      {"red plane of 3 GB", redClaim, redClaim.size() + qint64(kClaim)},
      {"image past the end of the file", pastTheEnd, pastTheEnd.size()},
  };
  const QString xdw = Path(QStringLiteral("claim.xdw"));
  const QString tiff = Path(QStringLiteral("claim.tif")), pdf = Path(QStringLiteral("claim.pdf"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteSparse(xdw, c.head, c.size));
    const CScopedLimit memory(RLIMIT_AS, AddressSpaceInUse() + kHeadroom);
    EXPECT_EQ(PageCount(xdw), 1);
    EXPECT_EQ(ToTiff(xdw, tiff), XDWRC_DAMAGED);
    EXPECT_FALSE(QFileInfo::exists(tiff));
    CAnalyzeCommandLine cmd(state());
    EXPECT_EQ(cmd.Analyze({QStringLiteral("/c0"), xdw}), 5);  // to TIFF: an input it cannot take
    EXPECT_EQ(cmd.Analyze({QStringLiteral("/c1"), xdw}), 5);  // to PDF
    EXPECT_FALSE(QFileInfo::exists(tiff));
    EXPECT_FALSE(QFileInfo::exists(pdf));
  }
  QFile::remove(xdw);
}

// A document claiming a million (empty) pages is refused by its count before its page records
// are read, not after reading all of them. A count the file cannot hold is no document.
TEST_F(XdwTest, AMillionPageRecordsAreRefusedByTheirCountBeforeTheyAreRead) {
  const QString xdw = Path(QStringLiteral("million.xdw")), tiff = Path(QStringLiteral("million.tif"));
  // Records of zeros are pages without images: the hole holds a million of them.
  ASSERT_TRUE(WriteSparse(xdw, Head(1000000), 12 + qint64{56} * 1000000));
  {
    const CScopedLimit memory(RLIMIT_AS, AddressSpaceInUse() + kHeadroom);
    EXPECT_EQ(PageCount(xdw), 1000000);
    EXPECT_EQ(ToTiff(xdw, tiff), XDWRC_TOO_MANY_PAGES);
    CAnalyzeCommandLine cmd(state());
    EXPECT_EQ(cmd.Analyze({QStringLiteral("/c0"), xdw}), 3);
  }
  EXPECT_FALSE(QFileInfo::exists(tiff));
  ASSERT_TRUE(WriteSparse(xdw, Head(1000000), 12 + qint64{56} * 1000000 - 1));
  EXPECT_EQ(PageCount(xdw), -1);
  EXPECT_EQ(ToTiff(xdw, tiff), XDWRC_DAMAGED);
  QFile::remove(xdw);
}

// A page whose image does not decode (random bytes, a Group 4 page whose data was cut) makes
// the document damaged, the first page (which goes across as stored) as much as a later one;
// "no room" stays for a TIFF or a page file that cannot be written.
TEST_F(XdwTest, APageThatDoesNotDecodeIsDamageAndAFullVolumeIsNoRoom) {
  const Page good{Bilevel, 400, 240, 200, 5};
  const QString tif = Path(QStringLiteral("good.tif"));
  ASSERT_TRUE(WriteTiff(tif, {good}));
  const Record goodRecord{400, 240, 1, ReadAll(tif), {}};
  QByteArray noise(4000, '\0');
  std::mt19937 random(7);
  for (char& b : noise) b = static_cast<char>(random() & 0xFF);
  const QString g4 = Path(QStringLiteral("g4.tif"));
  ASSERT_TRUE(damagedpages::WritePage(g4, damagedpages::PageKinds()[0]));
  const QByteArray cut = damagedpages::CutData(ReadAll(g4), 1.0 / 3);
  ASSERT_FALSE(cut.isEmpty());
  const struct {
    const char* name;
    Record bad;
  } kinds[] = {{"random bytes", {400, 240, 1, noise, {}}},
               {"a cut Group 4 page", {400, 400, 1, cut, {}}},
               {"a layered page with a red plane of random bytes", {400, 240, 1, goodRecord.image, noise}}};
  const QString xdw = Path(QStringLiteral("bad.xdw")), tiff = Path(QStringLiteral("bad.tif"));
  for (const auto& k : kinds) {
    for (bool alone : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (alone ? ", alone" : ", after a good page"));
      ASSERT_TRUE(WriteAll(xdw, alone ? Head(1) + RecordBytes(k.bad)
                                      : Head(2) + RecordBytes(goodRecord) + RecordBytes(k.bad)));
      ASSERT_TRUE(WriteAll(tiff, "an older page"));
      EXPECT_EQ(ToTiff(xdw, tiff), XDWRC_DAMAGED);
      EXPECT_EQ(ReadAll(tiff), QByteArray("an older page"));
    }
  }
  CAnalyzeCommandLine cmd(state());
  EXPECT_EQ(cmd.Analyze({QStringLiteral("/c1"), xdw}), 5);
  QFile::remove(tiff);

  // Three good pages: each page file fits below the limits, their TIFF does not; then a limit
  // below one page file.
  ASSERT_TRUE(WriteAll(xdw, Head(3) + RecordBytes(goodRecord) + RecordBytes(goodRecord) +
                                RecordBytes(goodRecord)));
  for (qint64 limit : {goodRecord.image.size() * 2, goodRecord.image.size() / 2}) {
    SCOPED_TRACE(limit);
    const CScopedFileSizeLimit full(limit);
    EXPECT_EQ(ToTiff(xdw, tiff), XDWRC_PAGE_FILE);
    EXPECT_FALSE(QFileInfo::exists(tiff));
  }
  EXPECT_EQ(ToTiff(xdw, tiff), 0);
  EXPECT_EQ(ReadTiff(tiff).size(), 3u);
}

// A page's record gives the sides and depth of its image, which bound what the image may claim:
// an image whose own header gives others is a damaged page, refused before anything of it is
// written, whether its data is of another size or a record of 100,000 x 100,000 pixels at 24
// bits claims 3 GB that hold a small page and then a hole. Within a limit of the file size far
// below such a claim, refusal is "damaged", not "no room". So is an image that holds a page
// more than its record, which would add a page the document does not have. Honest records
// convert pixel for pixel, a turned page's record with the sides as shown or (as written before
// pages were turned) as stored.
TEST_F(XdwTest, AnImageOfOtherSidesThanItsRecordGivesIsDamage) {
  const Page page{Bilevel, 400, 240, 200, 3};
  const QString tif = Path(QStringLiteral("page.tif")), redTif = Path(QStringLiteral("red.tif"));
  ASSERT_TRUE(WriteTiff(tif, {page}));
  ASSERT_TRUE(WriteTiff(redTif, {{Bilevel, 200, 120, 200, 4}}));
  const QByteArray image = ReadAll(tif), smallRed = ReadAll(redTif), jpeg = damagedpages::Jpeg(64, 48, true);
  // The page's image with a second page behind it: the record describes its first page only.
  ASSERT_TRUE(WriteTiff(tif, {page, {Bilevel, 400, 240, 200, 6}}));
  const QByteArray twoPages = ReadAll(tif);
  // The same page turned by its Orientation: 240 x 400 as shown.
  const QString turned = Path(QStringLiteral("turned.tif"));
  ASSERT_TRUE(WriteTiff(turned, {page}));
  {
    TIFF* t = TIFFOpen(QFile::encodeName(turned).constData(), "r+");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_LEFTTOP);
    TIFFRewriteDirectory(t);
    TIFFClose(t);
  }
  const QByteArray turnedImage = ReadAll(turned);
  for (const QString& f : {tif, redTif, turned}) QFile::remove(f);

  const QString xdw = Path(QStringLiteral("sides.xdw")), tiff = Path(QStringLiteral("sides.tif"));
  const QString pdf = Path(QStringLiteral("sides.pdf"));
  const uint64_t kClaim = 3000000000ULL;
  QByteArray claim = Head(1) + Fields({100000, 100000, 24, image, {}});
  PutLe(claim, kClaim, 8);
  claim += image;  // the whole page, then the hole; the red plane's length reads 0
  const struct {
    const char* name;
    QByteArray head;
    qint64 size;
  } lying[] = {
      {"100000 x 100000 at 24 bits, 3 GB claimed", claim, claim.size() + qint64(kClaim) - image.size() + 8},
      {"100000 x 100000 at 24 bits", Head(1) + RecordBytes({100000, 100000, 24, image, {}}), 0},
      {"40 x 24", Head(1) + RecordBytes({40, 24, 1, image, {}}), 0},
      {"the image's sides at 24 bits", Head(1) + RecordBytes({400, 240, 24, image, {}}), 0},
      {"a JPEG of 64 x 48 as 6400 x 4800", Head(1) + RecordBytes({6400, 4800, 24, jpeg, {}}), 0},
      {"a red plane of 200 x 120", Head(1) + RecordBytes({400, 240, 1, image, smallRed}), 0},
      {"a TIFF holding a second page", Head(1) + RecordBytes({400, 240, 1, twoPages, {}}), 0},
      {"a red plane holding a second page", Head(1) + RecordBytes({400, 240, 1, image, twoPages}), 0},
      {"a good page, then one of 100000 x 100000",
       Head(2) + RecordBytes({400, 240, 1, image, {}}) + RecordBytes({100000, 100000, 24, image, {}}), 0},
  };
  for (const auto& c : lying) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteSparse(xdw, c.head, std::max(c.size, qint64(c.head.size()))));
    const CScopedLimit memory(RLIMIT_AS, AddressSpaceInUse() + kHeadroom);
    const CScopedFileSizeLimit volume(16 << 20);
    EXPECT_EQ(ToTiff(xdw, tiff), XDWRC_DAMAGED);
    CAnalyzeCommandLine cmd(state());
    EXPECT_EQ(cmd.Analyze({QStringLiteral("/c0"), xdw}), 5);
    EXPECT_EQ(cmd.Analyze({QStringLiteral("/c1"), xdw}), 5);
    EXPECT_EQ(FolderEntries(), QStringList{QStringLiteral("sides.xdw")});
  }

  const struct {
    const char* name;
    Record record;
  } honest[] = {
      {"the page", {400, 240, 1, image, {}}},
      {"the turned page, sides as shown", {240, 400, 1, turnedImage, {}}},
      {"the turned page, sides as stored", {400, 240, 1, turnedImage, {}}},
      {"a JPEG", {64, 48, 24, jpeg, {}}},
  };
  std::vector<QByteArray> converted;
  for (const auto& c : honest) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(xdw, Head(1) + RecordBytes(c.record)));
    ASSERT_EQ(ToTiff(xdw, tiff), 0);
    converted.push_back(ReadAll(tiff));
  }
  const auto read = ReadTiff(tiff);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].width, 64u);
  ASSERT_TRUE(WriteAll(tiff, converted[0]));
  EXPECT_EQ(MaxDifference(ReadTiff(tiff).at(0), page), 0);
  EXPECT_EQ(converted[1], converted[2]);
  QFile::remove(xdw);
}

}  // namespace

// ---- Command-line conversion ----

// A PDF page with a red plane (an image mask drawn in red over the page's image) keeps it on
// the way to XDW, and the reader's companion file does not stay in the work folder.
TEST_F(XdwTest, PdfToXdwKeepsTheRedPlaneAndLeavesNoCompanion) {
  auto bits = [](const std::function<bool(int, int)>& set) {
    QByteArray raw(25 * 100, '\0');
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
        if (set(x, y)) raw[y * 25 + x / 8] = char(raw[y * 25 + x / 8] | (0x80 >> (x % 8)));
    return raw;
  };
  // Deflated, as page images are stored (qCompress's stream after its length prefix).
  auto image = [](const QByteArray& extra, const QByteArray& data) {
    return pdftest::PdfBuilder::Stream(
        "/Type /XObject /Subtype /Image /Width 200 /Height 100 /BitsPerComponent 1 /Filter /FlateDecode " + extra,
        qCompress(data).mid(4));
  };
  pdftest::PdfBuilder b;  // 200 x 100 pixels on 720 x 360 points: 20 dpi
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 720 360] >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 5 0 R /Im1 6 0 R >> >> /Contents 4 0 R >>");
  b.Add(4, pdftest::PdfBuilder::Stream("", "q 720 0 0 360 0 0 cm /Im0 Do Q\nq 1 0 0 rg 720 0 0 360 0 0 cm /Im1 Do Q\n"));
  b.Add(5, image("/ColorSpace /DeviceGray", bits([](int x, int) { return x % 16 < 8; })));
  b.Add(6, image("/ImageMask true", bits([](int x, int y) { return !(x > 50 && x < 120 && y > 20 && y < 60); })));
  const QString pdf = Path(QStringLiteral("red.pdf")), xdw = Path(QStringLiteral("red.xdw"));
  ASSERT_TRUE(WriteAll(pdf, b.Build()));

  CAnalyzeCommandLine cmd(state());
  ASSERT_EQ(cmd.Analyze({QStringLiteral("/c2"), pdf}), 0);
  EXPECT_EQ(LongPageInfo(xdw, 1).compressType, XDWCOMP_LAYERED);
  const QString back = Path(QStringLiteral("back.tif"));
  ASSERT_EQ(ToTiff(xdw, back), 0);
  const auto read = ReadTiff(back);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].pixels[40 * 200 + 80], 0xFF0000u);  // inside the red box
  EXPECT_EQ(read[0].pixels[80 * 200 + 4], 0xFFFFFFu);
  EXPECT_EQ(read[0].pixels[80 * 200 + 12], 0x000000u);
  EXPECT_EQ(QDir(GetTempWorkDirectory()).entryList({QStringLiteral("*.br.tif")}, QDir::Files), QStringList());
}

// A page handed to the library as it is stored is read first: data that is not in the file
// fails the conversion and makes no document.
TEST_F(XdwTest, PageDataMissingFromTheFileFailsTheConversion) {
  const QByteArray fewRows = hostiletiff::WhiteG4Rows(Path(QStringLiteral("scratch.tif")), 800, 8);
  const hostiletiff::Page pages[] = {
      {800, 480, COMPRESSION_CCITTFAX4, 1, 1, 0, fewRows},                  // data ends after 8 rows
      {800, 480, COMPRESSION_CCITTFAX4, 1, 1, 0, fewRows, 1 << 20},         // strip past the end
  };
  for (const hostiletiff::Page& page : pages) {
    QString src = Path(QStringLiteral("bad.tif"));
    ASSERT_TRUE(WriteAll(src, hostiletiff::Build(page)));
    const QString xdw = Path(QStringLiteral("bad.xdw"));
    CXDWDecoder dec;
    EXPECT_EQ(dec.ConvertImageToXdw({}, nullptr, src, xdw), XDWRC_PAGE_FILE);
    EXPECT_FALSE(QFileInfo::exists(xdw));
  }
}
