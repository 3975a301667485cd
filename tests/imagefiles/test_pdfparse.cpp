// The PDF reader: error codes, PDFs written by other programs, pages with two images, and
// damaged or hostile files.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>

#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "pdftestsupport.h"

using namespace pdftest;

namespace {

QByteArray Deflate(const QByteArray& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  QByteArray out(static_cast<qsizetype>(size), '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
           static_cast<uLong>(raw.size()));
  out.resize(static_cast<qsizetype>(size));
  return out;
}

QByteArray Ascii85(const QByteArray& data) {
  QByteArray out;
  for (qsizetype i = 0; i < data.size(); i += 4) {
    const int n = static_cast<int>(std::min<qsizetype>(4, data.size() - i));
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
    if (v == 0 && n == 4) {
      out += 'z';
      continue;
    }
    char c[5];
    for (int k = 4; k >= 0; --k, v /= 85) c[k] = static_cast<char>('!' + v % 85);
    out.append(c, n + 1);
    if (out.size() % 60 < 5) out += '\n';
  }
  return out + "~>";
}

// Packed 1-bit rows of `pixel` (1 = bit set), w x h.
QByteArray Bits(int w, int h, const std::function<int(uint32_t, uint32_t)>& pixel) {
  const int stride = (w + 7) / 8;
  QByteArray raw(stride * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixel(x, y)) raw[y * stride + x / 8] = char(raw[y * stride + x / 8] | (0x80 >> (x % 8)));
  return raw;
}

const auto kStripes = [](uint32_t x, uint32_t y) { return int((x / 4 + y / 2) % 2); };
const auto kBox = [](uint32_t x, uint32_t y) { return int(!(x > 50 && x < 120 && y > 20 && y < 60)); };

// What a 1-bit PDF grey image (1 = white) of `pixel` looks like.
Look GreyLook(const QString& dir, const std::function<int(uint32_t, uint32_t)>& pixel) {
  Page p;
  p.photometric = PHOTOMETRIC_MINISBLACK;
  p.compression = COMPRESSION_NONE;
  p.pixel = pixel;
  const QString path = QDir(dir).filePath(QStringLiteral("look.tif"));
  WriteTiff(path, {p});
  return ReadLook(path, 0);
}

QByteArray ImageObject(const QByteArray& extra, const QByteArray& data, const QByteArray& filter = "/FlateDecode") {
  return PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 200 /Height 100 /BitsPerComponent 1 " + extra +
                                " /Filter " + filter,
                            data);
}

// One page (object 3) showing image 11, built around a catalog (1) and page tree (2).
PdfBuilder OneImagePdf(const QByteArray& mediaBox = "[0 0 36 18]") {
  PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox +
               " /Resources << /XObject << /Im0 11 0 R >> >> /Contents 4 0 R >>");
  b.Add(4, PdfBuilder::Stream("", "q 36 0 0 18 0 0 cm /Im0 Do Q"));
  b.Add(11, ImageObject("/ColorSpace /DeviceGray", Deflate(Bits(200, 100, kStripes))));
  return b;
}

class PdfParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  QString File(const char* name) const { return QDir(dir).filePath(QLatin1String(name)); }
  QString dir;
};

