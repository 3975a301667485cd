// Saving pages: TIFF pages are encoded row by row into a file built beside the target; pages of
// an existing file that are kept are copied as they are stored (raw strips), so placing a page
// into a multi-page file never decodes the others.

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/imgrows.h"
#include "imagefiles/tiffappend.h"
#include "imagefiles/tiffsupport.h"
#include "imagefiles/tiffuty.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace imaging {

using detail::CRowConverter;
using tiffsupport::TiffPtr;

namespace {

constexpr uint64_t kMaxRawStrip = 256ull << 20;  // larger strips are re-encoded row by row

uint16_t Field16(TIFF* tif, ttag_t tag, uint16_t def) {
  uint16_t v = def;
  if (!TIFFGetField(tif, tag, &v)) v = def;
  return v;
}

bool IsCcitt(int format) {
  return format == FILE_TIF_RLE || format == FILE_TIF_G3_1D || format == FILE_TIF_G3_2D || format == FILE_TIF_G4 ||
         format == FILE_PDF_G4;
}

// The depth a format writes for a bitmap of `bits` asked at `requested` (0: as held).
int OutputBits(int format, int bits, int requested, const std::vector<RGBQUAD>& palette) {
  int out = requested == 0 ? bits : requested;
  if (out == 4) out = 8;
  if (out == 32 || out == 16) out = 24;
  if (out != 1 && out != 8 && out != 24) return 0;
  if (IsCcitt(format)) return 1;
  if (IsJpegKindFormat(format) || format == FILE_PDF_JPEG) {
    if (out == 1) return 8;
    if (out == 8 && bits == 8 && detail::GrayPaletteKind(palette) == 0) return 24;
  }
  return out;
}

// Encodes one page from `bitmap` into the open TIFF `out` (the directory is written).
int WriteTiffPage(TIFF* out, const CImgBitmap& bitmap, int format, int requestedBits, int qfactor, bool grey,
                  const RowCallback& rows) {
  const int outBits = OutputBits(format, bitmap.BitsPerPixel(), requestedBits, bitmap.Palette());
  if (outBits == 0) return IMG_ERR_BAD_DEPTH;
  const bool jpeg = format == FILE_TIF_JPEG || format == FILE_PDF_JPEG;
  if (jpeg && (bitmap.Width() > 65500 || bitmap.Height() > 65500 * 64)) return IMG_ERR_INVALID_PARAM;
  const uint32_t w = bitmap.Width(), h = bitmap.Height();
  // 8-bit output: grey samples, or palette indexes with a colour map.
  std::vector<RGBQUAD> outPalette;
  bool writeGrey = false;
  if (outBits == 8) {
    if (bitmap.BitsPerPixel() == 8) {
      outPalette = bitmap.Palette();
      writeGrey = grey || jpeg;
    } else {
      outPalette = GrayRamp();
      writeGrey = true;
    }
  }
  const CRowConverter convert(bitmap.BitsPerPixel(), bitmap.Palette(), outBits,
                              outBits == 1 ? std::vector<RGBQUAD>{{255, 255, 255, 0}, {0, 0, 0, 0}} : outPalette);
  std::array<uint8_t, 256> greyOf{};
  if (writeGrey) {
    outPalette.resize(256);
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& q = outPalette[i];
      greyOf[i] = static_cast<uint8_t>((q.red * 299 + q.green * 587 + q.blue * 114) / 1000);
    }
  }

  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, outBits == 1 ? 1 : 8);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, outBits == 24 ? 3 : 1);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  const int orientation = bitmap.m_nViewPerspective;
  TIFFSetField(out, TIFFTAG_ORIENTATION, (orientation >= 1 && orientation <= 8) ? orientation : 1);
  if (bitmap.m_nXResolution > 0) {
    TIFFSetField(out, TIFFTAG_XRESOLUTION, static_cast<float>(bitmap.m_nXResolution));
    TIFFSetField(out, TIFFTAG_YRESOLUTION,
                 static_cast<float>(bitmap.m_nYResolution > 0 ? bitmap.m_nYResolution : bitmap.m_nXResolution));
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  uint16_t compression = COMPRESSION_NONE;
  switch (format) {
    case FILE_TIF_RLE: compression = COMPRESSION_CCITTRLE; break;
    case FILE_TIF_G3_1D: compression = COMPRESSION_CCITTFAX3; break;
    case FILE_TIF_G3_2D: compression = COMPRESSION_CCITTFAX3; break;
    case FILE_TIF_G4:
    case FILE_PDF_G4: compression = COMPRESSION_CCITTFAX4; break;
    case FILE_TIF_LZW:
    case FILE_PDF_LZW: compression = COMPRESSION_LZW; break;
    case FILE_TIF_PACKBITS: compression = COMPRESSION_PACKBITS; break;
    case FILE_TIF_JPEG:
    case FILE_PDF_JPEG: compression = COMPRESSION_JPEG; break;
    case FILE_TIF_ZIP: compression = COMPRESSION_ADOBE_DEFLATE; break;
    default: break;
  }
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  if (format == FILE_TIF_G3_1D) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS);
  if (format == FILE_TIF_G3_2D) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_FILLBITS | GROUP3OPT_2DENCODING);
  uint32_t rowsPerStrip = h;  // one strip: the PDF writer passes page images through
  if (outBits == 1) {
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (outBits == 8 && writeGrey) {
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  } else if (outBits == 8) {
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    std::array<uint16_t, 256> r{}, g{}, b{};
    for (size_t i = 0; i < 256 && i < outPalette.size(); ++i) {
      r[i] = static_cast<uint16_t>(outPalette[i].red * 257);
      g[i] = static_cast<uint16_t>(outPalette[i].green * 257);
      b[i] = static_cast<uint16_t>(outPalette[i].blue * 257);
    }
    TIFFSetField(out, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  } else if (jpeg) {
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  } else {
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  if (jpeg) {
    TIFFSetField(out, TIFFTAG_JPEGQUALITY, QualityOfFactor(qfactor));
    if (outBits == 24) TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // A JPEG stream holds at most 65535 rows.
    if (h > 65520) rowsPerStrip = 4096;
  }
  if (compression == COMPRESSION_LZW && outBits > 1 && !(outBits == 8 && !writeGrey))
    TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

  tiffsupport::StreamStrips(out);
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(out)) + (static_cast<size_t>(w) * 3) + 16);
  CRowStatus status(h);
  for (uint32_t y = 0; y < h; ++y) {
    convert.Convert(bitmap.Row(y), line.data(), w);
    if (writeGrey)
      for (uint32_t x = 0; x < w; ++x) line[x] = greyOf[line[x]];
    if (TIFFWriteScanline(out, line.data(), y, 0) < 0) return IMG_ERR_FILE_WRITE;
    if ((rows && rows(y) != 1) || !status.Row(y)) return IMG_ERR_ABORTED;
  }
  return TIFFWriteDirectory(out) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

}  // namespace

