#pragma once
// The scan parameter record: everything that describes one scan, and the 1828-byte settings
// block that carries it in scan settings documents, job parameter files and the profile value
// "defaultPrefSets". The block is a file format: one codec (scanparam.cpp) writes the layout
// once, as little-endian offsets; the in-memory record below is free to differ.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

#include "settings/papersizes.h"

// One image-quality group of eleven int32 (44 bytes in the block). The group in use follows
// `colorMode` (see tagScanParam::QualityGroupIndex).
class CAppState;

struct qualityGroup {
  int32_t originalType = 0;   // kind of original 0..7
  int32_t unevenLevel = 20;   // 0..79, used only with original type 5
  int32_t density = 4;        // 0..8
  int32_t threshold = 128;    // 0..254
  int32_t bgMethod = 0;       // 0 none, 1 automatic, 2 manual
  int32_t bgLevelAuto = 3;    // 0..6, with method 1
  int32_t bgLevelManual = 0;  // 0..38, with method 2
  int32_t mirror = 0;
  int32_t negative = 0;
  int32_t sharpness = 2;  // 0..4
  int32_t contrast = 2;   // 0..4
};

// LPR distribution settings, 100 bytes in the block (25 int32).
struct lprPrintSettings {
  static constexpr int kSize = 100;
  // One distribution row: copies per size class A0, A1, A2, A3, A4 and the server index.
  struct Row {
    int32_t copies[5] = {0, 0, 0, 0, 0};
    int32_t reserved = 0;
    int32_t server = 0;
  };
  int32_t sortBySize = 0;    // distribute by paper size (rows) instead of the common setting
  int32_t commonCopies = 1;  // copies for the common server
  int32_t commonServer = 0;  // server number: the n-th configured slot, counting from 0; -1 none
  int32_t reserved = 0;      // kept as loaded and written back unchanged
  Row rows[3];

  // The 100-byte image, as the LPR print settings dialog exchanges it.
  QByteArray ToBytes() const;
  // Reads 100 bytes; false (nothing changed) when `bytes` has another length.
  bool FromBytes(QByteArrayView bytes);
  bool operator==(const lprPrintSettings& other) const { return ToBytes() == other.ToBytes(); }
};

// The record. All fields are public and edited in place by the settings pages and the scanner
// session; only the settings block is ever written as an image (the name lists are written by
// their owners).
struct tagScanParam {
  static constexpr int kBlockSize = 1828;
  static constexpr int kReservedSize = 992;
  static constexpr int kOutputFolderSize = 260;
  static constexpr int32_t kDefaultNameCount = 1000;  // names of a new document; a stored 0 means it
  static constexpr int32_t kMagic = 0x6000;
  static constexpr int32_t kMagic2 = 0xAA55;

