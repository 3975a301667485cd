// Our own XDW document library: the XDW_* functions of xdwapi.h over a container of its own.
//
// Container layout (little-endian): "PXDWDOC1", uint32 page count, then per page ten int32
// fields (page kind, resolution, compression kind, colour kind, depth, image width, image
// height, zoom, creation option size, paper), uint64 length + bytes of the page's stored image
// (a TIFF or a JPEG file as it was handed in), uint64 length + bytes of the red plane (a
// 1-bit TIFF; empty unless the page is layered). An open document reads the header and keeps
// its file open; the page records are read as far as a call needs them, and page images are
// copied from the file in pieces when asked for. A save or a merge streams the pages into a
// replacement file, so a page costs the same at any length of the document and no document is
// ever held whole in memory.
//
// Tests steer the library through the environment, read at each call:
//   PELLARO6_XDW_VERSION    the version text (default "7.2.2"); "fail" makes the call fail
//   PELLARO6_XDW_OPEN       "encrypted": every open fails as an encrypted document;
//                           "inuse": every open fails as in use; "inuse:N": the first N opens
//                           after the setting took this value do
//   PELLARO6_XDW_FAIL_CREATE  a code (hex) that every page-creating call answers
//   PELLARO6_XDW_COMPRESSED   a code (hex, may be positive) that XDW_GetCompressedPageImage answers

#include "standins/xdw/xdwapi.h"

#include "imagefiles/decodedamage.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffsupport.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <memory>
#include <mutex>
#include <optional>
#include <tiffio.h>
#include <vector>

#define XDW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kMagic[8] = {'P', 'X', 'D', 'W', 'D', 'O', 'C', '1'};
constexpr int kFields = 10;
constexpr qint64 kHeaderBytes = 12;
constexpr qint64 kRecordBytes = 4 * kFields + 8 + 8;  // a page record with empty images
// A bound far above anything a converter writes; keeps a damaged count from allocating.
constexpr uint32_t kMaxPages = 1000000;
// Page images are copied in pieces of this size, whatever their length.
constexpr qint64 kChunkBytes = 1 << 20;
// No image file has pixels of more bits than this.
constexpr int32_t kMaxDepth = 64;

// A page's stored image: bytes handed in and not yet saved, or a stretch of the document's file.
struct Blob {
  QByteArray bytes;
  qint64 offset = -1;  // in the file when >= 0
  qint64 size = 0;
  qint64 Size() const { return offset >= 0 ? size : bytes.size(); }
};

struct Page {
  int32_t kind = XDWPAGE_FROM_IMAGE;
  int32_t resolution = 400;
  int32_t compression = XDWCOMP_G4;
  int32_t color = XDWCOLOR_MONO;
  int32_t depth = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t zoom = 100000;
  int32_t optionSize = 40;
  int32_t paper = 1;
  Blob image;
  Blob red;
};

// A container file open for reading, with the records of its pages read so far.
struct Container {
  std::unique_ptr<QFile> file;
  qint64 size = 0;       // of the file
  size_t count = 0;      // pages of the document: the header's count until pages are inserted
  qint64 next = 0;       // where the first record not yet read starts
  std::vector<Page> pages;  // the first records of the document, or all of them
};

}  // namespace

struct XdwDocument {
  QString path;
  bool edit = false;
  Container content;
};

