#include "settings/units.h"

#include <cmath>

int DotsToMm(int dots, int dpi) {
  if (dpi <= 0) return 0;
  return static_cast<int>(std::lround(dots * 25.4 / dpi));
}

int MmToDots(int mm, int dpi) {
  if (dpi <= 0) return 0;
  return static_cast<int>(mm * static_cast<double>(dpi) / 25.4 + 0.5);
}

int TenthMmToDots(int tenths, int dpi) {
  if (dpi <= 0) return 0;
  return static_cast<int>(tenths / (25.4 / dpi * 10.0) + 0.5);
}
