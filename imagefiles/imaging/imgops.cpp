#include "imagefiles/imaging/imgops.h"

#include "imagefiles/imaging/imgrows.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <array>
#include <cmath>
#include <cstring>

namespace imaging {

using detail::CRowConverter;

namespace {

int Luma(int r, int g, int b) { return (r * 299 + g * 587 + b * 114) / 1000; }

QRect PageRect(const CImgBitmap& b) { return QRect(0, 0, static_cast<int>(b.Width()), static_cast<int>(b.Height())); }

// The raw value of a pixel: the bit, the palette index or 0xRRGGBB.
uint32_t RawAt(const CImgBitmap& b, uint32_t x, uint32_t y) {
  const uint8_t* row = b.Row(y);
  switch (b.BitsPerPixel()) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return row[x];
    default: return (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
  }
}

void SetRaw(CImgBitmap& b, uint32_t x, uint32_t y, uint32_t v) {
  uint8_t* row = b.Row(y);
  switch (b.BitsPerPixel()) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      if (v) row[x >> 3] |= mask;
      else row[x >> 3] &= static_cast<uint8_t>(~mask);
      break;
    }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    default:
      row[3 * x] = static_cast<uint8_t>(v >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v);
      break;
  }
}

// The raw value that stands for a colour on this bitmap.
uint32_t RawOf(const CImgBitmap& b, int r, int g, int bl) {
  switch (b.BitsPerPixel()) {
    case 1: return Luma(r, g, bl) < 128 ? 1 : 0;
    case 8: return static_cast<uint32_t>(detail::NearestIndex(b.Palette(), r, g, bl));
    default: return (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(bl);
  }
}
uint32_t RawOf(const CImgBitmap& b, COLORREF c) { return RawOf(b, RefRed(c), RefGreen(c), RefBlue(c)); }

void RgbOf(const CImgBitmap& b, uint32_t raw, int& r, int& g, int& bl) {
  switch (b.BitsPerPixel()) {
    case 1: r = g = bl = raw ? 0 : 255; break;
    case 8: {
      const RGBQUAD& q = b.Palette()[raw & 0xFF];
      r = q.red;
      g = q.green;
      bl = q.blue;
      break;
    }
    default: r = (raw >> 16) & 0xFF; g = (raw >> 8) & 0xFF; bl = raw & 0xFF; break;
  }
}

// The rectangles of the page that drawing may touch: the region's, or the whole page.
QRegion Writable(const CImgBitmap& b) {
  return b.m_region.isEmpty() ? QRegion(PageRect(b)) : b.m_region.intersected(PageRect(b));
}

// A new bitmap of the same depth and palette, resolution and view.
int AllocateLike(CImgBitmap& out, const CImgBitmap& like, uint32_t w, uint32_t h) {
  const int rc = out.Allocate(w, h, like.BitsPerPixel());
  if (rc != IMG_SUCCESS) return rc;
  out.Palette() = like.Palette();
  out.m_nXResolution = like.m_nXResolution;
  out.m_nYResolution = like.m_nYResolution;
  out.m_nViewPerspective = like.m_nViewPerspective;
  return IMG_SUCCESS;
}

std::vector<RGBQUAD> ColourCube() {
  std::vector<RGBQUAD> p(256);
  int k = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 7; ++g)
      for (int b = 0; b < 6; ++b)
        p[k++] = RGBQUAD{static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 255 / 6), static_cast<uint8_t>(r * 51), 0};
  return p;
}

void FillRaw(CImgBitmap& b, const QRect& rect, uint32_t raw) {
  const QRect r = rect.intersected(PageRect(b));
  for (int y = r.top(); y <= r.bottom(); ++y) {
    if (b.BitsPerPixel() == 8) {
      std::memset(b.Row(y) + r.left(), static_cast<int>(raw), r.width());
    } else {
      for (int x = r.left(); x <= r.right(); ++x) SetRaw(b, x, y, raw);
    }
  }
}

thread_local StatusCallback t_status;

}  // namespace

// --------------------------------------------------------------------------------------------

int ImgGetRow(const CImgBitmap& bitmap, uint8_t* buffer, uint32_t row, size_t bytes) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (!buffer || row >= bitmap.Height()) return IMG_ERR_INVALID_PARAM;
  std::memcpy(buffer, bitmap.Row(row), std::min(bytes, bitmap.BytesPerLine()));
  return IMG_SUCCESS;
}

int ImgPutRow(CImgBitmap& bitmap, const uint8_t* buffer, uint32_t row, size_t bytes) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (!buffer || row >= bitmap.Height()) return IMG_ERR_INVALID_PARAM;
  std::memcpy(bitmap.Row(row), buffer, std::min(bytes, bitmap.BytesPerLine()));
  return IMG_SUCCESS;
}

