#pragma once
// One page of an image file fed to the simulated scanner, read row by row from the top, so that
// a sheet of any size is never held whole: a reader keeps at most one band of decoded rows (a
// row, or a strip or a row of tiles where a TIFF can only be decoded so). An interlaced PNG and
// a progressive JPEG can only be decoded whole; they are read so up to kMaxPageBytes. A TIFF
// page is the page as shown, its orientation applied; one turned or mirrored top to bottom is
// read whole first, up to the same limit.
//
// A file is a sheet the scanner could take only when its declared size fits the scanner's
// largest sheet; anything larger is refused when it is opened, before anything is allocated for
// it (a damaged or hostile header must not cost gigabytes).
//
// Rows come in one of three layouts: packed 1-bit with a set bit for ink (the first pixel in
// the most significant bit), 8-bit grey (0 black), or 8-bit RGB. 1-bit pages stay 1-bit.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

enum class SheetPixels { Bilevel, Grey, Rgb };

class CSheetFile {
 public:
  virtual ~CSheetFile() = default;

  uint32_t Width() const { return m_width; }
  uint32_t Height() const { return m_height; }
  // Dots per inch as the file gives them; 0 when it gives none.
  double XDpi() const { return m_xdpi; }
  double YDpi() const { return m_ydpi; }
  SheetPixels Pixels() const { return m_pixels; }
  size_t RowBytes() const {
    return m_pixels == SheetPixels::Bilevel ? (size_t(m_width) + 7) / 8
           : m_pixels == SheetPixels::Grey  ? size_t(m_width)
                                            : size_t(m_width) * 3;
  }

  // Row y (below Height()) in the page's layout, or nullptr when the file cannot deliver it
  // (damaged data); Error() then says why. Rows are asked for from the top down; asking for the
  // same row again is cheap, a row above the last one reads the page again from its start.
  // The pointer stays valid until the next call.
  virtual const uint8_t* Row(uint32_t y) = 0;
  const std::string& Error() const { return m_error; }

 protected:
  uint32_t m_width = 0, m_height = 0;
  double m_xdpi = 0, m_ydpi = 0;
  SheetPixels m_pixels = SheetPixels::Rgb;
  std::string m_error;
};

// Opens page `page` (from 0) of a TIFF, PNG, JPEG, BMP or PNM file, chosen by the file's first
// bytes. On failure returns nullptr and says why in *error.
std::unique_ptr<CSheetFile> OpenSheetFile(const std::string& path, int page, std::string* error);
// Pages of the file: the directories of a TIFF, 1 for the other formats (0 when the file
// cannot be read at all).
int SheetFilePages(const std::string& path);

// Readers by format (used by OpenSheetFile).
std::unique_ptr<CSheetFile> OpenTiffSheet(const std::string& path, int page, std::string* error);
int TiffSheetPages(const std::string& path);
std::unique_ptr<CSheetFile> OpenJpegSheet(const std::string& path, std::string* error);
std::unique_ptr<CSheetFile> OpenPngSheet(const std::string& path, std::string* error);
std::unique_ptr<CSheetFile> OpenBmpSheet(const std::string& path, std::string* error);
std::unique_ptr<CSheetFile> OpenPnmSheet(const std::string& path, std::string* error);

// Helpers shared by the readers.
namespace sheetfile {
// The scanner's limits: its widest paper is kMaxWidthDots and its longest kMaxLengthDots at
// kBaseDpi, and it reads at up to kMaxResolution. A sheet's pixels beyond its largest paper at
// that resolution are more than the scanner could ever sample.
constexpr uint32_t kBaseDpi = 400;
constexpr uint32_t kMaxWidthDots = 21600;
constexpr uint32_t kMaxLengthDots = 354330;
constexpr uint32_t kMaxResolution = 1200;
constexpr uint32_t kMaxSheetWidth = uint32_t(uint64_t(kMaxWidthDots) * kMaxResolution / kBaseDpi);
constexpr uint32_t kMaxSheetLength = uint32_t(uint64_t(kMaxLengthDots) * kMaxResolution / kBaseDpi);
// The most a reader holds at once: one band, or a page that can only be decoded whole.
constexpr uint64_t kMaxPageBytes = uint64_t(512) << 20;
// True when a page of width x height pixels fits the scanner's largest sheet; else false and
// the reason in *error.
bool FitsScanner(uint64_t width, uint64_t height, std::string* error);
// Luminance of an RGB pixel, 0 black to 255 white.
inline uint8_t Luma(const uint8_t* rgb) { return uint8_t((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8); }
// Unpacks `count` samples of `bits` (1, 2, 4, 8 or 16; 16-bit in the given byte order) to 8-bit
// values: with `scale` a sample is stretched to 0..255, else its value is kept (indices).
void UnpackSamples(const uint8_t* src, uint32_t count, int bits, bool bigEndian16, bool scale, uint8_t* out);
// Writes `width` palette indices through `palette` into a row of `pixels` at `out`; a 1-bit row
// is black where the entry is black.
template <class Index>
void PaintPaletteRow(const Index* index, uint32_t width, const std::vector<std::array<uint8_t, 3>>& palette,
                     SheetPixels pixels, uint8_t* out) {
  if (pixels == SheetPixels::Bilevel) {
    std::memset(out, 0, (size_t(width) + 7) / 8);
    for (uint32_t x = 0; x < width; ++x)
      if (palette[index[x]][0] == 0) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
  } else if (pixels == SheetPixels::Grey) {
    for (uint32_t x = 0; x < width; ++x) out[x] = palette[index[x]][0];
  } else {
    for (uint32_t x = 0; x < width; ++x) std::memcpy(out + 3 * size_t(x), palette[index[x]].data(), 3);
  }
}
}  // namespace sheetfile
