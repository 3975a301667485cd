// Pages whose coded data ends early or is corrupt are damage for every reader that decodes them
// for a result: the JPEG-to-TIFF converter, the imaging layer, PDF extraction and the TIFF to
// PDF conversion refuse them and replace nothing; whole files still convert as before.

#include "damagedpages.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/jtconv.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdftestsupport.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "testsupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace {

using namespace damagedpages;

// The rows plain libjpeg gives for a whole stream.
QByteArray DecodedRows(const QByteArray& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  QByteArray rows;
  std::vector<uint8_t> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, r, 1);
    rows.append(reinterpret_cast<const char*>(row.data()), static_cast<qsizetype>(row.size()));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rows;
}

// The rows of a one-page TIFF's samples as stored, decoded by libtiff.
QByteArray TiffRows(const QString& path) {
  QByteArray rows;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return rows;
  uint32_t height = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(t, row.data(), y, 0) < 0) return {};
    rows.append(reinterpret_cast<const char*>(row.data()), static_cast<qsizetype>(row.size()));
  }
  TIFFClose(t);
  return rows;
}

class DecodeDamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  QString File(const char* name) const { return QDir(dir).filePath(QLatin1String(name)); }
  QStringList Entries() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name); }
  CAppStateScope appState;
  QString dir;
};

TEST_F(DecodeDamageTest, JpegDataThatEndsEarlyOrIsCorruptIsRefusedInEveryContainer) {
  constexpr int kWidth = 160, kHeight = 120;
  const QByteArray whole = Jpeg(kWidth, kHeight, true, 200);
  const QString jpg = File("page.jpg"), tif = File("page.tif"), pdf = File("page.pdf"), out = File("out.tif");

  // The whole stream converts: as a file row for row as libjpeg decodes it, and out of a PDF
  // with its data as it is.
  ASSERT_TRUE(WriteAll(jpg, whole));
  CJTConv conv;
  ASSERT_EQ(conv.JpegToTiff(jpg, out, 1, nullptr, nullptr), CJTConv::JT_OK);
  EXPECT_EQ(TiffRows(out), DecodedRows(whole));
  imaging::CImgBitmap bitmap;
  EXPECT_EQ(imaging::ImgLoadFile(jpg, bitmap, 0, 0x43, {}, 1), imaging::IMG_SUCCESS);
  ASSERT_TRUE(WriteAll(pdf, JpegPdf(whole, kWidth, kHeight)));
  {
    CPDFParse parse(pdf, false);
    ASSERT_EQ(parse.ExtractToTiff(out), 1);
  }
  EXPECT_EQ(pdftest::RawStrip(out, 0), whole);
  QFile::remove(out);

  for (const Damaged& c : JpegCuts(whole)) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(out, "an older page"));
    // A .jpg file.
    ASSERT_TRUE(WriteAll(jpg, c.data));
    EXPECT_EQ(conv.JpegToTiff(jpg, out, 1, nullptr, nullptr), CJTConv::JT_DECODE_FAILED);
    EXPECT_NE(imaging::ImgLoadFile(jpg, bitmap, 0, 0x43, {}, 1), imaging::IMG_SUCCESS);
    EXPECT_FALSE(ImagePagesIntact(jpg));
    // The image of a PDF page.
    ASSERT_TRUE(WriteAll(pdf, JpegPdf(c.data, kWidth, kHeight)));
    {
      CPDFParse parse(pdf, false);
      EXPECT_EQ(parse.ExtractToTiff(out), 0);
      EXPECT_FALSE(parse.ExtractionFailedToWrite());
    }
    EXPECT_EQ(ReadAll(out), QByteArray("an older page"));
    EXPECT_EQ(Entries(), QStringList({"out.tif", "page.jpg", "page.pdf"}));
  }

  // A TIFF page of JPEG data in one strip, whose data is cut at several points.
  const PageKind jpegStrip{"JPEG strip", Coding::Jpeg};
  ASSERT_TRUE(WritePage(tif, jpegStrip));
  const QByteArray page = ReadAll(tif);
  EXPECT_TRUE(ImagePagesIntact(tif));
  for (const double fraction : {0.1, 0.5, 0.9}) {
    SCOPED_TRACE(fraction);
    ASSERT_TRUE(WriteAll(tif, CutData(page, fraction)));
    EXPECT_NE(imaging::ImgLoadFile(tif, bitmap, 0, 0x43, {}, 1), imaging::IMG_SUCCESS);
    EXPECT_FALSE(ImagePagesIntact(tif));
  }
}

TEST_F(DecodeDamageTest, TiffPagesWhoseDataEndsEarlyAreNotConvertedToPdf) {
  // Deeper pages go into a PDF through the installation's converter.
  const QString install = File("install");
  QDir().mkpath(install + QStringLiteral("/tools"));
  QFile::link(QDir(BinDir()).filePath(QStringLiteral("qz3conv")), install + QStringLiteral("/tools/qz3conv"));
  EXPECT_TRUE(WriteInstallValues(install, nullptr));
  LoadInstallSettings();
  const QString whole = File("whole.tif"), cut = File("cut.tif"), out = File("out.pdf");
  for (const PageKind& kind : PageKinds()) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(WritePage(whole, kind));
    const QByteArray page = ReadAll(whole);
    ASSERT_TRUE(WriteAll(cut, CutData(page, 1.0 / 3)));
    ASSERT_TRUE(WriteAll(out, "an older document"));

    EXPECT_TRUE(ImagePagesIntact(whole));
    EXPECT_FALSE(ImagePagesIntact(cut));
    imaging::CImgBitmap bitmap;
    EXPECT_NE(imaging::ImgLoadFile(cut, bitmap, 0, 0x43, {}, 1), imaging::IMG_SUCCESS);
    EXPECT_EQ(ConvertImageFileChecked(cut, nullptr, out), 0);
    EXPECT_EQ(ReadAll(out), QByteArray("an older document"));
    EXPECT_EQ(ReadAll(cut), CutData(page, 1.0 / 3));  // the input as it was
    EXPECT_EQ(Entries(), QStringList({"cut.tif", "out.pdf", "whole.tif"}));

    EXPECT_EQ(ConvertImageFileChecked(whole, nullptr, out), 1);
    EXPECT_TRUE(ReadAll(out).startsWith("%PDF"));
  }
}

}  // namespace
