#pragma once
// A page cut into horizontal bands that are encoded apart on several threads and written in
// page order: the rows come in through readers (one per thread where the source allows it,
// else one read in order by the calling thread), each band's bytes go out through the caller.
// At most a few bands' bytes (and, reading in order, a few bands' rows) are held at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qz3conv {

// Reads rows of the page, each `stride` bytes, top row first, into `rows`; false when they
// cannot be read. Used by one thread at a time.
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
  std::function<std::unique_ptr<IRowReader>()> open;  // null when the page cannot be read; may run on any thread
  bool parallel = false;
  uint32_t granule = 1;
};

enum class BandResult { Written, NoMemory, Failed };

// The rows of the band being encoded, a piece at a time: a pointer to `count` rows from page
// row `first`, which the encoder may change; null when they cannot be had.
class IBandRows {
 public:
  virtual ~IBandRows() = default;
  virtual unsigned char* Rows(uint32_t first, uint32_t count) = 0;
};

// Encodes page rows [first, first + count), taking them from `rows` at most `piece` at a time
// (whole bands when read in order), into `out` (reused from band to band). Runs on any thread,
// several at once; must throw nothing.
using BandEncoder = std::function<BandResult(uint32_t first, uint32_t count, uint32_t piece, IBandRows& rows,
                                             std::vector<unsigned char>& out)>;
// Writes band `index` (page rows from `first`) on the calling thread, in page order.
using BandWriter = std::function<BandResult(uint32_t index, uint32_t first, std::vector<unsigned char>& bytes)>;

struct BandPlan {
  uint32_t height = 0;   // page rows
  size_t stride = 0;     // bytes a row
  uint32_t bandRows = 0;
  uint32_t pieceRows = 1;  // rows an encoder takes at once at least (its own reader rounds up to granules)
  unsigned threads = 0;    // 0: the machine's cores, at most 8
};

// No exception leaves this function: lack of memory anywhere gives NoMemory.
BandResult EncodeBands(const BandPlan& plan, const RowSource& source, const BandEncoder& encode,
                       const BandWriter& write);

}  // namespace qz3conv
