// The re-encoding program: its command line, its exit codes and the TIFF it writes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <set>

#include <jpeglib.h>

#include "imagefiles/pdfwriter.h"
#include "pdftestsupport.h"
#include "settings/installvalues.h"

using namespace pdftest;

namespace {

QString Program() { return QDir(BinDir()).filePath(QStringLiteral("qz3conv")); }

Page GreyPage(uint16_t photometric) {
  Page p;
  p.bps = 8;
  p.photometric = photometric;
  p.compression = COMPRESSION_PACKBITS;
  p.resolution = 300;
  p.pixel = [](uint32_t x, uint32_t y) { return int((x + y) * 255 / 300); };
  return p;
}

Page ColourPage() {
  Page p = GreyPage(PHOTOMETRIC_RGB);
  p.spp = 3;
  p.pixel = [](uint32_t x, uint32_t y) { return int(((x + 20) << 16) | ((y * 2) << 8) | 90); };
  return p;
}

// Smooth shading that changes down the page, so that bands out of place or out of order show.
Page TallPage(uint16_t photometric, uint32_t width, uint32_t height) {
  Page p = GreyPage(photometric);
  p.width = width;
  p.height = height;
  if (photometric == PHOTOMETRIC_RGB) {
    p.spp = 3;
    p.pixel = [width, height](uint32_t x, uint32_t y) {
      return int(((x * 200 / width + 30) << 16) | ((y * 220 / height + 20) << 8) | ((x + y) * 180 / (width + height) + 40));
    };
  } else {
    p.pixel = [width, height](uint32_t x, uint32_t y) { return int((x * 90 / width) + (y * 150 / height) + 10); };
  }
  return p;
}

// Every strip of a page as stored.
std::vector<QByteArray> RawStrips(const QString& path, int page) {
  std::vector<QByteArray> strips;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (t && TIFFSetDirectory(t, static_cast<tdir_t>(page))) {
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
      QByteArray data(static_cast<qsizetype>(TIFFGetStrileByteCount(t, s)), '\0');
      if (TIFFReadRawStrip(t, s, data.data(), data.size()) != data.size()) data = "unreadable";
      strips.push_back(data);
    }
  }
  if (t) TIFFClose(t);
  return strips;
}

// The tags that say how a JPEG page's stream is to be read.
struct JpegTags {
  bool tables = false;  // tables kept apart from the strip
  uint16_t subsamplingH = 0, subsamplingV = 0;
  std::vector<float> referenceBlackWhite;
};

JpegTags ReadJpegTags(const QString& path) {
  JpegTags tags;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return tags;
  uint32_t count = 0;
  void* tables = nullptr;
  tags.tables = TIFFGetField(t, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0;
  TIFFGetField(t, TIFFTAG_YCBCRSUBSAMPLING, &tags.subsamplingH, &tags.subsamplingV);
  float* reference = nullptr;
  if (TIFFGetField(t, TIFFTAG_REFERENCEBLACKWHITE, &reference)) tags.referenceBlackWhite.assign(reference, reference + 6);
  TIFFClose(t);
  return tags;
}

// The markers of a JPEG stream from its start up to and including the start of scan.
std::vector<int> HeaderMarkers(const QByteArray& s) {
  std::vector<int> markers;
  qsizetype i = 2;
  while (i + 4 <= s.size() && uchar(s[i]) == 0xFF) {
    markers.push_back(uchar(s[i + 1]));
    if (uchar(s[i + 1]) == 0xDA) break;
    i += 2 + ((uchar(s[i + 2]) << 8) | uchar(s[i + 3]));
  }
  return markers;
}

// A JPEG stream decoded by libjpeg on its own; `warnings` counts what it had to put up with
// (a restart marker out of sequence, data cut short, ...).
struct Decoded {
  bool ok = false;
  int width = 0, height = 0, components = 0;
  long warnings = 0;
  std::vector<unsigned char> samples;
};

struct DecodeErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void DecodeFailed(j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeErrors*>(c->err)->jump, 1); }
void DecodeQuiet(j_common_ptr) {}