COLORREF ImgGetPixel(const CImgBitmap& bitmap, uint32_t row, uint32_t column) {
  if (!bitmap.IsAllocated() || row >= bitmap.Height() || column >= bitmap.Width()) return 0xFFFFFFFFu;
  int r, g, b;
  RgbOf(bitmap, RawAt(bitmap, column, row), r, g, b);
  return RGBREF(r, g, b);
}

int ImgPutPixel(CImgBitmap& bitmap, uint32_t row, uint32_t column, COLORREF colour) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (row >= bitmap.Height() || column >= bitmap.Width()) return IMG_ERR_INVALID_PARAM;
  SetRaw(bitmap, column, row, RawOf(bitmap, colour));
  return IMG_SUCCESS;
}

int ImgColorRes(CImgBitmap& bitmap, int bitsPerPixel, int flags, const std::vector<RGBQUAD>* palette,
                const std::function<int(int lines)>& rows) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) return IMG_ERR_INVALID_PARAM;
  if (palette && palette->size() != 256 && bitsPerPixel == 8) return IMG_ERR_INVALID_PARAM;
  std::vector<RGBQUAD> outPalette;
  if (bitsPerPixel == 8) {
    if (palette) outPalette = *palette;
    else if (bitmap.BitsPerPixel() == 8) outPalette = bitmap.Palette();
    else if (bitmap.BitsPerPixel() == 1) outPalette = GrayRamp();
    else outPalette = ColourCube();
  } else if (bitsPerPixel == 1) {
    outPalette = {RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 0, 0}};
  }
  if (bitsPerPixel == bitmap.BitsPerPixel() && (bitsPerPixel != 8 || outPalette == bitmap.Palette()))
    return IMG_SUCCESS;
  CImgBitmap out;
  int rc = out.Allocate(bitmap.Width(), bitmap.Height(), bitsPerPixel);
  if (rc != IMG_SUCCESS) return rc;
  const CRowConverter convert(bitmap.BitsPerPixel(), bitmap.Palette(), bitsPerPixel, outPalette);
  for (uint32_t y = 0; y < bitmap.Height(); ++y) {
    convert.Convert(bitmap.Row(y), out.Row(y), bitmap.Width());
    if (rows && rows(1) != 1) return IMG_ERR_ABORTED;
  }
  out.Palette() = outPalette;
  out.m_nXResolution = bitmap.m_nXResolution;
  out.m_nYResolution = bitmap.m_nYResolution;
  out.m_nViewPerspective = bitmap.m_nViewPerspective;
  out.m_region = bitmap.m_region;
  bitmap = std::move(out);
  return IMG_SUCCESS;
}

int ImgIsGrayScale(const CImgBitmap& bitmap) {
  if (!bitmap.IsAllocated() || bitmap.BitsPerPixel() != 8) return 0;
  return detail::GrayPaletteKind(bitmap.Palette());
}

