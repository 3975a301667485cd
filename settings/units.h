#pragma once
// Conversions between scanner dots and paper millimetres at a resolution in dots per inch.
// A resolution of 0 or less gives 0.

// dots x 25.4 / dpi, to the nearest whole millimetre (halves away from zero).
int DotsToMm(int dots, int dpi);
// mm x dpi / 25.4 + 0.5, truncated toward zero.
int MmToDots(int mm, int dpi);
// tenths / (25.4 / dpi x 10) + 0.5, truncated toward zero.
int TenthMmToDots(int tenths, int dpi);
