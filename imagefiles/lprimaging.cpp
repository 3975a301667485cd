#include "imagefiles/lprimaging.h"

#include <tiffio.h>

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

#include "platform/safefile.h"

namespace lprimaging {
namespace {

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenRead(const QString& path) {
  // Quietly: a file that is not a TIFF is an answer here, not an error to print.
  const TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
  const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
  TiffPtr t(TIFFOpen(QFile::encodeName(path).constData(), "r"));
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  return t;
}

// A colour map that needs the canonical red-black entries, and which kind: 0 leave alone,
// 1 white-red-black, 2 black-red-white.
int ColorMapKind(TIFF* in) {
  uint16_t bps = 0, photometric = 0;
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  if (bps != 8 || !TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_PALETTE) return 0;
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) return 1;
  auto is = [&](int k, uint16_t vr, uint16_t vg, uint16_t vb) { return r[k] == vr && g[k] == vg && b[k] == vb; };
  if (is(0, 0, 0, 0) &&
      (is(1, 1, 1, 1) || is(1, 256, 256, 256) || (is(1, 65535, 0, 0) && is(2, 65535, 65535, 65535))))
    return 0;
  if (is(0, 0, 0, 0) && is(1, 65280, 0, 0) && is(2, 65280, 65280, 65280)) return 2;
  if (is(0, 65535, 65535, 65535) && is(1, 65535, 0, 0)) {
    bool restBlack = true;
    for (int k = 2; k < 256 && restBlack; ++k) restBlack = is(k, 0, 0, 0);
    if (restBlack) return 0;  // already canonical
  }
  return 1;
}

// Copies the current page of `in` to a new page of `out`. `compression` 0 keeps the source's
// (a JPEG page becomes PackBits: rows are rewritten one at a time); `mapKind` as ColorMapKind.
bool CopyPage(TIFF* in, TIFF* out, uint16_t compression, int mapKind) {
  uint32_t width = 0, length = 0;
  uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = 0, srcCompression = COMPRESSION_NONE;
  if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &length)) return false;
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &srcCompression);
  if (!TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  if (planar != PLANARCONFIG_CONTIG) return false;
  if (srcCompression == COMPRESSION_JPEG || srcCompression == COMPRESSION_OJPEG) {
    TIFFSetField(in, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (photometric == PHOTOMETRIC_YCBCR) photometric = PHOTOMETRIC_RGB;
    if (compression == 0) compression = COMPRESSION_PACKBITS;
  }
  if (compression == 0) compression = srcCompression;
  if (bps != 1 && (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4 ||
                   compression == COMPRESSION_CCITTRLE))
    compression = COMPRESSION_PACKBITS;

  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, length);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  float f = 0;
  if (TIFFGetField(in, TIFFTAG_FILLORDER, &u16)) TIFFSetField(out, TIFFTAG_FILLORDER, u16);
  if (TIFFGetField(in, TIFFTAG_ORIENTATION, &u16)) TIFFSetField(out, TIFFTAG_ORIENTATION, u16);
  if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &u16)) TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, u16);
  if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &f)) TIFFSetField(out, TIFFTAG_XRESOLUTION, f);
  if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &f)) TIFFSetField(out, TIFFTAG_YRESOLUTION, f);
  if (compression == srcCompression && compression == COMPRESSION_CCITTFAX3 &&
      TIFFGetField(in, TIFFTAG_GROUP3OPTIONS, &u32))
    TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, u32);
  if (photometric == PHOTOMETRIC_PALETTE) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    std::vector<uint16_t> nr(1u << bps, 0), ng(1u << bps, 0), nb(1u << bps, 0);
    if (mapKind != 0 && bps == 8) {
      const int white = mapKind == 1 ? 0 : 2;
      nr[white] = ng[white] = nb[white] = 65535;
      nr[1] = 65535;
      TIFFSetField(out, TIFFTAG_COLORMAP, nr.data(), ng.data(), nb.data());
    } else if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) {
      TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
    }
  }
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));

  std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(in)) + 16);
  for (uint32_t y = 0; y < length; ++y) {
    if (TIFFReadScanline(in, row.data(), y, 0) < 0) return false;
    if (TIFFWriteScanline(out, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(out) != 0;
}

// Writes the pages chosen by `pick` (all when page < 1) into a new file `target`.
bool WritePages(const QString& source, const QString& target, int page, uint16_t compression, bool fixMaps) {
  TiffPtr in = OpenRead(source);
  if (!in) return false;
  TiffPtr out(TIFFOpen(QFile::encodeName(target).constData(), "w"));
  if (!out) return false;
  bool ok = true;
  if (page >= 1) {
    ok = TIFFSetDirectory(in.get(), static_cast<tdir_t>(page - 1)) &&
         CopyPage(in.get(), out.get(), compression, fixMaps ? ColorMapKind(in.get()) : 0);
  } else {
    do {
      ok = CopyPage(in.get(), out.get(), compression, fixMaps ? ColorMapKind(in.get()) : 0);
    } while (ok && TIFFReadDirectory(in.get()));
  }
  out.reset();
  if (!ok) QFile::remove(target);
  return ok;
}

}  // namespace

int PageCount(const QString& path) {
  if (IsJpeg(path)) return 1;
  TiffPtr t = OpenRead(path);
  return t ? TIFFNumberOfDirectories(t.get()) : 0;
}

bool IsJpeg(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(3);
  return head == QByteArray("\xFF\xD8\xFF", 3);
}

bool IsPackBitsTiff(const QString& path) {
  TiffPtr t = OpenRead(path);
  if (!t) return false;
  do {
    uint16_t compression = 0;
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_PACKBITS) return false;
  } while (TIFFReadDirectory(t.get()));
  return true;
}

bool IsPaletteTiff(const QString& path) {
  TiffPtr t = OpenRead(path);
  uint16_t bps = 0, photometric = 0;
  return t && TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps) && bps == 8 &&
         TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_PALETTE;
}

bool ExtractPage(int page, const QString& source, const QString& target) {
  return page >= 1 && page <= PageCount(source) && WritePages(source, target, page, 0, false);
}

bool ConvertToPackBits(const QString& source, const QString& target, int) {
  QFile::remove(target);
  return WritePages(source, target, 0, COMPRESSION_PACKBITS, false);
}

void NormalizeRedBlackColorMap(const QString& path) {
  bool needed = false;
  {
    TiffPtr t = OpenRead(path);
    if (!t) return;
    do {
      needed = ColorMapKind(t.get()) != 0;
    } while (!needed && TIFFReadDirectory(t.get()));
  }
  if (!needed) return;
  const QString temp = CreateUniqueFile(QFileInfo(path).absolutePath(), QStringLiteral(".lprmap"), QStringLiteral(".tif"));
  if (temp.isEmpty()) return;
  if (!WritePages(path, temp, 0, 0, true) || !RenameReplace(temp, path)) QFile::remove(temp);
}

}  // namespace lprimaging
