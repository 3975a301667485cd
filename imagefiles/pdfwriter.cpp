#include "imagefiles/pdfwriter.h"

#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgrows.h"
#include "imagefiles/imaging/orientation.h"
#include "imagefiles/imaging/readback.h"
#include "imagefiles/pdfsyntax.h"
#include "imagefiles/tiffsupport.h"
#include "imagefiles/tiffuty.h"
#include "platform/filerecords.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/inplaceappend.h"
#include "settings/installvalues.h"
#include "settings/saveformat.h"

namespace {

constexpr int kRunTimeoutMs = 30 * 60 * 1000;

void Progress(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

void SetError(QString* errorText, const QString& text) {
  if (errorText) *errorText = text.left(255);
}

// The colour space a page is written with.
enum class Space { Gray, RGB, CMYK, Indexed };

Space SpaceOf(const tiffPdfPageRec& p) {
  if (p.photometric == PHOTOMETRIC_SEPARATED) return Space::CMYK;
  if ((1u << std::min<int>(p.bitsPerSample, 16)) <= 2) return Space::Gray;
  if ((p.photometric == PHOTOMETRIC_RGB || p.photometric == PHOTOMETRIC_YCBCR) && p.color) return Space::RGB;
  if (p.photometric != PHOTOMETRIC_PALETTE && p.bitsPerSample == 8 && p.samplesPerPixel == 1) return Space::Gray;
  return Space::Indexed;
}

// Pages whose stored data no PDF filter takes as it is; writing them would give a broken page.
bool CanCarry(TIFF* tif, const tiffPdfPageRec& p) {
  static const uint16_t kFilters[] = {1, 3, 4, 5, 7, 8, 32773, 32946};
  if (std::find(std::begin(kFilters), std::end(kFilters), p.compression) == std::end(kFilters)) return false;
  if (p.bitsPerSample != 1 && p.bitsPerSample != 2 && p.bitsPerSample != 4 && p.bitsPerSample != 8) return false;
  if (p.width == 0 || p.height == 0) return false;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (planar != PLANARCONFIG_CONTIG && p.samplesPerPixel > 1) return false;
  // Strips of a coded page are separate codestreams and cannot simply follow one another.
  const uint32_t pieces = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (pieces > 1 && (TIFFIsTiled(tif) || (p.compression != 1 && p.compression != 32773))) return false;
  if (p.photometric == PHOTOMETRIC_YCBCR && p.compression != 7) return false;
  const Space s = SpaceOf(p);
  if (s == Space::RGB && p.samplesPerPixel != 3) return false;
  if (s == Space::Gray && p.samplesPerPixel != 1) return false;
  if (s == Space::CMYK && p.samplesPerPixel != 4) return false;
  if (s == Space::Indexed && p.samplesPerPixel != 1) return false;
  return true;
}

}  // namespace

// ---- Output ----

bool tiffPdfOutput::Write(const void* data, uint64_t size) {
  if (size > failAt || pos > failAt - size) return false;
  const char* bytes = static_cast<const char*>(data);
  const bool ok = file ? file->Write(QByteArrayView(bytes, static_cast<qsizetype>(size)))
                       : appendTo->write(bytes, static_cast<qint64>(size)) == static_cast<qint64>(size);
  if (!ok) return false;
  pos += size;
  return true;
}

bool tiffPdfOutput::Print(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n >= 0 && n < static_cast<int>(sizeof buf) && Write(buf, static_cast<uint64_t>(n));
}

bool tiffPdfOutput::BeginObject(unsigned long num) {
  if (num < firstObject) return false;
  if (offsets.size() <= num - firstObject) offsets.resize(num - firstObject + 1);
  offsets[num - firstObject] = pos;
  return Print("%lu 0 obj\r", num);
}

// ---- Page state ----

namespace {

bool tiff_readPageInfo(tiffPdfPageRec& p) {
  TIFF* t = p.tif;
  p.width = p.height = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
  p.bitsPerSample = 1;
  p.samplesPerPixel = 1;
  p.compression = 1;
  p.photometric = 0;
  p.predictor = 1;
  p.fillOrder = 1;
  p.t4Options = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &p.fillOrder);
  if (p.compression == 5 || p.compression == 8 || p.compression == 32946) TIFFGetField(t, TIFFTAG_PREDICTOR, &p.predictor);
  if (p.compression == 3) TIFFGetField(t, TIFFTAG_GROUP3OPTIONS, &p.t4Options);
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  const float scale = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
  p.xResolution = TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && x > 0 && std::isfinite(x) ? x * scale : 400;
  p.yResolution = TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) && y > 0 && std::isfinite(y) ? y * scale : 400;
  p.color = (p.bitsPerSample >= 8 && p.photometric == PHOTOMETRIC_RGB) || p.photometric == PHOTOMETRIC_SEPARATED ||
            p.photometric == PHOTOMETRIC_YCBCR || p.photometric == PHOTOMETRIC_LOGLUV;
  p.indexed = SpaceOf(p) == Space::Indexed;
  return p.width > 0 && p.height > 0;
}

bool tiff_selectPage(tiffPdfPageRec& p, uint32_t index) {
  // The next page is read from where the current one points; any other is found by offset.
  if (index == p.currentPage + 1 && !TIFFLastDirectory(p.tif)) {
    if (!TIFFReadDirectory(p.tif)) return false;
  } else if (index != p.currentPage && !TIFFSetDirectory(p.tif, static_cast<tdir_t>(index))) {
    return false;
  }
  p.currentPage = index;
  return tiff_readPageInfo(p);
}

// Opens the intermediate file and counts its pages; page 0 is selected and read.
TIFF* tiff_openPDFSource(const QString& path, tiffPdfPageRec& p) {
  p.tif = tiffsupport::OpenRead(path).release();
  if (!p.tif) return nullptr;
  p.path = path;
  p.pageCount = tiffsupport::CountDirectories(p.tif);
  p.currentPage = 0;
  if (p.pageCount == 0 || !TIFFSetDirectory(p.tif, 0) || !tiff_readPageInfo(p)) {
    TIFFClose(p.tif);
    p.tif = nullptr;
  }
  return p.tif;
}

