#pragma once
// A drawing page of the benchmarks: 1 bit, Group 4, one strip; a grid of horizontal lines and
// vertical marks, and a band of text-like strokes that moves from page to page, so that no two
// neighbouring pages are alike.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <vector>

struct BenchDrawing {
  uint32_t width = 0, height = 0;
  float dpi = 0;
  uint32_t lineEvery = 0, lineRows = 0;  // a horizontal line of lineRows rows every lineEvery rows
  uint32_t markEvery = 0;                // a vertical mark every markEvery pixels,
  uint8_t mark = 0;                      // its pixels as the high bits of a byte
  uint32_t bandRows = 0, bandPlaces = 0;  // the band's height, and the places it takes in turn
  uint32_t strokeMargin = 0, strokeEvery = 0;  // strokes from the margin to the width less it,
  uint32_t strokeAlign = 1;  // each starting at the multiple of strokeAlign pixels at or before it
};

// Writes page `page` as the next directory of `t`.
inline bool WriteBenchDrawing(TIFF* t, const BenchDrawing& d, int page) {
  std::vector<uint8_t> row((d.width + 7) / 8);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, d.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, d.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, d.height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, d.dpi);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, d.dpi);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const uint32_t band = static_cast<uint32_t>(page) % d.bandPlaces;
  for (uint32_t y = 0; y < d.height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (y % d.lineEvery < d.lineRows) std::fill(row.begin(), row.end(), 0xFF);
    for (uint32_t x = 0; x < d.width; x += d.markEvery) row[x / 8] |= d.mark >> (x % 8);
    if (y / d.bandRows % d.bandPlaces == band)
      for (uint32_t x = d.strokeMargin; x < d.width - d.strokeMargin; x += d.strokeEvery) {
        const uint32_t at = x / d.strokeAlign * d.strokeAlign;
        row[at / 8] |= 0xF0 >> (at % 8);
      }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(t) != 0;
}
