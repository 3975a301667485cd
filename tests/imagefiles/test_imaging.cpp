// The imaging layer: formats as libtiff's tools read them, page placement in multi-page files,
// loading every kind of page, and the bitmap operations the viewers and the editor use.

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/imgpages.h"
#include "testsupport.h"
#include "hostiletiff.h"
#include "tiffpeers.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSet>

using namespace imaging;

namespace {

class ImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                          .replace(u'/', u'_'));
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  QString dir;
};

// Pages made by code: a diagonal pattern in every depth.
CImgBitmap MakePage(int bits, uint32_t w = 67, uint32_t h = 41) {
  CImgBitmap b;
  EXPECT_EQ(b.Allocate(w, h, bits), IMG_SUCCESS);
  b.m_nXResolution = b.m_nYResolution = 200;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int v = (x * 5 + y * 3) % 7;
      if (bits == 1) ImgPutPixel(b, y, x, v < 3 ? RGBREF(0, 0, 0) : RGBREF(255, 255, 255));
      else if (bits == 8) b.Row(y)[x] = static_cast<uint8_t>(v * 36);
      else ImgPutPixel(b, y, x, RGBREF(v * 36, 255 - v * 30, (x * 11) & 0xFF));
    }
  return b;
}

CImgBitmap MakeRedBlackPage() {
  CImgBitmap b = MakePage(8);
  b.Palette() = RedBlackPalette();
  for (uint32_t y = 0; y < b.Height(); ++y)
    for (uint32_t x = 0; x < b.Width(); ++x) b.Row(y)[x] = static_cast<uint8_t>((x + y) % 3);
  return b;
}

bool SameContent(const CImgBitmap& a, const CImgBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (uint32_t y = 0; y < a.Height(); ++y)
    for (uint32_t x = 0; x < a.Width(); ++x)
      if (ImgGetPixel(a, y, x) != ImgGetPixel(b, y, x)) return false;
  return true;
}

struct FormatCase {
  const char* page;  // "bw", "grey", "redblack", "colour"
  int format;
  const char* compression;
  const char* bitsPerSample;
  const char* photometric;
  bool lossless;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.page << "_" << c.format; }

class SaveFormats : public ImagingTest, public ::testing::WithParamInterface<FormatCase> {};

// Each format code writes its compression and depth, read back by tiffinfo; lossless formats
// give back the same pixels.
TEST_P(SaveFormats, WritesTheCompressionAndDepthOfTheCode) {
  const FormatCase c = GetParam();
  const std::string kind = c.page;
  const CImgBitmap page = kind == "bw"     ? MakePage(1)
                          : kind == "grey" ? MakePage(8)
                          : kind == "redblack" ? MakeRedBlackPage()
                                               : MakePage(24);
  const QString out = Path("out.tif");
  ASSERT_EQ(ImgSaveFile(out, page, c.format, 0, 20, kind == "grey" ? SAVEFLAG_GRAY : 0, {}, SAVEOPTIONS{}),
            IMG_SUCCESS);
  EXPECT_EQ(TiffInfoField(out, "Compression Scheme"), QStringList{c.compression});
  EXPECT_EQ(TiffInfoField(out, "Bits/Sample"), QStringList{c.bitsPerSample});
  EXPECT_EQ(TiffInfoField(out, "Photometric Interpretation"), QStringList{c.photometric});
  EXPECT_EQ(TiffInfoField(out, "Resolution"), QStringList{"200, 200 pixels/inch"});
  EXPECT_EQ(ByteOrder(out), "II");
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(out, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.pageCount, 1);
  CImgBitmap back;
  ASSERT_EQ(ImgLoadFile(out, back, 0, 0x43, {}, 1), IMG_SUCCESS);
  if (c.lossless) EXPECT_TRUE(SameContent(page, back));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SaveFormats,
    ::testing::Values(FormatCase{"bw", FILE_TIF, "None", "1", "min-is-white", true},
                      FormatCase{"bw", FILE_TIF_RLE, "CCITT RLE", "1", "min-is-white", true},
                      FormatCase{"bw", FILE_TIF_G3_1D, "CCITT Group 3", "1", "min-is-white", true},
                      FormatCase{"bw", FILE_TIF_G3_2D, "CCITT Group 3", "1", "min-is-white", true},
                      FormatCase{"bw", FILE_TIF_G4, "CCITT Group 4", "1", "min-is-white", true},
                      FormatCase{"bw", FILE_TIF_PACKBITS, "PackBits", "1", "min-is-white", true},
                      FormatCase{"bw", FILE_TIF_LZW, "LZW", "1", "min-is-white", true},
                      FormatCase{"grey", FILE_TIF, "None", "8", "min-is-black", true},
                      FormatCase{"grey", FILE_TIF_LZW, "LZW", "8", "min-is-black", true},
                      FormatCase{"grey", FILE_TIF_PACKBITS, "PackBits", "8", "min-is-black", true},
                      FormatCase{"grey", FILE_TIF_JPEG, "JPEG", "8", "min-is-black", false},
                      FormatCase{"grey", FILE_TIF_G4, "CCITT Group 4", "1", "min-is-white", false},
                      FormatCase{"redblack", FILE_TIF_PACKBITS, "PackBits", "8", "palette color (RGB from colormap)", true},
                      FormatCase{"redblack", FILE_TIF, "None", "8", "palette color (RGB from colormap)", true},
                      FormatCase{"redblack", FILE_TIF_LZW, "LZW", "8", "palette color (RGB from colormap)", true},
                      FormatCase{"colour", FILE_TIF_LZW, "LZW", "8", "RGB color", true},
                      FormatCase{"colour", FILE_TIF_PACKBITS, "PackBits", "8", "RGB color", true},
                      FormatCase{"colour", FILE_TIF, "None", "8", "RGB color", true},
                      FormatCase{"colour", FILE_TIF_JPEG, "JPEG", "8", "YCbCr", false}));