// The palette of an Indexed page: n entries of R, G, B bytes.
std::vector<unsigned char> tiff_buildPDFPalette(const tiffPdfPageRec& p) {
  const uint32_t n = 1u << std::min<int>(p.bitsPerSample, 8);
  std::vector<unsigned char> out(3 * n);
  const double den = std::max<uint32_t>(n - 1, 1);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  const bool map = p.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(p.tif, TIFFTAG_COLORMAP, &r, &g, &b);
  double D = 256;
  if (map)
    for (uint32_t i = 0; i < n; ++i)
      if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) D = 65535;
  for (uint32_t i = 0; i < n; ++i) {
    double v[3];
    if (map) {
      v[0] = std::floor(0.5 + 256.0 * r[i] / D);
      v[1] = std::floor(0.5 + 256.0 * g[i] / D);
      v[2] = std::floor(0.5 + 256.0 * b[i] / D);
    } else if (p.photometric == PHOTOMETRIC_MINISBLACK) {
      v[0] = v[1] = v[2] = std::floor(0.5 + 255.0 * i / den);
    } else {
      v[0] = v[1] = v[2] = std::floor(0.5 + 255.0 - 255.0 * i / den);
    }
    for (int c = 0; c < 3; ++c) out[3 * i + c] = static_cast<unsigned char>(std::min(v[c], 255.0));
  }
  return out;
}

// Copies the page's strips as stored, in pieces of at most 1 MiB read straight from the file,
// so that a strip of any size passes through one small buffer. `reverseBits` turns the bits of
// every byte round (fill order 2); `skipStart` drops that many bytes at the start of each strip.
bool CopyStrips(tiffPdfPageRec& p, tiffPdfOutput& out, bool reverseBits, int skipStart) {
  QFile file(p.path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(file.size());
  constexpr uint64_t kChunk = 1 << 20;
  const std::unique_ptr<unsigned char[]> buf(new unsigned char[kChunk]);  // filled by the reads
  const uint32_t strips = TIFFNumberOfStrips(p.tif);
  for (uint32_t s = 0; s < strips; ++s) {
    uint64_t offset = TIFFGetStrileOffset(p.tif, s);
    uint64_t left = TIFFGetStrileByteCount(p.tif, s);
    if (offset > fileSize || left > fileSize - offset) return false;  // a strip the file does not hold
    uint64_t skip = std::min<uint64_t>(skipStart, left);
    while (left > 0) {
      const qint64 n = static_cast<qint64>(std::min<uint64_t>(left, kChunk));
      if (!file.seek(static_cast<qint64>(offset)) || file.read(reinterpret_cast<char*>(buf.get()), n) != n) return false;
      if (reverseBits) TIFFReverseBits(buf.get(), n);
      if (!out.Write(buf.get() + skip, static_cast<uint64_t>(n) - skip)) return false;
      skip = 0;
      offset += static_cast<uint64_t>(n);
      left -= static_cast<uint64_t>(n);
    }
  }
  return true;
}

// Bilevel pages: their strips, bits turned round for a fill order of 2.
bool tiff_writePDFBilevelStripData(tiffPdfPageRec& p, tiffPdfOutput& out) {
  return CopyStrips(p, out, p.fillOrder == FILLORDER_LSB2MSB, 0);
}

bool tiff_writePDFStripData(tiffPdfPageRec& p, tiffPdfOutput& out) {
  // A JPEG strip whose tables sit in the JPEGTables tag is completed with them (and loses its
  // own start marker), so that the stream is a whole JPEG file.
  uint32_t tablesLen = 0;
  const unsigned char* tables = nullptr;
  if (p.compression == 7 && TIFFGetField(p.tif, TIFFTAG_JPEGTABLES, &tablesLen, &tables) && tablesLen > 4) {
    if (!out.Write(tables, tablesLen - 2)) return false;  // without its end marker
    return CopyStrips(p, out, false, 2);
  }
  return CopyStrips(p, out, false, 0);
}

unsigned long PageObjectCount(const tiffPdfPageRec& p) { return p.indexed ? 8 : 6; }

}  // namespace

bool IsGroup4Document(const QString& path) {
  TIFF* t = tiffsupport::OpenRead(path).release();
  if (!t) return false;
  bool all = true;
  do {
    uint16_t bps = 1, spp = 1, comp = 1, photo = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photo);
    all = bps == 1 && spp == 1 && comp == COMPRESSION_CCITTFAX4 && photo == PHOTOMETRIC_MINISWHITE &&
          !TIFFIsTiled(t) && TIFFNumberOfStrips(t) == 1;
  } while (all && TIFFReadDirectory(t));
  TIFFClose(t);
  return all;
}

// A file that grows by a page at a time would otherwise rewrite every page's reference in the
// root of its page tree for every page. Up to this many children stay under the root itself
// (a short file keeps the flat tree readers are used to); later pages go into groups of this
// many pages under the root, so an update rewrites the root and one group, not the whole list.
constexpr size_t kTreeFanOut = 64;

// ---- Object writers ----

int tiff_writePDFInfoObject(tiffPdfOutput& out) {
  return out.BeginObject(1) && out.Print("<<\r>>\rendobj\r") ? 1 : -17;
}

int tiff_writePDFCatalogObject(tiffPdfOutput& out) {
  Progress("Writing PDF catalog object.\n");
  return out.BeginObject(2) && out.Print("<<\r/Type /Catalog\r/Pages %lu 0 R\r>>\rendobj\r", 3ul) ? 1 : -16;
}

// The page tree of a new file: up to kTreeFanOut pages under the root itself, later pages in
// groups of kTreeFanOut under it, numbered after every page's objects (so a file grown later by
// updates goes on in its last group).
struct PageTreePlan {
  std::vector<unsigned long> pages;   // each page's object number
  std::vector<unsigned long> groups;  // each group's object number
  unsigned long ParentOf(size_t k) const { return k < kTreeFanOut ? 3 : groups[(k - kTreeFanOut) / kTreeFanOut]; }
};

bool PlanPageTree(tiffPdfPageRec& page, PageTreePlan& plan) {
  // The object number of every further page follows from the pages before it.
  unsigned long o = 4;
  const uint32_t keep = page.currentPage;
  for (uint32_t k = 0; k < page.pageCount; ++k) {
    if (!tiff_selectPage(page, k)) return false;
    plan.pages.push_back(o);
    o += PageObjectCount(page);
  }
  for (size_t k = kTreeFanOut; k < page.pageCount; k += kTreeFanOut) plan.groups.push_back(o++);
  return tiff_selectPage(page, keep);
}