int ImgCopyBitmap(CImgBitmap& dest, const CImgBitmap& source) {
  if (!source.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  try {
    dest = source;
  } catch (const std::bad_alloc&) {
    dest.Free();
    return IMG_ERR_NO_MEMORY;
  }
  return IMG_SUCCESS;
}

int ImgCopyRect(CImgBitmap& dest, const CImgBitmap& source, int left, int top, int width, int height) {
  if (!source.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  const QRect r(left, top, width, height);
  if (width <= 0 || height <= 0 || !PageRect(source).contains(r)) return IMG_ERR_INVALID_PARAM;
  CImgBitmap out;
  int rc = AllocateLike(out, source, width, height);
  if (rc != IMG_SUCCESS) return rc;
  for (int y = 0; y < height; ++y) {
    if (source.BitsPerPixel() == 1) {
      for (int x = 0; x < width; ++x) SetRaw(out, x, y, RawAt(source, left + x, top + y));
    } else {
      const size_t bpp = source.BitsPerPixel() / 8;
      std::memcpy(out.Row(y), source.Row(top + y) + left * bpp, width * bpp);
    }
  }
  dest = std::move(out);
  return IMG_SUCCESS;
}

int ImgTrim(CImgBitmap& bitmap, int left, int top, int width, int height) {
  CImgBitmap part;
  const int rc = ImgCopyRect(part, bitmap, left, top, width, height);
  if (rc == IMG_SUCCESS) bitmap = std::move(part);
  return rc;
}

int ImgFill(CImgBitmap& bitmap, COLORREF colour) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  const uint32_t raw = RawOf(bitmap, colour);
  for (const QRect& r : Writable(bitmap)) FillRaw(bitmap, r, raw);
  return IMG_SUCCESS;
}

int ImgCombine(CImgBitmap& dest, int x, int y, int width, int height, const CImgBitmap& source, int sx, int sy) {
  if (!dest.IsAllocated() || !source.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  // The part of the rectangle that both bitmaps cover.
  QRect target = QRect(x, y, width, height).intersected(PageRect(dest));
  target = target.intersected(PageRect(source).translated(x - sx, y - sy));
  if (target.isEmpty()) return IMG_SUCCESS;
  const bool same = dest.BitsPerPixel() == source.BitsPerPixel() &&
                    (dest.BitsPerPixel() != 8 || dest.Palette() == source.Palette());
  QHash<uint32_t, uint32_t> map;
  for (const QRect& r : Writable(dest).intersected(target)) {
    for (int ty = r.top(); ty <= r.bottom(); ++ty) {
      for (int tx = r.left(); tx <= r.right(); ++tx) {
        uint32_t raw = RawAt(source, tx - x + sx, ty - y + sy);
        if (!same) {
          auto it = map.find(raw);
          if (it == map.end()) {
            int cr, cg, cb;
            RgbOf(source, raw, cr, cg, cb);
            it = map.insert(raw, RawOf(dest, cr, cg, cb));
          }
          raw = it.value();
        }
        SetRaw(dest, tx, ty, raw);
      }
    }
  }
  return IMG_SUCCESS;
}

int ImgAddBorder(CImgBitmap& bitmap, int left, int top, int right, int bottom, COLORREF colour) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (left < 0 || top < 0 || right < 0 || bottom < 0) return IMG_ERR_INVALID_PARAM;
  CImgBitmap out;
  int rc = AllocateLike(out, bitmap, bitmap.Width() + left + right, bitmap.Height() + top + bottom);
  if (rc != IMG_SUCCESS) return rc;
  FillRaw(out, PageRect(out), RawOf(out, colour));
  for (uint32_t y = 0; y < bitmap.Height(); ++y)
    for (uint32_t x = 0; x < bitmap.Width(); ++x) SetRaw(out, x + left, y + top, RawAt(bitmap, x, y));
  bitmap = std::move(out);
  return IMG_SUCCESS;
}

int ImgRotateRight(CImgBitmap& bitmap, int degrees) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  degrees = ((degrees % 360) + 360) % 360;
  if (degrees == 0) return IMG_SUCCESS;
  if (degrees % 90) return IMG_ERR_INVALID_PARAM;
  const uint32_t w = bitmap.Width(), h = bitmap.Height();
  const bool quarter = degrees != 180;
  CImgBitmap out;
  int rc = AllocateLike(out, bitmap, quarter ? h : w, quarter ? w : h);
  if (rc != IMG_SUCCESS) return rc;
  if (quarter) std::swap(out.m_nXResolution, out.m_nYResolution);
  CRowStatus status(h);
  for (uint32_t y = 0; y < h; ++y) {
    if (!status.Row(y)) return IMG_ERR_ABORTED;
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t ox, oy;
      if (degrees == 90) { ox = h - 1 - y; oy = x; }
      else if (degrees == 180) { ox = w - 1 - x; oy = h - 1 - y; }
      else { ox = y; oy = w - 1 - x; }
      SetRaw(out, ox, oy, RawAt(bitmap, x, y));
    }
  }
  status.Row(h);
  bitmap = std::move(out);
  return IMG_SUCCESS;
}

int ImgRotate(CImgBitmap& bitmap, int hundredths, int resize, COLORREF fill) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  const int angle = hundredths % 36000;
  if (angle == 0) return IMG_SUCCESS;
  if (resize && angle % 9000 == 0) return ImgRotateRight(bitmap, angle / 100);
  const double t = angle / 100.0 * M_PI / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  const double w = bitmap.Width(), h = bitmap.Height();
  uint32_t ow = bitmap.Width(), oh = bitmap.Height();
  if (resize) {
    ow = static_cast<uint32_t>(std::ceil(std::abs(w * c) + std::abs(h * s) - 1e-6));
    oh = static_cast<uint32_t>(std::ceil(std::abs(w * s) + std::abs(h * c) - 1e-6));
  }
  CImgBitmap out;
  int rc = AllocateLike(out, bitmap, std::max<uint32_t>(ow, 1), std::max<uint32_t>(oh, 1));
  if (rc != IMG_SUCCESS) return rc;
  const uint32_t fillRaw = RawOf(out, fill);
  const double cx = w / 2.0, cy = h / 2.0, ocx = out.Width() / 2.0, ocy = out.Height() / 2.0;
  CRowStatus status(out.Height());
  for (uint32_t oy = 0; oy < out.Height(); ++oy) {
    if (!status.Row(oy)) return IMG_ERR_ABORTED;
    const double dy = oy + 0.5 - ocy;
    // Source point of the row's first pixel, then step along the row.
    double dx = 0.5 - ocx;
    double sx = dx * c + dy * s + cx, sy = -dx * s + dy * c + cy;
    for (uint32_t ox = 0; ox < out.Width(); ++ox, sx += c, sy -= s) {
      const double fx = std::floor(sx), fy = std::floor(sy);
      if (fx >= 0 && fy >= 0 && fx < w && fy < h)
        SetRaw(out, ox, oy, RawAt(bitmap, static_cast<uint32_t>(fx), static_cast<uint32_t>(fy)));
      else
        SetRaw(out, ox, oy, fillRaw);
    }
  }
  status.Row(out.Height());
  bitmap = std::move(out);
  return IMG_SUCCESS;
}

