// What a scanned page's size decides: its rotation code from the per-size words and the
// standard-size corrections that apply to it.

#include "scantestsupport.h"
#include "settings/papersizes.h"

namespace {

class PageSize : public ScanBench {
 protected:
  void SetUp() override {
    ScanBench::SetUp();
    m_session = MakeSession();
  }
  CScanParam& Param() { return m_owner.m_param; }
  // The current page is the standard row `row` of the application's table, in 0.1 mm.
  void PageOfRow(int row) {
    m_session->m_nPageWidth01mm = App().m_standardSizes[size_t(row)].widthMm * 10;
    m_session->m_nPageLength01mm = App().m_standardSizes[size_t(row)].heightMm * 10;
    m_session->m_nPageHeightPx = 1000;
  }
  std::unique_ptr<CUSBKORVEL> m_session;
};

// Each standard row reads one 3-bit group of one word; a landscape row shares the group of
// the portrait row of its size. {row, word, group}.
struct RowGroup {
  int row, word, group;
};
constexpr RowGroup kRowGroups[] = {
    {0, 0, 0},  {1, 0, 1},  {4, 0, 4},  {5, 0, 1},  {8, 0, 4},     // JIS A
    {9, 0, 5},  {13, 0, 9}, {14, 0, 6}, {17, 0, 9},                // JIS B
    {18, 3, 0}, {22, 3, 4}, {23, 3, 1}, {26, 3, 4},                // ISO B
    {27, 1, 0}, {31, 1, 4}, {32, 1, 1}, {35, 1, 4},                // A880
    {36, 1, 5}, {40, 1, 9}, {41, 1, 6}, {44, 1, 9},                // A870
    {45, 4, 0}, {48, 4, 3}, {49, 4, 1}, {51, 4, 3},                // A860
    {52, 2, 0}, {56, 2, 4}, {57, 2, 1}, {60, 2, 4},                // ANSI
    {61, 2, 5}, {65, 2, 9}, {66, 2, 6}, {69, 2, 9},                // Arch
    {70, 4, 5}, {73, 4, 8}, {74, 4, 6}, {76, 4, 8},                // Arch30
};

TEST_F(PageSize, EachRowReadsItsOwnGroupAndTheHighestBitWins) {
  Param().sizeMode = 0;
  // Group bits and the code they give: bit 0 -> 1, bit 1 -> 3, bit 2 -> 2, highest bit first.
  const std::pair<uint32_t, int> bits[] = {{0, 0}, {1, 1}, {2, 3}, {4, 2}, {3, 3}, {5, 2}, {6, 2}, {7, 2}};
  for (const RowGroup& g : kRowGroups) {
    for (const auto& [value, code] : bits) {
      // Every other group of every word is full, so a row reading the wrong group shows.
      for (int w = 0; w < 5; ++w) Param().rotatePerSize[w] = 0xFFFFFFFFu;
      Param().rotatePerSize[g.word] &= ~(7u << (3 * g.group));
      Param().rotatePerSize[g.word] |= value << (3 * g.group);
      EXPECT_EQ(m_session->GetSizeRotation(g.row), code) << "row " << g.row << " bits " << value;
    }
  }
  for (int w = 0; w < 5; ++w) Param().rotatePerSize[w] = 0xFFFFFFFFu;
  EXPECT_EQ(m_session->GetSizeRotation(77), 0);
}

TEST_F(PageSize, SynchroAndFreeSizeTakeTheirCodeFromTheTopBitsOfTheThirdWord) {
  const std::pair<uint32_t, int> top[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}};
  for (int mode : {1, 3}) {
    Param().sizeMode = mode;
    for (const auto& [value, code] : top) {
      for (int w = 0; w < 5; ++w) Param().rotatePerSize[w] = 0x3FFFFFFFu;  // all groups set
      Param().rotatePerSize[2] = (value << 30) | (Param().rotatePerSize[2] & 0x3FFFFFFFu);
      EXPECT_EQ(m_session->GetSizeRotation(0), code) << "mode " << mode << " top " << value;
      m_session->m_nPageHeightPx = 1000;
      EXPECT_EQ(m_session->GetPageRotation(), code);
      // Beyond 65500 lines only a quarter turn anticlockwise (code 3) stays.
      m_session->m_nPageHeightPx = 65501;
      EXPECT_EQ(m_session->GetPageRotation(), code == 3 ? 3 : 0) << "mode " << mode << " top " << value;
    }
  }
}

