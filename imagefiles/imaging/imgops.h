#pragma once
// Bitmap operations of the imaging layer: row and pixel access, depth changes, fills,
// rectangle copies and combines, rotation, resizing, regions, drawing and painting. Every call
// takes the caller's bitmap, returns IMG_SUCCESS or a negative IMG_* code, and leaves the
// bitmap unchanged on failure. Fills, combines and drawing stay inside the bitmap's region
// when it has one.

#include "imagefiles/imaging/imgbitmap.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QRect>
#include <functional>
#include <memory>

namespace imaging {

// --- Rows and pixels ---
// Copies row `row` (BytesPerLine() bytes at most `bytes`) out of / into the bitmap.
int ImgGetRow(const CImgBitmap& bitmap, uint8_t* buffer, uint32_t row, size_t bytes);
int ImgPutRow(CImgBitmap& bitmap, const uint8_t* buffer, uint32_t row, size_t bytes);
// The colour of a pixel; -1 cast to COLORREF (0xFFFFFFFF) outside the bitmap.
COLORREF ImgGetPixel(const CImgBitmap& bitmap, uint32_t row, uint32_t column);
// Sets a pixel to the colour (the nearest palette entry; on 1-bit pages dark colours are black).
int ImgPutPixel(CImgBitmap& bitmap, uint32_t row, uint32_t column, COLORREF colour);

// --- Depth and palette ---
// Changes the depth in place to 1, 8 or 24 bits. An 8-bit result takes `palette` when given
// (a fixed palette: colours map to its nearest entries), else the grey ramp for grey or 1-bit
// sources and a 6x7x6 colour cube for colour sources. `flags` is accepted for the callers'
// dithering choices; colours always map to the nearest entry. `rows`, when given, is told of
// every row converted (its argument is the number of rows since its last call); anything but 1
// stops the change and leaves the bitmap as it was.
int ImgColorRes(CImgBitmap& bitmap, int bitsPerPixel, int flags, const std::vector<RGBQUAD>* palette,
                const std::function<int(int lines)>& rows = {});
// A depth change as a caller wants it done (with progress shown, say); the edits that may need
// one take it, and use ImgColorRes without one.
using DepthChange = std::function<int(CImgBitmap& bitmap, int bitsPerPixel, const std::vector<RGBQUAD>* palette)>;
// 1 for an 8-bit page with the grey ramp (0 black .. 255 white), 2 for the inverse ramp, 0 else.
int ImgIsGrayScale(const CImgBitmap& bitmap);

// --- Copies, fills, combines ---
int ImgCopyBitmap(CImgBitmap& dest, const CImgBitmap& source);
// `dest` becomes the rectangle (left, top, width, height) of `source`.
int ImgCopyRect(CImgBitmap& dest, const CImgBitmap& source, int left, int top, int width, int height);
// Keeps only the rectangle of the bitmap.
int ImgTrim(CImgBitmap& bitmap, int left, int top, int width, int height);
// Fills the bitmap (its region when it has one) with a colour.
int ImgFill(CImgBitmap& bitmap, COLORREF colour);
// Copies `source` (from its point sx, sy) into the rectangle of `dest`, colours converted to
// the destination's depth and palette, inside the destination's region.
int ImgCombine(CImgBitmap& dest, int x, int y, int width, int height, const CImgBitmap& source, int sx, int sy);
// Adds a border of the given widths in a colour.
int ImgAddBorder(CImgBitmap& bitmap, int left, int top, int right, int bottom, COLORREF colour);

// --- Geometry ---
// Turns the page by `hundredths` of a degree, clockwise on screen for positive values (decision
// of the whole program). `resize` 1 grows the page to hold every pixel, 0 keeps its size;
// uncovered pixels take `fill`.
int ImgRotate(CImgBitmap& bitmap, int hundredths, int resize, COLORREF fill);
// Turns by 90, 180 or 270 degrees clockwise, exactly.
int ImgRotateRight(CImgBitmap& bitmap, int degrees);
// Resizes to width x height: 1-bit and palette pages by sampling (1-bit pages keep thin black
// lines when reduced), grey and colour pages by area averaging when reduced.
int ImgResize(CImgBitmap& bitmap, uint32_t width, uint32_t height, int flags);

// --- Regions ---
enum : int {
  RGN_SET = 1,       // the shape becomes the region
  RGN_AND = 2,       // the region keeps what lies in the shape
  RGN_ANDNOT = 3,    // the shape is taken out of the region
  RGN_OR = 4,        // the shape is added
  RGN_XOR = 5,
  RGN_SETNOT = 6,    // the region becomes the page except the shape
};
int ImgSetRectRegion(CImgBitmap& bitmap, const QRect& rect, int mode);
int ImgSetPolygonRegion(CImgBitmap& bitmap, const QPolygon& polygon, int mode);
int ImgSetRegion(CImgBitmap& bitmap, const QRegion& region, int mode);
// The region turned inside out within the page.
int ImgInvertRegion(CImgBitmap& bitmap);
bool ImgHasRegion(const CImgBitmap& bitmap);
QRect ImgRegionBounds(const CImgBitmap& bitmap);
void ImgFreeRegion(CImgBitmap& bitmap);

// --- Drawing ---
// A drawing surface on a rectangle of a bitmap. Draw with painter() in page coordinates, then
// End() (or let it go out of scope): every pixel drawn at least half covered takes the drawn
// colour (the nearest palette entry; black on 1-bit pages for dark colours), inside the region.
class CImgPainter {
 public:
  CImgPainter(CImgBitmap& bitmap, const QRect& area);
  ~CImgPainter();
  CImgPainter(const CImgPainter&) = delete;
  CImgPainter& operator=(const CImgPainter&) = delete;
  bool IsValid() const { return m_painter != nullptr; }
  QPainter& painter() { return *m_painter; }
  void End();