int ImgResize(CImgBitmap& bitmap, uint32_t width, uint32_t height, int flags) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (width == 0 || height == 0) return IMG_ERR_INVALID_PARAM;
  CImgBitmap out;
  int rc = AllocateLike(out, bitmap, width, height);
  if (rc != IMG_SUCCESS) return rc;
  const bool average = bitmap.BitsPerPixel() == 24 || ImgIsGrayScale(bitmap) == 1;
  const uint32_t w = bitmap.Width(), h = bitmap.Height();
  for (uint32_t oy = 0; oy < height; ++oy) {
    const uint32_t y0 = static_cast<uint32_t>(uint64_t(oy) * h / height);
    const uint32_t y1 = std::max<uint32_t>(y0 + 1, static_cast<uint32_t>(uint64_t(oy + 1) * h / height));
    for (uint32_t ox = 0; ox < width; ++ox) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t(ox) * w / width);
      if (!average || (y1 - y0 == 1 && uint64_t(ox + 1) * w / width <= x0 + 1)) {
        SetRaw(out, ox, oy, RawAt(bitmap, x0, y0));
        continue;
      }
      const uint32_t x1 = std::max<uint32_t>(x0 + 1, static_cast<uint32_t>(uint64_t(ox + 1) * w / width));
      uint64_t sr = 0, sg = 0, sb = 0, n = 0;
      for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
          int r, g, b;
          RgbOf(bitmap, RawAt(bitmap, x, y), r, g, b);
          sr += r; sg += g; sb += b; ++n;
        }
      SetRaw(out, ox, oy, bitmap.BitsPerPixel() == 8 ? static_cast<uint32_t>(sr / n)
                                                     : static_cast<uint32_t>(((sr / n) << 16) | ((sg / n) << 8) | (sb / n)));
    }
  }
  bitmap = std::move(out);
  return IMG_SUCCESS;
}

// --------------------------------------------------------------------------------------------
// Regions

int ImgSetRegion(CImgBitmap& bitmap, const QRegion& shape, int mode) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  const QRegion page(PageRect(bitmap));
  const QRegion s = shape.intersected(page);
  QRegion& r = bitmap.m_region;
  switch (mode) {
    case RGN_SET: r = s; break;
    case RGN_AND: r = r.intersected(s); break;
    case RGN_ANDNOT: r = r.subtracted(s); break;
    case RGN_OR: r = r.united(s); break;
    case RGN_XOR: r = r.xored(s); break;
    case RGN_SETNOT: r = page.subtracted(s); break;
    default: return IMG_ERR_INVALID_PARAM;
  }
  return IMG_SUCCESS;
}

int ImgSetRectRegion(CImgBitmap& bitmap, const QRect& rect, int mode) {
  return ImgSetRegion(bitmap, QRegion(rect.normalized()), mode);
}

int ImgSetPolygonRegion(CImgBitmap& bitmap, const QPolygon& polygon, int mode) {
  if (polygon.size() < 3) return IMG_ERR_INVALID_PARAM;
  return ImgSetRegion(bitmap, QRegion(polygon, Qt::OddEvenFill), mode);
}

int ImgInvertRegion(CImgBitmap& bitmap) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  bitmap.m_region = QRegion(PageRect(bitmap)).subtracted(bitmap.m_region);
  return IMG_SUCCESS;
}

bool ImgHasRegion(const CImgBitmap& bitmap) { return !bitmap.m_region.isEmpty(); }
QRect ImgRegionBounds(const CImgBitmap& bitmap) { return bitmap.m_region.boundingRect(); }
void ImgFreeRegion(CImgBitmap& bitmap) { bitmap.m_region = QRegion(); }

// --------------------------------------------------------------------------------------------
// Drawing

CImgPainter::CImgPainter(CImgBitmap& bitmap, const QRect& area) : m_bitmap(bitmap) {
  if (!bitmap.IsAllocated()) return;
  m_area = area.intersected(PageRect(bitmap));
  if (m_area.isEmpty()) return;
  m_overlay = QImage(m_area.size(), QImage::Format_ARGB32_Premultiplied);
  if (m_overlay.isNull()) return;
  m_overlay.fill(Qt::transparent);
  m_painter = std::make_unique<QPainter>(&m_overlay);
  m_painter->translate(-m_area.topLeft());
}

CImgPainter::~CImgPainter() { End(); }

