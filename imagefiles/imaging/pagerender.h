#pragma once
// Page rendering for the screen: the two display modes of the viewers, the page's quarter-turned
// orientations, and reduced copies kept per zoom. A page is drawn as square tiles of the scaled
// page; the tiles of the current zoom stay in memory (within a fixed budget), so a scroll renders
// only the strip that comes into view and a repaint of an unchanged area renders nothing.
// No widgets: the canvas, the editor's page view, thumbnails and printing share it.

#include "imagefiles/imaging/imgbitmap.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <map>
#include <utility>

namespace imaging {

// The display modes the viewers offer: fine-line emphasis keeps every black pixel of a reduced
// block (and the darkest pixel of grey and colour pages); grey gradation averages the block.
enum : int { DISPLAY_MODE_FINE_LINE = 55, DISPLAY_MODE_GRADATION = 40 };

// The ImgRender flags of a display mode; `highRes` lets every pixel of a grey or colour block
// count instead of a few samples.
int DisplayFlagsOf(int mode, bool highRes);

// A bitmap's view perspective is a TIFF orientation (1 to 8, TIFF meaning); pages loaded from
// files carry 1 (the loader applies the file's orientation), but any bitmap that carries another
// is shown, edited and stamped as these say.
// The page's size as shown: width and height swap for orientations 5 to 8.
QSize ShownPageSize(const CImgBitmap& bitmap);
// The stored pixels under a rectangle of shown pixels.
QRect ShownToStoredRect(const CImgBitmap& bitmap, const QRect& shown);
// Renders the shown rectangle `source` at `size`, turned or mirrored as the page's orientation asks.
QImage RenderShown(const CImgBitmap& bitmap, const QRect& source, const QSize& size, int flags);

class CPageRenderer {
 public:
  static constexpr int kTileSize = 256;
  // Rendered tiles kept beyond what is on screen.
  static constexpr uint64_t kDefaultBudgetBytes = 48ull << 20;

  // Forgets every tile; the next paint renders from `bitmap` (not owned; may be null). With
  // `keepLoadedCopy`, a reduced copy made by PageRowLoaded while `bitmap` was loaded is kept.
  void SetPage(const CImgBitmap* bitmap, bool keepLoadedCopy = false);
  // The page's pixels or size changed: every tile is rendered anew.
  void Invalidate();

  // Grey and colour pages shown much reduced are rendered from a copy reduced by kLevelFactor,
  // made once per page and kind of rendering: a point sample of each block for sampled
  // renderings, the block's average or its darkest pixel for those that count every pixel.
  static constexpr int kLevelFactor = 4;
  // A loader calls this after each row `y` of `page` (rows in order, palette set) so that the
  // reduced copy for `flags` is made while the rows are at hand; SetPage with `keepLoadedCopy`
  // then adopts it. Returns 1, as a row callback does.
  int PageRowLoaded(const CImgBitmap& page, uint32_t y, int flags);
  // For tests and benchmarks: whether a reduced copy is held, and its size.
  QSize ReducedCopySize() const { return m_level.IsAllocated() ? QSize(m_level.Width(), m_level.Height()) : QSize(); }
  void SetBudget(uint64_t bytes) { m_budget = bytes; }

  // Paints the page scaled to `scaled` pixels (the whole shown page) with its top-left corner at
  // `origin` of the painter, only where it meets `clip` (painter coordinates). Tiles already
  // rendered for this scale and these flags are reused. Returns false without a page.
  // `devicePixelRatio` is that of the painter's device: the page is rendered at the device's own
  // pixels (`scaled` times the ratio), so a scaled screen shows it as sharp as an unscaled one
  // instead of stretching a rendering made at painter pixels.
  bool Paint(QPainter& painter, const QSize& scaled, const QPoint& origin, const QRect& clip, int flags,
             qreal devicePixelRatio = 1.0);

  // Renders at most `maxTiles` missing tiles of the ring one tile wide around the area last
  // painted (`clip` at `origin`), so that the next scroll step finds them ready. Returns true
  // while tiles of that ring are still missing.
  bool Prefetch(const QSize& scaled, const QPoint& origin, const QRect& clip, int flags, int maxTiles,
                qreal devicePixelRatio = 1.0);

  // For tests and benchmarks: tiles rendered since the page was set, and the bytes held.
  int TilesRendered() const { return m_nRendered; }
  uint64_t CachedBytes() const { return m_bytes; }

 private:
  // The page size, origin and clip of a paint in device pixels, where tiles are laid out.
  struct DeviceArea {
    QSize scaled;
    QPoint origin;
    QRect clip;
  };
  static DeviceArea ToDevice(const QSize& scaled, const QPoint& origin, const QRect& clip, qreal ratio);
  void Reset(const QSize& scaled, int flags, qreal ratio);
  void Trim(const QRect& keep);
  // The tile at (row, column), rendered when missing; null when it cannot be rendered.
  const QImage* Tile(int row, int col);
  QImage RenderTile(int row, int col) const;
  const QImage* Keep(int row, int col, QImage image);
  // Renders the missing tiles under `want` (scaled-page coordinates) on several threads.
  void RenderMissing(const QRect& want);

  // The reduced copy for `flags` when `scaled` reduces the page enough, made when missing.
  const CImgBitmap* SourceFor(const QSize& scaled, int flags);

  const CImgBitmap* m_page = nullptr;
  const CImgBitmap* m_source = nullptr;  // the page or its reduced copy, for the present tiles
  CImgBitmap m_level;
  int m_levelKind = -1;
  CImgBitmap m_loadingLevel;  // being made by PageRowLoaded
  int m_loadingKind = -1;
  bool m_loadingDone = false;
  QSize m_scaled;  // in device pixels
  int m_flags = -1;
  qreal m_ratio = 1.0;  // the device pixel ratio the tiles carry
  std::map<std::pair<int, int>, QImage> m_tiles;  // (row, column) of a tile
  uint64_t m_bytes = 0;
  uint64_t m_budget = kDefaultBudgetBytes;
  int m_nRendered = 0;
};

}  // namespace imaging
