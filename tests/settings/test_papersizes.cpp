#include <gtest/gtest.h>

#include <QtEndian>

#include "platform/profile.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/papersizes.h"
#include "settings/scannerinfo.h"
#include "settings/scanparam.h"

namespace {

class PaperSizeTest : public ::testing::Test {
 protected:
  CAppStateScope scope;
  CAppState& app = scope.state();
  const StandardSizeTable& table = app.m_standardSizes;

  // A record in the given reading mode, size mode and series (standard and synchro alike).
  CScanParam Params(int readMode, int sizeMode, int series, int specified = 0) {
    CScanParam p(app);
    p.readMode = readMode;
    p.sizeMode = sizeMode;
    p.standardSeries = series;
    p.synchroSeries = series;
    p.specifiedSize = specified;
    return p;
  }
};

}  // namespace

TEST_F(PaperSizeTest, BuiltInRowsCarryAllThreeUnits) {
  struct Row { int row, wMm, hMm, wDots, hDots, w01, h01; };
  const Row rows[] = {
      {0, 841, 1189, 13244, 18724, 8410, 11890},
      {8, 297, 210, 4677, 3307, 2970, 2100},
      {30, 312, 441, 4921, 6944, 3125, 4400},   // own 0.1 mm values
      {32, 882, 626, 13888, 9856, 8820, 6260},  // landscape not the transposed portrait
      {35, 312, 220, 4921, 3464, 3125, 2200},
      {44, 310, 218, 4881, 3433, 3100, 2180},
      {51, 435, 310, 6850, 4882, 4350, 3100},
      {52, 864, 1118, 13600, 17600, 8636, 11176},
      {56, 216, 279, 3400, 4400, 2159, 2794},
      {76, 381, 267, 6000, 4200, 3810, 2667},
  };
  for (const Row& r : rows) {
    const standardSizeRec& s = table[r.row];
    EXPECT_EQ(s.widthMm, r.wMm) << r.row;
    EXPECT_EQ(s.heightMm, r.hMm) << r.row;
    EXPECT_EQ(s.widthDots, r.wDots) << r.row;
    EXPECT_EQ(s.heightDots, r.hDots) << r.row;
    EXPECT_EQ(s.width01mm, r.w01) << r.row;
    EXPECT_EQ(s.height01mm, r.h01) << r.row;
  }
  // Every row: millimetres are the nearest whole millimetre of the dots; no corrections.
  for (int i = 0; i < kStandardSizeCount; ++i) {
    EXPECT_EQ(table[i].widthMm, static_cast<int>(table[i].widthDots * 25.4 / 400 + 0.5)) << i;
    EXPECT_EQ(table[i].heightMm, static_cast<int>(table[i].heightDots * 25.4 / 400 + 0.5)) << i;
    for (int16_t c : table[i].corr) EXPECT_EQ(c, 0);
  }
}

TEST_F(PaperSizeTest, PortraitCopyNamesAndSeriesAgree) {
  const int portraitRows[kPortraitSizeCount] = {0,  1,  2,  3,  4,  9,  10, 11, 12, 13, 18, 19, 20, 21, 22,
                                                27, 28, 29, 30, 31, 36, 37, 38, 39, 40, 45, 46, 47, 48, 52,
                                                53, 54, 55, 56, 61, 62, 63, 64, 65, 70, 71, 72, 73};
  for (int i = 0; i < kPortraitSizeCount; ++i) {
    EXPECT_EQ(PortraitRowOfIndex(i), portraitRows[i]);
    EXPECT_EQ(app.m_standardSizesBuiltIn[i], table[portraitRows[i]]) << i;
  }
  EXPECT_EQ(PortraitRowOfIndex(43), -1);

  // Each series' portrait rows are named "…縦", its landscape rows "…横", with a landscape row
  // of the same size as the portrait row it belongs to.
  for (int code = 0; code < kSizeSeriesCount; ++code) {
    const SizeSeries* s = GetSizeSeries(code);
    ASSERT_TRUE(s);
    for (int row = s->firstPortrait; row <= s->lastRow(); ++row) {
      const QString name = GetSizeName(row);
      const bool portrait = row <= s->lastPortrait();
      EXPECT_TRUE(name.endsWith(portrait ? u'縦' : u'横')) << row << " " << name.toStdString();
      EXPECT_EQ(GetSizeName(PortraitRowOf(row)).chopped(1), name.chopped(1)) << row;
    }
  }
  EXPECT_EQ(GetSizeSeries(9), nullptr);
  EXPECT_EQ(GetSizeSeries(-1), nullptr);
  const struct { int row, id; const char* name; } names[] = {
      {0, 33001, "JIS-A0縦"}, {44, 33045, "特A870-A4横"}, {45, 33072, "特A860-A0縦"},
      {49, 33077, "特A860-A1横"}, {52, 33046, "E-ANSI縦"}, {76, 33070, "B-Arch30横"}};
  for (const auto& n : names) {
    EXPECT_EQ(GetSizeNameId(n.row), n.id);
    EXPECT_EQ(GetSizeName(n.row), QString::fromUtf8(n.name));
  }
  EXPECT_EQ(LoadStringRes(kSynchroNameStringId), QStringLiteral("シンクロ"));
}