namespace {

// Opens counted for "inuse:N" since that setting was last seen to change.
std::mutex g_openMutex;
QByteArray g_openSetting;
int g_opens = 0;

int CountedOpen(const QByteArray& setting) {
  std::lock_guard lock(g_openMutex);
  if (setting != g_openSetting) {
    g_openSetting = setting;
    g_opens = 0;
  }
  return g_opens++;
}

QString PathOf(const char* path) { return path ? QString::fromLocal8Bit(path) : QString(); }

QByteArray Env(const char* name) { return qgetenv(name); }

bool EnvCode(const char* name, int32_t* code) {
  const QByteArray v = Env(name).trimmed();
  if (v.isEmpty()) return false;
  bool ok = false;
  const qint64 n = v.startsWith('-') ? v.toLongLong(&ok, 0) : static_cast<qint64>(v.toULongLong(&ok, 16));
  if (!ok) return false;
  *code = static_cast<int32_t>(static_cast<uint32_t>(n));
  return true;
}

void PutInt(QByteArray& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// a * b, or the largest value when that does not fit.
uint64_t SaturatedProduct(uint64_t a, uint64_t b) {
  uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The most bytes a stored image of `width` x `height` pixels of `depth` bits can take. The
// image is the TIFF or JPEG file the page was made from, as it was handed in. No coding
// expands a page by a factor near 16 over its raw bits: Group 4 spends at most 7 bits on a
// pixel of a 1-bit page (a vertical-mode code at every pixel), G3 and LZW less, baseline JPEG
// at most 26 bits on an 8-bit sample, doubled by byte stuffing only if every byte were 0xFF.
// The raw size is taken with 16 more pixels each way, for JPEG blocks and TIFF tiles padded
// past the edge and for the strip and tile tables; 64 MiB more hold any file's headers,
// tables and metadata. A claim beyond that is damage, not a page.
uint64_t MaxStoredBytes(int32_t width, int32_t height, int32_t depth) {
  const uint64_t rowBits = SaturatedProduct(uint64_t(width) + 16, uint64_t(std::max(1, depth)));
  const uint64_t raw = SaturatedProduct(rowBits / 8 + 1, uint64_t(height) + 16);
  const uint64_t bound = SaturatedProduct(raw, 16);
  return bound > UINT64_MAX - (64ULL << 20) ? UINT64_MAX : bound + (64ULL << 20);
}

// Reads `n` bytes at `pos` of the file. False when the file ends before.
bool ReadAt(QFile& f, qint64 pos, char* buf, qint64 n) { return f.seek(pos) && f.read(buf, n) == n; }

// Reads records of `c` until the first `n` are read; every length is checked against what is
// left of the file and against what the page can need. The images stay in the file.
int32_t Reach(Container& c, size_t n) {
  if (n > c.count) return XDWERR_PARAM;
  while (c.pages.size() < n) {
    if (!c.file) return XDWERR_FORMAT;
    uchar head[4 * kFields + 8];
    if (c.size - c.next < qint64(sizeof head) || !ReadAt(*c.file, c.next, reinterpret_cast<char*>(head), sizeof head))
      return XDWERR_FORMAT;
    Page p;
    int32_t* fields[kFields] = {&p.kind, &p.resolution, &p.compression, &p.color, &p.depth,
                                &p.width, &p.height, &p.zoom, &p.optionSize, &p.paper};
    for (int i = 0; i < kFields; ++i) *fields[i] = qFromLittleEndian<int32_t>(head + 4 * i);
    // The writer stores what the image file said: no side or depth below 0, nor a depth no
    // image has.
    if (p.width < 0 || p.height < 0 || p.depth < 0 || p.depth > kMaxDepth) return XDWERR_FORMAT;
    qint64 pos = c.next + qint64(sizeof head);
    uint64_t length = qFromLittleEndian<uint64_t>(head + 4 * kFields);
    for (Blob* blob : {&p.image, &p.red}) {
      // The red plane is a 1-bit image of the page's size.
      const uint64_t most = MaxStoredBytes(p.width, p.height, blob == &p.image ? p.depth : 1);
      if (blob == &p.red) {
        uchar buf[8];
        if (c.size - pos < 8 || !ReadAt(*c.file, pos, reinterpret_cast<char*>(buf), 8)) return XDWERR_FORMAT;
        length = qFromLittleEndian<uint64_t>(buf);
        pos += 8;
      }
      if (length > most || length > uint64_t(c.size - pos)) return XDWERR_FORMAT;
      blob->offset = pos;
      blob->size = qint64(length);
      pos += qint64(length);
    }
    c.next = pos;
    c.pages.push_back(std::move(p));
  }
  return 0;
}

int32_t ReadAllRecords(Container& c) { return Reach(c, c.count); }

// Opens a container: its header is read and its page count checked against the file's size,
// so that no count is believed that the file cannot hold. No record is read yet.
int32_t Load(const QString& path, Container& c) {
  auto f = std::make_unique<QFile>(path);
  if (!f->exists()) return XDWERR_NOT_FOUND;
  // Unbuffered: records are read by position, images in pieces of their own.
  if (!f->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return XDWERR_ACCESS;
  const qint64 size = f->size();
  char head[kHeaderBytes];
  if (size < kHeaderBytes || !ReadAt(*f, 0, head, kHeaderBytes) || std::memcmp(head, kMagic, sizeof kMagic) != 0)
    return XDWERR_FORMAT;
  const uint32_t count = qFromLittleEndian<uint32_t>(head + sizeof kMagic);
  if (count > kMaxPages || count > uint64_t(size - kHeaderBytes) / kRecordBytes) return XDWERR_FORMAT;
  c.file = std::move(f);
  c.size = size;
  c.count = count;
  c.next = kHeaderBytes;
  c.pages.clear();
  return 0;
}

// Hands the bytes of `blob` to `sink` in pieces, read from `file` when they are kept there.
// False when they cannot be read or `sink` refuses a piece.
bool CopyBlob(QFile* file, const Blob& blob, const std::function<bool(QByteArrayView)>& sink) {
  if (blob.offset < 0) return sink(blob.bytes);
  if (!file || !file->seek(blob.offset)) return false;
  QByteArray piece;
  for (qint64 left = blob.size; left > 0;) {
    const qint64 n = std::min(left, kChunkBytes);
    piece.resize(n);
    if (file->read(piece.data(), n) != n || !sink(piece)) return false;
    left -= n;
  }
  return true;
}

// Reads the bytes of a stored image by position, from memory or from the document's file,
// never past the image's own length.
struct BlobReader {
  QFile* file;
  const Blob& blob;
  qint64 pos = 0;
  qint64 Read(void* buf, qint64 n) {
    n = std::max<qint64>(0, std::min(n, blob.Size() - pos));
    if (n == 0) return 0;
    if (blob.offset < 0) {
      std::memcpy(buf, blob.bytes.constData() + pos, size_t(n));
    } else if (!file || !ReadAt(*file, blob.offset + pos, static_cast<char*>(buf), n)) {
      return -1;
    }
    pos += n;
    return n;
  }
};

// The sides and the depth of a stored image as its own header gives them.
struct CodedSides {
  uint32_t width = 0, height = 0;
  int depth = 0;
};

// libtiff reads the directory of a stored TIFF through these, within the image's bytes.
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) { return tmsize_t(static_cast<BlobReader*>(h)->Read(buf, n)); }
tmsize_t TiffNoWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* r = static_cast<BlobReader*>(h);
  const qint64 base = whence == SEEK_CUR ? r->pos : whence == SEEK_END ? r->blob.Size() : 0;
  const qint64 to = base + qint64(off);
  if (to < 0) return toff_t(-1);
  r->pos = to;
  return toff_t(to);
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return toff_t(static_cast<BlobReader*>(h)->blob.Size()); }
int TiffNoMap(thandle_t, void**, toff_t*) { return 0; }
void TiffNoUnmap(thandle_t, void*, toff_t) {}

// The directory of a stored TIFF: its sides as stored and its bits per pixel as the file
// information gives them. Only the directory is read (no strip table, no pixel). A page's
// image holds that page alone: a TIFF that goes on to a further directory is no page's image.
// nullopt for either.
std::optional<CodedSides> TiffSides(BlobReader& reader) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return std::nullopt;
  uint64_t messages = 0;
  decodedamage::CountTiffDamage(options, &messages, false);  // nothing printed
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(16) << 20);
  TIFF* tif = TIFFClientOpenExt("stored image", "rO", &reader, TiffRead, TiffNoWrite, TiffSeek, TiffClose, TiffSize,
                                TiffNoMap, TiffNoUnmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif) return std::nullopt;
  CodedSides sides;
  uint16_t bps = 1, spp = 1;
  const bool ok = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &sides.width) &&
                  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &sides.height) && TIFFLastDirectory(tif);
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps)) bps = 1;
  if (!TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp)) spp = 1;
  sides.depth = int(std::min<uint32_t>(uint32_t{bps} * spp, 0xFFFF));
  TIFFClose(tif);
  return ok ? std::optional(sides) : std::nullopt;
}

