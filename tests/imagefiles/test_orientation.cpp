// Pages with a TIFF Orientation enter the program as the page shown: every value 1..8, every
// storage layout and depth, through the loaders, the reduced copies and the conversions.

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/orientation.h"
#include "orientedpage.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <random>

using namespace imaging;
using orientedpage::Layout;
using orientedpage::MarkOf;

namespace {

QString MarkOfPix(PIX* pix) {
  PIX* grey = pixConvertTo8(pix, 0);
  const QString mark = orientedpage::MarkIn(pixGetWidth(grey), pixGetHeight(grey), [&](int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(grey, x, y, &v);
    return v < 128;
  });
  pixDestroy(&grey);
  return mark;
}

QString Dir() {
  return MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                         .replace(u'/', u'_'));
}

// ---- The mapping, pixel by pixel against the TIFF definition ----

struct MappingCase {
  int orientation;
  int bits;
  uint32_t width, height;  // stored
};

class OrientationMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(OrientationMapping, EveryShownPixelIsTheStoredPixelTheValueNames) {
  const MappingCase c = GetParam();
  CImgBitmap stored;
  ASSERT_EQ(stored.Allocate(c.width, c.height, c.bits), IMG_SUCCESS);
  stored.m_nXResolution = 300;
  stored.m_nYResolution = 150;
  std::mt19937 random(c.orientation * 100 + c.bits);
  for (uint32_t y = 0; y < c.height; ++y) {
    uint8_t* row = stored.Row(y);
    for (size_t i = 0; i < stored.BytesPerLine(); ++i) row[i] = static_cast<uint8_t>(random());
    if (c.bits == 1 && c.width % 8) row[stored.BytesPerLine() - 1] &= static_cast<uint8_t>(0xFF << (8 - c.width % 8));
  }
  CImgBitmap shown = stored;
  shown.m_nViewPerspective = c.orientation;
  ASSERT_EQ(ImgApplyOrientation(shown, c.orientation), IMG_SUCCESS);
  const bool swap = c.orientation >= 5;
  ASSERT_EQ(shown.Width(), swap ? c.height : c.width);
  ASSERT_EQ(shown.Height(), swap ? c.width : c.height);
  EXPECT_EQ(shown.m_nXResolution, swap ? 150 : 300);
  EXPECT_EQ(shown.m_nYResolution, swap ? 300 : 150);
  EXPECT_EQ(shown.m_nViewPerspective, 1);
  EXPECT_EQ(shown.BitsPerPixel(), c.bits);
  int wrong = 0;
  for (uint32_t y = 0; y < shown.Height(); ++y)
    for (uint32_t x = 0; x < shown.Width(); ++x) {
      int col = 0, row = 0;
      orientedpage::StoredPixelOf(c.orientation, int(c.width), int(c.height), int(x), int(y), &col, &row);
      if (ImgGetPixel(shown, y, x) != ImgGetPixel(stored, uint32_t(row), uint32_t(col))) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // Bits past a 1-bit row's width stay clear: they would show as ink after another turn.
  if (c.bits == 1 && shown.Width() % 8) {
    for (uint32_t y = 0; y < shown.Height(); ++y) {
      ASSERT_EQ(shown.Row(y)[shown.BytesPerLine() - 1] & (0xFF >> (shown.Width() % 8)), 0) << "row " << y;
    }
  }
}

std::vector<MappingCase> MappingCases() {
  std::vector<MappingCase> cases;
  for (int o = 1; o <= 8; ++o)
    for (int bits : {1, 8, 24}) {
      cases.push_back({o, bits, 13, 11});  // rows not whole bytes, both sides odd
      cases.push_back({o, bits, 24, 17});
    }
  for (int o = 1; o <= 8; ++o) cases.push_back({o, 1, 1, 9});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllValues, OrientationMapping, ::testing::ValuesIn(MappingCases()),
                         [](const ::testing::TestParamInfo<MappingCase>& i) {
                           return "o" + std::to_string(i.param.orientation) + "_" + std::to_string(i.param.bits) +
                                  "bit_" + std::to_string(i.param.width) + "x" + std::to_string(i.param.height);
                         });

// ---- Loading files: 8 values x 3 layouts x 3 depths ----

struct FileCase {
  int orientation;
  Layout layout;
  int bits;
};

std::vector<FileCase> FileCases() {
  std::vector<FileCase> cases;
  for (int o = 1; o <= 8; ++o)
    for (Layout l : {Layout::Strips, Layout::Tiles, Layout::Planes})
      for (int bits : {1, 8, 24}) cases.push_back({o, l, bits});
  return cases;
}

std::string FileCaseName(const ::testing::TestParamInfo<FileCase>& i) {
  return "o" + std::to_string(i.param.orientation) + "_" + orientedpage::LayoutName(i.param.layout) + "_" +
         std::to_string(i.param.bits) + "bit";
}

class OrientedFiles : public ::testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    dir = Dir();
    file = dir + QStringLiteral("/page.tif");
    const FileCase c = GetParam();
    ASSERT_TRUE(orientedpage::WriteMarkedTiff(file, {.orientation = c.orientation, .bits = c.bits, .layout = c.layout,
                                                     .xResolution = 200, .yResolution = 100}));
  }
  QString dir, file;
};

