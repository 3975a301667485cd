#include <gtest/gtest.h>

#include "settings/appstate.h"
#include "settings/saveformat.h"
#include "settings/units.h"

TEST(SaveFormat, SupportedImageFiles) {
  struct Case { const char* path; int supported; };
  const Case cases[] = {{"a.tif", 1}, {"A.PDF", 1}, {"b.Jpg", 1}, {"c.xdw", 1},
                        {"a.tiff", 0}, {"b.jpeg", 0}, {"c.bmp", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(IsSupportedImageFile(c.path), c.supported) << c.path;
}

TEST(SaveFormat, CodesByExtensionDepthAndSetting) {
  struct Case {
    const char* path;
    int bits;
    bool redBlack;
    int CAppState::*setting;
    int value;
    int code;
  };
  const Case cases[] = {
      {"x.tif", 1, false, &CAppState::m_nTiffCompression, 5, 29},
      {"x.tif", 1, false, &CAppState::m_nTiffCompression, 2, 87},
      {"x.tif", 1, false, &CAppState::m_nTiffCompression, 6, 3},  // outside its choices
      {"x.tif", 1, false, &CAppState::m_nTiffCompression, -1, 3},
      {"x.tif", 8, true, &CAppState::m_nTiffCompressionIndex, 1, 87},
      {"x.tif", 8, false, &CAppState::m_nTiffCompressionGray, 2, 17},
      {"x.TIF", 24, true, &CAppState::m_nTiffCompressionGray, 3, 11},  // red-black counts at 8 bits only
      {"x.tif", 4, false, &CAppState::m_nTiffCompressionGray, 3, 3},
      {"x.pdf", 1, false, &CAppState::m_nPdfCompression, 0, 149},
      {"x.pdf", 8, true, &CAppState::m_nPdfCompressionIndex, 0, 179},
      {"x.pdf", 24, false, &CAppState::m_nPdfCompressionGray, 1, 150},
      {"x.pdf", 8, false, &CAppState::m_nPdfCompressionGray, 0, 179},
      {"x.pdf", 4, false, &CAppState::m_nPdfCompressionGray, 1, 3},
      {"x.pdf", 1, false, &CAppState::m_nPdfCompression, 1, 3},
      {"x.xdw", 1, false, &CAppState::m_nXdwCompression, 0, 29},
      {"x.xdw", 8, true, &CAppState::m_nXdwCompressionIndex, 0, 87},
      {"x.xdw", 32, false, &CAppState::m_nXdwCompressionGray, 0, 11},
      {"x.xdw", 2, false, &CAppState::m_nXdwCompressionGray, 0, 3},
      {"x.jpg", 1, false, &CAppState::m_nTiffCompression, 0, 10},
      {"x.jpg", 24, false, &CAppState::m_nTiffCompression, 0, 10},
      {"x.bmp", 1, false, &CAppState::m_nTiffCompression, 5, 3},
  };
  for (const auto& c : cases) {
    CAppState state;
    state.*c.setting = c.value;
    EXPECT_EQ(GetSaveFileFormat(c.path, state, c.bits, c.redBlack), c.code)
        << c.path << " " << c.bits << " bits, setting " << c.value;
  }
  // Without a state: the process-wide one.
  CAppStateScope scope;
  scope.state().m_nPdfCompressionGray = 1;
  EXPECT_EQ(GetSaveFileFormat("x.pdf", 24, false), 150);
}

TEST(SaveFormat, JpegQualityFactor) {
  struct Case { int quality; int factor; };
  const Case cases[] = {{10, 100}, {40, 80}, {60, 60}, {55, 60}, {80, 40}, {100, 10}, {0, 60}};
  for (const auto& c : cases) {
    CAppState state;
    state.m_nJpegQuality = c.quality;
    EXPECT_EQ(GetJpegQFactor(state), c.factor) << c.quality;
  }
}

TEST(Units, ConvertsBetweenDotsAndMillimetres) {
  struct Case { int (*convert)(int, int); int value; int dpi; int result; };
  const Case cases[] = {
      {DotsToMm, 4724, 400, 300},  {DotsToMm, 14043, 400, 892}, {DotsToMm, 10, 254, 1},
      {DotsToMm, 5, 254, 1},       {DotsToMm, -5, 254, -1},      {DotsToMm, 4724, 0, 0},
      {MmToDots, 297, 400, 4677},  {MmToDots, 841, 400, 13244},  {MmToDots, 1, 200, 8},
      {MmToDots, 297, 0, 0},       {TenthMmToDots, 2970, 400, 4677}, {TenthMmToDots, 8410, 600, 19866},
      {TenthMmToDots, 2970, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.convert(c.value, c.dpi), c.result) << c.value << " at " << c.dpi;
}
