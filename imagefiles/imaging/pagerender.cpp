#include "imagefiles/imaging/pagerender.h"

#include "imagefiles/imaging/imgops.h"

#include <QTransform>
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace imaging {

int DisplayFlagsOf(int mode, bool highRes) {
  int flags = mode == DISPLAY_MODE_FINE_LINE ? DISPLAY_THIN_LINE : DISPLAY_GRAY_SCALE;
  if (highRes) flags |= DISPLAY_HIGH_RES;
  return flags;
}

namespace {
bool Turned(const CImgBitmap& b) { return b.m_nViewPerspective >= 5 && b.m_nViewPerspective <= 8; }

// Kinds of reduced copy: 0 point samples, 1 block averages, 2 darkest pixel of each block.
int LevelKind(int flags) { return !(flags & DISPLAY_HIGH_RES) ? 0 : (flags & DISPLAY_THIN_LINE) ? 2 : 1; }

bool GreyPalette(const std::vector<RGBQUAD>& palette) {
  return std::all_of(palette.begin(), palette.end(), [](const RGBQUAD& q) { return q.red == q.green && q.green == q.blue; });
}

// Sizes the reduced copy of `page` for `kind`. Samples keep the page's depth and palette; grey
// averages and darkest pixels are grey values, those of colour palettes colours.
bool AllocateLevel(const CImgBitmap& page, int kind, CImgBitmap& level) {
  const int f = CPageRenderer::kLevelFactor;
  const uint32_t w = (page.Width() + f - 1) / f, h = (page.Height() + f - 1) / f;
  const int bits = page.BitsPerPixel() == 24 || (kind != 0 && !GreyPalette(page.Palette())) ? 24 : 8;
  if (level.Allocate(w, h, bits, true) != IMG_SUCCESS) return false;
  if (bits == 8) level.Palette() = kind == 0 ? page.Palette() : GrayRamp();
  level.m_nViewPerspective = page.m_nViewPerspective;
  return true;
}

// Makes rows [ly0, ly1) of the reduced copy from the page's rows under them.
void BuildLevelRows(const CImgBitmap& page, int kind, CImgBitmap& level, uint32_t ly0, uint32_t ly1) {
  const uint32_t f = CPageRenderer::kLevelFactor;
  const uint32_t W = page.Width(), H = page.Height(), lw = level.Width();
  const bool colourIn = page.BitsPerPixel() == 24, colourOut = level.BitsPerPixel() == 24;
  std::array<QRgb, 256> lut{};
  if (!colourIn)
    for (size_t i = 0; i < 256 && i < page.Palette().size(); ++i)
      lut[i] = qRgb(page.Palette()[i].red, page.Palette()[i].green, page.Palette()[i].blue);
  std::vector<uint32_t> sum(kind == 1 ? size_t(lw) * 3 : 0);
  std::vector<int> best(kind == 2 ? lw : 0);
  std::vector<QRgb> dark(kind == 2 ? lw : 0);
  level.MakeRows(ly1);
  for (uint32_t ly = ly0; ly < ly1; ++ly) {
    uint8_t* out = level.Row(ly);
    const uint32_t y0 = ly * f, y1 = std::min(H, y0 + f);
    if (kind == 0) {
      const uint8_t* row = page.Row(y0);
      if (colourIn) {
        for (uint32_t lx = 0; lx < lw; ++lx) std::memcpy(out + 3 * lx, row + 3 * lx * f, 3);
      } else {
        for (uint32_t lx = 0; lx < lw; ++lx) out[lx] = row[lx * f];
      }
      continue;
    }
    std::fill(sum.begin(), sum.end(), 0);
    std::fill(best.begin(), best.end(), INT_MAX);
    for (uint32_t y = y0; y < y1; ++y) {
      const uint8_t* row = page.Row(y);
      for (uint32_t lx = 0, x = 0; lx < lw; ++lx) {
        const uint32_t end = std::min(W, x + f);
        if (kind == 1 && colourIn) {
          uint32_t r = 0, g = 0, b = 0;
          for (; x < end; ++x) r += row[3 * x], g += row[3 * x + 1], b += row[3 * x + 2];
          sum[3 * lx] += r, sum[3 * lx + 1] += g, sum[3 * lx + 2] += b;
          continue;
        }
        for (; x < end; ++x) {
          const QRgb c = colourIn ? qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]) : lut[row[x]];
          if (kind == 1) {
            sum[3 * lx] += qRed(c), sum[3 * lx + 1] += qGreen(c), sum[3 * lx + 2] += qBlue(c);
          } else {
            const int l = qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114;
            if (l < best[lx]) best[lx] = l, dark[lx] = c;
          }
        }
      }
    }
    for (uint32_t lx = 0; lx < lw; ++lx) {
      QRgb c;
      if (kind == 1) {
        const uint32_t n = (std::min(W, (lx + 1) * f) - lx * f) * (y1 - y0);
        c = qRgb(int(sum[3 * lx] / n), int(sum[3 * lx + 1] / n), int(sum[3 * lx + 2] / n));
      } else {
        c = dark[lx];
      }
      if (colourOut) {
        out[3 * lx] = static_cast<uint8_t>(qRed(c)), out[3 * lx + 1] = static_cast<uint8_t>(qGreen(c)),
        out[3 * lx + 2] = static_cast<uint8_t>(qBlue(c));
      } else {
        out[lx] = static_cast<uint8_t>(qRed(c));
      }
    }
  }
}

