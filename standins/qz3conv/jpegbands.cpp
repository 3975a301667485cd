#include "jpegbands.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <vector>

namespace qz3conv {
namespace {

// ---- One band as a JPEG of its own ----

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
BandResult EncodeBand(const JpegPage& page, uint32_t first, uint32_t count, uint32_t piece, IBandRows& source,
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
    return noMemory ? BandResult::NoMemory : BandResult::Failed;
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
      return BandResult::Failed;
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
  return BandResult::Written;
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

// Hands band `index`'s part of the page stream to `write`: the headers of band 0 (with the
// page's height), the marker that ends the previous band's last MCU row, the band's data.
BandResult WriteBand(const JpegPage& page, std::vector<unsigned char>& stream, uint32_t index, uint32_t first,
                     uint32_t mcuRows, const StreamWriter& write) {
  size_t dataStart = 0, heightAt = 0;
  if (!FindScan(stream, dataStart, heightAt)) return BandResult::Failed;
  unsigned char* s = stream.data();
  if (index == 0) {
    s[heightAt] = static_cast<unsigned char>(page.height >> 8);
    s[heightAt + 1] = static_cast<unsigned char>(page.height & 0xFF);
    if (!write(s, dataStart)) return BandResult::Failed;
  } else {
    const uint32_t lastMcuRow = first / mcuRows - 1;
    const unsigned char restart[2] = {0xFF, static_cast<unsigned char>(0xD0 + lastMcuRow % 8)};
    if (!write(restart, 2)) return BandResult::Failed;
  }
  return write(s + dataStart, stream.size() - 2 - dataStart) ? BandResult::Written : BandResult::Failed;
}

}  // namespace

BandResult EncodeJpegPage(const JpegPage& page, const RowSource& source, const StreamWriter& write, unsigned threads,
                          uint32_t bandRows) {
  if (page.width == 0 || page.height == 0 || page.width > 65535 || page.height > 65535 || bandRows == 0 ||
      bandRows % 128 != 0 || (page.components != 1 && page.components != 3))
    return BandResult::Failed;
  try {
    BandPlan plan;
    plan.height = page.height;
    plan.stride = size_t(page.width) * page.components;
    plan.bandRows = bandRows;
    plan.pieceRows = page.components == 3 ? 16 : 8;  // an MCU row
    plan.threads = threads;
    const uint32_t mcuRows = plan.pieceRows;
    const BandEncoder encode = [&page](uint32_t first, uint32_t count, uint32_t piece, IBandRows& rows,
                                       std::vector<unsigned char>& out) {
      return EncodeBand(page, first, count, piece, rows, out);
    };
    const BandWriter join = [&](uint32_t index, uint32_t first, std::vector<unsigned char>& stream) {
      return WriteBand(page, stream, index, first, mcuRows, write);
    };
    const BandResult result = EncodeBands(plan, source, encode, join);
    if (result != BandResult::Written) return result;
    const unsigned char end[2] = {0xFF, 0xD9};
    return write(end, 2) ? BandResult::Written : BandResult::Failed;
  } catch (const std::bad_alloc&) {
    return BandResult::NoMemory;
  }
}

}  // namespace qz3conv
