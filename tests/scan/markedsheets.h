#pragma once
// Sheets for the simulated scanner that tell themselves apart wherever their pages end up: an
// A6 page at 100 dpi whose leftmost columns are black, as many as the sheet's mark.

#include <gtest/gtest.h>

#include <QString>

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "scan/sheetfixtures.h"

// A sheet whose `band` leftmost columns are black; a band of 0 is a blank page.
inline QString MarkedSheet(const QString& path, uint32_t band) {
  TiffLayout layout;
  layout.xres = 100;
  const std::vector<TiffPageLayout> page{{layout, 413, 583, [band](uint32_t x, uint32_t) { return x < band ? 'K' : 'W'; }}};
  EXPECT_TRUE(WriteTiffPages(path, page));
  return path;
}

// The black columns in the middle row of page `page` (from 1) of `file` (-1 when it cannot be read).
inline int InkWidth(const QString& file, int page) {
  imaging::CImgBitmap b;
  if (imaging::ImgLoadFile(file, b, 0, 0, {}, page) != imaging::IMG_SUCCESS) return -1;
  int ink = 0;
  for (uint32_t x = 0; x < b.Width(); ++x)
    if (imaging::ImgGetPixel(b, b.Height() / 2, x) != imaging::RGBREF(255, 255, 255)) ++ink;
  return ink;
}
