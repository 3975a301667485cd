// The imaging helper module: page counts and kinds, conversions into every target the program
// writes, appends and extractions by page content, red-black planes and their merge.

#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/pdfwriter.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "hostiletiff.h"
#include "pdffixtures.h"
#include "tiffpeers.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace imaging;

namespace {

class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    SetUIServices(&ui);
  }
  void TearDown() override { SetUIServices(nullptr); }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  CAppStateScope appState;
  CScriptedUIServices ui;
  QString dir;
};

CImgBitmap GreyPage(int value, uint32_t w = 40, uint32_t h = 30) {
  CImgBitmap b;
  b.Allocate(w, h, 8);
  b.m_nXResolution = b.m_nYResolution = 300;
  for (uint32_t y = 0; y < h; ++y) std::fill(b.Row(y), b.Row(y) + w, static_cast<uint8_t>(value));
  return b;
}

CImgBitmap RedBlackPage(uint32_t w = 40, uint32_t h = 30) {
  CImgBitmap b;
  b.Allocate(w, h, 8);
  b.Palette() = CreateRedBlackPalette();
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) b.Row(y)[x] = static_cast<uint8_t>((x / 4 + y) % 3);
  return b;
}

CImgBitmap BilevelPage(uint32_t w = 40, uint32_t h = 30) {
  CImgBitmap b;
  b.Allocate(w, h, 1);
  for (uint32_t y = 0; y < h; ++y) ImgPutPixel(b, y, y % w, 0);
  return b;
}

void Save(const QString& path, const CImgBitmap& b, int format, int page, bool grey = false) {
  ASSERT_EQ(ImgSaveFile(path, b, format, 0, 20, grey ? SAVEFLAG_GRAY : 0, {}, SAVEOPTIONS{page, SAVE_PAGE_AT}),
            IMG_SUCCESS);
}

int Mark(const QString& path, int page) {
  CImgBitmap b;
  if (ImgLoadFile(path, b, 8, 0, {}, page) != IMG_SUCCESS) return -1;
  return b.Row(b.Height() / 2)[b.Width() / 2];
}

TEST_F(HelperTest, PageCountsAndKinds) {
  const QString three = Path("three.tif");
  Save(three, BilevelPage(), FILE_TIF_G4, 1);
  Save(three, GreyPage(90), FILE_TIF_LZW, 2, true);
  Save(three, RedBlackPage(), FILE_TIF_PACKBITS, 3);
  EXPECT_EQ(GetImagePageCount(three), 3);
  EXPECT_EQ(GetImagePageCount(Path("missing.tif")), 0);

  CTIFFUty::tiffinfoRec info{};
  const QString redBlack = Path("rb.tif"), grey = Path("g.tif");
  Save(redBlack, RedBlackPage(), FILE_TIF_PACKBITS, 1);
  Save(grey, GreyPage(3), FILE_TIF_PACKBITS, 1, true);
  ASSERT_EQ(GetImagePageInfo(redBlack, info), 1);
  EXPECT_EQ(info.isPalette, 1);
  EXPECT_EQ(info.bitsPerPixel, 8);
  ASSERT_EQ(GetImagePageInfo(grey, info), 1);
  EXPECT_EQ(info.isPalette, 0);
  EXPECT_EQ(info.resolution, 300);
  EXPECT_EQ(IsPackBitsTiff(redBlack), 1);
  EXPECT_EQ(IsPackBitsTiff(three), 0);
  EXPECT_EQ(IsJpegImageFile(three), 0);

  struct Case {
    std::array<RGBQUAD, 3> entries;
    int red, black, white;
  };
  const RGBQUAD W{255, 255, 255, 0}, B{0, 0, 0, 0}, R{0, 0, 255, 0}, G{128, 128, 128, 0};
  const Case cases[] = {{{W, B, R}, 2, 1, 0}, {{R, W, B}, 0, 2, 1}, {{G, G, G}, 2, 1, 0}};
  for (const Case& c : cases) {
    CImgBitmap b;
    b.Allocate(1, 1, 8);
    std::copy(c.entries.begin(), c.entries.end(), b.Palette().begin());
    int red = -1, black = -1, white = -1;
    GetRedBlackPaletteIndexes(b, red, black, white);
    EXPECT_EQ(red, c.red);
    EXPECT_EQ(black, c.black);
    EXPECT_EQ(white, c.white);
  }
  int untouched = 7, b2 = 7, w2 = 7;
  GetRedBlackPaletteIndexes(CImgBitmap(), untouched, b2, w2);
  EXPECT_EQ(untouched, 7);
}

