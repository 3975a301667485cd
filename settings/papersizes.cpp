#include "settings/papersizes.h"

#include <QtEndian>
#include <cstdlib>

#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "settings/scanparam.h"

namespace {

struct BuiltInRow {
  int32_t widthDots, heightDots;
  int32_t width01mm, height01mm;  // 0: ten times the millimetres
};

// Width x length at 400 dpi. The special-A rows are not a clean geometric series and their
// landscape rows are not always the transposed portrait rows; they are used as they stand.
constexpr BuiltInRow kBuiltIn[kStandardSizeCount] = {
    {13244, 18724, 0, 0},  //  0 JIS-A0縦
    {9354, 13244, 0, 0},  //  1 JIS-A1縦
    {6614, 9354, 0, 0},  //  2 JIS-A2縦
    {4677, 6614, 0, 0},  //  3 JIS-A3縦
    {3307, 4677, 0, 0},  //  4 JIS-A4縦
    {13244, 9354, 0, 0},  //  5 JIS-A1横
    {9354, 6614, 0, 0},  //  6 JIS-A2横
    {6614, 4677, 0, 0},  //  7 JIS-A3横
    {4677, 3307, 0, 0},  //  8 JIS-A4横
    {11465, 16220, 0, 0},  //  9 JIS-B1縦
    {8110, 11465, 0, 0},  // 10 JIS-B2縦
    {5732, 8110, 0, 0},  // 11 JIS-B3縦
    {4047, 5732, 0, 0},  // 12 JIS-B4縦
    {2866, 4047, 0, 0},  // 13 JIS-B5縦
    {11465, 8110, 0, 0},  // 14 JIS-B2横
    {8110, 5732, 0, 0},  // 15 JIS-B3横
    {5732, 4047, 0, 0},  // 16 JIS-B4横
    {4047, 2866, 0, 0},  // 17 JIS-B5横
    {11134, 15748, 0, 0},  // 18 ISO-B1縦
    {7874, 11134, 0, 0},  // 19 ISO-B2縦
    {5559, 7874, 0, 0},  // 20 ISO-B3縦
    {3937, 5559, 0, 0},  // 21 ISO-B4縦
    {2772, 3937, 0, 0},  // 22 ISO-B5縦
    {11134, 7874, 0, 0},  // 23 ISO-B2横
    {7874, 5559, 0, 0},  // 24 ISO-B3横
    {5559, 3937, 0, 0},  // 25 ISO-B4横
    {3937, 2772, 0, 0},  // 26 ISO-B5横
    {13888, 19370, 0, 0},  // 27 特A880-A0縦
    {9856, 13858, 0, 0},  // 28 特A880-A1縦
    {6944, 9842, 0, 0},  // 29 特A880-A2縦
    {4921, 6944, 3125, 4400},  // 30 特A880-A3縦
    {3464, 4921, 2200, 3125},  // 31 特A880-A4縦
    {13888, 9856, 0, 0},  // 32 特A880-A1横
    {9842, 6944, 0, 0},  // 33 特A880-A2横
    {6944, 4921, 4400, 3125},  // 34 特A880-A3横
    {4921, 3464, 3125, 2200},  // 35 特A880-A4横
    {13716, 19527, 0, 0},  // 36 特A870-A0縦
    {9792, 13716, 0, 0},  // 37 特A870-A1縦
    {6880, 9763, 0, 0},  // 38 特A870-A2縦
    {4896, 6880, 0, 0},  // 39 特A870-A3縦
    {3440, 4896, 0, 0},  // 40 特A870-A4縦
    {13716, 9763, 0, 0},  // 41 特A870-A1横
    {9763, 6880, 0, 0},  // 42 特A870-A2横
    {6880, 4896, 0, 0},  // 43 特A870-A3横
    {4881, 3433, 0, 0},  // 44 特A870-A4横
    {13543, 19055, 0, 0},  // 45 特A860-A0縦
    {9764, 13717, 0, 0},  // 46 特A860-A1縦
    {6850, 9764, 0, 0},  // 47 特A860-A2縦
    {4882, 6850, 0, 0},  // 48 特A860-A3縦
    {13717, 9764, 0, 0},  // 49 特A860-A1横
    {9764, 6850, 0, 0},  // 50 特A860-A2横
    {6850, 4882, 0, 0},  // 51 特A860-A3横
    {13600, 17600, 8636, 11176},  // 52 E-ANSI縦
    {8800, 13600, 5588, 8636},  // 53 D-ANSI縦
    {6800, 8800, 4318, 5588},  // 54 C-ANSI縦
    {4400, 6800, 2794, 4318},  // 55 B-ANSI縦
    {3400, 4400, 2159, 2794},  // 56 A-ANSI縦
    {13600, 8800, 8636, 5588},  // 57 D-ANSI横
    {8800, 6800, 5588, 4318},  // 58 C-ANSI横
    {6800, 4400, 4318, 2794},  // 59 B-ANSI横
    {4400, 3400, 2794, 2159},  // 60 A-ANSI横
    {14400, 19200, 9144, 12192},  // 61 E-Arch縦
    {9600, 14400, 6096, 9144},  // 62 D-Arch縦
    {7200, 9600, 4572, 6096},  // 63 C-Arch縦
    {4800, 7200, 3048, 4572},  // 64 B-Arch縦
    {3600, 4800, 2286, 3048},  // 65 A-Arch縦
    {14400, 9600, 9144, 6096},  // 66 D-Arch横
    {9600, 7200, 6096, 4572},  // 67 C-Arch横
    {7200, 4800, 4572, 3048},  // 68 B-Arch横
    {4800, 3600, 3048, 2286},  // 69 A-Arch横
    {12000, 16800, 7620, 10668},  // 70 E-Arch30縦
    {8400, 12000, 5334, 7620},  // 71 D-Arch30縦
    {6000, 8400, 3810, 5334},  // 72 C-Arch30縦
    {4200, 6000, 2667, 3810},  // 73 B-Arch30縦
    {12000, 8400, 7620, 5334},  // 74 D-Arch30横
    {8400, 6000, 5334, 3810},  // 75 C-Arch30横
    {6000, 4200, 3810, 2667},  // 76 B-Arch30横
};

constexpr SizeSeries kSeries[kSizeSeriesCount] = {
    {0, 5, 5, 4},     // JIS-A
    {9, 5, 14, 4},    // JIS-B
    {18, 5, 23, 4},   // ISO-B
    {27, 5, 32, 4},   // A880
    {36, 5, 41, 4},   // A870
    {45, 4, 49, 3},   // A860
    {52, 5, 57, 4},   // ANSI
    {61, 5, 66, 4},   // Arch
    {70, 4, 74, 3},   // Arch30
};

constexpr int kScannerSizeCodes[18] = {10, 9, 8, 4, 3, 73, 72, 68, 67, 13, 12, 11, 7, 6, 76, 75, 71, 70};

bool ValidRow(int row) { return row >= 0 && row < kStandardSizeCount; }

int DotsToMm(int dots) { return static_cast<int>(dots * 25.4 / 400 + 0.5); }

}  // namespace