int tiff_writePDFPagesObject(tiffPdfPageRec& page, tiffPdfOutput& out, const PageTreePlan& plan) {
  Progress("Writing PDF pages object.\n");
  if (!out.BeginObject(3) || !out.Print("<<\r/Type /Pages\r/Kids [")) return -15;
  for (size_t k = 0; k < plan.pages.size() && k < kTreeFanOut; ++k)
    if (!out.Print("%lu 0 R ", plan.pages[k])) return -15;
  for (unsigned long group : plan.groups)
    if (!out.Print("%lu 0 R ", group)) return -15;
  if (!out.Print("]\r/Count %lu\r/MediaBox [0 0 %ld %ld]\r>>\rendobj\r", static_cast<unsigned long>(page.pageCount),
                 0l, 0l))
    return -15;
  return 1;
}

int tiff_writePDFGroupObjects(tiffPdfOutput& out, const PageTreePlan& plan) {
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const size_t first = kTreeFanOut * (g + 1), last = std::min(first + kTreeFanOut, plan.pages.size());
    if (!out.BeginObject(plan.groups[g]) || !out.Print("<<\r/Type /Pages\r/Parent 3 0 R\r/Kids [")) return -15;
    for (size_t k = first; k < last; ++k)
      if (!out.Print("%lu 0 R ", plan.pages[k])) return -15;
    if (!out.Print("]\r/Count %lu\r>>\rendobj\r", static_cast<unsigned long>(last - first))) return -15;
  }
  return 1;
}

int tiff_writePDFPageObject(tiffPdfPageRec& p, tiffPdfOutput& out, unsigned long o) {
  const long W = static_cast<long>(std::floor(p.width * 72.0 / p.xResolution + 0.5));
  const long H = static_cast<long>(std::floor(p.height * 72.0 / p.yResolution + 0.5));
  const bool ok = out.BeginObject(o) && out.Print("<<\r/Type /Page\r/Parent %lu %d R\r", out.parent, out.parentGen) &&
                  out.Print("/MediaBox [0 0 %ld %ld]\r", W, H) &&
                  (!out.ownCropAndRotate || out.Print("/CropBox [0 0 %ld %ld]\r/Rotate 0\r", W, H)) &&
                  out.Print("/Resources\r<<\r") &&
                  out.Print("/XObject << /Im%lu %lu 0 R >>\r", static_cast<unsigned long>(p.currentPage), o + 3) &&
                  out.Print("/ProcSet %lu 0 R \r>>\r", o + 2) && out.Print("/Contents [%lu 0 R]\r>>\rendobj\r", o + 1);
  return ok ? 1 : -14;
}

int tiff_writePDFContentsObject(tiffPdfPageRec& p, tiffPdfOutput& out) {
  const long Wc = static_cast<long>(std::floor(p.width * 72.0 / p.xResolution));
  const long Hc = static_cast<long>(std::floor(p.height * 72.0 / p.yResolution + 0.5));
  char content[256];
  const int n = std::snprintf(content, sizeof content, "q\r%ld 0 0 %ld %ld %ld cm\r/Im%lu Do\rQ\r", Wc, Hc, 0l, 0l,
                              static_cast<unsigned long>(p.currentPage));
  const bool ok = n > 0 && out.Print("<<\r/Length %i\r>>\rstream\r\n", n - 1) && out.Write(content, n) &&
                  out.Print("endstream\rendobj\r");
  return ok ? 1 : -13;
}

int tiff_writePDFProcsetObject(tiffPdfPageRec& p, tiffPdfOutput& out) {
  return out.Print(p.color ? "[ /PDF /ImageC ]\r" : "[ /PDF /ImageI ]\r") && out.Print("endobj\r") ? 1 : -12;
}

int tiff_writePDFXObject(tiffPdfPageRec& p, tiffPdfOutput& out, unsigned long o, uint64_t& start, uint64_t& end) {
  const unsigned long page = p.currentPage;
  bool ok = out.Print("<<\r/Type /XObject\r/Subtype /Image\r/Name /Im%lu\r", page);
  const bool predicted = p.predictor == PREDICTOR_HORIZONTAL;
  switch (p.compression) {
    case 3:
      ok = ok && out.Print("/Filter /CCITTFaxDecode\r") &&
           out.Print("/DecodeParms << /K %i /Columns %ld /Rows %ld >>\r", (p.t4Options & 1) ? 1 : 0,
                     static_cast<long>(p.width), static_cast<long>(p.height));
      break;
    case 4:
      ok = ok && out.Print("/Filter /CCITTFaxDecode\r") &&
           out.Print("/DecodeParms << /K %i /Columns %ld /Rows %ld >>\r", -1, static_cast<long>(p.width),
                     static_cast<long>(p.height));
      break;
    case 5:
      ok = ok && out.Print("/Filter /LZWDecode \r");
      if (predicted)
        ok = ok && out.Print("/DecodeParms << /Predictor 2 /Colors %d /Columns %d >>\r", p.samplesPerPixel,
                             static_cast<int>(p.width));
      break;
    case 7:
      ok = ok && out.Print("/Filter /DCTDecode \r");
      // Colour JPEG data stored as RGB (not YCbCr) must not be transformed by the reader.
      if (p.photometric == PHOTOMETRIC_RGB) ok = ok && out.Print("/DecodeParms << /ColorTransform 0 >>\r");
      break;
    case 8:
    case 32946:
      ok = ok && out.Print("/Filter /FlateDecode\r");
      if (predicted)
        ok = ok && out.Print("/DecodeParms << /Predictor 2 /Colors %d /Columns %d >>\r", p.samplesPerPixel,
                             static_cast<int>(p.width));
      break;
    case 32773:
      ok = ok && out.Print("/Filter /RunLengthDecode\r");
      break;
    default:
      break;
  }
  const int bpc = (p.compression == 3 || p.compression == 4 || p.bitsPerSample == 1) ? 1
                  : p.bitsPerSample < 8                                              ? p.bitsPerSample
                                                                                     : 8;
  ok = ok && out.Print("/ColorSpace %lu 0 R\r", o + 2) &&
       out.Print("/Width %lu\r/Height %lu\r", static_cast<unsigned long>(p.width), static_cast<unsigned long>(p.height)) &&
       out.Print("/BitsPerComponent %d\r", bpc);
  if (p.greyMinIsWhite) ok = ok && out.Print("/Decode [1 0]\r");
  ok = ok && out.Print("/Length %lu 0 R\r>>\rstream\r\n", o + 1);
  if (!ok) return -11;
  start = out.pos;
  const bool bilevel = p.bitsPerSample == 1 && (p.compression == 2 || p.compression == 3 || p.compression == 4 ||
                                                p.compression == 5 || p.compression == 7 || p.compression == 32773 ||
                                                p.compression == 32946);
  if (!(bilevel ? tiff_writePDFBilevelStripData(p, out) : tiff_writePDFStripData(p, out))) return -11;
  end = out.pos;
  return out.Print("\rendstream\rendobj\r") ? 1 : -11;
}