// libjpeg reads the header of a stored JPEG through this, within the image's bytes.
struct JpegBlobSource {
  jpeg_source_mgr mgr{};
  BlobReader* reader = nullptr;
  JOCTET buffer[4096];
};
void JpegInit(j_decompress_ptr) {}
boolean JpegFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegBlobSource*>(cinfo->src);
  qint64 n = src->reader->Read(src->buffer, sizeof src->buffer);
  if (n <= 0) {  // the data ends: an end marker, after which the header is incomplete
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->mgr.next_input_byte = src->buffer;
  src->mgr.bytes_in_buffer = size_t(n);
  return TRUE;
}
void JpegSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegBlobSource*>(cinfo->src);
  if (count <= 0) return;
  if (size_t(count) <= src->mgr.bytes_in_buffer) {
    src->mgr.next_input_byte += count;
    src->mgr.bytes_in_buffer -= size_t(count);
    return;
  }
  src->reader->pos += qint64(count) - qint64(src->mgr.bytes_in_buffer);
  src->mgr.bytes_in_buffer = 0;
}
void JpegTerm(j_decompress_ptr) {}

// The frame header of a stored JPEG: its sides, and 8 or 24 bits as the file information gives
// them. Only the markers before the first scan are read.
std::optional<CodedSides> JpegSides(BlobReader& reader) {
  jpeg_decompress_struct cinfo{};
  decodedamage::CJpegErrors errors{};
  cinfo.err = decodedamage::InstallJpegErrors(errors);
  JpegBlobSource source;
  source.reader = &reader;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  source.mgr.init_source = JpegInit;
  source.mgr.fill_input_buffer = JpegFill;
  source.mgr.skip_input_data = JpegSkip;
  source.mgr.resync_to_restart = jpeg_resync_to_restart;
  source.mgr.term_source = JpegTerm;
  cinfo.src = &source.mgr;
  jpeg_read_header(&cinfo, TRUE);
  const CodedSides sides{cinfo.image_width, cinfo.image_height, cinfo.num_components == 1 ? 8 : 24};
  jpeg_destroy_decompress(&cinfo);
  return sides;
}