TEST_F(PdfParseTest, UnreadableFilesGiveTheirCodes) {
  const QString good = File("good.pdf");
  ASSERT_TRUE(WriteAll(good, OneImagePdf().Build()));
  const QByteArray whole = ReadAll(good);
  PdfBuilder encrypted = OneImagePdf();
  encrypted.trailerExtra = "/Encrypt << /Filter /Standard /V 1 >> ";
  struct Case {
    const char* name;
    const char* path;
    QByteArray content;  // written unless the path is to stay missing
    bool write;
    int code;
    const char* text;
  } cases[] = {
      {"missing", "none.pdf", "", false, CPDFParse::ERR_OPEN, "Fail to Open PDF."},
      {"empty", "empty.pdf", "", true, CPDFParse::ERR_ZERO_LENGTH, "The file is zero length."},
      {"not a PDF", "text.pdf", "plain text, not a document\n", true, CPDFParse::ERR_NONE, ""},
      {"cut after the header", "cut.pdf", whole.left(40), true, CPDFParse::ERR_NOT_PDF, "Is not PDF."},
      {"no page list", "nopages.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                      "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n",
       true, CPDFParse::ERR_UNKNOWN, "Unknown error."},
      {"encrypted", "locked.pdf", encrypted.Build(), true, CPDFParse::ERR_NOT_PDF, "Is not PDF."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.write) {
      ASSERT_TRUE(WriteAll(File(c.path), c.content));
    }
    CPDFParse parse(File(c.path), false);
    EXPECT_FALSE(parse.Result());
    EXPECT_FALSE(parse.IsUsable());
    EXPECT_EQ(parse.ErrorCode(), c.code);
    EXPECT_EQ(CPDFParse::ErrorText(c.code), QString::fromUtf8(c.text));
    EXPECT_EQ(parse.ExtractToTiff(File("out.tif")), 0);
    EXPECT_FALSE(QFile::exists(File("out.tif")));
  }
}

TEST_F(PdfParseTest, FileCutInsideAnImageIsNotUsableAndReplacesNothing) {
  Page p;
  p.pixel = kBox;
  const QString src = File("src.tif"), pdf = File("cut.pdf"), target = File("out.tif");
  ASSERT_TRUE(WriteTiff(src, {p, p}));
  QString error;
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);
  const QByteArray whole = ReadAll(pdf);
  const qsizetype cut = whole.lastIndexOf("stream\r\n") + 12;  // inside the last page's image
  ASSERT_TRUE(WriteAll(pdf, whole.left(cut)));
  ASSERT_TRUE(WriteAll(target, "an older extraction"));
  CPDFParse parse(pdf, false);
  EXPECT_FALSE(parse.IsUsable());
  EXPECT_EQ(parse.ExtractToTiff(target), 0);
  EXPECT_EQ(ReadAll(target), QByteArray("an older extraction"));
}

// A page the program could not open once extracted is damage: an image larger than the imaging
// layer holds, whatever its data, is no page image; data that ends before its page's last row
// (main or second image) fails the extraction as the source's fault and replaces nothing. A
// page whose data is tiny because it is white is a page like any other.
TEST_F(PdfParseTest, PagesTheProgramCannotReadAreDamage) {
  const QByteArray kilobyte = Deflate(QByteArray(1 << 20, '\0'));  // about 1 KB of Flate data
  ASSERT_LT(kilobyte.size(), 2048);
  auto image = [](int width, int height, const QByteArray& extra, const QByteArray& data) {
    return PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                                  QByteArray::number(height) + " " + extra,
                              data);
  };
  const QByteArray bw = "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /FlateDecode";
  const QByteArray grey = "/BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode";
  const QByteArray g4 = "/BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 >>";
  // The largest grey page the imaging layer holds: 59598 x 28087 bytes.
  const int widest = 19866 * 3;
  struct Case {
    const char* name;
    QByteArray main;    // object 11
    QByteArray second;  // object 12, drawn over the first when given
    bool usable;
    int extracted;  // -1: not tried (the page is large)
  } cases[] = {
      {"1,000,000 x 1,000,000 1-bit", image(1000000, 1000000, bw, kilobyte), {}, false, 0},
      {"200,000 x 200,000 grey", image(200000, 200000, grey, kilobyte), {}, false, 0},
      {"grey page one row beyond the imaging layer", image(widest, 28088, grey, kilobyte), {}, false, 0},
      {"grey page at the imaging layer's limit", image(widest, 28087, grey, kilobyte), {}, true, -1},
      {"Flate data that ends before the last row", image(2000, 3000, bw, Deflate(QByteArray(250 * 2999, '\xff'))), {},
       true, 0},
      {"Group 4 data that ends before the last row", image(4677, 6622, g4, WhiteG4(6000)), {}, true, 0},
      {"second image that ends before its last row", image(200, 100, bw, Deflate(Bits(200, 100, kStripes))),
       image(200, 100, "/ImageMask true /Filter /FlateDecode", Deflate(Bits(200, 50, kBox))), true, 0},
      {"white A0 page at 200 dpi", image(6622, 9362, bw, Deflate(QByteArray(828 * 9362, '\xff'))), {}, true, 1},
      {"white A0 page at 200 dpi in Group 4", image(6622, 9362, g4, WhiteG4(9362)), {}, true, 1},
  };
  const QString pdf = File("page.pdf"), target = File("out.tif"), second = target + ".br.tif";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b = OneImagePdf();
    b.Add(11, c.main);
    if (!c.second.isEmpty()) {
      b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 18] /Resources << /XObject << /Im0 11 0 R /Im1 12 0 R "
               ">> >> /Contents 4 0 R >>");
      b.Add(4, PdfBuilder::Stream("", "q 36 0 0 18 0 0 cm /Im0 Do Q\nq 1 0 0 rg 36 0 0 18 0 0 cm /Im1 Do Q\n"));
      b.Add(12, c.second);
    }
    ASSERT_TRUE(WriteAll(pdf, b.Build()));
    ASSERT_TRUE(WriteAll(target, "an older extraction") && WriteAll(second, "its companion"));
    CPDFParse parse(pdf, false);
    EXPECT_TRUE(parse.Result());
    EXPECT_EQ(parse.IsUsable(), c.usable);
    if (c.extracted < 0) continue;
    ASSERT_EQ(parse.ExtractToTiff(target), c.extracted);
    if (c.extracted == 1) {
      EXPECT_EQ(PageCount(target), 1);
      continue;
    }
    EXPECT_FALSE(parse.ExtractionFailedToWrite());
    EXPECT_EQ(ReadAll(target), QByteArray("an older extraction"));
    EXPECT_EQ(ReadAll(second), QByteArray("its companion"));
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList({"out.tif", "out.tif.br.tif", "page.pdf"}));
  }
}