// Runs work(i) for i in [0, count) on up to the machine's threads, the caller's among them.
template <typename Work>
void RunParallel(size_t count, const Work& work) {
  const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
}
}  // namespace

QSize ShownPageSize(const CImgBitmap& b) {
  if (!b.IsAllocated()) return QSize();
  const int w = static_cast<int>(b.Width()), h = static_cast<int>(b.Height());
  return Turned(b) ? QSize(h, w) : QSize(w, h);
}

QRect ShownToStoredRect(const CImgBitmap& b, const QRect& r) {
  const int W = static_cast<int>(b.Width()), H = static_cast<int>(b.Height());
  switch (b.m_nViewPerspective) {
    case 2: return QRect(W - r.left() - r.width(), r.top(), r.width(), r.height());              // mirrored
    case 3: return QRect(W - r.left() - r.width(), H - r.top() - r.height(), r.width(), r.height());  // half turn
    case 4: return QRect(r.left(), H - r.top() - r.height(), r.width(), r.height());             // flipped
    case 5: return QRect(r.top(), r.left(), r.height(), r.width());                              // transposed
    case 6: return QRect(r.top(), H - r.left() - r.width(), r.height(), r.width());              // right top
    case 7: return QRect(W - r.top() - r.height(), H - r.left() - r.width(), r.height(), r.width());
    case 8: return QRect(W - r.top() - r.height(), r.left(), r.height(), r.width());             // left bottom
    default: return r;
  }
}

QImage RenderShown(const CImgBitmap& b, const QRect& source, const QSize& size, int flags) {
  const int o = b.m_nViewPerspective;
  if (o >= 2 && o <= 4) {
    // Mirrored left to right (2), turned half round (3) or mirrored top to bottom (4).
    const QImage stored = ImgRender(b, ShownToStoredRect(b, source), size, flags);
    return stored.isNull() ? stored : stored.mirrored(o != 4, o != 2);
  }
  if (!Turned(b)) return ImgRender(b, source, size, flags);
  const QImage stored = ImgRender(b, ShownToStoredRect(b, source), size.transposed(), flags);
  if (stored.isNull()) return stored;
  // Stored row 0 is shown as the right column (6, 7) or the left one (5, 8); the mirror turns
  // the quarter turn into the transposes of 5 and 7.
  QImage turned = stored.transformed(QTransform().rotate(b.m_nViewPerspective == 8 ? 270 : 90));
  if (b.m_nViewPerspective == 5) turned = turned.mirrored(true, false);
  if (b.m_nViewPerspective == 7) turned = turned.mirrored(false, true);
  return turned;
}

void CPageRenderer::SetPage(const CImgBitmap* bitmap, bool keepLoadedCopy) {
  m_page = bitmap;
  m_nRendered = 0;
  Invalidate();
  // The copy made while loading is the page's only when it has that page's size and depth.
  if (keepLoadedCopy && m_loadingDone && bitmap && bitmap->IsAllocated() && m_loadingLevel.IsAllocated() &&
      m_loadingLevel.Width() == (bitmap->Width() + kLevelFactor - 1) / kLevelFactor &&
      m_loadingLevel.Height() == (bitmap->Height() + kLevelFactor - 1) / kLevelFactor) {
    std::swap(m_level, m_loadingLevel);
    m_levelKind = m_loadingKind;
  }
  m_loadingLevel.Free();
  m_loadingKind = -1;
  m_loadingDone = false;
}

void CPageRenderer::Invalidate() {
  m_tiles.clear();
  m_bytes = 0;
  m_scaled = QSize();
  m_flags = -1;
  m_ratio = 1.0;
  m_source = nullptr;
  m_level.Free();
  m_levelKind = -1;
}