// Each kind of page takes the compression its setting chooses for the target's format.
TEST_F(HelperTest, ConvertImageFileChoosesCompressionPerPageKind) {
  const QString source = Path("mixed.tif"), target = Path("out.tif");
  Save(source, BilevelPage(), FILE_TIF, 1);
  Save(source, GreyPage(90), FILE_TIF, 2, true);
  Save(source, RedBlackPage(), FILE_TIF, 3);
  ASSERT_EQ(ConvertImageFile(source, nullptr, target), 1);
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme"), (QStringList{"CCITT Group 4", "JPEG", "PackBits"}));
  EXPECT_EQ(TiffInfoField(target, "Photometric Interpretation"),
            (QStringList{"min-is-white", "min-is-black", "palette color (RGB from colormap)"}));

  appState.state().m_nTiffCompressionGray = 2;
  appState.state().m_bTiffByteOrderIntel = 0;
  ASSERT_EQ(ConvertImageFileChecked(source, nullptr, target), 1);
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme")[1], "LZW");
  EXPECT_EQ(ByteOrder(target), "MM");
  EXPECT_TRUE(ui.Messages().empty());

  // Failures: the checked form gives codes, the plain one says why.
  EXPECT_EQ(ConvertImageFileChecked(Path("missing.tif"), nullptr, target), -1);
  ASSERT_TRUE(WriteAll(Path("junk.tif"), "junk"));
  EXPECT_EQ(ConvertImageFileChecked(Path("junk.tif"), nullptr, target), -100);
  EXPECT_EQ(ConvertImageFile(source, nullptr, Path("no/such/folder/x.tif")), 0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_TRUE(ui.Messages()[0].text.startsWith(QStringLiteral("イメージデータの保存に失敗しました。")));
}

// Pages stored in the format the settings call for keep their strips; the others are encoded in
// it, and every page keeps its pixels.
TEST_F(HelperTest, RewriteKeepsPagesStoredInTheSettingsFormat) {
  const QString work = Path("work.tif"), before = Path("before.tif");
  RefPage g4 = RefPage::Make(64, 40, 1, 1, PHOTOMETRIC_MINISWHITE);
  for (uint32_t y = 0; y < 40; ++y) g4.Row(y)[y % 8] = 0x81;
  g4.compression = COMPRESSION_CCITTFAX4;
  g4.rowsPerStrip = 8;  // the program's encoder writes a page as one strip
  RefPage lzw = g4;     // 1 bit, but not in the settings' Group 4
  lzw.compression = COMPRESSION_LZW;
  ASSERT_TRUE(WriteRefTiff(work, {g4, lzw}));
  Save(work, GreyPage(90), FILE_TIF_JPEG, 3, true);  // the settings' grey format
  Save(work, RedBlackPage(), FILE_TIF, 4);           // red-black pages go PackBits
  ASSERT_TRUE(QFile::copy(work, before));
  appState.state().m_bTiffByteOrderIntel = 0;
  ASSERT_EQ(RewriteTiffFile(work, nullptr, work), 1);
  EXPECT_EQ(TiffInfoField(work, "Compression Scheme"),
            (QStringList{"CCITT Group 4", "CCITT Group 4", "JPEG", "PackBits"}));
  EXPECT_EQ(TiffInfoField(work, "Rows/Strip"), (QStringList{"8", "40", "30", "30"}));
  EXPECT_EQ(ByteOrder(work), "MM");
  // Even the JPEG page: kept as stored, it decodes to the very same pixels.
  EXPECT_TRUE(SamePixels(before, work));

  // A page that cannot be read, whether it was to be copied or encoded, leaves the target as it
  // was and nothing beside it.
  for (uint16_t compression : {uint16_t(COMPRESSION_CCITTFAX4), uint16_t(COMPRESSION_NONE)}) {
    hostiletiff::Page page;
    page.compression = compression;
    page.strip = QByteArray(512, '\0');
    page.stripOffset = 1000000;
    ASSERT_TRUE(WriteAll(Path("cut.tif"), hostiletiff::Build(page)));
    const QByteArray kept = ReadAll(work);
    EXPECT_EQ(RewriteTiffFile(Path("cut.tif"), nullptr, work), 0) << compression;
    EXPECT_EQ(ReadAll(work), kept);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 3) << compression;
  }
}