  int32_t magic = 0;
  int32_t magic2 = 0;
  int32_t readMode = 0;         // 0 read only, 1 copy with the copy's settings, 2 copy with these
  int32_t previewEachPage = 0;
  int32_t saveToSubfolder = 0;
  int32_t outputFormat = 0;     // 0 TIFF, 1 PDF, 2 JPEG, 3 XDW
  int32_t autoDeskew = 0;
  int32_t despeckle = 0;
  int32_t despeckleSize = 0;    // 0 = 1x1 .. 29 = 30x30
  int32_t lprPrint = 0;
  int32_t rotation = 0;         // 0 none, 1 90, 2 180, 3 270 (all pages), 4 per size
  uint32_t rotatePerSize[5] = {0, 0, 0, 0, 0};  // 3-bit rotation groups per paper size
  int32_t currentRow = 0;       // output name the next page takes
  int32_t nameCount = 0;        // number of output names (serial maximum)
  int32_t multipage = 0;
  int32_t sizeMode = 0;         // 0 standard sizes, 1 synchro, 2 one specified size, 3 free size
  int32_t standardSeries = 0;   // size series for mode 0 (0..8)
  int32_t synchroSeries = 0;    // size series for mode 1 (0..8)
  int32_t specifiedSize = 0;    // standard-size row 0..76 for mode 2 (-1: none)
  int32_t saveSizeIndex = 0;    // index into the 43 portrait sizes for the fixed save size
  int32_t freeWidth = 0;        // mm
  int32_t freeLength = 0;       // mm
  int32_t startX = 0;           // mm, signed
  int32_t startY = 0;           // mm, signed
  double scale = 0.0;           // percent
  int32_t resolution = 0;       // dpi
  int32_t readSpeed = 0;        // 0 high, 1 medium, 2 low, 3 ultra-low
  int32_t startMethod = 0;      // 0 the scanner's setting, 1 automatic, 2 manual
  int32_t fixedSaveSize = 0;
  int32_t colorMode = 0;        // 0..5, see QualityGroupIndex
  qualityGroup quality[4];
  int32_t frameErase = 0;
  int32_t eraseTop = 0;
  int32_t eraseLeft = 0;
  int32_t eraseBottom = 0;
  int32_t eraseRight = 0;
  // Colour order of the four arrays: red, yellow, green, cyan, blue, purple, black, other.
  int32_t colorDensity[8] = {};
  int32_t colorDensityFull[8] = {};
  int32_t redScanColor[8] = {};
  int32_t colorCut[8] = {};
  int32_t blackDensity = 0;
  int32_t redDensity = 0;
  lprPrintSettings lpr;
  int32_t synchroCut = 0;
  uint8_t reserved[kReservedSize] = {};        // no reader; kept as loaded
  char outputFolder[kOutputFolderSize] = {};   // code page 932, NUL-terminated

  QStringList fileNames;    // output file name of each row
  QStringList secondNames;  // second (multi-page) name of each row

  // The 1828-byte settings block of this record.
  QByteArray SaveBlock() const;
  // Overlays the first min(size, 1828) bytes of `bytes` on the block; the rest of the block
  // stays as it was. No range checks: see ClampUnsafeFields.
  void LoadBlock(QByteArrayView bytes);
  // Copies the settings block (not the name lists) of `other`.
  void CopyBlockFrom(const tagScanParam& other);
  bool HasValidMagic() const { return magic == kMagic && magic2 == kMagic2; }

  // A block from a document, a job file or the profile is outside input. Brings every field
  // that serves as an index, a divisor or a count into its range (and terminates
  // `outputFolder`), so nothing downstream can index out of bounds or divide by zero.
  // Returns the number of fields that had to change (0 for any block this program writes).
  int ClampUnsafeFields();

  // 0..3: the quality group `colorMode` selects (0-1 group 0, 2-3 group 1, 4 group 2,
  // 5 group 3, anything else group 0).
  int QualityGroupIndex() const;
  qualityGroup& ActiveQuality() { return quality[QualityGroupIndex()]; }
  const qualityGroup& ActiveQuality() const { return quality[QualityGroupIndex()]; }

  // Writes the per-size rotation words that `rotation` 0..3 stand for (none, or every size
  // turned by 90, 180 or 270 degrees); other codes change nothing.
  void SetUniformRotation(int rotationCode);
  // The `rotation` code the per-size words amount to: 0 all zero, 1..3 one of the uniform
  // settings, else 4 (per size).
  int RotationCodeOfPerSize() const;

  // `outputFolder` decoded; bounded even without a terminator.
  QString OutputFolder() const;
  // Stores `folder` in CP932 when it fits the field whole (259 bytes) and CP932 carries every
  // character; otherwise the field keeps its folder and the result is false.
  bool SetOutputFolder(const QString& folder);
};

// Destroys the name lists of one record (second names first).
void FreeNameArrays(tagScanParam& param);

