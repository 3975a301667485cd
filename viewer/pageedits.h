#pragma once
// Page edits that the embedded viewer's canvas and the image editor's page view share. Each
// works on the caller's bitmap, stays inside the bitmap's region where the edit is limited to
// the selection, and leaves the bitmap unchanged when it fails. The helper program runs through
// the child-process helper with a time-out.

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"

namespace pageedits {

// Runs the helper with its arguments and returns its result (from its result line), or
// kVelmoraFailed when it cannot start, crashes or does not end within the time-out.
int RunHelper(const QString& helperPath, const QStringList& arguments);
inline constexpr int kHelperTimeoutMs = 120000;
// The helper's time-out (tests shorten it); 0 restores the default.
void SetHelperTimeout(int ms);

// Writes `page` to `path` so that loading it gives the page back exactly (lossless, grey pages
// as grey), telling `rows` of each row written. False when it cannot be written.
bool SaveExactCopy(const imaging::CImgBitmap& page, const QString& path, const imaging::RowCallback& rows = {});

// The skew the helper measures, first on the band of `band` pixels along the page's edges,
// then on the whole page when the band gives no usable angle. `write` writes the page to the
// given path with the rectangle painted white (an empty rectangle: nothing white).
struct CSkewMeasure {
  enum Status { Usable, NotUsable, BandNotWritten, HelperFailed } status = NotUsable;
  double angle = 0;
};
CSkewMeasure MeasureSkew(const QString& helperPath, const QString& workFile, const QSize& page, int band,
                         const std::function<bool(const QRect& whiten, const QString& path)>& write);
// Whether the helper's angle is worth turning the page for.
bool IsUsableSkew(double degrees);

// Speckle removal by the helper at `level` (1..30), inside the region when the page has one.
// `stem` names the work files (stem + ".despeck.tif", ...). False when the page stays as it was
// (a work file could not be written, or the helper left no readable result). A red-black page's
// result is made 8 bits again with `changeDepth` when given.
bool DespecklePage(imaging::CImgBitmap& page, const QString& helperPath, int level, const QString& stem,
                   const imaging::DepthChange& changeDepth = {});

// Hatching of the region in pattern 0..5 (0-2 black, 3-5 red; diagonal, vertical, horizontal).
// A red pattern makes a 1-bit page red-black (8 bits) and an 8-bit grey page 24 bits. Nothing
// happens without a region. IMG_SUCCESS or the failing call's code. The depth change goes
// through `changeDepth` when given.
int HatchPage(imaging::CImgBitmap& page, int pattern, const imaging::DepthChange& changeDepth = {});

// The bounds of the page's region on the clipboard as an image, with what lies outside the
// region in colour 0 (black). False without a region, or when it could not be copied.
bool CopySelectionToClipboard(const imaging::CImgBitmap& page);
// The clipboard's image onto the page at its own size, its top-left corner at the top-left of
// the region's bounds; with `clipToRegion` only the region changes. The region stays. False
// without a region or an image, or when it could not be combined.
bool PasteClipboardImage(imaging::CImgBitmap& page, bool clipToRegion);
// Over the bounds of the region (also outside a freehand outline): to black-white every pixel
// that is not white becomes black; to white-red every black pixel becomes red. A page that
// cannot hold red is changed first: 8-bit grey to 24 bits, other depths but 24 to 8 bits with
// the red-black palette. IMG_SUCCESS (nothing happens without a region) or the failing code.
int ConvertSelectionColours(imaging::CImgBitmap& page, bool toBlackWhite);

}  // namespace pageedits