// Checks the stored image `blob` against the record before anything of it is written: the
// record's sides and depth bound what the image may claim (MaxStoredBytes), so an image whose
// own header gives other ones (or none), or a TIFF that holds a further page, is a damaged page,
// not a page to write out at the length it claims. A page's record holds its sides as shown; one written before pages were
// turned by their Orientation holds them as stored, so either order agrees. XDWERR_FORMAT
// when they do not agree.
int32_t CheckStoredImage(QFile* file, const Blob& blob, int32_t width, int32_t height, int32_t depth) {
  BlobReader reader{file, blob};
  uchar magic[4] = {};
  if (reader.Read(magic, 4) != 4) return XDWERR_FORMAT;
  reader.pos = 0;
  const bool tiff = (magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 && (magic[2] == 42 || magic[2] == 43)) ||
                    (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43));
  const bool jpeg = magic[0] == 0xFF && magic[1] == 0xD8;
  const std::optional<CodedSides> own = tiff ? TiffSides(reader) : jpeg ? JpegSides(reader) : std::nullopt;
  if (!own || own->depth != depth) return XDWERR_FORMAT;
  const uint32_t w = uint32_t(width), h = uint32_t(height);
  return (own->width == w && own->height == h) || (own->width == h && own->height == w) ? 0 : XDWERR_FORMAT;
}

// A file in the temporary work folder that every process of the user shares (the loading
// program's own folder there, and this library's) is one only a run relies on: no start keeps
// those folders, so its name needs nothing put on the disk. Any other file is the caller's to
// keep.
PublishDurability DurabilityOf(const QString& path) {
  const QString shared = QFileInfo(QDir::cleanPath(GetTempWorkDirectory())).absolutePath() + u'/';
  return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(shared) ? PublishDurability::Scratch
                                                                                : PublishDurability::Durable;
}

// Writes the file `path` through `write`: whole into a new file made beside it, which then takes
// the name, replacing what stood there. 0, or XDWERR_WRITE or what `write` answered; `path` is
// then as it was and nothing is left beside it.
int32_t WriteAsNew(const QString& path, const std::function<int32_t(QFile&)>& write) {
  const QString temp = tiffsupport::MakeTempBeside(path, QStringLiteral("xdw"), QStringLiteral(".tmp"));
  if (temp.isEmpty()) return XDWERR_WRITE;
  QFile out(temp);
  int32_t rc = out.open(QIODevice::WriteOnly) ? write(out) : XDWERR_WRITE;
  if (!rc && !out.flush()) rc = XDWERR_WRITE;
  out.close();
  if (rc) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return rc;
  }
  return tiffsupport::ReplaceWith(temp, path, DurabilityOf(path)) ? 0 : XDWERR_WRITE;
}

// Writes the bytes of `blob` as the file `path` (WriteAsNew). XDWERR_FORMAT when they cannot be
// read, XDWERR_WRITE when the file cannot be written.
int32_t WriteBlob(QFile* file, const Blob& blob, const QString& path) {
  return WriteAsNew(path, [&](QFile& out) -> int32_t {
    bool writeFailed = false;
    const bool ok = CopyBlob(file, blob, [&](QByteArrayView piece) {
      writeFailed = out.write(piece.data(), piece.size()) != piece.size();
      return !writeFailed;
    });
    return ok ? 0 : writeFailed ? XDWERR_WRITE : XDWERR_FORMAT;
  });
}

// Writes the records and images of `pages` (kept in `file`) to `out`.
bool WritePages(CAtomicFile& out, QFile* file, const std::vector<Page>& pages) {
  QByteArray record;
  const auto write = [&out](QByteArrayView piece) { return out.Write(piece); };
  for (const Page& p : pages) {
    record.clear();
    for (int32_t f : {p.kind, p.resolution, p.compression, p.color, p.depth, p.width, p.height, p.zoom, p.optionSize,
                      p.paper})
      PutInt(record, static_cast<uint32_t>(f), 4);
    PutInt(record, static_cast<uint64_t>(p.image.Size()), 8);
    if (!out.Write(record) || !CopyBlob(file, p.image, write)) return false;
    record.clear();
    PutInt(record, static_cast<uint64_t>(p.red.Size()), 8);
    if (!out.Write(record) || !CopyBlob(file, p.red, write)) return false;
  }
  return true;
}

// Starts a replacement of `path` with the container header for `count` pages.
bool StartContainer(CAtomicFile& out, size_t count) {
  QByteArray head(kMagic, sizeof kMagic);
  PutInt(head, count, 4);
  return out.Open() && out.Write(head);
}

// Writes `pages` (images kept in `file` or in memory) as the container `path`, replacing it.
int32_t Store(const QString& path, QFile* file, const std::vector<Page>& pages) {
  CAtomicFile out(path);
  return StartContainer(out, pages.size()) && WritePages(out, file, pages) && out.Commit() ? 0 : XDWERR_WRITE;
}

bool ValidOption(const XdwCreateOptionRec* o) {
  return o && (o->size == 36 || o->size == 40) && o->zoom >= 8000 && o->zoom <= 400000;
}

