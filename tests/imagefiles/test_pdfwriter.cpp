// The TIFF-to-PDF writer: its fixed byte layout, what PDF readers make of its files, its
// failures, and PDF files grown page by page by updates at their end.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "pdftestsupport.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "tracedcalls.h"

using namespace pdftest;

namespace {

QString Path(const QString& dir, const char* name) { return QDir(dir).filePath(QLatin1String(name)); }

// The byte position of each "n 0 obj" line of a PDF, in object order, from the text itself.
QByteArray XrefFor(const QByteArray& body, int objects) {
  QByteArray table = "xref\r0 " + QByteArray::number(objects + 1) + "\r0000000000 65535 f \r";
  for (int n = 1; n <= objects; ++n) {
    const qsizetype at = body.indexOf("\r" + QByteArray::number(n) + " 0 obj\r");
    char line[32];
    std::snprintf(line, sizeof line, "%010lld 00000 n \r", static_cast<long long>(at + 1));
    table += line;
  }
  return table;
}

Page Grey(uint16_t photometric = PHOTOMETRIC_MINISBLACK) {
  Page p;
  p.bps = 8;
  p.photometric = photometric;
  p.compression = COMPRESSION_NONE;
  p.pixel = [](uint32_t x, uint32_t y) { return int(x * 160 / 200 + y * 90 / 100); };  // smooth: JPEG keeps it
  return p;
}

Page Rgb() {
  Page p = Grey();
  p.spp = 3;
  p.photometric = PHOTOMETRIC_RGB;
  p.pixel = [](uint32_t x, uint32_t y) { return int(((x * 255 / 200) << 16) | ((y * 255 / 100) << 8) | ((x + y) * 255 / 300)); };
  return p;
}

// The red-black page of a scan: white, red and black entries, the rest black.
Page RedBlack() {
  Page p = Grey(PHOTOMETRIC_PALETTE);
  p.compression = COMPRESSION_PACKBITS;
  p.colormap.assign(768, 0);
  p.colormap[0] = p.colormap[256] = p.colormap[512] = 65535;
  p.colormap[1] = 65535;
  p.pixel = [](uint32_t x, uint32_t y) { return int((x / 5 + y / 3) % 3); };
  return p;
}

struct Listed {
  int width, height;
  QByteArray color, enc;
  int bpc;
};

// pdfimages -list: one row per image.
std::vector<Listed> ListImages(const QString& pdf) {
  std::vector<Listed> rows;
  const ToolRun r = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  for (const QByteArray& line : r.out.split('\n')) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() < 10 || f[0].toInt() == 0) continue;
    rows.push_back({f[3].toInt(), f[4].toInt(), f[5], f[8], f[7].toInt()});
  }
  return rows;
}

class PdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // An installation whose tools folder holds the re-encoding program that was built.
    const QString install = QDir(dir).filePath(QStringLiteral("install"));
    QDir().mkpath(install + QStringLiteral("/tools"));
    QFile::link(QDir(BinDir()).filePath(QStringLiteral("qz3conv")), install + QStringLiteral("/tools/qz3conv"));
    UseInstallation(install);
  }
  static void UseInstallation(const QString& folder) {
    EXPECT_TRUE(WriteInstallValues(folder, nullptr));
    LoadInstallSettings();
  }
  QString dir;
  QString error;
};

TEST_F(PdfWriterTest, OneGroup4PageHasTheFixedLayout) {
  Page p;
  p.width = 4677;
  p.height = 6622;
  p.pixel = [](uint32_t x, uint32_t y) { return (x > 1000 && x < 1400 && y > 2000 && y < 2100) || x == 4676; };
  const QString src = Path(dir, "a0.tif"), pdf = Path(dir, "a0.pdf");
  ASSERT_TRUE(WriteTiff(src, {p}));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);

  const QByteArray strip = RawStrip(src, 0);
  ASSERT_FALSE(strip.isEmpty());
  QByteArray body =
      "%PDF-1.3\r%\xF1\xF2\xE1\xE2\xD1\xD2\r"
      "1 0 obj\r<<\r>>\rendobj\r"
      "2 0 obj\r<<\r/Type /Catalog\r/Pages 3 0 R\r>>\rendobj\r"
      "3 0 obj\r<<\r/Type /Pages\r/Kids [4 0 R ]\r/Count 1\r/MediaBox [0 0 0 0]\r>>\rendobj\r"
      "4 0 obj\r<<\r/Type /Page\r/Parent 3 0 R\r/MediaBox [0 0 842 1192]\r/Resources\r<<\r"
      "/XObject << /Im0 7 0 R >>\r/ProcSet 6 0 R \r>>\r/Contents [5 0 R]\r>>\rendobj\r"
      "5 0 obj\r<<\r/Length 31\r>>\rstream\r\nq\r841 0 0 1192 0 0 cm\r/Im0 Do\rQ\rendstream\rendobj\r"
      "6 0 obj\r[ /PDF /ImageI ]\rendobj\r"
      "7 0 obj\r<<\r/Type /XObject\r/Subtype /Image\r/Name /Im0\r/Filter /CCITTFaxDecode\r"
      "/DecodeParms << /K -1 /Columns 4677 /Rows 6622 >>\r/ColorSpace 9 0 R\r/Width 4677\r/Height 6622\r"
      "/BitsPerComponent 1\r/Length 8 0 R\r>>\rstream\r\n" +
      strip + "\rendstream\rendobj\r8 0 obj\r" + QByteArray::number(strip.size()) +
      "\rendobj\r9 0 obj\r/DeviceGray\rendobj\r";
  const QByteArray expected = body + XrefFor(body, 9) + "trailer\r<<\r/Size 10\r/Root 2 0 R\r/Info 1 0 R\r>>\r" +
                              "startxref\r" + QByteArray::number(body.size()) + "\r%%EOF\r";
  EXPECT_EQ(ReadAll(pdf), expected);
}

