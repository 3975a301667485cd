#include "imagefiles/imaging/imgfile.h"

#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/imgrows.h"
#include "imagefiles/imaging/orientation.h"
#include "imagefiles/tiffsupport.h"
#include "imagefiles/tiffuty.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <mutex>

namespace imaging {

using detail::CRowConverter;
using detail::CRowSource;
using tiffsupport::TiffPtr;

namespace detail {

int TiffFormatCode(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  switch (compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
      return FILE_TIF_RLE;
    case COMPRESSION_CCITTFAX3: {
      uint32_t t4 = 0;
      TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
      return (t4 & GROUP3OPT_2DENCODING) ? FILE_TIF_G3_2D : FILE_TIF_G3_1D;
    }
    case COMPRESSION_CCITTFAX4: return FILE_TIF_G4;
    case COMPRESSION_LZW: return FILE_TIF_LZW;
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG: return FILE_TIF_JPEG;
    case COMPRESSION_PACKBITS: return FILE_TIF_PACKBITS;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return FILE_TIF_ZIP;
    default: return FILE_TIF;
  }
}

}  // namespace detail

namespace {


uint16_t Field16(TIFF* tif, ttag_t tag, uint16_t def) {
  uint16_t v = def;
  if (!TIFFGetField(tif, tag, &v)) v = def;
  return v;
}

int TiffInfo(const QString& path, FILEINFO& info, int page) {
  // Read, not mapped: the directories lie all over the file, and a first touch of each mapped
  // memory page costs more than reading its few bytes.
  // Counting walks every directory: only done when the count is asked for. A page of its own
  // is opened at its directory.
  if (page < 0 || page > 65536) return IMG_ERR_FORMAT;
  TiffPtr tif = page <= 1 ? tiffsupport::OpenRead(path, false) : tiffsupport::OpenReadPage(path, tdir_t(page - 1));
  if (!tif) return page <= 1 || !QFile::exists(path) || !tiffsupport::OpenRead(path, false) ? IMG_ERR_FILE_READ
                                                                                            : IMG_ERR_FORMAT;
  TIFF* t = tif.get();
  const int count = page == 0 ? tiffsupport::PageCount(t) : 0;
  const int want = page == 0 ? 1 : page;
  if (page == 0 && (want > count || !TIFFSetDirectory(t, 0))) return IMG_ERR_FORMAT;
  info = FILEINFO{};
  info.page = want;
  if (page == 0) info.pageCount = count;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &info.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &info.height);
  const uint16_t bps = Field16(t, TIFFTAG_BITSPERSAMPLE, 1);
  const uint16_t spp = Field16(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  const uint16_t photometric = Field16(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // Both come from the file: their product is formed wide and capped, never overflowed.
  info.bitsPerPixel = static_cast<int>(std::min<uint32_t>(uint32_t{bps} * spp, 0xFFFF));
  info.colorOrder =
      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) ? ORDER_GRAY : ORDER_RGB;
  info.format = detail::TiffFormatCode(t);
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xr) && xr > 0 && xr < 1.0e6f) info.xResolution = static_cast<int>(xr * f);
  if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yr) && yr > 0 && yr < 1.0e6f) info.yResolution = static_cast<int>(yr * f);
  if (info.yResolution == 0) info.yResolution = info.xResolution;
  // The page is described as it is shown, as it loads.
  if (OrientationSwapsSides(ValidOrientation(Field16(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)))) {
    std::swap(info.width, info.height);
    std::swap(info.xResolution, info.yResolution);
  }
  return IMG_SUCCESS;
}


