// qz3conv SOURCE TARGET COMPRESSION QFACTOR
//
// Rewrites every page of the TIFF SOURCE into the TIFF TARGET with the compression COMPRESSION:
// "NONE", "PB" (PackBits), "LZW" or "JPEG". QFACTOR is the imaging layer's JPEG quality factor,
// which grows as the quality falls (10 is the best quality, 100 the smallest file).
//
// Pages keep their size, depth, colours and resolution. A page already stored with the
// compression asked for (for LZW also with the same predictor) keeps its strips byte for byte;
// they are copied file to file without passing through memory where the system allows it.
// Other pages are decoded and written in strips of about 1 MiB, so no page is held whole.
// JPEG applies to grey and colour pages only: each becomes one strip holding one complete
// baseline JPEG stream (tables included, standard Huffman tables, a restart marker after every
// MCU row), grey pages with 0 as black, colour pages as YCbCr with 2x2 chroma subsampling; the
// stream is encoded in bands on several threads. Under JPEG bilevel pages become Group 4 (one
// strip) and palette pages PackBits. The target is written beside itself and renamed into place
// when complete, so it is never left half-written; it is always a file of its own.
//
// Exit codes: 0 written; 1 not enough memory; 2 any other failure (arguments, unreadable
// source, a page that cannot be re-encoded, a write error).

#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "jpegbands.h"
#include "stripbands.h"

