#include "stripbands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace qz3conv {
namespace {

// A libtiff file in a vector: what the strip's encoding writes lands in it.
struct MemoryFile {
  std::vector<unsigned char>* bytes;
  uint64_t pos = 0;
  bool noMemory = false;
};

MemoryFile& Of(thandle_t h) { return *static_cast<MemoryFile*>(h); }

tmsize_t MemoryRead(thandle_t h, void* buf, tmsize_t n) {
  MemoryFile& m = Of(h);
  const uint64_t size = m.bytes->size();
  const tmsize_t got = m.pos >= size ? 0 : tmsize_t(std::min<uint64_t>(uint64_t(n), size - m.pos));
  if (got > 0) std::memcpy(buf, m.bytes->data() + m.pos, size_t(got));
  m.pos += uint64_t(got);
  return got;
}

tmsize_t MemoryWrite(thandle_t h, void* buf, tmsize_t n) {
  MemoryFile& m = Of(h);
  try {  // libtiff is C: nothing may be thrown through it
    if (m.pos + uint64_t(n) > m.bytes->size()) m.bytes->resize(size_t(m.pos + uint64_t(n)));
  } catch (const std::bad_alloc&) {
    m.noMemory = true;
    return -1;
  }
  std::memcpy(m.bytes->data() + m.pos, buf, size_t(n));
  m.pos += uint64_t(n);
  return n;
}

toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
  MemoryFile& m = Of(h);
  if (whence == SEEK_SET) m.pos = offset;
  else if (whence == SEEK_CUR) m.pos += offset;
  else m.pos = m.bytes->size() + offset;
  return m.pos;
}

int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return Of(h).bytes->size(); }
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// Encodes `count` rows as one strip into `out` (its bytes alone, as they go into the file).
BandResult EncodeStrip(const StripFormat& f, uint32_t count, unsigned char* rows, size_t stride,
                       std::vector<unsigned char>& out) {
  out.clear();
  MemoryFile file{&out};
  TIFF* t = TIFFClientOpen("strip", "wm", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                           NoMap, NoUnmap);
  if (!t) return file.noMemory ? BandResult::NoMemory : BandResult::Failed;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, f.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, count);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, f.bitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, f.samplesPerPixel);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, f.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, f.compression);
  if (f.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, f.predictor);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, count);
  const tmsize_t size = tmsize_t(count) * tmsize_t(stride);
  const bool encoded = TIFFScanlineSize(t) == tmsize_t(stride) && TIFFWriteEncodedStrip(t, 0, rows, size) == size;
  const uint64_t offset = encoded ? TIFFGetStrileOffset(t, 0) : 0, length = encoded ? TIFFGetStrileByteCount(t, 0) : 0;
  TIFFCleanup(t);  // the strip is all we want: no directory
  if (file.noMemory) return BandResult::NoMemory;
  if (!encoded || offset == 0 || offset + length > out.size()) return BandResult::Failed;
  out.erase(out.begin(), out.begin() + std::ptrdiff_t(offset));
  out.resize(size_t(length));
  return BandResult::Written;
}

}  // namespace

BandResult WriteStrips(TIFF* out, const StripFormat& format, uint32_t height, uint32_t stripRows,
                       const RowSource& source) {
  try {
    BandPlan plan;
    plan.height = height;
    plan.stride = size_t(TIFFScanlineSize(out));
    plan.bandRows = stripRows;
    plan.pieceRows = stripRows;
    const size_t stride = plan.stride;
    const BandEncoder encode = [&format, stride](uint32_t first, uint32_t count, uint32_t, IBandRows& rows,
                                                 std::vector<unsigned char>& bytes) {
      unsigned char* data = rows.Rows(first, count);
      return data ? EncodeStrip(format, count, data, stride, bytes) : BandResult::Failed;
    };
    const BandWriter write = [out](uint32_t index, uint32_t, std::vector<unsigned char>& bytes) {
      const tmsize_t size = tmsize_t(bytes.size());
      return TIFFWriteRawStrip(out, index, bytes.data(), size) == size ? BandResult::Written : BandResult::Failed;
    };
    return EncodeBands(plan, source, encode, write);
  } catch (const std::bad_alloc&) {
    return BandResult::NoMemory;
  }
}

}  // namespace qz3conv