int JpegInfo(const QString& path, FILEINFO& info, int page) {
  if (page > 1) return IMG_ERR_FORMAT;
  FILE* f = OpenRegularFileForReading(path);
  if (!f) return IMG_ERR_FILE_OPEN;
  jpeg_decompress_struct cinfo{};
  detail::JpegJump err{};
  cinfo.err = detail::InstallJpegJump(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return IMG_ERR_FILE_READ;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  info = FILEINFO{};
  info.page = 1;
  if (page == 0) info.pageCount = 1;
  info.width = cinfo.image_width;
  info.height = cinfo.image_height;
  info.bitsPerPixel = cinfo.num_components == 1 ? 8 : 24;
  info.colorOrder = cinfo.num_components == 1 ? ORDER_GRAY : ORDER_RGB;
  info.format = FILE_JPEG;
  if (cinfo.num_components == 3) {
    const int h = cinfo.comp_info[0].h_samp_factor, v = cinfo.comp_info[0].v_samp_factor;
    if (h == 2 && v == 2) info.format = FILE_JPEG_411;
    else if (h == 2 && v == 1) info.format = FILE_JPEG_422;
  }
  if (cinfo.density_unit == 1) {
    info.xResolution = cinfo.X_density;
    info.yResolution = cinfo.Y_density;
  } else if (cinfo.density_unit == 2) {
    info.xResolution = static_cast<int>(cinfo.X_density * 2.54);
    info.yResolution = static_cast<int>(cinfo.Y_density * 2.54);
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return IMG_SUCCESS;
}

// A PDF page goes through a temporary single-page TIFF made by the PDF reader.
struct PdfPageFile {
  QTemporaryDir dir;
  QString tiff;
  int result = IMG_ERR_FORMAT;
  PdfPageFile(const QString& pdf, int page) {
    if (!dir.isValid()) return;
    // The reader removes a page file it could not finish: the folder proves it the program's.
    RecordMade(dir.path());
    tiff = dir.filePath(QStringLiteral("page.tif"));
    result = detail::PdfExtractPage(pdf, page, tiff);
  }
  ~PdfPageFile() {
    if (dir.isValid()) ForgetMade(dir.path());
  }
};

}  // namespace

int QualityOfFactor(int qfactor) {
  if (qfactor <= 0) return 75;
  return std::clamp(110 - qfactor, 5, 100);
}

int ImgFileInfo(const QString& path, FILEINFO& info, int page) {
  if (page < 0) return IMG_ERR_INVALID_PARAM;
  switch (detail::SniffFile(path)) {
    case -1: return IMG_ERR_FILE_OPEN;
    case 'T': return TiffInfo(path, info, page);
    case 'J': return JpegInfo(path, info, page);
    case 'P': return detail::PdfInfo(path, info, page);
    default: return IMG_ERR_FORMAT;
  }
}

int ImgLoadFile(const QString& path, CImgBitmap& bitmap, int bitsPerPixel, int loadFlags, const RowCallback& rows,
                int page) {
  if (bitmap.IsAllocated()) bitmap.Free();
  if (bitsPerPixel < 0) return IMG_ERR_INVALID_PARAM;
  if (page < 1) page = 1;
  if (detail::SniffFile(path) == 'P') {
    PdfPageFile pdf(path, page);
    if (pdf.result != IMG_SUCCESS) return pdf.result;
    return ImgLoadFile(pdf.tiff, bitmap, bitsPerPixel, loadFlags, rows, 1);
  }
  int error = 0;
  std::unique_ptr<CRowSource> src = detail::OpenRowSource(path, page, &error);
  if (!src) return error ? error : IMG_ERR_FILE_READ;
  // Depths the layer does not hold are read at the nearest one it does.
  int outBits = bitsPerPixel == 0 ? src->bitsPerPixel : bitsPerPixel;
  if (outBits > 1) outBits = outBits <= 8 ? 8 : 24;
  // The stored rows are read into the bitmap, which then becomes the page as shown. Until it
  // is, the caller's row callback cannot be told of rows: it may read them from the bitmap.
  const int orientation = ValidOrientation(src->orientation);
  const bool rowsAsRead = orientation == 1;
  int rc = bitmap.Allocate(src->width, src->height, outBits, true);
  if (rc != IMG_SUCCESS) return rc;
  std::vector<RGBQUAD> outPalette = outBits == 8 ? (src->bitsPerPixel == 8 ? src->palette : GrayRamp())
                                                 : (outBits == 1 ? bitmap.Palette() : std::vector<RGBQUAD>{});
  const CRowConverter convert(src->bitsPerPixel, src->palette, outBits, outPalette);
  bitmap.Palette() = outBits == 1 ? std::vector<RGBQUAD>{RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 0, 0}} : outPalette;
  bitmap.m_nXResolution = src->xResolution;
  bitmap.m_nYResolution = src->yResolution ? src->yResolution : src->xResolution;
  const bool direct = src->bitsPerPixel == outBits;
  std::vector<uint8_t> line(direct ? 0 : src->BytesPerLine() + 8);
  CRowStatus status(src->height);
  for (uint32_t y = 0; y < src->height; ++y) {
    bitmap.MakeRows(y + 1);
    uint8_t* target = bitmap.Row(y);
    if (!src->ReadRow(direct ? target : line.data())) {
      bitmap.Free();
      return IMG_ERR_FILE_READ;
    }
    if (!direct) convert.Convert(line.data(), target, src->width);
    if ((rowsAsRead && rows && rows(y) != 1) || !status.Row(y)) {
      bitmap.Free();
      return IMG_ERR_ABORTED;
    }
  }
  src.reset();
  rc = ImgApplyOrientation(bitmap, orientation);
  if (rc != IMG_SUCCESS) {
    bitmap.Free();
    return rc;
  }
  if (!rowsAsRead && rows) {
    for (uint32_t y = 0; y < bitmap.Height(); ++y) {
      if (rows(y) != 1) {
        bitmap.Free();
        return IMG_ERR_ABORTED;
      }
    }
  }
  return IMG_SUCCESS;
}