TEST_F(PdfWriterTest, PalettePageAddsItsPaletteAndShiftsLaterPages) {
  const QString src = Path(dir, "rb.tif"), pdf = Path(dir, "rb.pdf");
  ASSERT_TRUE(WriteTiff(src, {RedBlack(), Grey()}));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);
  const QByteArray out = ReadAll(pdf);
  EXPECT_TRUE(out.contains("/Kids [4 0 R 12 0 R ]\r/Count 2\r"));
  EXPECT_TRUE(out.contains("\r9 0 obj\r[ /Indexed /DeviceRGB 255 10 0 R ]\rendobj\r"));
  QByteArray palette(768, '\0');
  palette[0] = palette[1] = palette[2] = char(255);
  palette[3] = char(255);
  EXPECT_TRUE(out.contains("\r10 0 obj\r<<\r/Length 11 0 R\n>>\rstream\r\n" + palette + "\rendstream\rendobj\r"
                           "11 0 obj\r768\rendobj\r12 0 obj\r<<\r/Type /Page\r"));
  EXPECT_TRUE(out.contains("\rxref\r0 18\r"));
  EXPECT_TRUE(out.contains("/Size 18\r"));
}

// Every kind of page, both ways of re-encoding deeper pages: the peers accept the file, list each
// image with the filter and size that went in, render it, and our reader gets the pixels back.
TEST_F(PdfWriterTest, PeersAndOurReaderSeeThePagesThatWentIn) {
  Page fill2;
  fill2.fillOrder = FILLORDER_LSB2MSB;
  Page minIsBlack;
  minIsBlack.photometric = PHOTOMETRIC_MINISBLACK;
  Page strips;  // Group 4 in several strips: re-encoded as one
  strips.rowsPerStrip = 16;
  Page greyLzw = Grey(PHOTOMETRIC_MINISWHITE);
  greyLzw.compression = COMPRESSION_LZW;
  Page greyJpeg = Grey();  // libtiff keeps its tables apart from the strip
  greyJpeg.compression = COMPRESSION_JPEG;
  struct Case {
    const char* name;
    std::vector<Page> pages;
    int lzw;
    std::vector<QByteArray> enc;  // per page, as pdfimages names it
    int maxDifference;            // lossy pages differ a little
    bool readBack = true;         // false: pages stored without a filter, which our reader refuses
  } cases[] = {
      {"bilevel", {Page(), fill2, minIsBlack, strips}, 1, {"ccitt", "ccitt", "ccitt", "ccitt"}, 0},
      // A bilevel first page sends later deeper pages through unchanged.
      {"bilevelfirst", {Page(), Grey(PHOTOMETRIC_MINISWHITE), Rgb(), RedBlack()}, 1, {"ccitt", "image", "image", "image"}, 0, false},
      {"jpeg tables", {Page(), greyJpeg}, 1, {"ccitt", "jpeg"}, 12},
      {"lzw", {greyLzw, Grey(), Rgb(), RedBlack(), Page()}, 1, {"image", "image", "image", "image", "ccitt"}, 0},
      {"jpeg", {Grey(PHOTOMETRIC_MINISWHITE), Rgb(), RedBlack(), minIsBlack}, 0, {"jpeg", "jpeg", "image", "ccitt"}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString src = QDir(dir).filePath(QLatin1String(c.name) + ".tif");
    const QString pdf = QDir(dir).filePath(QLatin1String(c.name) + ".pdf");
    const QString back = QDir(dir).filePath(QLatin1String(c.name) + "-back.tif");
    ASSERT_TRUE(WriteTiff(src, c.pages));
    ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, c.lzw), 1) << error.toStdString();

    const ToolRun check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    const std::vector<Listed> images = ListImages(pdf);
    ASSERT_EQ(images.size(), c.pages.size());
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].enc, c.enc[i]) << "page " << i;
      EXPECT_EQ(images[i].width, int(c.pages[i].width));
      EXPECT_EQ(images[i].height, int(c.pages[i].height));
    }
    const ToolRun render = RunTool(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-r"), QStringLiteral("400"), QStringLiteral("-png"), pdf,
                                    QDir(dir).filePath(QLatin1String(c.name))});
    EXPECT_EQ(render.exitCode, 0) << render.out.toStdString();
    const QImage first(QDir(dir).filePath(QLatin1String(c.name) + "-1.png"));
    EXPECT_FALSE(first.isNull());

    CPDFParse parse(pdf, false);
    if (!c.readBack) {
      EXPECT_FALSE(parse.IsUsable());
      continue;
    }
    ASSERT_TRUE(parse.IsUsable());
    ASSERT_EQ(parse.ExtractToTiff(back), 1);
    ASSERT_EQ(PageCount(back), int(c.pages.size()));
    for (int i = 0; i < int(c.pages.size()); ++i)
      EXPECT_LE(MaxDifference(ReadLook(back, i), ReadLook(src, i)), c.maxDifference) << "page " << i;
    EXPECT_FALSE(QFile::exists(back + ".br.tif"));
  }
}