 private:
  CImgBitmap& m_bitmap;
  QRect m_area;
  QImage m_overlay;
  std::unique_ptr<QPainter> m_painter;
};

// --- Display ---
enum : int {
  DISPLAY_THIN_LINE = 0x1,   // reduced 1-bit pages: a block with any black pixel stays black
  DISPLAY_GRAY_SCALE = 0x2,  // reduced 1-bit pages: area average as grey
  // Reduced grey and colour pages: every pixel of a block counts, not a few samples of it.
  // With DISPLAY_THIN_LINE the darkest pixel of a block is shown, else their average.
  DISPLAY_HIGH_RES = 0x4,
};
// A copy of the rectangle `source` of the page at `size` pixels, for the screen or a printer.
// Only the pixels needed are visited, so a small view of a huge page stays cheap.
QImage ImgRender(const CImgBitmap& bitmap, const QRect& source, const QSize& size, int flags);
// Paints the page into `dest` of a painter; `clip` (in painter coordinates) limits the work.
int ImgPaint(QPainter& painter, const CImgBitmap& bitmap, const QRectF& dest, const QRect& clip, int flags);
// The whole page as a QImage (Mono, Indexed8 or RGB888) and back (clipboard, drag images).
QImage ImgToQImage(const CImgBitmap& bitmap);
// The same into `target`, whose memory is reused when no other image shares it and its size and
// format are those needed.
void ImgToQImage(const CImgBitmap& bitmap, QImage& target);
int ImgFromQImage(CImgBitmap& bitmap, const QImage& image);

// --- Status ---
// A callback told the percentage done during long loads, saves and turns; returning anything
// but 1 asks the call to stop (a turn then leaves the page as it was). Per thread; returns the one it replaces.
using StatusCallback = std::function<int(int percent)>;
StatusCallback ImgSetStatusCallback(StatusCallback callback);
// For the layer's own loops.
int ImgReportStatus(uint64_t done, uint64_t total);
// Tells the status callback how far a loop over `rows` rows has come, once for each percent, so
// that a page of any height moves the bar in even steps.
class CRowStatus {
 public:
  explicit CRowStatus(uint64_t rows) : m_rows(rows) {}
  // Row `done` is reached; false when the callback asks the work to stop.
  bool Row(uint64_t done);

 private:
  uint64_t m_rows;
  int m_last = -1;
};

}  // namespace imaging
