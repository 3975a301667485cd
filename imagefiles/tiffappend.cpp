#include "imagefiles/tiffappend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "imagefiles/tiffsupport.h"
#include "platform/filerecords.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"

namespace {

std::atomic<int> g_faultAfterPages{-1};
constexpr uint64_t kChunk = 1 << 20;
// No byte of a classic TIFF may lie beyond what a 32-bit offset reaches.
constexpr uint64_t kClassicEnd = 0xFFFFFFFFull;

class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// pread or pwrite until all `n` bytes are through.
template <class Io, class Ptr>
bool WholeAt(Io io, int fd, Ptr p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t r = io(fd, p, n, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += uint64_t(r);
  }
  return true;
}

bool ReadAt(int fd, void* buf, size_t n, uint64_t at) { return WholeAt(::pread, fd, static_cast<char*>(buf), n, at); }

bool WriteAt(int fd, const void* buf, size_t n, uint64_t at) {
  return WholeAt(::pwrite, fd, static_cast<const char*>(buf), n, at);
}

// Numbers in the target's byte order.
struct CByteOrder {
  bool le = true;
  uint32_t U16(const uint8_t* p) const { return le ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]); }
  uint32_t U32(const uint8_t* p) const {
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  }
  void Put16(std::vector<uint8_t>& b, uint32_t v) const {
    if (le) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    else b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  void Put32(std::vector<uint8_t>& b, uint32_t v) const {
    if (le) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }
  void Set32(uint8_t* p, uint32_t v) const {
    std::vector<uint8_t> b;
    Put32(b, v);
    std::copy(b.begin(), b.end(), p);
  }
};

// The last directory of a file: where it starts (0: the file has none, its link is the
// header's), how many entries it has, and where its next-directory field lies.
struct CTail {
  uint64_t ifd = 0;
  uint32_t entries = 0;
  uint64_t link = 4;
};

// What an earlier append left behind: the chain is only walked again when the file is no
// longer the one this process last wrote.
CFileRecords<CTail> g_tails(256);

// A directory ends in its link: the entry count must match where the link lies and the
// link must still be the end of the chain.
bool IsLastDirectory(int fd, const CByteOrder& o, const CTail& t, uint64_t size) {
  if (t.ifd == 0 || t.link + 4 > size) return false;
  std::vector<uint8_t> b(size_t(t.link + 4 - t.ifd));
  return ReadAt(fd, b.data(), b.size(), t.ifd) && o.U16(b.data()) == t.entries &&
         t.link == t.ifd + 2 + 12 * uint64_t(t.entries) && o.U32(b.data() + b.size() - 4) == 0;
}

bool RememberedTail(const QString& path, int fd, const CByteOrder& o, uint64_t size, CTail& tail) {
  const std::optional<CTail> r = g_tails.Recall(path, fd);
  if (!r) return false;
  if (!IsLastDirectory(fd, o, *r, size)) {
    g_tails.Forget(path);
    return false;
  }
  tail = *r;
  return true;
}

// Follows the chain from the header; false when it leaves the file or comes back on itself.
bool WalkChain(int fd, const CByteOrder& o, uint32_t first, uint64_t size, CTail& tail) {
  tail = CTail{};
  std::unordered_set<uint32_t> seen;
  for (uint32_t next = first; next != 0;) {
    tiffsupport::NoteDirectoriesWalked(1);
    if (!seen.insert(next).second || uint64_t(next) + 2 > size) return false;
    uint8_t count[2];
    if (!ReadAt(fd, count, 2, next)) return false;
    tail.ifd = next;
    tail.entries = o.U16(count);
    tail.link = uint64_t(next) + 2 + 12 * uint64_t(tail.entries);
    uint8_t link[4];
    if (tail.link + 4 > size || !ReadAt(fd, link, 4, tail.link)) return false;
    next = o.U32(link);
  }
  return true;
}

// The rational libtiff would write for a float: the closest fraction of 32-bit terms, found
// by continued fractions (400 -> 400/1, 72.5 -> 145/2).
void ToRational(float value, uint32_t& num, uint32_t& den) {
  const double v = value;
  if (!(v > 0)) {
    num = 0;
    den = 1;
    return;
  }
  if (v >= double(UINT32_MAX)) {
    num = UINT32_MAX;
    den = 1;
    return;
  }
  uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double x = v;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    if (a > double(UINT32_MAX)) break;
    const uint64_t ai = uint64_t(a);
    const uint64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (h2 > UINT32_MAX || k2 > UINT32_MAX) break;
    h0 = h1, h1 = h2, k0 = k1, k1 = k2;
    const double rest = x - a;
    if (rest <= 0 || double(h1) / double(k1) == v) break;
    x = 1 / rest;
  }
  num = uint32_t(h1);
  den = uint32_t(k1);
}

