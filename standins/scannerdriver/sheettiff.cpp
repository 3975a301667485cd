// TIFF feed sheets through libtiff, a row or a band at a time: stripped pages by scanline (the
// codec decodes on as the rows are asked for), tiled pages one row of tiles at a time, pages
// whose strips decode only whole (old-style JPEG) a strip at a time. 1-bit pages stay packed;
// grey, palette and RGB pages (JPEG-compressed YCbCr read as RGB) give their own rows; any other
// photometric goes through libtiff's RGBA reader one strip or tile row at a time. The file is
// read, not mapped, so a page never sits in memory through the mapping. A page with a TIFF
// orientation is fed as it is shown, its orientation applied (COrientedSheet).

#include "standins/scannerdriver/sheetfile.h"

#include "imagefiles/decodedamage.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// A single allocation libtiff may make for a damaged file's claims.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(sheetfile::kMaxPageBytes);

// What libtiff says about one handle: the first error's text (for the message of a sheet
// refused), and damage as the program judges it (decodedamage): decoders' damage warnings and
// errors, counted from when the page's directory is read on.
struct CTiffMessages {
  std::string* error = nullptr;
  uint64_t damage = 0;
};

int KeepError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* messages = static_cast<CTiffMessages*>(user);
  ++messages->damage;
  if (messages->error && messages->error->empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    *messages->error = text;
  }
  return 1;
}

int CountDamageWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  if (decodedamage::IsTiffDamageWarning(module, fmt, ap)) ++static_cast<CTiffMessages*>(user)->damage;
  return 1;
}

// `messages` must outlive the handle.
TIFF* OpenQuiet(const std::string& path, CTiffMessages* messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, CountDamageWarning, messages);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
  TIFF* tif = TIFFOpenExt(path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  return tif;
}

class CTiffSheet : public CSheetFile {
 public:
  ~CTiffSheet() override {
    if (m_tif) TIFFClose(m_tif);
  }

