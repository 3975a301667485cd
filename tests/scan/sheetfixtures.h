#pragma once
// Feed files for the simulated scanner's tests: TIFF pages of every layout written directly with
// libtiff, row by row from a function, and a way to spoil one strip's data.

#include <QFile>
#include <QString>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

struct TiffLayout {
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t bps = 1, spp = 1;
  bool bigEndian = false;
  bool tiled = false;
  float xres = 300;  // 0: no resolution tags
  uint16_t unit = RESUNIT_INCH;
  uint32_t rowsPerStrip = 7;
};

// Pixel classes of a drawing, row by row: 'W' white, 'K' black, 'R' red.
using PixelFn = std::function<char(uint32_t x, uint32_t y)>;

// Row y of a page in layout `s`, `bytes` long (at least the page's scanline size).
inline std::vector<uint8_t> TiffRow(const TiffLayout& s, uint32_t width, uint32_t y, size_t bytes, const PixelFn& px) {
  std::vector<uint8_t> row(bytes, 0);
  for (uint32_t x = 0; x < width; ++x) {
    const char c = px(x, y);
    const bool ink = c == 'K', red = c == 'R';
    switch (s.photometric) {
      case PHOTOMETRIC_MINISWHITE:
      case PHOTOMETRIC_MINISBLACK:
        if (s.bps == 1) {
          if (ink == (s.photometric == PHOTOMETRIC_MINISWHITE)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        } else {
          row[x] = ink ? 0 : red ? 90 : 255;
          if (s.photometric == PHOTOMETRIC_MINISWHITE) row[x] = uint8_t(255 - row[x]);
        }
        break;
      case PHOTOMETRIC_PALETTE:  // 2 bits: 0 white, 1 red, 2 black
        row[x / 4] |= uint8_t((ink ? 2 : red ? 1 : 0) << (6 - 2 * (x % 4)));
        break;
      case PHOTOMETRIC_SEPARATED: {
        const uint8_t cmyk[4] = {0, uint8_t(red ? 230 : 0), uint8_t(red ? 230 : 0), uint8_t(ink ? 255 : 0)};
        std::copy(cmyk, cmyk + 4, row.begin() + 4 * x);
        break;
      }
      default: {  // RGB, also for JPEG's YCbCr
        const uint8_t v[3] = {uint8_t(ink ? 0 : red ? 220 : 255), uint8_t(ink ? 0 : red ? 20 : 255),
                              uint8_t(ink ? 0 : red ? 20 : 255)};
        std::copy(v, v + 3, row.begin() + 3 * x);
      }
    }
  }
  return row;
}

struct TiffPageLayout {
  TiffLayout layout;
  uint32_t width = 0, height = 0;
  PixelFn pixels;
};

// Writes the pages as one TIFF, row by row; false on failure.
inline bool WriteTiffPages(const QString& path, const std::vector<TiffPageLayout>& pages, bool bigEndian = false) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), bigEndian ? "wb" : "wl");
  if (!t) return false;
  bool ok = true;
  for (const TiffPageLayout& p : pages) {
    if (!ok) break;
    const TiffLayout& s = p.layout;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    if (s.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, s.xres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, s.unit);
    }
    if (s.photometric == PHOTOMETRIC_PALETTE) {
      std::vector<uint16_t> r = {65535, 56000, 0, 0}, g = {65535, 5000, 0, 0}, b = {65535, 5000, 0, 0};
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (s.compression == COMPRESSION_JPEG) {
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
      if (s.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const size_t wideRow = (size_t(p.width + 16) * s.bps * s.spp + 7) / 8;
    if (s.tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
      const size_t tileRowBytes = size_t(TIFFTileRowSize(t));
      std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
      for (uint32_t ty = 0; ty < p.height && ok; ty += 16)
        for (uint32_t tx = 0; tx < p.width && ok; tx += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t r = 0; r < 16 && ty + r < p.height; ++r) {
            const std::vector<uint8_t> row = TiffRow(s, p.width, ty + r, wideRow, p.pixels);
            std::copy_n(row.begin() + tx * s.bps * s.spp / 8, tileRowBytes, tile.begin() + r * tileRowBytes);
          }
          ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
        }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 16 : s.rowsPerStrip);
      for (uint32_t y = 0; y < p.height && ok; ++y) {
        std::vector<uint8_t> row = TiffRow(s, p.width, y, std::max(wideRow, size_t(TIFFScanlineSize(t))), p.pixels);
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
      }
    }
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

// Overwrites the data of strip `strip` of the first page with bytes no codec accepts.
inline bool SpoilStrip(const QString& path, uint32_t strip) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return false;
  uint64_t* offsets = nullptr;
  uint64_t* counts = nullptr;
  const bool ok = TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
                  strip < TIFFNumberOfStrips(t);
  const uint64_t at = ok ? offsets[strip] : 0, n = ok ? counts[strip] : 0;
  TIFFClose(t);
  if (!ok) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite) || !f.seek(qint64(at))) return false;
  return f.write(QByteArray(qsizetype(n), char(0xFF))) == qint64(n);
}