int tiff_writePDFXObjectLength(uint64_t start, uint64_t end, tiffPdfOutput& out) {
  return out.Print("%llu\rendobj\r", static_cast<unsigned long long>(end - start)) ? 1 : -10;
}

int tiff_writePDFColorSpaceObject(tiffPdfPageRec& p, tiffPdfOutput& out, unsigned long o) {
  bool ok = true;
  switch (SpaceOf(p)) {
    case Space::CMYK: ok = out.Print("/DeviceCMYK\rendobj\r"); break;
    case Space::Gray: ok = out.Print("/DeviceGray\rendobj\r"); break;
    case Space::RGB: ok = out.Print("/DeviceRGB\rendobj\r"); break;
    case Space::Indexed: {
      const unsigned long n = 1ul << std::min<int>(p.bitsPerSample, 8);
      ok = out.Print("[ /Indexed /DeviceRGB %lu %lu 0 R ]\rendobj\r", n - 1, o + 1);
      if (!ok) return -15;
      Progress("Writing PDF Color Space info.\n");
      const std::vector<unsigned char> palette = tiff_buildPDFPalette(p);
      ok = out.BeginObject(o + 1) && out.Print("<<\r/Length %lu 0 R\n>>\rstream\r\n", o + 2) &&
           out.Write(palette.data(), palette.size()) && out.Print("\rendstream\rendobj\r") && out.BeginObject(o + 2) &&
           out.Print("%lu\rendobj\r", 3 * n);
      return ok ? 2 : -15;
    }
  }
  return ok ? 1 : -15;
}

// ---- The re-encoding program ----

QStringList Qz3ConvArguments(const QString& source, const QString& target, const QString& word, int qfactor) {
  return {source, target, word, QString::number(qfactor)};
}

int RunQz3Conv(const QString& source, const QString& target, const QString& word, int qfactor) {
  const QString program = QDir(GetToolsFolder()).filePath(QStringLiteral("qz3conv"));
  return RunAndWait(program, Qz3ConvArguments(source, target, word, qfactor), kRunTimeoutMs);
}

// ---- Conversion ----

namespace {

std::atomic<qint64> g_appendFaultAfterBytes{-1};

const char* WriterName(int code) {
  switch (code) {
    case -10: return "tiff_writePDFXObjectLength";
    case -11: return "tiff_writePDFXObject";
    case -12: return "tiff_writePDFProcsetObject";
    case -13: return "tiff_writePDFContentsObject";
    case -14: return "tiff_writePDFPageObject";
    case -15: return "tiff_writePDFPagesObject";
    case -16: return "tiff_writePDFCatalogObject";
    default: return "tiff_writePDFInfoObject";
  }
}

// True when a page of the TIFF is stored in another orientation than it is shown.
bool HasTurnedPage(const QString& path) {
  tiffsupport::TiffPtr tif = tiffsupport::OpenRead(path);
  if (!tif) return false;
  do {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    if (imaging::ValidOrientation(orientation) != 1) return true;
  } while (TIFFReadDirectory(tif.get()));
  return false;
}

// Writes the pages of `source` into the new TIFF `target` as they are shown: a PDF image cannot
// be mirrored, so a page stored in another orientation is loaded (which turns it) and encoded
// again, Group 4 when bilevel, else LZW; the other pages are copied as stored.
bool WriteShownPages(const QString& source, const QString& target) {
  using namespace imaging;
  tiffsupport::TiffPtr in = tiffsupport::OpenRead(source);
  tiffsupport::TiffPtr out = in ? tiffsupport::OpenWrite(target, !TIFFIsBigEndian(in.get())) : nullptr;
  if (!out) return false;
  const int count = tiffsupport::CountDirectories(in.get());
  for (int i = 0; i < count; ++i) {
    if (!tiffsupport::GoToDirectory(in.get(), static_cast<tdir_t>(i))) return false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_ORIENTATION, &orientation);
    if (ValidOrientation(orientation) == 1) {
      if (!detail::CopyPageAsStored(in.get(), out.get())) return false;
      continue;
    }
    CImgBitmap page;
    if (ImgLoadFile(source, page, 0, 0x43, {}, i + 1) != IMG_SUCCESS) return false;
    const bool bilevel = page.BitsPerPixel() == 1;
    const bool grey = page.BitsPerPixel() == 8 && detail::GrayPaletteKind(page.Palette()) != 0;
    if (detail::WriteEncodedPage(out.get(), page, bilevel ? FILE_TIF_G4 : FILE_TIF_LZW, page.BitsPerPixel(), 0, grey) !=
        IMG_SUCCESS)
      return false;
  }
  return true;
}

// The pages of a TIFF brought into a form a PDF can carry, open for the object writers. The
// intermediate files, when they were needed, are removed with this object.
class CPdfSource {
 public:
  CPdfSource() = default;
  ~CPdfSource() {
    if (page.tif) TIFFClose(page.tif);
    if (!m_temp.isEmpty()) (void)RemoveMade(m_temp);  // what stays keeps its record: a later start removes it
    if (!m_shown.isEmpty()) (void)RemoveMade(m_shown);  // what stays keeps its record: a later start removes it
  }
  CPdfSource(const CPdfSource&) = delete;
  CPdfSource& operator=(const CPdfSource&) = delete;

