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
  void SetUp() override { CProfile::DeleteSection(ProfileScope::User, kSettings); }
  void TearDown() override { CProfile::DeleteSection(ProfileScope::User, kSettings); }
  void Store(const char* key, int value) { CProfile::WriteProfileInt(kSettings, QLatin1String(key), value); }
  void StoreBinary(const char* key, const QByteArray& v) {
    CProfile::WriteBinary(ProfileScope::User, kSettings, QLatin1String(key), v);
  }
  CAppStateScope scope;
  CAppState& app = scope.state();
};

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
    CProfile::DeleteValue(ProfileScope::User, kSettings, QLatin1String(c.key));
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
