#pragma once
// The drawing half of printing: where a page goes on the sheet, the selection cut out of a
// page, and a page drawn onto a printer in bands, so that only one band of the printed size is
// ever held besides the page itself.

#include <QPolygon>
#include <QRect>

#include "imagefiles/imaging/imgbitmap.h"

class QPainter;

// A page's place on the sheet.
struct CPrintPlacement {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const CPrintPlacement&) const = default;
};

// Fits a page of (Wi, Hi) shown pixels into a sheet of (Wp, Hp) printer pixels keeping its
// proportions: it fills the width and is centred vertically when its scaled height is below the
// sheet's, else it fills the height and is centred horizontally. Integer sums in 64 bits.
CPrintPlacement FitPageToSheet(int sheetWidth, int sheetHeight, int pageWidth, int pageHeight);

// The part of `page` that a selection record covers: the normalised rectangle, or for a
// freehand outline (`freehand`) its bounding rectangle with everything outside the outline made
// white. Coordinates are page pixels; the part is clipped to the page. False when nothing of the
// page is covered or the copy fails.
bool CutOutSelection(const imaging::CImgBitmap& page, const QRect& rect, const QPolygon& outline, bool freehand,
                     imaging::CImgBitmap& part);

// Draws `page` as shown (its orientation applied) into `target` of `painter`, band by band.
// 1-bit pages go out as 1-bit images. `flags` are the renderer's display flags. False when a
// band cannot be rendered.
//
// A `screenScale` below 1 draws for a screen that shows `target` at that scale (the print
// preview): the page is reduced to the pixels the screen shows, the viewers' way, so a line one
// pixel wide stays whole, and it stays grey; scaling it down further by sampling would lose it.
bool PrintPageBanded(QPainter& painter, const imaging::CImgBitmap& page, const QRect& target, int flags,
                     double screenScale = 1.0);
