#include "jpegbands.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace qz3conv {
namespace {

// ---- One band as a JPEG of its own ----

// The rows of the band being encoded, a piece at a time: a pointer to `count` rows from page
// row `first`, which the encoder may change; null when they cannot be had.
class IBandRows {
 public:
  virtual ~IBandRows() = default;
  virtual unsigned char* Rows(uint32_t first, uint32_t count) = 0;
};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void LeaveEncoder(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void NoMessage(j_common_ptr) {}

// Compressed data go into a growing vector; a vector that cannot grow ends the encoding as
// libjpeg's own lack of memory does.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<unsigned char>* out;
};

void StartVector(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  bool grown = true;
  try {
    if (d->out->size() < 65536) d->out->resize(65536);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  d->pub.next_output_byte = d->out->data();
  d->pub.free_in_buffer = d->out->size();
}

boolean GrowVector(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = d->out->size();  // libjpeg calls this with the whole buffer full
  bool grown = true;
  try {
    d->out->resize(used * 2);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  d->pub.next_output_byte = d->out->data() + used;
  d->pub.free_in_buffer = d->out->size() - used;
  return TRUE;
}

void EndVector(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

// Encodes page rows [first, first + count) into `out`, taking them `piece` rows at a time.
// libjpeg leaves through longjmp on failure: nothing with a destructor lives in this function.
JpegResult EncodeBand(const JpegPage& page, uint32_t first, uint32_t count, uint32_t piece, IBandRows& source,
                      std::vector<unsigned char>& out) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  VectorDestination dest;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = LeaveEncoder;
  err.pub.output_message = NoMessage;
  if (setjmp(err.jump)) {
    const bool noMemory = err.pub.msg_code == JERR_OUT_OF_MEMORY;
    jpeg_destroy_compress(&cinfo);
    return noMemory ? JpegResult::NoMemory : JpegResult::Failed;
  }
  jpeg_create_compress(&cinfo);
  dest.pub.init_destination = StartVector;
  dest.pub.empty_output_buffer = GrowVector;
  dest.pub.term_destination = EndVector;
  dest.out = &out;
  cinfo.dest = &dest.pub;
  cinfo.image_width = page.width;
  cinfo.image_height = count;
  cinfo.input_components = page.components;
  cinfo.in_color_space = page.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);  // colour becomes YCbCr, luma sampled 2x2, chroma 1x1
  jpeg_set_quality(&cinfo, page.quality, TRUE);
  cinfo.optimize_coding = FALSE;  // standard tables: one pass, and every band codes alike
  cinfo.restart_in_rows = 1;
  cinfo.write_JFIF_header = FALSE;
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(page.width) * page.components;
  JSAMPROW batch[16];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(piece, count - done);
    unsigned char* rows = source.Rows(first + done, n);
    if (!rows) {
      jpeg_destroy_compress(&cinfo);
      return JpegResult::Failed;
    }
    if (page.invert)
      for (unsigned char *p = rows, *e = rows + n * stride; p != e; ++p) *p = static_cast<unsigned char>(~*p);
    for (uint32_t i = 0; i < n;) {
      const uint32_t k = std::min<uint32_t>(16, n - i);
      for (uint32_t j = 0; j < k; ++j) batch[j] = rows + (i + j) * stride;
      i += jpeg_write_scanlines(&cinfo, batch, k);
    }
    done += n;
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return JpegResult::Written;
}

// Where a band's entropy-coded data begin (just past its scan header) and where its frame
// header holds the height; false when the stream is not laid out as libjpeg writes it.
bool FindScan(const std::vector<unsigned char>& s, size_t& dataStart, size_t& heightAt) {
  if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8 || s[s.size() - 2] != 0xFF || s[s.size() - 1] != 0xD9) return false;
  heightAt = 0;
  size_t i = 2;
  while (i + 4 <= s.size()) {
    if (s[i] != 0xFF) return false;
    const unsigned marker = s[i + 1];
    const size_t length = (size_t(s[i + 2]) << 8) | s[i + 3];
    if (marker == 0xC0) heightAt = i + 5;  // length (2), precision (1), then the height
    if (marker == 0xDA) {
      dataStart = i + 2 + length;
      return heightAt != 0 && dataStart <= s.size() - 2;
    }
    i += 2 + length;
  }
  return false;
}

// ---- The bands in flight ----

struct Band {
  enum State { Free, Queued, Done };
  State state = Free;
  JpegResult result = JpegResult::Written;
  uint32_t first = 0, count = 0;
  std::vector<unsigned char> rows;  // read in order by the calling thread; empty when read by a worker
  std::vector<unsigned char> stream;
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

class CBandEncoder {
 public:
  CBandEncoder(const JpegPage& page, const RowSource& source, uint32_t piece)
      : m_page(page), m_source(source), m_piece(piece) {}