namespace detail {

// Copies the current page of `in` to `out` as it is stored: tags and raw strips or tiles. Pages
// whose strips are too large to hold, or whose samples would need swapping for another byte
// order, are decoded and encoded again row by row in the same compression.
bool CopyPageAsStored(TIFF* in, TIFF* out) {
  using tiffsupport::CopyTag;
  const uint16_t bps = Field16(in, TIFFTAG_BITSPERSAMPLE, 1);
  const bool swap = bps > 8 && (TIFFIsBigEndian(in) != TIFFIsBigEndian(out));
  const uint16_t compression = Field16(in, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  const uint32_t chunks = TIFFIsTiled(in) ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
  uint64_t largest = 0;
  for (uint32_t i = 0; i < chunks; ++i) largest = std::max<uint64_t>(largest, TIFFGetStrileByteCount(in, i));
  if (swap || largest > kMaxRawStrip || compression == COMPRESSION_OJPEG) {
    if (compression == COMPRESSION_OJPEG) return false;
    CTIFFUty::CopyPageWithTags(in, out);
    return TIFFWriteDirectory(out) != 0;
  }
  for (ttag_t tag :
       {TIFFTAG_SUBFILETYPE, TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION,
        TIFFTAG_PHOTOMETRIC, TIFFTAG_THRESHHOLDING, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_SAMPLESPERPIXEL,
        TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE, TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_T4OPTIONS,
        TIFFTAG_T6OPTIONS, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PLANARCONFIG, TIFFTAG_PREDICTOR, TIFFTAG_COLORMAP,
        TIFFTAG_EXTRASAMPLES, TIFFTAG_PAGENUMBER, TIFFTAG_XPOSITION, TIFFTAG_YPOSITION, TIFFTAG_ARTIST,
        TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME,
        TIFFTAG_HOSTCOMPUTER, TIFFTAG_PAGENAME, TIFFTAG_DOCUMENTNAME})
    CopyTag(in, out, tag);
  uint16_t sampleFormat = 0;
  if (TIFFGetField(in, TIFFTAG_SAMPLEFORMAT, &sampleFormat)) TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, sampleFormat);
  if (compression == COMPRESSION_JPEG) {
    uint32_t count = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0) {
      TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
    }
  }
  uint16_t sub1 = 0, sub2 = 0;
  if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &sub1, &sub2)) TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, sub1, sub2);
  float* refbw = nullptr;
  if (Field16(in, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_YCBCR && TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &refbw))
    TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, refbw);
  if (TIFFIsTiled(in)) {
    CopyTag(in, out, TIFFTAG_TILEWIDTH);
    CopyTag(in, out, TIFFTAG_TILELENGTH);
  } else {
    CopyTag(in, out, TIFFTAG_ROWSPERSTRIP);
  }
  std::vector<uint8_t> buf(static_cast<size_t>(largest) + 1);
  for (uint32_t i = 0; i < chunks; ++i) {
    const tmsize_t n = TIFFIsTiled(in) ? TIFFReadRawTile(in, i, buf.data(), static_cast<tmsize_t>(buf.size()))
                                       : TIFFReadRawStrip(in, i, buf.data(), static_cast<tmsize_t>(buf.size()));
    if (n < 0) return false;
    const tmsize_t w = TIFFIsTiled(in) ? TIFFWriteRawTile(out, i, buf.data(), n) : TIFFWriteRawStrip(out, i, buf.data(), n);
    if (w != n) return false;
  }
  return TIFFWriteDirectory(out) != 0;
}

