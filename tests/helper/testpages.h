#pragma once
// Generated 1-bit pages for the helper's tests and benchmark: lines of "words" (thick strokes
// along the text direction) with rules, turned by a known angle, and speckle fixtures. The
// geometry is drawn directly at the angle, so the sign convention does not rest on any rotation
// routine: a page turned counter-clockwise on screen by t has its lines rising to the right
// (y grows downwards).

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace testpages {

// A page of width x height pixels at `dpi`, its content turned counter-clockwise by `ccwDegrees`
// about the page centre. Deterministic for a given `seed`.
inline PIX* MakeTextPage(int width, int height, int dpi, double ccwDegrees, uint32_t seed = 1) {
  PIX* pix = pixCreate(width, height, 1);
  pixSetResolution(pix, dpi, dpi);
  const double t = ccwDegrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(t), s = std::sin(t);
  const double cx = width / 2.0, cy = height / 2.0;
  // Maps a point of the upright page to the turned page (counter-clockwise on screen).
  auto map = [&](double x, double y, int* ox, int* oy) {
    const double dx = x - cx, dy = y - cy;
    *ox = static_cast<int>(std::lround(cx + dx * c + dy * s));
    *oy = static_cast<int>(std::lround(cy - dx * s + dy * c));
  };
  auto stroke = [&](double x1, double y1, double x2, double y2, int thickness) {
    int ax, ay, bx, by;
    map(x1, y1, &ax, &ay);
    map(x2, y2, &bx, &by);
    pixRenderLine(pix, ax, ay, bx, by, thickness, L_SET_PIXELS);
  };
  uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&](int lo, int hi) {
    state = state * 1664525u + 1013904223u;
    return lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  };
  const double unit = dpi / 300.0;  // sizes below are for 300 dpi
  const double margin = width * 0.08, top = height * 0.08;
  const int xHeight = std::max(2, static_cast<int>(14 * unit));
  const double lineStep = 52 * unit;
  for (double y = top; y < height - top; y += lineStep) {
    if (next(0, 11) == 0) {  // now and then a rule instead of a text line
      stroke(margin, y, width - margin, y, std::max(1, static_cast<int>(3 * unit)));
      continue;
    }
    double x = margin + next(0, 3) * 40 * unit;
    const double end = width - margin - next(0, 6) * 60 * unit;
    while (x < end) {
      const double len = std::min(end - x, next(30, 220) * unit);
      stroke(x, y, x + len, y, xHeight);
      // Ascenders: short upright strokes on some words, as letters have.
      if (next(0, 2) == 0) stroke(x + len / 3, y - xHeight, x + len / 3, y, std::max(2, xHeight / 4));
      x += len + next(14, 30) * unit;
    }
  }
  return pix;
}

// Writes `pix` as a Group 4 TIFF. True on success.
inline bool WriteTiff(PIX* pix, const std::string& path) {
  return pixWriteTiff(path.c_str(), pix, pixGetDepth(pix) == 1 ? IFF_TIFF_G4 : IFF_TIFF_ZIP, "w") == 0;
}

}  // namespace testpages
