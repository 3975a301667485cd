#include "imagefiles/imaging/pagerender.h"

#include "imagefiles/imaging/imgops.h"

#include <QTransform>
#include <algorithm>
#include <atomic>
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
}  // namespace

QSize ShownPageSize(const CImgBitmap& b) {
  if (!b.IsAllocated()) return QSize();
  const int w = static_cast<int>(b.Width()), h = static_cast<int>(b.Height());
  return Turned(b) ? QSize(h, w) : QSize(w, h);
}

QRect ShownToStoredRect(const CImgBitmap& b, const QRect& r) {
  const int W = static_cast<int>(b.Width()), H = static_cast<int>(b.Height());
  switch (b.m_nViewPerspective) {
    case 5: return QRect(r.top(), r.left(), r.height(), r.width());                              // transposed
    case 6: return QRect(r.top(), H - r.left() - r.width(), r.height(), r.width());              // right top
    case 7: return QRect(W - r.top() - r.height(), H - r.left() - r.width(), r.height(), r.width());
    case 8: return QRect(W - r.top() - r.height(), r.left(), r.height(), r.width());             // left bottom
    default: return r;
  }
}

QImage RenderShown(const CImgBitmap& b, const QRect& source, const QSize& size, int flags) {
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

void CPageRenderer::SetPage(const CImgBitmap* bitmap) {
  m_page = bitmap;
  m_nRendered = 0;
  Invalidate();
}

void CPageRenderer::Invalidate() {
  m_tiles.clear();
  m_bytes = 0;
  m_scaled = QSize();
  m_flags = -1;
}

void CPageRenderer::Reset(const QSize& scaled, int flags) {
  Invalidate();
  m_scaled = scaled;
  m_flags = flags;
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
  const QSize shown = ShownPageSize(*m_page);
  const QRect tile = QRect(col * kTileSize, row * kTileSize, kTileSize, kTileSize).intersected(QRect(QPoint(0, 0), m_scaled));
  if (tile.isEmpty()) return QImage();
  // The shown pixels under the tile, by the same integer mapping for every tile so that
  // neighbouring tiles meet without a seam.
  auto mapX = [&](int x) { return static_cast<int>(int64_t(x) * shown.width() / m_scaled.width()); };
  auto mapY = [&](int y) { return static_cast<int>(int64_t(y) * shown.height() / m_scaled.height()); };
  const int sx0 = mapX(tile.left()), sy0 = mapY(tile.top());
  const int sx1 = std::max(sx0 + 1, mapX(tile.right() + 1)), sy1 = std::max(sy0 + 1, mapY(tile.bottom() + 1));
  return RenderShown(*m_page, QRect(sx0, sy0, sx1 - sx0, sy1 - sy0), tile.size(), m_flags);
}

const QImage* CPageRenderer::Keep(int row, int col, QImage image) {
  if (image.isNull()) return nullptr;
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
  const int threads = static_cast<int>(std::min<size_t>(missing.size(), std::max(1u, std::thread::hardware_concurrency())));
  if (threads < 2) return;  // one tile renders on the spot
  // The tiles only read the page, so they render side by side; they are kept in order here.
  std::vector<QImage> images(missing.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < missing.size();) images[i] = RenderTile(missing[i].first, missing[i].second);
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (size_t i = 0; i < missing.size(); ++i) Keep(missing[i].first, missing[i].second, std::move(images[i]));
}

bool CPageRenderer::Paint(QPainter& painter, const QSize& scaled, const QPoint& origin, const QRect& clip, int flags) {
  if (!m_page || !m_page->IsAllocated() || scaled.isEmpty()) return false;
  if (scaled != m_scaled || flags != m_flags) Reset(scaled, flags);
  // The part of the scaled page to paint, in scaled-page coordinates.
  const QRect want = clip.translated(-origin).intersected(QRect(QPoint(0, 0), scaled));
  if (want.isEmpty()) return true;
  RenderMissing(want);
  for (int row = want.top() / kTileSize; row <= want.bottom() / kTileSize; ++row)
    for (int col = want.left() / kTileSize; col <= want.right() / kTileSize; ++col)
      if (const QImage* tile = Tile(row, col)) painter.drawImage(QPoint(col * kTileSize, row * kTileSize) + origin, *tile);
  Trim(want);
  return true;
}

bool CPageRenderer::Prefetch(const QSize& scaled, const QPoint& origin, const QRect& clip, int flags, int maxTiles) {
  if (!m_page || !m_page->IsAllocated() || scaled.isEmpty() || scaled != m_scaled || flags != m_flags) return false;
  const QRect page(QPoint(0, 0), scaled);
  const QRect ring = clip.translated(-origin).adjusted(-kTileSize, -kTileSize, kTileSize, kTileSize).intersected(page);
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
