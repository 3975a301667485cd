#include "bands.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace qz3conv {
namespace {

struct Band {
  enum State { Free, Queued, Done };
  State state = Free;
  BandResult result = BandResult::Written;
  uint32_t first = 0, count = 0;
  std::vector<unsigned char> rows;  // read in order by the calling thread; empty when read by a worker
  std::vector<unsigned char> bytes;
};

// A band whose rows the calling thread has read.
class CReadBandRows : public IBandRows {
 public:
  CReadBandRows(Band& band, size_t stride) : m_band(band), m_stride(stride) {}
  unsigned char* Rows(uint32_t first, uint32_t) override {
    return m_band.rows.data() + size_t(first - m_band.first) * m_stride;
  }

 private:
  Band& m_band;
  size_t m_stride;
};

// Rows a worker reads itself, a piece at a time into one buffer of its own.
class COwnReaderRows : public IBandRows {
 public:
  COwnReaderRows(IRowReader& reader, unsigned char* buffer) : m_reader(reader), m_buffer(buffer) {}
  unsigned char* Rows(uint32_t first, uint32_t count) override {
    return m_reader.Read(first, count, m_buffer) ? m_buffer : nullptr;
  }

 private:
  IRowReader& m_reader;
  unsigned char* m_buffer;
};

// Encodes bands on one thread, opening that thread's reader with its first band.
class CBandEncoder {
 public:
  CBandEncoder(const BandPlan& plan, const RowSource& source, const BandEncoder& encode, uint32_t piece)
      : m_plan(plan), m_source(source), m_encode(encode), m_piece(piece) {}

  void Encode(Band& band) {
    try {
      if (!band.rows.empty()) {
        CReadBandRows rows(band, m_plan.stride);
        band.result = m_encode(band.first, band.count, band.count, rows, band.bytes);
        return;
      }
      if (!m_reader) {
        m_buffer.resize(m_piece * m_plan.stride);
        m_reader = m_source.open ? m_source.open() : nullptr;
        if (!m_reader) {
          band.result = BandResult::Failed;
          return;
        }
      }
      COwnReaderRows rows(*m_reader, m_buffer.data());
      band.result = m_encode(band.first, band.count, m_piece, rows, band.bytes);
    } catch (const std::bad_alloc&) {
      band.result = BandResult::NoMemory;
    } catch (...) {
      band.result = BandResult::Failed;
    }
  }

 private:
  const BandPlan& m_plan;
  const RowSource& m_source;
  const BandEncoder& m_encode;
  uint32_t m_piece;
  std::unique_ptr<IRowReader> m_reader;
  std::vector<unsigned char> m_buffer;
};

class CBandWorkers {
 public:
  CBandWorkers(const BandPlan& plan, const RowSource& source, const BandEncoder& encode, uint32_t piece,
               unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        m_threads.emplace_back([this, &plan, &source, &encode, piece] {
          CBandEncoder encoder(plan, source, encode, piece);
          Work(encoder);
        });
      } catch (const std::system_error&) {
        break;  // fewer threads: the ones there are do the work, or the caller does
      }
    }
  }
  ~CBandWorkers() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) t.join();
  }
  CBandWorkers(const CBandWorkers&) = delete;
  CBandWorkers& operator=(const CBandWorkers&) = delete;

  bool Running() const { return !m_threads.empty(); }

  void Submit(Band& band) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      band.state = Band::Queued;
      m_queue.push_back(&band);
    }
    m_wake.notify_one();
  }

  void WaitDone(Band& band) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return band.state == Band::Done; });
  }

 private:
  void Work(CBandEncoder& encoder) {
    for (;;) {
      Band* band = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        band = m_queue.front();
        m_queue.pop_front();
      }
      encoder.Encode(*band);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        band->state = Band::Done;
      }
      m_done.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  std::deque<Band*> m_queue;
  bool m_stop = false;
  std::vector<std::thread> m_threads;
};

BandResult Run(const BandPlan& plan, const RowSource& source, const BandEncoder& encode, const BandWriter& write) {
  const uint32_t bands = (plan.height + plan.bandRows - 1) / plan.bandRows;
  unsigned threads = plan.threads ? plan.threads : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = std::min(threads, bands);
  // Workers read their own rows, whole granules and at least a piece at a time; else this
  // thread reads the page in order into the bands waiting for a worker.
  const uint32_t granule = std::max<uint32_t>(1, source.granule);
  const bool ownReaders = source.parallel && threads > 1 && plan.bandRows % granule == 0;
  const uint32_t piece = std::min(plan.bandRows, granule * ((std::max<uint32_t>(1, plan.pieceRows) + granule - 1) / granule));
  std::unique_ptr<IRowReader> reader;
  if (!ownReaders) {
    reader = source.open ? source.open() : nullptr;
    if (!reader) return BandResult::Failed;
  }
  // Bands ahead of the one being written: enough to keep every thread busy.
  std::vector<Band> window(threads > 1 ? threads + 2 : 1);
  std::unique_ptr<CBandWorkers> workers;
  if (threads > 1) {
    workers = std::make_unique<CBandWorkers>(plan, source, encode, piece, threads);
    if (!workers->Running()) {
      workers.reset();
      window.resize(1);
      if (!reader) reader = source.open ? source.open() : nullptr;
      if (!reader) return BandResult::Failed;
    }
  }
  CBandEncoder here(plan, source, encode, piece);
  uint32_t submitted = 0, written = 0;
  while (written < bands) {
    if (submitted < bands && submitted - written < window.size()) {
      Band& band = window[submitted % window.size()];
      band.first = submitted * plan.bandRows;
      band.count = std::min(plan.bandRows, plan.height - band.first);
      if (reader) {
        band.rows.resize(band.count * plan.stride);
        if (!reader->Read(band.first, band.count, band.rows.data())) return BandResult::Failed;
      }
      if (workers) {
        workers->Submit(band);
      } else {
        here.Encode(band);
        band.state = Band::Done;
      }
      ++submitted;
      continue;
    }
    Band& band = window[written % window.size()];
    if (workers) workers->WaitDone(band);
    BandResult result = band.result;
    if (result == BandResult::Written) result = write(written, band.first, band.bytes);
    if (result != BandResult::Written) return result;
    band.state = Band::Free;
    ++written;
  }
  return BandResult::Written;
}

}  // namespace

BandResult EncodeBands(const BandPlan& plan, const RowSource& source, const BandEncoder& encode,
                       const BandWriter& write) {
  if (plan.height == 0 || plan.bandRows == 0 || plan.stride == 0) return BandResult::Failed;
  try {
    return Run(plan, source, encode, write);
  } catch (const std::bad_alloc&) {
    return BandResult::NoMemory;
  } catch (...) {
    return BandResult::Failed;
  }
}

}  // namespace qz3conv