TEST_F(PageSize, PageRotationMatchesTheScannedSizeToItsRow) {
  Param().sizeMode = 0;
  Param().standardSeries = 0;
  QString name;
  int row = -1;
  PageOfRow(2);
  ASSERT_TRUE(FindStandardSize(Param(), m_session->m_nPageWidth01mm, m_session->m_nPageLength01mm, name, row));
  ASSERT_EQ(row, 2);
  Param().SetUniformRotation(0);
  Param().rotatePerSize[0] = 2u << 6;  // group 2: code 3
  EXPECT_EQ(m_session->GetPageRotation(), 3);
  m_session->m_nPageWidth01mm = 1234;  // no standard size
  EXPECT_EQ(m_session->GetPageRotation(), 0);
}

TEST_F(PageSize, CorrectionsApplyOnlyAtFullScaleAndTheBaseResolution) {
  // Row 2 (portrait) and row 6 (the same size in landscape) of JIS A.
  App().m_standardSizes[2].corr[0] = 11;
  App().m_standardSizes[2].corr[1] = 12;
  App().m_standardSizes[2].corr[2] = 13;
  App().m_standardSizes[2].corr[3] = 14;
  struct Case {
    const char* what;
    int readMode, sizeMode, resolution, base;
    double scale;
    int fixedSave, row;
    int result;
    std::array<int, 4> corrections;  // {-1, ...}: left as they were
  };
  constexpr std::array<int, 4> kUntouched = {-1, -1, -1, -1};
  const Case cases[] = {
      {"portrait at the base resolution", 0, 0, 400, 400, 100.0, 0, 2, 1, {11, 12, 13, 14}},
      {"landscape takes the portrait row turned", 0, 0, 400, 400, 100.0, 0, 6, 1, {13, 14, 12, 11}},
      {"synchro keeps only the width corrections", 0, 1, 400, 400, 100.0, 0, 2, 1, {11, 12, 0, 0}},
      {"another resolution", 0, 0, 300, 400, 100.0, 0, 2, 0, kUntouched},
      {"a scale just off 100", 0, 0, 400, 400, 99.99, 0, 2, 0, kUntouched},
      {"fixed save size", 0, 0, 400, 400, 100.0, 1, 2, 0, kUntouched},
      {"no standard size", 0, 0, 400, 400, 100.0, 0, -1, 0, {0, 0, 0, 0}},
      // Copy mode reads at 600 dpi whatever the record's resolution: the base decides.
      {"copy mode, base 600", 1, 0, 400, 600, 100.0, 0, 2, 1, {11, 12, 13, 14}},
      {"copy mode, base 600, record 600", 1, 0, 600, 600, 100.0, 0, 2, 1, {11, 12, 13, 14}},
      {"copy mode, synchro matches width and length", 1, 1, 400, 600, 100.0, 0, 2, 1, {11, 12, 13, 14}},
      {"copy mode, base 400", 1, 0, 400, 400, 100.0, 0, 2, 0, kUntouched},
      {"reading mode 2 follows the record", 2, 0, 400, 600, 100.0, 0, 2, 0, kUntouched},
  };
  for (const Case& c : cases) {
    Param().readMode = c.readMode;
    Param().sizeMode = c.sizeMode;
    Param().standardSeries = 0;
    Param().synchroSeries = 0;
    Param().resolution = c.resolution;
    Param().scale = c.scale;
    Param().fixedSaveSize = c.fixedSave;
    App().m_nBaseResolution = c.base;
    if (c.row >= 0) {
      PageOfRow(c.row);
    } else {
      m_session->m_nPageWidth01mm = 1234;
      m_session->m_nPageLength01mm = 5678;
    }
    std::fill(std::begin(m_session->m_sizeCorrection), std::end(m_session->m_sizeCorrection), -1);
    EXPECT_EQ(m_session->GetSizeCorrection(), c.result) << c.what;
    const std::array<int, 4> got = {m_session->m_sizeCorrection[0], m_session->m_sizeCorrection[1],
                                    m_session->m_sizeCorrection[2], m_session->m_sizeCorrection[3]};
    EXPECT_EQ(got, c.corrections) << c.what;
  }
}

}  // namespace
