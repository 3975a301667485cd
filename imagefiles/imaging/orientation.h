#pragma once
// The TIFF Orientation values and the one mapping from a page as it is stored to the page as it
// is shown. Every page that enters the program as a bitmap goes through ImgApplyOrientation, so
// that everything after it (edits, sizes, thumbnails, printing, saving) works on the page the
// operator sees.
//
// The values keep their TIFF meaning (where stored row 0 and stored column 0 are shown):
//   1 as stored                      5 transposed: row 0 is the left column, read downwards
//   2 mirrored left-right            6 row 0 is the right column (turned 90 degrees clockwise)
//   3 turned 180 degrees             7 transverse: row 0 is the right column, read upwards
//   4 mirrored top-bottom            8 row 0 is the left column, read upwards (turned 90
//                                      degrees counter-clockwise)
// Any other value is taken as 1.

#include "imagefiles/imaging/imgbitmap.h"

#include <cstdint>

namespace imaging {

// The value itself for 1..8, else 1.
constexpr int ValidOrientation(int orientation) { return orientation >= 1 && orientation <= 8 ? orientation : 1; }
// True for 5..8: the shown page's width is the stored page's height.
constexpr bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns the stored page in `bitmap` into the page shown for `orientation`: the pixels, the
// width and height and the two resolutions follow the page; the bitmap then says 1 in
// m_nViewPerspective, and any region is dropped. 2 to 4 are done in place; 5 to 8 need a second
// page's memory for a moment (IMG_ERR_NO_MEMORY leaves the bitmap as it was).
int ImgApplyOrientation(CImgBitmap& bitmap, int orientation);

}  // namespace imaging