// Pages of 2 and 4 bits a sample behind a bilevel first page go in as they are stored, and
// their images say so: read as 8 bits, their data would be a page of a different size.
TEST_F(PdfWriterTest, ShallowGreyPagesKeepTheirDepth) {
  std::vector<Page> pages{Page()};
  for (uint16_t bps : {4, 2}) {
    Page p = Grey();
    p.bps = bps;
    p.pixel = [bps](uint32_t x, uint32_t y) { return int((x / 10 + y / 10) % (1 << bps)); };
    pages.push_back(p);
  }
  const QString src = Path(dir, "shallow.tif"), pdf = Path(dir, "shallow.pdf");
  ASSERT_TRUE(WriteTiff(src, pages));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1) << error.toStdString();
  const ToolRun check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
  const std::vector<Listed> images = ListImages(pdf);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].bpc, 1);
  EXPECT_EQ(images[1].bpc, 4);
  EXPECT_EQ(images[2].bpc, 2);
  // What a reader draws is the source's grey levels, page for page.
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const QString prefix = QDir(dir).filePath(QStringLiteral("img"));
    const ToolRun out = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-f"), QString::number(i + 1),
                                                              QStringLiteral("-l"), QString::number(i + 1),
                                                              QStringLiteral("-png"), pdf, prefix});
    ASSERT_EQ(out.exitCode, 0) << out.out.toStdString();
    const QImage image(prefix + QStringLiteral("-000.png"));
    ASSERT_EQ(image.size(), QSize(200, 100));
    const int levels = (1 << pages[i].bps) - 1;
    for (uint32_t y : {0u, 37u, 99u})
      for (uint32_t x : {0u, 55u, 199u})
        EXPECT_EQ(qGray(image.pixel(int(x), int(y))), pages[i].pixel(x, y) * 255 / levels) << x << "," << y;
    QFile::remove(prefix + QStringLiteral("-000.png"));
  }
}

TEST_F(PdfWriterTest, WriterAndReaderCarryTheSameImageBytes) {
  const QString src = Path(dir, "g4.tif"), pdf = Path(dir, "g4.pdf"), back = Path(dir, "back.tif");
  ASSERT_TRUE(WriteTiff(src, {Page(), Page()}));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);
  CPDFParse parse(pdf, false);
  ASSERT_EQ(parse.ExtractToTiff(back), 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RawStrip(back, i), RawStrip(src, i));
    EXPECT_EQ(Tag(back, i, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
    EXPECT_EQ(Tag(back, i, TIFFTAG_XRESOLUTION), 400);
  }
}

TEST_F(PdfWriterTest, PageSizeFollowsTheResolution) {
  struct Case {
    float resolution;
    uint16_t unit;
    const char* mediaBox;
  } cases[] = {
      {400, RESUNIT_INCH, "/MediaBox [0 0 115 58]"},      // 640 x 320 pixels
      {0, RESUNIT_INCH, "/MediaBox [0 0 115 58]"},        // no resolution: 400 dpi
      {200, RESUNIT_INCH, "/MediaBox [0 0 230 115]"},
      {78.74f, RESUNIT_CENTIMETER, "/MediaBox [0 0 230 115]"},  // 200 dpi given per centimetre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mediaBox);
    Page p;
    p.width = 640;
    p.height = 320;
    p.resolution = c.resolution;
    p.resolutionUnit = c.unit;
    const QString src = Path(dir, "r.tif"), pdf = Path(dir, "r.pdf");
    ASSERT_TRUE(WriteTiff(src, {p}));
    ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);
    EXPECT_TRUE(ReadAll(pdf).contains(c.mediaBox)) << ReadAll(pdf).left(400).toStdString();
  }
}

