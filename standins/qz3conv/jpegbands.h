#pragma once
// One baseline JPEG stream for a whole page, encoded in horizontal bands on several threads.
//
// Each band is encoded on its own as a JPEG with a restart marker after every MCU row, and the
// bands' entropy-coded data are then joined into one stream under the first band's headers
// (frame height set to the page's). Bands start on MCU rows that are multiples of 8, so a
// band's own restart numbering is the page's; between two bands the marker the page needs
// there is put in. The result is an ordinary stream with standard Huffman tables, no JFIF or
// Adobe marker, YCbCr with 2x2 chroma subsampling for colour, one component for grey.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "bands.h"

namespace qz3conv {

struct JpegPage {
  uint32_t width = 0;
  uint32_t height = 0;  // 1 .. 65535
  int components = 1;   // 1 grey (0 is black), 3 RGB
  int quality = 75;     // libjpeg quality 1 .. 100
  bool invert = false;  // grey rows store 0 as white: turn them round
};

// Takes the next piece of the stream; false when it cannot be written. Called on the calling
// thread, in stream order, so the pieces laid end to end are the whole stream (SOI .. EOI).
using StreamWriter = std::function<bool(const unsigned char* data, size_t size)>;

// Encodes `page` from rows `source` gives (each width * components bytes), handing the stream
// to `write`. `threads` 0 takes the machine's cores (at most 8); bands are `bandRows` high, a
// multiple of 128. No exception leaves this function: lack of memory on any thread gives
// NoMemory, everything else that goes wrong Failed.
BandResult EncodeJpegPage(const JpegPage& page, const RowSource& source, const StreamWriter& write,
                          unsigned threads = 0, uint32_t bandRows = 256);

}  // namespace qz3conv
