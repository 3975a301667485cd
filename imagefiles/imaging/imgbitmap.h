#pragma once
// A page bitmap of the imaging layer. One page per bitmap, held in memory row by row:
// 1 bit per pixel packed (most significant bit first, a set bit is black), 8 bits per pixel
// as indexes into a 256-entry palette, or 24 bits per pixel as R, G, B bytes. Rows are
// padded to whole bytes. Sizes are 64-bit: an A0 page at 600 dpi in 1 bit stays packed.
//
// Colours are passed as 0x00BBGGRR values: white 0xFFFFFF, black 0, red 0x0000FF.

#include "imagefiles/imaging/imgtypes.h"

#include <QRegion>
#include <QRgb>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

using COLORREF = uint32_t;
constexpr COLORREF RGBREF(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RefRed(COLORREF c) { return c & 0xFF; }
constexpr int RefGreen(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int RefBlue(COLORREF c) { return (c >> 16) & 0xFF; }

// One palette entry.
struct RGBQUAD {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
  bool operator==(const RGBQUAD&) const = default;
};

class CImgBitmap {
 public:
  CImgBitmap() = default;
  CImgBitmap(const CImgBitmap&) = default;
  CImgBitmap& operator=(const CImgBitmap&) = default;
  CImgBitmap(CImgBitmap&&) noexcept = default;
  CImgBitmap& operator=(CImgBitmap&&) noexcept = default;

  // Makes a white page of the given size and depth (1, 8 or 24). 1-bit pages get the palette
  // white, black; 8-bit pages the grey ramp. IMG_ERR_PAGE_TOO_LARGE above kMaxPageBytes,
  // IMG_ERR_NO_MEMORY when it cannot be held.
  // With `rowsOnDemand` the page's memory is only reserved: a reader makes its rows with
  // MakeRows as their data arrives, so a file that declares a page it does not hold never
  // gets that page's memory. Row(y) is valid for y below the rows made.
  // Memory the bitmap holds is reused when the new page needs at least half of it.
  int Allocate(uint32_t width, uint32_t height, int bitsPerPixel, bool rowsOnDemand = false);
  // Makes the rows up to `rows` (white) on a page allocated with rows on demand.
  void MakeRows(uint32_t rows);
  void Free();
  // Test seam, process-wide: Allocate answers IMG_ERR_NO_MEMORY for pages above `bytes`, as
  // when the memory cannot be had (0, the default: only kMaxPageBytes applies).
  static void SetMemoryLimitForTests(uint64_t bytes);

  bool IsAllocated() const { return m_bAllocated; }
  uint32_t Width() const { return m_nWidth; }
  uint32_t Height() const { return m_nHeight; }
  int BitsPerPixel() const { return m_nBitsPerPixel; }
  size_t BytesPerLine() const { return m_nBytesPerLine; }
  uint64_t DataSize() const { return static_cast<uint64_t>(m_nBytesPerLine) * m_nHeight; }

  uint8_t* Row(uint32_t y) { return m_data.data() + static_cast<size_t>(y) * m_nBytesPerLine; }
  const uint8_t* Row(uint32_t y) const { return m_data.data() + static_cast<size_t>(y) * m_nBytesPerLine; }

  // 2 entries for 1-bit pages, 256 for 8-bit pages, none for 24-bit pages.
  std::vector<RGBQUAD>& Palette() { return m_palette; }
  const std::vector<RGBQUAD>& Palette() const { return m_palette; }

  int m_nXResolution = 0;  // dots per inch
  int m_nYResolution = 0;
  // How the page is shown: 1 as stored; 5 to 8 turned by a quarter (shown width and height
  // swap), with the meaning of the TIFF Orientation values (orientation.h). Pages loaded from
  // files are turned as shown when they load and say 1; saving writes it as the page's tag.
  int m_nViewPerspective = 1;
  // The region of the bitmap: fills, combines and drawing stay inside it when set.
  QRegion m_region;

 private:
  bool m_bAllocated = false;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  int m_nBitsPerPixel = 0;
  size_t m_nBytesPerLine = 0;
  std::vector<uint8_t> m_data;
  std::vector<RGBQUAD> m_palette;
};

// Palettes.
std::vector<RGBQUAD> GrayRamp();

// A buffer that is about to be written whole: on systems that allow it, its memory is taken in
// large pages and faulted in at once (a fault per small page costs more than decoding on some
// machines). Only an advice; small buffers are left alone.
void PrepareLargeBuffer(void* data, size_t size);        // entry i = (i, i, i)
std::vector<RGBQUAD> RedBlackPalette(); // 0 white, 1 red, 2..255 black

}  // namespace imaging
