#include "editor/pageprint.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/pagerender.h"

using namespace imaging;

namespace {
// Printed pixels per band: a band of an A0 sheet at 1200 dpi stays near 10 MB in grey.
constexpr int64_t kBandPixels = 10ll << 20;
constexpr COLORREF kWhite = 0xFFFFFF;
}  // namespace

CPrintPlacement FitPageToSheet(int sheetWidth, int sheetHeight, int pageWidth, int pageHeight) {
  CPrintPlacement p;
  if (pageWidth <= 0 || pageHeight <= 0) return p;
  const int64_t wp = sheetWidth, hp = sheetHeight, wi = pageWidth, hi = pageHeight;
  const int64_t h = hi * wp / wi;
  if (h < hp) {
    p.width = sheetWidth;
    p.height = static_cast<int>(h);
    p.top = static_cast<int>((hp - h) / 2);
  } else {
    const int64_t w = hp * wi / hi;
    p.height = sheetHeight;
    p.width = static_cast<int>(w);
    p.left = static_cast<int>((wp - w) / 2);
  }
  return p;
}

bool CutOutSelection(const CImgBitmap& page, const QRect& rect, const QPolygon& outline, bool freehand,
                     CImgBitmap& part) {
  const QRect pageRect(0, 0, static_cast<int>(page.Width()), static_cast<int>(page.Height()));
  const QRect wanted = (freehand ? outline.boundingRect() : rect.normalized()) & pageRect;
  if (wanted.isEmpty()) return false;
  if (ImgCopyRect(part, page, wanted.left(), wanted.top(), wanted.width(), wanted.height()) != IMG_SUCCESS)
    return false;
  part.m_nViewPerspective = page.m_nViewPerspective;
  if (!freehand) return true;
  // White outside the outline: the region becomes everything but the outline, then filled.
  if (ImgSetPolygonRegion(part, outline.translated(-wanted.topLeft()), RGN_SETNOT) != IMG_SUCCESS) return false;
  const int rc = ImgFill(part, kWhite);
  ImgFreeRegion(part);
  return rc == IMG_SUCCESS;
}

bool PrintPageBanded(QPainter& painter, const CImgBitmap& page, const QRect& target, int flags, double screenScale) {
  if (target.isEmpty() || !page.IsAllocated()) return false;
  const QSize shown = ShownPageSize(page);
  // Rendered at the printed size, or at the page's own when that is smaller: the printer scales
  // a small page up itself, which costs neither time nor memory here. For a screen, at the size
  // it shows, rounded down: what the screen then does is a slight enlargement, which drops no row.
  const bool screen = screenScale > 0 && screenScale < 1;
  const auto onScreen = [&](int length) {
    return screen ? std::max<int64_t>(1, static_cast<int64_t>(std::floor(length * screenScale))) : int64_t(length);
  };
  const int64_t rw = std::min<int64_t>(onScreen(target.width()), shown.width());
  const int64_t rh = std::min<int64_t>(onScreen(target.height()), shown.height());
  if (rw <= 0 || rh <= 0) return false;
  const int64_t bandRows = std::max<int64_t>(1, kBandPixels / rw);
  for (int64_t r0 = 0; r0 < rh; r0 += bandRows) {
    const int64_t r1 = std::min(rh, r0 + bandRows);
    // The page rows and the printed rows under these rendered rows.
    const int64_t s0 = r0 * shown.height() / rh;
    const int64_t s1 = std::max(s0 + 1, r1 * shown.height() / rh);
    const QRect source(0, static_cast<int>(s0), shown.width(), static_cast<int>(s1 - s0));
    QImage band = RenderShown(page, source, QSize(static_cast<int>(rw), static_cast<int>(r1 - r0)), flags);
    if (band.isNull()) return false;
    if (page.BitsPerPixel() == 1 && !screen) band = band.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const double t0 = target.top() + double(r0) * target.height() / rh;
    const double t1 = target.top() + double(r1) * target.height() / rh;
    painter.drawImage(QRectF(target.left(), t0, target.width(), t1 - t0), band);
  }
  return true;
}
