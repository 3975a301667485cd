#pragma once
// Pages with a TIFF Orientation for the tests: a page is drawn as it is to be SHOWN and stored
// turned back, so that a reader that applies the Orientation gets the drawing again. The
// stored layout (strips, tiles, separate planes) and depth (1-bit, 8-bit grey, 24-bit colour)
// are chosen per page. A small page with a mark in one corner shows where a program puts
// which part of the page: MarkOf says in which corner a bitmap or image has its mark.
//
// The mapping here is written out pixel by pixel from the TIFF definition, on its own, so that
// the tests do not rest on the program's mapping.

#include "imagefiles/imaging/imgbitmap.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace orientedpage {

enum class Layout { Strips, Tiles, Planes };
enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

inline const char* LayoutName(Layout l) {
  return l == Layout::Strips ? "strips" : l == Layout::Tiles ? "tiles" : "planes";
}

// The corner's code as MarkOf gives it: "TL", "TR", "BL", "BR".
inline QString CornerCode(Corner c) {
  switch (c) {
    case Corner::TopLeft: return QStringLiteral("TL");
    case Corner::TopRight: return QStringLiteral("TR");
    case Corner::BottomLeft: return QStringLiteral("BL");
    default: return QStringLiteral("BR");
  }
}

// The stored pixel (column, row) under shown pixel (x, y) for a stored page of
// storedWidth x storedHeight, from the TIFF definition of where stored row 0 and column 0 go.
inline void StoredPixelOf(int orientation, int storedWidth, int storedHeight, int x, int y, int* column, int* row) {
  const int W = storedWidth, H = storedHeight;
  switch (orientation) {
    case 2: *column = W - 1 - x; *row = y; break;              // row 0 top, column 0 right
    case 3: *column = W - 1 - x; *row = H - 1 - y; break;      // row 0 bottom, column 0 right
    case 4: *column = x; *row = H - 1 - y; break;              // row 0 bottom, column 0 left
    case 5: *column = y; *row = x; break;                      // row 0 left, column 0 top
    case 6: *column = y; *row = H - 1 - x; break;              // row 0 right, column 0 top
    case 7: *column = W - 1 - y; *row = H - 1 - x; break;      // row 0 right, column 0 bottom
    case 8: *column = W - 1 - y; *row = x; break;              // row 0 left, column 0 bottom
    default: *column = x; *row = y; break;
  }
}

struct Options {
  int orientation = 1;
  int bits = 1;  // 1, 8 (grey) or 24 (colour)
  Layout layout = Layout::Strips;
  int xResolution = 200;  // of the page as shown
  int yResolution = 200;
  // COMPRESSION_CCITTFAX4 writes a 1-bit page in strips as one Group 4 strip (as scanning does).
  uint16_t compression = COMPRESSION_NONE;
};

// Writes `shown` (the page as it is to be shown; dark pixels are black on 1-bit pages) as a
// one-page uncompressed TIFF stored for `o.orientation`. False when the file cannot be written.
inline bool WriteOrientedTiff(const QString& path, const QImage& shown, const Options& o) {
  const QImage page = shown.convertToFormat(QImage::Format_RGB888);
  const bool swap = o.orientation >= 5 && o.orientation <= 8;
  const int W = swap ? page.height() : page.width(), H = swap ? page.width() : page.height();
  // The stored page, 3 bytes a pixel.
  std::vector<uint8_t> stored(static_cast<size_t>(W) * H * 3, 255);
  for (int y = 0; y < page.height(); ++y) {
    const uint8_t* line = page.constScanLine(y);
    for (int x = 0; x < page.width(); ++x) {
      int c = 0, r = 0;
      StoredPixelOf(o.orientation, W, H, x, y, &c, &r);
      std::copy(line + 3 * x, line + 3 * x + 3, stored.begin() + (static_cast<size_t>(r) * W + c) * 3);
    }
  }
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  const int spp = o.bits == 24 ? 3 : 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(W));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(H));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(o.bits == 1 ? 1 : 8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
               uint16_t(o.bits == 1 ? PHOTOMETRIC_MINISWHITE : o.bits == 8 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
  const bool group4 = o.bits == 1 && o.layout == Layout::Strips && o.compression == COMPRESSION_CCITTFAX4;
  TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(group4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE));
  TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(o.orientation));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(o.layout == Layout::Planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_XRESOLUTION, float(swap ? o.yResolution : o.xResolution));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, float(swap ? o.xResolution : o.yResolution));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  // One plane's sample of stored pixel (x, y): for 1 bit a set bit is black.
  const auto sample = [&](int x, int y, int plane) -> uint8_t {
    const uint8_t* p = stored.data() + (static_cast<size_t>(y) * W + x) * 3;
    if (o.bits == 24) return p[plane];
    const int grey = qGray(p[0], p[1], p[2]);
    return o.bits == 8 ? uint8_t(grey) : uint8_t(grey < 128 ? 1 : 0);
  };
  // Packs the samples of (x0.., y) for `count` pixels of `plane` (or all of them when the
  // layout is contiguous) into `out`.
  const auto pack = [&](int x0, int y, int count, int plane, uint8_t* out) {
    if (o.bits == 1) {
      std::fill(out, out + (count + 7) / 8, 0);
      for (int i = 0; i < count; ++i)
        if (x0 + i < W && y < H && sample(x0 + i, y, 0)) out[i / 8] |= uint8_t(0x80 >> (i % 8));
      return;
    }
    const bool contiguous = o.layout != Layout::Planes;
    const int per = contiguous ? spp : 1;
    for (int i = 0; i < count; ++i)
      for (int s = 0; s < per; ++s)
        out[i * per + s] = x0 + i < W && y < H ? sample(x0 + i, y, contiguous ? s : plane) : 0;
  };
  bool ok = true;
  if (o.layout == Layout::Tiles) {
    constexpr uint32_t kTile = 16;
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    const tmsize_t rowBytes = o.bits == 1 ? kTile / 8 : tmsize_t(kTile) * spp;
    std::vector<uint8_t> tile(static_cast<size_t>(rowBytes) * kTile);
    for (int ty = 0; ty < H && ok; ty += int(kTile))
      for (int tx = 0; tx < W && ok; tx += int(kTile)) {
        for (uint32_t r = 0; r < kTile; ++r) pack(tx, ty + int(r), int(kTile), 0, tile.data() + r * rowBytes);
        ok = TIFFWriteTile(t, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0) >= 0;
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(group4 ? H : 7));
    const int planes = o.layout == Layout::Planes ? spp : 1;
    std::vector<uint8_t> line(static_cast<size_t>(W) * 3 + 8);
    for (int plane = 0; plane < planes && ok; ++plane)
      for (int y = 0; y < H && ok; ++y) {
        pack(0, y, W, plane, line.data());
        ok = TIFFWriteScanline(t, line.data(), uint32_t(y), uint16_t(plane)) >= 0;
      }
  }
  ok = TIFFWriteDirectory(t) && ok;
  TIFFClose(t);
  return ok;
}