// A page from an image file: a TIFF page or a JPEG file, stored as handed in.
int32_t PageFromImage(const QString& image, const XdwCreateOptionRec* option, Page& page) {
  if (!ValidOption(option)) return XDWERR_PARAM;
  imaging::FILEINFO info;
  const int rc = imaging::ImgFileInfo(image, info, 0);
  if (rc == imaging::IMG_ERR_FILE_OPEN) return XDWERR_NOT_FOUND;
  if (rc != imaging::IMG_SUCCESS || info.pageCount != 1) return XDWERR_FORMAT;
  if (!imaging::IsTiffFormat(info.format) && !imaging::IsJpegFileFormat(info.format)) return XDWERR_FORMAT;
  QFile f(image);
  if (!f.open(QIODevice::ReadOnly)) return XDWERR_ACCESS;
  // A file larger than any reader of the document would take as this page is not stored.
  if (uint64_t(f.size()) > MaxStoredBytes(int32_t(info.width), int32_t(info.height), info.bitsPerPixel) ||
      info.bitsPerPixel > kMaxDepth)
    return XDWERR_FORMAT;
  page.image.bytes = f.readAll();
  page.width = static_cast<int32_t>(info.width);
  page.height = static_cast<int32_t>(info.height);
  page.resolution = info.xResolution > 0 ? info.xResolution : 400;
  page.depth = info.bitsPerPixel;
  page.compression = imaging::IsJpegKindFormat(info.format) ? XDWCOMP_JPEG : XDWCOMP_G4;
  page.color = info.bitsPerPixel == 1 ? XDWCOLOR_MONO : info.colorOrder == imaging::ORDER_GRAY ? XDWCOLOR_GRAY
                                                                                             : XDWCOLOR_FULL;
  page.zoom = option->zoom;
  page.optionSize = option->size;
  page.paper = option->size == 40 ? option->paper : 0;
  return 0;
}

bool InjectedCreateFailure(int32_t* code) { return EnvCode("PELLARO6_XDW_FAIL_CREATE", code); }

XdwDocument* Doc(XdwHandle h) { return h; }

Container& ContentOf(XdwHandle h) { return Doc(h)->content; }

// The record of page `page` (from 1) of `h`, read when it was not yet: XDWERR_PARAM for a page
// the document does not have, XDWERR_FORMAT when its record (or one before it) is damaged.
int32_t PageOf(XdwHandle h, int page, const Page** out) {
  if (!h || page < 1 || static_cast<size_t>(page) > ContentOf(h).count) return XDWERR_PARAM;
  if (const int32_t rc = Reach(ContentOf(h), static_cast<size_t>(page))) return rc;
  *out = &ContentOf(h).pages[static_cast<size_t>(page) - 1];
  return 0;
}