// Multi-page files written by two other programs, as they write them and after their objects
// were packed into object streams: every page comes back with the source's pixels.
TEST_F(PdfParseTest, ExtractsPdfsOfOtherProgramsPixelForPixel) {
  Page bw;
  bw.pixel = kBox;
  Page grey;
  grey.bps = 8;
  grey.photometric = PHOTOMETRIC_MINISBLACK;
  grey.compression = COMPRESSION_LZW;
  grey.pixel = [](uint32_t x, uint32_t y) { return int((x + 2 * y) & 255); };
  Page rgb = grey;
  rgb.spp = 3;
  rgb.photometric = PHOTOMETRIC_RGB;
  rgb.pixel = [](uint32_t x, uint32_t y) { return int((x << 16) | (y << 8) | ((x ^ y) & 255)); };
  const QString src = File("three.tif");
  ASSERT_TRUE(WriteTiff(src, {bw, grey, rgb}));

  struct Maker {
    const char* name;
    QString program;
    QStringList args;
  } makers[] = {
      {"img2pdf", QStringLiteral("img2pdf"), {src, QStringLiteral("-o"), File("img2pdf.pdf")}},
      // Deflated: unasked, it stores the pages it decodes without a filter, which the reader refuses.
      {"tiff2pdf", QStringLiteral("tiff2pdf"), {QStringLiteral("-z"), QStringLiteral("-o"), File("tiff2pdf.pdf"), src}},
  };
  for (const Maker& m : makers) {
    const QString made = File(m.name) + ".pdf";
    const ToolRun run = RunTool(m.program, m.args);
    ASSERT_EQ(run.exitCode, 0) << m.name << ": " << run.out.toStdString();
    const QString packed = File(m.name) + "-objstm.pdf";
    const ToolRun q = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), made, packed});
    ASSERT_EQ(q.exitCode, 0) << q.out.toStdString();
    ASSERT_TRUE(ReadAll(packed).contains("/ObjStm"));
    for (const QString& pdf : {made, packed}) {
      SCOPED_TRACE(pdf.toStdString());
      CPDFParse parse(pdf, false);
      ASSERT_TRUE(parse.IsUsable()) << parse.ErrorCode();
      ASSERT_EQ(parse.GetPageCount(), 3);
      const QString out = pdf + ".tif";
      ASSERT_EQ(parse.ExtractToTiff(out), 1);
      ASSERT_EQ(PageCount(out), 3);
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReadLook(out, i) == ReadLook(src, i)) << "page " << i;
      EXPECT_FALSE(QFile::exists(out + ".br.tif"));
    }
  }
}

