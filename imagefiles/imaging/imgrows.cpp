#include "imagefiles/imaging/imgrows.h"

#include "imagefiles/tiffsupport.h"
#include "platform/filesystemname.h"
#include "platform/regularfile.h"

#include <QFile>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

namespace imaging::detail {
namespace {

int Luma(int r, int g, int b) { return (r * 299 + g * 587 + b * 114) / 1000; }

uint16_t Field16(TIFF* tif, ttag_t tag, uint16_t def) {
  uint16_t v = def;
  if (!TIFFGetField(tif, tag, &v)) v = def;
  return v;
}

int ResolutionOf(TIFF* tif, ttag_t tag) {
  float v = 0;
  if (!TIFFGetField(tif, tag, &v) || !(v > 0) || v > 1.0e6f) return 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  double dpi = unit == RESUNIT_CENTIMETER ? v * 2.54 : v;
  return static_cast<int>(dpi);
}

// ------------------------------------------------------------------------------------------
// TIFF

class CTiffRowSource : public CRowSource {
 public:
  enum class Mode { Bilevel, Gray, Palette, Rgb, Cmyk, Rgba };

  bool Open(const QString& path, int page, int* error) {
    if (page < 1 || page > 65535) {
      *error = QFile::exists(path) ? IMG_ERR_FORMAT : IMG_ERR_FILE_OPEN;
      return false;
    }
    m_tif = tiffsupport::OpenReadPage(path, static_cast<tdir_t>(page - 1), &m_dataEnds);
    if (!m_tif) {
      *error = QFile::exists(path) ? IMG_ERR_FORMAT : IMG_ERR_FILE_OPEN;
      return false;
    }
    TIFF* t = m_tif.get();
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) {
      *error = IMG_ERR_FILE_READ;
      return false;
    }
    xResolution = ResolutionOf(t, TIFFTAG_XRESOLUTION);
    yResolution = ResolutionOf(t, TIFFTAG_YRESOLUTION);
    if (yResolution == 0) yResolution = xResolution;
    orientation = Field16(t, TIFFTAG_ORIENTATION, 1);
    if (orientation < 1 || orientation > 8) orientation = 1;
    m_bps = Field16(t, TIFFTAG_BITSPERSAMPLE, 1);
    m_spp = Field16(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    m_photometric = Field16(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    const uint16_t planar = Field16(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint16_t compression = Field16(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (m_photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      m_photometric = PHOTOMETRIC_RGB;
    }
    // Nothing of a page larger than any page the program handles is read.
    if (PageBytes(width, height, uint64_t{m_bps} * m_spp) > kMaxPageBytes) {
      *error = IMG_ERR_PAGE_TOO_LARGE;
      return false;
    }
    const bool smallBits = m_bps == 1 || m_bps == 2 || m_bps == 4 || m_bps == 8;
    if (m_spp == 1 && m_bps == 1 &&
        (m_photometric == PHOTOMETRIC_MINISWHITE || m_photometric == PHOTOMETRIC_MINISBLACK)) {
      m_mode = Mode::Bilevel;
      bitsPerPixel = 1;
      palette = {RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 0, 0}};
    } else if (m_spp == 1 && smallBits &&
               (m_photometric == PHOTOMETRIC_MINISWHITE || m_photometric == PHOTOMETRIC_MINISBLACK)) {
      m_mode = Mode::Gray;
      bitsPerPixel = 8;
      palette = GrayRamp();
    } else if (m_spp == 1 && smallBits && m_photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
        *error = IMG_ERR_FILE_READ;
        return false;
      }
      const int n = 1 << m_bps;
      // Old writers stored 8-bit values in the 16-bit map.
      bool eightBit = true;
      for (int i = 0; i < n; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
      const int shift = eightBit ? 0 : 8;
      palette.assign(256, RGBQUAD{});
      for (int i = 0; i < n; ++i)
        palette[i] = RGBQUAD{static_cast<uint8_t>(b[i] >> shift), static_cast<uint8_t>(g[i] >> shift),
                             static_cast<uint8_t>(r[i] >> shift), 0};
      m_mode = Mode::Palette;
      bitsPerPixel = 8;
    } else if (m_bps == 8 && m_spp >= 3 && m_photometric == PHOTOMETRIC_RGB) {
      m_mode = Mode::Rgb;
      bitsPerPixel = 24;
    } else if (m_bps == 8 && m_spp >= 4 && m_photometric == PHOTOMETRIC_SEPARATED) {
      m_mode = Mode::Cmyk;
      bitsPerPixel = 24;
    } else {
      // Anything else (16-bit samples, subsampled colour, ...) goes through libtiff's RGBA
      // reader, which needs the whole page.
      m_mode = Mode::Rgba;
      bitsPerPixel = 24;
      if (TIFFIsTiled(t)) {
        // The whole-page reader reads tiled pages mapped.
        m_tif.reset();
        m_tif = tiffsupport::OpenReadCountingDataEnds(path, &m_dataEnds, true);
        t = m_tif.get();
        if (!t || !TIFFSetDirectory(t, static_cast<tdir_t>(page - 1))) {
          *error = IMG_ERR_FORMAT;
          return false;
        }
      }
      char emsg[1024];
      if (!TIFFRGBAImageOK(t, emsg)) {
        *error = IMG_ERR_FORMAT;
        return false;
      }
      if (PageBytes(width, height, 32) > kMaxPageBytes) {
        *error = IMG_ERR_PAGE_TOO_LARGE;
        return false;
      }
      try {
        m_rgba.assign(static_cast<size_t>(width) * height, 0);
      } catch (const std::bad_alloc&) {
        *error = IMG_ERR_NO_MEMORY;
        return false;
      }
      m_dataEnds = 0;  // damage counts from here on, not what reading the directories met
      // Asked for in the page's own orientation, the reader turns nothing: the rows come as
      // stored, as every other layout gives them, and the loader turns the page once.
      if (!TIFFReadRGBAImageOriented(t, width, height, m_rgba.data(), orientation, 1) || m_dataEnds != 0) {
        *error = IMG_ERR_FILE_READ;
        return false;
      }
    }
    if (PageBytes(width, height, static_cast<uint64_t>(bitsPerPixel)) > kMaxPageBytes) {
      *error = IMG_ERR_PAGE_TOO_LARGE;
      return false;
    }
    if (m_mode != Mode::Rgba) return PrepareLayout(path, page, planar, error);
    return true;
  }

  bool ReadRow(uint8_t* row) override {
    const uint32_t y = m_row++;
    if (y >= height) return false;
    if (m_mode == Mode::Rgba) {
      const uint32_t* p = m_rgba.data() + static_cast<size_t>(y) * width;
      for (uint32_t x = 0; x < width; ++x) {
        row[3 * x] = static_cast<uint8_t>(TIFFGetR(p[x]));
        row[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p[x]));
        row[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(p[x]));
      }
      return true;
    }
    // A row that the file's data does not hold is a read failure, not a white row.
    const uint8_t* s = StoredRow(y);
    if (!s) return false;
    switch (m_mode) {
      case Mode::Bilevel: {
        const size_t n = BytesPerLine();
        if (m_photometric == PHOTOMETRIC_MINISBLACK) {
          for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(~s[i]);
        } else {
          std::memcpy(row, s, n);
        }
        // Bits past the width stay clear.
        if (width % 8) row[n - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
        break;
      }
      case Mode::Gray:
      case Mode::Palette: {
        const int max = (1 << m_bps) - 1;
        for (uint32_t x = 0; x < width; ++x) {
          int v;
          if (m_bps == 8) {
            v = s[x];
          } else {
            const uint64_t bit = static_cast<uint64_t>(x) * m_bps;
            v = (s[bit / 8] >> (8 - m_bps - bit % 8)) & max;
          }
          if (m_mode == Mode::Gray) {
            v = v * 255 / max;
            if (m_photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
          }
          row[x] = static_cast<uint8_t>(v);
        }
        break;
      }
      case Mode::Rgb:
        for (uint32_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, s + static_cast<size_t>(x) * m_spp, 3);
        break;
      case Mode::Cmyk:
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* p = s + static_cast<size_t>(x) * m_spp;
          const int k = 255 - p[3];
          row[3 * x] = static_cast<uint8_t>((255 - p[0]) * k / 255);
          row[3 * x + 1] = static_cast<uint8_t>((255 - p[1]) * k / 255);
          row[3 * x + 2] = static_cast<uint8_t>((255 - p[2]) * k / 255);
        }
        break;
      case Mode::Rgba:
        break;
    }
    return true;
  }

 private:
  // Sets up reading the stored rows of a page read at its own depth. Rows come as a
  // contiguous strip page gives them (TIFFReadScanline): the samples of a pixel side by side,
  // rows padded to bytes. Contiguous strips are read a row at a time; tiles a band one tile
  // high at a time, so a page never needs more than a band of its rows in memory; strips that
  // decode only whole likewise, each strip a band (as one tile across the page); strips in
  // separate planes through a handle per plane, each reading its plane's rows in order.
  bool PrepareLayout(const QString& path, int page, uint16_t planar, int* error) {
    TIFF* t = m_tif.get();
    m_tiled = TIFFIsTiled(t);
    m_bands = m_tiled || decodedamage::DecodesWholeStrips(t);
    // Grey, palette and 1-bit pages have one sample: one plane whatever the layout says.
    const bool separate = planar == PLANARCONFIG_SEPARATE && m_spp > 1;
    m_planes = !separate ? 1 : m_mode == Mode::Cmyk ? 4 : 3;
    const uint64_t rowBits = uint64_t{width} * m_bps * m_spp;
    m_planeRowBytes = separate ? (uint64_t{width} * m_bps + 7) / 8 : (rowBits + 7) / 8;
    try {
      m_raw.resize(static_cast<size_t>(std::max<uint64_t>((rowBits + 7) / 8, TIFFScanlineSize64(t))) + 16);
      if (m_bands) {
        uint32_t tileWidth = width, tileLength = height;
        if (m_tiled) {
          TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
          TIFFGetField(t, TIFFTAG_TILELENGTH, &tileLength);
        } else {
          TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &tileLength);
          tileLength = std::min(tileLength, height);
        }
        m_tileWidth = tileWidth;
        m_tileLength = tileLength;
        m_tileRowBytes = static_cast<uint64_t>(m_tiled ? TIFFTileRowSize64(t) : TIFFScanlineSize64(t));
        m_tileBytes = static_cast<uint64_t>(m_tiled ? TIFFTileSize64(t) : TIFFStripSize64(t));
        const uint64_t tileBits = uint64_t{m_tileWidth} * m_bps * (separate ? 1 : m_spp);
        if (m_tileWidth == 0 || m_tileLength == 0 || m_tileRowBytes < (tileBits + 7) / 8 ||
            m_tileBytes < m_tileRowBytes * std::min(m_tileLength, height)) {
          *error = IMG_ERR_FILE_READ;
          return false;
        }
        // A tile is decoded whole: one larger than any page is refused before it is held.
        if (m_tileBytes > kMaxPageBytes) {
          *error = IMG_ERR_PAGE_TOO_LARGE;
          return false;
        }
        // Written whole by each tile read, never read before: left as the allocator gives it.
        m_tile.reset(new uint8_t[m_tileBytes]);
        m_band.resize(m_planes);
        for (auto& band : m_band) band.resize(m_planeRowBytes * std::min(m_tileLength, height));
      } else if (m_planes > 1) {
        m_planeRow.resize(m_planeRowBytes + 16);
        for (int s = 1; s < m_planes; ++s) {
          m_planeTif.push_back(tiffsupport::OpenReadPage(path, static_cast<tdir_t>(page - 1), &m_dataEnds));
          if (!m_planeTif.back()) {
            *error = IMG_ERR_FILE_READ;
            return false;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      *error = IMG_ERR_NO_MEMORY;
      return false;
    }
    m_uncompressed = Field16(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == COMPRESSION_NONE;
    m_dataEnds = 0;  // damage counts from here on, not what reading the directories met
    return true;
  }

  // Copies `bits` bits from the start of `from` to bit `at` of `to`.
  static void CopyBits(const uint8_t* from, uint8_t* to, uint64_t at, uint64_t bits) {
    if (at % 8 == 0) {
      std::memcpy(to + at / 8, from, static_cast<size_t>((bits + 7) / 8));
      return;
    }
    for (uint64_t i = 0; i < bits; ++i) {
      const uint64_t d = at + i;
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (d % 8));
      if (from[i / 8] & (0x80 >> (i % 8))) {
        to[d / 8] |= mask;
      } else {
        to[d / 8] &= static_cast<uint8_t>(~mask);
      }
    }
  }

  // Decodes the band of tiles (or the strip) holding row `y`. Every tile must decode in full.
  bool ReadBand(uint32_t y) {
    TIFF* t = m_tif.get();
    m_bandStart = y - y % m_tileLength;
    m_bandRows = std::min(m_tileLength, height - m_bandStart);
    const uint64_t pixelBits = uint64_t{m_bps} * (m_planes > 1 ? 1 : m_spp);
    for (int s = 0; s < m_planes; ++s) {
      uint8_t* band = m_band[s].data();
      for (uint64_t x = 0; x < width; x += m_tileWidth) {
        tmsize_t got = -1;
        uint64_t want = m_tileBytes;
        if (m_tiled) {
          const ttile_t tile = TIFFComputeTile(t, static_cast<uint32_t>(x), m_bandStart, 0, static_cast<uint16_t>(s));
          // Uncompressed tiles are read whole from their offset, whatever their byte count says.
          if (m_uncompressed && TIFFGetStrileByteCount(t, tile) < m_tileBytes) {
            m_bandRows = 0;
            return false;
          }
          got = TIFFReadEncodedTile(t, tile, m_tile.get(), static_cast<tmsize_t>(m_tileBytes));
        } else {
          const tstrip_t strip = TIFFComputeStrip(t, m_bandStart, static_cast<uint16_t>(s));
          want = static_cast<uint64_t>(TIFFVStripSize64(t, m_bandRows));
          got = TIFFReadEncodedStrip(t, strip, m_tile.get(), static_cast<tmsize_t>(m_tileBytes));
        }
        if (got < 0 || static_cast<uint64_t>(got) != want || m_dataEnds != 0) {
          m_bandRows = 0;
          return false;
        }
        const uint64_t columns = std::min<uint64_t>(m_tileWidth, width - x);
        for (uint32_t r = 0; r < m_bandRows; ++r)
          CopyBits(m_tile.get() + r * m_tileRowBytes, band + r * m_planeRowBytes, x * pixelBits, columns * pixelBits);
      }
    }
    return true;
  }

  // The stored row `y` (rows asked for in order) as a contiguous strip page holds it, or null
  // when the file's data does not hold it in full.
  const uint8_t* StoredRow(uint32_t y) {
    if (m_bands) {
      if ((m_bandRows == 0 || y < m_bandStart || y - m_bandStart >= m_bandRows) && !ReadBand(y)) return nullptr;
      const size_t offset = static_cast<size_t>(y - m_bandStart) * m_planeRowBytes;
      if (m_planes == 1) return m_band[0].data() + offset;
      for (int s = 0; s < m_planes; ++s) {
        const uint8_t* plane = m_band[s].data() + offset;
        for (uint32_t x = 0; x < width; ++x) m_raw[static_cast<size_t>(x) * m_spp + s] = plane[x];
      }
      return m_raw.data();
    }
    if (m_planes == 1) {
      if (TIFFReadScanline(m_tif.get(), m_raw.data(), y, 0) < 0 || m_dataEnds != 0) return nullptr;
      return m_raw.data();
    }
    for (int s = 0; s < m_planes; ++s) {
      TIFF* plane = s == 0 ? m_tif.get() : m_planeTif[s - 1].get();
      if (TIFFReadScanline(plane, m_planeRow.data(), y, static_cast<uint16_t>(s)) < 0 || m_dataEnds != 0) return nullptr;
      for (uint32_t x = 0; x < width; ++x) m_raw[static_cast<size_t>(x) * m_spp + s] = m_planeRow[x];
    }
    return m_raw.data();
  }

  uint64_t m_dataEnds = 0;  // strips whose data ended before their rows; outlives the handles
  tiffsupport::TiffPtr m_tif;
  // Layout of the stored rows (PrepareLayout).
  bool m_tiled = false;
  bool m_bands = false;  // read a band at a time: tiles, or strips that decode only whole
  int m_planes = 1;                             // sample planes read apart (separate planes)
  uint64_t m_planeRowBytes = 0;                 // one stored row of one plane (or of all samples)
  std::vector<tiffsupport::TiffPtr> m_planeTif; // strips in separate planes: planes 1 and up
  std::vector<uint8_t> m_planeRow;
  uint32_t m_tileWidth = 0, m_tileLength = 0;
  uint64_t m_tileRowBytes = 0, m_tileBytes = 0;
  bool m_uncompressed = false;
  std::unique_ptr<uint8_t[]> m_tile;
  std::vector<std::vector<uint8_t>> m_band;     // tiles: the rows of the band read, per plane
  uint32_t m_bandStart = 0, m_bandRows = 0;
  Mode m_mode = Mode::Rgba;
  uint16_t m_bps = 1, m_spp = 1, m_photometric = 0;
  uint32_t m_row = 0;
  std::vector<uint8_t> m_raw;
  std::vector<uint32_t> m_rgba;
};

// ------------------------------------------------------------------------------------------
// JPEG

class CJpegRowSource : public CRowSource {
 public:
  ~CJpegRowSource() override {
    if (m_created) jpeg_destroy_decompress(&m_cinfo);
    if (m_file) std::fclose(m_file);
  }

  bool Open(const QString& path, int page, int* error) {
    m_file = OpenRegularFileForReading(path);
    if (!m_file) {
      *error = IMG_ERR_FILE_OPEN;
      return false;
    }
    if (page != 1) {
      *error = IMG_ERR_FORMAT;
      return false;
    }
    m_cinfo.err = InstallJpegJump(m_err);
    if (setjmp(m_err.jump)) {
      *error = IMG_ERR_FILE_READ;
      return false;
    }
    jpeg_create_decompress(&m_cinfo);
    m_created = true;
    jpeg_stdio_src(&m_cinfo, m_file);
    jpeg_read_header(&m_cinfo, TRUE);
    m_cmyk = m_cinfo.jpeg_color_space == JCS_CMYK || m_cinfo.jpeg_color_space == JCS_YCCK;
    if (m_cmyk) {
      m_cinfo.out_color_space = JCS_CMYK;
    } else if (m_cinfo.jpeg_color_space != JCS_GRAYSCALE) {
      m_cinfo.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&m_cinfo);
    width = m_cinfo.output_width;
    height = m_cinfo.output_height;
    bitsPerPixel = m_cinfo.output_components == 1 ? 8 : 24;
    if (bitsPerPixel == 8) palette = GrayRamp();
    if (m_cinfo.density_unit == 1) {
      xResolution = m_cinfo.X_density;
      yResolution = m_cinfo.Y_density;
    } else if (m_cinfo.density_unit == 2) {
      xResolution = static_cast<int>(m_cinfo.X_density * 2.54);
      yResolution = static_cast<int>(m_cinfo.Y_density * 2.54);
    }
    if (PageBytes(width, height, static_cast<uint64_t>(bitsPerPixel)) > kMaxPageBytes) {
      *error = IMG_ERR_PAGE_TOO_LARGE;
      return false;
    }
    m_line.resize(static_cast<size_t>(width) * m_cinfo.output_components);
    return width > 0 && height > 0;
  }

  bool ReadRow(uint8_t* row) override {
    if (setjmp(m_err.jump)) return false;
    if (m_cinfo.output_scanline >= m_cinfo.output_height) return false;
    JSAMPROW rows[1] = {m_line.data()};
    // Data that ended early or is corrupt was made up by the decoder: the page is damaged
    // from the first such warning on.
    if (jpeg_read_scanlines(&m_cinfo, rows, 1) != 1 || m_err.damage != 0) return false;
    if (m_cmyk) {
      // Adobe writes CMYK inverted.
      const bool inverted = m_cinfo.saw_Adobe_marker;
      for (uint32_t x = 0; x < width; ++x) {
        int c = m_line[4 * x], m = m_line[4 * x + 1], y = m_line[4 * x + 2], k = m_line[4 * x + 3];
        if (!inverted) {
          c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
        }
        row[3 * x] = static_cast<uint8_t>(c * k / 255);
        row[3 * x + 1] = static_cast<uint8_t>(m * k / 255);
        row[3 * x + 2] = static_cast<uint8_t>(y * k / 255);
      }
    } else {
      std::memcpy(row, m_line.data(), m_line.size());
    }
    return true;
  }

 private:
  FILE* m_file = nullptr;
  jpeg_decompress_struct m_cinfo{};
  JpegJump m_err{};
  bool m_created = false;
  bool m_cmyk = false;
  std::vector<uint8_t> m_line;
};

}  // namespace

int SniffFile(const QString& path) {
  QFile f(path);
  if (!OpenRegularFile(f, QIODevice::ReadOnly)) return -1;
  const QByteArray head = f.read(8);
  if (head.size() >= 4 && (head.startsWith("II*\0") || head.startsWith(QByteArray("MM\0*", 4)) ||
                           head.startsWith("II+\0") || head.startsWith(QByteArray("MM\0+", 4))))
    return 'T';
  if (head.size() >= 3 && static_cast<uint8_t>(head[0]) == 0xFF && static_cast<uint8_t>(head[1]) == 0xD8) return 'J';
  if (head.startsWith("%PDF")) return 'P';
  // A PDF may have bytes before its header.
  f.seek(0);
  if (f.read(1024).contains("%PDF-")) return 'P';
  return 0;
}

std::unique_ptr<CRowSource> OpenRowSource(const QString& path, int page, int* error) {
  int dummy = 0;
  if (!error) error = &dummy;
  const int kind = SniffFile(path);
  if (kind == 'T') {
    auto src = std::make_unique<CTiffRowSource>();
    if (src->Open(path, page, error)) return src;
    return nullptr;
  }
  if (kind == 'J') {
    auto src = std::make_unique<CJpegRowSource>();
    if (src->Open(path, page, error)) return src;
    if (*error == 0) *error = IMG_ERR_FILE_READ;
    return nullptr;
  }
  *error = kind < 0 ? IMG_ERR_FILE_OPEN : IMG_ERR_FORMAT;
  return nullptr;
}

int NearestIndex(const std::vector<RGBQUAD>& palette, int r, int g, int b) {
  int best = 0;
  int bestDist = INT32_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].red - r, dg = palette[i].green - g, db = palette[i].blue - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

int GrayPaletteKind(const std::vector<RGBQUAD>& palette) {
  if (palette.size() != 256) return 0;
  bool normal = true, inverse = true;
  for (int i = 0; i < 256 && (normal || inverse); ++i) {
    const RGBQUAD& q = palette[i];
    if (q.red != q.green || q.green != q.blue) return 0;
    if (q.red != i) normal = false;
    if (q.red != 255 - i) inverse = false;
  }
  return normal ? 1 : inverse ? 2 : 0;
}

CRowConverter::CRowConverter(int inBits, std::vector<RGBQUAD> inPalette, int outBits, std::vector<RGBQUAD> outPalette)
    : m_inBits(inBits), m_outBits(outBits), m_inPalette(std::move(inPalette)), m_outPalette(std::move(outPalette)) {
  if (m_inBits == 1) {
    // A set bit is black whatever the palette says.
    if (m_outBits == 8) {
      m_white = static_cast<uint8_t>(NearestIndex(m_outPalette, 255, 255, 255));
      m_black = static_cast<uint8_t>(NearestIndex(m_outPalette, 0, 0, 0));
    }
  } else if (m_inBits == 8) {
    m_indexMap.resize(256);
    m_inPalette.resize(256);
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& q = m_inPalette[i];
      if (m_outBits == 1) {
        m_indexMap[i] = Luma(q.red, q.green, q.blue) < 128 ? 1 : 0;
      } else if (m_outBits == 8) {
        m_indexMap[i] = static_cast<uint8_t>(NearestIndex(m_outPalette, q.red, q.green, q.blue));
      }
    }
  } else if (m_inBits == 24 && m_outBits == 8) {
    m_cube.resize(32 * 32 * 32);
    for (int r = 0; r < 32; ++r)
      for (int g = 0; g < 32; ++g)
        for (int b = 0; b < 32; ++b)
          m_cube[(r << 10) | (g << 5) | b] =
              static_cast<uint8_t>(NearestIndex(m_outPalette, r * 255 / 31, g * 255 / 31, b * 255 / 31));
  }
}

void CRowConverter::Convert(const uint8_t* in, uint8_t* out, uint32_t width) const {
  if (m_inBits == m_outBits && (m_inBits != 8 || m_indexMap.empty())) {
    std::memcpy(out, in, (static_cast<size_t>(width) * m_inBits + 7) / 8);
    return;
  }
  if (m_outBits == 1) std::memset(out, 0, (width + 7) / 8);
  for (uint32_t x = 0; x < width; ++x) {
    int r, g, b, index = -1;
    if (m_inBits == 1) {
      const bool black = in[x >> 3] & (0x80 >> (x & 7));
      r = g = b = black ? 0 : 255;
      if (m_outBits == 8) index = black ? m_black : m_white;
    } else if (m_inBits == 8) {
      const RGBQUAD& q = m_inPalette[in[x]];
      r = q.red;
      g = q.green;
      b = q.blue;
      if (!m_indexMap.empty()) index = m_indexMap[in[x]];
    } else {
      r = in[3 * x];
      g = in[3 * x + 1];
      b = in[3 * x + 2];
    }
    switch (m_outBits) {
      case 1: {
        const bool black = index >= 0 ? index == 1 : Luma(r, g, b) < 128;
        if (black) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      }
      case 8:
        out[x] = index >= 0 ? static_cast<uint8_t>(index) : m_cube[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
        break;
      default:
        out[3 * x] = static_cast<uint8_t>(r);
        out[3 * x + 1] = static_cast<uint8_t>(g);
        out[3 * x + 2] = static_cast<uint8_t>(b);
        break;
    }
  }
}

}  // namespace imaging::detail