int ImgCheckPage(const QString& path, int page) {
  int error = 0;
  std::unique_ptr<CRowSource> src = detail::OpenRowSource(path, page, &error);
  if (!src) return error ? error : IMG_ERR_FILE_READ;
  std::vector<uint8_t> line(src->BytesPerLine() + 8);
  for (uint32_t y = 0; y < src->height; ++y)
    if (!src->ReadRow(line.data())) return IMG_ERR_FILE_READ;
  return IMG_SUCCESS;
}

namespace {

// Reduces the rows of `src` into `bitmap` to fit `width` x `height`, keeping the proportions and
// never enlarging. The bitmap's memory is reused when it fits; on failure the bitmap is freed.
int ScaleRows(CRowSource& src, CImgBitmap& bitmap, uint32_t width, uint32_t height, bool highRes) {
  const double scale = std::min({1.0, double(width) / src.width, double(height) / src.height});
  const uint32_t ow = std::max<uint32_t>(1, static_cast<uint32_t>(src.width * scale));
  const uint32_t oh = std::max<uint32_t>(1, static_cast<uint32_t>(src.height * scale));
  const bool colour = src.bitsPerPixel == 24 || (src.bitsPerPixel == 8 && detail::GrayPaletteKind(src.palette) == 0);
  const int channels = colour ? 3 : 1;
  int rc = bitmap.Allocate(ow, oh, colour ? 24 : 8, true);
  if (rc != IMG_SUCCESS) {
    bitmap.Free();
    return rc;
  }
  bitmap.MakeRows(oh);  // every row is written below
  bitmap.m_nXResolution = static_cast<int>(src.xResolution * scale);
  bitmap.m_nYResolution = static_cast<int>(src.yResolution * scale);
  // Sums per output pixel of the rows that fall into one output row.
  std::vector<uint64_t> sum(static_cast<size_t>(ow) * channels);
  std::vector<uint32_t> count(ow);
  std::vector<uint8_t> anyBlack(ow);
  std::vector<uint8_t> line(src.BytesPerLine() + 8);
  std::vector<uint32_t> column(src.width);
  for (uint32_t x = 0; x < src.width; ++x) column[x] = std::min<uint32_t>(ow - 1, static_cast<uint32_t>(x * scale));
  // Sampling takes the first source pixel of each reduced block: its column here, its row below.
  std::vector<uint32_t> sampled;
  if (!highRes)
    for (uint32_t x = 0; x < src.width; ++x)
      if (x == 0 || column[x] != column[x - 1]) sampled.push_back(x);
  // For 1-bit pages: the bits of each source byte grouped by the output column they fall in.
  const uint32_t bytes = (src.width + 7) / 8;
  std::vector<uint32_t> groupStart;
  std::vector<uint8_t> groupMask;
  std::vector<uint32_t> groupColumn;
  if (src.bitsPerPixel == 1) {
    groupStart.resize(bytes + 1);
    for (uint32_t i = 0; i < bytes; ++i) {
      groupStart[i] = static_cast<uint32_t>(groupMask.size());
      for (uint32_t bit = 0; bit < 8 && i * 8 + bit < src.width; ++bit) {
        const uint32_t col = column[i * 8 + bit];
        if (groupMask.size() == groupStart[i] || groupColumn.back() != col) {
          groupMask.push_back(0);
          groupColumn.push_back(col);
        }
        groupMask.back() |= static_cast<uint8_t>(0x80 >> bit);
      }
    }
    groupStart[bytes] = static_cast<uint32_t>(groupMask.size());
  }
  uint32_t outRow = 0;
  bool rowTaken = false;
  auto flush = [&](uint32_t oy) {
    uint8_t* o = bitmap.Row(oy);
    for (uint32_t x = 0; x < ow; ++x) {
      if (src.bitsPerPixel == 1) {
        o[x] = anyBlack[x] ? 0 : 255;  // thin lines stay visible
      } else {
        for (int c = 0; c < channels; ++c)
          o[x * channels + c] = static_cast<uint8_t>(count[x] ? sum[x * channels + c] / count[x] : 255);
      }
    }
    if (src.bitsPerPixel == 1) {
      std::fill(anyBlack.begin(), anyBlack.end(), 0);
    } else {
      std::fill(sum.begin(), sum.end(), 0);
      std::fill(count.begin(), count.end(), 0);
    }
  };
  for (uint32_t y = 0; y < src.height; ++y) {
    if (!src.ReadRow(line.data())) {
      bitmap.Free();
      return IMG_ERR_FILE_READ;
    }
    const uint32_t oy = std::min<uint32_t>(oh - 1, static_cast<uint32_t>(y * scale));
    if (oy != outRow) {
      flush(outRow);
      outRow = oy;
      rowTaken = false;
    }
    if (src.bitsPerPixel == 1) {
      // Only the set bits matter, and most of a drawing is empty: eight bytes are tested at
      // once, and a set byte marks the output columns of its bit groups.
      for (uint32_t i = 0; i < bytes; ++i) {
        if (i % 8 == 0 && i + 8 <= bytes) {
          uint64_t word;
          std::memcpy(&word, line.data() + i, sizeof word);
          if (!word) {
            i += 7;
            continue;
          }
        }
        const uint8_t v = line[i];
        if (!v) continue;
        for (uint32_t g = groupStart[i]; g < groupStart[i + 1]; ++g)
          if (v & groupMask[g]) anyBlack[groupColumn[g]] = 1;
      }
      continue;
    }
    if (!highRes && rowTaken) continue;
    rowTaken = true;
    const auto add = [&](uint32_t x) {
      const uint32_t ox = column[x];
      if (src.bitsPerPixel == 8) {
        const RGBQUAD& q = src.palette[line[x]];
        if (colour) {
          sum[ox * 3] += q.red;
          sum[ox * 3 + 1] += q.green;
          sum[ox * 3 + 2] += q.blue;
        } else {
          sum[ox] += q.red;
        }
      } else {
        sum[ox * 3] += line[3 * x];
        sum[ox * 3 + 1] += line[3 * x + 1];
        sum[ox * 3 + 2] += line[3 * x + 2];
      }
      ++count[ox];
    };
    if (highRes) {
      for (uint32_t x = 0; x < src.width; ++x) add(x);
    } else {
      for (uint32_t x : sampled) add(x);
    }
  }
  flush(outRow);
  return IMG_SUCCESS;
}

}  // namespace

