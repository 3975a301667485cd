#include <gtest/gtest.h>

#include <QDir>
#include <QtEndian>
#include <cstring>
#include <limits>

#include "platform/codepage.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "settings/appstate.h"
#include "settings/scanparam.h"
#include "testsupport.h"

namespace {

int32_t I32At(const QByteArray& b, int off) { return qFromLittleEndian<int32_t>(b.constData() + off); }

void PutI32(QByteArray& b, int off, int32_t v) { qToLittleEndian<int32_t>(v, b.data() + off); }

// The default block as the file format has it, built from offsets alone: every non-zero field
// of a new record, everything else zero. outputFolder (1568..1827) is checked separately.
QByteArray GoldenDefaultBlock() {
  QByteArray b(1828, '\0');
  struct Field { int offset; int32_t value; };
  const Field fields[] = {
      {0, 0x6000}, {4, 0xAA55},   // magic words
      {12, 1},                    // previewEachPage
      {68, 1000},                 // nameCount
      {96, 841}, {100, 1189},     // freeWidth, freeLength (row 0 of the size table)
      {120, 400},                 // resolution
      {128, 1},                   // startMethod
      {464, 128}, {468, 128},     // blackDensity, redDensity
      {400, 1},                   // redScanColor: red only
      {472 + 4, 1},               // lpr.commonCopies
  };
  for (const Field& f : fields) PutI32(b, f.offset, f.value);
  // scale 100.0 as IEEE float64 at 112
  const QByteArray hundred("\x00\x00\x00\x00\x00\x00\x59\x40", 8);
  std::memcpy(b.data() + 112, hundred.constData(), 8);
  // The four quality groups at 140, 184, 228, 272: {0, 20, 4, 128, 0, 3, 0, 0, 0, 2, 2}.
  const int32_t group[11] = {0, 20, 4, 128, 0, 3, 0, 0, 0, 2, 2};
  for (int g = 0; g < 4; ++g)
    for (int i = 0; i < 11; ++i) PutI32(b, 140 + 44 * g + 4 * i, group[i]);
  // colorDensity and colorDensityFull: 5 each.
  for (int i = 0; i < 16; ++i) PutI32(b, 336 + 4 * i, 5);
  return b;
}

}  // namespace

TEST(ScanParamBlock, DefaultRecordMatchesTheGoldenImageFieldByField) {
  CAppStateScope scope;
  scope.state().m_nSaveDocType = 2;
  CScanParam p;
  const QByteArray block = p.SaveBlock();
  ASSERT_EQ(block.size(), 1828);

  QByteArray golden = GoldenDefaultBlock();
  PutI32(golden, 20, 2);  // outputFormat follows the application's save format
  for (int off = 0; off < 1568; off += 4)
    EXPECT_EQ(I32At(block, off), I32At(golden, off)) << "word at offset " << off;

  // outputFolder: the documents folder (made when missing), terminated, zero-filled.
  const QString folder = cp932::ReadField(block.constData() + 1568, 260);
  EXPECT_FALSE(folder.isEmpty());
  EXPECT_TRUE(QDir(folder).exists());
  const qsizetype len = cp932::ByteLength(folder);
  EXPECT_EQ(block.mid(1568 + len), QByteArray(260 - len, '\0'));
  EXPECT_EQ(p.IsModified(), 0);
}

TEST(ScanParamBlock, FieldsLandAtTheirOffsets) {
  // Guards the codec's offsets for the fields the defaults leave at zero.
  CAppStateScope scope;
  CScanParam p;
  p.readMode = 2;
  p.rotatePerSize[2] = 0xE4924924u;
  p.currentRow = 7;
  p.specifiedSize = 61;
  p.saveSizeIndex = 42;
  p.startX = -500;
  p.quality[3].contrast = 4;
  p.eraseRight = 50;
  p.colorCut[7] = 1;
  p.lpr.rows[2].copies[4] = 3;
  p.lpr.rows[2].server = 9;
  p.lpr.rows[0].server = 8;
  p.synchroCut = 1;
  p.reserved[0] = 0xAB;
  p.reserved[991] = 0xCD;
  const QByteArray b = p.SaveBlock();
  struct Case { int offset; int32_t value; };
  const Case cases[] = {{8, 2},     {52, int32_t(0xE4924924u)}, {64, 7},   {88, 61},  {92, 42},
                        {104, -500}, {272 + 40, 4},             {332, 50}, {460, 1},  {472 + 88, 3},
                        {472 + 96, 9}, {472 + 40, 8},          {572, 1}};
  for (const Case& c : cases) EXPECT_EQ(I32At(b, c.offset), c.value) << "offset " << c.offset;
  EXPECT_EQ(uint8_t(b[576]), 0xAB);
  EXPECT_EQ(uint8_t(b[1567]), 0xCD);
}