// Writes as `path` the PDF `pdf` (written by our PDF writer from a two-page TIFF: black plane,
// then red plane) with an update that makes it one page drawing both images, the red plane
// second, as a new file (WriteAsNew): a failure leaves `path` as it was.
bool MakeLayeredPdf(const QString& pdf, const QString& path) {
  int page = 0, black = 0, red = 0;
  PDFRect box;
  {
    CPDFParse parse(pdf, false);
    if (!parse.Result() || parse.GetPageCount() != 2) return false;
    page = parse.GetPage(0)->m_nObjNum;
    black = parse.GetPage(0)->m_nMainNum;
    red = parse.GetPage(1)->m_nMainNum;
    box = parse.GetPage(0)->GetMediaBox();
  }
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray old = f.readAll();
  f.close();
  const auto last = [&](const char* pattern) {
    QRegularExpressionMatch m;
    const QString text = QString::fromLatin1(old);
    qsizetype at = text.lastIndexOf(QRegularExpression(QString::fromLatin1(pattern)), -1, &m);
    return at < 0 ? -1LL : m.captured(1).toLongLong();
  };
  const qint64 prev = last("startxref\\s+(\\d+)");
  const qint64 size = last("/Size\\s+(\\d+)");
  const qint64 pages = last("/Pages\\s+(\\d+)\\s+0\\s+R");
  if (prev < 0 || size <= 0 || pages <= 0 || !page || !black || !red) return false;
  const int contents = static_cast<int>(size);
  QByteArray add = "\n";
  std::vector<std::pair<int, qint64>> offsets;
  auto object = [&](int num, const QByteArray& body) {
    offsets.emplace_back(num, old.size() + add.size());
    add += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  const QByteArray w = QByteArray::number(box.x1 - box.x0), h = QByteArray::number(box.y1 - box.y0);
  const QByteArray draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q\nq " + w + " 0 0 " + h + " 0 0 cm /Im2 Do Q\n";
  object(static_cast<int>(pages), "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
  object(page, "<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox [0 0 " + w + " " + h +
                   "] /Resources << /XObject << /Im1 " + QByteArray::number(black) + " 0 R /Im2 " +
                   QByteArray::number(red) + " 0 R >> >> /Contents " + QByteArray::number(contents) + " 0 R >>");
  object(contents, "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "endstream");
  const qint64 xref = old.size() + add.size();
  add += "xref\n0 1\n0000000000 65535 f\r\n";
  for (const auto& [num, off] : offsets)
    add += QByteArray::number(num) + " 1\n" + QByteArray::number(off).rightJustified(10, '0') + " 00000 n\r\n";
  add += "trailer\n<< /Size " + QByteArray::number(contents + 1) + " /Root 2 0 R /Prev " + QByteArray::number(prev) +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return WriteAsNew(path, [&](QFile& out) -> int32_t {
           return out.write(old) == old.size() && out.write(add) == add.size() ? 0 : XDWERR_WRITE;
         }) == 0;
}

// The work files of one page, in this library's own work folder under a name claimed there;
// they go when the page is written or has failed.
struct PageWorkFiles {
  const QString base = GetWorkTempFileName();
  const QString image = base + QStringLiteral(".xdwpage");
  const QString red = base + QStringLiteral(".xdwred");
  const QString tiff = base + QStringLiteral(".tif");
  const QString pdf = base + QStringLiteral(".pdf");
  ~PageWorkFiles() {
    // what stays keeps its record: a later start removes it
    for (const QString* made : {&image, &red, &tiff, &pdf}) (void)RemoveMade(*made);
  }
};

// Writes page `page` as a PDF file: its image through our PDF writer, a layered page as one
// page with the black plane first and the red plane second. Nothing but the finished PDF (in
// its new file) is written beside `path`, and it replaces what stood there only when complete.
int32_t WritePagePdf(QFile* file, const Page& p, const QString& path) {
  const bool layered = p.compression == XDWCOMP_LAYERED;
  // The red plane is a 1-bit image of the page's sides.
  if (const int32_t rc = CheckStoredImage(file, p.image, p.width, p.height, p.depth)) return rc;
  if (layered) {
    if (const int32_t rc = CheckStoredImage(file, p.red, p.width, p.height, 1)) return rc;
  }
  const PageWorkFiles work;
  if (const int32_t rc = WriteBlob(file, p.image, work.image)) return rc;
  if (layered) {
    if (const int32_t rc = WriteBlob(file, p.red, work.red)) return rc;
  }
  // A stored image that does not decode is a damaged page, not a PDF that could not be written.
  const auto undecodable = [](const QString& image) {
    const int rc = imaging::ImgCheckPage(image, 1);
    return rc != imaging::IMG_SUCCESS && rc != imaging::IMG_ERR_PAGE_TOO_LARGE;
  };
  if (undecodable(work.image) || (layered && undecodable(work.red))) return XDWERR_FORMAT;
  bool ok = true;
  if (layered) {
    ok = imaging::ImgCopyPages(work.image, work.tiff) == imaging::IMG_SUCCESS &&
         imaging::ImgCopyPages(work.red, work.tiff) == imaging::IMG_SUCCESS;
  } else {
    imaging::SAVEOPTIONS o;
    ok = imaging::ImgConvertFile(work.image, work.tiff, p.depth == 1 ? imaging::FILE_TIF_G4 : imaging::FILE_TIF_LZW,
                                 0, 0, 1, o) == imaging::IMG_SUCCESS;
  }
  // A layered page is made one page in a work PDF first, which the finished file is written from.
  if (layered) {
    ok = ok && convertTiffToPdf(work.pdf, nullptr, nullptr, work.tiff, 1) == 1 && MakeLayeredPdf(work.pdf, path);
  } else {
    ok = ok && convertTiffToPdf(path, nullptr, nullptr, work.tiff, 1) == 1;
  }
  return ok ? 0 : XDWERR_WRITE;
}

// The work folders this library's own copy of the program's folder code makes (a folder of
// this process's number in the temporary work folder, beside the program's own) are no folders
// the loading program knows of, and no end of the process removes them: what a call makes
// there goes before the call returns, the last call of those running at once taking the folder
// away. Meanwhile the folder, and what a call writes for the caller, is recorded in the ledger
// that the loading process keeps in the data folder (one process keeps one ledger there,
// whatever copy of the folder code records), the one the program's start reads: a process
// killed during a call leaves nothing a later start does not remove, and the program's removal
// of its own work folder settles what this library wrote into it.
class CCallScope {
 public:
  CCallScope() {
    std::lock_guard lock(Mutex());
    if (Running()++ == 0) SetMadeLedgerFolder(GetMadeLedgerFolder());
  }
  ~CCallScope() {
    std::lock_guard lock(Mutex());
    if (--Running() == 0) RemoveOwnWorkFolders();
  }
  CCallScope(const CCallScope&) = delete;
  CCallScope& operator=(const CCallScope&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static int& Running() {
    static int running = 0;
    return running;
  }
};

}  // namespace

XDW_EXPORT int XDW_GetInformation(int index, char* value, int size, void* reserved) {
  const CCallScope call;
  if (index != XDWINFO_VERSION || !value || size <= 0) return XDWERR_PARAM;
  QByteArray version = Env("PELLARO6_XDW_VERSION");
  if (version.isEmpty()) version = "7.2.2";
  if (version == "fail") return XDWERR_LIB_2;
  if (version.size() + 1 > size) return XDWERR_BUFFER;
  std::memcpy(value, version.constData(), version.size() + 1);
  return static_cast<int>(version.size() + 1);
}

XDW_EXPORT int XDW_OpenDocumentHandle(const char* path, XdwHandle* handle, XdwOpenModeRec* mode) {
  const CCallScope call;
  if (!path || !handle || !mode || mode->size != 12) return XDWERR_PARAM;
  *handle = nullptr;
  const QByteArray fail = Env("PELLARO6_XDW_OPEN");
  if (fail == "encrypted") return XDWERR_LIB_3;
  if (fail == "inuse") return XDWERR_IN_USE;
  if (fail.startsWith("inuse:") && CountedOpen(fail) < fail.mid(6).toInt()) return XDWERR_IN_USE;
  if (!fail.startsWith("inuse:")) CountedOpen(QByteArray());
  auto* doc = new XdwDocument;
  doc->path = PathOf(path);
  doc->edit = mode->edit != 0;
  if (const int32_t rc = Load(doc->path, doc->content)) {
    delete doc;
    return rc;
  }
  *handle = doc;
  return 0;
}

XDW_EXPORT int XDW_CloseDocumentHandle(XdwHandle handle, void* reserved) {
  const CCallScope call;
  if (!handle) return XDWERR_PARAM;
  delete Doc(handle);
  return 0;
}

XDW_EXPORT int XDW_SaveDocument(XdwHandle handle, void* reserved) {
  const CCallScope call;
  if (!handle) return XDWERR_PARAM;
  XdwDocument* doc = Doc(handle);
  if (!doc->edit) return XDWERR_ACCESS;
  if (const int32_t rc = ReadAllRecords(doc->content)) return rc;
  if (const int32_t rc = Store(doc->path, doc->content.file.get(), doc->content.pages)) return rc;
  // The saved file is the document from now on: its pages are read from there.
  Container saved;
  if (Load(doc->path, saved)) return XDWERR_WRITE;
  doc->content = std::move(saved);
  return 0;
}

XDW_EXPORT int XDW_GetDocumentInformation(XdwHandle handle, XdwDocumentInfoRec* info) {
  const CCallScope call;
  if (!handle || !info || info->size != sizeof(XdwDocumentInfoRec)) return XDWERR_PARAM;
  std::memset(&info->reserved, 0, sizeof info->reserved);
  info->pages = static_cast<int32_t>(ContentOf(handle).count);
  return 0;
}

XDW_EXPORT int XDW_GetPageInformation(XdwHandle handle, int page, XdwPageInfoRec* info) {
  const CCallScope call;
  if (!info || (info->size != 32 && info->size != 60)) return XDWERR_PARAM;
  const Page* record = nullptr;
  if (const int32_t rc = PageOf(handle, page, &record)) return rc;
  const Page& p = *record;
  XdwPageInfoRec r{};
  r.size = info->size;
  r.width = static_cast<int32_t>(p.width * 2540LL / std::max(1, p.resolution));
  r.height = static_cast<int32_t>(p.height * 2540LL / std::max(1, p.resolution));
  r.pageType = p.kind;
  r.horResolution = r.verResolution = p.resolution;
  r.compressType = p.compression;
  r.imageWidth = p.width;
  r.imageHeight = p.height;
  r.zoom = p.zoom;
  r.createOptionSize = p.optionSize;
  r.paper = p.paper;
  std::memcpy(info, &r, static_cast<size_t>(info->size));
  return 0;
}

XDW_EXPORT int XDW_GetPageColorInformation(XdwHandle handle, int page, XdwPageColorRec* info, void* reserved) {
  const CCallScope call;
  if (!info || info->size != sizeof(XdwPageColorRec)) return XDWERR_PARAM;
  const Page* p = nullptr;
  if (const int32_t rc = PageOf(handle, page, &p)) return rc;
  info->color = p->color;
  info->imageDepth = p->depth;
  return 0;
}

XDW_EXPORT int XDW_GetCompressedPageImage(XdwHandle handle, int page, const char* path, void* reserved) {
  const CCallScope call;
  if (!path) return XDWERR_PARAM;
  const Page* p = nullptr;
  if (const int32_t rc = PageOf(handle, page, &p)) return rc;
  int32_t forced = 0;
  if (EnvCode("PELLARO6_XDW_COMPRESSED", &forced)) return forced;
  QFile* file = ContentOf(handle).file.get();
  if (p->compression == XDWCOMP_LAYERED) {
    const int32_t rc = WritePagePdf(file, *p, PathOf(path));
    return rc ? rc : XDWIMAGE_PDF;
  }
  if (const int32_t rc = CheckStoredImage(file, p->image, p->width, p->height, p->depth)) return rc;
  if (const int32_t rc = WriteBlob(file, p->image, PathOf(path))) return rc;
  return p->compression == XDWCOMP_JPEG ? XDWIMAGE_JPEG : XDWIMAGE_TIFF;
}

// Present for completeness of the interface; this library offers only the calls above.
XDW_EXPORT int XDW_GetPageImage(XdwHandle handle, int page, const char* path, void* reserved) {
  const CCallScope call;
  return XDWERR_LIB_4;
}

XDW_EXPORT int XDW_ConvertPageToImageFile(XdwHandle handle, int page, const char* path, XdwImageExportRec* option) {
  const CCallScope call;
  if (!path || !option || option->size != sizeof(XdwImageExportRec) || option->format != XDWEXPORT_PDF)
    return XDWERR_PARAM;
  const Page* p = nullptr;
  if (const int32_t rc = PageOf(handle, page, &p)) return rc;
  return WritePagePdf(ContentOf(handle).file.get(), *p, PathOf(path));
}

XDW_EXPORT int XDW_CreateXdwFromImageFile(const char* imagePath, const char* xdwPath, XdwCreateOptionRec* option) {
  const CCallScope call;
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!imagePath || !xdwPath) return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(xdwPath))) return XDWERR_EXISTS;
  std::vector<Page> pages(1);
  if (const int32_t rc = PageFromImage(PathOf(imagePath), option, pages[0])) return rc;
  return Store(PathOf(xdwPath), nullptr, pages);
}

