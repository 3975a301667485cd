#include <gtest/gtest.h>

#include <QtEndian>

#include "platform/profile.h"
#include "settings/appstate.h"
#include "testsupport.h"

namespace {

const QString kSettings = QStringLiteral("Settings");

// Each test starts from an empty "Settings" section and its own application state.
class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override { EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, kSettings)); }
  void TearDown() override { EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, kSettings)); }
  void Store(const char* key, int value) { EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, QLatin1String(key), value)); }
  void StoreBinary(const char* key, const QByteArray& v) {
    EXPECT_TRUE(CProfile::WriteBinary(ProfileScope::User, kSettings, QLatin1String(key), v));
  }
  CAppStateScope scope;
  CAppState& app = scope.state();
};

int StoredInt(const char* key) { return CProfile::GetProfileInt(kSettings, QLatin1String(key), -12345); }

QByteArray Ints(std::initializer_list<int32_t> values) {
  QByteArray b;
  for (int32_t v : values) {
    char le[4];
    qToLittleEndian<int32_t>(v, le);
    b.append(le, 4);
  }
  return b;
}

QByteArray Int32(int32_t v) {
  QByteArray b(4, '\0');
  qToLittleEndian<int32_t>(v, b.data());
  return b;
}

}  // namespace

TEST_F(AppStateTest, DefaultsWhenNothingIsStored) {
  app.LoadSettings();
  EXPECT_EQ(app.m_nTiffCompression, 5);
  EXPECT_EQ(app.m_nTiffCompressionGray, 3);
  EXPECT_EQ(app.m_nTiffCompressionIndex, 1);
  EXPECT_EQ(app.m_nPdfCompressionGray, 1);
  EXPECT_EQ(app.m_nJpegQuality, 60);
  EXPECT_EQ(app.m_bTiffByteOrderIntel, 1);
  EXPECT_EQ(app.m_nReleaseTime, 5);
  EXPECT_EQ(app.m_nActionModeSpeed, 1);
  EXPECT_EQ(app.m_nImgDotRemovalBR, 3);
  EXPECT_EQ(app.m_nBaseResolution, 400);
  EXPECT_EQ(app.m_bXdwCompatibleV6, 1);
  // A default record exists even without "defaultPrefSets".
  ASSERT_TRUE(app.m_pDefaultScanParam);
  EXPECT_EQ(app.m_pDefaultScanParam->resolution, 400);
  EXPECT_EQ(app.m_xdwPref.paperWidthMm, 297);
  EXPECT_EQ(app.m_xdwPref.paperHeightMm, 420);
  EXPECT_EQ(app.m_scannerInfo.maxResolution, 600);
}

TEST_F(AppStateTest, LoadRulesOfTheSettingsValues) {
  struct Case {
    const char* key;
    int stored;
    int CAppState::*member;
    int expect;
  };
  const Case cases[] = {
      {"JPEG_COMPRESS_JPEGQ", 50, &CAppState::m_nJpegQuality, 60},
      {"JPEG_COMPRESS_JPEGQ", 80, &CAppState::m_nJpegQuality, 80},
      {"TIFF_COMPRESSIONTYPE", -1, &CAppState::m_nTiffCompression, 5},
      {"TIFF_COMPRESSIONTYPE", 9, &CAppState::m_nTiffCompression, 5},
      {"TIFF_COMPRESSIONTYPE", 2, &CAppState::m_nTiffCompression, 2},
      {"TIFF_COMPRESSIONTYPE_GRAY", 4, &CAppState::m_nTiffCompressionGray, 3},
      {"TIFF_COMPRESSIONTYPE_INDEX", 7, &CAppState::m_nTiffCompressionIndex, 1},
      {"PDF_COMPRESSIONTYPE", 3, &CAppState::m_nPdfCompression, 0},
      {"PDF_COMPRESSIONTYPE_GRAY", -4, &CAppState::m_nPdfCompressionGray, 1},
      {"PDF_COMPRESSIONTYPE_INDEX", 1, &CAppState::m_nPdfCompressionIndex, 0},
      {"XDW_COMPRESSIONTYPE_GRAY", 1, &CAppState::m_nXdwCompressionGray, 0},
      {"SAVE_DOCTYPE", 2, &CAppState::m_nSaveDocType, 2},
      {"SAVE_DOCTYPE", 17, &CAppState::m_nSaveDocType, 0},
      {"imgDotRemovalGC_", 2, &CAppState::m_nImgDotRemovalGC, 2},
      {"SelectALLFnameInMultiPagemode", 1, &CAppState::m_bSelectAllFnameInMultiPageMode, 1},
  };
  for (const Case& c : cases) {
    Store(c.key, c.stored);
    app.LoadSettings();
    EXPECT_EQ(app.*c.member, c.expect) << c.key << " stored as " << c.stored;
    EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, kSettings, QLatin1String(c.key)));
  }
  Store("ENABLEFTPPRINT", 1);  // an atomic: the LPR worker reads it
  Store("imgQualityFilterType8", 1);
  app.LoadSettings();
  EXPECT_EQ(app.m_bEnableLprPrint, 1);
  EXPECT_EQ(app.m_imgQualityFilterType[7], 1);
  EXPECT_EQ(app.m_imgQualityFilterType[0], 0);
}