int CPageRenderer::PageRowLoaded(const CImgBitmap& page, uint32_t y, int flags) {
  if (y == 0) {
    m_loadingDone = false;
    m_loadingKind = -1;
    if (page.BitsPerPixel() == 1 || !AllocateLevel(page, LevelKind(flags), m_loadingLevel)) {
      m_loadingLevel.Free();
      return 1;
    }
    m_loadingKind = LevelKind(flags);
  }
  if (m_loadingKind < 0) return 1;
  // A row of the copy is made once the last page row under it has arrived.
  if ((y + 1) % kLevelFactor == 0 || y + 1 == page.Height()) {
    const uint32_t ly = y / kLevelFactor;
    BuildLevelRows(page, m_loadingKind, m_loadingLevel, ly, ly + 1);
    m_loadingDone = y + 1 == page.Height();
  }
  return 1;
}

const CImgBitmap* CPageRenderer::SourceFor(const QSize& scaled, int flags) {
  const QSize shown = ShownPageSize(*m_page);
  if (m_page->BitsPerPixel() == 1 || shown.width() < 2 * kLevelFactor * scaled.width() ||
      shown.height() < 2 * kLevelFactor * scaled.height())
    return m_page;
  const int kind = LevelKind(flags);
  if (m_levelKind != kind || !m_level.IsAllocated()) {
    m_levelKind = -1;
    if (!AllocateLevel(*m_page, kind, m_level)) return m_page;
    // Made once, in bands of rows side by side.
    const uint32_t rows = m_level.Height(), band = 64;
    m_level.MakeRows(rows);
    RunParallel((rows + band - 1) / band, [&](size_t i) {
      const uint32_t ly0 = static_cast<uint32_t>(i) * band;
      BuildLevelRows(*m_page, kind, m_level, ly0, std::min(rows, ly0 + band));
    });
    m_levelKind = kind;
  }
  return &m_level;
}

CPageRenderer::DeviceArea CPageRenderer::ToDevice(const QSize& scaled, const QPoint& origin, const QRect& clip, qreal ratio) {
  if (ratio == 1.0) return {scaled, origin, clip};
  // The origin is rounded to a device pixel so that every tile lands on whole device pixels; the
  // clip grows to the device pixels it touches.
  return {QSize(qRound(scaled.width() * ratio), qRound(scaled.height() * ratio)),
          QPoint(qRound(origin.x() * ratio), qRound(origin.y() * ratio)),
          QRectF(clip.x() * ratio, clip.y() * ratio, clip.width() * ratio, clip.height() * ratio).toAlignedRect()};
}

void CPageRenderer::Reset(const QSize& scaled, int flags, qreal ratio) {
  m_tiles.clear();
  m_bytes = 0;
  m_scaled = scaled;
  m_flags = flags;
  m_ratio = ratio;
  m_source = SourceFor(scaled, flags);
}

void CPageRenderer::Trim(const QRect& keep) {
  if (m_bytes <= m_budget) return;
  // Tiles outside the area just painted go first, the farthest first.
  const QPoint centre = keep.center();
  std::vector<std::pair<int64_t, std::pair<int, int>>> far;
  for (const auto& [key, image] : m_tiles) {
    const QRect r(key.second * kTileSize, key.first * kTileSize, kTileSize, kTileSize);
    if (r.intersects(keep)) continue;
    const int64_t dx = r.center().x() - centre.x(), dy = r.center().y() - centre.y();
    far.push_back({dx * dx + dy * dy, key});
  }
  std::sort(far.begin(), far.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& f : far) {
    if (m_bytes <= m_budget) break;
    auto it = m_tiles.find(f.second);
    m_bytes -= static_cast<uint64_t>(it->second.sizeInBytes());
    m_tiles.erase(it);
  }
}

QImage CPageRenderer::RenderTile(int row, int col) const {
  const QSize shown = ShownPageSize(*m_source);
  const QRect tile = QRect(col * kTileSize, row * kTileSize, kTileSize, kTileSize).intersected(QRect(QPoint(0, 0), m_scaled));
  if (tile.isEmpty()) return QImage();
  // The shown pixels under the tile, by the same integer mapping for every tile so that
  // neighbouring tiles meet without a seam.
  auto mapX = [&](int x) { return static_cast<int>(int64_t(x) * shown.width() / m_scaled.width()); };
  auto mapY = [&](int y) { return static_cast<int>(int64_t(y) * shown.height() / m_scaled.height()); };
  const int sx0 = mapX(tile.left()), sy0 = mapY(tile.top());
  const int sx1 = std::max(sx0 + 1, mapX(tile.right() + 1)), sy1 = std::max(sy0 + 1, mapY(tile.bottom() + 1));
  return RenderShown(*m_source, QRect(sx0, sy0, sx1 - sx0, sy1 - sy0), tile.size(), m_flags);
}