  // 1 ready; otherwise the conversion's failure code, with its text where it has one.
  int Open(const QString& source, IProgressControl* progress, QString* errorText, int lzw) {
    QString tiffPath = source;
    if (HasTurnedPage(source)) {
      m_shown = CreateUniqueFile(GetTempWorkDirectory(), QStringLiteral("pdfshown"), QStringLiteral(".tif"));
      if (m_shown.isEmpty()) {
        SetError(errorText, QStringLiteral("Unable to open file."));
        return -1;
      }
      if (!WriteShownPages(source, m_shown)) return -2;
      tiffPath = m_shown;
    }
    std::vector<CTIFFUty::tiffinfoRec> pages;
    if (!CTIFFUty::GetPageInfoList(tiffPath, pages) || pages.empty()) return -100;
    // Strips go into the PDF as they are stored, and not every re-encoding judges the data it
    // reads: a page whose data ends early or is corrupt must be found before anything is made.
    switch (imaging::detail::ReadBackPages(tiffPath, static_cast<int>(pages.size()))) {
      case imaging::detail::ReadBack::Read: break;
      case imaging::detail::ReadBack::Damaged: return -2;
      case imaging::detail::ReadBack::Failed:
        SetError(errorText, QStringLiteral("Unable to open file."));
        return -1;
    }
    m_temp = CreateUniqueFile(GetTempWorkDirectory(), QStringLiteral("pdftemp"), QStringLiteral(".tif"));
    if (m_temp.isEmpty()) {
      SetError(errorText, QStringLiteral("Unable to open file."));
      return -1;
    }
    // A document of single-strip Group 4 pages (what scanning writes) is in the form already:
    // its strips are taken from the source itself.
    const bool bilevelFirst = pages.front().bitsPerPixel == 1;
    lzwPath = !bilevelFirst && lzw;
    QString intermediate = m_temp;
    if (bilevelFirst && IsGroup4Document(tiffPath)) {
      intermediate = tiffPath;
    } else if (bilevelFirst) {
      CTIFFUty::CopyPages(tiffPath, progress, m_temp);  // its result is not needed: the copy is read back
    } else if (lzw) {
      if (!CTIFFUty::CopyPagesToLzw(tiffPath, m_temp, progress)) return -2;
    } else {
      const int code = RunQz3Conv(tiffPath, m_temp, QStringLiteral("JPEG"), GetJpegQFactor());
      if (code == 1) return -3;
      if (code != 0) {
        // A program that could not be started has written nothing: the intermediate cannot be read.
        if (code == -1 && QFileInfo(m_temp).size() == 0) {
          SetError(errorText, QStringLiteral("Unable to open file."));
          return -1;
        }
        return -4;
      }
    }
    if (!tiff_openPDFSource(intermediate, page)) {
      SetError(errorText, QStringLiteral("Unable to open file."));
      return -1;
    }
    if (page.photometric == PHOTOMETRIC_SEPARATED) {
      SetError(errorText, QStringLiteral("CMYK File Format not accepted"));
      return 0;
    }
    return 1;
  }

  // Every page must be one the PDF can carry before anything of it is written.
  bool AllPagesCarried() {
    for (uint32_t k = 0; k < page.pageCount; ++k)
      if (!tiff_selectPage(page, k) || !CanCarry(page.tif, page)) return false;
    return tiff_selectPage(page, 0);
  }

  tiffPdfPageRec page;
  bool lzwPath = false;  // deeper pages were re-encoded as LZW here

 private:
  QString m_temp;
  QString m_shown;  // the source with its turned pages turned as shown
};

// Writes the objects of page `k` from object number `o` on, and advances `o` past them.
int WritePageObjects(tiffPdfPageRec& page, tiffPdfOutput& out, bool lzwPath, uint32_t k, unsigned long& o) {
  if (!tiff_selectPage(page, k)) return 0;
  // Grey data that is 0 for white unless the LZW copy already turned it over.
  page.greyMinIsWhite = !lzwPath && page.photometric == PHOTOMETRIC_MINISWHITE && SpaceOf(page) == Space::Gray &&
                        page.bitsPerSample == 8;
  char line[64];
  std::snprintf(line, sizeof line, "Writing PDF page %i object.\n", static_cast<int>(k));
  Progress(line);
  int rc;
  if ((rc = tiff_writePDFPageObject(page, out, o)) < 0) return rc;
  Progress("Writing PDF contents object.\n");
  if (!out.BeginObject(o + 1)) return -13;
  if ((rc = tiff_writePDFContentsObject(page, out)) < 0) return rc;
  Progress("Writing PDF procset object.\n");
  if (!out.BeginObject(o + 2)) return -12;
  if ((rc = tiff_writePDFProcsetObject(page, out)) < 0) return rc;
  Progress("Writing PDF XObject object.\n");
  uint64_t start = 0, end = 0;
  if (!out.BeginObject(o + 3)) return -11;
  if ((rc = tiff_writePDFXObject(page, out, o + 3, start, end)) < 0) return rc;
  Progress("Writing PDF XObject Length object.\n");
  if (!out.BeginObject(o + 4)) return -10;
  if ((rc = tiff_writePDFXObjectLength(start, end, out)) < 0) return rc;
  Progress("Writing PDF Color Space object.\n");
  if (!out.BeginObject(o + 5)) return -15;
  if ((rc = tiff_writePDFColorSpaceObject(page, out, o + 5)) < 0) return rc;
  o += rc == 2 ? 8 : 6;
  return 1;
}

void StartProgress(IProgressControl* progress, uint32_t pages) {
  if (!progress) return;
  progress->SetPos(0);
  progress->SetRange(0, static_cast<int>(pages));
}

// Writes the whole PDF from the open intermediate file; 1, 0 (page that cannot be carried or
// an output failure outside the object writers) or an object writer's code.
int WritePdf(CPdfSource& source, tiffPdfOutput& out, IProgressControl* progress) {
  tiffPdfPageRec& page = source.page;
  Progress("Writing PDF Header.\n");
  if (!out.Print("%%PDF-1.3\r") || !out.Write("%\xF1\xF2\xE1\xE2\xD1\xD2\r", 8)) return -17;
  if (!source.AllPagesCarried()) return 0;
  int rc;
  if ((rc = tiff_writePDFInfoObject(out)) < 0) return rc;
  if ((rc = tiff_writePDFCatalogObject(out)) < 0) return rc;
  PageTreePlan plan;
  if (!PlanPageTree(page, plan)) return -15;
  if ((rc = tiff_writePDFPagesObject(page, out, plan)) < 0) return rc;
  StartProgress(progress, page.pageCount);
  unsigned long o = 4;
  for (uint32_t k = 0; k < page.pageCount; ++k) {
    if (progress) progress->OffsetPos(1);
    out.parent = plan.ParentOf(k);
    if ((rc = WritePageObjects(page, out, source.lzwPath, k, o)) != 1) return rc;
  }
  if ((rc = tiff_writePDFGroupObjects(out, plan)) < 0) return rc;
  Progress("Writing PDF Xref object.\n");
  const uint64_t xref = out.pos;
  const unsigned long count = static_cast<unsigned long>(out.offsets.size());
  if (!out.Print("xref\r0 %lu\r0000000000 65535 f \r", count + 1)) return 0;
  for (uint64_t offset : out.offsets)
    if (!out.Print("%010llu 00000 n \r", static_cast<unsigned long long>(offset))) return 0;
  if (!out.Print("trailer\r<<\r/Size %lu\r/Root %lu 0 R\r/Info %lu 0 R\r>>\rstartxref\r%llu\r%%%%EOF\r", count + 1,
                 2ul, 1ul, static_cast<unsigned long long>(xref)))
    return 0;
  return 1;
}