  bool Open(const std::string& path, int page) {
    std::error_code failed;
    m_fileSize = std::filesystem::file_size(path, failed);
    if (failed) return Fail("cannot open the file");
    m_messages.error = &m_error;
    m_tif = OpenQuiet(path, &m_messages);
    if (!m_tif) return Fail("not a readable TIFF");
    if (page < 0 || !TIFFSetDirectory(m_tif, tdir_t(page))) return Fail("no such page");
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(m_tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(m_tif, TIFFTAG_IMAGELENGTH, &h) || !w || !h)
      return Fail("the page has no size");
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_ORIENTATION, &m_orientation);
    if (m_orientation < ORIENTATION_TOPLEFT || m_orientation > ORIENTATION_LEFTBOT) m_orientation = ORIENTATION_TOPLEFT;
    // The sheet is the page as shown: 5 to 8 exchange its width and length.
    if (!(m_orientation >= ORIENTATION_LEFTTOP ? sheetfile::FitsScanner(h, w, &m_error)
                                                : sheetfile::FitsScanner(w, h, &m_error)))
      return false;
    m_width = w;
    m_height = h;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_BITSPERSAMPLE, &m_bps);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_SAMPLESPERPIXEL, &m_spp);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(m_tif, TIFFTAG_PHOTOMETRIC, &m_photometric))
      m_photometric = m_spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    ReadResolution();

    const bool contig = planar == PLANARCONFIG_CONTIG || m_spp == 1;
    const bool greyBits = m_bps == 1 || m_bps == 2 || m_bps == 4 || m_bps == 8 || m_bps == 16;
    if ((m_photometric == PHOTOMETRIC_MINISWHITE || m_photometric == PHOTOMETRIC_MINISBLACK) && contig && greyBits) {
      m_pixels = m_bps == 1 ? SheetPixels::Bilevel : SheetPixels::Grey;
    } else if (m_photometric == PHOTOMETRIC_PALETTE && m_spp == 1 && m_bps <= 8 && greyBits) {
      if (!ReadPalette()) return Fail("the palette is missing");
    } else if (m_photometric == PHOTOMETRIC_RGB && contig && m_spp >= 3 && (m_bps == 8 || m_bps == 16)) {
      m_pixels = SheetPixels::Rgb;
    } else if (m_photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && m_bps == 8 && contig) {
      // The codec converts to RGB as it decodes.
      TIFFSetField(m_tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      m_photometric = PHOTOMETRIC_RGB;
      m_spp = 3;
      m_pixels = SheetPixels::Rgb;
    } else {
      char why[1024] = {};
      if (!TIFFRGBAImageOK(m_tif, why)) return Fail(why[0] ? why : "unsupported TIFF layout");
      m_rgba = true;
      m_pixels = SheetPixels::Rgb;
    }

    m_tiled = TIFFIsTiled(m_tif) != 0;
    if (m_tiled) {
      TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &m_tileW);
      TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &m_bandRows);
      if (!m_tileW || !m_bandRows) return Fail("bad tile size");
    } else if (m_rgba || decodedamage::DecodesWholeStrips(m_tif)) {
      // A band of one strip: as the RGBA reader reads, and as strips that decode only whole must
      // be read.
      m_wholeStrips = !m_rgba;
      TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &m_bandRows);
      m_bandRows = std::clamp<uint32_t>(m_bandRows, 1, m_height);
    } else {
      m_bandRows = 1;
    }
    m_rawRowBytes = m_rgba ? size_t(m_width) * 4 : (uint64_t(m_width) * m_spp * m_bps + 7) / 8;
    // Data that is not in the file is a damaged sheet, found before anything is allocated.
    uint64_t largestRaw = 0;
    if (!DataWithinFile(&largestRaw)) return Fail("the page's data lies past the end of the file");
    if (PageBytes(largestRaw) > sheetfile::kMaxPageBytes) return Fail("the page's bands are too large");
    m_row.resize(RowBytes());
    // Damage counts from here on, not what reading the directory met, whose text is no
    // reason either for a page refused later.
    m_messages.damage = 0;
    m_error.clear();
    return true;
  }

  // The TIFF orientation of the page (1 to 8; any other value counts as 1). Row() gives the
  // stored rows.
  int Orientation() const { return m_orientation; }

  const uint8_t* Row(uint32_t y) override {
    if (y >= m_height) return nullptr;
    if (y == m_have) return m_row.data();
    if (m_band.empty()) m_band.resize(m_rawRowBytes * m_bandRows);
    const uint8_t* raw = nullptr;
    if (m_bandRows == 1 && !m_tiled) {
      // Compressed strips decode only forwards: every row in between is read.
      const uint32_t from = (m_have == UINT32_MAX || y < m_have) ? 0 : m_have + 1;
      for (uint32_t r = from; r <= y; ++r)
        if (TIFFReadScanline(m_tif, m_band.data(), r, 0) < 0 || m_messages.damage != 0) return Damaged();
      raw = m_band.data();
    } else {
      const uint32_t start = y / m_bandRows * m_bandRows;
      if (start != m_bandStart && (!LoadBand(start) || m_messages.damage != 0)) return Damaged();
      raw = m_band.data() + size_t(y - start) * m_rawRowBytes;
    }
    Convert(raw);
    m_have = y;
    return m_row.data();
  }

 private:
  void ReadResolution() {
    float xr = 0, yr = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(m_tif, TIFFTAG_XRESOLUTION, &xr) || !(xr > 0) || unit == RESUNIT_NONE) return;
    if (!TIFFGetField(m_tif, TIFFTAG_YRESOLUTION, &yr) || !(yr > 0)) yr = xr;
    const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    m_xdpi = xr * factor;
    m_ydpi = yr * factor;
  }

  // True when every strip or tile of the page lies within the file; *largest is the largest
  // one's size.
  bool DataWithinFile(uint64_t* largest) const {
    const uint32_t count = m_tiled ? TIFFNumberOfTiles(m_tif) : TIFFNumberOfStrips(m_tif);
    if (count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t at = TIFFGetStrileOffset(m_tif, i), size = TIFFGetStrileByteCount(m_tif, i);
      if (size == 0 || at > m_fileSize || size > m_fileSize - at) return false;
      *largest = std::max(*largest, size);
    }
    return true;
  }

  // All that reading the page holds at once: the band, the tile or strip libtiff decodes into,
  // the RGBA reader's own buffer (a tile of each sample plane), and libtiff's copy of one compressed strip or tile (uncompressed
  // data is read straight into the buffer). A page read a scanline at a time holds one row
  // and a part of its strip.
  uint64_t PageBytes(uint64_t largestRaw) const {
    // Sizes a damaged directory declares may overflow: such a sum is as good as endless.
    constexpr uint64_t kEndless = UINT64_MAX;
    auto times = [](uint64_t a, uint64_t b) { return b && a > kEndless / b ? kEndless : a * b; };
    auto plus = [](uint64_t a, uint64_t b) { return a > kEndless - b ? kEndless : a + b; };
    uint64_t total = plus(times(m_rawRowBytes, m_bandRows), RowBytes());
    if (!m_tiled && !m_rgba && !m_wholeStrips) return total;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(m_tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE) total = plus(total, largestRaw);
    // libtiff says 0 when the size does not fit its arithmetic.
    const uint64_t decoded = m_tiled ? uint64_t(TIFFTileSize64(m_tif)) : uint64_t(TIFFStripSize64(m_tif));
    total = plus(total, decoded ? decoded : kEndless);
    if (m_tiled && m_rgba) total = plus(total, times(times(m_tileW, m_bandRows), 4));
    return total;
  }

  bool ReadPalette() {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(m_tif, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
    const size_t n = size_t(1) << m_bps;
    // Some writers store 8-bit values in the 16-bit map.
    bool eightBit = true;
    for (size_t i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
    const int shift = eightBit ? 0 : 8;
    m_palette.resize(n);
    bool grey = true, bw = true;
    for (size_t i = 0; i < n; ++i) {
      m_palette[i] = {uint8_t(r[i] >> shift), uint8_t(g[i] >> shift), uint8_t(b[i] >> shift)};
      grey = grey && m_palette[i][0] == m_palette[i][1] && m_palette[i][1] == m_palette[i][2];
      bw = bw && grey && (m_palette[i][0] == 0 || m_palette[i][0] == 255);
    }
    m_pixels = (m_bps == 1 && bw) ? SheetPixels::Bilevel : grey ? SheetPixels::Grey : SheetPixels::Rgb;
    return true;
  }

  bool LoadBand(uint32_t start) {
    m_bandStart = UINT32_MAX;
    const uint32_t rows = std::min(m_bandRows, m_height - start);
    if (m_rgba) {
      // The band's stored rows, top row first, across the whole width. The RGBA reader is asked
      // for the page's own orientation, so that it neither turns nor mirrors the rows: the
      // orientation is applied once, to the whole page (OpenTiffSheet).
      char why[1024] = {};
      TIFFRGBAImage image{};
      if (!TIFFRGBAImageBegin(&image, m_tif, 1, why)) return false;
      image.req_orientation = image.orientation;
      image.row_offset = int(start);
      image.col_offset = 0;
      const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(m_band.data()), m_width, rows);
      TIFFRGBAImageEnd(&image);
      if (!ok) return false;
    } else if (m_wholeStrips) {
      const tmsize_t bytes = TIFFVStripSize(m_tif, rows);
      if (bytes <= 0 || size_t(bytes) > m_band.size() ||
          TIFFReadEncodedStrip(m_tif, TIFFComputeStrip(m_tif, start, 0), m_band.data(), bytes) != bytes)
        return false;
    } else {
      const tmsize_t tileBytes = TIFFTileSize(m_tif);
      const tmsize_t tileRowBytes = TIFFTileRowSize(m_tif);
      if (tileBytes <= 0 || tileRowBytes <= 0) return false;
      m_tile.resize(static_cast<size_t>(tileBytes));
      for (uint32_t x = 0; x < m_width; x += m_tileW) {
        if (TIFFReadTile(m_tif, m_tile.data(), x, start, 0, 0) < 0) return false;
        const size_t at = size_t(uint64_t(x) * m_spp * m_bps / 8);
        const size_t n = std::min<size_t>(size_t(tileRowBytes), m_rawRowBytes - at);
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(m_band.data() + size_t(r) * m_rawRowBytes + at, m_tile.data() + size_t(r) * tileRowBytes, n);
      }
    }
    m_bandStart = start;
    return true;
  }

  void Convert(const uint8_t* raw) {
    uint8_t* out = m_row.data();
    const uint32_t w = m_width;
    if (m_rgba) {
      const uint32_t* px = reinterpret_cast<const uint32_t*>(raw);
      for (uint32_t x = 0; x < w; ++x) {
        // Composed over white paper.
        const uint32_t a = TIFFGetA(px[x]);
        out[3 * x] = uint8_t((TIFFGetR(px[x]) * a + 255 * (255 - a)) / 255);
        out[3 * x + 1] = uint8_t((TIFFGetG(px[x]) * a + 255 * (255 - a)) / 255);
        out[3 * x + 2] = uint8_t((TIFFGetB(px[x]) * a + 255 * (255 - a)) / 255);
      }
      return;
    }
    if (m_photometric == PHOTOMETRIC_PALETTE) {
      m_index.resize(w);
      sheetfile::UnpackSamples(raw, w, m_bps, false, false, m_index.data());
      sheetfile::PaintPaletteRow(m_index.data(), w, m_palette, m_pixels, out);
      return;
    }
    if (m_pixels == SheetPixels::Bilevel) {
      // Ink is a set bit: as stored for min-is-white, inverted for min-is-black.
      const size_t n = m_row.size();
      if (m_photometric == PHOTOMETRIC_MINISWHITE) std::memcpy(out, raw, n);
      else for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~raw[i]);
      return;
    }
    if (m_pixels == SheetPixels::Grey) {
      if (m_bps == 16) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(raw);
        for (uint32_t x = 0; x < w; ++x) out[x] = uint8_t(s[x] >> 8);
      } else {
        sheetfile::UnpackSamples(raw, w, m_bps, false, true, out);
      }
      if (m_photometric == PHOTOMETRIC_MINISWHITE)
        for (uint32_t x = 0; x < w; ++x) out[x] = uint8_t(255 - out[x]);
      return;
    }
    // RGB, extra samples (alpha) dropped.
    if (m_bps == 16) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(raw);
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) out[3 * x + c] = uint8_t(s[size_t(x) * m_spp + c] >> 8);
    } else if (m_spp == 3) {
      std::memcpy(out, raw, size_t(w) * 3);
    } else {
      for (uint32_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, raw + size_t(x) * m_spp, 3);
    }
  }

  const uint8_t* Damaged() {
    if (m_error.empty()) m_error = "the page data is damaged";
    return nullptr;
  }
  bool Fail(const char* why) {
    if (m_error.empty()) m_error = why;
    return false;
  }

  CTiffMessages m_messages;  // outlives m_tif (declared before it)
  TIFF* m_tif = nullptr;
  uint16_t m_bps = 1, m_spp = 1, m_photometric = PHOTOMETRIC_MINISWHITE, m_orientation = ORIENTATION_TOPLEFT;
  bool m_tiled = false, m_rgba = false, m_wholeStrips = false;
  uint32_t m_tileW = 0, m_bandRows = 1;
  size_t m_rawRowBytes = 0;
  uint64_t m_fileSize = 0;
  std::vector<uint8_t> m_band, m_tile, m_row, m_index;
  std::vector<std::array<uint8_t, 3>> m_palette;
  uint32_t m_bandStart = UINT32_MAX;
  uint32_t m_have = UINT32_MAX;
};