TEST(ScanParamFile, SaveThenLoadIsByteIdenticalAndUnmodified) {
  CAppStateScope scope;
  const QString dir = MakeTestDir("roundtrip");
  CScanParam p;
  p.colorMode = 5;
  p.scale = 141.42;
  p.reserved[10] = 0x5A;  // reserved bytes travel unchanged
  // "No server" (a server combo that showed nothing) must not come back as the first printer.
  p.lpr.commonServer = -1;
  p.lpr.rows[1].server = -1;
  ASSERT_TRUE(p.SetOutputFolder(QStringLiteral("/data/図面表～")));
  const QString path = dir + "/a.qz6";
  ASSERT_TRUE(p.SaveToFile(path));
  EXPECT_EQ(p.IsModified(), 0);
  EXPECT_EQ(ReadAll(path), p.SaveBlock());

  CScanParam q;
  ASSERT_TRUE(q.LoadFromFile(path));
  EXPECT_EQ(q.SaveBlock(), p.SaveBlock());
  EXPECT_EQ(q.IsModified(), 0);
  EXPECT_EQ(q.OutputFolder(), QStringLiteral("/data/図面表～"));
}

TEST(ScanParamFile, LoadFailures) {
  CAppStateScope scope;
  const QString dir = MakeTestDir("loadfail");
  CScanParam p;
  const QByteArray before = p.SaveBlock();

  // Missing file: false and nothing changed.
  EXPECT_FALSE(p.LoadFromFile(dir + "/missing.qz6"));
  EXPECT_EQ(p.SaveBlock(), before);

  // Wrong magic: false, but the file's bytes are in the block and in the saved copy.
  QByteArray wrong = before;
  PutI32(wrong, 0, 0x6001);
  PutI32(wrong, 124, 3);
  WriteAll(dir + "/wrong.qz6", wrong);
  EXPECT_FALSE(p.LoadFromFile(dir + "/wrong.qz6"));
  EXPECT_EQ(p.magic, 0x6001);
  EXPECT_EQ(p.readSpeed, 3);
  EXPECT_EQ(p.IsModified(), 0);

  // A truncated block is refused even with the right magic words.
  CScanParam r;
  QByteArray shortBlock = r.SaveBlock().left(600);
  PutI32(shortBlock, 136, 4);
  WriteAll(dir + "/short.qz6", shortBlock);
  EXPECT_FALSE(r.LoadFromFile(dir + "/short.qz6"));
  EXPECT_EQ(r.colorMode, 4);

  // A file another owner holds is neither read nor replaced.
  CScanParam s;
  ASSERT_TRUE(s.SaveToFile(dir + "/held.qz6"));
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(dir + "/held.qz6"));
  s.resolution = 200;
  EXPECT_FALSE(s.LoadFromFile(dir + "/held.qz6"));
  EXPECT_EQ(s.resolution, 200);
  EXPECT_FALSE(s.SaveToFile(dir + "/held.qz6"));
  EXPECT_EQ(s.IsModified(), 1);
}

TEST(ScanParamFile, FailedSaveKeepsTheOldFileAndTheModifiedState) {
  CAppStateScope scope;
  const QString dir = MakeTestDir("savefail");
  const QString path = dir + "/keep.qz6";
  CScanParam p;
  ASSERT_TRUE(p.SaveToFile(path));
  const QByteArray good = ReadAll(path);

  p.resolution = 200;
  CAtomicFile::SetFaultAfterBytesForTests(100);
  EXPECT_FALSE(p.SaveToFile(path));
  CAtomicFile::SetFaultAfterBytesForTests(-1);
  EXPECT_EQ(ReadAll(path), good);
  EXPECT_EQ(p.IsModified(), 1);
  EXPECT_FALSE(p.SaveToFile(dir + "/no/such/folder/x.qz6"));
}