// The mark: a black block wider than tall, touching the page's edges in its corner.
constexpr int kMarkWidth = 12, kMarkHeight = 6;

// A white page of width x height (as shown) with the mark in `corner`.
inline QImage MarkedPage(int width = 48, int height = 32, Corner corner = Corner::TopLeft) {
  QImage page(width, height, QImage::Format_RGB888);
  page.fill(Qt::white);
  const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
  const bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
  QPainter p(&page);
  p.fillRect(right ? width - kMarkWidth : 0, bottom ? height - kMarkHeight : 0, kMarkWidth, kMarkHeight, Qt::black);
  return page;
}

// Writes MarkedPage(width, height, corner) stored for the options.
inline bool WriteMarkedTiff(const QString& path, const Options& o, int width = 48, int height = 32,
                            Corner corner = Corner::TopLeft) {
  return WriteOrientedTiff(path, MarkedPage(width, height, corner), o);
}

// Where the dark pixels (grey value below 128) of a page of width x height lie, `dark(x, y)`
// telling them: "TL", "TR", "BL", "BR" when they all lie in that quarter of the page and are
// wider than tall (the mark as drawn); with " turned" added when they are taller than wide;
// "none" without dark pixels; "spread" when they are in more than one quarter.
template <typename Dark>
QString MarkIn(int width, int height, const Dark& dark) {
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (dark(x, y)) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0) return QStringLiteral("none");
  const bool left = x1 < width / 2, right = x0 >= width - width / 2;
  const bool top = y1 < height / 2, bottom = y0 >= height - height / 2;
  if (!(left || right) || !(top || bottom)) return QStringLiteral("spread");
  QString code = QString(top ? QLatin1Char('T') : QLatin1Char('B')) + (left ? QLatin1Char('L') : QLatin1Char('R'));
  if (y1 - y0 > x1 - x0) code += QStringLiteral(" turned");
  return code;
}

inline QString MarkOf(const QImage& image) {
  return MarkIn(image.width(), image.height(), [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; });
}

inline QString MarkOf(const imaging::CImgBitmap& b) {
  const int bits = b.BitsPerPixel();
  return MarkIn(int(b.Width()), int(b.Height()), [&](int x, int y) {
    const uint8_t* row = b.Row(uint32_t(y));
    if (bits == 1) return (row[x / 8] & (0x80 >> (x % 8))) != 0;
    if (bits == 24) return qGray(row[3 * x], row[3 * x + 1], row[3 * x + 2]) < 128;
    const imaging::RGBQUAD q = b.Palette().at(row[x]);
    return qGray(q.red, q.green, q.blue) < 128;
  });
}

// The shown size of a page, as "width x height".
inline QString SizeOf(int width, int height) { return QStringLiteral("%1x%2").arg(width).arg(height); }

}  // namespace orientedpage