const QImage* CPageRenderer::Keep(int row, int col, QImage image) {
  if (image.isNull()) return nullptr;
  // Drawn at (device position / ratio), a tile carrying the ratio covers its device pixels one to one.
  image.setDevicePixelRatio(m_ratio);
  ++m_nRendered;
  m_bytes += static_cast<uint64_t>(image.sizeInBytes());
  return &m_tiles.insert_or_assign(std::make_pair(row, col), std::move(image)).first->second;
}

const QImage* CPageRenderer::Tile(int row, int col) {
  auto it = m_tiles.find({row, col});
  if (it != m_tiles.end()) return &it->second;
  return Keep(row, col, RenderTile(row, col));
}

void CPageRenderer::RenderMissing(const QRect& want) {
  std::vector<std::pair<int, int>> missing;
  for (int row = want.top() / kTileSize; row <= want.bottom() / kTileSize; ++row)
    for (int col = want.left() / kTileSize; col <= want.right() / kTileSize; ++col)
      if (!m_tiles.count({row, col})) missing.push_back({row, col});
  if (missing.size() < 2) return;  // one tile renders on the spot
  // The tiles only read the page, so they render side by side; they are kept in order here.
  std::vector<QImage> images(missing.size());
  RunParallel(missing.size(), [&](size_t i) { images[i] = RenderTile(missing[i].first, missing[i].second); });
  for (size_t i = 0; i < missing.size(); ++i) Keep(missing[i].first, missing[i].second, std::move(images[i]));
}

bool CPageRenderer::Paint(QPainter& painter, const QSize& scaledIn, const QPoint& originIn, const QRect& clipIn, int flags,
                          qreal ratio) {
  if (!m_page || !m_page->IsAllocated() || scaledIn.isEmpty() || !(ratio > 0)) return false;
  const DeviceArea device = ToDevice(scaledIn, originIn, clipIn, ratio);
  const QSize& scaled = device.scaled;
  const QPoint& origin = device.origin;
  if (scaled.isEmpty()) return false;
  if (scaled != m_scaled || flags != m_flags || ratio != m_ratio) Reset(scaled, flags, ratio);
  // The part of the scaled page to paint, in scaled-page device pixels.
  const QRect want = device.clip.translated(-origin).intersected(QRect(QPoint(0, 0), scaled));
  if (want.isEmpty()) return true;
  RenderMissing(want);
  for (int row = want.top() / kTileSize; row <= want.bottom() / kTileSize; ++row)
    for (int col = want.left() / kTileSize; col <= want.right() / kTileSize; ++col)
      if (const QImage* tile = Tile(row, col)) {
        const QPoint at = QPoint(col * kTileSize, row * kTileSize) + origin;
        if (ratio == 1.0)
          painter.drawImage(at, *tile);
        else
          painter.drawImage(QPointF(at) / ratio, *tile);
      }
  Trim(want);
  return true;
}

bool CPageRenderer::Prefetch(const QSize& scaledIn, const QPoint& originIn, const QRect& clipIn, int flags, int maxTiles,
                             qreal ratio) {
  if (!m_page || !m_page->IsAllocated() || scaledIn.isEmpty() || !(ratio > 0)) return false;
  const DeviceArea device = ToDevice(scaledIn, originIn, clipIn, ratio);
  if (device.scaled != m_scaled || flags != m_flags || ratio != m_ratio) return false;
  const QRect page(QPoint(0, 0), device.scaled);
  const QRect ring =
      device.clip.translated(-device.origin).adjusted(-kTileSize, -kTileSize, kTileSize, kTileSize).intersected(page);
  if (ring.isEmpty()) return false;
  int rendered = 0;
  for (int row = ring.top() / kTileSize; row <= ring.bottom() / kTileSize; ++row)
    for (int col = ring.left() / kTileSize; col <= ring.right() / kTileSize; ++col) {
      if (m_tiles.count({row, col})) continue;
      if (rendered == maxTiles || m_bytes > m_budget) return rendered == maxTiles;
      Tile(row, col);
      ++rendered;
    }
  return false;
}

}  // namespace imaging