XDW_EXPORT int XDW_CreateXdwFromImageFileAndInsertDocument(XdwHandle handle, int position, const char* imagePath,
                                                           XdwCreateOptionRec* option, void* reserved) {
  const CCallScope call;
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!handle || !imagePath || !Doc(handle)->edit) return XDWERR_PARAM;
  Container& c = ContentOf(handle);
  if (position < 1 || static_cast<size_t>(position) > c.count + 1) return XDWERR_PARAM;
  if (const int32_t rc = ReadAllRecords(c)) return rc;
  Page page;
  if (const int32_t rc = PageFromImage(PathOf(imagePath), option, page)) return rc;
  c.pages.insert(c.pages.begin() + (position - 1), std::move(page));
  c.count = c.pages.size();
  return 0;
}

#ifndef XDW_WITHOUT_MULTIPLE_IMAGES
// One layered page: the first image is the black plane, the second the red plane; both 1-bit
// TIFF pages of the same size.
XDW_EXPORT int XDW_CreateXdwFromMultipleImageFiles(const char** imagePaths, int count, const char* xdwPath,
                                                   XdwLayerRec** layers, XdwCreateOptionRec* option,
                                                   void* reserved) {
  const CCallScope call;
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!imagePaths || count != 2 || !xdwPath || !layers || !layers[0] || !layers[1] || !option ||
      option->size != 40 || layers[0]->size != 16 || layers[1]->size != 16 || layers[0]->color != 0 ||
      layers[1]->color != 255)
    return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(xdwPath))) return XDWERR_EXISTS;
  std::vector<Page> pages(1);
  Page red;
  if (const int32_t rc = PageFromImage(PathOf(imagePaths[0]), option, pages[0])) return rc;
  if (const int32_t rc = PageFromImage(PathOf(imagePaths[1]), option, red)) return rc;
  if (pages[0].depth != 1 || red.depth != 1 || red.width != pages[0].width || red.height != pages[0].height)
    return XDWERR_FORMAT;
  pages[0].red = red.image;
  pages[0].compression = XDWCOMP_LAYERED;
  pages[0].color = XDWCOLOR_REDBLACK;
  return Store(PathOf(xdwPath), nullptr, pages);
}
#endif

XDW_EXPORT int XDW_MergeXdwFiles(const char** paths, int count, const char* resultPath, void* reserved) {
  const CCallScope call;
  if (!paths || count < 1 || !resultPath) return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(resultPath))) return XDWERR_EXISTS;
  // The page counts of every document first (for the count at the head), then the pages of
  // each, one document open at a time.
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (!paths[i]) return XDWERR_PARAM;
    Container c;
    if (const int32_t rc = Load(PathOf(paths[i]), c)) return rc;
    total += c.count;
  }
  if (total > kMaxPages) return XDWERR_FORMAT;
  CAtomicFile out(PathOf(resultPath));
  if (!StartContainer(out, total)) return XDWERR_WRITE;
  for (int i = 0; i < count; ++i) {
    Container c;
    if (const int32_t rc = Load(PathOf(paths[i]), c)) return rc;
    if (const int32_t rc = ReadAllRecords(c)) return rc;
    if (!WritePages(out, c.file.get(), c.pages)) return XDWERR_WRITE;
  }
  return out.Commit() ? 0 : XDWERR_WRITE;
}