TEST_F(PdfWriterTest, FailuresKeepTheOldFileAndLeaveNoIntermediate) {
  const QString install = Path(dir, "fake"), tools = install + QStringLiteral("/tools");
  QDir().mkpath(tools);
  auto fakeProgram = [&](int exitCode) {
    const QString prog = QDir(tools).filePath(QStringLiteral("qz3conv"));
    WriteAll(prog, "#!/bin/sh\nexit " + QByteArray::number(exitCode) + "\n");
    QFile::setPermissions(prog, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  Page cmyk = Rgb();
  cmyk.spp = 4;
  cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.pixel = [](uint32_t, uint32_t) { return 0; };
  Page greyStrips = Grey();  // copied as it is behind a bilevel first page: LZW in several strips
  greyStrips.compression = COMPRESSION_LZW;
  greyStrips.rowsPerStrip = 16;
  Page greyTiles = Grey();  // tiles are separate pieces too, even uncompressed
  greyTiles.tileSize = 64;
  struct Case {
    const char* name;
    std::vector<Page> pages;  // empty: no source file
    int lzw;
    int program;  // exit code of the fake re-encoding program; -1 none
    int result;
    const char* text;
  } cases[] = {
      {"missing source", {}, 1, -1, -100, ""},
      {"cmyk first page", {cmyk}, 1, -1, 0, "CMYK File Format not accepted"},
      {"page a PDF cannot carry", {Page(), greyStrips}, 1, -1, 0, "Error in convertTiffToPdf"},
      {"tiled page behind a bilevel one", {Page(), greyTiles}, 1, -1, 0, "Error in convertTiffToPdf"},
      {"program missing", {Grey()}, 0, -1, -1, "Unable to open file."},
      {"program out of memory", {Grey()}, 0, 1, -3, ""},
      {"program failed", {Grey()}, 0, 5, -4, ""},
      {"program wrote nothing", {Grey()}, 0, 0, -1, "Unable to open file."},
  };
  const QString tmp = GetTempWorkDirectory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(QDir(tools).filePath(QStringLiteral("qz3conv")));
    if (c.program >= 0) fakeProgram(c.program);
    UseInstallation(install);
    const QString src = Path(dir, "src.tif"), pdf = Path(dir, "old.pdf");
    QFile::remove(src);
    if (!c.pages.empty()) {
      ASSERT_TRUE(WriteTiff(src, c.pages));
    }
    WriteAll(pdf, "the old file");
    QString text;
    EXPECT_EQ(convertTiffToPdf(pdf, nullptr, &text, src, c.lzw), c.result);
    EXPECT_EQ(text, QLatin1String(c.text));
    EXPECT_EQ(ReadAll(pdf), QByteArray("the old file"));
    EXPECT_TRUE(QDir(tmp).entryList(QDir::Files).isEmpty()) << QDir(tmp).entryList(QDir::Files).join(' ').toStdString();
  }
}

// ---- Updates ----

// A one-page Group 4 TIFF whose width tells its page apart in listings.
Page Marked(uint32_t width) {
  Page p;
  p.width = width;
  p.height = 24;
  p.pixel = [width](uint32_t x, uint32_t y) { return (x + y + width) % 7 == 0; };
  return p;
}

int PdfInfoPages(const QString& pdf) {
  const ToolRun r = RunTool(QStringLiteral("pdfinfo"), {pdf});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(r.out));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Every kind of page goes in by updates; the file keeps its earlier bytes, the peers accept
// it, list the pages in order, and our reader gets each page's pixels back.
TEST_F(PdfWriterTest, UpdatesAddPagesBehindTheOldOnesWithoutTouchingThem) {
  const QString first = Path(dir, "first.tif"), pdf = Path(dir, "grown.pdf");
  ASSERT_TRUE(WriteTiff(first, {Marked(120), Marked(128)}));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, first, 1), 1);
  Page grey = Grey(PHOTOMETRIC_MINISWHITE), rgb = Rgb(), redBlack = RedBlack();
  grey.width = 184;  // below 200: the patterns stay in range
  rgb.width = 192;
  redBlack.width = 176;
  struct Step {
    const char* name;
    std::vector<Page> pages;
    int lzw;
    std::vector<QByteArray> enc;
    int maxDifference;
  } steps[] = {
      {"grey", {grey}, 1, {"image"}, 0},
      {"rgb as jpeg", {rgb}, 0, {"jpeg"}, 40},
      {"palette", {redBlack}, 1, {"image"}, 0},  // eight objects for its page
      {"two bilevel", {Marked(136), Marked(144)}, 1, {"ccitt", "ccitt"}, 0},
  };
  std::vector<int> widths{120, 128};
  std::vector<QByteArray> encs{"ccitt", "ccitt"};
  std::vector<std::pair<QString, int>> sources{{first, 0}, {first, 1}};  // file, page
  std::vector<int> tolerance{0, 0};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const QString src = QDir(dir).filePath(QLatin1String(step.name) + ".tif");
    ASSERT_TRUE(WriteTiff(src, step.pages));
    const QByteArray before = ReadAll(pdf);
    ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, src, step.lzw), 1) << error.toStdString();
    const QByteArray after = ReadAll(pdf);
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_TRUE(after.endsWith("%%EOF\r"));
    for (size_t i = 0; i < step.pages.size(); ++i) {
      widths.push_back(int(step.pages[i].width));
      encs.push_back(step.enc[i]);
      sources.emplace_back(src, int(i));
      tolerance.push_back(step.maxDifference);
    }
  }

  const ToolRun check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
  EXPECT_EQ(PdfInfoPages(pdf), 7);
  const std::vector<Listed> images = ListImages(pdf);
  ASSERT_EQ(images.size(), widths.size());
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(images[i].width, widths[i]) << "page " << i;
    EXPECT_EQ(images[i].enc, encs[i]) << "page " << i;
  }
  const QString back = Path(dir, "back.tif");
  CPDFParse parse(pdf, false);
  ASSERT_TRUE(parse.IsUsable());
  ASSERT_EQ(parse.ExtractToTiff(back), 1);
  ASSERT_EQ(PageCount(back), 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_LE(MaxDifference(ReadLook(back, i), ReadLook(sources[size_t(i)].first, sources[size_t(i)].second)),
              tolerance[size_t(i)])
        << "page " << i;
}

