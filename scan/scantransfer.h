#pragma once
// Pieces of the image transfer that stand on their own.

#include <QString>
#include <cstdint>

// How the driver lays out the lines of a page of one window composition.
struct ScanLineLayout {
  uint64_t bytesPerLine = 0;
  int kind = 0;               // numbered like the colour modes: 0 bw .. 5 full colour
  uint32_t linesPerBlock = 0; // lines in a read block: at most 1 MiB, a multiple of 16
  bool valid = false;         // false when the driver's values cannot describe a readable page
};
ScanLineLayout ScanLineLayoutOf(int composition, uint32_t scanWidth, uint32_t widthBoundary);

// Grey and full-colour pages arrive JPEG-compressed unless the window asks for packed lines.
bool IsJpegTransfer(int colorMode, int composition);

// Writes `height` into the frame header of the JPEG file at `path`, wherever the stream has
// it. False when the file has no frame header before its scan data or cannot be written.
bool PatchJpegFrameHeight(const QString& path, uint16_t height);
