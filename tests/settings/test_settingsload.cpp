// The "Settings" values the shell loads and writes back at exit.
#include <gtest/gtest.h>

#include <QtEndian>

#include "platform/profile.h"
#include "settings/appstate.h"

namespace {

const QString kSettings = QStringLiteral("Settings");

class SettingsLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { CProfile::DeleteSection(ProfileScope::User, kSettings); }
  void TearDown() override { CProfile::DeleteSection(ProfileScope::User, kSettings); }
  static void Store(const char* key, int value) { CProfile::WriteProfileInt(kSettings, QLatin1String(key), value); }
  static void StoreBinary(const char* key, const QByteArray& v) {
    CProfile::WriteBinary(ProfileScope::User, kSettings, QLatin1String(key), v);
  }
  static int Stored(const char* key) { return CProfile::GetProfileInt(kSettings, QLatin1String(key), -12345); }
  CAppStateScope scope;
  CAppState& app = scope.state();
};

QByteArray Ints(std::initializer_list<int32_t> values) {
  QByteArray b;
  for (int32_t v : values) {
    char le[4];
    qToLittleEndian<int32_t>(v, le);
    b.append(le, 4);
  }
  return b;
}

}  // namespace

TEST_F(SettingsLoadTest, DefaultsOfTheShellValues) {
  app.LoadSettings();
  EXPECT_EQ(app.m_thumbnailSize.cx, 128);
  EXPECT_EQ(app.m_thumbnailSize.cy, 128);
  EXPECT_EQ(app.m_nTrimImageFrameWidth, 25);
  EXPECT_EQ(app.m_strCsvCatString, QStringLiteral("-"));
  EXPECT_EQ(app.m_strCsvResultExt, QStringLiteral(".att"));
  EXPECT_EQ(app.m_nCsvMaxFileNameLength, 128);
  EXPECT_EQ(app.m_nCompressionLevel, 128);
  EXPECT_EQ(app.m_bPreviewAll, 1);
  EXPECT_EQ(app.m_nPreviewScale, 50);
  EXPECT_EQ(app.m_bDisplayHighRes, 1);
  EXPECT_EQ(app.m_bDisplayHighResThumb, 0);
  EXPECT_TRUE(app.m_patternRecScan.isEmpty());
  // Values that other parts read at each use are stored as 0 when missing, once.
  EXPECT_EQ(Stored("openPrefWithCSVoption"), 0);
  EXPECT_EQ(Stored("CreateTIFFMultipageOnScanEnd"), 0);
  EXPECT_EQ(Stored("EnableShrinkPrint"), 1);
}

TEST_F(SettingsLoadTest, StoredValuesAndTheirRules) {
  Store("openPrefWithCSVoption", 1);
  Store("nCompressionLeve", 0x1234);
  Store("EnableShrinkPrint", 0);
  Store("TIFF_COMPRESSIONTYPE", -1);
  Store("JPEG_COMPRESS_JPEGQ", 50);
  Store("PDF_COMPRESSIONTYPE", 7);
  CProfile::WriteProfileString(kSettings, QStringLiteral("CSV_CAT_STRING"), QStringLiteral("_"));
  app.LoadSettings();
  EXPECT_EQ(Stored("openPrefWithCSVoption"), 1);  // a stored value is never overwritten
  EXPECT_EQ(app.m_nCompressionLevel, 0x34);
  EXPECT_EQ(app.m_bEnableShrinkPrint, 0);
  EXPECT_EQ(app.m_nTiffCompression, 5);  // -1 is above 5 when compared unsigned
  EXPECT_EQ(app.m_nJpegQuality, 60);
  EXPECT_EQ(app.m_nPdfCompression, 0);
  EXPECT_EQ(app.m_strCsvCatString, QStringLiteral("_"));
}

TEST_F(SettingsLoadTest, BinaryValuesAreTakenOnlyAtTheirExactLength) {
  struct Case {
    const char* key;
    QByteArray stored;
    bool taken;
  };
  const QByteArray stamp(CAppState::kStringPatternRecSize, '\x07');
  const Case cases[] = {
      {"thumbnailSize", Ints({200, 150}), true},
      {"thumbnailSize", Ints({200, 150}).left(7), false},
      {"thumbnailSize", Ints({200, 150, 9}), false},
      {"StringPatternRecScan", stamp, true},
      {"StringPatternRecScan", stamp.left(671), false},
      {"StringPatternRecViewer", stamp + "x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " of " + std::to_string(c.stored.size()) + " bytes");
    CProfile::DeleteSection(ProfileScope::User, kSettings);
    StoreBinary(c.key, c.stored);
    CAppState state;
    state.LoadSettings();
    const QByteArray k(c.key);
    if (k == "thumbnailSize") {
      EXPECT_EQ(state.m_thumbnailSize.cx, c.taken ? 200 : 128);
      EXPECT_EQ(state.m_thumbnailSize.cy, c.taken ? 150 : 128);
    } else {
      const QByteArray& rec = k == "StringPatternRecScan" ? state.m_patternRecScan : state.m_patternRecViewer;
      EXPECT_EQ(rec, c.taken ? c.stored : QByteArray());
    }
  }
}

TEST_F(SettingsLoadTest, ExitWriteBackRoundTrips) {
  app.LoadSettings();
  app.m_nTrimImageFrameWidth = 12;
  app.m_bEnableThumbView = 0;
  app.m_strFileRenameFolderPath = QStringLiteral("/data/表示～");
  app.m_strConvertFolderPath = QStringLiteral("/conv");
  app.m_bDisplayCheckinTab = 1;
  app.m_nStrpatOnScan = 2;
  app.m_imgQualityFilterType[7] = 1;
  app.m_nImgDotRemovalGC = 4;
  app.m_bDisplayHighResThumb = 1;
  ASSERT_TRUE(app.WriteBackExitSettings());

  CAppState next;
  next.LoadSettings();
  EXPECT_EQ(next.m_nTrimImageFrameWidth, 12);
  EXPECT_EQ(next.m_bEnableThumbView, 0);
  EXPECT_EQ(next.m_strFileRenameFolderPath, QStringLiteral("/data/表示～"));
  EXPECT_EQ(next.m_strConvertFolderPath, QStringLiteral("/conv"));
  EXPECT_EQ(next.m_bDisplayCheckinTab, 1);
  EXPECT_EQ(next.m_nStrpatOnScan, 2);
  EXPECT_EQ(next.m_imgQualityFilterType[7], 1);
  EXPECT_EQ(next.m_nImgDotRemovalGC, 4);
  EXPECT_EQ(next.m_bDisplayHighResThumb, 1);
  // Values the environment dialog owns are not part of the exit write-back.
  EXPECT_FALSE(CProfile::HasValue(ProfileScope::User, kSettings, QStringLiteral("JPEG_COMPRESS_JPEGQ")));
}
