#pragma once
// The image work of the raster control, over Leptonica. Pages are mostly 1-bit scans of
// drawings and text; other depths are accepted and treated through a thresholded copy.
// Every function leaves its input untouched and returns a new page (or nullptr with *error set).

#include <leptonica/allheaders.h>

#include <memory>
#include <string>

namespace rasterops {

struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// The resolution reported for a page that carries none: the scanner's base resolution.
constexpr int kDefaultResolution = 400;

// Reads the first page of an image file (TIFF, PNG, JPEG, ...) as it is shown: a TIFF page
// stored in another orientation (its Orientation tag) is turned as that says.
PixPtr LoadPage(const std::string& path, std::string* error);

// Writes `pix` to `path` (TIFF, Group 4 for 1-bit pages, unless the name asks for another
// format) through a temporary file in the same folder that is renamed over `path` only when
// complete: a failed save leaves an existing file as it was.
bool SavePage(PIX* pix, const std::string& path, std::string* error);

// Resolution in dots per inch (kDefaultResolution when the page carries none).
int ResolutionOf(PIX* pix);

// Skew of the text lines and rules of a page, in degrees, estimated on reduced copies: a page
// whose content is turned counter-clockwise on screen by t degrees gives +t. Pages without line
// structure (blank, or too little to trust) give 0. False only when the estimation cannot run.
bool EstimateSkew(PIX* pix, double* degrees, std::string* error);

// Removes the connected black components (8-connected) that fit in a square of `maxPixels`
// on each side; everything larger stays as it is. Pages of more than one bit get the pixels
// of such components set to white.
PixPtr RemoveSpeckles(PIX* pix, int maxPixels, std::string* error);

// Turns the content counter-clockwise on screen by `degrees` (negative: clockwise) about the
// page's centre; the page keeps its size and what comes in is white.
PixPtr Rotate(PIX* pix, double degrees, std::string* error);

// Scales the page to `width` x `height` pixels.
PixPtr Resize(PIX* pix, int width, int height, std::string* error);

}  // namespace rasterops
