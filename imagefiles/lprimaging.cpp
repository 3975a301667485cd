#include "imagefiles/lprimaging.h"

#include <tiffio.h>

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/tiffuty.h"

namespace lprimaging {
namespace {

struct TiffCloser {
  void operator()(TIFF* t) const {
    if (t) TIFFClose(t);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr OpenRead(const QString& path) { return TiffPtr(TIFFOpen(QFile::encodeName(path).constData(), "r")); }

// Copies the current page of `in` to a new page of `out`. `compression` 0 keeps the source's
// (a JPEG page becomes PackBits: rows are rewritten one at a time).
bool CopyPage(TIFF* in, TIFF* out, uint16_t compression) {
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
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
  }
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, 0));

  std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(in)) + 16);
  for (uint32_t y = 0; y < length; ++y) {
    if (TIFFReadScanline(in, row.data(), y, 0) < 0) return false;
    if (TIFFWriteScanline(out, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(out) != 0;
}

// Writes page `page` (all pages when page < 1) into a new file `target`.
bool WritePages(const QString& source, const QString& target, int page, uint16_t compression) {
  TiffPtr in = OpenRead(source);
  if (!in) return false;
  TiffPtr out(TIFFOpen(QFile::encodeName(target).constData(), "w"));
  if (!out) return false;
  bool ok = true;
  if (page >= 1) {
    ok = TIFFSetDirectory(in.get(), static_cast<tdir_t>(page - 1)) &&
         CopyPage(in.get(), out.get(), compression);
  } else {
    do {
      ok = CopyPage(in.get(), out.get(), compression);
    } while (ok && TIFFReadDirectory(in.get()));
  }
  out.reset();
  if (!ok) QFile::remove(target);
  return ok;
}

}  // namespace

int PageCount(const QString& path) { return GetImagePageCount(path); }

bool IsJpeg(const QString& path) { return IsJpegImageFile(path) != 0; }

bool IsPackBitsTiff(const QString& path) { return ::IsPackBitsTiff(path) != 0; }

bool ExtractPage(int page, const QString& source, const QString& target) {
  return page >= 1 && page <= PageCount(source) && WritePages(source, target, page, 0);
}

bool ConvertToPackBits(const QString& source, const QString& target, int) {
  QFile::remove(target);
  return WritePages(source, target, 0, COMPRESSION_PACKBITS);
}

void NormalizeRedBlackColorMap(const QString& path) { CTIFFUty::NormalizeRedBlackColorMap(path); }

}  // namespace lprimaging
