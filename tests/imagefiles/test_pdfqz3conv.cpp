// The re-encoding program: its command line, its exit codes and the TIFF it writes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "pdftestsupport.h"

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

// What the PDF writer takes over unchanged: one strip per page holding a whole JPEG stream,
// grey with 0 as black.
TEST_F(Qz3ConvTest, JpegPagesAreOneStripWithACompleteStream) {
  const QString src = File("src.tif"), out = File("out.tif");
  ASSERT_TRUE(WriteTiff(src, {GreyPage(PHOTOMETRIC_MINISWHITE), ColourPage()}));
  ASSERT_EQ(RunTool(Program(), {src, out, QStringLiteral("JPEG"), QStringLiteral("60")}).exitCode, 0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Tag(out, i, TIFFTAG_ROWSPERSTRIP), 100);
    EXPECT_EQ(Tag(out, i, TIFFTAG_PHOTOMETRIC), i == 0 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_YCBCR);
    const QByteArray strip = RawStrip(out, i);
    EXPECT_TRUE(strip.startsWith("\xFF\xD8")) << "start of image";
    EXPECT_TRUE(strip.contains("\xFF\xDB")) << "quantisation tables";
    EXPECT_TRUE(strip.contains("\xFF\xC4")) << "Huffman tables";
    EXPECT_TRUE(strip.endsWith("\xFF\xD9")) << "end of image";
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