// A file grown page by page has one cross-reference section per page: a long chain of them
// must stay readable to our reader and the peers.
TEST_F(PdfWriterTest, AFileOfManyUpdatesStaysReadable) {
  const QString page = Path(dir, "p.tif"), pdf = Path(dir, "long.pdf");
  ASSERT_TRUE(WriteTiff(page, {Marked(16)}));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, page, 1), 1);
  for (int i = 0; i < 80; ++i) ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, page, 1), 1) << i;
  EXPECT_EQ(CPDFParse(pdf, false).GetPageCount(), 81);
  EXPECT_EQ(PdfInfoPages(pdf), 81);
  EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
}

// A long file made in one go, then grown a page at a time (and once by three pages across a
// group's end), keeps every page in order for us and the peers, and its root stays short; the
// same holds once the file has cross-reference streams.
TEST_F(PdfWriterTest, ALongGrowingFileKeepsItsPagesInOrderUnderAShortRoot) {
  const QString pdf = Path(dir, "long.pdf");
  std::vector<int> widths;
  auto add = [&](std::vector<uint32_t> ws) {
    std::vector<Page> pages;
    for (uint32_t w : ws) {
      pages.push_back(Marked(w));
      widths.push_back(int(w));
    }
    const QString src = Path(dir, "add.tif");
    if (!WriteTiff(src, pages)) return false;
    return QFileInfo::exists(pdf) ? appendTiffToPdf(pdf, nullptr, &error, src, 1) == 1
                                  : convertTiffToPdf(pdf, nullptr, &error, src, 1) == 1;
  };
  auto rootKids = [&pdf] {  // in the newest version of the root, object 3
    const QByteArray all = ReadAll(pdf);
    const qsizetype at = all.indexOf("/Kids [", all.lastIndexOf("\r3 0 obj"));
    return all.mid(at, all.indexOf(']', at) - at).count(" R");
  };
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
    std::vector<int> listed;
    for (const Listed& image : ListImages(pdf)) listed.push_back(image.width);
    EXPECT_EQ(listed, widths);
    CPDFParse parse(pdf, false);
    ASSERT_EQ(parse.GetPageCount(), int(widths.size()));
    EXPECT_EQ(parse.GetPage(int(widths.size()) - 1)->m_mainImage.width, widths.back());
  };
  std::vector<uint32_t> first;
  for (uint32_t w = 16; w < 16 + 130; ++w) first.push_back(w);
  ASSERT_TRUE(add(first));
  check("130 pages");
  EXPECT_EQ(rootKids(), 64 + 2);  // the first 64 pages, then a group per 64 more
  for (uint32_t w = 200; w < 200 + 60; ++w) ASSERT_TRUE(add({w})) << w;
  ASSERT_TRUE(add({300, 301, 302}));
  check("193 pages");
  EXPECT_EQ(rootKids(), 64 + 3);

  // Rewritten with cross-reference streams, the file goes on growing by updates of that kind.
  const QString streams = Path(dir, "streams.pdf");
  ASSERT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), pdf, streams}).exitCode, 0);
  ASSERT_TRUE(QFile::remove(pdf) && QFile::rename(streams, pdf));
  for (uint32_t w = 400; w < 470; ++w) ASSERT_TRUE(add({w})) << w;
  EXPECT_TRUE(ReadAll(pdf).right(2000).contains("/Type /XRef"));
  check("263 pages, cross-reference streams");
}

// Each update builds on the file as it is now, also when it was put back to an earlier state
// or replaced since the last update.
TEST_F(PdfWriterTest, EachUpdateBuildsOnTheFileAsItIsNow) {
  const QString a = Path(dir, "a.tif"), b = Path(dir, "b.tif"), c = Path(dir, "c.tif"), pdf = Path(dir, "grown.pdf");
  ASSERT_TRUE(WriteTiff(a, {Marked(16)}));
  ASSERT_TRUE(WriteTiff(b, {Marked(24)}));
  ASSERT_TRUE(WriteTiff(c, {Marked(32)}));
  auto widths = [&] {
    std::vector<int> w;
    for (const Listed& image : ListImages(pdf)) w.push_back(image.width);
    return w;
  };
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, a, 1), 1);
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, b, 1), 1);
  const QByteArray two = ReadAll(pdf);
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, c, 1), 1);
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, a, 1), 1);
  EXPECT_EQ(widths(), (std::vector<int>{16, 24, 32, 16}));

  ASSERT_TRUE(WriteAll(pdf, two));  // back to two pages behind the writer's back
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, c, 1), 1);
  EXPECT_EQ(widths(), (std::vector<int>{16, 24, 32}));
  EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);

  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, b, 1), 1);  // a new file under the name
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, a, 1), 1);
  EXPECT_EQ(widths(), (std::vector<int>{24, 16}));
  EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
  EXPECT_EQ(CPDFParse(pdf, false).GetPageCount(), 2);
}