int ImgLoadScaled(const QString& path, CImgBitmap& bitmap, uint32_t width, uint32_t height, int page, bool highRes) {
  if (width == 0 || height == 0) {
    bitmap.Free();
    return IMG_ERR_INVALID_PARAM;
  }
  if (page < 1) page = 1;
  if (detail::SniffFile(path) == 'P') {
    PdfPageFile pdf(path, page);
    if (pdf.result != IMG_SUCCESS) {
      bitmap.Free();
      return pdf.result;
    }
    return ImgLoadScaled(pdf.tiff, bitmap, width, height, 1, highRes);
  }
  int error = 0;
  std::unique_ptr<CRowSource> src = detail::OpenRowSource(path, page, &error);
  if (!src) {
    bitmap.Free();
    return error ? error : IMG_ERR_FILE_READ;
  }
  // The box holds the page as shown: a page shown turned by a quarter is reduced into the box
  // turned, then turned with it.
  const int orientation = ValidOrientation(src->orientation);
  const bool swap = OrientationSwapsSides(orientation);
  int rc = ScaleRows(*src, bitmap, swap ? height : width, swap ? width : height, highRes);
  if (rc == IMG_SUCCESS) rc = ImgApplyOrientation(bitmap, orientation);
  if (rc != IMG_SUCCESS) bitmap.Free();
  return rc;
}

}  // namespace imaging