TEST_F(ImagingTest, GroupThreeTwoDimensionalAndByteOrderFlags) {
  const QString out = Path("g3.tif");
  ASSERT_EQ(ImgSaveFile(out, MakePage(1), FILE_TIF_G3_2D, 0, 0, 0, {}, SAVEOPTIONS{1, SAVE_MOTOROLA}), IMG_SUCCESS);
  EXPECT_TRUE(TiffInfo(out).contains("2-d encoding"));
  EXPECT_EQ(ByteOrder(out), "MM");
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(out, info, 1), IMG_SUCCESS);
  EXPECT_EQ(info.format, FILE_TIF_G3_2D);
}

TEST_F(ImagingTest, JpegFilesCarryDepthAndResolution) {
  const QString grey = Path("g.jpg"), colour = Path("c.jpg");
  ASSERT_EQ(ImgSaveFile(grey, MakePage(8), FILE_JPEG, 0, 10, SAVEFLAG_GRAY, {}, {}), IMG_SUCCESS);
  ASSERT_EQ(ImgSaveFile(colour, MakePage(24), FILE_JPEG, 0, 10, 0, {}, {}), IMG_SUCCESS);
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(grey, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.bitsPerPixel, 8);
  EXPECT_EQ(info.colorOrder, ORDER_GRAY);
  EXPECT_EQ(info.xResolution, 200);
  EXPECT_TRUE(IsJpegFileFormat(info.format));
  ASSERT_EQ(ImgFileInfo(colour, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.bitsPerPixel, 24);
  CImgBitmap back;
  ASSERT_EQ(ImgLoadFile(grey, back, 0, 0, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(back.BitsPerPixel(), 8);
  EXPECT_EQ(ImgIsGrayScale(back), 1);
  // A JPEG file holds one page.
  EXPECT_EQ(ImgSaveFile(grey, MakePage(8), FILE_JPEG, 0, 10, 0, {}, SAVEOPTIONS{2, SAVE_PAGE_AT}), IMG_ERR_FORMAT);
}

// ---------------------------------------------------------------------------------------------
// Pages of a multi-page file

// A page whose every pixel holds `grey`: pages are told apart by content.
CImgBitmap Marked(int grey) {
  CImgBitmap b;
  b.Allocate(40, 30, 8);
  for (uint32_t y = 0; y < 30; ++y) std::fill(b.Row(y), b.Row(y) + 40, static_cast<uint8_t>(grey));
  return b;
}

std::vector<int> Marks(const QString& path) {
  std::vector<int> marks;
  FILEINFO info;
  if (ImgFileInfo(path, info, 0) != IMG_SUCCESS) return marks;
  for (int k = 1; k <= info.pageCount; ++k) {
    CImgBitmap b;
    if (ImgLoadFile(path, b, 8, 0, {}, k) != IMG_SUCCESS) return {-1};
    marks.push_back(b.Row(15)[20]);
  }
  return marks;
}

TEST_F(ImagingTest, InsertReplaceAppendAndDeletePagesOfAThreePageFile) {
  const QString file = Path("three.tif");
  // Pages in three compressions; the pages not touched keep theirs.
  ASSERT_EQ(ImgSaveFile(file, Marked(10), FILE_TIF_LZW, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}), IMG_SUCCESS);
  ASSERT_EQ(ImgSaveFile(file, Marked(20), FILE_TIF_JPEG, 0, 2, SAVEFLAG_GRAY, {}, SAVEOPTIONS{2, SAVE_PAGE_AT}), IMG_SUCCESS);
  ASSERT_EQ(ImgSaveFile(file, Marked(30), FILE_TIF_PACKBITS, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{3, SAVE_INSERT_PAGE}), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{10, 20, 30}));

  ASSERT_EQ(ImgSaveFile(file, Marked(40), FILE_TIF, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{2, SAVE_INSERT_PAGE}), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{10, 40, 20, 30}));
  ASSERT_EQ(ImgSaveFile(file, Marked(50), FILE_TIF, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{4, SAVE_REPLACE_PAGE}), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{10, 40, 20, 50}));
  ASSERT_EQ(ImgSaveFile(file, Marked(60), FILE_TIF, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{5, SAVE_PAGE_AT}), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{10, 40, 20, 50, 60}));
  ASSERT_EQ(ImgDeletePage(file, 1), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{40, 20, 50, 60}));
  EXPECT_EQ(TiffInfoField(file, "Compression Scheme"), (QStringList{"None", "JPEG", "None", "None"}));
  // Every page decodes for libtiff's own reader.
  const PeerRun decoded = RunPeer("tiffinfo", {"-D", file});
  EXPECT_EQ(decoded.exitCode, 0);
  EXPECT_FALSE(decoded.out.contains("Error")) << decoded.out.toStdString();

  // Refused changes leave the file as it was.
  const QByteArray before = ReadAll(file);
  EXPECT_EQ(ImgSaveFile(file, Marked(70), FILE_TIF, 0, 0, 0, {}, SAVEOPTIONS{9, SAVE_REPLACE_PAGE}), IMG_ERR_INVALID_PARAM);
  EXPECT_EQ(ImgDeletePage(file, 5), IMG_ERR_INVALID_PARAM);
  EXPECT_EQ(ReadAll(file), before);
  // Page 1 without an insert flag writes a fresh file.
  ASSERT_EQ(ImgSaveFile(file, Marked(80), FILE_TIF, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{80}));
  EXPECT_EQ(ImgDeletePage(file, 1), IMG_ERR_INVALID_PARAM) << "a file's only page stays";
}

