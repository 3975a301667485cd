// The command-line conversions of pages with a TIFF Orientation: TIFF to PDF and back, and TIFF
// to XDW and back, give the page as the program shows it, for every value, layout and depth.

#include <gtest/gtest.h>

#include "app/analyzecommandline.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/xdwdecoder.h"
#include "orientedpage.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

namespace {

using orientedpage::Layout;
using XDWCONVERTER::CXDWDecoder;

struct Case {
  int orientation;
  int bits;
  Layout layout;
  bool group4 = false;  // a scanned page: one Group 4 strip, which goes into a PDF as it is stored
};

class ConversionOrientation : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const QString library = BinDir() + QStringLiteral("/libxdwapi.so");
    ASSERT_TRUE(QFileInfo::exists(library)) << "build the XDW library first";
    CXDWDecoder::SetLibraryPathForTests(library);
    m_scope.state().m_bXdwDecoderOk = 1;
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                          .replace(u'/', u'_'));
    // An installation whose tools folder holds the re-encoding program (JPEG pages of PDFs).
    const QString install = dir + QStringLiteral("/install");
    QDir().mkpath(install + QStringLiteral("/tools"));
    QFile::link(BinDir() + QStringLiteral("/qz3conv"), install + QStringLiteral("/tools/qz3conv"));
    ASSERT_TRUE(WriteInstallValues(install, nullptr));
    LoadInstallSettings();
    source = dir + QStringLiteral("/plan.tif");
    const Case c = GetParam();
    // 20 dpi: 61 x 41 mm, a page XDW takes without scaling.
    ASSERT_TRUE(orientedpage::WriteMarkedTiff(
        source, {.orientation = c.orientation, .bits = c.bits, .layout = c.layout, .xResolution = 20, .yResolution = 20,
                 .compression = static_cast<uint16_t>(c.group4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE)}));
  }
  void TearDown() override { CXDWDecoder::SetLibraryPathForTests(QString()); }

  int Run(const QStringList& args) {
    CAnalyzeCommandLine cmd(m_scope.state());
    return cmd.Analyze(args);
  }
  // The mark and shown size of a converted file, as the program loads it.
  static QString Shown(const QString& path) {
    imaging::CImgBitmap page;
    if (imaging::ImgLoadFile(path, page, 0, 0x43, {}, 1) != imaging::IMG_SUCCESS) return QStringLiteral("unreadable");
    return orientedpage::MarkOf(page) + QLatin1Char(' ') + orientedpage::SizeOf(int(page.Width()), int(page.Height()));
  }

  QString dir, source;

 private:
  CAppStateScope m_scope;
};

TEST_P(ConversionOrientation, TiffToPdfAndBackGivesTheShownPage) {
  ASSERT_EQ(Run({QStringLiteral("/c1"), source}), 0);
  const QString back = dir + QStringLiteral("/back.tif");
  ASSERT_EQ(Run({QStringLiteral("/c0"), dir + QStringLiteral("/plan.pdf"), QStringLiteral("/d:") + back}), 0);
  EXPECT_EQ(Shown(back), QStringLiteral("TL 48x32"));
}

TEST_P(ConversionOrientation, TiffToXdwAndBackGivesTheShownPage) {
  ASSERT_EQ(Run({QStringLiteral("/c2"), source}), 0);
  const QString back = dir + QStringLiteral("/back.tif");
  ASSERT_EQ(Run({QStringLiteral("/c0"), dir + QStringLiteral("/plan.xdw"), QStringLiteral("/d:") + back}), 0);
  EXPECT_EQ(Shown(back), QStringLiteral("TL 48x32"));
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int o = 1; o <= 8; ++o)
    for (Layout l : {Layout::Strips, Layout::Tiles, Layout::Planes})
      for (int bits : {1, 8, 24}) cases.push_back({o, bits, l});
  for (int o = 1; o <= 8; ++o) cases.push_back({o, 1, Layout::Strips, true});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllValues, ConversionOrientation, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return "o" + std::to_string(i.param.orientation) + "_" + std::to_string(i.param.bits) +
                                  "bit_" + orientedpage::LayoutName(i.param.layout) + (i.param.group4 ? "_g4" : "");
                         });

}  // namespace