TEST_P(OrientedFiles, LoadGivesTheShownPageWithItsSizeAndResolutions) {
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(file, info, 1), IMG_SUCCESS);
  EXPECT_EQ(orientedpage::SizeOf(int(info.width), int(info.height)), QStringLiteral("48x32"));
  EXPECT_EQ(info.xResolution, 200);
  EXPECT_EQ(info.yResolution, 100);
  CImgBitmap page;
  std::vector<uint32_t> told;
  const RowCallback rows = [&](uint32_t y) {
    told.push_back(y);
    return 1;
  };
  ASSERT_EQ(ImgLoadFile(file, page, 0, 0x43, rows, 1), IMG_SUCCESS);
  EXPECT_EQ(orientedpage::SizeOf(int(page.Width()), int(page.Height())), QStringLiteral("48x32"));
  EXPECT_EQ(MarkOf(page), QStringLiteral("TL"));
  EXPECT_EQ(page.m_nViewPerspective, 1);
  EXPECT_EQ(page.m_nXResolution, 200);
  EXPECT_EQ(page.m_nYResolution, 100);
  // Each shown row is told once, in order.
  ASSERT_EQ(told.size(), 32u);
  for (uint32_t y = 0; y < told.size(); ++y) ASSERT_EQ(told[y], y);
}

TEST_P(OrientedFiles, ReducedCopiesAreOfTheShownPageInTheShownBox) {
  CImgBitmap reduced;
  ASSERT_EQ(ImgLoadScaled(file, reduced, 24, 24, 1, true), IMG_SUCCESS);
  EXPECT_EQ(orientedpage::SizeOf(int(reduced.Width()), int(reduced.Height())), QStringLiteral("24x16"));
  EXPECT_EQ(MarkOf(reduced), QStringLiteral("TL"));
  EXPECT_EQ(reduced.m_nViewPerspective, 1);
  ASSERT_EQ(ImgLoadScaled(file, reduced, 24, 24, 1, false), IMG_SUCCESS);
  EXPECT_EQ(MarkOf(reduced), QStringLiteral("TL"));
}

TEST_P(OrientedFiles, ASavedPageCarriesOrientationOneAndReadsTheSameEverywhere) {
  CImgBitmap page;
  ASSERT_EQ(ImgLoadFile(file, page, 0, 0x43, {}, 1), IMG_SUCCESS);
  const QString saved = dir + QStringLiteral("/saved.tif");
  ASSERT_EQ(ImgSaveFile(saved, page, page.BitsPerPixel() == 1 ? FILE_TIF_G4 : FILE_TIF_LZW, 0, 0, 0, {}, {}),
            IMG_SUCCESS);
  uint16_t tag = 0;
  {
    TIFF* t = TIFFOpen(QFile::encodeName(saved).constData(), "r");
    ASSERT_NE(t, nullptr);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &tag);
    TIFFClose(t);
  }
  EXPECT_EQ(tag, ORIENTATION_TOPLEFT);
  // Another reader sees the same page.
  PIX* other = pixRead(QFile::encodeName(saved).constData());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(MarkOfPix(other), QStringLiteral("TL"));
  EXPECT_EQ(orientedpage::SizeOf(pixGetWidth(other), pixGetHeight(other)), QStringLiteral("48x32"));
  pixDestroy(&other);
  CImgBitmap again;
  ASSERT_EQ(ImgLoadFile(saved, again, 0, 0x43, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(MarkOf(again), QStringLiteral("TL"));
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, OrientedFiles, ::testing::ValuesIn(FileCases()), FileCaseName);

}  // namespace