const SizeSeries* GetSizeSeries(int code) {
  return code >= 0 && code < kSizeSeriesCount ? &kSeries[code] : nullptr;
}

void InitStandardSizeTable(StandardSizeTable& table, PortraitSizeTable& portraits) {
  for (int i = 0; i < kStandardSizeCount; ++i) {
    standardSizeRec r;
    r.widthDots = kBuiltIn[i].widthDots;
    r.heightDots = kBuiltIn[i].heightDots;
    r.widthMm = DotsToMm(r.widthDots);
    r.heightMm = DotsToMm(r.heightDots);
    r.width01mm = kBuiltIn[i].width01mm ? kBuiltIn[i].width01mm : r.widthMm * 10;
    r.height01mm = kBuiltIn[i].height01mm ? kBuiltIn[i].height01mm : r.heightMm * 10;
    table[i] = r;
  }
  for (int i = 0; i < kPortraitSizeCount; ++i) portraits[i] = table[PortraitRowOfIndex(i)];
}

int PortraitRowOfIndex(int index) {
  if (index < 0) return -1;
  for (const SizeSeries& s : kSeries) {
    if (index < s.portraitCount) return s.firstPortrait + index;
    index -= s.portraitCount;
  }
  return -1;
}

int PortraitRowOf(int row) {
  for (const SizeSeries& s : kSeries) {
    if (row >= s.firstPortrait && row <= s.lastPortrait()) return row;
    // Landscape rows leave out the largest size.
    if (row >= s.firstLandscape && row <= s.lastRow()) return s.firstPortrait + 1 + (row - s.firstLandscape);
  }
  return -1;
}

int GetSizeNameId(int row) {
  if (!ValidRow(row)) return 0;
  if (row <= 44) return 33001 + row;
  if (row <= 48) return 33072 + (row - 45);
  if (row <= 51) return 33077 + (row - 49);
  return 33046 + (row - 52);
}