// A page stored with an orientation other than 1, fed as it is shown. The orientation keeps its
// TIFF meaning: 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom; 5 to 8
// exchange rows and columns: stored row 0 is the shown left column (5), the right column (6),
// the right column read from the bottom (7) or the left column read from the bottom (8). A page
// mirrored left to right is turned a row at a time; any other is read whole first (at most
// kMaxPageBytes, as a page that can only be decoded whole) and each shown row gathered from it.
class COrientedSheet : public CSheetFile {
 public:
  explicit COrientedSheet(std::unique_ptr<CTiffSheet> stored) : m_stored(std::move(stored)) {
    m_orientation = m_stored->Orientation();
    m_pixels = m_stored->Pixels();
    const bool across = m_orientation >= ORIENTATION_LEFTTOP;
    m_width = across ? m_stored->Height() : m_stored->Width();
    m_height = across ? m_stored->Width() : m_stored->Height();
    m_xdpi = across ? m_stored->YDpi() : m_stored->XDpi();
    m_ydpi = across ? m_stored->XDpi() : m_stored->YDpi();
  }

  bool Open() {
    if (m_orientation != ORIENTATION_TOPRIGHT &&
        uint64_t(m_stored->RowBytes()) * m_stored->Height() > sheetfile::kMaxPageBytes) {
      m_error = "the page is too large to turn";
      return false;
    }
    m_row.resize(RowBytes());
    return true;
  }