int WriteEncodedPage(TIFF* out, const CImgBitmap& bitmap, int format, int bitsPerPixel, int qfactor, bool grey,
                     const RowCallback& rows) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  return WriteTiffPage(out, bitmap, format, bitsPerPixel, qfactor, grey, rows);
}

}  // namespace detail

namespace {

enum class Placement { Fresh, Replace, Insert };

Placement PlacementOf(const SAVEOPTIONS& o) {
  if (o.flags & SAVE_REPLACE_PAGE) return Placement::Replace;
  if (o.flags & SAVE_INSERT_PAGE) return Placement::Insert;
  if ((o.flags & SAVE_PAGE_AT) && o.page > 1) return Placement::Insert;
  return Placement::Fresh;
}

// Ends a TIFF built beside `target` in `temp`: both files are closed, then the built file
// replaces the target when `rc` says every step succeeded, else it is removed. Returns `rc`,
// or IMG_ERR_FILE_WRITE when the replacement fails.
int FinishBeside(TiffPtr& in, TiffPtr& out, const QString& temp, const QString& target, int rc,
                 PublishDurability durability = PublishDurability::Durable) {
  in.reset();
  out.reset();
  if (rc != IMG_SUCCESS) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return rc;
  }
  return tiffsupport::ReplaceWith(temp, target, durability) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

PublishDurability DurabilityOf(const SAVEOPTIONS& o) {
  return (o.flags & SAVE_SCRATCH) ? PublishDurability::Scratch : PublishDurability::Durable;
}

constexpr int kNotAppended = 0;  // no IMG_* code

// Whether `path` is a classic or big TIFF in that byte order (only its header is read).
bool TiffByteOrderIs(const QString& path, bool littleEndian) {
  QFile f(path);
  if (!OpenRegularFile(f, QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(2);
  return head == (littleEndian ? QByteArrayLiteral("II") : QByteArrayLiteral("MM"));
}

// Adds the page behind the last page of the TIFF `target` without rewriting the pages before
// it: the page is encoded into a file of its own beside the target, whose strips and directory
// then go to the end of the target. So a page costs the same however long the file is, and a
// failure leaves the target as it was. kNotAppended when the target cannot grow that way (a
// BigTIFF, a damaged chain); the caller then rebuilds it.
int AppendTiffPage(const QString& target, const CImgBitmap& bitmap, int format, int bits, int qfactor, bool grey,
                   const RowCallback& rows, bool littleEndian, TiffAppendSync sync) {
  const QString single = tiffsupport::MakeTempBeside(target);
  if (single.isEmpty()) return IMG_ERR_FILE_OPEN;
  TiffPtr out = tiffsupport::OpenWrite(single, littleEndian);
  int rc = out ? WriteTiffPage(out.get(), bitmap, format, bits, qfactor, grey, rows) : IMG_ERR_FILE_OPEN;
  out.reset();
  if (rc == IMG_SUCCESS && AppendTiffPagesInPlace(target, single, sync) != 1) rc = kNotAppended;
  (void)RemoveMade(single);  // what stays keeps its record: a later start removes it
  return rc;
}

// Builds the TIFF `target` with the page placed as the options say, in a file beside it.
int SaveTiff(const QString& target, const CImgBitmap& bitmap, int format, int bits, int qfactor, bool grey,
             const RowCallback& rows, const SAVEOPTIONS& options, const QString& existing) {
  const Placement placement = PlacementOf(options);
  const bool littleEndian = (options.flags & SAVE_MOTOROLA) == 0;
  const TiffAppendSync sync = (options.flags & SAVE_AT_END) && (options.flags & SAVE_WORK_FILE) ? TiffAppendSync::None
                                                                                                 : TiffAppendSync::Durable;
  if (placement == Placement::Insert && (options.flags & SAVE_AT_END) && existing == target &&
      TiffByteOrderIs(target, littleEndian)) {
    if (const int rc = AppendTiffPage(target, bitmap, format, bits, qfactor, grey, rows, littleEndian, sync);
        rc != kNotAppended)
      return rc;
  }
  TiffPtr in;
  int count = 0;
  if (placement != Placement::Fresh && !existing.isEmpty() && QFileInfo::exists(existing)) {
    if (detail::SniffFile(existing) != 'T') return IMG_ERR_FORMAT;
    in = tiffsupport::OpenRead(existing);
    if (!in) return IMG_ERR_FILE_READ;
    count = tiffsupport::CountDirectories(in.get());
  }
  const int page = std::max(1, options.page);
  if (placement == Placement::Replace && page > count) return IMG_ERR_INVALID_PARAM;
  if (placement == Placement::Insert && in && page > count && existing == target &&
      TIFFIsBigEndian(in.get()) != littleEndian) {
    in.reset();
    if (const int rc = AppendTiffPage(target, bitmap, format, bits, qfactor, grey, rows, littleEndian, sync);
        rc != kNotAppended)
      return rc;
    in = tiffsupport::OpenRead(existing);
    if (!in) return IMG_ERR_FILE_READ;
  }
  const QString temp = tiffsupport::MakeTempBeside(target);
  if (temp.isEmpty()) return IMG_ERR_FILE_OPEN;
  TiffPtr out = tiffsupport::OpenWrite(temp, littleEndian);
  if (!out) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return IMG_ERR_FILE_OPEN;
  }
  int rc = IMG_SUCCESS;
  bool written = false;
  for (int i = 1; i <= count && rc == IMG_SUCCESS; ++i) {
    if (i == page) {
      rc = WriteTiffPage(out.get(), bitmap, format, bits, qfactor, grey, rows);
      written = true;
      if (placement == Placement::Replace) continue;
      if (rc != IMG_SUCCESS) break;
    }
    if (!tiffsupport::GoToDirectory(in.get(), static_cast<tdir_t>(i - 1)) ||
        !detail::CopyPageAsStored(in.get(), out.get()))
      rc = IMG_ERR_FILE_READ;
  }
  if (rc == IMG_SUCCESS && !written) rc = WriteTiffPage(out.get(), bitmap, format, bits, qfactor, grey, rows);
  return FinishBeside(in, out, temp, target, rc, DurabilityOf(options));
}


// Encodes rows into `f`; kept free of objects with destructors because of the error jump.
int EncodeJpeg(FILE* f, const CImgBitmap& bitmap, const CRowConverter& convert, int outBits, int quality,
               uint8_t* line, const uint8_t* greyOf, const RowCallback* rows) {
  jpeg_compress_struct cinfo{};
  detail::JpegJump err{};
  cinfo.err = detail::InstallJpegJump(err);
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return IMG_ERR_FILE_WRITE;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = bitmap.Width();
  cinfo.image_height = bitmap.Height();
  cinfo.input_components = outBits == 8 ? 1 : 3;
  cinfo.in_color_space = outBits == 8 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (bitmap.m_nXResolution > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = static_cast<UINT16>(std::min(bitmap.m_nXResolution, 65535));
    cinfo.Y_density = static_cast<UINT16>(std::min(bitmap.m_nYResolution > 0 ? bitmap.m_nYResolution
                                                                               : bitmap.m_nXResolution, 65535));
  }
  jpeg_start_compress(&cinfo, TRUE);
  for (uint32_t y = 0; y < bitmap.Height(); ++y) {
    convert.Convert(bitmap.Row(y), line, bitmap.Width());
    if (greyOf)
      for (uint32_t x = 0; x < bitmap.Width(); ++x) line[x] = greyOf[line[x]];
    JSAMPROW r[1] = {line};
    jpeg_write_scanlines(&cinfo, r, 1);
    if (*rows && (*rows)(y) != 1) {
      jpeg_destroy_compress(&cinfo);
      return IMG_ERR_ABORTED;
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return IMG_SUCCESS;
}

int SaveJpeg(const QString& target, const CImgBitmap& bitmap, int bits, int qfactor, const RowCallback& rows,
             PublishDurability durability) {
  if (bitmap.Width() > 65500 || bitmap.Height() > 65500) return IMG_ERR_INVALID_PARAM;
  const int outBits = OutputBits(FILE_JPEG, bitmap.BitsPerPixel(), bits, bitmap.Palette());
  if (outBits != 8 && outBits != 24) return IMG_ERR_BAD_DEPTH;
  const std::vector<RGBQUAD> outPalette =
      outBits == 8 ? (bitmap.BitsPerPixel() == 8 ? bitmap.Palette() : GrayRamp()) : std::vector<RGBQUAD>{};
  const CRowConverter convert(bitmap.BitsPerPixel(), bitmap.Palette(), outBits, outPalette);
  std::array<uint8_t, 256> greyOf{};
  for (size_t i = 0; i < outPalette.size() && i < 256; ++i)
    greyOf[i] = static_cast<uint8_t>((outPalette[i].red * 299 + outPalette[i].green * 587 + outPalette[i].blue * 114) / 1000);
  const QString temp = tiffsupport::MakeTempBeside(target, QStringLiteral("qz6"), QStringLiteral(".jpg"));
  if (temp.isEmpty()) return IMG_ERR_FILE_OPEN;
  FILE* f = std::fopen(FileSystemName(temp).constData(), "wb");
  if (!f) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return IMG_ERR_FILE_OPEN;
  }
  std::vector<uint8_t> line(static_cast<size_t>(bitmap.Width()) * 3 + 16);
  int rc = EncodeJpeg(f, bitmap, convert, outBits, QualityOfFactor(qfactor), line.data(),
                      outBits == 8 ? greyOf.data() : nullptr, &rows);
  if (std::fflush(f) != 0 || std::ferror(f)) rc = IMG_ERR_FILE_WRITE;
  std::fclose(f);
  if (rc != IMG_SUCCESS) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return rc;
  }
  return tiffsupport::ReplaceWith(temp, target, durability) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

// PDF targets: the pages are assembled as a TIFF (existing pages taken out of the PDF by the
// reader), then the PDF writer makes the file, which replaces the target.
int SavePdf(const QString& target, const CImgBitmap& bitmap, int format, int bits, int qfactor, bool grey,
            const RowCallback& rows, const SAVEOPTIONS& options) {
  QTemporaryDir dir;
  if (!dir.isValid()) return IMG_ERR_FILE_OPEN;
  RecordMade(dir.path());
  const QString pages = dir.filePath(QStringLiteral("pages.tif"));
  if (PlacementOf(options) != Placement::Fresh && QFileInfo::exists(target)) {
    FILEINFO info;
    int rc = ImgFileInfo(target, info, 0);
    if (rc != IMG_SUCCESS) return rc;
    for (int k = 1; k <= info.pageCount; ++k) {
      const QString one = dir.filePath(QStringLiteral("one.tif"));
      rc = detail::PdfExtractPage(target, k, one);
      if (rc != IMG_SUCCESS) return rc;
      rc = ImgCopyPages(one, pages);
      (void)RemoveMade(one);  // what stays keeps its record: a later start removes it
      if (rc != IMG_SUCCESS) return rc;
    }
  }
  SAVEOPTIONS tiffOptions = options;
  tiffOptions.flags &= ~SAVE_MOTOROLA;
  tiffOptions.flags |= SAVE_SCRATCH;  // the pages live in this run's own temporary folder
  // The PDF writer re-encodes deeper pages itself (JPEG through the re-encoding program).
  const int tiffFormat = format == FILE_PDF_G4 ? FILE_TIF_G4 : FILE_TIF_LZW;
  int rc = SaveTiff(pages, bitmap, tiffFormat, bits, qfactor, grey, rows, tiffOptions, pages);
  if (rc != IMG_SUCCESS) return rc;
  const QString temp = tiffsupport::MakeTempBeside(target, QStringLiteral("qz6"), QStringLiteral(".pdf"));
  if (temp.isEmpty()) return IMG_ERR_FILE_OPEN;
  rc = detail::PdfWrite(pages, temp, format == FILE_PDF_JPEG);
  if (rc != IMG_SUCCESS) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return rc;
  }
  return tiffsupport::ReplaceWith(temp, target, DurabilityOf(options)) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

}  // namespace

int ImgSaveFile(const QString& path, const CImgBitmap& bitmap, int format, int bitsPerPixel, int qfactor,
                int saveFlag, const RowCallback& rows, const SAVEOPTIONS& options) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  if (path.isEmpty()) return IMG_ERR_INVALID_PARAM;
  if (!IsFileSystemPath(path)) return IMG_ERR_FILE_OPEN;
  const bool grey = (saveFlag & SAVEFLAG_GRAY) || (options.flags & SAVE_GRAY);
  if (IsJpegFileFormat(format)) {
    if (PlacementOf(options) != Placement::Fresh && options.page > 1) return IMG_ERR_FORMAT;
    return SaveJpeg(path, bitmap, bitsPerPixel, qfactor, rows, DurabilityOf(options));
  }
  if (IsPdfFormat(format)) return SavePdf(path, bitmap, format, bitsPerPixel, qfactor, grey, rows, options);
  if (!IsTiffFormat(format)) return IMG_ERR_FORMAT;
  return SaveTiff(path, bitmap, format, bitsPerPixel, qfactor, grey, rows, options, path);
}

int ImgConvertFile(const QString& source, const QString& target, int format, int bitsPerPixel, int qfactor,
                   int loadPage, const SAVEOPTIONS& options) {
  FILEINFO info;
  int rc = ImgFileInfo(source, info, 0);
  if (rc != IMG_SUCCESS) return rc;
  const int first = loadPage > 0 ? loadPage : 1;
  const int last = loadPage > 0 ? loadPage : info.pageCount;
  if (IsJpegFileFormat(format) && last > first) return IMG_ERR_FORMAT;
  for (int k = first; k <= last; ++k) {
    CImgBitmap page;
    rc = ImgLoadFile(source, page, bitsPerPixel, 0, {}, k);
    if (rc != IMG_SUCCESS) return rc;
    SAVEOPTIONS o = options;
    o.page = std::max(1, options.page) + (k - first);
    // Pages after the first go behind it.
    if (k > first && !(o.flags & (SAVE_INSERT_PAGE | SAVE_REPLACE_PAGE))) o.flags |= SAVE_PAGE_AT;
    const bool grey = info.colorOrder == ORDER_GRAY && page.BitsPerPixel() == 8;
    rc = ImgSaveFile(target, page, format, bitsPerPixel, qfactor, grey ? SAVEFLAG_GRAY : 0, {}, o);
    if (rc != IMG_SUCCESS) return rc;
  }
  return IMG_SUCCESS;
}

int ImgDeletePage(const QString& path, int page) {
  TiffPtr in = tiffsupport::OpenRead(path);
  if (!in) return QFileInfo::exists(path) ? IMG_ERR_FORMAT : IMG_ERR_FILE_OPEN;
  const int count = tiffsupport::CountDirectories(in.get());
  if (page < 1 || page > count || count < 2) return IMG_ERR_INVALID_PARAM;
  const QString temp = tiffsupport::MakeTempBeside(path);
  if (temp.isEmpty()) return IMG_ERR_FILE_OPEN;
  TiffPtr out = tiffsupport::OpenWrite(temp, !TIFFIsBigEndian(in.get()));
  bool ok = out != nullptr;
  for (int i = 1; ok && i <= count; ++i) {
    if (i == page) continue;
    ok = tiffsupport::GoToDirectory(in.get(), static_cast<tdir_t>(i - 1)) &&
         detail::CopyPageAsStored(in.get(), out.get());
  }
  in.reset();
  out.reset();
  if (!ok) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return IMG_ERR_FILE_WRITE;
  }
  return tiffsupport::ReplaceWith(temp, path) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

int ImgRewriteTiff(const QString& source, const QString& target,
                   const std::function<int(int bitsPerPixel, bool redBlack)>& formatOf, int qfactor, uint32_t flags,
                   const RowCallback& rows) {
  TiffPtr in = tiffsupport::OpenRead(source);
  if (!in) return QFileInfo::exists(source) ? IMG_ERR_FORMAT : IMG_ERR_FILE_OPEN;
  const int count = tiffsupport::CountDirectories(in.get());
  if (count < 1) return IMG_ERR_FORMAT;
  const QString temp = tiffsupport::MakeTempBeside(target);
  if (temp.isEmpty()) return IMG_ERR_FILE_OPEN;
  TiffPtr out = tiffsupport::OpenWrite(temp, (flags & SAVE_MOTOROLA) == 0);
  int rc = out ? IMG_SUCCESS : IMG_ERR_FILE_OPEN;
  for (int i = 0; i < count && rc == IMG_SUCCESS; ++i) {
    if (!tiffsupport::GoToDirectory(in.get(), static_cast<tdir_t>(i))) {
      rc = IMG_ERR_FILE_READ;
      break;
    }
    // The page as the program reads it decides its format, as when it is loaded and saved.
    std::unique_ptr<detail::CRowSource> page = detail::OpenRowSource(source, i + 1, &rc);
    if (!page) {
      if (rc == IMG_SUCCESS) rc = IMG_ERR_FILE_READ;  // a page left out never counts as written
      break;
    }
    const int bits = page->bitsPerPixel;
    const bool grey = bits == 8 && detail::GrayPaletteKind(page->palette) != 0;
    page.reset();
    const int format = formatOf(bits, bits == 8 && !grey);
    if (!IsTiffFormat(format)) {
      rc = IMG_ERR_FORMAT;
      break;
    }
    const int stored = Field16(in.get(), TIFFTAG_BITSPERSAMPLE, 1) * Field16(in.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    // Stored at the depth it is read at, in the format it is to have: its strips are kept.
    if (format == detail::TiffFormatCode(in.get()) && stored == bits && !TIFFIsTiled(in.get()) &&
        Field16(in.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE) != COMPRESSION_OJPEG) {
      if (!detail::CopyPageAsStored(in.get(), out.get())) rc = IMG_ERR_FILE_READ;
      continue;
    }
    CImgBitmap bitmap;
    rc = ImgLoadFile(source, bitmap, bits, 0x43, {}, i + 1);
    if (rc == IMG_SUCCESS) rc = WriteTiffPage(out.get(), bitmap, format, bitmap.BitsPerPixel(), qfactor, grey, rows);
  }
  return FinishBeside(in, out, temp, target, rc);
}

int ImgCopyPages(const QString& source, const QString& target) {
  TiffPtr src = tiffsupport::OpenRead(source);
  if (!src) return QFileInfo::exists(source) ? IMG_ERR_FORMAT : IMG_ERR_FILE_OPEN;
  TiffPtr old;
  if (QFileInfo::exists(target)) {
    old = tiffsupport::OpenRead(target);
    if (!old) return IMG_ERR_FORMAT;
  }
  const QString temp = tiffsupport::MakeTempBeside(target);
  if (temp.isEmpty()) return IMG_ERR_FILE_OPEN;
  TiffPtr out = tiffsupport::OpenWrite(temp, old ? !TIFFIsBigEndian(old.get()) : !TIFFIsBigEndian(src.get()));
  bool ok = out != nullptr;
  for (TIFF* in : {old.get(), src.get()}) {
    if (!in || !ok) continue;
    const int count = tiffsupport::CountDirectories(in);
    for (int i = 0; ok && i < count; ++i)
      ok = tiffsupport::GoToDirectory(in, static_cast<tdir_t>(i)) && detail::CopyPageAsStored(in, out.get());
  }
  src.reset();
  old.reset();
  out.reset();
  if (!ok) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return IMG_ERR_FILE_WRITE;
  }
  return tiffsupport::ReplaceWith(temp, target) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

}  // namespace imaging