// One directory entry with its value already in the target's byte order.
struct CEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
};

class CDirectory {
 public:
  explicit CDirectory(const CByteOrder& o) : m_o(o) {}

  void Shorts(uint16_t tag, const std::vector<uint32_t>& v) {
    CEntry& e = Add(tag, TIFF_SHORT, v.size());
    for (uint32_t x : v) m_o.Put16(e.value, x);
  }
  void Longs(uint16_t tag, const std::vector<uint32_t>& v) {
    CEntry& e = Add(tag, TIFF_LONG, v.size());
    for (uint32_t x : v) m_o.Put32(e.value, x);
  }
  void Rationals(uint16_t tag, const float* v, size_t n) {
    CEntry& e = Add(tag, TIFF_RATIONAL, n);
    for (size_t i = 0; i < n; ++i) {
      uint32_t num = 0, den = 1;
      ToRational(v[i], num, den);
      m_o.Put32(e.value, num);
      m_o.Put32(e.value, den);
    }
  }
  void Bytes(uint16_t tag, const uint8_t* p, size_t n) {
    CEntry& e = Add(tag, TIFF_UNDEFINED, n);
    e.value.assign(p, p + n);
  }

  // The directory as written at `at` (even): sorted entries, a zero link, then the values
  // that do not fit in an entry, each on a word boundary.
  std::vector<uint8_t> Encode(uint64_t at) {
    std::sort(m_entries.begin(), m_entries.end(), [](const CEntry& a, const CEntry& b) { return a.tag < b.tag; });
    std::vector<uint8_t> out;
    m_o.Put16(out, uint32_t(m_entries.size()));
    std::vector<uint8_t> extra;
    const uint64_t extraAt = at + 2 + 12 * m_entries.size() + 4;
    for (const CEntry& e : m_entries) {
      m_o.Put16(out, e.tag);
      m_o.Put16(out, e.type);
      m_o.Put32(out, e.count);
      if (e.value.size() <= 4) {
        out.insert(out.end(), e.value.begin(), e.value.end());
        out.resize(out.size() + 4 - e.value.size(), 0);
      } else {
        m_o.Put32(out, uint32_t(extraAt + extra.size()));
        extra.insert(extra.end(), e.value.begin(), e.value.end());
        if (extra.size() % 2) extra.push_back(0);
      }
    }
    m_o.Put32(out, 0);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
  }

  // The bytes Encode writes.
  uint64_t Size() const {
    uint64_t n = 2 + 12 * uint64_t(m_entries.size()) + 4;
    for (const CEntry& e : m_entries)
      if (e.value.size() > 4) n += (e.value.size() + 1) / 2 * 2;
    return n;
  }

 private:
  CEntry& Add(uint16_t tag, uint16_t type, size_t count) {
    m_entries.push_back(CEntry{tag, type, uint32_t(count), {}});
    return m_entries.back();
  }

  const CByteOrder& m_o;
  std::vector<CEntry> m_entries;
};

