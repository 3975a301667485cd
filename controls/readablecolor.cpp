#include "controls/readablecolor.h"

#include <QPalette>
#include <algorithm>
#include <cmath>

namespace {
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(const QColor& c) {
  const QColor rgb = c.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}
}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableTextColor(const QColor& text, const QColor& background) {
  if (ContrastRatio(text, background) >= kReadableContrast) return text;
  const QColor black(0, 0, 0), white(255, 255, 255);
  return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

bool IsDarkScheme(const QPalette& palette) {
  const QColor text = palette.color(QPalette::Active, QPalette::Text);
  return ContrastRatio(text, QColor(0, 0, 0)) > ContrastRatio(text, QColor(255, 255, 255));
}

QColor SchemeTextColor(const QPalette& palette, const QColor& text, const QColor& background) {
  return IsDarkScheme(palette) ? ReadableTextColor(text, background) : text;
}