void CImgPainter::End() {
  if (!m_painter) return;
  m_painter->end();
  m_painter.reset();
  QHash<QRgb, uint32_t> map;
  for (const QRect& r : Writable(m_bitmap).intersected(m_area)) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(m_overlay.constScanLine(y - m_area.top()));
      for (int x = r.left(); x <= r.right(); ++x) {
        const QRgb p = line[x - m_area.left()];
        if (qAlpha(p) < 128) continue;
        const QRgb colour = qUnpremultiply(p) | 0xFF000000u;
        auto it = map.find(colour);
        if (it == map.end()) it = map.insert(colour, RawOf(m_bitmap, qRed(colour), qGreen(colour), qBlue(colour)));
        SetRaw(m_bitmap, x, y, it.value());
      }
    }
  }
  m_overlay = QImage();
}

// --------------------------------------------------------------------------------------------
// Display

namespace {
// Set bits of `row` in [x0, x1): whole bytes by popcount, the ends by masks. With `any`, stops at
// the first set bit (returns 0 or 1).
int CountBits(const uint8_t* row, int x0, int x1, bool any) {
  int n = 0;
  int x = x0;
  if (x & 7) {
    const int end = std::min(x1, (x | 7) + 1);
    const uint8_t mask = static_cast<uint8_t>((0xFF >> (x & 7)) & (0xFF << (8 - (end - (x & ~7)))));
    n += __builtin_popcount(row[x >> 3] & mask);
    x = end;
    if (any && n) return 1;
  }
  for (; x + 8 <= x1; x += 8) {
    if (row[x >> 3]) {
      if (any) return 1;
      n += __builtin_popcount(row[x >> 3]);
    }
  }
  if (x < x1) n += __builtin_popcount(row[x >> 3] & static_cast<uint8_t>(0xFF << (8 - (x1 - x))));
  return any ? (n ? 1 : 0) : n;
}

// Sampling takes at most 4 pixels of a block's side, evenly spread from its first pixel.
int SampleStep(int side) { return std::max(1, (side + 3) / 4); }
}  // namespace

