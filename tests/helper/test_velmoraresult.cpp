// The result protocol shared by velmora and its callers, and the effect parameter texts.

#include "helper/tessalinemodule.h"
#include "helper/velmoraresult.h"

#include <gtest/gtest.h>

#include <optional>

TEST(VelmoraAngleCode, EncodesAsTheCallersExpect) {
  struct Case {
    double angle;
    int code;
  };
  const Case cases[] = {
      {1.23, 1123}, {-2.5, 750},  {0.05, 0},   {0.06, 0},     {0.0625, 0}, {0.07, 1007}, {-0.07, 993},
      {4.99, 1499}, {-4.99, 501}, {5.0, 1500}, {-5.0, 500},   {7.3, 7},    {-5.2, -4},   {0.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeDeskewAngle(c.angle), c.code) << c.angle;
}

TEST(VelmoraAngleCode, DecodesOnlyAngleCodes) {
  struct Case {
    int code;
    std::optional<double> angle;
  };
  const Case cases[] = {
      {1123, 1.23}, {750, -2.5}, {500, -5.0}, {1500, 5.0}, {1007, 0.07},
      // No skew, errors, and angles of 5 degrees or more (whose code is the angle itself) carry
      // no angle: reading 7 as (7 - 1000) / 100 would turn the page by -9.93 degrees.
      {0, std::nullopt}, {-3, std::nullopt}, {7, std::nullopt}, {499, std::nullopt}, {1501, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = DecodeDeskewAngle(c.code);
    ASSERT_EQ(got.has_value(), c.angle.has_value()) << c.code;
    if (got) {
      EXPECT_NEAR(*got, *c.angle, 1e-9) << c.code;
    }
  }
}

TEST(VelmoraResult, TakenFromTheResultLineElseTheSignedExitStatus) {
  struct Case {
    const char* output;
    std::optional<int> status;
    int result;
  };
  const Case cases[] = {
      {"velmora.Deskew begin a.tif\nvelmora.Deskew end 1123\nnRetCode=1123\n", 99, 1123},
      {"velmora.Deskew begin a.tif\r\nvelmora.Deskew end 501\r\nnRetCode=501\r\n", 245, 501},
      {"nRetCode=-3\n", 253, -3},
      {"", 253, -3},        // no line: -3 survives the eight bits
      {"", 255, -1},
      {"", 0, 0},
      {"garbage\n", std::nullopt, kVelmoraFailed},  // crashed or killed
      {"nRetCode=\n", 254, -2},                       // a torn line counts as missing
  };
  for (const Case& c : cases) EXPECT_EQ(VelmoraResultFromRun(c.output, c.status), c.result) << c.output;
  for (int r : {-4, -3, -2, -1, 0, 500, 1123, 1500})
    EXPECT_EQ(VelmoraResultFromRun(VelmoraResultLine(r) + '\n', VelmoraExitStatus(r)), r);
}

TEST(RasterEffectParameters, TextsInMillimetresAtTheImageResolution) {
  EXPECT_EQ(SpeckleRemoverParameters(3, 400), "MAX:0.19");
  EXPECT_EQ(SpeckleRemoverParameters(5, 300), "MAX:0.42");
  EXPECT_EQ(SpeckleRemoverParameters(30, 300), "MAX:2.54");
  EXPECT_EQ(SpeckleRemoverParameters(0, 300), "E");
  EXPECT_EQ(RotateAtAngleParameters(-1.234), "ANGLE:-1.23");
  EXPECT_EQ(ImageSizeParameters(4961, 7016, 300), "ChangeImageSize WIDTH:420.03 HEIGHT:594.02");
  EXPECT_EQ(SkewRadiansToDegrees(0.0), 0.0);
  EXPECT_NEAR(SkewRadiansToDegrees(0.01), 0.5729578049, 1e-9);
}