TEST_F(PaperSizeTest, StoredTableIsAcceptedOnlyAtItsSizeWithItsMagic) {
  StandardSizeTable edited = table;
  edited[5].corr[0] = -12;
  edited[76].height01mm = 2668;
  const QByteArray stored = EncodeSheetSizeTable(edited);
  ASSERT_EQ(stored.size(), 2468);
  EXPECT_EQ(qFromLittleEndian<int32_t>(stored.constData()), 129);
  // Row 5 at 4 + 5 * 32: corr[0] at +16 as int16.
  EXPECT_EQ(qFromLittleEndian<int16_t>(stored.constData() + 4 + 5 * 32 + 16), -12);

  QByteArray wrongMagic = stored;
  qToLittleEndian<int32_t>(128, wrongMagic.data());
  const QByteArray refused[] = {wrongMagic, stored.left(2467), stored + QByteArray(1, '\0'), QByteArray()};
  for (const QByteArray& r : refused) {
    StandardSizeTable t = table;
    EXPECT_FALSE(DecodeSheetSizeTable(r, t)) << r.size();
    EXPECT_EQ(t, table);
  }
  StandardSizeTable t = table;
  ASSERT_TRUE(DecodeSheetSizeTable(stored, t));
  EXPECT_EQ(t, edited);

  // Through the profile: the correction command's write, then a later start's load.
  app.m_standardSizes = edited;
  app.m_nBaseResolution = 300;
  ASSERT_TRUE(app.SaveStandardSizes());
  CAppStateScope later;
  later.state().LoadSettings();
  EXPECT_EQ(later.state().m_standardSizes, edited);
  EXPECT_EQ(later.state().m_nBaseResolution, 300);
  EXPECT_EQ(later.state().m_standardSizesBuiltIn[1], table[1]) << "the built-in copy stays";
}

TEST_F(PaperSizeTest, FindStandardSizeMatchesWidthAndLength) {
  struct Case {
    const char* what;
    int readMode, sizeMode, series, specified;
    int w01, l01;
    int row;
  };
  const Case cases[] = {
      {"JIS A1 in its series", 0, 0, 0, 0, 5947, 8413, 1},
      {"landscape row of the series", 0, 0, 0, 0, 8419, 5940, 5},
      {"A880 A1 landscape as it stands", 0, 0, 3, 0, 8825, 6260, 32},
      {"specified size wins", 0, 2, 0, 61, 5947, 8413, 61},
      {"no specified size: whole table", 0, 2, 0, -1, 5947, 8413, 1},
      {"another series' size: whole table", 0, 0, 6, 0, 2570, 3640, 12},
      {"invalid series: whole table", 0, 0, 12, 0, 2100, 2970, 4},
      {"free size: near match within 1 mm", 0, 3, 0, 0, 2111, 2981, 4},
      {"2 mm off: none", 0, 3, 0, 0, 2120, 2970, -1},
      {"copy mode: 2 mm off matches", 1, 0, 0, 0, 5960, 8430, 1},
      {"copy mode: 3 mm off does not", 1, 0, 0, 0, 5970, 8410, -1},
  };
  for (const Case& c : cases) {
    QString name = QStringLiteral("old");
    int row = 99;
    const bool found = FindStandardSize(Params(c.readMode, c.sizeMode, c.series, c.specified), c.w01, c.l01, name, row);
    EXPECT_EQ(row, c.row) << c.what;
    EXPECT_EQ(found, c.row != -1) << c.what;
    EXPECT_EQ(name, c.row >= 0 ? GetSizeName(c.row) : QString()) << c.what;
  }
}