bool DecodeInto(const QByteArray& stream, Decoded& d) {
  jpeg_decompress_struct c;
  DecodeErrors err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = DecodeFailed;
  err.pub.output_message = DecodeQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(stream.constData()), static_cast<unsigned long>(stream.size()));
  jpeg_read_header(&c, TRUE);
  jpeg_start_decompress(&c);
  d.width = int(c.output_width);
  d.height = int(c.output_height);
  d.components = c.output_components;
  d.samples.resize(size_t(d.width) * d.height * d.components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = d.samples.data() + size_t(c.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&c, &row, 1);
  }
  jpeg_finish_decompress(&c);
  d.warnings = err.pub.num_warnings;
  jpeg_destroy_decompress(&c);
  return true;
}

Decoded Decode(const QByteArray& stream) {
  Decoded d;
  d.ok = DecodeInto(stream, d);
  return d;
}

// Mean and largest difference of the decoded samples from the page's own (grey pages stored
// with 0 as white are compared turned round).
std::pair<double, int> Error(const Decoded& d, const Page& p) {
  double sum = 0;
  int worst = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const int v = p.pixel(uint32_t(x), uint32_t(y));
      for (int c = 0; c < d.components; ++c) {
        int want = d.components == 3 ? (v >> (16 - 8 * c)) & 255 : v & 255;
        if (p.photometric == PHOTOMETRIC_MINISWHITE) want = 255 - want;
        const int diff = std::abs(int(d.samples[(size_t(y) * d.width + x) * d.components + c]) - want);
        sum += diff;
        worst = std::max(worst, diff);
      }
    }
  return {sum / std::max<size_t>(1, d.samples.size()), worst};
}

class Qz3ConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  QString File(const char* name) const { return QDir(dir).filePath(QLatin1String(name)); }
  QString dir;
};