TEST_F(ImagingTest, PageBehindTheLastGoesInPlaceUnlessTheByteOrderChanges) {
  const auto inode = [](const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const QString file = Path("grow.tif");
  for (int k = 1; k <= 3; ++k)
    ASSERT_EQ(ImgSaveFile(file, Marked(10 * k), FILE_TIF_LZW, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{k, SAVE_PAGE_AT}),
              IMG_SUCCESS);
  const QByteArray before = ReadAll(file);
  const ino_t node = inode(file);
  // The earlier pages are not written again: the same file, its bytes as they were but for the
  // link of the last directory.
  ASSERT_EQ(ImgSaveFile(file, Marked(40), FILE_TIF_G4, 0, 0, 0, {}, SAVEOPTIONS{4, SAVE_INSERT_PAGE}), IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{10, 20, 30, 0}));
  const QByteArray after = ReadAll(file);
  ASSERT_GT(after.size(), before.size());
  int changed = 0;
  for (qsizetype i = 0; i < before.size(); ++i) changed += after[i] != before[i];
  EXPECT_LE(changed, 4);
  EXPECT_EQ(inode(file), node);
  // A page in the other byte order makes a new file of that order, every page in it.
  ASSERT_EQ(ImgSaveFile(file, Marked(50), FILE_TIF_LZW, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{5, SAVE_PAGE_AT | SAVE_MOTOROLA}),
            IMG_SUCCESS);
  EXPECT_EQ(Marks(file), (std::vector<int>{10, 20, 30, 0, 50}));
  EXPECT_TRUE(ReadAll(file).startsWith("MM"));
}

TEST_F(ImagingTest, CopyPagesAppendsAsStored) {
  const QString a = Path("a.tif"), b = Path("b.tif");
  ImgSaveFile(a, Marked(1), FILE_TIF_G4, 0, 0, 0, {}, {});
  ImgSaveFile(b, Marked(100), FILE_TIF_LZW, 0, 0, SAVEFLAG_GRAY, {}, {});
  ImgSaveFile(b, Marked(200), FILE_TIF_LZW, 0, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{2, SAVE_PAGE_AT});
  ASSERT_EQ(ImgCopyPages(b, a), IMG_SUCCESS);
  EXPECT_EQ(TiffInfoField(a, "Compression Scheme"), (QStringList{"CCITT Group 4", "LZW", "LZW"}));
  EXPECT_EQ(Marks(a), (std::vector<int>{0, 100, 200})) << "grey 1 is black at 1 bit";
  EXPECT_EQ(ImgCopyPages(Path("missing.tif"), a), IMG_ERR_FILE_OPEN);
}