  // Encodes a band on the calling thread; no exception leaves it.
  void Encode(Band& band) {
    try {
      if (!band.rows.empty()) {
        CReadBandRows rows(band, Stride());
        band.result = EncodeBand(m_page, band.first, band.count, band.count, rows, band.stream);
        return;
      }
      if (!m_reader) {  // the first band this thread reads
        m_buffer.resize(m_piece * Stride());
        m_reader = m_source.open ? m_source.open() : nullptr;
        if (!m_reader) {
          band.result = JpegResult::Failed;
          return;
        }
      }
      COwnReaderRows rows(*m_reader, m_buffer.data());
      band.result = EncodeBand(m_page, band.first, band.count, m_piece, rows, band.stream);
    } catch (const std::bad_alloc&) {
      band.result = JpegResult::NoMemory;
    } catch (...) {
      band.result = JpegResult::Failed;
    }
  }

 private:
  size_t Stride() const { return size_t(m_page.width) * m_page.components; }

  const JpegPage& m_page;
  const RowSource& m_source;
  uint32_t m_piece;
  std::unique_ptr<IRowReader> m_reader;
  std::vector<unsigned char> m_buffer;
};

class CBandWorkers {
 public:
  CBandWorkers(const JpegPage& page, const RowSource& source, uint32_t piece, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      try {
        m_threads.emplace_back([this, &page, &source, piece] {
          CBandEncoder encoder(page, source, piece);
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

// Hands band `index`'s part of the page stream to `write`: the headers of band 0 (with the
// page's height), the marker that ends the previous band's last MCU row, the band's data.
JpegResult WriteBand(const JpegPage& page, Band& band, uint32_t index, uint32_t mcuRows, const StreamWriter& write) {
  size_t dataStart = 0, heightAt = 0;
  if (!FindScan(band.stream, dataStart, heightAt)) return JpegResult::Failed;
  unsigned char* s = band.stream.data();
  if (index == 0) {
    s[heightAt] = static_cast<unsigned char>(page.height >> 8);
    s[heightAt + 1] = static_cast<unsigned char>(page.height & 0xFF);
    if (!write(s, dataStart)) return JpegResult::Failed;
  } else {
    const uint32_t lastMcuRow = band.first / mcuRows - 1;
    const unsigned char restart[2] = {0xFF, static_cast<unsigned char>(0xD0 + lastMcuRow % 8)};
    if (!write(restart, 2)) return JpegResult::Failed;
  }
  return write(s + dataStart, band.stream.size() - 2 - dataStart) ? JpegResult::Written : JpegResult::Failed;
}

JpegResult EncodeInBands(const JpegPage& page, const RowSource& source, const StreamWriter& write, unsigned threads,
                         uint32_t bandRows) {
  const uint32_t mcuRows = page.components == 3 ? 16 : 8;
  const uint32_t bands = (page.height + bandRows - 1) / bandRows;
  const size_t stride = size_t(page.width) * page.components;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  threads = std::min(threads, bands);
  // Workers read their own rows, a piece of whole strips and whole MCU rows at a time; else
  // this thread reads the page in order into the bands waiting for a worker.
  const uint32_t granule = std::max<uint32_t>(1, source.granule);
  const bool ownReaders = source.parallel && threads > 1 && bandRows % granule == 0;
  const uint32_t piece = granule * ((mcuRows + granule - 1) / granule);
  std::unique_ptr<IRowReader> reader;
  if (!ownReaders) {
    reader = source.open ? source.open() : nullptr;
    if (!reader) return JpegResult::Failed;
  }
  // Bands ahead of the one being written: enough to keep every thread busy.
  std::vector<Band> window(threads > 1 ? threads + 2 : 1);
  std::unique_ptr<CBandWorkers> workers;
  if (threads > 1) {
    workers = std::make_unique<CBandWorkers>(page, source, piece, threads);
    if (!workers->Running()) {
      workers.reset();
      window.resize(1);
      if (!reader) reader = source.open ? source.open() : nullptr;
      if (!reader) return JpegResult::Failed;
    }
  }
  CBandEncoder here(page, source, piece);
  JpegResult result = JpegResult::Written;
  uint32_t submitted = 0, written = 0;
  while (written < bands && result == JpegResult::Written) {
    if (submitted < bands && submitted - written < window.size()) {
      Band& band = window[submitted % window.size()];
      band.first = submitted * bandRows;
      band.count = std::min(bandRows, page.height - band.first);
      if (reader) {
        band.rows.resize(band.count * stride);
        if (!reader->Read(band.first, band.count, band.rows.data())) return JpegResult::Failed;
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
    result = band.result;
    if (result == JpegResult::Written) result = WriteBand(page, band, written, mcuRows, write);
    band.state = Band::Free;
    ++written;
  }
  if (result != JpegResult::Written) return result;
  const unsigned char end[2] = {0xFF, 0xD9};
  return write(end, 2) ? JpegResult::Written : JpegResult::Failed;
}

}  // namespace

JpegResult EncodeJpegPage(const JpegPage& page, const RowSource& source, const StreamWriter& write, unsigned threads,
                          uint32_t bandRows) {
  if (page.width == 0 || page.height == 0 || page.width > 65535 || page.height > 65535 || bandRows == 0 ||
      bandRows % 128 != 0 || (page.components != 1 && page.components != 3))
    return JpegResult::Failed;
  try {
    return EncodeInBands(page, source, write, threads, bandRows);
  } catch (const std::bad_alloc&) {
    return JpegResult::NoMemory;
  } catch (...) {
    return JpegResult::Failed;
  }
}

}  // namespace qz3conv
