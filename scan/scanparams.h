#pragma once
// Free helpers of the scan parameter records.

// The driver's byte for a manual background-removal level: level x 6.5 + 3.5, truncated,
// modulo 256.
int ScaleLevelToByte(int level);

// Zoom of the window in tenths of a percent: the scale (or 100 % with a fixed save size),
// brought into the range where resolution x zoom lies between 100000 and 2400000.
int WindowZoom(double scalePercent, int resolution, bool fixedSaveSize);
