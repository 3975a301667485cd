#pragma once
// The standard paper sizes: the 77-row table that turns a measured sheet into a named size
// ("JIS-A1縦"), its stored form (profile value "SheetSizeTable"), the nine size series and the
// lookups that match measured widths and lengths to rows.
//
// Paper dimensions are carried three ways side by side: dots at 400 dpi, whole millimetres and
// tenths of a millimetre. Measured sizes arrive in 0.1 mm and are truncated to whole
// millimetres before they are compared with the table.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

class CScanParam;

constexpr int kStandardSizeCount = 77;
constexpr int kPortraitSizeCount = 43;
constexpr int kSizeSeriesCount = 9;
constexpr int kSheetSizeTableBytes = 4 + 32 * kStandardSizeCount;  // 2468
constexpr int32_t kSheetSizeTableMagic = 129;
constexpr int kSynchroNameStringId = 57346;  // "シンクロ"

// One row, 32 bytes in the stored table.
struct standardSizeRec {
  int32_t widthMm = 0;
  int32_t heightMm = 0;
  int32_t widthDots = 0;   // at 400 dpi
  int32_t heightDots = 0;  // at 400 dpi
  // Signed corrections in dots at the base resolution: first and second width correction,
  // first and second length correction. Zero in the built-in table.
  int16_t corr[4] = {0, 0, 0, 0};
  int32_t width01mm = 0;
  int32_t height01mm = 0;
  bool operator==(const standardSizeRec&) const = default;
};

using StandardSizeTable = std::array<standardSizeRec, kStandardSizeCount>;
using PortraitSizeTable = std::array<standardSizeRec, kPortraitSizeCount>;

// A size series: its portrait rows (largest first) and the landscape rows of the same sizes
// without the largest.
struct SizeSeries {
  int firstPortrait;
  int portraitCount;
  int firstLandscape;
  int landscapeCount;
  int lastPortrait() const { return firstPortrait + portraitCount - 1; }
  int lastRow() const { return firstLandscape + landscapeCount - 1; }
};

// Series 0 JIS-A, 1 JIS-B, 2 ISO-B, 3 A880, 4 A870, 5 A860, 6 ANSI, 7 Arch, 8 Arch30; null for
// any other code.
const SizeSeries* GetSizeSeries(int code);

// Builds the 77 built-in rows into `table` (corrections 0, millimetres from the dots) and
// copies the 43 portrait rows into `portraits`.
void InitStandardSizeTable(StandardSizeTable& table, PortraitSizeTable& portraits);

// Table row of portrait size `index` (0..42) in the order of the built-in portrait copy; -1
// when out of range.
int PortraitRowOfIndex(int index);
// The portrait row of the same size as `row` (itself for a portrait row); -1 for a bad row.
int PortraitRowOf(int row);

// String-table id of a row's name; 0 for a bad row.
int GetSizeNameId(int row);
// The row's name ("JIS-A1縦"); empty for a bad row.
QString GetSizeName(int row);

// The stored form: int32 129 then the 77 rows, 2468 bytes little-endian.
QByteArray EncodeSheetSizeTable(const StandardSizeTable& table);
// Replaces `table` only when `bytes` is exactly 2468 bytes long and starts with 129; returns
// whether it did.
bool DecodeSheetSizeTable(QByteArrayView bytes, StandardSizeTable& table);

// The scanner's size code of rows 0..17; -1 for other rows.
int GetScannerSizeCode(int row);

// Corrections of `row` as (first width, second width, first length, second length). A
// landscape row takes those of its portrait row turned: widths from the portrait's lengths,
// lengths from the portrait's widths in reverse order. False for a bad row (outputs unchanged).
bool GetSizeCorrections(const StandardSizeTable& table, int row, int& width1, int& width2,
                        int& length1, int& length2);
bool GetSizeCorrections(int row, int& width1, int& width2, int& length1, int& length2);

// Matches a sheet by its width alone (synchro reading) against the application's table.
// Appends the size name without its orientation, then "シンクロ", to `name`; `row` receives the
// row or -1. True when a row matched.
bool FindStandardSizeByWidth(const CScanParam& params, int width01mm, QString& name, int& row);
// Matches a sheet by width and length. `name` becomes the row's name (empty for none).
bool FindStandardSize(const CScanParam& params, int width01mm, int length01mm, QString& name, int& row);

// The tolerance in millimetres of the synchro width snap: the installation value
// "sheetsizeMargin", read afresh at each call.
int SheetSizeMargin();

// One size candidate: width, length, length, all in 0.1 mm.
struct SizeCandidate {
  int32_t width01mm;
  int32_t length01mm;
  int32_t length01mmAgain;
};
constexpr int kMaxSizeCandidates = 9;