// A red-black page: the image drawn last, over a set fill colour, is the second image, whatever
// the order of the resources. Pages without one get a blank 400 dpi page in the companion.
TEST_F(PdfParseTest, SecondImagesGoToTheCompanionPageForPage) {
  PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 36 18] >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im1 6 0 R /Im0 5 0 R >> >> /Contents 4 0 R >>");
  b.Add(4, PdfBuilder::Stream("", "q 36 0 0 18 0 0 cm /Im0 Do Q\nq 1 0 0 rg 36 0 0 18 0 0 cm /Im1 Do Q\n"));
  b.Add(5, ImageObject("/ColorSpace /DeviceGray", Deflate(Bits(200, 100, kStripes))));
  b.Add(6, ImageObject("/ImageMask true", Deflate(Bits(200, 100, kBox))));
  b.Add(8, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 9 0 R >> >> /Contents 10 0 R >>");
  b.Add(9, ImageObject("/ColorSpace /DeviceGray", Deflate(Bits(200, 100, kBox))));
  b.Add(10, PdfBuilder::Stream("", "q 36 0 0 18 0 0 cm /Im0 Do Q"));
  const QString pdf = File("two.pdf"), out = File("two.tif"), second = out + ".br.tif";
  ASSERT_TRUE(WriteAll(pdf, b.Build()));

  CPDFParse parse(pdf, false);
  ASSERT_TRUE(parse.IsUsable());
  ASSERT_EQ(parse.ExtractToTiff(out), 1);
  ASSERT_EQ(PageCount(out), 2);
  ASSERT_EQ(PageCount(second), 2);
  EXPECT_TRUE(ReadLook(out, 0) == GreyLook(dir, kStripes));
  EXPECT_TRUE(ReadLook(out, 1) == GreyLook(dir, kBox));
  EXPECT_TRUE(ReadLook(second, 0) == GreyLook(dir, kBox));
  EXPECT_TRUE(ReadLook(second, 1) == GreyLook(dir, [](uint32_t, uint32_t) { return 1; }));
  EXPECT_EQ(Tag(second, 1, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
  EXPECT_EQ(Tag(second, 1, TIFFTAG_FILLORDER), FILLORDER_LSB2MSB);
  EXPECT_EQ(Tag(second, 1, TIFFTAG_XRESOLUTION), 400);

  // Extracting a file without second images removes the stale companion; a file of the user's
  // of that name stays as it is.
  ASSERT_TRUE(WriteAll(pdf, OneImagePdf().Build()));
  CPDFParse single(pdf, false);
  ASSERT_EQ(single.ExtractToTiff(out), 1);
  EXPECT_FALSE(QFile::exists(second));
  ASSERT_TRUE(WriteAll(second, "the user's"));
  ASSERT_EQ(single.ExtractToTiff(out), 1);
  EXPECT_EQ(ReadAll(second), QByteArray("the user's"));
}

// Objects are found by their number: object 11 standing before object 1 is never taken for it,
// whether the cross-reference table is right, wrong or missing.
TEST_F(PdfParseTest, FindsObjectsByNumberWithAnyCrossReferenceTable) {
  struct Case {
    const char* name;
    int64_t shift;
    bool xref;
  } cases[] = {{"right", 0, true}, {"wrong offsets", 7, true}, {"no table", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b = OneImagePdf();
    b.order = {11, 1, 2, 3, 4};
    b.xrefShift = c.shift;
    b.writeXref = c.xref;
    const QString pdf = File("order.pdf"), out = File("order.tif");
    ASSERT_TRUE(WriteAll(pdf, b.Build()));
    CPDFParse parse(pdf, false);
    ASSERT_TRUE(parse.IsUsable()) << parse.ErrorCode();
    EXPECT_EQ(parse.Store()->IndexFromScan(), c.shift != 0 || !c.xref);
    ASSERT_EQ(parse.ExtractToTiff(out), 1);
    EXPECT_TRUE(ReadLook(out, 0) == GreyLook(dir, kStripes));
  }
}

TEST_F(PdfParseTest, ImageDataAndResolutionCasesComeOutRight) {
  const QByteArray raw = Bits(200, 100, kStripes);
  struct Case {
    const char* name;
    QByteArray mediaBox;
    QByteArray image;  // object 11
    double resolution;
  } cases[] = {
      {"ascii85 over flate", "[0 0 36 18]",
       ImageObject("/ColorSpace /DeviceGray", Ascii85(Deflate(raw)), "[/ASCII85Decode /FlateDecode]"), 400},
      {"ascii85 alone", "[0 0 72 36]", ImageObject("/ColorSpace /DeviceGray", Ascii85(raw), "/A85"), 200},
      {"length that lies", "[0 0 36 18]",
       ImageObject("/ColorSpace /DeviceGray", Deflate(raw)).replace("/Length ", "/Length 999999 /L "), 400},
      {"page of no size", "[0 0 0 0]", ImageObject("/ColorSpace /DeviceGray", Deflate(raw)), 400},
      {"page in points with fractions", "[0 0 36.6 18.2]", ImageObject("/ColorSpace /DeviceGray", Deflate(raw)), 389},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b = OneImagePdf(c.mediaBox);
    b.Add(11, c.image);
    const QString pdf = File("case.pdf"), out = File("case.tif");
    ASSERT_TRUE(WriteAll(pdf, b.Build()));
    CPDFParse parse(pdf, false);
    ASSERT_TRUE(parse.IsUsable());
    ASSERT_EQ(parse.ExtractToTiff(out), 1);
    EXPECT_TRUE(ReadLook(out, 0) == GreyLook(dir, kStripes));
    EXPECT_EQ(Tag(out, 0, TIFFTAG_XRESOLUTION), c.resolution);
  }
}

TEST_F(PdfParseTest, SpecifiedResolutionOfAWidePage) {
  // 4677 pixels across 842 points: 400 dots per inch.
  PdfBuilder b = OneImagePdf("[0 0 842 1191]");
  b.Add(11, PdfBuilder::Stream("/Subtype /Image /Width 4677 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray "
                               "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 4677 >>",
                               WhiteG4(8)));
  ASSERT_TRUE(WriteAll(File("wide.pdf"), b.Build()));
  CPDFParse parse(File("wide.pdf"), false);
  ASSERT_EQ(parse.ExtractToTiff(File("wide.tif")), 1);
  EXPECT_EQ(Tag(File("wide.tif"), 0, TIFFTAG_XRESOLUTION), 400);
  EXPECT_EQ(Tag(File("wide.tif"), 0, TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
}

// Pages take their resolution from the width alone; an image stored without a filter is no
// page image; the root's /Count must be there and the tree must hold that many pages.
TEST_F(PdfParseTest, PageShapesAndPageTrees) {
  for (const ShapeCase& c : ShapeCases()) {
    SCOPED_TRACE(c.name);
    const QString pdf = File("shape.pdf"), out = File("shape.tif");
    QFile::remove(out);
    ASSERT_TRUE(WriteAll(pdf, c.pdf));
    CPDFParse parse(pdf, false);
    EXPECT_EQ(parse.ErrorCode(), c.code);
    EXPECT_EQ(parse.GetPageCount(), c.pages);
    EXPECT_EQ(parse.IsUsable(), c.usable);
    ASSERT_EQ(parse.ExtractToTiff(out), c.usable ? 1 : 0);
    if (!c.usable) {
      EXPECT_FALSE(QFile::exists(out));
      continue;
    }
    EXPECT_EQ(PageCount(out), c.pages);
    EXPECT_EQ(Tag(out, 0, TIFFTAG_XRESOLUTION), c.resolution);
    EXPECT_EQ(Tag(out, 0, TIFFTAG_YRESOLUTION), c.resolution);
  }
}

// A 64 x 32 page at 200 dpi is 23 x 12 points in the writer's file; its height in whole points
// would make it 192 dpi down the page.
TEST_F(PdfParseTest, OwnPagesComeBackAtTheirResolution) {
  Page p;
  p.width = 64;
  p.height = 32;
  p.resolution = 200;
  const QString src = File("p.tif"), pdf = File("p.pdf"), back = File("back.tif");
  ASSERT_TRUE(WriteTiff(src, {p}));
  QString error;
  ASSERT_EQ(convertTiffToPdf(pdf, nullptr, &error, src, 1), 1);
  CPDFParse parse(pdf, false);
  ASSERT_EQ(parse.ExtractToTiff(back), 1);
  EXPECT_EQ(Tag(back, 0, TIFFTAG_XRESOLUTION), 200);
  EXPECT_EQ(Tag(back, 0, TIFFTAG_YRESOLUTION), 200);
}

// Samples of 2 or 4 bits have no TIFF page that the stored data could become unchanged: such a
// page is refused rather than labelled 1-bit; the same image at 8 bits is read.
TEST_F(PdfParseTest, ImagesOfTwoAndFourBitsAreRefused) {
  struct Case {
    const char* space;
    int bpc;
    bool usable;
  } cases[] = {
      {"/DeviceGray", 2, false},
      {"/DeviceGray", 4, false},
      {"[/Indexed /DeviceRGB 3 <FFFFFF FF0000 000000 00FF00>]", 2, false},
      {"[/Indexed /DeviceRGB 3 <FFFFFF FF0000 000000 00FF00>]", 4, false},
      {"/DeviceGray", 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space) + " " + std::to_string(c.bpc));
    PdfBuilder b = OneImagePdf();
    b.Add(11, PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width 200 /Height 100 /BitsPerComponent " +
                                     QByteArray::number(c.bpc) + " /ColorSpace " + c.space + " /Filter /FlateDecode",
                                 Deflate(QByteArray(200 * c.bpc / 8 * 100, '\x11'))));
    ASSERT_TRUE(WriteAll(File("depth.pdf"), b.Build()));
    CPDFParse parse(File("depth.pdf"), false);
    EXPECT_TRUE(parse.Result());
    EXPECT_EQ(parse.IsUsable(), c.usable);
    EXPECT_EQ(parse.ExtractToTiff(File("depth.tif")), c.usable ? 1 : 0);
  }
}

TEST_F(PdfParseTest, FirstPageModeNeedsOnlyTheFirstPage) {
  PdfBuilder b = OneImagePdf();
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
  b.Add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 36 18] /Contents 4 0 R >>");  // no image
  ASSERT_TRUE(WriteAll(File("mixed.pdf"), b.Build()));
  CPDFParse all(File("mixed.pdf"), false);
  EXPECT_TRUE(all.Result());
  EXPECT_FALSE(all.IsUsable());
  CPDFParse first(File("mixed.pdf"), true);
  ASSERT_TRUE(first.IsUsable());
  ASSERT_EQ(first.ExtractToTiff(File("first.tif")), 1);
  EXPECT_EQ(PageCount(File("first.tif")), 1);
}

TEST_F(PdfParseTest, HostilePageTreesEndInACode) {
  struct Case {
    const char* name;
    QByteArray pages;  // object 2
    int code;
  } cases[] = {
      {"tree that contains itself", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>", CPDFParse::ERR_UNKNOWN},
      {"kids that are no references", "<< /Type /Pages /Kids [1 2 3 4 5 6] /Count 2 >>", CPDFParse::ERR_UNKNOWN},
      {"page object missing", "<< /Type /Pages /Kids [7 0 R] /Count 1 >>", CPDFParse::ERR_NOT_PDF},
      {"no kids", "<< /Type /Pages /Count 1 >>", CPDFParse::ERR_NOT_PDF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfBuilder b = OneImagePdf();
    b.Add(2, c.pages);
    ASSERT_TRUE(WriteAll(File("bad.pdf"), b.Build()));
    CPDFParse parse(File("bad.pdf"), false);
    EXPECT_FALSE(parse.IsUsable());
    EXPECT_EQ(parse.ErrorCode(), c.code);
  }
}

}  // namespace