TEST_F(Qz3ConvTest, EachWordGivesItsCompressionAndKeepsThePage) {
  const QString src = File("src.tif");
  ASSERT_TRUE(WriteTiff(src, {GreyPage(PHOTOMETRIC_MINISWHITE), ColourPage(), Page()}));
  struct Case {
    const char* word;
    uint16_t compression[3];  // grey, colour, bilevel
    int maxDifference;
  } cases[] = {
      {"NONE", {COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_NONE}, 0},
      {"PB", {COMPRESSION_PACKBITS, COMPRESSION_PACKBITS, COMPRESSION_PACKBITS}, 0},
      {"lzw", {COMPRESSION_LZW, COMPRESSION_LZW, COMPRESSION_LZW}, 0},
      {"JPEG", {COMPRESSION_JPEG, COMPRESSION_JPEG, COMPRESSION_CCITTFAX4}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const QString out = File("out.tif");
    const ToolRun run = RunTool(Program(), {src, out, QLatin1String(c.word), QStringLiteral("10")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    ASSERT_EQ(PageCount(out), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Tag(out, i, TIFFTAG_COMPRESSION), c.compression[i]) << "page " << i;
      EXPECT_EQ(Tag(out, i, TIFFTAG_XRESOLUTION), i == 2 ? 400 : 300);
      EXPECT_LE(MaxDifference(ReadLook(out, i), ReadLook(src, i)), i == 2 ? 0 : c.maxDifference) << "page " << i;
    }
  }
}

// What the PDF writer takes over unchanged: one strip per page holding one whole baseline
// stream, grey with 0 as black, colour as YCbCr 2x2 as the tags say. Pages of one band and of
// many (encoded apart and joined), heights and widths off the band and block sizes, sources
// read strip by strip and in one piece.
TEST_F(Qz3ConvTest, JpegPagesAreOneStripHoldingOneWholeStream) {
  Page colourStrips = TallPage(PHOTOMETRIC_RGB, 301, 700);
  colourStrips.compression = COMPRESSION_NONE;
  colourStrips.rowsPerStrip = 1;  // as the scanner's page files
  Page colourManyBands = TallPage(PHOTOMETRIC_RGB, 90, 3001);
  colourManyBands.rowsPerStrip = 1;
  Page colourOneStrip = TallPage(PHOTOMETRIC_RGB, 64, 1000);
  colourOneStrip.compression = COMPRESSION_LZW;
  Page colourJpeg = TallPage(PHOTOMETRIC_RGB, 100, 600);  // decoded strip by strip on every thread
  colourJpeg.compression = COMPRESSION_JPEG;
  colourJpeg.rowsPerStrip = 16;
  Page greyBands = TallPage(PHOTOMETRIC_MINISWHITE, 77, 1100);
  greyBands.rowsPerStrip = 3;
  Page smallGrey = TallPage(PHOTOMETRIC_MINISBLACK, 200, 100);
  smallGrey.rowsPerStrip = 1;
  struct Case {
    const char* name;
    Page page;
  } cases[] = {
      {"colour, one row per strip, three bands", colourStrips},
      {"colour, more bands than threads", colourManyBands},
      {"colour, one LZW strip", colourOneStrip},
      {"colour stored as JPEG", colourJpeg},
      {"grey stored with 0 as white, strips off the bands", greyBands},
      {"grey smaller than a band", smallGrey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString src = File("src.tif"), out = File("out.tif");
    ASSERT_TRUE(WriteTiff(src, {c.page}));
    const ToolRun run = RunTool(Program(), {src, out, QStringLiteral("JPEG"), QStringLiteral("40")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const bool colour = c.page.spp == 3;
    EXPECT_EQ(Tag(out, 0, TIFFTAG_ROWSPERSTRIP), c.page.height);
    EXPECT_EQ(Tag(out, 0, TIFFTAG_PHOTOMETRIC), colour ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK);
    const JpegTags tags = ReadJpegTags(out);
    EXPECT_FALSE(tags.tables) << "tables belong in the stream";
    if (colour) {
      EXPECT_EQ(tags.subsamplingH, 2);
      EXPECT_EQ(tags.subsamplingV, 2);
      EXPECT_EQ(tags.referenceBlackWhite, (std::vector<float>{0, 255, 128, 255, 128, 255}));
    }
    const std::vector<QByteArray> strips = RawStrips(out, 0);
    ASSERT_EQ(strips.size(), 1u);
    const QByteArray& stream = strips[0];
    EXPECT_TRUE(stream.startsWith("\xFF\xD8"));
    EXPECT_TRUE(stream.endsWith("\xFF\xD9"));
    // Baseline frame, its tables, restart interval, scan: no JFIF or Adobe marker.
    const std::vector<int> markers = HeaderMarkers(stream);
    EXPECT_EQ(std::set<int>(markers.begin(), markers.end()), (std::set<int>{0xC0, 0xC4, 0xDB, 0xDD, 0xDA}));

    const Decoded d = Decode(stream);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.warnings, 0) << "restart markers in sequence, nothing cut short";
    EXPECT_EQ(d.width, int(c.page.width));
    ASSERT_EQ(d.height, int(c.page.height));
    ASSERT_EQ(d.components, colour ? 3 : 1);
    const auto [mean, worst] = Error(d, c.page);
    EXPECT_LT(mean, 1.5);
    EXPECT_LE(worst, 16);
    // And through libtiff, as YCbCr turned into RGB.
    EXPECT_LE(MaxDifference(ReadLook(out, 0), ReadLook(src, 0)), 16);
  }
}

// Pages already stored as asked keep their strips byte for byte and the tags that read them;
// the rest of a document is re-encoded around them.
TEST_F(Qz3ConvTest, PagesStoredAsAskedKeepTheirStrips) {
  Page rgbRows = TallPage(PHOTOMETRIC_RGB, 120, 90);
  rgbRows.compression = COMPRESSION_NONE;
  rgbRows.rowsPerStrip = 1;
  Page greyPackBits = TallPage(PHOTOMETRIC_MINISWHITE, 50, 40);
  greyPackBits.rowsPerStrip = 7;
  Page rgbLzw = TallPage(PHOTOMETRIC_RGB, 60, 50);  // predictor 2, as written for colour
  rgbLzw.compression = COMPRESSION_LZW;
  rgbLzw.rowsPerStrip = 13;
  Page bilevel;  // Group 4, 0 as white: what JPEG leaves bilevel pages as
  bilevel.fillOrder = FILLORDER_LSB2MSB;
  Page greyLzw = TallPage(PHOTOMETRIC_MINISBLACK, 40, 30);  // no predictor, as written for grey
  greyLzw.compression = COMPRESSION_LZW;
  const std::vector<Page> pages = {rgbRows, greyPackBits, rgbLzw, bilevel, greyLzw};
  const QString src = File("src.tif");
  ASSERT_TRUE(WriteTiff(src, pages));
  struct Case {
    const char* word;
    std::set<int> kept;
  } cases[] = {
      {"NONE", {0}},
      {"PB", {1}},
      {"LZW", {2, 4}},
      {"JPEG", {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const QString out = File("out.tif");
    const ToolRun run = RunTool(Program(), {src, out, QLatin1String(c.word), QStringLiteral("60")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    ASSERT_EQ(PageCount(out), int(pages.size()));
    for (int i = 0; i < int(pages.size()); ++i) {
      SCOPED_TRACE(i);
      if (!c.kept.count(i)) {
        EXPECT_NE(Tag(out, i, TIFFTAG_COMPRESSION), pages[size_t(i)].compression);
        if (QLatin1String(c.word) != QLatin1String("JPEG")) EXPECT_EQ(ReadLook(out, i), ReadLook(src, i));
        continue;
      }
      EXPECT_EQ(RawStrips(out, i), RawStrips(src, i));
      std::vector<uint32_t> tags = {TIFFTAG_ROWSPERSTRIP, TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER, TIFFTAG_XRESOLUTION,
                                    TIFFTAG_RESOLUTIONUNIT};
      if (pages[size_t(i)].compression == COMPRESSION_LZW) tags.push_back(TIFFTAG_PREDICTOR);
      for (uint32_t tag : tags) EXPECT_EQ(Tag(out, i, tag), Tag(src, i, tag)) << "tag " << tag;
      EXPECT_EQ(ReadLook(out, i), ReadLook(src, i));
    }
  }
  // The copy is a file of its own: the source can be removed or rewritten without touching it.
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(src).constData(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// Pages of many megabytes are re-encoded in strips of about 1 MiB (strips encoded apart and
// written in order), whether their own strips let every thread read for itself or not.
TEST_F(Qz3ConvTest, LargePagesAreWrittenInStripsOfBoundedSize) {
  // Stored with none of the words' compressions, so that every page is re-encoded.
  Page colourRows = TallPage(PHOTOMETRIC_RGB, 1024, 4000);  // 12 MB, one row per strip
  colourRows.compression = COMPRESSION_ADOBE_DEFLATE;
  colourRows.rowsPerStrip = 1;
  Page greyBlocks = TallPage(PHOTOMETRIC_MINISWHITE, 2000, 1500);  // 3 MB in strips larger than 1 MiB
  greyBlocks.compression = COMPRESSION_ADOBE_DEFLATE;
  greyBlocks.rowsPerStrip = 700;
  const QString src = File("src.tif");
  ASSERT_TRUE(WriteTiff(src, {colourRows, greyBlocks}));
  for (const char* word : {"NONE", "PB", "LZW"}) {
    SCOPED_TRACE(word);
    const QString out = File("out.tif");
    const ToolRun run = RunTool(Program(), {src, out, QLatin1String(word), QStringLiteral("60")});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const double rows = Tag(out, i, TIFFTAG_ROWSPERSTRIP);
      const double rowBytes = i == 0 ? 3 * 1024 : 2000;
      EXPECT_LE(rows * rowBytes, 1 << 20);
      EXPECT_GT(rows * rowBytes, 1 << 19);
      EXPECT_EQ(ReadLook(out, i), ReadLook(src, i));
    }
  }
}

// A colour page of several bands in a PDF: the peers take the joined stream as one DCT image
// and show each band where it belongs.
TEST_F(Qz3ConvTest, ATallColourPageMakesAPdfThePeersRead) {
  const QString install = File("install");
  QDir().mkpath(install + QStringLiteral("/tools"));
  QFile::link(Program(), install + QStringLiteral("/tools/qz3conv"));
  EXPECT_TRUE(WriteInstallValues(install, nullptr));
  LoadInstallSettings();
  Page page = TallPage(PHOTOMETRIC_RGB, 160, 1200);
  page.compression = COMPRESSION_NONE;
  page.rowsPerStrip = 1;
  page.resolution = 72;  // a pixel a point
  const QString src = File("tall.tif"), pdf = File("tall.pdf");
  ASSERT_TRUE(WriteTiff(src, {page}));
  QString error;
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 0), 1) << error.toStdString();

  const ToolRun check = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
  const ToolRun list = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  EXPECT_TRUE(list.out.simplified().contains(" 160 1200 rgb 3 8 jpeg ")) << list.out.toStdString();
  const ToolRun render = RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"),
                                                              QStringLiteral("-png"), pdf, File("tall")});
  ASSERT_EQ(render.exitCode, 0) << render.out.toStdString();
  const QImage shown(File("tall-1.png"));
  ASSERT_FALSE(shown.isNull());
  for (double at : {0.01, 0.25, 0.5, 0.75, 0.99}) {
    SCOPED_TRACE(at);
    const int want = page.pixel(80, uint32_t(at * page.height));
    const QRgb got = shown.pixel(shown.width() / 2, int(at * shown.height()));
    EXPECT_NEAR(qRed(got), (want >> 16) & 255, 8);
    EXPECT_NEAR(qGreen(got), (want >> 8) & 255, 8);
    EXPECT_NEAR(qBlue(got), want & 255, 8);
  }
}

TEST_F(Qz3ConvTest, FailuresExitWithTwoAndLeaveTheTargetAlone) {
  const QString src = File("src.tif"), out = File("out.tif");
  ASSERT_TRUE(WriteTiff(src, {GreyPage(PHOTOMETRIC_MINISBLACK)}));
  Page tooLong = GreyPage(PHOTOMETRIC_MINISBLACK);
  tooLong.width = 8;
  tooLong.height = 70000;  // more rows than a JPEG stream can hold
  ASSERT_TRUE(WriteTiff(File("long.tif"), {tooLong}));
  ASSERT_TRUE(WriteAll(File("text.tif"), "not a TIFF"));
  struct Case {
    const char* name;
    QStringList args;
  } cases[] = {
      {"too few arguments", {src, out, QStringLiteral("JPEG")}},
      {"unknown word", {src, out, QStringLiteral("GIF"), QStringLiteral("60")}},
      {"quality not a number", {src, out, QStringLiteral("LZW"), QStringLiteral("high")}},
      {"missing source", {File("none.tif"), out, QStringLiteral("LZW"), QStringLiteral("60")}},
      {"source not a TIFF", {File("text.tif"), out, QStringLiteral("LZW"), QStringLiteral("60")}},
      {"page too long for JPEG", {File("long.tif"), out, QStringLiteral("JPEG"), QStringLiteral("60")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(out, "earlier output"));
    EXPECT_EQ(RunTool(Program(), c.args).exitCode, 2);
    EXPECT_EQ(ReadAll(out), QByteArray("earlier output"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 4) << "no temporary file left";
  }
}

}  // namespace
