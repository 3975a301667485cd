// PDF pages for the imaging layer: the program's own PDF reader extracts page images into TIFF
// and its PDF writer makes PDF files from TIFF, so PDF sources and targets go through the same
// calls as TIFF and JPEG.

#include "imagefiles/imaging/imgrows.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffsupport.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

namespace imaging::detail {
namespace {

// An encrypted PDF names its security handler in the trailer.
bool IsEncrypted(const QString& pdf) {
  QFile f(pdf);
  if (!OpenRegularFile(f, QIODevice::ReadOnly)) return false;
  const qint64 tail = 64 * 1024;
  if (f.size() > tail) f.seek(f.size() - tail);
  return f.read(tail).contains("/Encrypt");
}

int FormatOf(const pdfImageRec& rec) {
  switch (rec.compression) {
    case COMPRESSION_CCITTFAX4: return FILE_PDF_G4;
    case COMPRESSION_JPEG: return FILE_PDF_JPEG;
    case COMPRESSION_LZW: return FILE_PDF_LZW;
    default: return FILE_PDF;
  }
}

}  // namespace

int PdfInfo(const QString& pdf, FILEINFO& info, int page) {
  if (!QFile::exists(pdf)) return IMG_ERR_FILE_OPEN;
  if (IsEncrypted(pdf)) return IMG_ERR_PDF_ENCRYPTED;
  const int want = page == 0 ? 1 : page;
  CPDFParse parse(pdf, want == 1);
  if (page == 0 && parse.HasNoPages()) return IMG_ERR_NO_PAGES;
  if (!parse.Result()) return IMG_ERR_FORMAT;
  const int count = parse.GetPageCount();
  if (want < 1 || want > count) return IMG_ERR_FORMAT;
  const CPDFPage* p = parse.GetPage(want - 1);
  if (!p) return IMG_ERR_FORMAT;
  pdfImageRec rec = p->m_mainImage;
  if (!rec.loaded && (p->m_nMainNum == 0 || !parse.ReadImage(p->m_nMainNum, p->m_nMainGen, rec)))
    return IMG_ERR_FORMAT;
  info = FILEINFO{};
  info.page = want;
  if (page == 0) info.pageCount = count;
  info.width = static_cast<uint32_t>(std::max(rec.width, 0));
  info.height = static_cast<uint32_t>(std::max(rec.height, 0));
  info.bitsPerPixel = rec.indexed ? 8 : rec.bitsPerComponent * (rec.color ? 3 : 1);
  info.colorOrder = (!rec.color && !rec.indexed) ? ORDER_GRAY : ORDER_RGB;
  info.format = FormatOf(rec);
  // The page's resolution, as extraction writes it: its image filling the media box's width.
  info.xResolution = info.yResolution = PageResolution(rec.width, p->GetMediaBox());
  return IMG_SUCCESS;
}

int PdfExtractPage(const QString& pdf, int page, const QString& tiff) {
  if (!QFile::exists(pdf)) return IMG_ERR_FILE_OPEN;
  if (IsEncrypted(pdf)) return IMG_ERR_PDF_ENCRYPTED;
  QTemporaryDir dir;
  if (!dir.isValid()) return IMG_ERR_FILE_OPEN;
  const QString all = dir.filePath(QStringLiteral("all.tif"));
  CPDFParse parse(pdf, false);
  // Every page is extracted for the one asked for: reading them all back each time would decode
  // a file's pages once per page. A page loaded through this layer is read (and refused when its
  // data does not hold it) by the loader.
  if (!parse.Result() || !parse.ExtractToTiff(all, false)) return IMG_ERR_FORMAT;
  tiffsupport::TiffPtr in = tiffsupport::OpenRead(all);
  if (!in || page < 1 || !TIFFSetDirectory(in.get(), static_cast<tdir_t>(page - 1))) return IMG_ERR_FORMAT;
  tiffsupport::TiffPtr out = tiffsupport::OpenWrite(tiff, true);
  if (!out) return IMG_ERR_FILE_OPEN;
  const bool ok = CopyPageAsStored(in.get(), out.get());
  out.reset();
  if (!ok) {
    (void)RemoveMade(tiff);  // what stays keeps its record: a later start removes it
    return IMG_ERR_FILE_READ;
  }
  return IMG_SUCCESS;
}

int PdfWrite(const QString& tiff, const QString& pdf, bool jpeg) {
  QString error;
  return convertTiffToPdf(pdf, nullptr, &error, tiff, jpeg ? 0 : 1) == 1 ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

}  // namespace imaging::detail