// Runs of pages copied from anywhere in a file, in any order, come out as asked; a chain cut
// short fails at its missing page, and a later copy from that file still finds its pages.
TEST_F(ImagingTest, PageRunsAreCopiedInTheOrderAskedAndACutChainFailsAtItsEnd) {
  auto widths = [](const QString& path) {
    std::vector<uint32_t> out;
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!t) return out;
    do {
      uint32_t w = 0;
      TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
      out.push_back(w);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return out;
  };
  std::vector<RefPage> pages;
  for (uint32_t w = 1; w <= 12; ++w) pages.push_back(RefPage::Make(w, 2, 8, 1, PHOTOMETRIC_MINISBLACK));
  const QString source = Path("source.tif"), cut = Path("cut.tif"), out = Path("out.tif");
  ASSERT_TRUE(WriteRefTiff(source, pages, false));
  ASSERT_TRUE(hostiletiff::WriteCutMultiPage(cut, 3, 40));
  CTiffPageBuilder builder(out, true);
  for (const auto& [first, last] : std::vector<std::pair<int, int>>{{5, 9}, {2, 3}, {4, 4}, {10, 12}, {1, 1}, {12, 12}})
    ASSERT_EQ(builder.CopyPages(source, first, last), IMG_SUCCESS) << first << ".." << last;
  EXPECT_EQ(builder.CopyPages(cut, 2, 3), IMG_ERR_FILE_READ);
  EXPECT_EQ(builder.CopyPages(cut, 2, 2), IMG_SUCCESS);
  ASSERT_EQ(builder.Commit(), IMG_SUCCESS);
  EXPECT_EQ(widths(out), (std::vector<uint32_t>{5, 6, 7, 8, 9, 2, 3, 4, 10, 11, 12, 1, 12, 40, 40}));
}

// ---------------------------------------------------------------------------------------------
// Loading