// The tags a page keeps when it is filed into another file, as the source has them.
void CollectTags(TIFF* in, CDirectory& d) {
  d.Longs(TIFFTAG_SUBFILETYPE, {FILETYPE_PAGE});
  uint32_t u32 = 0;
  uint16_t u16 = 0;
  auto longTag = [&](ttag_t tag) {
    if (TIFFGetField(in, tag, &u32)) d.Longs(uint16_t(tag), {u32});
  };
  auto shortTag = [&](ttag_t tag) {
    if (TIFFGetField(in, tag, &u16)) d.Shorts(uint16_t(tag), {u16});
  };
  longTag(TIFFTAG_IMAGEWIDTH);
  longTag(TIFFTAG_IMAGELENGTH);
  uint16_t spp = 1, bps = 1;
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  if (TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &u16)) d.Shorts(TIFFTAG_BITSPERSAMPLE, std::vector<uint32_t>(spp, u16));
  shortTag(TIFFTAG_COMPRESSION);
  shortTag(TIFFTAG_PHOTOMETRIC);
  shortTag(TIFFTAG_FILLORDER);
  shortTag(TIFFTAG_ORIENTATION);
  shortTag(TIFFTAG_SAMPLESPERPIXEL);
  longTag(TIFFTAG_ROWSPERSTRIP);
  float f = 0;
  if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &f)) d.Rationals(TIFFTAG_XRESOLUTION, &f, 1);
  if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &f)) d.Rationals(TIFFTAG_YRESOLUTION, &f, 1);
  shortTag(TIFFTAG_PLANARCONFIG);
  longTag(TIFFTAG_T4OPTIONS);
  longTag(TIFFTAG_T6OPTIONS);
  shortTag(TIFFTAG_RESOLUTIONUNIT);
  shortTag(TIFFTAG_PREDICTOR);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (bps <= 16 && TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) {
    const size_t n = size_t{1} << bps;
    std::vector<uint32_t> map;
    map.reserve(3 * n);
    for (const uint16_t* c : {r, g, b}) map.insert(map.end(), c, c + n);
    d.Shorts(TIFFTAG_COLORMAP, map);
  }
  uint32_t tablesLen = 0;
  void* tables = nullptr;
  if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tablesLen, &tables) && tables)
    d.Bytes(TIFFTAG_JPEGTABLES, static_cast<const uint8_t*>(tables), tablesLen);
  uint16_t subH = 0, subV = 0;
  if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV)) d.Shorts(TIFFTAG_YCBCRSUBSAMPLING, {subH, subV});
  float* refBlackWhite = nullptr;
  if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &refBlackWhite) && refBlackWhite)
    d.Rationals(TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite, 6);
}

// Copies `n` bytes from `from` in `src` to `to` in `dst` inside the kernel where it can, in
// bounded pieces through memory where it cannot.
bool CopyRange(int src, uint64_t from, int dst, uint64_t to, uint64_t n) {
  while (n > 0) {
    loff_t in = loff_t(from), out = loff_t(to);
    const ssize_t r = ::copy_file_range(src, &in, dst, &out, size_t(std::min<uint64_t>(n, 1u << 30)), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    from += uint64_t(r), to += uint64_t(r), n -= uint64_t(r);
  }
  if (n == 0) return true;
  // Other file systems, or the source ended early: the plain way tells which.
  std::vector<char> buf(size_t(std::min(n, kChunk)));
  while (n > 0) {
    const size_t piece = size_t(std::min<uint64_t>(n, buf.size()));
    if (!ReadAt(src, buf.data(), piece, from) || !WriteAt(dst, buf.data(), piece, to)) return false;
    from += piece, to += piece, n -= piece;
  }
  return true;
}

// Writes the current page of `in` at the end (`end`) of the target: its strips as stored,
// then its directory with a zero link. `end` moves behind what was written; `tail` is the
// new directory.
bool WritePage(TIFF* in, int src, uint64_t srcSize, int dst, const CByteOrder& o, uint64_t& end, CTail& tail) {
  // Tiles and old-style JPEG carry their data in ways this copy does not follow.
  uint16_t compression = COMPRESSION_NONE, bps = 1;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  if (TIFFIsTiled(in) || compression == COMPRESSION_OJPEG) return false;
  // Samples wider than a byte are stored in the source's byte order and the strips are not
  // decoded: they would read back as other values under the target's.
  if (bps > 8 && compression != COMPRESSION_JPEG && bool(TIFFIsBigEndian(in)) == o.le) return false;

  const tstrip_t strips = TIFFNumberOfStrips(in);
  std::vector<uint64_t> from(strips), counts(strips);
  uint64_t data = 0;
  for (tstrip_t s = 0; s < strips; ++s) {
    int err = 0;
    from[s] = TIFFGetStrileOffsetWithErr(in, s, &err);
    counts[s] = err ? 0 : TIFFGetStrileByteCountWithErr(in, s, &err);
    if (err || from[s] > srcSize || counts[s] > srcSize - from[s]) return false;
    data += counts[s];
  }
  const uint64_t ifd = (end + data + 1) / 2 * 2;
  std::vector<uint32_t> offsets(strips), byteCounts(strips);
  for (tstrip_t s = 0, at = 0; s < strips; at += counts[s], ++s) {
    offsets[s] = uint32_t(end + at);
    byteCounts[s] = uint32_t(counts[s]);
  }
  CDirectory dir(o);
  CollectTags(in, dir);
  dir.Longs(TIFFTAG_STRIPOFFSETS, offsets);
  dir.Longs(TIFFTAG_STRIPBYTECOUNTS, byteCounts);
  if (ifd + dir.Size() > kClassicEnd) return false;

  // Strips stored one after the other in the source go across in one piece.
  uint64_t to = end;
  for (tstrip_t s = 0; s < strips;) {
    tstrip_t last = s;
    uint64_t run = counts[s];
    while (last + 1 < strips && from[last + 1] == from[s] + run) run += counts[++last];
    if (run > 0 && !CopyRange(src, from[s], dst, to, run)) return false;
    to += run;
    s = last + 1;
  }
  std::vector<uint8_t> bytes = dir.Encode(ifd);
  if (ifd > to) bytes.insert(bytes.begin(), 0);
  if (!WriteAt(dst, bytes.data(), bytes.size(), to)) return false;
  end = to + bytes.size();
  tail.ifd = ifd;
  tail.entries = o.U16(bytes.data() + (ifd - to));
  tail.link = ifd + 2 + 12 * uint64_t(tail.entries);
  return true;
}

bool PatchLink(int fd, const CByteOrder& o, uint64_t link, uint32_t value) {
  uint8_t b[4];
  o.Set32(b, value);
  return WriteAt(fd, b, 4, link);
}

bool FaultNow(int pages) {
  const int fault = g_faultAfterPages.load();
  return fault >= 0 && pages >= fault;
}

}  // namespace