QImage ImgRender(const CImgBitmap& bitmap, const QRect& source, const QSize& size, int flags) {
  if (!bitmap.IsAllocated() || size.isEmpty()) return QImage();
  const QRect src = source.intersected(PageRect(bitmap));
  if (src.isEmpty()) return QImage();
  QImage out(size, QImage::Format_RGB32);
  if (out.isNull()) return out;
  const int dw = size.width(), dh = size.height();
  const int bits = bitmap.BitsPerPixel();
  const bool bilevel = bits == 1;
  // Colours of the raw values, looked up once: palette pages and 1-bit pages.
  std::array<QRgb, 256> lut{};
  if (bits == 1) lut[0] = qRgb(255, 255, 255), lut[1] = qRgb(0, 0, 0);
  if (bits == 8)
    for (size_t i = 0; i < 256 && i < bitmap.Palette().size(); ++i)
      lut[i] = qRgb(bitmap.Palette()[i].red, bitmap.Palette()[i].green, bitmap.Palette()[i].blue);
  auto rgbAt = [&](const uint8_t* row, int x) -> QRgb {
    switch (bits) {
      case 1: return lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
      case 8: return lut[row[x]];
      default: return qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
  };
  std::vector<int> xs(dw + 1);
  for (int ox = 0; ox <= dw; ++ox) xs[ox] = src.left() + static_cast<int>(int64_t(ox) * src.width() / dw);
  if (bilevel && (flags & (DISPLAY_THIN_LINE | DISPLAY_GRAY_SCALE)) && src.width() >= dw && src.height() >= dh) {
    // A reduced 1-bit page: each source row is walked once, byte by byte, and its black
    // pixels are counted into the output column they fall in; empty bytes cost one test.
    std::vector<int> column(src.width());
    for (int ox = 0; ox < dw; ++ox)
      for (int x = xs[ox]; x < xs[ox + 1]; ++x) column[x - src.left()] = ox;
    std::vector<int> black(dw);
    const bool thin = flags & DISPLAY_THIN_LINE;
    const int left = src.left(), right = src.left() + src.width();  // right exclusive
    for (int oy = 0; oy < dh; ++oy) {
      const int y0 = src.top() + static_cast<int>(int64_t(oy) * src.height() / dh);
      const int y1 = src.top() + static_cast<int>(int64_t(oy + 1) * src.height() / dh);
      std::fill(black.begin(), black.end(), 0);
      for (int y = y0; y < y1; ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int i = left >> 3; i <= (right - 1) >> 3; ++i) {
          const uint8_t v = row[i];
          if (!v) continue;
          for (int bit = 0; bit < 8; ++bit) {
            const int x = (i << 3) + bit;
            if ((v & (0x80 >> bit)) && x >= left && x < right) ++black[column[x - left]];
          }
        }
      }
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
      for (int ox = 0; ox < dw; ++ox) {
        const int total = (xs[ox + 1] - xs[ox]) * (y1 - y0);
        const int v = thin ? (black[ox] ? 0 : 255) : 255 - black[ox] * 255 / total;
        line[ox] = qRgb(v, v, v);
      }
    }
    return out;
  }
  if (!bilevel && (flags & DISPLAY_HIGH_RES) && src.width() >= dw && src.height() >= dh) {
    // A reduced grey or colour page with every pixel counting: each source row is walked once
    // and its pixels go into the bins of their output columns.
    std::vector<int> column(src.width());
    for (int ox = 0; ox < dw; ++ox)
      for (int x = xs[ox]; x < xs[ox + 1]; ++x) column[x - src.left()] = ox;
    const bool darkest = flags & DISPLAY_THIN_LINE;
    std::vector<uint64_t> sum(static_cast<size_t>(dw) * 3);
    std::vector<int> best(dw);
    std::vector<QRgb> dark(dw);
    // Averages, the common case, add each output column's run of pixels in registers first.
    const bool grey = bits == 8 && std::all_of(lut.begin(), lut.end(), [](QRgb c) {
      return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    });
    for (int oy = 0; oy < dh; ++oy) {
      const int y0 = src.top() + static_cast<int>(int64_t(oy) * src.height() / dh);
      const int y1 = src.top() + static_cast<int>(int64_t(oy + 1) * src.height() / dh);
      std::fill(sum.begin(), sum.end(), 0);
      std::fill(best.begin(), best.end(), INT_MAX);
      for (int y = y0; y < y1 && !darkest; ++y) {
        const uint8_t* row = bitmap.Row(y);
        uint64_t* s = sum.data();
        for (int ox = 0; ox < dw; ++ox, s += 3) {
          uint32_t r = 0, g = 0, b = 0;
          if (bits == 24) {
            const uint8_t* p = row + 3 * xs[ox];
            for (const uint8_t* end = row + 3 * xs[ox + 1]; p < end; p += 3) r += p[0], g += p[1], b += p[2];
          } else if (grey) {
            for (int x = xs[ox]; x < xs[ox + 1]; ++x) r += qRed(lut[row[x]]);
            g = b = r;
          } else {
            for (int x = xs[ox]; x < xs[ox + 1]; ++x) {
              const QRgb c = lut[row[x]];
              r += qRed(c), g += qGreen(c), b += qBlue(c);
            }
          }
          s[0] += r, s[1] += g, s[2] += b;
        }
      }
      for (int y = y0; y < y1 && darkest; ++y) {
        const uint8_t* row = bitmap.Row(y);
        for (int x = src.left(); x < src.left() + src.width(); ++x) {
          const int ox = column[x - src.left()];
          const QRgb c = bits == 8 ? lut[row[x]] : qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
          const int l = qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114;
          if (l < best[ox]) best[ox] = l, dark[ox] = c;
        }
      }
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
      for (int ox = 0; ox < dw; ++ox) {
        if (darkest) {
          line[ox] = dark[ox] | 0xFF000000u;
          continue;
        }
        const uint64_t n = static_cast<uint64_t>(xs[ox + 1] - xs[ox]) * (y1 - y0);
        line[ox] = qRgb(int(sum[3 * ox] / n), int(sum[3 * ox + 1] / n), int(sum[3 * ox + 2] / n));
      }
    }
    return out;
  }
  if (!bilevel && src.width() >= dw && src.height() >= dh) {
    // A reduced grey or colour page, sampled: the sample columns of every block are worked out
    // once, and each sampled row is walked once from left to right.
    std::vector<int> sx;
    std::vector<int> first(dw + 1);
    for (int ox = 0; ox < dw; ++ox) {
      first[ox] = static_cast<int>(sx.size());
      const int step = SampleStep(xs[ox + 1] - xs[ox]);
      for (int x = xs[ox]; x < xs[ox + 1]; x += step) sx.push_back(bits == 24 ? 3 * x : x);
    }
    first[dw] = static_cast<int>(sx.size());
    const bool darkest = flags & DISPLAY_THIN_LINE;
    std::vector<uint32_t> sum(static_cast<size_t>(dw) * 3);
    std::vector<int> best(dw);
    std::vector<QRgb> dark(dw);
    for (int oy = 0; oy < dh; ++oy) {
      const int y0 = src.top() + static_cast<int>(int64_t(oy) * src.height() / dh);
      const int y1 = src.top() + static_cast<int>(int64_t(oy + 1) * src.height() / dh);
      const int stepY = SampleStep(y1 - y0);
      std::fill(sum.begin(), sum.end(), 0);
      std::fill(best.begin(), best.end(), INT_MAX);
      int rows = 0;
      for (int y = y0; y < y1; y += stepY, ++rows) {
        const uint8_t* row = bitmap.Row(y);
        if (bits == 24 && !darkest) {  // the usual case, kept free of tests
          for (int ox = 0; ox < dw; ++ox) {
            uint32_t r = 0, g = 0, b = 0;
            for (int i = first[ox]; i < first[ox + 1]; ++i) {
              const uint8_t* p = row + sx[i];
              r += p[0], g += p[1], b += p[2];
            }
            sum[3 * ox] += r, sum[3 * ox + 1] += g, sum[3 * ox + 2] += b;
          }
          continue;
        }
        for (int ox = 0; ox < dw; ++ox) {
          uint32_t r = 0, g = 0, b = 0;
          for (int i = first[ox]; i < first[ox + 1]; ++i) {
            QRgb c;
            if (bits == 24) {
              const uint8_t* p = row + sx[i];
              if (!darkest) {
                r += p[0], g += p[1], b += p[2];
                continue;
              }
              c = qRgb(p[0], p[1], p[2]);
            } else {
              c = lut[row[sx[i]]];
              if (!darkest) {
                r += qRed(c), g += qGreen(c), b += qBlue(c);
                continue;
              }
            }
            const int l = qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114;
            if (l < best[ox]) best[ox] = l, dark[ox] = c;
          }
          sum[3 * ox] += r, sum[3 * ox + 1] += g, sum[3 * ox + 2] += b;
        }
      }
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
      for (int ox = 0; ox < dw; ++ox) {
        if (darkest) {
          line[ox] = dark[ox] | 0xFF000000u;
          continue;
        }
        const uint32_t n = static_cast<uint32_t>(first[ox + 1] - first[ox]) * rows;
        line[ox] = qRgb(int(sum[3 * ox] / n), int(sum[3 * ox + 1] / n), int(sum[3 * ox + 2] / n));
      }
    }
    return out;
  }
  for (int oy = 0; oy < dh; ++oy) {
    const int y0 = src.top() + static_cast<int>(int64_t(oy) * src.height() / dh);
    const int y1 = std::max(y0 + 1, src.top() + static_cast<int>(int64_t(oy + 1) * src.height() / dh));
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
    for (int ox = 0; ox < dw; ++ox) {
      const int x0 = xs[ox], x1 = std::max(x0 + 1, xs[ox + 1]);
      if (bilevel && (flags & (DISPLAY_THIN_LINE | DISPLAY_GRAY_SCALE)) && (x1 - x0 > 1 || y1 - y0 > 1)) {
        const bool thin = flags & DISPLAY_THIN_LINE;
        int black = 0;
        for (int y = y0; y < y1 && !(thin && black); ++y) black += CountBits(bitmap.Row(y), x0, x1, thin);
        const int total = (x1 - x0) * (y1 - y0);
        const int v = thin ? (black ? 0 : 255) : 255 - black * 255 / total;
        line[ox] = qRgb(v, v, v);
        continue;
      }
      // Every pixel of the block at high resolution, else at most 4 x 4 samples of it; fine
      // lines keep the darkest pixel visited, gradation averages them.
      const bool every = (flags & DISPLAY_HIGH_RES) && !bilevel;
      const int stepX = every ? 1 : SampleStep(x1 - x0), stepY = every ? 1 : SampleStep(y1 - y0);
      const bool darkest = (flags & DISPLAY_THIN_LINE) && !bilevel;
      int64_t sr = 0, sg = 0, sb = 0, n = 0;
      int best = 256 * 1000;
      QRgb dark = 0;
      for (int y = y0; y < y1; y += stepY) {
        const uint8_t* row = bitmap.Row(y);
        for (int x = x0; x < x1; x += stepX) {
          const QRgb c = rgbAt(row, x);
          if (darkest) {
            const int l = qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114;
            if (l < best) best = l, dark = c;
          } else {
            sr += qRed(c);
            sg += qGreen(c);
            sb += qBlue(c);
            ++n;
          }
        }
      }
      line[ox] = darkest ? (dark | 0xFF000000u) : qRgb(int(sr / n), int(sg / n), int(sb / n));
    }
  }
  return out;
}

