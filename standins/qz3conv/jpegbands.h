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
#include <memory>

namespace qz3conv {

struct JpegPage {
  uint32_t width = 0;
  uint32_t height = 0;  // 1 .. 65535
  int components = 1;   // 1 grey (0 is black), 3 RGB
  int quality = 75;     // libjpeg quality 1 .. 100
  bool invert = false;  // grey rows store 0 as white: turn them round
};

// Reads rows of the page, each width * components bytes, top row first, into `rows`; false
// when they cannot be read. Used by one thread at a time.
class IRowReader {
 public:
  virtual ~IRowReader() = default;
  virtual bool Read(uint32_t first, uint32_t count, unsigned char* rows) = 0;
};

// Where the rows come from. With `parallel` every encoding thread opens a reader of its own
// and reads its bands itself, `first` and `count` then being multiples of `granule` (count cut
// at the page's end); that needs `granule` to divide the band height. Otherwise one reader is
// opened and the calling thread reads the page with it in order, any rows at a time.
struct RowSource {
  std::function<std::unique_ptr<IRowReader>()> open;  // null when the page cannot be read
  bool parallel = false;
  uint32_t granule = 1;
};

// Takes the next piece of the stream; false when it cannot be written. Called on the calling
// thread, in stream order, so the pieces laid end to end are the whole stream (SOI .. EOI).
using StreamWriter = std::function<bool(const unsigned char* data, size_t size)>;

enum class JpegResult { Written, NoMemory, Failed };

// Encodes `page`, handing the stream to `write`. At most a few bands' streams (and, reading in
// order, a few bands' rows) are held at once. `threads` 0 takes the machine's cores (at most
// 8); bands are `bandRows` high, a multiple of 128. No exception leaves this function: lack of
// memory on any thread gives NoMemory, everything else that goes wrong Failed.
JpegResult EncodeJpegPage(const JpegPage& page, const RowSource& source, const StreamWriter& write,
                          unsigned threads = 0, uint32_t bandRows = 256);

}  // namespace qz3conv