TEST_F(PaperSizeTest, FindStandardSizeByWidthNamesTheSynchroSize) {
  struct Case {
    const char* what;
    int readMode, sizeMode, series;
    int w01;
    int row;
    const char* name;
  };
  const Case cases[] = {
      {"JIS A1 synchro", 0, 1, 0, 5947, 1, "JIS-A1シンクロ"},
      {"series search looks at portrait widths", 0, 1, 1, 7280, 9, "JIS-B1シンクロ"},
      {"whole table, exact before near", 0, 3, 0, 3110, 39, "特A870-A3シンクロ"},
      {"copy mode tolerance", 1, 1, 0, 8430, 0, "JIS-A0シンクロ"},
      {"no width matches", 0, 1, 0, 1000, -1, "シンクロ"},
  };
  for (const Case& c : cases) {
    QString name = QStringLiteral(">");
    int row = 99;
    EXPECT_EQ(FindStandardSizeByWidth(Params(c.readMode, c.sizeMode, c.series), c.w01, name, row), c.row != -1)
        << c.what;
    EXPECT_EQ(row, c.row) << c.what;
    EXPECT_EQ(name, QStringLiteral(">") + QString::fromUtf8(c.name)) << c.what << " appends";
  }
}

TEST_F(PaperSizeTest, MatchStandardWidthSnapsToTheSeries) {
  struct Case { int sizeMode, series, w, margin, mm, mm01; };
  const Case cases[] = {
      {0, 0, 597, 5, 594, 5940},   // within the margin
      {0, 0, 603, 5, 841, 8410},   // between A0 and A1 beyond the margin: the larger
      {0, 0, 900, 5, 841, 8410},   // wider than A0
      {0, 0, 150, 5, 210, 2100},   // narrower than all: the narrowest
      {0, 0, 603, 10, 594, 5940},  // a wider margin takes it
      {0, 5, 871, 5, 871, 8710},   // A860 A1 landscape width
      {0, 5, 867, 5, 871, 8710},
      {0, 5, 876, 5, 860, 8600},
      {1, 6, 560, 5, 559, 5588},   // synchro mode reads the synchro series
      {0, 3, 313, 1, 312, 3125},   // A880 A3: own 0.1 mm width
      {0, 42, 1000, 5, 841, 8410}, // invalid series: row 0 alone
  };
  for (const Case& c : cases) {
    CScanParam p = Params(0, c.sizeMode, c.sizeMode == 1 ? 0 : c.series);
    p.synchroSeries = c.sizeMode == 1 ? c.series : 0;
    int mm = -1, mm01 = -1;
    p.MatchStandardWidth(c.w, mm, mm01, c.margin);
    EXPECT_EQ(mm, c.mm) << "series " << c.series << " width " << c.w;
    EXPECT_EQ(mm01, c.mm01) << "series " << c.series << " width " << c.w;
  }
}

TEST_F(PaperSizeTest, WidthSnapReadsTheInstallationMarginAtEachCall) {
  const CScanParam p = Params(0, 0, 0);
  int mm = 0, mm01 = 0;
  EXPECT_TRUE(CProfile::WriteString(ProfileScope::System, QString(), QStringLiteral("sheetsizeMargin"), QStringLiteral("10")));
  p.MatchStandardWidth(603, mm, mm01);
  EXPECT_EQ(mm, 594);
  EXPECT_TRUE(CProfile::WriteString(ProfileScope::System, QString(), QStringLiteral("sheetsizeMargin"), QStringLiteral("5")));
  p.MatchStandardWidth(603, mm, mm01);
  EXPECT_EQ(mm, 841);
}

TEST_F(PaperSizeTest, StandardLengthsOfAWidth) {
  struct Case { int series, w, len1, len2, len1_01, len2_01; };
  const Case cases[] = {
      {0, 594, 841, 420, 8410, 4200},
      {0, 595, 841, 420, 8410, 4200},  // within 1 mm
      {0, 210, 297, 297, 2970, 2970},  // smallest size: its own length twice
      {5, 871, 620, 620, 6200, 6200},
      {3, 312, 441, 220, 4400, 2200},  // A880 A3: own 0.1 mm values
  };
  for (const Case& c : cases) {
    CScanParam p = Params(0, 1, c.series);
    p.synchroSeries = 7;  // lengths always follow the standard series
    int l1 = 0, l2 = 0, l1_01 = 0, l2_01 = 0;
    p.GetStandardLengths(c.w, l1, l2, l1_01, l2_01);
    EXPECT_EQ(l1, c.len1) << c.series << "/" << c.w;
    EXPECT_EQ(l2, c.len2) << c.series << "/" << c.w;
    EXPECT_EQ(l1_01, c.len1_01) << c.series << "/" << c.w;
    EXPECT_EQ(l2_01, c.len2_01) << c.series << "/" << c.w;
  }
  int l1 = -7, l2 = -7, l1_01 = -7, l2_01 = -7;
  Params(0, 0, 0).GetStandardLengths(700, l1, l2, l1_01, l2_01);
  Params(0, 0, 99).GetStandardLengths(594, l1, l2, l1_01, l2_01);
  EXPECT_EQ(l1, -7) << "no such width: outputs unchanged";
  EXPECT_EQ(l2_01, -7);
}

