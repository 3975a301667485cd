#pragma once
// A bilevel drawing of the app tests: TIFF pages with a line across each.

#include <QFile>
#include <QString>
#include <algorithm>
#include <tiffio.h>
#include <vector>

// `pages` bilevel A4-sized pages at 200 dpi with a line across each, Group 4.
inline bool WriteDrawing(const QString& path, int pages = 1) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  const uint32_t width = 1654, height = 2339;
  std::vector<unsigned char> row((width + 7) / 8);
  bool ok = true;
  for (int page = 0; page < pages && ok; ++page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    for (uint32_t y = 0; y < height && ok; ++y) {
      std::fill(row.begin(), row.end(), 0);
      const uint32_t x = (y * width / height + page * 37) % width;
      row[x / 8] |= 0x80 >> (x % 8);
      ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return ok;
}
