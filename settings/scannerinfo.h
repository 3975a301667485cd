#pragma once
// The scanner limits that the settings pages clamp to, and the sheet-size table holder.
// Both live in memory only.

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// One entry of the scanner's paper list: size code and size in dots at the standard
// resolution.
struct PaperInfoRec {
  int32_t sizeCode = 0;
  int32_t widthDots = 0;
  int32_t lengthDots = 0;
};

// The limits, with the values of a newly constructed record. Fields nothing reads keep their
// values and have no meaning given to them here.
struct ScannerInfoRec {
  uint8_t reservedArea[128] = {};
  int32_t reservedWords[4] = {0, 0, 0, 0};
  int32_t resolutionPair[2] = {400, 400};
  int32_t unitPair[2] = {1, 1};
  int32_t maxResolution = 2400;
  int32_t maxResolution2 = 2400;
  int32_t minResolution = 100;
  int32_t minResolution2 = 100;
  int32_t standardResolution = 400;  // the "標準" resolution, and the unit of the free-width limit
  int32_t maxWidthDots = 21600;      // the free-width limit, in dots at standardResolution
  int32_t maxLengthDots = 354330;
};

class CScannerInfo : public ScannerInfoRec {
 public:
  CScannerInfo() = default;
  virtual ~CScannerInfo() = default;

  // The start-up limits: maximum resolution 600, everything else as constructed; the paper
  // list is kept.
  void SetStartupDefaults();

  // Nothing fills it in this system; the table update from it then finds nothing.
  std::vector<PaperInfoRec> paperList;
};

// One record of the sheet-size table holder (76 bytes in the scanner's form). Only the width
// and length in dots are ever written here.
struct sheetSizeTableRec {
  int32_t widthDots = 0;
  int32_t lengthDots = 0;
  uint8_t rest[68] = {};
};

// The application's sheet-size table holder: rows indexed by scanner size code, the resolution
// 400 and 128 texts. Empty unless the scanner supplies sizes.
class CSheetTableZelkora {
 public:
  CSheetTableZelkora() = default;
  virtual ~CSheetTableZelkora() = default;

  std::vector<sheetSizeTableRec> rows;
  int32_t resolution = 400;
  std::array<QString, 128> texts;
};