TEST_F(AppStateTest, XdwAvailabilityDecidesTheSaveFormat) {
  Store("SAVE_DOCTYPE", 3);
  app.LoadSettings();
  app.ApplyXdwAvailability(1, 1);
  EXPECT_EQ(app.m_nSaveDocType, 3);
  EXPECT_EQ(CScanParam(app).outputFormat, 3);

  app.LoadSettings();
  app.ApplyXdwAvailability(0, 0);
  EXPECT_EQ(app.m_nSaveDocType, 0);
  EXPECT_EQ(CScanParam(app).outputFormat, 0);
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, QStringLiteral("SAVE_DOCTYPE"), -1), 3) << "not written back here";
}

TEST_F(AppStateTest, BaseResolutionIsReadAtItsFixedLength) {
  const struct { QByteArray stored; int expect; } cases[] = {
      {Int32(300), 300},
      {Int32(600) + QByteArray("xx"), 400},  // longer: no value of this program, ignored
      {QByteArray("\x01\x02", 2), 400},      // shorter: ignored
      {Int32(0), 400},                       // would divide by zero
      {Int32(-400), 400},
  };
  for (const auto& c : cases) {
    StoreBinary("baseResolution", c.stored);
    app.LoadSettings();
    EXPECT_EQ(app.m_nBaseResolution, c.expect) << c.stored.toHex().constData();
  }
}

TEST_F(AppStateTest, DefaultRecordIsStoredAndReloaded) {
  CScanParam doc(app);
  doc.resolution = 250;
  doc.colorMode = 5;
  doc.reserved[3] = 7;
  ASSERT_TRUE(app.SaveDefaultScanParams(doc));
  ASSERT_TRUE(app.m_pDefaultScanParam);
  EXPECT_EQ(app.m_pDefaultScanParam->SaveBlock(), doc.SaveBlock());

  const auto stored = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("defaultPrefSets"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, doc.SaveBlock());

  CAppStateScope fresh;
  fresh.state().LoadSettings();
  EXPECT_EQ(fresh.state().m_pDefaultScanParam->SaveBlock(), doc.SaveBlock());
  CScanParam next;  // new records start from the default record
  EXPECT_EQ(next.resolution, 250);
  EXPECT_EQ(next.colorMode, 5);
}