TEST_F(HelperTest, AppendsExtractsAndConvertsByPage) {
  const QString target = Path("target.tif"), source = Path("source.tif");
  for (int k = 1; k <= 3; ++k) Save(target, GreyPage(k * 10), FILE_TIF_LZW, k, true);
  Save(source, GreyPage(40), FILE_TIF_LZW, 1, true);
  Save(source, GreyPage(50), FILE_TIF_LZW, 2, true);
  ASSERT_EQ(AppendImagePages(nullptr, source, target), 1);
  ASSERT_EQ(GetImagePageCount(target), 5);
  EXPECT_EQ(Mark(target, 4), 40);
  EXPECT_EQ(Mark(target, 5), 50);
  EXPECT_EQ(Mark(target, 3), 30);

  ASSERT_EQ(ExtractImagePage(2, target, nullptr, Path("second.tif")), 1);
  EXPECT_EQ(GetImagePageCount(Path("second.tif")), 1);
  EXPECT_EQ(Mark(Path("second.tif"), 1), 20);
  ASSERT_EQ(AppendImageFileAsPage(target, Path("second.tif")), 1);
  EXPECT_EQ(GetImagePageCount(target), 6);
  EXPECT_EQ(Mark(target, 6), 20);

  // A red-black page cannot go into a JPEG file: nothing is written for it.
  const QString redBlack = Path("rb.tif"), jpg = Path("out.jpg");
  Save(redBlack, RedBlackPage(), FILE_TIF_PACKBITS, 1);
  EXPECT_EQ(AppendImagePages(nullptr, redBlack, jpg), 0);
  EXPECT_FALSE(QFileInfo::exists(jpg));

  // JPEG export: a JPEG page is copied byte for byte, other pages encoded.
  ASSERT_EQ(WritePageAsJpeg(target, jpg, 2, 20), 1);
  EXPECT_EQ(IsJpegImageFile(jpg), 1);
  const QString copy = Path("copy.jpg");
  ASSERT_EQ(WritePageAsJpeg(jpg, copy, 1, 90), 1);
  EXPECT_EQ(ReadAll(copy), ReadAll(jpg));
}

// A PDF target takes the pages by an update at its end; one whose cross-reference data is
// damaged is refused with its own result and left as it was.
TEST_F(HelperTest, PdfTargetsGrowAtTheirEndOrAreRefused) {
  theAppState().m_nPdfCompressionGray = 0;  // grey pages as LZW: no re-encoding program needed
  const QString two = Path("two.tif"), greys = Path("greys.tif"), grey = Path("grey.tif"), target = Path("target.pdf");
  Save(two, BilevelPage(), FILE_TIF_G4, 1);
  Save(two, BilevelPage(48), FILE_TIF_G4, 2);
  Save(greys, GreyPage(70), FILE_TIF_LZW, 1, true);
  Save(greys, GreyPage(80), FILE_TIF_LZW, 2, true);
  Save(grey, GreyPage(90), FILE_TIF_LZW, 1, true);
  ASSERT_EQ(ConvertImageFile(two, nullptr, target), 1);
  // Pages gathered from a multi-page source, then a one-page TIFF handed over as it is.
  for (const QString& source : {greys, grey}) {
    const QByteArray before = ReadAll(target);
    ASSERT_EQ(AppendImagePages(nullptr, source, target), 1);
    EXPECT_TRUE(ReadAll(target).startsWith(before));
  }
  ASSERT_EQ(GetImagePageCount(target), 5);
  EXPECT_EQ(Mark(target, 3), 70);
  EXPECT_EQ(Mark(target, 4), 80);
  EXPECT_EQ(Mark(target, 5), 90);

  QByteArray damaged = ReadAll(target);
  damaged.replace("startxref", "startxraf");
  ASSERT_TRUE(WriteAll(target, damaged));
  EXPECT_EQ(AppendImagePages(nullptr, two, target), kPdfNotUpdatable);  // told apart from a failed write
  EXPECT_EQ(ReadAll(target), damaged);
  EXPECT_TRUE(ui.Messages().empty());
}

