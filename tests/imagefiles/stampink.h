#pragma once
// Where a text stamp's glyphs landed on a page, and whether they sit where its settings put them.

#include "imagefiles/imaging/imgops.h"

#include <QRect>
#include <gtest/gtest.h>

// The box around every pixel that is not white; `colour` gets the colour of one of them.
inline QRect InkBox(const imaging::CImgBitmap& b, imaging::COLORREF* colour = nullptr) {
  QRect box;
  for (uint32_t y = 0; y < b.Height(); ++y)
    for (uint32_t x = 0; x < b.Width(); ++x) {
      const imaging::COLORREF c = imaging::ImgGetPixel(b, y, x);
      if (c == imaging::RGBREF(255, 255, 255)) continue;
      box |= QRect(x, y, 1, 1);
      if (colour) *colour = c;
    }
  return box;
}

// Glyphs of a top-left stamp `offset` pixels in from both edges, in a font of `fontPixels`.
inline void ExpectStampAt(const QRect& ink, int offset, int fontPixels) {
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GE(ink.left(), offset);
  EXPECT_LE(ink.left(), offset + fontPixels / 5);
  EXPECT_GE(ink.top(), offset);
  EXPECT_LE(ink.top(), offset + fontPixels * 2 / 5);
  EXPECT_GT(ink.height(), fontPixels / 2);
  EXPECT_LT(ink.height(), fontPixels * 11 / 10);
}
