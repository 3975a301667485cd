#pragma once
// Feed files for the simulated scanner's tests: TIFF pages of every layout written directly with
// libtiff, row by row from a function, and a way to spoil one strip's data; interlaced PNGs; and
// small hostile files whose headers declare far more than they hold.

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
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

// ---- PNG, BMP, JPEG and TIFF bytes made by hand -----------------------------------------------

inline QByteArray Be32(uint32_t v) {
  const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return QByteArray(b, 4);
}
inline QByteArray Le32(uint32_t v) {
  const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  return QByteArray(b, 4);
}
inline QByteArray Le16(uint16_t v) { return Le32(v).left(2); }

// A PNG chunk: length, type, data and the CRC of type and data.
inline QByteArray PngChunk(const char* type, const QByteArray& data) {
  const QByteArray typed = QByteArray(type, 4) + data;
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : typed) {
    crc ^= uint8_t(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return Be32(uint32_t(data.size())) + typed + Be32(~crc);
}

// An 8-bit RGB PNG of w x h pixels whose image data `idat` is stored as it is (a zlib stream).
inline QByteArray PngFile(uint32_t w, uint32_t h, bool interlaced, const QByteArray& idat) {
  QByteArray ihdr = Be32(w) + Be32(h);
  ihdr += char(8);  // bits
  ihdr += char(2);  // RGB
  ihdr += char(0);
  ihdr += char(0);
  ihdr += char(interlaced ? 1 : 0);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", {});
}

// The drawing as an interlaced (Adam7) RGB PNG: each pass's rows, unfiltered, deflated.
inline QByteArray InterlacedPng(uint32_t w, uint32_t h, const PixelFn& px) {
  static const uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};  // x0, y0, dx, dy
  QByteArray raw;
  for (const auto& p : kPass) {
    if (p[0] >= w || p[1] >= h) continue;  // an empty pass has no rows at all
    for (uint32_t y = p[1]; y < h; y += p[3]) {
      raw += char(0);
      for (uint32_t x = p[0]; x < w; x += p[2]) {
        const char c = px(x, y);
        raw += char(c == 'W' || c == 'R' ? 255 : 0);
        raw += char(c == 'W' ? 255 : c == 'R' ? 20 : 0);
        raw += char(c == 'W' ? 255 : c == 'R' ? 20 : 0);
      }
    }
  }
  return PngFile(w, h, true, qCompress(raw).mid(4));  // without Qt's length prefix
}

// A BMP header of w x h pixels at `bits` per pixel (no palette), followed by `data`.
inline QByteArray BmpFile(int32_t w, int32_t h, uint16_t bits, const QByteArray& data) {
  QByteArray info = Le32(40) + Le32(uint32_t(w)) + Le32(uint32_t(h)) + Le16(1) + Le16(bits);
  info += QByteArray(24, '\0');  // no compression, sizes, resolution, palette
  return "BM" + Le32(uint32_t(54 + data.size())) + Le32(0) + Le32(54) + info + data;
}

// A BMP of w x h pixels at `bits` per pixel with `compression` (1 and 2: run-length data) and
// a palette of 1 << bits entries (`palette`, then black), followed by `data`.
inline QByteArray PaletteBmpFile(int32_t w, int32_t h, int bits, uint32_t compression, const std::vector<QRgb>& palette,
                                 const QByteArray& data, double dpi = 0) {
  const uint32_t colours = 1u << bits, offset = 54 + 4 * colours;
  const uint32_t ppm = uint32_t(dpi / 0.0254 + 0.5);
  const QByteArray info = Le32(40) + Le32(uint32_t(w)) + Le32(uint32_t(h)) + Le16(1) + Le16(uint16_t(bits)) +
                          Le32(compression) + Le32(uint32_t(data.size())) + Le32(ppm) + Le32(ppm) + Le32(colours) +
                          Le32(0);
  QByteArray table;
  for (uint32_t i = 0; i < colours; ++i) {
    const QRgb c = i < palette.size() ? palette[i] : qRgb(0, 0, 0);
    table += char(qBlue(c)), table += char(qGreen(c)), table += char(qRed(c)), table += '\0';
  }
  return "BM" + Le32(offset + uint32_t(data.size())) + Le32(0) + Le32(offset) + info + table + data;
}