TEST_F(AppStateTest, DefaultRecordIsRefusedUnlessWholeAndClampedWhenHostile) {
  CScanParam doc(app);
  doc.resolution = 300;
  const QByteArray good = doc.SaveBlock();

  StoreBinary("defaultPrefSets", good.left(1827));
  app.LoadSettings();
  EXPECT_EQ(app.m_pDefaultScanParam->resolution, 400) << "short value ignored";

  StoreBinary("defaultPrefSets", good + QByteArray(1, '\0'));
  app.LoadSettings();
  EXPECT_EQ(app.m_pDefaultScanParam->resolution, 400) << "long value ignored";

  QByteArray wrongMagic = good;
  wrongMagic[1] = 0x61;
  StoreBinary("defaultPrefSets", wrongMagic);
  app.LoadSettings();
  EXPECT_EQ(app.m_pDefaultScanParam->resolution, 400) << "wrong magic ignored";

  QByteArray hostile = good;
  qToLittleEndian<int32_t>(0, hostile.data() + 120);     // resolution
  qToLittleEndian<int32_t>(9000, hostile.data() + 88);   // specifiedSize
  StoreBinary("defaultPrefSets", hostile);
  app.LoadSettings();
  EXPECT_EQ(app.m_pDefaultScanParam->resolution, 100);
  EXPECT_EQ(app.m_pDefaultScanParam->specifiedSize, 76);
}

TEST_F(AppStateTest, RunStateAndLprJobAreSharedAcrossThreads) {
  // The process-wide accessor reaches the installed state.
  EXPECT_EQ(&theAppState(), &app);
  theAppState().m_bScanning = 1;
  EXPECT_EQ(app.m_bScanning.load(), 1);
  EXPECT_EQ(app.LprCurrentJob(), QStringLiteral(" "));
  app.SetLprCurrentJob(QStringLiteral("job1"));
  EXPECT_EQ(theAppState().LprCurrentJob(), QStringLiteral("job1"));
}

TEST_F(AppStateTest, DefaultsOfTheShellValues) {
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
  EXPECT_EQ(StoredInt("openPrefWithCSVoption"), 0);
  EXPECT_EQ(StoredInt("CreateTIFFMultipageOnScanEnd"), 0);
  EXPECT_EQ(StoredInt("EnableShrinkPrint"), 1);
}

TEST_F(AppStateTest, StoredValuesAndTheirRules) {
  Store("openPrefWithCSVoption", 1);
  Store("nCompressionLeve", 0x1234);
  Store("EnableShrinkPrint", 0);
  Store("TIFF_COMPRESSIONTYPE", -1);
  Store("JPEG_COMPRESS_JPEGQ", 50);
  Store("PDF_COMPRESSIONTYPE", 7);
  EXPECT_TRUE(CProfile::WriteProfileString(kSettings, QStringLiteral("CSV_CAT_STRING"), QStringLiteral("_")));
  app.LoadSettings();
  EXPECT_EQ(StoredInt("openPrefWithCSVoption"), 1);  // a stored value is never overwritten
  EXPECT_EQ(app.m_nCompressionLevel, 0x34);
  EXPECT_EQ(app.m_bEnableShrinkPrint, 0);
  EXPECT_EQ(app.m_nTiffCompression, 5);  // -1 is above 5 when compared unsigned
  EXPECT_EQ(app.m_nJpegQuality, 60);
  EXPECT_EQ(app.m_nPdfCompression, 0);
  EXPECT_EQ(app.m_strCsvCatString, QStringLiteral("_"));
}

TEST_F(AppStateTest, BinaryValuesAreTakenOnlyAtTheirExactLength) {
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
    EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, kSettings));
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

TEST_F(AppStateTest, ExitWriteBackRoundTrips) {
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

TEST_F(AppStateTest, ExitKeepsWhatAnotherProcessWroteMeanwhile) {
  app.LoadSettings();  // a long command-line run starts
  // Meanwhile the GUI's settings dialogs write two values the exit also knows.
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, QStringLiteral("StrpatOnScan"), 1));
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, QStringLiteral("imgDotRemovalBR_"), 0));
  app.m_nTrimImageFrameWidth = 30;  // what this process changed itself
  ASSERT_TRUE(app.WriteBackExitSettings());
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, QStringLiteral("StrpatOnScan"), -1), 1);
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, QStringLiteral("imgDotRemovalBR_"), -1), 0);
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, QStringLiteral("TRIM_IMAGE_FRAME_WIDTH"), -1), 30);
}