void SetTiffAppendFaultForTests(int pagesBeforeFailure) { g_faultAfterPages = pagesBeforeFailure; }

int AppendTiffPagesInPlace(const QString& target, const QString& source, TiffAppendSync sync) {
  const QByteArray targetName = FileSystemName(target);
  CFd dst(::open(targetName.constData(), O_RDWR | O_CLOEXEC));
  struct stat st {};
  uint8_t head[8];
  if (dst.get() < 0 || ::fstat(dst.get(), &st) != 0 || !ReadAt(dst.get(), head, 8, 0)) return 0;
  CByteOrder o;
  o.le = head[0] == 'I' && head[1] == 'I';
  if ((!o.le && !(head[0] == 'M' && head[1] == 'M')) || o.U16(head + 2) != 42) return 0;
  const uint64_t oldSize = uint64_t(st.st_size);
  CTail oldTail;
  if (!RememberedTail(target, dst.get(), o, oldSize, oldTail) &&
      !WalkChain(dst.get(), o, o.U32(head + 4), oldSize, oldTail))
    return 0;

  // Without strip chopping: the strips are copied as the file stores them.
  TIFF* in = TIFFOpen(FileSystemName(source).constData(), "rc");
  if (!in) return 0;
  CFd src(::open(FileSystemName(source).constData(), O_RDONLY | O_CLOEXEC));
  struct stat srcSt {};
  bool ok = src.get() >= 0 && ::fstat(src.get(), &srcSt) == 0;

  // The old last directory is linked only once every new page is complete: until then the
  // file reads as it did.
  uint64_t end = oldSize;
  CTail first, last;
  int pages = 0;
  while (ok) {
    CTail page;
    ok = !FaultNow(pages) && WritePage(in, src.get(), uint64_t(srcSt.st_size), dst.get(), o, end, page);
    if (ok && pages > 0) ok = PatchLink(dst.get(), o, last.link, uint32_t(page.ifd));
    if (!ok) break;
    if (pages++ == 0) first = page;
    last = page;
    if (!TIFFReadDirectory(in)) break;
  }
  TIFFClose(in);
  // A link that reached the disk before the pages it points to would make the file unreadable
  // after a power cut.
  const bool durable = sync == TiffAppendSync::Durable;
  ok = ok && !FaultNow(pages) && (!durable || ::fdatasync(dst.get()) == 0) &&
       PatchLink(dst.get(), o, oldTail.link, uint32_t(first.ifd)) && (!durable || ::fdatasync(dst.get()) == 0);
  if (!ok) {
    // Cut back and clear the link the append may have set: the file is as it was.
    g_tails.Forget(target);
    (void)CutAppended(dst.get(), qint64(oldSize));  // pages past the old end that no link reaches are not read
    PatchLink(dst.get(), o, oldTail.link, 0);
    return 0;
  }
  g_tails.Remember(target, dst.get(), last);
  return 1;
}