namespace {

enum class Word { None, PackBits, Lzw, Jpeg };

bool ParseWord(std::string w, Word& out) {
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (w == "NONE") out = Word::None;
  else if (w == "PB") out = Word::PackBits;
  else if (w == "LZW") out = Word::Lzw;
  else if (w == "JPEG") out = Word::Jpeg;
  else return false;
  return true;
}

// The libjpeg quality of a quality factor: the factors the program passes (100, 80, 60, 40, 10)
// stand for the stored qualities (10, 40, 60, 80, 100); others lie between them.
int JpegQuality(int factor) {
  static const int kFactor[] = {10, 40, 60, 80, 100};
  static const int kQuality[] = {100, 80, 60, 40, 10};
  factor = std::clamp(factor, 10, 100);
  for (int i = 0; i + 1 < 5; ++i)
    if (factor <= kFactor[i + 1])
      return kQuality[i] + (kQuality[i + 1] - kQuality[i]) * (factor - kFactor[i]) / (kFactor[i + 1] - kFactor[i]);
  return 10;
}

void Quiet(const char*, const char*, va_list) {}

// Copies `length` bytes at `from` in `source` to `to` in `target`: in the kernel where it can,
// else through a small buffer. False on a read or write error, or when the source ends early.
bool CopyRange(int source, uint64_t from, int target, uint64_t to, uint64_t length) {
  static bool kernelCopy = true;
  std::vector<char> buffer;
  while (length > 0) {
    if (kernelCopy) {
      loff_t in = static_cast<loff_t>(from), out = static_cast<loff_t>(to);
      const ssize_t n = ::copy_file_range(source, &in, target, &out, length, 0);
      if (n > 0) {
        from += uint64_t(n), to += uint64_t(n), length -= uint64_t(n);
        continue;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
      kernelCopy = false;
    }
    if (buffer.empty()) buffer.resize(1 << 20);
    const ssize_t got = ::pread(source, buffer.data(), std::min<uint64_t>(length, buffer.size()), off_t(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::pwrite(target, buffer.data() + done, size_t(got - done), off_t(to + uint64_t(done)));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    from += uint64_t(got), to += uint64_t(got), length -= uint64_t(got);
  }
  return true;
}

// The temporary target, open for libtiff through its own file offset. While copying is on,
// libtiff lays out strips as usual but each strip "written" names the source offset of its
// bytes (the data handed over is that offset); the bytes are then copied file to file.
class CTargetFile {
 public:
  explicit CTargetFile(int fd) : m_fd(fd) {}
  TIFF* Open(const char* name) {
    return TIFFClientOpen(name, "w", this, Read, Write, Seek, Close, Size, Map, Unmap);
  }
  void BeginCopy() {
    m_copying = true;
    m_pieces.clear();
  }
  // Throws std::bad_alloc when the list of pieces could not grow.
  bool EndCopy(int source) {
    m_copying = false;
    if (m_noMemory) throw std::bad_alloc();
    for (const Piece& p : m_pieces)
      if (!CopyRange(source, p.from, m_fd, p.to, p.length)) return false;
    m_pieces.clear();
    return true;
  }

 private:
  struct Piece {
    uint64_t to, from, length;
  };
  static CTargetFile& Of(thandle_t h) { return *static_cast<CTargetFile*>(h); }
  static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
    CTargetFile& t = Of(h);
    ssize_t r;
    do r = ::pread(t.m_fd, buf, size_t(n), off_t(t.m_pos));
    while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    t.m_pos += uint64_t(r);
    return r;
  }
  static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
    CTargetFile& t = Of(h);
    if (t.m_copying) {
      uint64_t from;
      std::memcpy(&from, buf, sizeof from);
      Piece* last = t.m_pieces.empty() ? nullptr : &t.m_pieces.back();
      if (last && last->to + last->length == t.m_pos && last->from + last->length == from) {
        last->length += uint64_t(n);  // strips that follow one another in both files: one copy
      } else {
        try {  // libtiff is C: nothing may be thrown through it
          t.m_pieces.push_back({t.m_pos, from, uint64_t(n)});
        } catch (const std::bad_alloc&) {
          t.m_noMemory = true;
          return -1;
        }
      }
    } else {
      for (tmsize_t done = 0; done < n;) {
        const ssize_t put = ::pwrite(t.m_fd, static_cast<char*>(buf) + done, size_t(n - done), off_t(t.m_pos + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;
        done += put;
      }
    }
    t.m_pos += uint64_t(n);
    t.m_size = std::max(t.m_size, t.m_pos);
    return n;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    CTargetFile& t = Of(h);
    if (whence == SEEK_SET) t.m_pos = offset;
    else if (whence == SEEK_CUR) t.m_pos += offset;
    else t.m_pos = t.m_size + offset;
    return t.m_pos;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return Of(h).m_size; }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  int m_fd;
  uint64_t m_pos = 0, m_size = 0;
  bool m_copying = false, m_noMemory = false;
  std::vector<Piece> m_pieces;
};

// Whether every strip of the current page lies whole inside the source file, so that it can be
// copied as stored; a damaged page is decoded instead, which reports the damage.
bool StripsInsideFile(TIFF* in, uint32_t h, uint32_t rowsPerStrip) {
  struct stat st;
  if (::fstat(TIFFFileno(in), &st) != 0) return false;
  const uint32_t strips = TIFFNumberOfStrips(in);
  if (strips != (h + rowsPerStrip - 1) / rowsPerStrip) return false;
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t offset = TIFFGetStrileOffset(in, s), count = TIFFGetStrileByteCount(in, s);
    if (offset == 0 || count == 0 || offset > uint64_t(st.st_size) || count > uint64_t(st.st_size) - offset)
      return false;
  }
  return true;
}

bool CopyStoredStrips(TIFF* in, TIFF* out, CTargetFile& target) {
  const uint32_t strips = TIFFNumberOfStrips(in);
  target.BeginCopy();
  for (uint32_t s = 0; s < strips; ++s) {
    uint64_t from = TIFFGetStrileOffset(in, s);
    const tmsize_t count = static_cast<tmsize_t>(TIFFGetStrileByteCount(in, s));
    if (TIFFWriteRawStrip(out, s, &from, count) != count) {
      target.EndCopy(TIFFFileno(in));
      return false;
    }
  }
  return target.EndCopy(TIFFFileno(in));
}

// Rows of one page through a libtiff handle: whole strips straight into the caller's buffer
// where the rows asked for are whole strips (pages from the scanner have one row per strip),
// else row by row in order.
class CTiffRows : public qz3conv::IRowReader {
 public:
  explicit CTiffRows(TIFF* tif) : m_tif(tif) {
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &m_height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &m_rowsPerStrip);
    m_rowsPerStrip = std::clamp<uint32_t>(m_rowsPerStrip, 1, std::max<uint32_t>(m_height, 1));
    m_stride = TIFFScanlineSize(tif);
  }
  ~CTiffRows() override { TIFFClose(m_tif); }
  CTiffRows(const CTiffRows&) = delete;
  CTiffRows& operator=(const CTiffRows&) = delete;

  bool Read(uint32_t first, uint32_t count, unsigned char* rows) override {
    if (first % m_rowsPerStrip == 0 && (count % m_rowsPerStrip == 0 || first + count == m_height)) {
      for (uint32_t y = first; y < first + count; y += m_rowsPerStrip) {
        const tmsize_t size = tmsize_t(std::min(m_rowsPerStrip, first + count - y)) * m_stride;
        unsigned char* to = rows + size_t(y - first) * size_t(m_stride);
        if (TIFFReadEncodedStrip(m_tif, TIFFComputeStrip(m_tif, y, 0), to, size) != size) return false;
      }
      return true;
    }
    for (uint32_t i = 0; i < count; ++i)
      if (TIFFReadScanline(m_tif, rows + size_t(i) * size_t(m_stride), first + i, 0) < 0) return false;
    return true;
  }

 private:
  TIFF* m_tif;
  uint32_t m_height = 0, m_rowsPerStrip = 0;
  tmsize_t m_stride = 0;
};

// A file read through pread whose header names the directory at `offset` as the first one:
// libtiff then opens the file at that page at once, where TIFFSetDirectory would walk the
// chain of directories from the start for every page and make a long file cost the square
// of its page count.
struct RedirectedFile {
  int fd = -1;
  uint64_t pos = 0;
  unsigned char header[16] = {};
  uint64_t headerLength = 0;

  static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<RedirectedFile*>(h);
    const ssize_t got = ::pread(f->fd, buf, static_cast<size_t>(size), static_cast<off_t>(f->pos));
    if (got <= 0) return got;
    for (uint64_t i = f->pos; i < f->pos + uint64_t(got) && i < f->headerLength; ++i)
      static_cast<unsigned char*>(buf)[i - f->pos] = f->header[i];
    f->pos += uint64_t(got);
    return got;
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<RedirectedFile*>(h);
    if (whence == SEEK_SET) f->pos = offset;
    else if (whence == SEEK_CUR) f->pos += offset;
    else f->pos = Size(h) + offset;
    return f->pos;
  }
  static int Close(thandle_t h) {
    auto* f = static_cast<RedirectedFile*>(h);
    ::close(f->fd);
    delete f;
    return 0;
  }
  static toff_t Size(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<RedirectedFile*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
  }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
};

// Opens `path` at the directory that starts at `offset`; null when it cannot be read.
TIFF* OpenAtDirectory(const std::string& path, uint64_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto* f = new RedirectedFile;
  f->fd = fd;
  const ssize_t head = ::pread(fd, f->header, sizeof f->header, 0);
  const bool little = head >= 8 && f->header[0] == 'I' && f->header[1] == 'I';
  const int version = head < 8 ? 0 : little ? f->header[2] | f->header[3] << 8 : f->header[2] << 8 | f->header[3];
  if (version != 42 && !(version == 43 && head >= 16)) {
    RedirectedFile::Close(f);
    return nullptr;
  }
  // The first directory's offset: 4 bytes at 4 (classic) or 8 bytes at 8 (BigTIFF).
  const uint64_t at = version == 42 ? 4 : 8, width = version == 42 ? 4 : 8;
  for (uint64_t i = 0; i < width; ++i) f->header[at + (little ? i : width - 1 - i)] = static_cast<unsigned char>(offset >> (8 * i));
  f->headerLength = at + width;
  // On failure libtiff closes the file through Close.
  return TIFFClientOpen(path.c_str(), "rm", f, RedirectedFile::Read, RedirectedFile::Write, RedirectedFile::Seek,
                        RedirectedFile::Close, RedirectedFile::Size, RedirectedFile::Map, RedirectedFile::Unmap);
}

// The rows of the current page of `in` (the file `path`). Each reader has a libtiff handle of
// its own (handles are not shared between threads), opened at the page's directory.
qz3conv::RowSource PageRows(const char* path, TIFF* in) {
  uint32_t height = 0, rowsPerStrip = 0;
  uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE;
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric);
  const uint64_t directory = TIFFCurrentDirOffset(in);
  // JPEG data stored as YCbCr are read as RGB, as the page was taken to be.
  const bool ycbcr = compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR;
  qz3conv::RowSource source;
  source.parallel = true;
  source.granule = std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(height, 1));
  const std::string file = path;
  source.open = [file, directory, ycbcr]() -> std::unique_ptr<qz3conv::IRowReader> {
    TIFF* own = OpenAtDirectory(file, directory);
    if (!own) return nullptr;
    if (ycbcr) TIFFSetField(own, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return std::make_unique<CTiffRows>(own);
  };
  return source;
}

