// JPEG to TIFF: resolution rules, depth and compression of the TIFF, and the failure results of
// corrupt and CMYK input, which leave no target behind.

#include "imagefiles/jtconv.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "tiffpeers.h"

#include <QFileInfo>
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace {

// A JPEG made by libjpeg: `components` 1 grey, 3 RGB, 4 CMYK.
bool WriteJpeg(const QString& path, int w, int h, int components, int densityUnit, int xd, int yd) {
  FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  if (components == 4) jpeg_set_colorspace(&c, JCS_CMYK);
  c.density_unit = static_cast<UINT8>(densityUnit);
  c.X_density = static_cast<UINT16>(xd);
  c.Y_density = static_cast<UINT16>(yd);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * components);
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 3 + y * 5) & 0xFF);
    JSAMPROW r[1] = {row.data()};
    jpeg_write_scanlines(&c, r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
  return true;
}

class JTConvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  CAppStateScope appState;
  QString dir;
  CJTConv conv;
};

TEST_F(JTConvTest, ResolutionFromTheJfifDensity) {
  struct Case {
    int unit, xd, yd;
    const char* resolution;
  };
  const Case cases[] = {
      {2, 118, 118, "299.72, 299.72 pixels/inch"},
      {1, 72, 72, "72, 72 pixels/inch"},
      {1, 1200, 1200, "400, 400 pixels/inch"},
      {0, 1, 1, "400, 400 pixels/inch"},
      {1, 300, 1, "400, 400 pixels/inch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resolution);
    const QString jpg = Path("in.jpg"), tif = Path("out.tif");
    ASSERT_TRUE(WriteJpeg(jpg, 20, 10, 1, c.unit, c.xd, c.yd));
    ASSERT_EQ(conv.JpegToTiff(jpg, tif, 1, nullptr, nullptr), CJTConv::JT_OK);
    EXPECT_EQ(TiffInfoField(tif, "Resolution"), QStringList{c.resolution});
  }
}

TEST_F(JTConvTest, GreyAndColourRowsOnePerStrip) {
  const QString grey = Path("g.jpg"), colour = Path("c.jpg");
  ASSERT_TRUE(WriteJpeg(grey, 37, 1003, 1, 1, 200, 200));
  ASSERT_TRUE(WriteJpeg(colour, 21, 9, 3, 1, 200, 200));
  ASSERT_EQ(conv.JpegToTiff(grey, Path("g.tif"), 1, nullptr, nullptr), CJTConv::JT_OK);
  EXPECT_EQ(TiffInfoField(Path("g.tif"), "Photometric Interpretation"), QStringList{"min-is-black"});
  EXPECT_EQ(TiffInfoField(Path("g.tif"), "Compression Scheme"), QStringList{"PackBits"});
  EXPECT_EQ(TiffInfoField(Path("g.tif"), "Rows/Strip"), QStringList{"1"});
  EXPECT_EQ(TiffInfo(Path("g.tif")).count("Image Width: 37 Image Length: 1003"), 1);
  EXPECT_EQ(ByteOrder(Path("g.tif")), "II");

  appState.state().m_nTiffCompressionGray = 0;
  ASSERT_EQ(conv.JpegToTiff(colour, Path("c.tif"), 0, nullptr, nullptr), CJTConv::JT_OK);
  EXPECT_EQ(TiffInfoField(Path("c.tif"), "Photometric Interpretation"), QStringList{"RGB color"});
  EXPECT_EQ(TiffInfoField(Path("c.tif"), "Compression Scheme"), QStringList{"None"});
  EXPECT_EQ(TiffInfoField(Path("c.tif"), "Samples/Pixel"), QStringList{"3"});
  EXPECT_EQ(ByteOrder(Path("c.tif")), "MM");
}

// A CMYK or corrupt JPEG gives 5, leaves no target and never touches an existing one.
TEST_F(JTConvTest, UndecodableInputFailsWithoutATarget) {
  const QString cmyk = Path("cmyk.jpg"), corrupt = Path("corrupt.jpg"), tif = Path("out.tif");
  ASSERT_TRUE(WriteJpeg(cmyk, 16, 16, 4, 1, 300, 300));
  ASSERT_TRUE(WriteAll(corrupt, QByteArray("\xFF\xD8\xFF\xE0garbage that is no JPEG\xFF\xD9", 29)));
  EXPECT_EQ(conv.JpegToTiff(cmyk, tif, 1, nullptr, nullptr), CJTConv::JT_DECODE_FAILED);
  EXPECT_FALSE(QFileInfo::exists(tif));
  ASSERT_TRUE(WriteAll(tif, "keep"));
  EXPECT_EQ(conv.JpegToTiff(corrupt, tif, 1, nullptr, nullptr), CJTConv::JT_DECODE_FAILED);
  EXPECT_EQ(ReadAll(tif), QByteArray("keep"));
  EXPECT_EQ(QDir(dir).entryList({"qz6*"}, QDir::Files), QStringList{});
  EXPECT_EQ(conv.JpegToTiff(Path("missing.jpg"), Path("x.tif"), 1, nullptr, nullptr), CJTConv::JT_OPEN_FAILED);
  ASSERT_TRUE(WriteJpeg(Path("ok.jpg"), 8, 8, 1, 0, 0, 0));
  EXPECT_EQ(conv.JpegToTiff(Path("ok.jpg"), Path("no/such/folder/x.tif"), 1, nullptr, nullptr),
            CJTConv::JT_OPEN_FAILED);
}

TEST_F(JTConvTest, IsJpegFileChecksBothEnds) {
  ASSERT_TRUE(WriteJpeg(Path("ok.jpg"), 8, 8, 3, 0, 0, 0));
  EXPECT_TRUE(conv.IsJpegFile(Path("ok.jpg")));
  QByteArray trailing = ReadAll(Path("ok.jpg"));
  trailing.append('\0');
  ASSERT_TRUE(WriteAll(Path("trailing.jpg"), trailing));
  EXPECT_FALSE(conv.IsJpegFile(Path("trailing.jpg")));
  ASSERT_TRUE(WriteAll(Path("three.jpg"), QByteArray("\xFF\xD8\xD9", 3)));
  EXPECT_FALSE(conv.IsJpegFile(Path("three.jpg")));
  ASSERT_TRUE(WriteAll(Path("four.jpg"), QByteArray("\xFF\xD8\xFF\xD9", 4)));
  EXPECT_TRUE(conv.IsJpegFile(Path("four.jpg")));
  EXPECT_FALSE(conv.IsJpegFile(Path("missing.jpg")));
}

}  // namespace