int ImgPaint(QPainter& painter, const CImgBitmap& bitmap, const QRectF& dest, const QRect& clip, int flags) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (dest.isEmpty()) return IMG_ERR_INVALID_PARAM;
  const QRectF visible = clip.isEmpty() ? dest : dest.intersected(QRectF(clip));
  if (visible.isEmpty()) return IMG_SUCCESS;
  const double sx = bitmap.Width() / dest.width(), sy = bitmap.Height() / dest.height();
  // The page pixels under the visible part, and the device pixels they cover.
  const QRect src = QRectF((visible.left() - dest.left()) * sx, (visible.top() - dest.top()) * sy,
                           visible.width() * sx, visible.height() * sy)
                        .toAlignedRect()
                        .intersected(PageRect(bitmap));
  if (src.isEmpty()) return IMG_SUCCESS;
  const QRectF target(dest.left() + src.left() / sx, dest.top() + src.top() / sy, src.width() / sx, src.height() / sy);
  const QSize size(std::max(1, qRound(target.width())), std::max(1, qRound(target.height())));
  painter.drawImage(target, ImgRender(bitmap, src, size, flags));
  return IMG_SUCCESS;
}

QImage ImgToQImage(const CImgBitmap& bitmap) {
  QImage out;
  ImgToQImage(bitmap, out);
  return out;
}

