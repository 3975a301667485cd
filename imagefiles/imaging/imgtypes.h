#pragma once
// The imaging layer: page bitmaps held, read, written and converted for the whole program
// over libtiff, libjpeg and Leptonica. Calls return IMG_SUCCESS (1) or a negative error code.

#include <cstdint>

namespace imaging {

// Results.
enum : int {
  IMG_SUCCESS = 1,
  IMG_ERR_FAILURE = -1,
  IMG_ERR_NO_MEMORY = -2,
  IMG_ERR_NOT_ALLOCATED = -3,
  IMG_ERR_FILE_OPEN = -4,      // the file cannot be opened or created
  IMG_ERR_FILE_READ = -5,      // the file is damaged or a row cannot be read
  IMG_ERR_FILE_WRITE = -6,     // a row or the file cannot be written
  IMG_ERR_FORMAT = -9,         // not a format the layer reads, or no such page
  IMG_ERR_INVALID_PARAM = -13,
  IMG_ERR_BUSY = -14,          // temporary: the caller tries again after 100 ms
  IMG_ERR_ABORTED = -15,       // a row callback asked to stop
  IMG_ERR_BAD_DEPTH = -16,     // the format cannot hold this depth
  IMG_ERR_PAGE_TOO_LARGE = -17,  // the page declares more than a page may hold (kMaxPageBytes)
  IMG_ERR_NO_PAGES = -18,        // a well-formed document without any page: there is no page to describe
  IMG_ERR_PDF_ENCRYPTED = -721,
};

// The most memory one page may take: the largest page the program handles, A0 (841 x 1189 mm)
// at its highest resolution (600 dpi) in full colour, 19866 x 28087 pixels of 3 bytes. A file
// declaring a larger page is refused before anything of the page is held: a few bytes of a
// damaged or hostile file must not claim gigabytes.
constexpr uint64_t kMaxPageBytes = uint64_t{19866} * 3 * 28087;

// The bytes of a page of `width` x `height` pixels at `bitsPerPixel`, rows padded to bytes.
constexpr uint64_t PageBytes(uint32_t width, uint32_t height, uint64_t bitsPerPixel) {
  return (uint64_t{width} * bitsPerPixel + 7) / 8 * height;
}

// A page whose file states no resolution is shown, measured and stamped as a 400-dpi page.
constexpr int kUnstatedResolution = 400;
constexpr int ShownResolution(int dpi) { return dpi > 0 ? dpi : kUnstatedResolution; }

// File format codes.
enum : int {
  FILE_TIF = 3,            // TIFF, uncompressed
  FILE_JPEG = 10,          // JPEG file (4:4:4 or grey)
  FILE_TIF_JPEG = 11,      // TIFF with JPEG compression
  FILE_TIF_LZW = 17,
  FILE_JPEG_411 = 21,      // JPEG file, 4:2:0 / 4:1:1 subsampling
  FILE_JPEG_422 = 23,      // JPEG file, 4:2:2 subsampling
  FILE_TIF_RLE = 25,       // TIFF, CCITT modified Huffman
  FILE_TIF_G3_1D = 27,     // TIFF, CCITT Group 3 one-dimensional
  FILE_TIF_G3_2D = 28,     // TIFF, CCITT Group 3 two-dimensional
  FILE_TIF_G4 = 29,
  FILE_TIF_PACKBITS = 87,
  FILE_PDF_G4 = 149,
  FILE_PDF_JPEG = 150,
  FILE_PDF_LZW = 179,
  FILE_TIF_ZIP = 190,      // TIFF with Deflate compression (read only)
  FILE_PDF = 191,          // PDF whose page images are of another kind
};

inline bool IsJpegFileFormat(int format) {
  return format == FILE_JPEG || format == FILE_JPEG_411 || format == FILE_JPEG_422;
}
inline bool IsJpegKindFormat(int format) { return IsJpegFileFormat(format) || format == FILE_TIF_JPEG; }
inline bool IsPdfFormat(int format) {
  return format == FILE_PDF_G4 || format == FILE_PDF_JPEG || format == FILE_PDF_LZW || format == FILE_PDF;
}
inline bool IsTiffFormat(int format) {
  return format == FILE_TIF || format == FILE_TIF_JPEG || format == FILE_TIF_LZW || format == FILE_TIF_RLE ||
         format == FILE_TIF_G3_1D || format == FILE_TIF_G3_2D || format == FILE_TIF_G4 ||
         format == FILE_TIF_PACKBITS || format == FILE_TIF_ZIP;
}

// Colour order of a page.
enum : int { ORDER_RGB = 1, ORDER_GRAY = 2 };

// What the file information call reports.
struct FILEINFO {
  int format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int bitsPerPixel = 0;
  int colorOrder = 0;       // ORDER_GRAY for grey pages
  int pageCount = 0;        // filled when the whole file was asked about
  int xResolution = 0;      // dots per inch
  int yResolution = 0;
  int page = 1;             // the page described (from 1)
};

}  // namespace imaging