QString GetSizeName(int row) { return ValidRow(row) ? LoadStringRes(GetSizeNameId(row)) : QString(); }

QByteArray EncodeSheetSizeTable(const StandardSizeTable& table) {
  QByteArray out(kSheetSizeTableBytes, '\0');
  auto* b = reinterpret_cast<uint8_t*>(out.data());
  qToLittleEndian<int32_t>(kSheetSizeTableMagic, b);
  for (int i = 0; i < kStandardSizeCount; ++i) {
    uint8_t* p = b + 4 + 32 * i;
    const standardSizeRec& r = table[i];
    qToLittleEndian<int32_t>(r.widthMm, p + 0);
    qToLittleEndian<int32_t>(r.heightMm, p + 4);
    qToLittleEndian<int32_t>(r.widthDots, p + 8);
    qToLittleEndian<int32_t>(r.heightDots, p + 12);
    for (int c = 0; c < 4; ++c) qToLittleEndian<int16_t>(r.corr[c], p + 16 + 2 * c);
    qToLittleEndian<int32_t>(r.width01mm, p + 24);
    qToLittleEndian<int32_t>(r.height01mm, p + 28);
  }
  return out;
}

bool DecodeSheetSizeTable(QByteArrayView bytes, StandardSizeTable& table) {
  if (bytes.size() != kSheetSizeTableBytes) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (qFromLittleEndian<int32_t>(b) != kSheetSizeTableMagic) return false;
  for (int i = 0; i < kStandardSizeCount; ++i) {
    const uint8_t* p = b + 4 + 32 * i;
    standardSizeRec& r = table[i];
    r.widthMm = qFromLittleEndian<int32_t>(p + 0);
    r.heightMm = qFromLittleEndian<int32_t>(p + 4);
    r.widthDots = qFromLittleEndian<int32_t>(p + 8);
    r.heightDots = qFromLittleEndian<int32_t>(p + 12);
    for (int c = 0; c < 4; ++c) r.corr[c] = qFromLittleEndian<int16_t>(p + 16 + 2 * c);
    r.width01mm = qFromLittleEndian<int32_t>(p + 24);
    r.height01mm = qFromLittleEndian<int32_t>(p + 28);
  }
  return true;
}

int GetScannerSizeCode(int row) { return row >= 0 && row < 18 ? kScannerSizeCodes[row] : -1; }

bool GetSizeCorrections(const StandardSizeTable& table, int row, int& width1, int& width2, int& length1,
                        int& length2) {
  const int portrait = PortraitRowOf(row);
  if (portrait < 0) return false;
  const int16_t* c = table[portrait].corr;
  if (portrait == row) {
    width1 = c[0];
    width2 = c[1];
    length1 = c[2];
    length2 = c[3];
  } else {
    width1 = c[2];
    width2 = c[3];
    length1 = c[1];
    length2 = c[0];
  }
  return true;
}

bool GetSizeCorrections(int row, int& width1, int& width2, int& length1, int& length2) {
  return GetSizeCorrections(theAppState().m_standardSizes, row, width1, width2, length1, length2);
}

// ---- Matching measured sheets ----

namespace {

const StandardSizeTable& Table() { return theAppState().m_standardSizes; }

// The first row of `first..last` whose width (and, with `matchLength`, length) lies within
// `tolerance` mm (0: equal); -1 when none.
int FirstRowWithin(int first, int last, int w, int l, bool matchLength, int tolerance) {
  const StandardSizeTable& t = Table();
  for (int i = first; i <= last; ++i) {
    if (std::abs(t[i].widthMm - w) > tolerance) continue;
    if (matchLength && std::abs(t[i].heightMm - l) > tolerance) continue;
    return i;
  }
  return -1;
}

// Steps shared by both lookups: the copy-mode tolerance, the size mode's own choice, then the
// whole table, exact before near.
int MatchRow(const CScanParam& p, int w, int l, bool matchLength) {
  if (p.readMode == 1) return FirstRowWithin(0, kStandardSizeCount - 1, w, l, matchLength, 2);
  int row = -1;
  if (p.sizeMode == 2) {
    if (ValidRow(p.specifiedSize)) row = p.specifiedSize;
  } else if (p.sizeMode == 0 || p.sizeMode == 1) {
    if (const SizeSeries* s = GetSizeSeries(p.sizeMode == 0 ? p.standardSeries : p.synchroSeries))
      row = FirstRowWithin(s->firstPortrait, matchLength ? s->lastRow() : s->lastPortrait(), w, l, matchLength, 0);
  }
  if (row < 0) row = FirstRowWithin(0, kStandardSizeCount - 1, w, l, matchLength, 0);
  if (row < 0) row = FirstRowWithin(0, kStandardSizeCount - 1, w, l, matchLength, 1);
  return row;
}

// A series' portrait rows for the width snap; an invalid series uses row 0 alone.
void SnapRows(int series, int& first, int& last) {
  const SizeSeries* s = GetSizeSeries(series);
  first = s ? s->firstPortrait : 0;
  last = s ? s->lastPortrait() : 0;
}

// A860 sheets 867..875 mm wide are the A1 landscape width (871 mm, 620 mm long).
constexpr int kA860Series = 5;
bool IsA860Wide(int series, int w) { return series == kA860Series && w >= 867 && w <= 875; }

}  // namespace

