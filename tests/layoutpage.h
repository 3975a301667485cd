#pragma once
// One page of samples written as a TIFF in any stored layout (strips, tiles, separate planes,
// tiles in separate planes), any depth and compression, so that a reader can be held to give
// the same page whatever the layout. One strip or tile can be written cut short, with only part
// of its coded data, as a damaged file holds it.

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <random>
#include <tiffio.h>
#include <vector>

namespace layoutpage {

enum class Layout { Strips, Tiles, Planes, PlaneTiles };

inline const char* LayoutName(Layout l) {
  switch (l) {
    case Layout::Strips: return "strips";
    case Layout::Tiles: return "tiles";
    case Layout::Planes: return "planes";
    default: return "planetiles";
  }
}

struct Kind {
  const char* name;
  uint16_t bits;         // per sample: 1, 2, 4, 8 or 16
  uint16_t samples;      // per pixel, the extra ones included
  uint16_t photometric;
  bool alpha = false;    // the last sample is an (unassociated) alpha
};

struct Page {
  Kind kind;
  uint32_t width = 53;   // not a whole number of tiles, nor of bytes at 1 bit
  uint32_t height = 37;
  int orientation = 1;
  uint16_t compression = COMPRESSION_NONE;
  std::vector<uint16_t> samples;  // kind.samples values a pixel, pixels row by row
  uint16_t Sample(uint32_t x, uint32_t y, int s) const {
    return samples[(static_cast<size_t>(y) * width + x) * kind.samples + s];
  }
};

// A page of random samples; a few solid blocks give the coders runs to work on.
inline Page RandomPage(const Kind& kind, unsigned seed, uint32_t width = 53, uint32_t height = 37) {
  Page p;
  p.kind = kind;
  p.width = width;
  p.height = height;
  std::mt19937 random(seed);
  const uint32_t max = kind.bits == 16 ? 0xFFFF : (1u << kind.bits) - 1;
  p.samples.resize(static_cast<size_t>(width) * height * kind.samples);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int s = 0; s < kind.samples; ++s)
        p.samples[(static_cast<size_t>(y) * width + x) * kind.samples + s] =
            (y / 8 + x / 8) % 3 == 0 ? 0 : static_cast<uint16_t>(random() % (max + 1));
  return p;
}

// The colour map of palette pages: entry i of 2^bits, as TIFF holds it (16 bits a value).
inline void PaletteOf(int bits, std::vector<uint16_t>& r, std::vector<uint16_t>& g, std::vector<uint16_t>& b) {
  const int n = 1 << bits;
  r.assign(n, 0), g.assign(n, 0), b.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    r[i] = static_cast<uint16_t>(((i * 37 + 11) & 0xFF) * 257);
    g[i] = static_cast<uint16_t>(((i * 91) & 0xFF) * 257);
    b[i] = static_cast<uint16_t>((255 - i * 255 / (n - 1)) * 257);
  }
}

namespace detail {

inline void SetTags(TIFF* t, const Page& p, Layout layout, uint32_t tileWidth, uint32_t tileLength) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.kind.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.kind.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.kind.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
  TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(p.orientation));
  const bool planes = layout == Layout::Planes || layout == Layout::PlaneTiles;
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  if (p.kind.alpha) {
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
  }
  if (p.kind.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> r, g, b;
    PaletteOf(p.kind.bits, r, g, b);
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (p.kind.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
  if (layout == Layout::Tiles || layout == Layout::PlaneTiles) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, tileWidth);
    TIFFSetField(t, TIFFTAG_TILELENGTH, tileLength);
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(5));
  }
}

