#pragma once
// Internal: page row sources of the imaging layer. A source delivers one page row by row at
// its native depth (1 bit with a set bit black, 8 bits with a palette, 24 bits R, G, B), so
// that loaders, reducers and copiers never need the whole page at once. Rows come as stored,
// whatever the page's orientation and layout; the loaders turn the page as it is shown.

#include "imagefiles/decodedamage.h"
#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/imaging/imgfile.h"

#include <QString>
#include <tiffio.h>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <memory>

namespace imaging::detail {

class CRowSource {
 public:
  virtual ~CRowSource() = default;
  uint32_t width = 0;
  uint32_t height = 0;
  int bitsPerPixel = 0;  // 1, 8 or 24
  int xResolution = 0;
  int yResolution = 0;
  int orientation = 1;  // the TIFF Orientation (1..8) of the stored rows; they come as stored
  std::vector<RGBQUAD> palette;  // for 1 and 8 bits
  size_t BytesPerLine() const { return (static_cast<size_t>(width) * bitsPerPixel + 7) / 8; }
  // Reads the next row (rows come in order, from 0) into `row` (BytesPerLine() bytes).
  virtual bool ReadRow(uint8_t* row) = 0;
};

// Opens page `page` (from 1) of a TIFF or JPEG file. `error` gets an IMG_* code on failure.
std::unique_ptr<CRowSource> OpenRowSource(const QString& path, int page, int* error);

// Sniffs a file: 'T' TIFF, 'J' JPEG, 'P' PDF, 0 unknown, -1 cannot be opened.
int SniffFile(const QString& path);

// The layer's libjpeg error manager: a fatal error jumps back to the caller's setjmp on
// `jump`; warnings that mean damaged data are counted in `damage` (decodedamage), others are
// dropped. Install with InstallJpegJump.
using JpegJump = decodedamage::CJpegErrors;
inline jpeg_error_mgr* InstallJpegJump(JpegJump& err) { return decodedamage::InstallJpegErrors(err); }

// Depth conversion of single rows from one depth and palette to another. Colours reduced to
// a palette take its nearest entry; colours reduced to 1 bit are black below half brightness.
class CRowConverter {
 public:
  CRowConverter(int inBits, std::vector<RGBQUAD> inPalette, int outBits, std::vector<RGBQUAD> outPalette);
  void Convert(const uint8_t* in, uint8_t* out, uint32_t width) const;

 private:
  int m_inBits, m_outBits;
  std::vector<RGBQUAD> m_inPalette, m_outPalette;
  std::vector<uint8_t> m_indexMap;   // in index -> out index (8 -> 8, 8 -> 1)
  std::vector<uint8_t> m_cube;       // 32x32x32 colour -> out index (24 -> 8)
  uint8_t m_white = 0, m_black = 1;  // out indexes for 1-bit input
};

// Index of the palette entry nearest to (r, g, b).
int NearestIndex(const std::vector<RGBQUAD>& palette, int r, int g, int b);

// PDF pages through the program's PDF reader and writer. Each returns an IMG_* code.
// Page count and values of page `page` (0: first page with the count) of a PDF; encrypted
// files give IMG_ERR_PDF_ENCRYPTED.
int PdfInfo(const QString& pdf, FILEINFO& info, int page);
// Page `page` (from 1) of a PDF as a single-page TIFF.
int PdfExtractPage(const QString& pdf, int page, const QString& tiff);
// A multi-page TIFF written as a PDF; deeper pages as LZW, or as JPEG with `jpeg`.
int PdfWrite(const QString& tiff, const QString& pdf, bool jpeg);
// Copies the current page of `in` to `out` as stored and writes its directory.
bool CopyPageAsStored(TIFF* in, TIFF* out);
// The format code (FILE_TIF_*) of the current page's compression.
int TiffFormatCode(TIFF* tif);
// Encodes `bitmap` as the next page of `out` (as ImgSaveFile would) and writes its directory.
int WriteEncodedPage(TIFF* out, const CImgBitmap& bitmap, int format, int bitsPerPixel, int qfactor, bool grey,
                     const RowCallback& rows = {});

// True when the palette is the grey ramp (1), the inverse ramp (2), else 0.
int GrayPaletteKind(const std::vector<RGBQUAD>& palette);

}  // namespace imaging::detail
