// velmora on pages with a TIFF Orientation: it measures and cleans the page as the program
// shows it, for every value and storage layout, and a page the program turns by the measured
// angle ends straight.

#include "helper/rasterregistration.h"
#include "helper/velmoraresult.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "orientedpage.h"
#include "testpages.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>
#include <optional>

using namespace imaging;
using orientedpage::Layout;

namespace {

// The result code of a velmora run, as its callers take it.
int RunVelmora(const QStringList& args) {
  QProcess p;
  p.start(QDir(BinDir()).filePath(QStringLiteral("velmora")), args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "velmora did not finish";
    return kVelmoraFailed;
  }
  const bool exited = p.exitStatus() == QProcess::NormalExit;
  return VelmoraResultFromRun(p.readAllStandardOutput(), exited ? std::optional<int>(p.exitCode()) : std::nullopt);
}

std::optional<double> MeasuredSkew(const QString& path) { return DecodeDeskewAngle(RunVelmora({path, QStringLiteral("DESKEW")})); }

// A 1-bit PIX as an image (set pixels black).
QImage ImageOf(PIX* pix) {
  QImage image(pixGetWidth(pix), pixGetHeight(pix), QImage::Format_RGB888);
  image.fill(Qt::white);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      l_uint32 v = 0;
      pixGetPixel(pix, x, y, &v);
      if (v) image.setPixel(x, y, qRgb(0, 0, 0));
    }
  return image;
}

// The page as a 1-bit PIX, whatever depth it came in.
PIX* Binary(PIX* pix) { return pixGetDepth(pix) == 1 ? pixClone(pix) : pixConvertTo1(pix, 128); }

struct Case {
  int orientation;
  Layout layout;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int o = 1; o <= 8; ++o)
    for (Layout l : {Layout::Strips, Layout::Tiles, Layout::Planes}) cases.push_back({o, l});
  return cases;
}

class VelmoraOrientation : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().isEmpty());
    ASSERT_TRUE(WriteRasterRegistration(QDir(BinDir()).filePath(QStringLiteral("velmorabasic.so"))));
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                          .replace(u'/', u'_'));
  }
  void TearDown() override { EXPECT_TRUE(DeleteRasterRegistration()); }
  orientedpage::Options OptionsAt(int dpi) const {
    orientedpage::Options o;
    o.orientation = GetParam().orientation;
    o.layout = GetParam().layout;
    o.bits = 1;
    o.xResolution = o.yResolution = dpi;
    return o;
  }
  QString dir;
};

TEST_P(VelmoraOrientation, DeskewMeasuresTheShownPageAndItsCorrectionEndsStraight) {
  constexpr int kDpi = 150;
  PIX* shown = testpages::MakeTextPage(1240, 1754, kDpi, 1.5);  // A4, turned +1.5 degrees as shown
  const QString file = dir + QStringLiteral("/skewed.tif");
  ASSERT_TRUE(orientedpage::WriteOrientedTiff(file, ImageOf(shown), OptionsAt(kDpi)));
  pixDestroy(&shown);

  // The file as it is, as another program hands it over.
  std::optional<double> angle = MeasuredSkew(file);
  ASSERT_TRUE(angle.has_value());
  EXPECT_NEAR(*angle, 1.5, 0.1);

  // The program's own way: the loaded page goes to the helper, and the page is turned by the
  // angle measured.
  CImgBitmap page;
  ASSERT_EQ(ImgLoadFile(file, page, 1, 0x43, {}, 1), IMG_SUCCESS);
  const QString work = dir + QStringLiteral("/work.tif");
  ASSERT_EQ(SaveBitonalTiff(work, page), 1);
  angle = MeasuredSkew(work);
  ASSERT_TRUE(angle.has_value());
  EXPECT_NEAR(*angle, 1.5, 0.1);
  ASSERT_EQ(ImgRotate(page, static_cast<int>(*angle * 100), 0, RGBREF(255, 255, 255)), IMG_SUCCESS);
  ASSERT_EQ(SaveBitonalTiff(work, page), 1);
  // Straight: below what the callers would turn.
  EXPECT_EQ(RunVelmora({work, QStringLiteral("DESKEW")}), 0);
}

TEST_P(VelmoraOrientation, DespeckleCleansTheShownPageAndWritesItAsShown) {
  // Specks of 1 to 4 pixels on a page of strokes; level 2 removes those of up to 2.
  PIX* shown = pixCreate(300, 200, 1);
  PIX* expected = nullptr;
  pixSetResolution(shown, 300, 300);
  pixRenderLine(shown, 10, 20, 280, 20, 3, L_SET_PIXELS);
  pixRenderLine(shown, 20, 40, 20, 190, 2, L_SET_PIXELS);
  pixRasterop(shown, 250, 150, 40, 40, PIX_SET, nullptr, 0, 0);  // a block near one corner
  expected = pixCopy(nullptr, shown);
  for (int size = 1; size <= 4; ++size)
    for (int y : {80, 140}) {
      const int x = 60 + size * 30;
      pixRasterop(shown, x, y, size, size, PIX_SET, nullptr, 0, 0);
      if (size > 2) pixRasterop(expected, x, y, size, size, PIX_SET, nullptr, 0, 0);
    }
  const QString file = dir + QStringLiteral("/specks.tif");
  ASSERT_TRUE(orientedpage::WriteOrientedTiff(file, ImageOf(shown), OptionsAt(300)));
  pixDestroy(&shown);
  ASSERT_EQ(RunVelmora({file, QStringLiteral("DESPECK"), QStringLiteral("2")}), 0);

  // The result as another reader sees it, and as the program loads it: the shown page, clean.
  PIX* out = pixRead(QFile::encodeName(file + QStringLiteral(".dst.tif")).constData());
  ASSERT_NE(out, nullptr);
  PIX* binary = Binary(out);
  l_int32 same = 0;
  pixEqual(binary, expected, &same);
  EXPECT_TRUE(same);
  pixDestroy(&binary);
  pixDestroy(&out);
  CImgBitmap loaded;
  ASSERT_EQ(LoadBitonalImage(file + QStringLiteral(".dst.tif"), loaded), 1);
  ASSERT_EQ(loaded.Width(), 300u);
  ASSERT_EQ(loaded.Height(), 200u);
  int wrong = 0;
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 300; ++x) {
      l_uint32 v = 0;
      pixGetPixel(expected, int(x), int(y), &v);
      if ((ImgGetPixel(loaded, y, x) == 0) != (v != 0)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  pixDestroy(&expected);
}

INSTANTIATE_TEST_SUITE_P(AllValues, VelmoraOrientation, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return "o" + std::to_string(i.param.orientation) + "_" +
                                  orientedpage::LayoutName(i.param.layout);
                         });

}  // namespace
