#pragma once
// TIFF functions that the rest of the program calls by path: the banded writer that scanning
// feeds with every page, page copies and re-encodings for the PDF writer, the red-black
// colour-map repair before an LPR send, the blank test page of the installation check, and
// per-page information. Everything goes through libtiff, one scanline at a time: pages can be
// 21600 pixels wide and hundreds of thousands of rows long.
//
// Every file created here is written to a temporary file beside its target and renamed over
// it once complete, so a failure never leaves a half-written file in place of a good one.

#include "platform/progress.h"

#include <QString>
#include <cstdint>
#include <tiffio.h>
#include <vector>

class CTIFFUty {
 public:
  CTIFFUty() = delete;

  // Page information, 20 bytes: five 32-bit fields in this order.
  struct tiffinfoRec {
    uint32_t width;   // pixels
    uint32_t height;  // rows
    int32_t resolution;  // dots per inch, truncated toward zero
    int32_t bitsPerPixel;  // BitsPerSample x SamplesPerPixel
    int32_t isPalette;  // 1 when Photometric is palette
  };

  // --- Banded writer (one banded file at a time, the scan thread's current page) ---

  // Results of the banded writer.
  enum { BAND_OK = 0, BAND_DECLINED = 1, BAND_WRITE_ERROR = 2, BAND_TOO_LARGE = 4 };

  // Opens the banded file for one scanned page. `outputFormat` 0 TIFF, 1 PDF, 2 JPEG, 3 XDW;
  // `colorMode` 0/1 black and white, 2/3 red-black, 4 grey, 5 full colour; `resolution` in
  // dots per inch. An existing file is replaced only after the operator agrees (message 2120).
  // The page is the scan's own, in the process's work folder: at its close it takes its name
  // without a sync, since what the operator keeps is the output made from it.
  // Returns BAND_OK, BAND_DECLINED or BAND_WRITE_ERROR; `scanlineSize` (may be null) gets the
  // bytes of one row.
  static int OpenTIFFBanding(const QString& path, uint32_t width, int outputFormat, int colorMode,
                             int resolution, uint32_t* scanlineSize);
  // Writes `rowCount` rows starting at row `firstRow`. `step` is the byte distance between
  // source rows (0: the scanline size). A red-black page arrives as two packed 1-bit planes
  // (4 bytes black, 4 bytes red, per 32 pixels); `rowAligned` tells whether its rows start at
  // multiples of `step` (true) or follow one another without alignment (false).
  // Returns BAND_OK, BAND_WRITE_ERROR (write failure or less than two rows of free space) or
  // BAND_TOO_LARGE (more than 2 GiB of uncompressed rows in total).
  static int WriteTIFFBanding(const QString& path, uint32_t rowCount, uint32_t firstRow, const uint8_t* buffer,
                              uint32_t step, bool rowAligned);
  // Closes the banded file as it is (an abandoned read). Returns 0.
  static int CloseTIFFBanding();
  // Fixes the page length (the smaller of `length` and the rows written) and closes the file,
  // one strip of that length. The length is set in place; only a compressed page that loses
  // rows is copied. Returns 0.
  static int CloseTIFFBandingWithLength(IProgressControl* bar1, IProgressControl* bar2, uint32_t length);

  // Rewrites an 8-bit palette first page with a canonical red-black colour map when its map
  // is of another form. Every page of the file is kept and repaired. Returns 0.
  static int NormalizeRedBlackColorMap(const QString& path);

  // 100 x 100 white Group 4 page at 400 dpi. 1 written, 0 the file cannot be created.
  static int CreateBlankTIFF(const QString& path);

  // Page copies: 1 when the last page copied succeeded, 0 on failure. CopyPages writes 1-bit
  // pages as Group 4 and copies deeper pages as they are; CopyPagesToLzw writes deeper pages
  // as LZW (grey rows inverted for the PDF writer).
  static int CopyPages(const QString& source, IProgressControl* bar, const QString& dest);
  static int CopyPagesToLzw(const QString& source, const QString& dest, IProgressControl* bar);
  static int CopyPageWithTags(TIFF* in, TIFF* out);
  static void CopyScanlines(TIFF* in, TIFF* out);
  static int CopyBilevelPageAsG4(TIFF* in, TIFF* out, IProgressControl* bar);
  static int CopyPageAsLzw(TIFF* in, TIFF* out, IProgressControl* bar);

  // First page: 1, or 0 when the file cannot be opened. A resolution of 0 reports 400.
  static int GetTIFFInfo(const QString& path, uint32_t* width, uint32_t* height, int* bitsPerPixel, int* isPalette,
                         int* resolution);
  // Page `page` (from 0): 1; 0 only when the file cannot be opened. A page that cannot be
  // selected leaves `info` as it was. A resolution of 0 stays 0.
  static int GetTIFFPageInfo(const QString& path, int page, tiffinfoRec* info);
  // Appends one record per page of a TIFF (or one for a JPEG file). 1, or 0 on failure.
  static int GetPageInfoList(const QString& path, std::vector<tiffinfoRec>& list);
  // True when the first page has more than 1 bit per sample and is not a palette image; also
  // true when the file cannot be opened (outputs untouched).
  static bool IsGrayOrColorTIFF(const QString& path, int* bitsPerPixel, int* isPalette);
  // Number of pages (16-bit); 0 when the file cannot be opened.
  static uint16_t GetPageCount(const QString& path);
  // Bytes available to the caller on the volume of `folder` (the nearest existing parent when
  // it does not exist yet); `bytes` is untouched when nothing can be measured.
  static void GetDiskFreeSpace(const QString& folder, uint64_t* bytes);

  // Tests only: pretends the banded file's volume has this many bytes free (negative: off).
  static void SetFreeSpaceForTests(int64_t bytes);
};

static_assert(sizeof(CTIFFUty::tiffinfoRec) == 20, "tiffinfoRec is a 20-byte record");