// A PDF from elsewhere: the root of its page tree keeps its own entries (an inherited media
// box with fractions, a name that needs escaping), its generation, and the trailer its ID.
TEST_F(PdfWriterTest, UpdateKeepsWhatAnotherWritersPageTreeAndTrailerHold) {
  const QString src = Path(dir, "src.tif"), pdf = Path(dir, "other.pdf");
  ASSERT_TRUE(WriteTiff(src, {Marked(64)}));
  const QByteArray strip = RawStrip(src, 0);
  PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 11.52 4.32] /Odd#20Name (x) >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /I 5 0 R >> >> /Contents 4 0 R >>");
  b.Add(4, PdfBuilder::Stream("", "11.52 0 0 4.32 0 0 cm /I Do"));
  b.Add(5, PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 64 /Height 24 /BitsPerComponent 1 "
                              "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 64 /Rows 24 >>",
                              strip));
  b.trailerExtra = "/ID [<0102> <0304>] ";
  ASSERT_TRUE(WriteAll(pdf, b.Build()));
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, src, 1), 1) << error.toStdString();
  const QByteArray out = ReadAll(pdf);
  EXPECT_TRUE(out.contains("2 0 obj\r<</Type /Pages/Kids [3 0 R 6 0 R]/Count 2/MediaBox [0 0 11.52 4.32]/Odd#20Name <78>>>"))
      << out.right(600).toStdString();
  EXPECT_TRUE(out.mid(out.lastIndexOf("trailer")).contains("/ID [<0102> <0304>]/Prev "));
  EXPECT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode, 0);
  EXPECT_EQ(PdfInfoPages(pdf), 2);
  EXPECT_EQ(CPDFParse(pdf, false).GetPageCount(), 2);
}

// A failure anywhere in an update cuts the file back; files that cannot be updated are left
// alone with their own answer.
TEST_F(PdfWriterTest, FailedOrRefusedUpdatesLeaveTheFileAsItWas) {
  const QString src = Path(dir, "src.tif"), pdf = Path(dir, "target.pdf");
  ASSERT_TRUE(WriteTiff(src, {Marked(64)}));
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);
  const QByteArray good = ReadAll(pdf);
  const qint64 updateSize = [&] {
    const QString copy = Path(dir, "copy.pdf");
    WriteAll(copy, good);
    return appendTiffToPdf(copy, nullptr, &error, src, 1) == 1 ? QFileInfo(copy).size() - good.size() : -1;
  }();
  ASSERT_GT(updateSize, 100);
  for (const qint64 fault : {qint64(0), qint64(40), updateSize / 2, updateSize - 30, updateSize - 1}) {
    SCOPED_TRACE(fault);
    SetPdfAppendFaultForTests(fault);
    QString text;
    EXPECT_LE(appendTiffToPdf(pdf, nullptr, &text, src, 1), 0);
    SetPdfAppendFaultForTests(-1);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(ReadAll(pdf), good);
  }
  ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, src, 1), 1);  // a failed update leaves nothing behind
  EXPECT_EQ(QFileInfo(pdf).size(), good.size() + updateSize);
  EXPECT_EQ(PdfInfoPages(pdf), 2);
  ASSERT_TRUE(WriteAll(pdf, good));

  PdfBuilder encrypted;
  encrypted.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  encrypted.Add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  encrypted.trailerExtra = "/Encrypt 3 0 R ";
  encrypted.Add(3, "<< /Filter /Standard >>");
  PdfBuilder damaged = encrypted;
  damaged.trailerExtra.clear();
  damaged.xrefShift = 3;
  QByteArray cut = good;
  cut.replace("startxref", "startxraf");
  struct Case {
    const char* name;
    QByteArray bytes;
  } refused[] = {{"encrypted", encrypted.Build()}, {"damaged table", damaged.Build()}, {"no table", cut},
                 {"not a PDF", "the old file"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(pdf, c.bytes));
    EXPECT_EQ(appendTiffToPdf(pdf, nullptr, &error, src, 1), kPdfNotUpdatable);
    EXPECT_EQ(ReadAll(pdf), c.bytes);
  }
  EXPECT_TRUE(QDir(GetTempWorkDirectory()).entryList(QDir::Files).isEmpty());
}


using Call = TracedCall;

// A small incremental update as another tool writes it behind the file's end: a document
// information dictionary with a title, its cross-reference table and a trailer.
QByteArray ForeignUpdate(const QByteArray& pdf) {
  const QString text = QString::fromLatin1(pdf);
  auto last = [&](const char* pattern) {
    QRegularExpressionMatch found;
    for (const QRegularExpressionMatch& m : QRegularExpression(QLatin1String(pattern)).globalMatch(text)) found = m;
    return found;
  };
  const QRegularExpressionMatch root = last(R"(/Root\s+(\d+\s+\d+)\s+R)"), size = last(R"(/Size\s+(\d+))"),
                                start = last(R"(startxref\s+(\d+))");
  if (!root.hasMatch() || !size.hasMatch() || !start.hasMatch()) return QByteArray();
  const QByteArray num = size.captured(1).toLatin1();
  QByteArray update = pdf.endsWith('\r') || pdf.endsWith('\n') ? "" : "\n";
  const qint64 objAt = pdf.size() + update.size();
  update += num + " 0 obj\n<< /Title (Kept by another writer) >>\nendobj\n";
  const qint64 xrefAt = pdf.size() + update.size();
  update += "xref\n" + num + " 1\n" + QByteArray::number(objAt).rightJustified(10, '0') + " 00000 n \n";
  update += "trailer\n<< /Size " + QByteArray::number(num.toLongLong() + 1) + " /Root " + root.captured(1).toLatin1() +
            " R /Info " + num + " 0 R /Prev " + start.captured(1).toLatin1() + " >>\nstartxref\n" +
            QByteArray::number(xrefAt) + "\n%%EOF\n";
  return update;
}