TEST(ScanParamModified, TracksTheBlockOnly) {
  CAppStateScope scope;
  CScanParam p;
  p.fileNames << QStringLiteral("a") << QStringLiteral("b");
  p.secondNames << QStringLiteral("m");
  EXPECT_EQ(p.IsModified(), 0) << "name lists are not compared";
  p.reserved[991] = 1;
  EXPECT_EQ(p.IsModified(), 1) << "every word of the block counts";
  p.reserved[991] = 0;
  p.scale = 100.5;
  EXPECT_EQ(p.IsModified(), 1);
  p.MarkSaved();
  EXPECT_EQ(p.IsModified(), 0);

  // A copy starts from the defaults as its saved state and takes only the block.
  CScanParam copy(p);
  EXPECT_EQ(copy.SaveBlock(), p.SaveBlock());
  EXPECT_EQ(copy.IsModified(), 1);
  EXPECT_TRUE(copy.fileNames.isEmpty());
  CScanParam plain;
  CScanParam plainCopy(plain);
  EXPECT_EQ(plainCopy.IsModified(), 0);
}

TEST(ScanParamDefaults, ApplicationDefaultRecordAndSaveFormat) {
  CAppStateScope scope;
  CAppState& app = scope.state();
  CScanParam custom;
  custom.resolution = 300;
  custom.colorMode = 4;
  custom.outputFormat = 1;
  custom.saveSizeIndex = 5;
  app.m_pDefaultScanParam = std::make_unique<CScanParam>(custom);
  app.m_nSaveDocType = 3;

  CScanParam p;
  EXPECT_EQ(p.resolution, 300);
  EXPECT_EQ(p.colorMode, 4);
  EXPECT_EQ(p.outputFormat, 3) << "the output format always follows the save-format setting";
  EXPECT_EQ(p.IsModified(), 0);

  // Without the application default the built-in values come back; saveSizeIndex is not a
  // default and keeps its value.
  p.saveSizeIndex = 9;
  p.SetDefaults(false);
  EXPECT_EQ(p.resolution, 400);
  EXPECT_EQ(p.colorMode, 0);
  EXPECT_EQ(p.saveSizeIndex, 9);
}

TEST(ScanParamDefaults, DocumentsFolderTheFieldCannotHoldLeavesTheFolderEmpty) {
  CAppStateScope scope;
  const QByteArray home = qgetenv("HOME");
  struct Case {
    QString home;
    bool kept;
  } cases[] = {
      {MakeTestDir(QStringLiteral("表～")), true},
      {MakeTestDir(QStringLiteral("jos\u00e9")), false},   // a character code page 932 lacks
      {MakeTestDir(QStringLiteral("long")) + u'/' + QString(250, u'd'), false},  // longer than the field
  };
  for (const Case& c : cases) {
    qputenv("HOME", c.home.toUtf8());
    CScanParam p;
    EXPECT_EQ(p.OutputFolder(), c.kept ? UserDocumentsFolder() : QString()) << c.home.toStdString();
    // A folder the field cannot hold is refused and the one stored stays.
    ASSERT_TRUE(p.SetOutputFolder(QStringLiteral("/data/表")));
    EXPECT_FALSE(p.SetOutputFolder(QStringLiteral("/home/jos\u00e9/Documents")));
    EXPECT_EQ(p.OutputFolder(), QStringLiteral("/data/表"));
  }
  qputenv("HOME", home);
}

TEST(ScanParamAccess, ExtensionAndQualityGroupFollowTheirCodes) {
  CAppStateScope scope;
  CScanParam p;
  const struct { int32_t format; const char* ext; } exts[] = {
      {0, ".tif"}, {1, ".pdf"}, {2, ".jpg"}, {3, ".xdw"}, {7, ".tif"}, {-1, ".tif"}};
  for (const auto& c : exts) {
    p.outputFormat = c.format;
    EXPECT_EQ(p.GetExtension(), QString::fromLatin1(c.ext)) << c.format;
  }
  const struct { int32_t colorMode; int group; } groups[] = {
      {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 3}, {9, 0}, {-2, 0}};
  for (const auto& c : groups) {
    p.colorMode = c.colorMode;
    EXPECT_EQ(p.GetOriginalTypePtr(), &p.quality[c.group].originalType) << c.colorMode;
    EXPECT_EQ(p.GetBgMethodPtr(), &p.quality[c.group].bgMethod);
    EXPECT_EQ(p.GetBgLevelPtr(), &p.quality[c.group].bgLevelAuto);
    EXPECT_EQ(p.GetBgLevel2Ptr(), &p.quality[c.group].bgLevelManual);
  }
}