// `image` as a JPEG, progressive or not, with its frame header claiming w x h pixels (0: as is).
inline QByteArray JpegFile(const QImage& image, bool progressive, uint16_t w = 0, uint16_t h = 0) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  writer.setQuality(90);
  if (!writer.write(image)) return {};
  QByteArray bytes = buffer.data();
  for (qsizetype p = 2; w && p + 9 < bytes.size(); p += 2 + (uint8_t(bytes[p + 2]) << 8 | uint8_t(bytes[p + 3]))) {
    const uint8_t marker = uint8_t(bytes[p + 1]);
    if (marker != 0xC0 && marker != 0xC2) continue;
    bytes[p + 5] = char(h >> 8), bytes[p + 6] = char(h);
    bytes[p + 7] = char(w >> 8), bytes[p + 8] = char(w);
    break;
  }
  return bytes;
}

// A little-endian 1-bit TIFF that declares w x h pixels and holds one strip of 16 bytes.
inline QByteArray TiffFile(uint32_t w, uint32_t h) {
  const uint16_t kShort = 3, kLong = 4;
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, kLong, w}, {257, kLong, h}, {258, kShort, 1},      {259, kShort, 1},
                 {262, kShort, 0}, {273, kLong, 8 + 2 + 8 * 12 + 4}, {278, kLong, h}, {279, kLong, 16}};
  QByteArray bytes = "II" + Le16(42) + Le32(8) + Le16(8);
  for (const auto& e : entries) bytes += Le16(e.tag) + Le16(e.type) + Le32(1) + Le32(e.value);
  return bytes + Le32(0) + QByteArray(16, '\0');
}

// A little-endian TIFF page of w x h pixels in one tile of w x h, whose tile data is `data`,
// stored at the end of the file or, with `pastEnd`, declared at an offset past it.
inline QByteArray TiledTiffFile(uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint16_t photometric,
                                const QByteArray& data, bool pastEnd) {
  const uint16_t kShort = 3, kLong = 4;
  const uint32_t dataAt = 8 + 2 + 10 * 12 + 4;
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, kLong, w},          {257, kLong, h},     {258, kShort, bits},
                 {259, kShort, 1},         {262, kShort, photometric},
                 {277, kShort, samples},   {322, kLong, w},     {323, kLong, h},
                 {324, kLong, pastEnd ? dataAt + 1000000 : dataAt}, {325, kLong, uint32_t(data.size())}};
  QByteArray bytes = "II" + Le16(42) + Le32(8) + Le16(10);
  for (const auto& e : entries) {
    bytes += Le16(e.tag) + Le16(e.type) + Le32(1);
    bytes += e.type == kShort ? Le16(uint16_t(e.value)) + Le16(0) : Le32(e.value);
  }
  return bytes + Le32(0) + data;
}