CPDFObject IntegerValue(double value) {
  CPDFObject v;
  v.type = CPDFObject::Number;
  v.integer = true;
  v.number = value;
  return v;
}

CPDFObject NameValue(const char* name) {
  CPDFObject v;
  v.type = CPDFObject::Name;
  v.text = name;
  return v;
}

CPDFObject ArrayValue(std::initializer_list<double> numbers) {
  CPDFObject v;
  v.type = CPDFObject::Array;
  for (double n : numbers) v.items.push_back(IntegerValue(n));
  return v;
}

// What an update of an existing PDF builds on, read from the file before anything is written.
struct PdfUpdateBase {
  qint64 size = 0;
  int64_t startXref = 0;
  bool endsWithEol = false;
  CPDFObject trailer;
  unsigned long pagesNum = 0;  // the root of the page tree
  int pagesGen = 0;
  CPDFObject pagesDict;  // its dictionary, Kids given directly
  unsigned long nextNum = 0;  // first free object number
  bool xrefStream = false;  // the newest cross-reference data is a stream
  // The root's last child when it is a group of pages an update made, which the next pages
  // join while it has room: its number (0: none), generation and Kids.
  unsigned long groupNum = 0;
  int groupGen = 0;
  CPDFObject groupKids;
};

CPDFObject RefValue(unsigned long num, int gen) {
  CPDFObject v;
  v.type = CPDFObject::Ref;
  v.refNum = static_cast<int>(num);
  v.refGen = gen;
  return v;
}

// The group of pages an update made: only these four entries, its parent the root, its kids
// pages that it counts.
bool IsPageGroup(CPDFObjectStore& store, const CPDFObject& node, unsigned long root, int rootGen) {
  if (node.type != CPDFObject::Dict || node.entries.size() != 4) return false;
  const CPDFObject* type = node.Get("Type");
  const CPDFObject* parent = node.Get("Parent");
  const CPDFObject* kids = node.Get("Kids");
  const CPDFObject* count = node.Get("Count");
  if (!type || !type->IsName("Pages") || !parent || parent->type != CPDFObject::Ref ||
      parent->refNum != static_cast<int>(root) || parent->refGen != rootGen || !kids || kids->type != CPDFObject::Array ||
      !count || !count->IsNumber() || count->Int(-1) != static_cast<int64_t>(kids->items.size()))
    return false;
  for (const CPDFObject& kid : kids->items) {
    const CPDFIndirect* page = kid.type == CPDFObject::Ref ? store.GetObject(kid.refNum, kid.refGen) : nullptr;
    const CPDFObject* kind = page && page->value.type == CPDFObject::Dict ? page->value.Get("Type") : nullptr;
    if (!kind || !kind->IsName("Page")) return false;
  }
  return true;
}

// The state an update left its file in, so that the next page of a growing file need not read
// every earlier cross-reference section again (a scan run adds its pages one at a time). It is
// used only while the file is exactly as the update left it, down to its closing bytes.
struct RememberedUpdate {
  QByteArray tail;  // the file's last bytes as the update wrote them
  PdfUpdateBase base;
};
CFileRecords<RememberedUpdate> g_updates(16);

bool RecallUpdateBase(const QString& path, PdfUpdateBase& base) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const std::optional<RememberedUpdate> r = g_updates.Recall(path, file.handle());
  if (!r || !file.seek(r->base.size - r->tail.size()) || file.read(r->tail.size()) != r->tail) return false;
  base = r->base;
  return true;
}

// Reads what an update needs; false when the file is not one to update in place: its
// cross-reference data (a table or a stream) must be sound, and it must not be encrypted: new
// objects of an encrypted file would have to be encrypted too.
bool ReadUpdateBase(const QString& path, PdfUpdateBase& base) {
  if (RecallUpdateBase(path, base)) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  base.size = file.size();
  if (base.size < 16) return false;
  const uchar* data = file.map(0, base.size);
  if (!data) return false;
  CPDFObjectStore store(data, base.size);
  if (!store.BuildIndex() || store.IndexFromScan()) return false;
  int64_t pos = base.startXref = store.StartXref();
  pdfsyntax::SkipSpace(data, base.size, pos);
  base.trailer = store.Trailer();
  if (base.trailer.Get("Encrypt")) return false;
  base.xrefStream = pos + 4 > base.size || std::memcmp(data + pos, "xref", 4) != 0;
  if (const CPDFObject* type = base.trailer.Get("Type"); base.xrefStream && !(type && type->IsName("XRef")))
    return false;
  const CPDFObject* root = base.trailer.Get("Root");
  const CPDFObject* catalog = root && root->type == CPDFObject::Ref ? store.Resolve(root) : nullptr;
  const CPDFObject* pagesRef = catalog && catalog->type == CPDFObject::Dict ? catalog->Get("Pages") : nullptr;
  if (!pagesRef || pagesRef->type != CPDFObject::Ref) return false;
  const CPDFIndirect* pages = store.GetObject(pagesRef->refNum, pagesRef->refGen);
  if (!pages || pages->isStream || pages->value.type != CPDFObject::Dict) return false;
  const CPDFObject* type = pages->value.Get("Type");
  const CPDFObject* kids = store.Resolve(pages->value.Get("Kids"));
  const CPDFObject* count = store.Resolve(pages->value.Get("Count"));
  if (!type || !type->IsName("Pages") || !kids || kids->type != CPDFObject::Array || !count || !count->IsNumber() ||
      count->Int() < 0)
    return false;
  base.pagesNum = static_cast<unsigned long>(pagesRef->refNum);
  base.pagesGen = pagesRef->refGen;
  base.pagesDict = pages->value;
  for (CPDFDictEntry& e : base.pagesDict.entries) {
    if (e.first == "Kids") e.second = *kids;
    if (e.first == "Count") e.second = *count;
  }
  if (kids->items.size() >= kTreeFanOut && kids->items.back().type == CPDFObject::Ref) {
    const CPDFObject& last = kids->items.back();
    const CPDFIndirect* group = store.GetObject(last.refNum, last.refGen);
    if (group && !group->isStream && IsPageGroup(store, group->value, base.pagesNum, base.pagesGen)) {
      base.groupNum = static_cast<unsigned long>(last.refNum);
      base.groupGen = last.refGen;
      base.groupKids = *group->value.Get("Kids");
    }
  }
  const CPDFObject* size = base.trailer.Get("Size");
  base.nextNum = static_cast<unsigned long>(
      std::max<int64_t>(size ? size->Int(0) : 0, static_cast<int64_t>(store.MaxObjectNumber()) + 1));
  // Room for the new objects below the highest number a PDF allows.
  if (base.nextNum > 8000000) return false;
  base.endsWithEol = data[base.size - 1] == '\r' || data[base.size - 1] == '\n';
  return true;
}