// An append killed at every stage is undone by the next start or by the next append, for a
// file of this program's and for one with cross-reference streams (whose readers find no
// trailer at all in a cut update), unless its update was whole: then the file keeps it. The
// stages are found in the system calls of a whole append; the process is killed as it enters
// the call (strace's injection), so everything before it was done. Where another writer
// added its update after the kill (the program with a work folder of its own, or another
// tool, also with bytes behind that update), the next start leaves the file as that writer
// left it. After a power cut, zeros past the old end are taken as the append's own bytes.
TEST_F(PdfWriterTest, AnAppendKilledAtAnyStageIsUndoneByTheNextStartOrAppend) {
  const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("appendpages"));
  const QString first = Path(dir, "first.tif"), src = Path(dir, "page.tif"), pdf = Path(dir, "target.pdf");
  ASSERT_TRUE(WriteTiff(first, {Marked(40), Marked(48), Marked(56), Marked(64)}));
  // A page whose image data (Group 4 of noise) passes through the writer in more than one piece.
  Page noise = Marked(2400);
  noise.height = 2400;
  noise.pixel = [](uint32_t x, uint32_t y) { return ((x * 2654435761u) ^ (y * 40503u) ^ (x * y)) >> 11 & 1; };
  ASSERT_TRUE(WriteTiff(src, {noise}));
  const QString own = Path(dir, "own.pdf"), streams = Path(dir, "streams.pdf");
  ASSERT_EQ(convertTiffToPdf(own, nullptr, &error, first, 1), 1);
  ASSERT_EQ(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), own, streams}).exitCode, 0);

  auto run = [&](const QStringList& straceArgs, const QString& dataHome = QString()) {
    QProcessEnvironment env;
    if (!dataHome.isEmpty()) env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return RunUnderStrace(straceArgs, program, {pdf, src}, env);
  };
  auto checked = [&pdf] { return RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode == 0; };

  for (const QString& made : {own, streams}) {
    SCOPED_TRACE(QFileInfo(made).fileName().toStdString());
    const QByteArray old = ReadAll(made);
    ASSERT_TRUE(WriteAll(pdf, old));
    // A whole append, traced.
    const QString log = Path(dir, "trace.log");
    ASSERT_EQ(run({QStringLiteral("-y"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                   QStringLiteral("trace=write,pwrite64,fdatasync,fsync,unlink,unlinkat")}),
              0);
    EXPECT_EQ(PdfInfoPages(pdf), 5);
    const std::vector<Call> calls = TracedCalls(ReadAll(log));
    auto index = [&](const std::function<bool(const Call&)>& which, int nth) {  // nth < 0 counts from the end
      std::vector<int> found;
      for (size_t i = 0; i < calls.size(); ++i)
        if (which(calls[i])) found.push_back(int(i));
      const int k = nth < 0 ? int(found.size()) + nth : nth;
      return k >= 0 && k < int(found.size()) ? found[size_t(k)] : -1;
    };
    auto record = [](const Call& c) { return c.file.endsWith(QLatin1String(".rec")); };
    auto target = [&pdf](const Call& c) { return c.file == pdf; };
    auto write = [](const Call& c) { return c.name == "write"; };
    // The image data goes in pieces of 1 MiB: the write after the first piece.
    const int piece = index([&](const Call& c) { return write(c) && target(c) && c.size == 1 << 20; }, 0);
    int inside = -1;
    for (size_t i = size_t(piece) + 1; piece >= 0 && i < calls.size() && inside < 0; ++i)
      if (write(calls[i]) && target(calls[i])) inside = int(i);
    enum Left { Old, Part, Whole };  // what the file holds of the update when the process dies
    enum Others { None, Tool, ToolAndProgram };  // who adds to the file after the kill
    struct Stage {
      const char* name;
      int call;  // index into calls
      Left left;
      Others others;
    } stages[] = {
        {"record being written", index([&](const Call& c) { return write(c) && record(c); }, 0), Old, None},
        {"record on the disk, no byte appended", index([&](const Call& c) { return c.name == "pwrite64" && target(c); }, 0), Old, ToolAndProgram},
        {"the append's marker alone", index([&](const Call& c) { return write(c) && target(c); }, 0), Part, Tool},
        {"after the update's first write", index([&](const Call& c) { return write(c) && target(c); }, 1), Part, None},
        {"inside the page's image data (its first MiB written)", inside, Part, Tool},
        {"before the cross-reference data and trailer", index([&](const Call& c) { return write(c) && target(c); }, -2), Part, None},
        {"all but the closing lines written, not yet on the disk", index([&](const Call& c) { return c.name == "fdatasync" && target(c); }, 0), Part, None},
        {"all but the closing lines on the disk", index([&](const Call& c) { return write(c) && target(c); }, -1), Part, None},
        {"update written, its closing lines not yet on the disk", index([&](const Call& c) { return c.name == "fdatasync" && target(c); }, 1), Whole, ToolAndProgram},
        {"update on the disk, record not yet removed", index([&](const Call& c) { return c.name.startsWith("unlink") && record(c); }, 0), Whole, ToolAndProgram},
    };
    ASSERT_EQ(WriteAll(pdf, old), true);

    // Each stage is undone by the next start for one file and by the next append for the other.
    for (size_t i = 0; i < std::size(stages); ++i) {
      const Stage& stage = stages[i];
      const bool byStart = (i % 2 == 0) == (made == own);
      SCOPED_TRACE(std::string(stage.name) + (byStart ? ", next start" : ", next append"));
      ASSERT_GE(stage.call, 0);
      const QByteArray name = calls[size_t(stage.call)].name;
      const auto killAt = [&] { return run(KillAtArguments(calls, size_t(stage.call))); };
      ASSERT_EQ(killAt(), -1);  // killed
      const QByteArray left = ReadAll(pdf);
      ASSERT_TRUE(left.startsWith(old));
      EXPECT_EQ(left.size() > old.size(), stage.left != Old);
      const int pages = stage.left == Whole ? 5 : 4;
      if (byStart) {
        RemoveAbandonedWorkFolders();  // what every start does first
        EXPECT_EQ(ReadAll(pdf), stage.left == Whole ? left : old);
        EXPECT_TRUE(checked());
        EXPECT_EQ(PdfInfoPages(pdf), pages);
      }
      ASSERT_EQ(appendTiffToPdf(pdf, nullptr, &error, src, 1), 1) << error.toStdString();
      EXPECT_TRUE(ReadAll(pdf).startsWith(stage.left == Whole ? left : old));
      EXPECT_TRUE(checked());
      EXPECT_EQ(PdfInfoPages(pdf), pages + 1);
      RemoveAbandonedWorkFolders();
      ASSERT_TRUE(WriteAll(pdf, old));

      // A power cut before the update was on the disk may keep the file's new length but not
      // (all) the bytes written there: zeros past the old end are the append's own, wholly or
      // in blocks, and the next start cuts them back.
      if (stage.left == Part && name == "fdatasync") {
        const qsizetype grown = left.size() - old.size(), block = 4096, hole = (old.size() / block + 2) * block;
        const std::function<QByteArray(const QByteArray&)> cuts[] = {
            [&](const QByteArray&) { return old + QByteArray(grown, '\0'); },
            [&](const QByteArray& now) { return now.left(old.size() + 60) + QByteArray(grown - 60, '\0'); },
            [&](const QByteArray& now) { return now.left(hole) + QByteArray(block, '\0') + now.mid(hole + block); }};
        for (const auto& cut : cuts) {
          SCOPED_TRACE(&cut - cuts);
          ASSERT_EQ(killAt(), -1);
          ASSERT_TRUE(WriteAll(pdf, cut(ReadAll(pdf))));
          RemoveAbandonedWorkFolders();
          EXPECT_EQ(ReadAll(pdf), old);
          EXPECT_TRUE(checked());
          ASSERT_TRUE(WriteAll(pdf, old));
        }
      }
      if (stage.others == None) continue;

      // Killed again at the same call; then another writer adds to the file before the next
      // start, which leaves the file as that writer left it: a tool's whole update (also one
      // that a line of its own follows), or the program's own update from another work folder.
      for (const int other : {0, 1, 2}) {
        const bool tool = other < 2;
        if (!tool && stage.others != ToolAndProgram) continue;
        SCOPED_TRACE(other == 0 ? "then a tool's update" : other == 1 ? "then a tool's update and a comment line" : "then the program with another work folder");
        ASSERT_EQ(killAt(), -1);
        if (tool) {
          const QByteArray update = ForeignUpdate(ReadAll(pdf)) + (other == 1 ? "% checked by the other tool\n" : "");
          ASSERT_FALSE(update.isEmpty());
          QFile f(pdf);
          ASSERT_TRUE(f.open(QIODevice::Append) && f.write(update) == update.size());
        } else {
          ASSERT_EQ(run({QStringLiteral("-o"), QProcess::nullDevice(), QStringLiteral("-e"), QStringLiteral("trace=none")},
                        Path(dir, "other-data")),
                    0);
        }
        const QByteArray written = ReadAll(pdf);
        RemoveAbandonedWorkFolders();
        EXPECT_EQ(ReadAll(pdf), written);
        EXPECT_TRUE(checked());
        EXPECT_EQ(PdfInfoPages(pdf), pages + (tool ? 0 : 1));
        if (tool) EXPECT_TRUE(RunTool(QStringLiteral("pdfinfo"), {pdf}).out.contains("Kept by another writer"));
        ASSERT_TRUE(WriteAll(pdf, old));
      }
    }
  }
}

}  // namespace