// Files of other programs: every page, text, drawing and image stays, the new page is the last
// one, unrotated and uncropped though the page tree's root gives its pages both; a file with a
// cross-reference stream gets one too. An encrypted file is refused byte for byte.
TEST_F(HelperTest, PdfsOfOtherProgramsKeepAllTheyHold) {
  const QString page = Path("page.tif");
  Save(page, BilevelPage(64, 48), FILE_TIF_G4, 1);
  const std::vector<pdffix::Made> files = pdffix::MakeAll(dir);
  ASSERT_FALSE(files.empty());
  for (const pdffix::Made& f : files) {
    SCOPED_TRACE(f.name);
    const QByteArray before = ReadAll(f.path);
    const pdffix::Facts was = pdffix::Read(f.path);
    ASSERT_TRUE(was.checked);
    ASSERT_GT(was.pages, 0);
    EXPECT_EQ(GetImagePageCount(f.path), was.pages) << "pages with or without an image";
    if (!f.updatable) {
      EXPECT_EQ(AppendImagePages(nullptr, page, f.path), kPdfNotUpdatable);
      EXPECT_EQ(ReadAll(f.path), before);
      continue;
    }
    // Twice: the second update builds on the first.
    for (int k = 1; k <= 2; ++k) {
      ASSERT_EQ(AppendImagePages(nullptr, page, f.path), 1);
      const QByteArray after = ReadAll(f.path);
      EXPECT_TRUE(after.startsWith(before));
      const pdffix::Facts is = pdffix::Read(f.path);
      EXPECT_TRUE(is.checked);
      EXPECT_EQ(is.pages, was.pages + k);
      EXPECT_EQ(GetImagePageCount(f.path), was.pages + k);
      EXPECT_EQ(is.fonts, was.fonts);
      EXPECT_EQ(is.images, was.images + k);
      EXPECT_TRUE(is.text.contains(f.words));
      ASSERT_EQ(is.rotations.size(), is.pages);
      EXPECT_EQ(is.rotations.mid(0, was.pages), was.rotations);
      EXPECT_EQ(is.rotations.last(), "0");
      // The update is of the file's own kind, and the trailer keeps the information and identifier.
      const QByteArray update = after.mid(before.size());
      EXPECT_EQ(update.contains("/Type /XRef"), before.contains("/Type /XRef")) << update.right(400).constData();
      EXPECT_EQ(update.contains("/ID"), before.contains("/ID"));
      EXPECT_EQ(update.contains("/Info"), before.contains("/Info"));
    }
    const QByteArray size =
        pdftest::RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-box"), QStringLiteral("-f"),
                                                     QString::number(was.pages + 1), f.path})
            .out;
    // The new page is seen whole: its crop box is its media box, not the inherited one.
    const QRegularExpression box(QStringLiteral("(Media|Crop)Box:\\s+([0-9. ]+)\\n"));
    QStringList boxes;
    for (auto it = box.globalMatch(QString::fromLatin1(size)); it.hasNext();) boxes << it.next().captured(2).simplified();
    ASSERT_EQ(boxes.size(), 2) << size.constData();
    EXPECT_EQ(boxes[0], QStringLiteral("0.00 0.00 12.00 9.00"));
    EXPECT_EQ(boxes[1], boxes[0]);
  }
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(HelperTest, PackBitsConversionsOfEveryPage) {
  const QString source = Path("mixed.tif");
  Save(source, BilevelPage(), FILE_TIF_G4, 1);
  Save(source, GreyPage(77), FILE_TIF_JPEG, 2, true);
  Save(source, RedBlackPage(), FILE_TIF, 3);
  const QString a = Path("a.tif"), b = Path("b.tif");
  ASSERT_TRUE(WriteAll(a, "old target"));
  ASSERT_EQ(ConvertToPackBitsTiff(source, nullptr, a, 20), 1);
  EXPECT_EQ(IsPackBitsTiff(a), 1);
  EXPECT_EQ(GetImagePageCount(a), 3);
  EXPECT_EQ(TiffInfoField(a, "Bits/Sample"), (QStringList{"1", "8", "8"}));
  EXPECT_EQ(ByteOrder(a), "II");
  // The byte order comes from the profile value too.
  EXPECT_TRUE(CProfile::WriteProfileInt("Settings", "TIFF_BYTE_ORDER_INTEL", 0));
  ASSERT_EQ(ConvertFileToPackBitsTiff(source, b, 20), 1);
  EXPECT_EQ(IsPackBitsTiff(b), 1);
  EXPECT_EQ(ByteOrder(b), "MM");
  EXPECT_TRUE(SamePixels(a, b));
}