// Packs the samples of columns x0.. and rows y0.. of one chunk: all samples of a pixel side by
// side, or only sample `plane` (>= 0). Pixels past the page are 0.
inline void Pack(const Page& p, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows, int plane,
                 std::vector<uint8_t>& out) {
  const int per = plane < 0 ? p.kind.samples : 1;
  const size_t rowBytes = (size_t(columns) * per * p.kind.bits + 7) / 8;
  out.assign(rowBytes * rows, 0);
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = out.data() + r * rowBytes;
    for (uint32_t c = 0; c < columns; ++c)
      for (int i = 0; i < per; ++i) {
        const uint32_t x = x0 + c, y = y0 + r;
        const uint16_t v = x < p.width && y < p.height ? p.Sample(x, y, plane < 0 ? i : plane) : 0;
        const size_t index = size_t(c) * per + i;
        if (p.kind.bits == 16) {
          reinterpret_cast<uint16_t*>(row)[index] = v;
        } else if (p.kind.bits == 8) {
          row[index] = static_cast<uint8_t>(v);
        } else {
          const size_t bit = index * p.kind.bits;
          row[bit / 8] |= static_cast<uint8_t>(v << (8 - p.kind.bits - bit % 8));
        }
      }
  }
}

inline bool WriteWhole(const QString& path, const Page& p, Layout layout, uint32_t tileWidth, uint32_t tileLength) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  SetTags(t, p, layout, tileWidth, tileLength);
  const bool planes = layout == Layout::Planes || layout == Layout::PlaneTiles;
  const int planeCount = planes ? p.kind.samples : 1;
  bool ok = true;
  std::vector<uint8_t> chunk;
  for (int s = 0; s < planeCount && ok; ++s) {
    const int plane = planes ? s : -1;
    if (layout == Layout::Tiles || layout == Layout::PlaneTiles) {
      for (uint32_t y = 0; y < p.height && ok; y += tileLength)
        for (uint32_t x = 0; x < p.width && ok; x += tileWidth) {
          Pack(p, x, y, tileWidth, tileLength, plane, chunk);
          ok = TIFFWriteTile(t, chunk.data(), x, y, 0, uint16_t(s)) >= 0;
        }
    } else {
      for (uint32_t y = 0; y < p.height && ok; y += 5) {
        const uint32_t rows = std::min<uint32_t>(5, p.height - y);
        Pack(p, 0, y, p.width, rows, plane, chunk);
        ok = TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y, uint16_t(s)), chunk.data(), tmsize_t(chunk.size())) >= 0;
      }
    }
  }
  ok = TIFFWriteDirectory(t) && ok;
  TIFFClose(t);
  return ok;
}

}  // namespace detail

// Writes `p` stored in `layout` (tiles of tileWidth x tileLength; strips of 5 rows). With
// `cutChunk` >= 0 that strip or tile (in file order: plane by plane, row of chunks by row)
// holds only its first `cutKeeps` part of its coded data; every other chunk is whole.
inline bool Write(const QString& path, const Page& p, Layout layout, int cutChunk = -1, double cutKeeps = 0.5,
                  uint32_t tileWidth = 16, uint32_t tileLength = 16) {
  if (cutChunk < 0) return detail::WriteWhole(path, p, layout, tileWidth, tileLength);
  const QString whole = path + QStringLiteral(".whole");
  if (!detail::WriteWhole(whole, p, layout, tileWidth, tileLength)) return false;
  TIFF* in = TIFFOpen(QFile::encodeName(whole).constData(), "r");
  TIFF* out = TIFFOpen(QFile::encodeName(path).constData(), "w");
  bool ok = in && out;
  if (ok) {
    detail::SetTags(out, p, layout, tileWidth, tileLength);
    const bool tiled = TIFFIsTiled(in);
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    std::vector<uint8_t> raw;
    for (uint32_t i = 0; i < chunks && ok; ++i) {
      const uint64_t size = TIFFGetStrileByteCount(in, i);
      raw.assign(size_t(size) + 1, 0);
      const tmsize_t got = tiled ? TIFFReadRawTile(in, i, raw.data(), tmsize_t(size))
                                 : TIFFReadRawStrip(in, i, raw.data(), tmsize_t(size));
      ok = got == tmsize_t(size);
      const tmsize_t keep = int(i) == cutChunk ? tmsize_t(double(size) * cutKeeps) : got;
      if (ok)
        ok = (tiled ? TIFFWriteRawTile(out, i, raw.data(), keep) : TIFFWriteRawStrip(out, i, raw.data(), keep)) >= 0;
    }
    ok = TIFFWriteDirectory(out) && ok;
  }
  if (in) TIFFClose(in);
  if (out) TIFFClose(out);
  QFile::remove(whole);
  return ok;
}

}  // namespace layoutpage