  const uint8_t* Row(uint32_t y) override {
    if (y >= m_height) return nullptr;
    if (y == m_have) return m_row.data();
    const uint32_t sw = m_stored->Width(), sh = m_stored->Height();
    if (m_orientation == ORIENTATION_TOPRIGHT) {
      const uint8_t* stored = StoredRow(y);
      if (!stored) return nullptr;
      for (uint32_t x = 0; x < m_width; ++x) Copy(stored, sw - 1 - x, x);
    } else {
      if (m_page.empty() && !ReadWhole()) return nullptr;
      const size_t pitch = m_stored->RowBytes();
      auto row = [&](uint32_t sy) { return m_page.data() + size_t(sy) * pitch; };
      switch (m_orientation) {
        case ORIENTATION_BOTRIGHT:
          for (uint32_t x = 0; x < m_width; ++x) Copy(row(sh - 1 - y), sw - 1 - x, x);
          break;
        case ORIENTATION_BOTLEFT: std::memcpy(m_row.data(), row(sh - 1 - y), pitch); break;
        case ORIENTATION_LEFTTOP:
          for (uint32_t x = 0; x < m_width; ++x) Copy(row(x), y, x);
          break;
        case ORIENTATION_RIGHTTOP:
          for (uint32_t x = 0; x < m_width; ++x) Copy(row(sh - 1 - x), y, x);
          break;
        case ORIENTATION_RIGHTBOT:
          for (uint32_t x = 0; x < m_width; ++x) Copy(row(sh - 1 - x), sw - 1 - y, x);
          break;
        default:  // ORIENTATION_LEFTBOT
          for (uint32_t x = 0; x < m_width; ++x) Copy(row(x), sw - 1 - y, x);
          break;
      }
    }
    m_have = y;
    return m_row.data();
  }