void ImgToQImage(const CImgBitmap& bitmap, QImage& out) {
  if (!bitmap.IsAllocated()) {
    out = QImage();
    return;
  }
  const int w = static_cast<int>(bitmap.Width()), h = static_cast<int>(bitmap.Height());
  const QImage::Format format = bitmap.BitsPerPixel() == 1   ? QImage::Format_Mono
                                : bitmap.BitsPerPixel() == 8 ? QImage::Format_Indexed8
                                                             : QImage::Format_RGB888;
  const bool reused = !out.isNull() && out.isDetached() && out.size() == QSize(w, h) && out.format() == format;
  if (!reused) {
    out = QImage(w, h, format);
    if (out.isNull()) return;
    PrepareLargeBuffer(out.bits(), static_cast<size_t>(out.sizeInBytes()));
  }
  if (format == QImage::Format_Mono) {
    out.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  } else if (format == QImage::Format_Indexed8) {
    QList<QRgb> table;
    for (const RGBQUAD& q : bitmap.Palette()) table << qRgb(q.red, q.green, q.blue);
    out.setColorTable(table);
  }
  for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), bitmap.Row(y), bitmap.BytesPerLine());
  const int xr = bitmap.m_nXResolution, yr = bitmap.m_nYResolution ? bitmap.m_nYResolution : xr;
  if (xr > 0) {
    out.setDotsPerMeterX(qRound(xr / 0.0254));
    out.setDotsPerMeterY(qRound(yr / 0.0254));
  } else if (reused) {
    const QImage fresh(1, 1, format);
    out.setDotsPerMeterX(fresh.dotsPerMeterX());
    out.setDotsPerMeterY(fresh.dotsPerMeterY());
  }
}

int ImgFromQImage(CImgBitmap& bitmap, const QImage& image) {
  if (image.isNull()) return IMG_ERR_INVALID_PARAM;
  CImgBitmap out;
  QImage src;
  int bits = 24;
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
    bits = 1;
    src = image.convertToFormat(QImage::Format_Mono);
  } else if (image.format() == QImage::Format_Indexed8) {
    bits = 8;
    src = image;
  } else {
    src = image.convertToFormat(QImage::Format_RGB888);
  }
  int rc = out.Allocate(src.width(), src.height(), bits);
  if (rc != IMG_SUCCESS) return rc;
  if (bits == 8) {
    std::vector<RGBQUAD> p(256);
    const QList<QRgb> table = src.colorTable();
    for (int i = 0; i < table.size() && i < 256; ++i)
      p[i] = RGBQUAD{static_cast<uint8_t>(qBlue(table[i])), static_cast<uint8_t>(qGreen(table[i])),
                     static_cast<uint8_t>(qRed(table[i])), 0};
    out.Palette() = p;
  }
  const bool invertMono = bits == 1 && src.colorTable().size() >= 2 && qGray(src.colorTable()[0]) < qGray(src.colorTable()[1]);
  for (int y = 0; y < src.height(); ++y) {
    std::memcpy(out.Row(y), src.constScanLine(y), out.BytesPerLine());
    if (invertMono)
      for (size_t i = 0; i < out.BytesPerLine(); ++i) out.Row(y)[i] = static_cast<uint8_t>(~out.Row(y)[i]);
  }
  if (bits == 1 && src.width() % 8) {
    for (int y = 0; y < src.height(); ++y) out.Row(y)[out.BytesPerLine() - 1] &= static_cast<uint8_t>(0xFF << (8 - src.width() % 8));
  }
  out.m_nXResolution = qRound(image.dotsPerMeterX() * 0.0254);
  out.m_nYResolution = qRound(image.dotsPerMeterY() * 0.0254);
  bitmap = std::move(out);
  return IMG_SUCCESS;
}

StatusCallback ImgSetStatusCallback(StatusCallback callback) {
  StatusCallback old = std::move(t_status);
  t_status = std::move(callback);
  return old;
}

int ImgReportStatus(uint64_t done, uint64_t total) {
  if (!t_status || total == 0) return 1;
  return t_status(static_cast<int>(done * 100 / total));
}

bool CRowStatus::Row(uint64_t done) {
  if (m_rows == 0) return true;
  const int percent = static_cast<int>(done * 100 / m_rows);
  if (percent == m_last) return true;
  m_last = percent;
  return ImgReportStatus(done, m_rows) == 1;
}

}  // namespace imaging