// A little-endian 1-bit TIFF page of `side` x `side` pixels in square tiles of `tile` pixels,
// directory first and the tiles after it in order, each white with a black first row. With
// `cutLast` the file ends where the last tile's data would begin: the directory still declares
// it, past the end of the file. Small enough for any memory limit.
inline QByteArray TiledBilevelTiff(uint32_t side, uint32_t tile, bool cutLast) {
  const uint16_t kShort = 3, kLong = 4;
  const uint32_t across = (side + tile - 1) / tile, tiles = across * across, tileBytes = tile / 8 * tile;
  const uint32_t offsetsAt = 8 + 2 + 10 * 12 + 4, countsAt = offsetsAt + 4 * tiles, dataAt = countsAt + 4 * tiles;
  const struct {
    uint16_t tag, type;
    uint32_t count, value;
  } entries[] = {{256, kLong, 1, side},        {257, kLong, 1, side},       {258, kShort, 1, 1},
                 {259, kShort, 1, 1},          {262, kShort, 1, 0},         {277, kShort, 1, 1},
                 {322, kLong, 1, tile},        {323, kLong, 1, tile},       {324, kLong, tiles, offsetsAt},
                 {325, kLong, tiles, countsAt}};
  QByteArray bytes = "II" + Le16(42) + Le32(8) + Le16(10);
  for (const auto& e : entries) {
    bytes += Le16(e.tag) + Le16(e.type) + Le32(e.count);
    bytes += e.type == kShort ? Le16(uint16_t(e.value)) + Le16(0) : Le32(e.value);
  }
  bytes += Le32(0);
  for (uint32_t i = 0; i < tiles; ++i) bytes += Le32(dataAt + i * tileBytes);
  for (uint32_t i = 0; i < tiles; ++i) bytes += Le32(tileBytes);
  const QByteArray oneTile = QByteArray(int(tile / 8), char(0xFF)) + QByteArray(int(tileBytes - tile / 8), '\0');
  for (uint32_t i = 0; i < (cutLast ? tiles - 1 : tiles); ++i) bytes += oneTile;
  return bytes;
}
// The scan data of a baseline JPEG with `bytes` bytes from its middle replaced by codes no
// Huffman table holds.
inline QByteArray SpoilJpegScan(QByteArray jpeg, int bytes) {
  const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
  if (sos < 0) return {};
  const qsizetype start = sos + 2 + (uint8_t(jpeg[sos + 2]) << 8 | uint8_t(jpeg[sos + 3]));
  qsizetype at = (start + jpeg.size() - 2) / 2;
  if (uint8_t(jpeg[at - 1]) == 0xFF) ++at;  // not inside a stuffed 0xFF 0x00
  for (int i = 0; i + 1 < bytes; i += 2) jpeg[at + i] = char(0xFF), jpeg[at + i + 1] = 0;
  return jpeg;
}

// A run-length BMP (8 or 4 bits a pixel, bottom-up) of the picture whose palette indices
// `index` gives: runs of equal pixels, mixed stretches stored as they are, and stretches of
// palette index 0 (which must be white) skipped: within a line by moving right, a line's
// white end left out, whole white lines moved over, and the white top left out.
inline QByteArray RleBmpFile(uint32_t w, uint32_t h, int bits, const std::vector<QRgb>& palette,
                             const std::function<int(uint32_t x, uint32_t y)>& index, double dpi) {
  QByteArray data;
  auto blank = [&](uint32_t line) {
    for (uint32_t x = 0; x < w; ++x)
      if (index(x, h - 1 - line) != 0) return false;
    return true;
  };
  auto pair = [&](int a, int b) { data += char(a), data += char(b); };
  uint32_t line = 0;
  while (line < h) {
    uint32_t blanks = 0;
    while (line + blanks < h && blank(line + blanks)) ++blanks;
    if (line + blanks == h) break;
    for (uint32_t k; blanks; blanks -= k, line += k) {
      k = std::min<uint32_t>(blanks, 255);
      pair(0, 2), pair(0, int(k));
    }
    std::vector<int> row(w);
    for (uint32_t x = 0; x < w; ++x) row[x] = index(x, h - 1 - line);
    uint32_t end = w;
    while (end > 0 && row[end - 1] == 0) --end;
    uint32_t x = 0;
    while (x < end) {
      uint32_t run = 1;
      while (x + run < end && run < 255 && row[x + run] == row[x]) ++run;
      if (row[x] == 0 && run >= 4) {
        pair(0, 2), pair(int(run), 0);
      } else if (run >= 2) {
        pair(int(run), bits == 8 ? row[x] : row[x] << 4 | row[x]);
      } else {
        uint32_t n = 1;
        while (x + n < end && n < 255 && (x + n + 1 >= end || row[x + n + 1] != row[x + n])) ++n;
        if (n < 3) {
          pair(1, bits == 8 ? row[x] : row[x] << 4);
          n = 1;
        } else {
          pair(0, int(n));
          QByteArray literal;
          for (uint32_t i = 0; i < n; ++i) {
            if (bits == 8) literal += char(row[x + i]);
            else if (i % 2 == 0) literal += char(row[x + i] << 4);
            else literal[literal.size() - 1] = char(literal.back() | row[x + i]);
          }
          if (literal.size() % 2) literal += '\0';
          data += literal;
        }
        run = n;
      }
      x += run;
    }
    ++line;
    if (line < h) pair(0, 0);
  }
  pair(0, 1);
  return PaletteBmpFile(int32_t(w), int32_t(h), bits, bits == 8 ? 1 : 2, palette, data, dpi);
}