// The record with a saved copy of its block, so that a document can tell whether its settings
// changed since they were last defaulted, loaded or saved.
class CScanParam : public tagScanParam {
 public:
  // Block zeroed, magic words set, defaults applied (SetDefaults(true)), saved copy taken.
  CScanParam();
  // As the default constructor, then `other`'s block over the block. The name lists are not
  // copied and the saved copy keeps the defaults, so the copy reports itself modified when
  // `other` differs from the defaults.
  CScanParam(const CScanParam& other);
  // As the default constructor, then the 1828 bytes at `block` over the block, with
  // ClampUnsafeFields applied (the bytes are outside input).
  explicit CScanParam(const void* block);
  // As the default constructor, with the defaults of `app` in place of the process-wide state.
  explicit CScanParam(const CAppState& app);
  CScanParam& operator=(const CScanParam&) = delete;
  virtual ~CScanParam();

  // Writes the defaults. `magic`, `magic2`, `saveSizeIndex` and the reserved bytes keep their
  // values. The output folder becomes the user's documents folder (created when missing), the
  // free size the first row of the standard-size table. With `useApplicationDefault` and an
  // application default record, that record's block then replaces this block and the saved
  // copy. Last, `outputFormat` follows the application's save-format setting.
  void SetDefaults(bool useApplicationDefault);
  void SetDefaults(bool useApplicationDefault, const CAppState& app);

  // 1 when the block differs from the saved copy in any of its 457 32-bit words, else 0.
  // The name lists are not compared.
  int IsModified() const;
  // Takes the current block as the saved state.
  void MarkSaved();

  // Reads the block from the head of `path` under an exclusive hold. False, with nothing
  // changed, when the file cannot be opened or another owner holds it. Otherwise the file's bytes (up to 1828) go over the block, unsafe fields are
  // clamped, the saved copy is resynchronised, and the result is true only when the file held
  // a whole block with the right magic words. A wrong magic still leaves the file's bytes in
  // the block and the saved copy.
  bool LoadFromFile(const QString& path);
  // Replaces `path` with the 1828-byte block (written beside it and renamed over it, so a
  // failure leaves any old file intact) and resynchronises the saved copy. False on failure or
  // while another owner holds `path`, with the saved copy untouched.
  bool SaveToFile(const QString& path);

  // ".tif", ".pdf", ".jpg" or ".xdw" for output formats 0..3; anything else gives ".tif".
  QString GetExtension() const;

  // Fields of the quality group `colorMode` selects.
  int32_t* GetOriginalTypePtr() { return &ActiveQuality().originalType; }
  int32_t* GetBgMethodPtr() { return &ActiveQuality().bgMethod; }
  int32_t* GetBgLevelPtr() { return &ActiveQuality().bgLevelAuto; }
  int32_t* GetBgLevel2Ptr() { return &ActiveQuality().bgLevelManual; }

  const tagScanParam& SavedCopy() const { return savedCopy; }

  // ---- Paper sizes of the selected series (papersizes.cpp) ----

  // Snaps a scanned width (mm) to a width of the synchro series (size mode 1) or the standard
  // series: within the installation's margin of a size, that size; between two sizes, the
  // larger; wider than the widest, the widest; narrower than all, the narrowest.
  void MatchStandardWidth(int widthMm, int& outMm, int& out01mm) const;
  void MatchStandardWidth(int widthMm, int& outMm, int& out01mm, int marginMm) const;
  // The two lengths a sheet of a standard width of the standard series can have: the size's
  // own length and that of the next smaller size turned landscape (the smallest size gives its
  // own length twice). Outputs unchanged when the width is no size of the series.
  void GetStandardLengths(int widthMm, int& len1Mm, int& len2Mm, int& len1_01mm, int& len2_01mm) const;
  // The candidate sizes of the selected series (size mode 2: the specified size alone), in
  // table order. Returns the count; 0 for an invalid series.
  int GetSizeCandidates(std::array<SizeCandidate, kMaxSizeCandidates>& out) const;

 protected:
  tagScanParam savedCopy;  // the block as last defaulted, loaded or saved; no names
};

// The user's documents folder, made when missing (the default output folder).
QString UserDocumentsFolder();