TEST_F(ImagingTest, LoadsEveryKindOfStoredPage) {
  RefPage blackIsOne = RefPage::Make(9, 2, 1, 1, PHOTOMETRIC_MINISBLACK);
  blackIsOne.data = {0x80, 0x00, 0x00, 0x00};  // first pixel white, the rest black
  RefPage whiteIsZero = RefPage::Make(3, 1, 8, 1, PHOTOMETRIC_MINISWHITE);
  whiteIsZero.data = {0, 128, 255};
  RefPage fourBit = RefPage::Make(2, 1, 4, 1, PHOTOMETRIC_PALETTE);
  fourBit.data = {0x1F};
  fourBit.colormap.assign(48, 0);
  fourBit.colormap[1] = 65535;       // entry 1 red
  fourBit.colormap[15 + 32] = 65535; // entry 15 blue
  const QString file = Path("kinds.tif");
  ASSERT_TRUE(WriteRefTiff(file, {blackIsOne, whiteIsZero, fourBit}));

  CImgBitmap b;
  ASSERT_EQ(ImgLoadFile(file, b, 0, 0, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(b.BitsPerPixel(), 1);
  EXPECT_EQ(ImgGetPixel(b, 0, 0), RGBREF(255, 255, 255));
  EXPECT_EQ(ImgGetPixel(b, 0, 8), RGBREF(0, 0, 0));
  EXPECT_EQ(b.Row(0)[1], 0x80) << "bits past the width stay clear";
  ASSERT_EQ(ImgLoadFile(file, b, 0, 0, {}, 2), IMG_SUCCESS);
  EXPECT_EQ(ImgIsGrayScale(b), 1);
  EXPECT_EQ(ImgGetPixel(b, 0, 0), RGBREF(255, 255, 255));
  EXPECT_EQ(ImgGetPixel(b, 0, 2), RGBREF(0, 0, 0));
  ASSERT_EQ(ImgLoadFile(file, b, 0, 0, {}, 3), IMG_SUCCESS);
  EXPECT_EQ(b.BitsPerPixel(), 8);
  EXPECT_EQ(ImgGetPixel(b, 0, 0), RGBREF(255, 0, 0));
  EXPECT_EQ(ImgGetPixel(b, 0, 1), RGBREF(0, 0, 255));
  // Asked at another depth.
  ASSERT_EQ(ImgLoadFile(file, b, 1, 0xC3, {}, 2), IMG_SUCCESS);
  EXPECT_EQ(b.BitsPerPixel(), 1);
  EXPECT_EQ(ImgGetPixel(b, 0, 2), RGBREF(0, 0, 0));
  ASSERT_EQ(ImgLoadFile(file, b, 24, 0, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(ImgGetPixel(b, 1, 0), RGBREF(0, 0, 0));

  EXPECT_EQ(ImgLoadFile(file, b, 0, 0, {}, 4), IMG_ERR_FORMAT);
  EXPECT_FALSE(b.IsAllocated());
  EXPECT_EQ(ImgLoadFile(Path("missing.tif"), b, 0, 0, {}, 1), IMG_ERR_FILE_OPEN);
  ASSERT_TRUE(WriteAll(Path("junk.tif"), "not an image at all"));
  EXPECT_EQ(ImgLoadFile(Path("junk.tif"), b, 0, 0, {}, 1), IMG_ERR_FORMAT);
  // A row callback can stop a load.
  EXPECT_EQ(ImgLoadFile(file, b, 0, 0, [](uint32_t) { return 0; }, 1), IMG_ERR_ABORTED);
}

TEST_F(ImagingTest, TiledPagesLoadThroughTheWholePageReader) {
  const QString tiled = Path("tiled.tif");
  const QString flat = Path("flat.tif");
  ASSERT_EQ(ImgSaveFile(flat, MakePage(24, 40, 40), FILE_TIF, 0, 0, 0, {}, {}), IMG_SUCCESS);
  const PeerRun run = RunPeer("tiffcp", {"-t", "-w", "16", "-l", "16", flat, tiled});
  ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
  CImgBitmap a, b;
  ASSERT_EQ(ImgLoadFile(flat, a, 0, 0, {}, 1), IMG_SUCCESS);
  ASSERT_EQ(ImgLoadFile(tiled, b, 0, 0, {}, 1), IMG_SUCCESS);
  EXPECT_TRUE(SameContent(a, b));
}

TEST_F(ImagingTest, ThumbnailKeepsThinLinesOfBilevelPages) {
  CImgBitmap page;
  page.Allocate(800, 600, 1);
  for (uint32_t x = 0; x < 800; ++x) ImgPutPixel(page, 301, x, 0);  // one-pixel line
  const QString file = Path("line.tif");
  ASSERT_EQ(ImgSaveFile(file, page, FILE_TIF_G4, 0, 0, 0, {}, {}), IMG_SUCCESS);
  CImgBitmap thumb;
  ASSERT_EQ(ImgLoadScaled(file, thumb, 80, 80, 1), IMG_SUCCESS);
  EXPECT_EQ(thumb.Width(), 80u);
  EXPECT_EQ(thumb.Height(), 60u);
  EXPECT_EQ(ImgGetPixel(thumb, 30, 40), RGBREF(0, 0, 0));
  EXPECT_EQ(ImgGetPixel(thumb, 10, 40), RGBREF(255, 255, 255));
}

TEST_F(ImagingTest, ReducedBilevelPagesKeepEveryBlackPixelAndNoOther) {
  // Scattered black pixels, byte edges included; the result must have a black pixel exactly in
  // the cells that hold one, whatever the ratio.
  CImgBitmap page;
  page.Allocate(803, 601, 1);
  const QPoint dots[] = {{0, 0}, {7, 3}, {8, 3}, {63, 64}, {64, 65}, {401, 300}, {402, 300}, {802, 600}, {555, 17}};
  for (const QPoint& d : dots) ImgPutPixel(page, d.y(), d.x(), 0);
  const QString file = Path("dots.tif");
  ASSERT_EQ(ImgSaveFile(file, page, FILE_TIF_G4, 0, 0, 0, {}, {}), IMG_SUCCESS);
  for (const uint32_t width : {803u, 562u, 401u, 267u, 200u, 100u, 13u}) {
    CImgBitmap thumb;
    ASSERT_EQ(ImgLoadScaled(file, thumb, width, 10000, 1), IMG_SUCCESS);
    const double scale = double(width) / 803;
    QSet<QPair<uint32_t, uint32_t>> cells;
    for (const QPoint& d : dots)
      cells.insert({std::min(thumb.Width() - 1, uint32_t(d.x() * scale)), std::min(thumb.Height() - 1, uint32_t(d.y() * scale))});
    int black = 0;
    for (uint32_t y = 0; y < thumb.Height(); ++y)
      for (uint32_t x = 0; x < thumb.Width(); ++x)
        if (ImgGetPixel(thumb, y, x) == RGBREF(0, 0, 0)) {
          ++black;
          EXPECT_TRUE(cells.contains({x, y})) << width << ": stray black at " << x << "," << y;
        }
    EXPECT_EQ(black, cells.size()) << width;
  }
}

TEST_F(ImagingTest, AReallocatedBitmapStartsWhiteWithItsOwnPalette) {
  // Sizes chosen so that each allocation reuses the memory of the one before.
  CImgBitmap b;
  ASSERT_EQ(b.Allocate(100, 100, 24), IMG_SUCCESS);
  ImgPutPixel(b, 5, 5, RGBREF(10, 20, 30));
  b.m_region = QRegion(0, 0, 10, 10);
  ASSERT_EQ(b.Allocate(300, 100, 8), IMG_SUCCESS);
  EXPECT_EQ(ImgGetPixel(b, 1, 15), RGBREF(255, 255, 255));
  EXPECT_EQ(b.Palette(), GrayRamp());
  EXPECT_TRUE(b.m_region.isEmpty());
  ImgPutPixel(b, 1, 15, 0);
  ASSERT_EQ(b.Allocate(2400, 100, 1), IMG_SUCCESS);
  EXPECT_EQ(ImgGetPixel(b, 1, 15 * 8), RGBREF(255, 255, 255));
  EXPECT_EQ(b.Palette().size(), 2u);
  ASSERT_EQ(b.Allocate(1, 1, 8, true), IMG_SUCCESS);
  b.MakeRows(1);
  EXPECT_EQ(ImgGetPixel(b, 0, 0), RGBREF(255, 255, 255)) << "much smaller: fresh memory, white rows";
}

// ---------------------------------------------------------------------------------------------
// Bitmap operations

TEST_F(ImagingTest, RotationTurnsClockwiseAndFillsTheCorners) {
  CImgBitmap b;
  b.Allocate(4, 2, 24);
  ImgPutPixel(b, 0, 0, RGBREF(255, 0, 0));  // top left
  CImgBitmap quarter = b;
  ASSERT_EQ(ImgRotateRight(quarter, 90), IMG_SUCCESS);
  EXPECT_EQ(quarter.Width(), 2u);
  EXPECT_EQ(quarter.Height(), 4u);
  EXPECT_EQ(ImgGetPixel(quarter, 0, 1), RGBREF(255, 0, 0)) << "top left goes to top right";
  CImgBitmap byAngle = b;
  ASSERT_EQ(ImgRotate(byAngle, 9000, 1, RGBREF(0, 0, 0)), IMG_SUCCESS);
  EXPECT_TRUE(SameContent(quarter, byAngle));

  CImgBitmap square;
  square.Allocate(100, 100, 8);
  ASSERT_EQ(ImgRotate(square, 4500, 0, RGBREF(0, 0, 0)), IMG_SUCCESS);
  EXPECT_EQ(square.Width(), 100u);
  EXPECT_EQ(ImgGetPixel(square, 0, 0), RGBREF(0, 0, 0)) << "uncovered corners take the fill";
  EXPECT_EQ(ImgGetPixel(square, 50, 50), RGBREF(255, 255, 255));
  CImgBitmap grown;
  grown.Allocate(100, 50, 1);
  ASSERT_EQ(ImgRotate(grown, 3000, 1, RGBREF(255, 255, 255)), IMG_SUCCESS);
  EXPECT_EQ(grown.Width(), 112u);   // 100 cos 30 + 50 sin 30 = 111.6
  EXPECT_EQ(grown.Height(), 94u);   // 100 sin 30 + 50 cos 30 = 93.3
}

TEST_F(ImagingTest, FillsAndCombinesStayInsideTheRegion) {
  CImgBitmap b;
  b.Allocate(20, 20, 8);
  ASSERT_EQ(ImgSetRectRegion(b, QRect(2, 2, 5, 5), RGN_SET), IMG_SUCCESS);
  ASSERT_EQ(ImgSetRectRegion(b, QRect(4, 4, 10, 10), RGN_OR), IMG_SUCCESS);
  ASSERT_EQ(ImgSetRectRegion(b, QRect(5, 5, 2, 2), RGN_ANDNOT), IMG_SUCCESS);
  ASSERT_EQ(ImgFill(b, RGBREF(0, 0, 0)), IMG_SUCCESS);
  EXPECT_EQ(ImgGetPixel(b, 2, 2), 0u);
  EXPECT_EQ(ImgGetPixel(b, 13, 13), 0u);
  EXPECT_EQ(ImgGetPixel(b, 5, 5), RGBREF(255, 255, 255)) << "taken out of the region";
  EXPECT_EQ(ImgGetPixel(b, 1, 1), RGBREF(255, 255, 255));
  ASSERT_EQ(ImgSetPolygonRegion(b, QPolygon({QPoint(0, 0), QPoint(19, 0), QPoint(0, 19)}), RGN_SETNOT), IMG_SUCCESS);
  EXPECT_EQ(ImgRegionBounds(b).bottomRight(), QPoint(19, 19));

  // A red source combined into a 1-bit page (dark colours are black) inside a region.
  CImgBitmap page, red;
  page.Allocate(10, 10, 1);
  red.Allocate(10, 10, 24);
  ImgFill(red, RGBREF(200, 0, 0));
  ImgSetRectRegion(page, QRect(0, 0, 10, 5), RGN_SET);
  ASSERT_EQ(ImgCombine(page, 0, 0, 10, 10, red, 0, 0), IMG_SUCCESS);
  EXPECT_EQ(ImgGetPixel(page, 4, 4), 0u);
  EXPECT_EQ(ImgGetPixel(page, 5, 4), RGBREF(255, 255, 255));
}

TEST_F(ImagingTest, DepthChangesMapToTheFixedPalette) {
  CImgBitmap b;
  b.Allocate(3, 1, 24);
  ImgPutPixel(b, 0, 0, RGBREF(250, 10, 5));
  ImgPutPixel(b, 0, 1, RGBREF(10, 10, 10));
  const std::vector<RGBQUAD> redBlack = RedBlackPalette();
  ASSERT_EQ(ImgColorRes(b, 8, 0, &redBlack), IMG_SUCCESS);
  EXPECT_EQ(b.BitsPerPixel(), 8);
  EXPECT_EQ(b.Row(0)[0], 1);
  EXPECT_EQ(b.Row(0)[1], 2) << "black maps to the first black entry";
  EXPECT_EQ(b.Row(0)[2], 0);
  ASSERT_EQ(ImgColorRes(b, 1, 0, nullptr), IMG_SUCCESS);
  EXPECT_EQ(b.Row(0)[0], 0xC0) << "red and black are dark";
}

TEST_F(ImagingTest, ReducedDisplayKeepsThinLinesOrAverages) {
  CImgBitmap b;
  b.Allocate(64, 64, 1);
  for (uint32_t x = 0; x < 64; ++x) ImgPutPixel(b, 9, x, 0);
  const QImage thin = ImgRender(b, QRect(0, 0, 64, 64), QSize(8, 8), DISPLAY_THIN_LINE);
  EXPECT_EQ(qGray(thin.pixel(3, 1)), 0);
  EXPECT_EQ(qGray(thin.pixel(3, 2)), 255);
  const QImage grey = ImgRender(b, QRect(0, 0, 64, 64), QSize(8, 8), DISPLAY_GRAY_SCALE);
  EXPECT_EQ(qGray(grey.pixel(3, 1)), 255 - 255 / 8);
  // Painting a zoomed part draws only the visible pixels.
  QImage screen(100, 100, QImage::Format_RGB32);
  screen.fill(Qt::blue);
  QPainter p(&screen);
  ASSERT_EQ(ImgPaint(p, b, QRectF(0, 0, 640, 640), QRect(0, 0, 100, 100), 0), IMG_SUCCESS);
  p.end();
  EXPECT_EQ(qGray(screen.pixel(50, 95)), 0);
  EXPECT_EQ(screen.pixel(50, 50), qRgb(255, 255, 255));
}

TEST_F(ImagingTest, DrawingLandsOnTheBitmapInItsColours) {
  CImgBitmap page;
  page.Allocate(50, 20, 8);
  page.Palette() = RedBlackPalette();
  std::fill(page.Row(0), page.Row(0) + page.DataSize(), 0);
  {
    CImgPainter painter(page, QRect(10, 0, 30, 20));
    ASSERT_TRUE(painter.IsValid());
    painter.painter().fillRect(QRect(0, 0, 50, 10), QColor(255, 0, 0));
  }
  EXPECT_EQ(page.Row(5)[15], 1) << "red";
  EXPECT_EQ(page.Row(5)[5], 0) << "outside the drawing area";
  EXPECT_EQ(page.Row(15)[15], 0);

  // Through QImage and back (clipboard).
  CImgBitmap copy;
  ASSERT_EQ(ImgFromQImage(copy, ImgToQImage(page)), IMG_SUCCESS);
  EXPECT_TRUE(SameContent(page, copy));
  const CImgBitmap bw = MakePage(1);
  ASSERT_EQ(ImgFromQImage(copy, ImgToQImage(bw)), IMG_SUCCESS);
  EXPECT_TRUE(SameContent(bw, copy));
}

}  // namespace

// ---- Damaged and hostile files ----

// A page is read only as far as the file holds it, and no page larger than the program's
// largest (A0, 600 dpi, full colour) is taken at all, whatever a few bytes declare.
TEST_F(ImagingTest, PagesThatTheFileDoesNotHoldAreRefused) {
  using hostiletiff::Page;
  const QByteArray fewRows = hostiletiff::WhiteG4Rows(Path("scratch.tif"), 10000, 8);
  ASSERT_FALSE(fewRows.isEmpty());
  const struct Case {
    const char* what;
    Page page;
    int result;
  } cases[] = {
      {"1-bit page of 200000 x 200000", {200000, 200000, COMPRESSION_CCITTFAX4, 1, 1, 0, fewRows}, IMG_ERR_PAGE_TOO_LARGE},
      {"colour page just above A0 at 600 dpi", {19866, 28088, COMPRESSION_NONE, 8, 3, PHOTOMETRIC_RGB, QByteArray(64, 0)},
       IMG_ERR_PAGE_TOO_LARGE},
      {"Group 4 data that ends after 8 of 10000 rows", {10000, 10000, COMPRESSION_CCITTFAX4, 1, 1, 0, fewRows},
       IMG_ERR_FILE_READ},
      {"strip past the end of the file", {64, 64, COMPRESSION_NONE, 1, 1, 0, QByteArray(512, 0), 1 << 20},
       IMG_ERR_FILE_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path("hostile.tif");
    ASSERT_TRUE(WriteAll(path, hostiletiff::Build(c.page)));
    FILEINFO info;
    ASSERT_EQ(ImgFileInfo(path, info, 0), IMG_SUCCESS);
    CImgBitmap bitmap;
    EXPECT_EQ(ImgLoadFile(path, bitmap, 0, 0x43, {}, 1), c.result);
    EXPECT_FALSE(bitmap.IsAllocated());
    EXPECT_EQ(ImgCheckPage(path, 1), c.result);
  }
  CImgBitmap bitmap;
  EXPECT_EQ(bitmap.Allocate(19866, 28088, 24), IMG_ERR_PAGE_TOO_LARGE);
}

// A file cut inside its chain of directories counts the missing directory as a page that
// cannot be read, so it never passes for a complete shorter file.
TEST_F(ImagingTest, CutDirectoryChainCountsAsAnUnreadablePage) {
  const QString path = Path("cut.tif");
  ASSERT_TRUE(hostiletiff::WriteCutMultiPage(path, 3));
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(path, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.pageCount, 3);
  CImgBitmap bitmap;
  EXPECT_EQ(ImgLoadFile(path, bitmap, 0, 0x43, {}, 2), IMG_SUCCESS);
  EXPECT_NE(ImgLoadFile(path, bitmap, 0, 0x43, {}, 3), IMG_SUCCESS);
  // Samples and depth come from the file: their product is no overflow.
  ASSERT_TRUE(WriteAll(path, hostiletiff::Build({64, 64, COMPRESSION_NONE, 65535, 65535, PHOTOMETRIC_MINISBLACK,
                                                 QByteArray(64, 0)})));
  if (ImgFileInfo(path, info, 1) == IMG_SUCCESS) {
    EXPECT_GT(info.bitsPerPixel, 0);
  }
}

namespace {

// Pages after the first are opened at their own directory, found by offsets kept from an
// earlier walk: the page asked for is the one the file holds now, in either byte order and in
// a BigTIFF, and after the file was replaced, rewritten under the same name or grown.
TEST_F(ImagingTest, EachPageOpensAtItsDirectoryAsTheFileIsNow) {
  auto widths = [](const QString& path) {
    std::vector<uint32_t> out;
    for (int k = 1;; ++k) {
      FILEINFO info;
      if (ImgFileInfo(path, info, k) != IMG_SUCCESS) return out;
      CImgBitmap page;
      if (ImgLoadFile(path, page, 0, 0, {}, k) != IMG_SUCCESS || page.Width() != info.width) out.push_back(0);
      else out.push_back(info.width);
    }
  };
  auto pages = [](std::initializer_list<uint32_t> w) {
    std::vector<RefPage> out;
    for (uint32_t x : w) out.push_back(RefPage::Make(x, 3, 8, 1, PHOTOMETRIC_MINISBLACK));
    return out;
  };
  const QString path = Path("pages.tif");
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian);
    ASSERT_TRUE(WriteRefTiff(path, pages({11, 12, 13, 14}), bigEndian));
    EXPECT_EQ(widths(path), (std::vector<uint32_t>{11, 12, 13, 14}));
    ASSERT_TRUE(WriteRefTiff(path, pages({21, 22, 23}), bigEndian));  // same name, other pages
    EXPECT_EQ(widths(path), (std::vector<uint32_t>{21, 22, 23}));
  }
  // The same pages in another order: a rewrite of the same size.
  ASSERT_TRUE(WriteRefTiff(path, pages({22, 21, 23}), false));
  EXPECT_EQ(widths(path), (std::vector<uint32_t>{22, 21, 23}));
  CImgBitmap grown;
  grown.Allocate(31, 3, 8);
  grown.Palette() = GrayRamp();
  ASSERT_EQ(ImgSaveFile(path, grown, FILE_TIF, 8, 0, SAVEFLAG_GRAY, {}, SAVEOPTIONS{4, SAVE_INSERT_PAGE}), IMG_SUCCESS);
  EXPECT_EQ(widths(path), (std::vector<uint32_t>{22, 21, 23, 31}));

  const QString big = Path("big.tif");
  TIFF* t = TIFFOpen(QFile::encodeName(big).constData(), "w8");
  ASSERT_TRUE(t);
  for (uint32_t w : {41u, 42u, 43u}) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint8_t> row(w, 0x80);
    ASSERT_GE(TIFFWriteScanline(t, row.data(), 0, 0), 0);
    ASSERT_TRUE(TIFFWriteDirectory(t));
  }
  TIFFClose(t);
  EXPECT_EQ(widths(big), (std::vector<uint32_t>{41, 42, 43}));
}

}  // namespace