// Writes the update: the new pages, the page tree's root, the cross-reference section and the
// trailer, and then, once `beforeClosing` answered true, the closing lines. 1, 0 or an object
// writer's code. `next` receives what a further update builds on, `tail` the closing bytes
// written.
int WriteUpdate(CPdfSource& source, const PdfUpdateBase& base, tiffPdfOutput& out, IProgressControl* progress,
                PdfUpdateBase& next, QByteArray& tail, const std::function<bool()>& beforeClosing) {
  tiffPdfPageRec& page = source.page;
  if (!base.endsWithEol && !out.Print("\r")) return 0;
  StartProgress(progress, page.pageCount);
  const CPDFObject* oldKids = base.pagesDict.Get("Kids");
  size_t rootKids = oldKids ? oldKids->items.size() : 0;

  // Where each new page goes: under the root while it has room, then into the last group
  // while that has room, then into new groups. The new groups take the first new numbers.
  struct Group {
    unsigned long num;
    int gen;
    CPDFObject kids;
  };
  std::vector<Group> groups;
  if (base.groupNum) groups.push_back({base.groupNum, base.groupGen, base.groupKids});
  const size_t reused = groups.size();
  std::vector<int> parentOf(page.pageCount, -1);  // index into groups; -1 the root
  unsigned long o = base.nextNum;
  size_t lastSize = reused ? base.groupKids.items.size() : 0;
  for (uint32_t k = 0; k < page.pageCount; ++k) {
    if (groups.empty() && rootKids < kTreeFanOut) {
      ++rootKids;
      continue;
    }
    if (groups.empty() || lastSize >= kTreeFanOut) {
      Group fresh{o++, 0, CPDFObject()};
      fresh.kids.type = CPDFObject::Array;
      groups.push_back(std::move(fresh));
      lastSize = 0;
      ++rootKids;
    }
    ++lastSize;
    parentOf[k] = static_cast<int>(groups.size() - 1);
  }

  CPDFObject kids;  // the new children of the root: pages, then new groups
  kids.type = CPDFObject::Array;
  for (uint32_t k = 0; k < page.pageCount; ++k) {
    if (progress) progress->OffsetPos(1);
    const CPDFObject ref = RefValue(o, 0);
    if (parentOf[k] < 0) {
      kids.items.push_back(ref);
      out.parent = base.pagesNum;
      out.parentGen = base.pagesGen;
    } else {
      Group& g = groups[size_t(parentOf[k])];
      g.kids.items.push_back(ref);
      out.parent = g.num;
      out.parentGen = g.gen;
    }
    if (const int rc = WritePageObjects(page, out, source.lzwPath, k, o); rc != 1) return rc;
  }
  for (size_t i = reused; i < groups.size(); ++i) kids.items.push_back(RefValue(groups[i].num, groups[i].gen));

  // The groups that took pages: a reused one again under its own number, new ones as new objects.
  auto groupBody = [&base](const Group& g) {
    CPDFObject dict;
    dict.type = CPDFObject::Dict;
    dict.entries.push_back({"Type", NameValue("Pages")});
    dict.entries.push_back({"Parent", RefValue(base.pagesNum, base.pagesGen)});
    dict.entries.push_back({"Kids", g.kids});
    dict.entries.push_back({"Count", IntegerValue(double(g.kids.items.size()))});
    QByteArray body;
    pdfsyntax::Serialize(dict, body);
    return body;
  };
  const bool groupRewritten = reused && std::find(parentOf.begin(), parentOf.end(), 0) != parentOf.end();
  uint64_t groupOffset = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i < reused && !groupRewritten) continue;
    const QByteArray body = groupBody(groups[i]);
    bool ok;
    if (i < reused) {
      groupOffset = out.pos;
      ok = out.Print("%lu %d obj\r", groups[i].num, groups[i].gen);
    } else {
      ok = out.BeginObject(groups[i].num);
    }
    if (!ok || !out.Write(body.constData(), uint64_t(body.size())) || !out.Print("\rendobj\r")) return -15;
  }

  // The root of the page tree again, its old entries kept, the new pages behind the old ones.
  Progress("Writing PDF pages object.\n");
  CPDFObject pages = base.pagesDict;
  for (CPDFDictEntry& e : pages.entries) {
    if (e.first == "Kids") e.second.items.insert(e.second.items.end(), kids.items.begin(), kids.items.end());
    if (e.first == "Count") {
      e.second.number += page.pageCount;
      e.second.integer = true;
    }
  }
  QByteArray body;
  pdfsyntax::Serialize(pages, body);
  const uint64_t pagesOffset = out.pos;
  if (!out.Print("%lu %d obj\r", base.pagesNum, base.pagesGen) || !out.Write(body.constData(), uint64_t(body.size())) ||
      !out.Print("\rendobj\r"))
    return -15;
  // The objects written again under their old numbers, in ascending order.
  struct Rewritten {
    unsigned long num;
    int gen;
    uint64_t offset;
  };
  std::vector<Rewritten> rewritten{{base.pagesNum, base.pagesGen, pagesOffset}};
  if (groupRewritten) rewritten.push_back({groups[0].num, groups[0].gen, groupOffset});
  std::sort(rewritten.begin(), rewritten.end(), [](const Rewritten& a, const Rewritten& b) { return a.num < b.num; });

  Progress("Writing PDF Xref object.\n");
  const uint64_t xref = out.pos;
  // The trailer repeats the previous one's entries (root, information, identifier) and links
  // to its section; a cross-reference stream's own entries are its own.
  static const char* const kOwnEntries[] = {"Size", "Prev", "XRefStm", "Type", "W", "Index", "Filter", "DecodeParms",
                                            "Length"};
  CPDFObject trailer;
  trailer.type = CPDFObject::Dict;
  if (base.xrefStream) trailer.entries.push_back({"Type", NameValue("XRef")});
  // A cross-reference stream names itself: its number follows the new objects.
  const unsigned long size = base.xrefStream ? o + 1 : o;
  trailer.entries.push_back({"Size", IntegerValue(double(size))});
  for (const CPDFDictEntry& e : base.trailer.entries)
    if (std::none_of(std::begin(kOwnEntries), std::end(kOwnEntries), [&](const char* k) { return e.first == k; }))
      trailer.entries.push_back(e);
  trailer.entries.push_back({"Prev", IntegerValue(double(base.startXref))});
  QByteArray text;
  if (!base.xrefStream) {
    if (!out.Print("xref\r"))
      return 0;
    for (const Rewritten& r : rewritten)
      if (!out.Print("%lu 1\r%010llu %05d n \r", r.num, static_cast<unsigned long long>(r.offset), r.gen)) return 0;
    if (!out.Print("%lu %lu\r", base.nextNum, o - base.nextNum)) return 0;
    for (unsigned long num = base.nextNum; num < o; ++num)
      if (!out.Print("%010llu 00000 n \r", static_cast<unsigned long long>(out.offsets[num - base.nextNum]))) return 0;
    text = "trailer\r";
    pdfsyntax::Serialize(trailer, text);
  } else {
    // Rows of type 1 (object at an offset): the page tree's root, the new objects, the stream.
    int w = 1;
    while (w < 8 && (xref >> (8 * w)) != 0) ++w;
    QByteArray rows;
    auto row = [&](uint64_t offset, int gen) {
      rows += char(1);
      for (int b = w - 1; b >= 0; --b) rows += char((offset >> (8 * b)) & 0xFF);
      rows += char((gen >> 8) & 0xFF);
      rows += char(gen & 0xFF);
    };
    CPDFObject index = ArrayValue({});
    for (const Rewritten& r : rewritten) {
      row(r.offset, r.gen);
      index.items.push_back(IntegerValue(double(r.num)));
      index.items.push_back(IntegerValue(1));
    }
    for (unsigned long num = base.nextNum; num < o; ++num) row(out.offsets[num - base.nextNum], 0);
    row(xref, 0);
    CPDFObject widths = ArrayValue({1, double(w), 2});
    index.items.push_back(IntegerValue(double(base.nextNum)));
    index.items.push_back(IntegerValue(double(o + 1 - base.nextNum)));
    trailer.entries.push_back({"W", widths});
    trailer.entries.push_back({"Index", index});
    trailer.entries.push_back({"Length", IntegerValue(double(rows.size()))});
    text = QByteArray::number(qulonglong(o)) + " 0 obj\r";
    pdfsyntax::Serialize(trailer, text);
    text += "\rstream\r\n" + rows + "\rendstream\rendobj";
  }
  tail = "\rstartxref\r" + QByteArray::number(static_cast<qulonglong>(xref)) + "\r%%EOF\r";
  if (!out.Write(text.constData(), uint64_t(text.size())) || !beforeClosing() ||
      !out.Write(tail.constData(), uint64_t(tail.size())))
    return 0;
  next = base;
  next.size = qint64(out.pos);
  next.startXref = int64_t(xref);
  next.endsWithEol = true;
  next.trailer = trailer;
  next.pagesDict = pages;
  next.nextNum = size;
  if (!groups.empty()) {
    next.groupNum = groups.back().num;
    next.groupGen = groups.back().gen;
    next.groupKids = groups.back().kids;
  }
  return 1;
}