bool FindStandardSizeByWidth(const CScanParam& params, int width01mm, QString& name, int& row) {
  row = MatchRow(params, width01mm / 10, 0, false);
  if (row >= 0) {
    QString size = GetSizeName(row);
    const qsizetype blank = size.indexOf(u' ', 1);
    if (blank > 0)
      size.truncate(blank);
    else
      size.chop(1);  // the orientation character
    name += size;
  }
  name += LoadStringRes(kSynchroNameStringId);
  return row != -1;
}

bool FindStandardSize(const CScanParam& params, int width01mm, int length01mm, QString& name, int& row) {
  row = MatchRow(params, width01mm / 10, length01mm / 10, true);
  name = row >= 0 ? GetSizeName(row) : QString();
  return row != -1;
}

int SheetSizeMargin() {
  LoadInstallSettings();
  return InstallValues()->nSheetSizeMargin;
}

void CScanParam::MatchStandardWidth(int widthMm, int& outMm, int& out01mm) const {
  MatchStandardWidth(widthMm, outMm, out01mm, SheetSizeMargin());
}

void CScanParam::MatchStandardWidth(int w, int& outMm, int& out01mm, int m) const {
  const int series = sizeMode == 1 ? synchroSeries : standardSeries;
  if (IsA860Wide(series, w)) {
    outMm = 871;
    out01mm = 8710;
    return;
  }
  const StandardSizeTable& t = Table();
  int first, last;
  SnapRows(series, first, last);
  int row = -1;
  if (w > t[first].widthMm) row = first;
  for (int i = first; row < 0 && i < last; ++i)
    if (t[i].widthMm - m < w && w <= t[i].widthMm + m) row = i;
  for (int i = first; row < 0 && i < last; ++i)
    if (t[i + 1].widthMm + m < w && w <= t[i].widthMm + m) row = i;
  if (row < 0) row = last;
  outMm = t[row].widthMm;
  out01mm = t[row].width01mm;
}

void CScanParam::GetStandardLengths(int w, int& len1Mm, int& len2Mm, int& len1_01mm, int& len2_01mm) const {
  if (IsA860Wide(standardSeries, w)) {
    len1Mm = len2Mm = 620;
    len1_01mm = len2_01mm = 6200;
    return;
  }
  const SizeSeries* s = GetSizeSeries(standardSeries);
  if (!s) return;
  const StandardSizeTable& t = Table();
  for (int i = s->firstPortrait; i <= s->lastPortrait(); ++i) {
    if (std::abs(t[i].widthMm - w) >= 2) continue;
    len1Mm = t[i].heightMm;
    len1_01mm = t[i].height01mm;
    const bool smallest = i == s->lastPortrait();
    len2Mm = smallest ? t[i].heightMm : t[i + 1].widthMm;
    len2_01mm = smallest ? t[i].height01mm : t[i + 1].width01mm;
    return;
  }
}

int CScanParam::GetSizeCandidates(std::array<SizeCandidate, kMaxSizeCandidates>& out) const {
  const StandardSizeTable& t = Table();
  auto candidate = [&t](int row) {
    return SizeCandidate{t[row].widthMm * 10, t[row].heightMm * 10, t[row].heightMm * 10};
  };
  if (sizeMode == 2) {
    if (!ValidRow(specifiedSize)) return 0;
    out[0] = candidate(specifiedSize);
    return 1;
  }
  const SizeSeries* s = GetSizeSeries(sizeMode == 1 ? synchroSeries : standardSeries);
  if (!s) return 0;
  int n = 0;
  for (int row = s->firstPortrait; row <= s->lastRow(); ++row) out[n++] = candidate(row);
  return n;
}
