// The raster session's operations that velmora's commands do not reach: turning a page and
// cleaning only a region. The session runs in this process on the registered control.

#include "helper/contdlg.h"
#include "helper/rasterregistration.h"
#include "helper/tessalinemodule.h"
#include "testpages.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <string>

namespace {

class TessalineModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteRasterRegistration(QDir(BinDir()).filePath(QStringLiteral("velmorabasic.so"))));
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { EXPECT_TRUE(DeleteRasterRegistration()); }

  std::string Page(const char* name, double ccw) {
    const std::string path = QFile::encodeName(QDir(dir).filePath(QString::fromLatin1(name))).toStdString();
    PIX* pix = testpages::MakeTextPage(2480, 3508, 300, ccw);
    EXPECT_TRUE(testpages::WriteTiff(pix, path));
    pixDestroy(&pix);
    return path;
  }
  double SkewOf(const std::string& path) {
    CTessalineModule session(path, &host);
    const std::optional<double> angle = session.EstimateDeskewAngle();
    EXPECT_TRUE(angle.has_value());
    return angle.value_or(99);
  }

  QString dir;
  CContDlg host;
};

TEST_F(TessalineModuleTest, TurningStraightensAPageTurnedCounterClockwise) {
  const std::string page = Page("turned.tif", 2.4);
  {
    // A positive angle turns clockwise, which undoes a counter-clockwise turn.
    CTessalineModule session(page, &host);
    ASSERT_EQ(session.DeskewManual(2.4), 1);
  }
  EXPECT_NEAR(SkewOf(page + ".dst.tif"), 0.0, 0.1);
  {
    CTessalineModule session(page, &host);
    ASSERT_EQ(session.DeskewAuto(), 1);
  }
  EXPECT_NEAR(SkewOf(page + ".dst.tif"), 0.0, 0.1);
  EXPECT_NEAR(SkewOf(page), 2.4, 0.05);  // the input is left as it was
}

TEST_F(TessalineModuleTest, RegionLimitsTheSpeckleRemoval) {
  const std::string path = QFile::encodeName(QDir(dir).filePath(QStringLiteral("specks.tif"))).toStdString();
  PIX* pix = pixCreate(400, 200, 1);
  pixSetResolution(pix, 300, 300);
  pixRasterop(pix, 50, 50, 3, 3, PIX_SET, nullptr, 0, 0);   // inside the region
  pixRasterop(pix, 300, 50, 3, 3, PIX_SET, nullptr, 0, 0);  // outside
  ASSERT_TRUE(testpages::WriteTiff(pix, path));
  pixDestroy(&pix);
  {
    CTessalineModule session(path, &host);
    session.SetRegion(0, 0, 200, 200);
    ASSERT_EQ(session.DespeckelManual(5), 1);
  }
  PIX* out = pixRead((path + ".dst.tif").c_str());
  ASSERT_NE(out, nullptr);
  l_uint32 inside = 1, outside = 0;
  pixGetPixel(out, 51, 51, &inside);
  pixGetPixel(out, 301, 51, &outside);
  EXPECT_EQ(inside, 0u);
  EXPECT_EQ(outside, 1u);
  pixDestroy(&out);
}

TEST_F(TessalineModuleTest, UninitialisedSessionFailsEveryOperation) {
  EXPECT_TRUE(DeleteRasterRegistration());
  const std::string page = Page("page.tif", 1.0);
  CTessalineModule session(page, &host);
  EXPECT_EQ(session.IsInitialized(), 0);
  EXPECT_FALSE(session.EstimateDeskewAngle().has_value());
  EXPECT_EQ(session.DespeckelManual(3), 0);
  EXPECT_EQ(session.DespeckelAuto(), 0);
  EXPECT_EQ(session.DeskewAuto(), 0);
  EXPECT_EQ(session.DeskewManual(1.0), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(page + ".dst.tif")));
}

}  // namespace