 private:
  const uint8_t* StoredRow(uint32_t sy) {
    const uint8_t* stored = m_stored->Row(sy);
    if (!stored && m_error.empty()) m_error = m_stored->Error();
    return stored;
  }

  bool ReadWhole() {
    const size_t pitch = m_stored->RowBytes();
    std::vector<uint8_t> page(pitch * m_stored->Height());
    for (uint32_t sy = 0; sy < m_stored->Height(); ++sy) {
      const uint8_t* stored = StoredRow(sy);
      if (!stored) return false;
      std::memcpy(page.data() + size_t(sy) * pitch, stored, pitch);
    }
    m_page = std::move(page);
    return true;
  }

  // Pixel sx of a stored row to pixel x of the shown row.
  void Copy(const uint8_t* stored, uint32_t sx, uint32_t x) {
    switch (m_pixels) {
      case SheetPixels::Bilevel: {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        if (stored[sx >> 3] & (0x80 >> (sx & 7))) m_row[x >> 3] |= bit;
        else m_row[x >> 3] &= uint8_t(~bit);
        break;
      }
      case SheetPixels::Grey: m_row[x] = stored[sx]; break;
      case SheetPixels::Rgb: std::memcpy(m_row.data() + 3 * size_t(x), stored + 3 * size_t(sx), 3); break;
    }
  }

  std::unique_ptr<CTiffSheet> m_stored;
  int m_orientation = ORIENTATION_TOPLEFT;
  std::vector<uint8_t> m_page, m_row;
  uint32_t m_have = UINT32_MAX;
};

}  // namespace

std::unique_ptr<CSheetFile> OpenTiffSheet(const std::string& path, int page, std::string* error) {
  auto sheet = std::make_unique<CTiffSheet>();
  if (!sheet->Open(path, page)) {
    if (error) *error = sheet->Error();
    return nullptr;
  }
  if (sheet->Orientation() == ORIENTATION_TOPLEFT) return sheet;
  auto shown = std::make_unique<COrientedSheet>(std::move(sheet));
  if (shown->Open()) return shown;
  if (error) *error = shown->Error();
  return nullptr;
}

int TiffSheetPages(const std::string& path) {
  CTiffMessages messages;
  TIFF* tif = OpenQuiet(path, &messages);
  if (!tif) return 0;
  const int pages = int(TIFFNumberOfDirectories(tif));
  TIFFClose(tif);
  return pages;
}