TEST_F(HelperTest, RedBlackPlanesAndReduction) {
  CImgBitmap page = RedBlackPage(33, 9);
  const QString black = Path("black.tif"), red = Path("red.tif");
  ASSERT_EQ(SaveBlackPlaneAsBitonalTiff(page, black), 1);
  ASSERT_EQ(SaveRedPlaneAsBitonalTiff(page, red), 1);
  EXPECT_EQ(TiffInfoField(black, "Compression Scheme"), QStringList{"CCITT Group 4"});
  EXPECT_EQ(TiffInfoField(red, "Bits/Sample"), QStringList{"1"});
  CImgBitmap bp, rp;
  ASSERT_EQ(ImgLoadFile(black, bp, 0, 0, {}, 1), IMG_SUCCESS);
  ASSERT_EQ(ImgLoadFile(red, rp, 0, 0, {}, 1), IMG_SUCCESS);
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 33; ++x) {
      const int index = page.Row(y)[x];
      ASSERT_EQ(ImgGetPixel(bp, y, x) == 0, index == 2) << x << "," << y;
      ASSERT_EQ(ImgGetPixel(rp, y, x) == 0, index == 1) << x << "," << y;
    }

  CImgBitmap noRed = page;
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 33; ++x)
      if (noRed.Row(y)[x] == 1) noRed.Row(y)[x] = 0;
  ASSERT_EQ(ReduceRedBlackToBitonal(noRed), 1);
  EXPECT_EQ(noRed.BitsPerPixel(), 1);
  CImgBitmap oneRed = noRed;
  oneRed = page;
  for (uint32_t y = 0; y < 9; ++y)
    for (uint32_t x = 0; x < 33; ++x) oneRed.Row(y)[x] = (x == 32 && y == 8) ? 1 : 2;
  EXPECT_EQ(ReduceRedBlackToBitonal(oneRed), 0);
  EXPECT_EQ(oneRed.BitsPerPixel(), 8);
  EXPECT_EQ(ReduceRedBlackToBitonal(noRed), 0) << "a 1-bit page";
}

// Each page gets its own red pixels; the last partial byte of a plane row counts too.
TEST_F(HelperTest, MergeRedPlaneKeepsEveryPage) {
  const QString target = Path("target.tif"), plane = Path("plane.tif");
  Save(target, BilevelPage(1001, 4), FILE_TIF_G4, 1);
  Save(target, BilevelPage(1001, 4), FILE_TIF_G4, 2);
  CImgBitmap p1, p2;
  p1.Allocate(1001, 4, 1);
  p2.Allocate(1001, 4, 1);
  ImgPutPixel(p1, 2, 1000, 0);
  ImgPutPixel(p2, 3, 5, 0);
  Save(plane, p1, FILE_TIF_G4, 1);
  Save(plane, p2, FILE_TIF_G4, 2);
  // A file of the user's with a name of the work file's old shape stays; no work file is left.
  const QString users = target + ".tmpbr.tif";
  ASSERT_TRUE(WriteAll(users, "the user's"));
  ASSERT_EQ(MergeRedPlaneIntoTiff(target, plane), 1);
  EXPECT_EQ(ReadAll(users), QByteArray("the user's"));
  EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList{"plane.tif", "target.tif", "target.tif.tmpbr.tif"}));
  ASSERT_EQ(GetImagePageCount(target), 2);
  EXPECT_EQ(TiffInfoField(target, "Compression Scheme"), (QStringList{"PackBits", "PackBits"}));
  CImgBitmap m1, m2;
  ASSERT_EQ(ImgLoadFile(target, m1, 0, 0, {}, 1), IMG_SUCCESS);
  ASSERT_EQ(ImgLoadFile(target, m2, 0, 0, {}, 2), IMG_SUCCESS);
  EXPECT_EQ(ImgGetPixel(m1, 2, 1000), RGBREF(255, 0, 0));
  EXPECT_EQ(ImgGetPixel(m1, 3, 5), RGBREF(255, 255, 255));
  EXPECT_EQ(ImgGetPixel(m2, 3, 5), RGBREF(255, 0, 0));
  EXPECT_EQ(ImgGetPixel(m2, 1, 1), RGBREF(0, 0, 0)) << "black stays black";

  // A plane with fewer pages leaves the target as it was.
  const QByteArray before = ReadAll(target);
  const QString short1 = Path("short.tif");
  Save(short1, p1, FILE_TIF_G4, 1);
  EXPECT_EQ(MergeRedPlaneIntoTiff(target, short1), 0);
  EXPECT_EQ(ReadAll(target), before);
}