int ReportWriterFailure(int rc, QString* errorText) {
  if (rc <= -10) {
    SetError(errorText, QStringLiteral("Error in function %1").arg(QLatin1String(WriterName(rc))));
    return rc;
  }
  SetError(errorText, QStringLiteral("Error in convertTiffToPdf"));
  return 0;
}

}  // namespace

int convertTiffToPdf(const QString& pdfPath, IProgressControl* progress, QString* errorText, const QString& tiffPath,
                     int lzw) {
  CPdfSource source;
  if (const int rc = source.Open(tiffPath, progress, errorText, lzw); rc != 1) return rc;
  CAtomicFile file(pdfPath);
  if (!file.Open()) return ReportWriterFailure(0, errorText);
  tiffPdfOutput out;
  out.file = &file;
  out.offsets.reserve(30 * source.page.pageCount + 255);
  const int rc = WritePdf(source, out, progress);
  if (rc != 1 || !file.Commit()) return ReportWriterFailure(rc == 1 ? 0 : rc, errorText);
  return 1;
}

void SetPdfAppendFaultForTests(qint64 bytes) { g_appendFaultAfterBytes = bytes; }

int appendTiffToPdf(const QString& pdfPath, IProgressControl* progress, QString* errorText, const QString& tiffPath,
                    int lzw) {
  // A file that an ended process left with an update cut short is whole again first.
  SettleAbandonedAppends();
  PdfUpdateBase base;
  if (!ReadUpdateBase(pdfPath, base)) return kPdfNotUpdatable;
  CPdfSource source;
  if (const int rc = source.Open(tiffPath, progress, errorText, lzw); rc != 1) return rc;
  if (!source.AllPagesCarried()) return ReportWriterFailure(0, errorText);

  QFile file(pdfPath);
  // The file must still be the one that was read.
  if (!OpenFile(file, QIODevice::ReadWrite | QIODevice::Unbuffered) || file.size() != base.size || !file.seek(base.size))
    return ReportWriterFailure(0, errorText);
  tiffPdfOutput out;
  out.appendTo = &file;
  out.pos = uint64_t(base.size);
  out.parent = base.pagesNum;
  out.parentGen = base.pagesGen;
  out.firstObject = base.nextNum;
  // The new pages hang from the root of the page tree and would take its crop box or rotation.
  const CPDFObject* rotate = base.pagesDict.Get("Rotate");
  out.ownCropAndRotate = base.pagesDict.Get("CropBox") || (rotate && rotate->Int(1) != 0);
  if (const qint64 fault = g_appendFaultAfterBytes.load(); fault >= 0) out.failAt = uint64_t(base.size + fault);
  // The update is written at the end only: until it is complete the old end of the file is
  // what readers find. A writer that dies part-way leaves a record by which the file is cut
  // back to that end; any other failure cuts it back here.
  CInPlaceAppend append(pdfPath, file.handle());
  if (!append.Begin() || !file.seek(append.DataStart())) return ReportWriterFailure(0, errorText);
  // The update follows the append's marker, a comment line of its own.
  out.pos = uint64_t(append.DataStart());
  base.endsWithEol = true;
  RememberedUpdate next;
  // The closing lines make the update whole to a reader: they go to the disk after all else,
  // so that a power cut never leaves them in front of bytes that did not reach the disk.
  int rc = WriteUpdate(source, base, out, progress, next.base, next.tail,
                       [&] { return file.flush() && append.Sync(); });
  if (rc == 1 && (!file.flush() || !append.Commit())) rc = 0;
  if (rc != 1) return ReportWriterFailure(rc, errorText);  // `append` cuts the file back
  g_updates.Remember(pdfPath, file.handle(), std::move(next));
  return 1;
}