TEST_F(PaperSizeTest, SizeCandidatesOfTheSelectedSeries) {
  std::array<SizeCandidate, kMaxSizeCandidates> out{};
  ASSERT_EQ(Params(0, 0, 0).GetSizeCandidates(out), 9);
  EXPECT_EQ(out[0].width01mm, 8410);
  EXPECT_EQ(out[0].length01mm, 11890);
  EXPECT_EQ(out[0].length01mmAgain, 11890);
  EXPECT_EQ(out[8].width01mm, 2970);  // A4 landscape, the last row of the series
  EXPECT_EQ(out[8].length01mm, 2100);

  // Candidates are whole millimetres times ten, not the stored 0.1 mm values.
  ASSERT_EQ(Params(0, 3, 3).GetSizeCandidates(out), 9);
  EXPECT_EQ(out[3].width01mm, 3120);

  ASSERT_EQ(Params(0, 0, 5).GetSizeCandidates(out), 7);
  ASSERT_EQ(Params(0, 2, 0, 52).GetSizeCandidates(out), 1);
  EXPECT_EQ(out[0].width01mm, 8640);
  EXPECT_EQ(Params(0, 0, 9).GetSizeCandidates(out), 0);
  EXPECT_EQ(Params(0, 2, 0, -1).GetSizeCandidates(out), 0);
}

TEST_F(PaperSizeTest, LandscapeRowsTakeTheirPortraitCorrectionsTurned) {
  app.m_standardSizes[1].corr[0] = 1;
  app.m_standardSizes[1].corr[1] = 2;
  app.m_standardSizes[1].corr[2] = 3;
  app.m_standardSizes[1].corr[3] = 4;
  app.m_standardSizes[5].corr[0] = 99;  // a landscape row's own values are never read
  int w1 = 0, w2 = 0, l1 = 0, l2 = 0;
  ASSERT_TRUE(GetSizeCorrections(1, w1, w2, l1, l2));
  EXPECT_EQ((std::array{w1, w2, l1, l2}), (std::array{1, 2, 3, 4}));
  ASSERT_TRUE(GetSizeCorrections(5, w1, w2, l1, l2));
  EXPECT_EQ((std::array{w1, w2, l1, l2}), (std::array{3, 4, 2, 1}));
  EXPECT_FALSE(GetSizeCorrections(77, w1, w2, l1, l2));
  EXPECT_EQ(PortraitRowOf(49), 46);  // A860 A1 landscape
  EXPECT_EQ(PortraitRowOf(74), 71);
}

TEST_F(PaperSizeTest, ScannerLimitsAndTheirPaperList) {
  const CScannerInfo constructed;
  EXPECT_EQ(constructed.maxResolution, 2400);
  EXPECT_EQ(constructed.minResolution, 100);
  EXPECT_EQ(constructed.standardResolution, 400);
  EXPECT_EQ(constructed.maxWidthDots, 21600);
  EXPECT_EQ(constructed.maxLengthDots, 354330);
  EXPECT_TRUE(constructed.paperList.empty());
  EXPECT_EQ(app.m_scannerInfo.maxResolution, 600);
  EXPECT_EQ(app.m_scannerInfo.maxResolution2, 600);
  EXPECT_EQ(app.m_scannerInfo.minResolution, 100);

  // A paper list entry replaces the dots of the rows with its size code (rows 0..17 only).
  const StandardSizeTable before = app.m_standardSizes;
  app.m_sheetTable.rows.resize(20);
  app.m_scannerInfo.paperList.push_back({9, 9400, 13300});   // row 1, JIS A1
  app.m_scannerInfo.paperList.push_back({70, 5000, 3000});   // row 17, JIS B5 landscape
  app.m_scannerInfo.paperList.push_back({200, 1, 1});         // no row has it
  app.UpdateSizeTableFromScanner();
  EXPECT_EQ(app.m_standardSizes[1].widthDots, 9400);
  EXPECT_EQ(app.m_standardSizes[1].widthMm, 597);
  EXPECT_EQ(app.m_standardSizes[1].heightMm, 845);
  EXPECT_EQ(app.m_standardSizes[1].width01mm, before[1].width01mm);
  EXPECT_EQ(app.m_standardSizes[17].heightDots, 3000);
  EXPECT_EQ(app.m_sheetTable.rows[9].widthDots, 9400);
  EXPECT_EQ(app.m_sheetTable.rows[9].lengthDots, 13300);
  for (int row = 18; row < kStandardSizeCount; ++row) EXPECT_EQ(app.m_standardSizes[row], before[row]);
  EXPECT_EQ(GetScannerSizeCode(5), 73);
  EXPECT_EQ(GetScannerSizeCode(18), -1);
}