// PDF targets and sources go through the program's PDF writer and reader.
TEST_F(HelperTest, PdfTargetsAndSources) {
  const QString source = Path("pages.tif"), pdf = Path("pages.pdf");
  Save(source, BilevelPage(64, 48), FILE_TIF_G4, 1);
  CImgBitmap second = BilevelPage(64, 48);
  ImgRotateRight(second, 180);
  Save(source, second, FILE_TIF_G4, 2);
  ASSERT_EQ(ConvertImageFile(source, nullptr, pdf), 1);
  EXPECT_EQ(RunPeer("qpdf", {"--check", pdf}).exitCode, 0);
  ASSERT_EQ(GetImagePageCount(pdf), 2);
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(pdf, info, 2), IMG_SUCCESS);
  EXPECT_EQ(info.format, FILE_PDF_G4);
  EXPECT_EQ(info.width, 64u);
  const QString back = Path("back.tif");
  ASSERT_EQ(ExtractImagePage(2, pdf, nullptr, back), 1);
  CImgBitmap a, b;
  ASSERT_EQ(ImgLoadFile(source, a, 0, 0, {}, 2), IMG_SUCCESS);
  ASSERT_EQ(ImgLoadFile(back, b, 0, 0, {}, 1), IMG_SUCCESS);
  ASSERT_EQ(a.DataSize(), b.DataSize());
  EXPECT_TRUE(std::equal(a.Row(0), a.Row(0) + a.DataSize(), b.Row(0)));
  ASSERT_TRUE(WriteAll(Path("locked.pdf"), "%PDF-1.3\n1 0 obj<<>>endobj\ntrailer<</Encrypt 5 0 R>>\n%%EOF\n"));
  EXPECT_EQ(ImgFileInfo(Path("locked.pdf"), info, 0), IMG_ERR_PDF_ENCRYPTED);
}

// A PDF page's resolution is read from its width, both ways: 64 x 32 pixels at 200 dpi are
// 23 x 12 points, and 12 points down would make 192 dpi.
TEST_F(HelperTest, PdfPagesKeepTheirResolutionBothWays) {
  const QString source = Path("p.tif"), pdf = Path("p.pdf");
  CImgBitmap page = BilevelPage(64, 32);
  page.m_nXResolution = page.m_nYResolution = 200;
  Save(source, page, FILE_TIF_G4, 1);
  ASSERT_EQ(ConvertImageFile(source, nullptr, pdf), 1);
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(pdf, info, 1), IMG_SUCCESS);
  EXPECT_EQ(info.xResolution, 200);
  EXPECT_EQ(info.yResolution, 200);
  CImgBitmap back;
  ASSERT_EQ(ImgLoadFile(pdf, back, 0, 0, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(back.m_nXResolution, 200);
  EXPECT_EQ(back.m_nYResolution, 200);
}

// A PDF without pages (as qpdf makes an empty one) converts to nothing: done, and no file.
TEST_F(HelperTest, SourceWithoutPagesConvertsToNothing) {
  const QString empty = Path("empty.pdf");
  ASSERT_EQ(RunPeer("qpdf", {"--empty", empty}).exitCode, 0);
  for (const char* name : {"out.tif", "out.pdf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ConvertImageFile(empty, nullptr, Path(QLatin1String(name))), 1);
    EXPECT_FALSE(QFileInfo::exists(Path(QLatin1String(name))));
  }
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("empty.pdf")});
  // A page tree whose count is no count is damage, not an empty document.
  QByteArray damaged = ReadAll(empty);
  ASSERT_TRUE(damaged.contains("/Count 0 "));
  ASSERT_TRUE(WriteAll(empty, damaged.replace("/Count 0 ", "/Count -1")));
  EXPECT_EQ(ConvertImageFile(empty, nullptr, Path(QStringLiteral("out.tif"))), 0);
}

}  // namespace