TEST(ScanParamHostile, IndexesCountsAndDivisorsAreClampedOnLoad) {
  CAppStateScope scope;
  const QString dir = MakeTestDir("hostile");
  CScanParam base;
  struct Case {
    const char* what;
    int offset;
    int32_t stored;
    int32_t (*read)(const CScanParam&);
    int32_t expect;
  };
  const Case cases[] = {
      {"specifiedSize high", 88, 500, [](const CScanParam& p) { return p.specifiedSize; }, 76},
      {"specifiedSize low", 88, -7, [](const CScanParam& p) { return p.specifiedSize; }, 0},
      {"specifiedSize none", 88, -1, [](const CScanParam& p) { return p.specifiedSize; }, -1},
      {"resolution zero", 120, 0, [](const CScanParam& p) { return p.resolution; }, 100},
      {"resolution huge", 120, 100000, [](const CScanParam& p) { return p.resolution; }, 600},
      {"nameCount negative", 68, -5, [](const CScanParam& p) { return p.nameCount; }, 0},
      {"nameCount huge", 68, 1 << 30, [](const CScanParam& p) { return p.nameCount; }, 9999},
      {"currentRow negative", 64, -1, [](const CScanParam& p) { return p.currentRow; }, 0},
      {"currentRow past names", 64, 5000, [](const CScanParam& p) { return p.currentRow; }, 1000},
      {"originalType", 140 + 44 * 2, 99, [](const CScanParam& p) { return p.quality[2].originalType; }, 7},
      {"bgMethod", 140 + 16, -3, [](const CScanParam& p) { return p.quality[0].bgMethod; }, 0},
      {"despeckleSize", 32, 30, [](const CScanParam& p) { return p.despeckleSize; }, 29},
      {"saveSizeIndex", 92, 43, [](const CScanParam& p) { return p.saveSizeIndex; }, 42},
      {"lpr server", 472 + 68, 100, [](const CScanParam& p) { return p.lpr.rows[1].server; }, 99},
      {"lpr server low", 472 + 8, -9, [](const CScanParam& p) { return p.lpr.commonServer; }, -1},
      {"freeWidth", 96, 0, [](const CScanParam& p) { return p.freeWidth; }, 100},
  };
  for (const Case& c : cases) {
    QByteArray block = base.SaveBlock();
    PutI32(block, c.offset, c.stored);
    const QString path = dir + "/case.qz6";
    WriteAll(path, block);
    CScanParam p;
    EXPECT_TRUE(p.LoadFromFile(path)) << c.what;
    EXPECT_EQ(c.read(p), c.expect) << c.what;
    EXPECT_EQ(p.IsModified(), 0) << c.what;
    // The raw-block constructor checks the same way.
    CScanParam q(block.constData());
    EXPECT_EQ(c.read(q), c.expect) << c.what;
  }
}

TEST(ScanParamHostile, ScaleAndUnterminatedFolderAreMadeSafe) {
  CAppStateScope scope;
  const struct { double stored; double expect; } scales[] = {
      {std::numeric_limits<double>::quiet_NaN(), 100.0},
      {std::numeric_limits<double>::infinity(), 100.0},
      {0.0, 25.0},
      {1e9, 400.0},
      {141.0, 141.0}};
  for (const auto& c : scales) {
    CScanParam p;
    p.scale = c.stored;
    CScanParam q(p.SaveBlock().constData());
    EXPECT_EQ(q.scale, c.expect) << c.stored;
  }

  // 260 bytes without a terminator whose last two bytes are one double-byte character (表):
  // the folder ends inside its field and the character is not split.
  CScanParam p;
  QByteArray block = p.SaveBlock();
  QByteArray folder(258, 'a');
  folder += QByteArray("\x95\x5C", 2);
  block.replace(1568, 260, folder);
  CScanParam q(block.constData());
  EXPECT_EQ(q.outputFolder[259], '\0');
  EXPECT_EQ(q.OutputFolder(), QString(258, u'a'));
}

TEST(ScanParamRotation, UniformSettingsAndTheCodeTheyAmountTo) {
  CAppStateScope scope;
  CScanParam p;
  for (int code = 0; code <= 3; ++code) {
    p.SetUniformRotation(code);
    EXPECT_EQ(p.RotationCodeOfPerSize(), code);
  }
  p.SetUniformRotation(3);
  EXPECT_EQ(p.rotatePerSize[2], 0xE4924924u);  // bits 30-31: free-size pages 270 degrees
  EXPECT_EQ(p.rotatePerSize[4], 0x04920924u);  // A860 A4 (group 4) is not set
  p.rotatePerSize[0] &= ~0x4u;  // JIS A0 no longer turned: not uniform any more
  EXPECT_EQ(p.RotationCodeOfPerSize(), 4);
  p.SetUniformRotation(9);
  EXPECT_EQ(p.RotationCodeOfPerSize(), 4) << "other codes leave the words alone";
}
