#pragma once
// Strips of a TIFF page encoded on several threads: each strip is encoded on its own (as TIFF
// strips are) through a libtiff handle over memory, then written to the target in order.

#include <tiffio.h>

#include <cstdint>

#include "bands.h"

namespace qz3conv {

// What a strip's encoding depends on.
struct StripFormat {
  uint32_t width = 0;
  uint16_t bitsPerSample = 8, samplesPerPixel = 1, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE;  // not Group 3/4 or JPEG
};

// Writes rows [0, height) that `source` gives (each TIFFScanlineSize bytes) as strips of
// `stripRows` rows of `out`'s current page, whose tags (the format's, ROWSPERSTRIP) are set.
BandResult WriteStrips(TIFF* out, const StripFormat& format, uint32_t height, uint32_t stripRows,
                       const RowSource& source);

}  // namespace qz3conv