bool Succeeded(qz3conv::BandResult result) {
  if (result == qz3conv::BandResult::NoMemory) throw std::bad_alloc();
  return result == qz3conv::BandResult::Written;
}

bool CopyPage(const char* path, TIFF* in, TIFF* out, CTargetFile& target, Word word, int quality) {
  uint32_t w = 0, h = 0, rowsPerStrip = 0;
  uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG, comp = 1;
  uint16_t predictor = PREDICTOR_NONE, fillOrder = FILLORDER_MSB2LSB;
  if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
    return false;
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &comp);
  TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const bool hasFillOrder = TIFFGetField(in, TIFFTAG_FILLORDER, &fillOrder) == 1;
  if (comp == COMPRESSION_LZW) TIFFGetFieldDefaulted(in, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photo);
  if (TIFFIsTiled(in) || (planar != PLANARCONFIG_CONTIG && spp > 1)) return false;
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
  if (photo == PHOTOMETRIC_YCBCR) {
    if (comp != COMPRESSION_JPEG) return false;
    TIFFSetField(in, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photo = PHOTOMETRIC_RGB;
  }
  const bool bilevel = bps == 1 && spp == 1;
  const bool palette = photo == PHOTOMETRIC_PALETTE;
  const bool grey = bps == 8 && spp == 1 && (photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE);
  const bool rgb = bps == 8 && spp == 3 && photo == PHOTOMETRIC_RGB;
  if (!bilevel && !palette && !grey && !rgb) return false;

  bool invert = false;
  uint16_t outComp = word == Word::None ? COMPRESSION_NONE : word == Word::PackBits ? COMPRESSION_PACKBITS
                                                                                   : COMPRESSION_LZW;
  uint16_t outPhoto = photo;
  if (word == Word::Jpeg) {
    if (bilevel) {
      outComp = COMPRESSION_CCITTFAX4;
      outPhoto = PHOTOMETRIC_MINISWHITE;
      invert = photo == PHOTOMETRIC_MINISBLACK;
    } else if (palette) {
      outComp = COMPRESSION_PACKBITS;
    } else {
      if (w > 65535 || h > 65535) return false;  // beyond what one JPEG stream can hold
      outComp = COMPRESSION_JPEG;
      if (grey) {
        outPhoto = PHOTOMETRIC_MINISBLACK;
        invert = photo == PHOTOMETRIC_MINISWHITE;
      } else {
        outPhoto = PHOTOMETRIC_YCBCR;
      }
    }
  }
  const uint16_t outPredictor = outComp == COMPRESSION_LZW && spp == 3 ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE;
  const bool storedAsAsked = comp == outComp && !invert && outComp != COMPRESSION_JPEG && predictor == outPredictor &&
                             StripsInsideFile(in, h, rowsPerStrip);

  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(out, TIFFTAG_COMPRESSION, outComp);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, outPhoto);
  float xr = 0, yr = 0;
  uint16_t unit = 0;
  if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &xr)) TIFFSetField(out, TIFFTAG_XRESOLUTION, xr);
  if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &yr)) TIFFSetField(out, TIFFTAG_YRESOLUTION, yr);
  if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit)) TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
  if (palette) {
    uint16_t *r, *g, *b;
    if (!TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
    TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
  }
  if (outPredictor != PREDICTOR_NONE) TIFFSetField(out, TIFFTAG_PREDICTOR, outPredictor);

  if (storedAsAsked) {
    uint32_t options = 0;
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (hasFillOrder) TIFFSetField(out, TIFFTAG_FILLORDER, fillOrder);
    if (comp == COMPRESSION_CCITTFAX4 && TIFFGetField(in, TIFFTAG_GROUP4OPTIONS, &options))
      TIFFSetField(out, TIFFTAG_GROUP4OPTIONS, options);
    return CopyStoredStrips(in, out, target) && TIFFWriteDirectory(out) == 1;
  }
  if (outComp == COMPRESSION_JPEG) {
    if (outPhoto == PHOTOMETRIC_YCBCR) {
      float reference[6] = {0, 255, 128, 255, 128, 255};
      TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
      TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, reference);
    }
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);  // one strip: one stream the PDF writer can take as it is
    const qz3conv::JpegPage page{w, h, spp, quality, invert};
    if (TIFFScanlineSize(in) != tmsize_t(w) * spp) return false;
    const qz3conv::StreamWriter write = [out](const unsigned char* data, size_t size) {
      return TIFFWriteRawStrip(out, 0, const_cast<unsigned char*>(data), tmsize_t(size)) == tmsize_t(size);
    };
    return Succeeded(qz3conv::EncodeJpegPage(page, PageRows(path, in), write)) && TIFFWriteDirectory(out) == 1;
  }
  const tmsize_t scanline = TIFFScanlineSize(in);
  if (scanline <= 0) return false;
  if (outComp == COMPRESSION_CCITTFAX4) {
    // One strip: Group 4 strips could not follow one another in a PDF.
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<unsigned char> row(static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(in, row.data(), y, 0) < 0) return false;
      if (invert)
        for (unsigned char& c : row) c = static_cast<unsigned char>(~c);
      if (TIFFWriteScanline(out, row.data(), y, 0) < 0) return false;
    }
    return TIFFWriteDirectory(out) == 1;
  }
  // Strips of about 1 MiB, whole source strips each where those are smaller, so that every
  // thread can read its own.
  const qz3conv::RowSource source = PageRows(path, in);
  uint32_t stripRows = std::clamp<uint32_t>(uint32_t(std::max<tmsize_t>(1, (1 << 20) / scanline)), 1, h);
  if (source.granule < stripRows) stripRows -= stripRows % source.granule;
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, stripRows);
  const qz3conv::StripFormat format{w, bps, spp, outPhoto, outComp, outPredictor};
  return Succeeded(qz3conv::WriteStrips(out, format, h, stripRows, source)) && TIFFWriteDirectory(out) == 1;
}

int Run(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: qz3conv SOURCE TARGET NONE|PB|LZW|JPEG QFACTOR\n");
    return 2;
  }
  Word word;
  char* end = nullptr;
  const long factor = std::strtol(argv[4], &end, 10);
  if (!ParseWord(argv[3], word) || end == argv[4] || *end != '\0') return 2;
  TIFFSetWarningHandler(Quiet);
  TIFF* in = TIFFOpen(argv[1], "rm");  // read, not mapped: strips go straight into our buffers
  if (!in) return 2;
  const std::string target = argv[2];
  // A short name in the target's folder: the target's own name may use all 255 bytes.
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".qz3conv.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    TIFFClose(in);
    return 2;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // an output file, not a private one
  CTargetFile file(fd);
  TIFF* out = file.Open(temp.c_str());
  bool ok = out != nullptr;
  int code = 2;
  try {
    do {
      ok = ok && CopyPage(argv[1], in, out, file, word, JpegQuality(static_cast<int>(factor)));
    } while (ok && TIFFReadDirectory(in));
  } catch (const std::bad_alloc&) {
    ok = false;
    code = 1;
  }
  if (out) TIFFClose(out);
  TIFFClose(in);
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return code;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
