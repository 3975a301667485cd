#include "imagefiles/imaginghelper.h"

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/imgpages.h"
#include "imagefiles/imaging/imgrows.h"
#include "imagefiles/imaging/readback.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffsupport.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/saveformat.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

using namespace imaging;

namespace {

constexpr int kMsgSaveFailed = 1010;
constexpr int kMsgNoMemory = 2020;

// Row callbacks: the control's position follows every 1000th row.
RowCallback RowProgress(IProgressControl* progress) {
  if (!progress) return {};
  return [progress](uint32_t row) {
    if (row > 0 && row % 1000 == 0) progress->SetPos(static_cast<int>(row));
    return 1;
  };
}

void StartProgress(IProgressControl* progress, uint32_t height) {
  if (!progress) return;
  progress->SetRange(0, static_cast<int>(std::min<uint32_t>(height, INT32_MAX)));
  progress->SetPos(0);
}

bool Motorola() { return theAppState().m_bTiffByteOrderIntel == 0; }

// The profile's own byte-order value, read directly by the PackBits conversions.
bool ProfileMotorola() { return CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("TIFF_BYTE_ORDER_INTEL"), 1) != 1; }

// Loads page `page` at its own depth with row progress.
int LoadPage(const QString& source, int page, CImgBitmap& bitmap, IProgressControl* progress) {
  FILEINFO info;
  int rc = ImgFileInfo(source, info, page);
  if (rc != IMG_SUCCESS) return rc;
  StartProgress(progress, info.height);
  rc = ImgLoadFile(source, bitmap, info.bitsPerPixel, 0x43, RowProgress(progress), page);
  if (progress) progress->SetPos(0);
  return rc;
}

// Saves a loaded page as page `page` of the target, its format from the target's name. A busy
// answer is tried again after 100 ms while `retry` allows.
int SavePage(const QString& target, const CImgBitmap& bitmap, int page, IProgressControl* progress, bool retry,
             uint32_t flags = 0) {
  const bool grey = IsGrayPage(bitmap);
  const bool redBlack = IsRedBlackPage(bitmap);
  SAVEOPTIONS options{page, SAVE_PAGE_AT | flags | (Motorola() ? SAVE_MOTOROLA : 0u) | (grey ? SAVE_GRAY : 0u)};
  const int format = GetSaveFileFormat(target, bitmap.BitsPerPixel(), redBlack);
  StartProgress(progress, bitmap.Height());
  int rc;
  do {
    rc = ImgSaveFile(target, bitmap, format, bitmap.BitsPerPixel(), GetJpegQFactor(), grey ? SAVEFLAG_GRAY : 0,
                     RowProgress(progress), options);
    if (rc == IMG_ERR_BUSY && retry) QThread::msleep(100);
  } while (rc == IMG_ERR_BUSY && retry);
  if (progress) progress->SetPos(0);
  return rc;
}

// The target of a page-by-page conversion. A PDF target gets its pages gathered in a TIFF in
// the work folder and is written once, after the last page: saving page after page into the
// PDF itself would take every earlier page out of it again each time. The gathered TIFF stays
// open while pages come, each written behind the one before, so a page costs the same however
// many came before it.
class CPageTarget {
 public:
  CPageTarget(const QString& target, IProgressControl* progress, bool retry)
      : m_target(target), m_progress(progress), m_retry(retry) {
    if (target.right(4).toLower() != QLatin1String(".pdf")) return;
    m_pages = CreateUniqueFile(GetTempWorkDirectory(), QStringLiteral("pdfpages"), QStringLiteral(".tif"));
    (void)RemoveMade(m_pages);  // the first page makes it
    m_pdf = true;
  }
  ~CPageTarget() {
    m_writer.reset();
    if (m_pdf && !m_pages.isEmpty()) (void)RemoveMade(m_pages);  // what stays keeps its record: a later start removes it
  }
  CPageTarget(const CPageTarget&) = delete;
  CPageTarget& operator=(const CPageTarget&) = delete;

  // Saves `bitmap` as page `page` (from 1).
  int Save(const CImgBitmap& bitmap, int page) {
    if (!m_pdf) return SavePage(m_target, bitmap, page, m_progress, m_retry);
    if (m_pages.isEmpty()) return IMG_ERR_FILE_OPEN;
    const bool grey = IsGrayPage(bitmap);
    const int format = GetSaveFileFormat(m_target, bitmap.BitsPerPixel(), IsRedBlackPage(bitmap));
    // The PDF writer re-encodes deeper pages itself (JPEG through the re-encoding program).
    m_jpeg = m_jpeg || format == FILE_PDF_JPEG;
    // Pages come in order: page 1 starts the file, every further one follows the last.
    if (page != m_written + 1) return IMG_ERR_INVALID_PARAM;
    if (!m_writer) m_writer = tiffsupport::OpenWrite(m_pages, true);
    if (!m_writer) return IMG_ERR_FILE_OPEN;
    StartProgress(m_progress, bitmap.Height());
    const int rc = detail::WriteEncodedPage(m_writer.get(), bitmap, format == FILE_PDF_G4 ? FILE_TIF_G4 : FILE_TIF_LZW,
                                            bitmap.BitsPerPixel(), GetJpegQFactor(), grey, RowProgress(m_progress));
    if (m_progress) m_progress->SetPos(0);
    if (rc == IMG_SUCCESS) ++m_written;
    return rc;
  }
  // Writes a PDF target from the gathered pages; nothing to do for other targets.
  int Finish() {
    if (!m_pdf) return IMG_SUCCESS;
    if (!CloseGathered()) return IMG_ERR_FILE_WRITE;
    return convertTiffToPdf(m_target, nullptr, nullptr, m_pages, m_jpeg ? 0 : 1) == 1 ? IMG_SUCCESS
                                                                                       : IMG_ERR_FILE_WRITE;
  }
  // Adds the gathered pages behind those of the existing PDF target: appendTiffToPdf's result.
  int FinishAppend() {
    if (!CloseGathered()) return 0;
    return appendTiffToPdf(m_target, nullptr, nullptr, m_pages, m_jpeg ? 0 : 1);
  }

 private:
  // Closing the gathered file writes what libtiff still holds of it.
  bool CloseGathered() {
    if (!m_writer) return m_written > 0;
    TIFF* tif = m_writer.release();
    const bool flushed = TIFFFlush(tif) != 0;
    TIFFClose(tif);
    return flushed && m_written > 0;
  }

  QString m_target;
  IProgressControl* m_progress;
  bool m_retry;
  bool m_pdf = false;
  bool m_jpeg = false;
  QString m_pages;
  tiffsupport::TiffPtr m_writer;
  int m_written = 0;
};

int PageCountOf(const QString& path, int otherwise) {
  FILEINFO info;
  return ImgFileInfo(path, info, 0) == IMG_SUCCESS ? info.pageCount : otherwise;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Palettes and page kinds

std::vector<RGBQUAD> CreateRedBlackPalette() { return RedBlackPalette(); }
std::vector<RGBQUAD> CreateGrayPalette() { return GrayRamp(); }

void GetRedBlackPaletteIndexes(const CImgBitmap& bitmap, int& red, int& black, int& white) {
  if (!bitmap.IsAllocated()) return;
  red = 2;
  black = 1;
  white = 0;
  const std::vector<RGBQUAD>& p = bitmap.Palette();
  for (int k = 0; k < 3 && k < static_cast<int>(p.size()); ++k) {
    const RGBQUAD& q = p[k];
    if (q.red > 250 && q.green == 0 && q.blue == 0) red = k;
    if (q.red == 0 && q.green == 0 && q.blue == 0) black = k;
    if (q.red > 250 && q.green > 250 && q.blue > 250) white = k;
  }
}

bool IsGrayPage(const CImgBitmap& bitmap) { return bitmap.BitsPerPixel() == 8 && ImgIsGrayScale(bitmap) != 0; }
bool IsRedBlackPage(const CImgBitmap& bitmap) { return bitmap.BitsPerPixel() == 8 && ImgIsGrayScale(bitmap) == 0; }

// ---------------------------------------------------------------------------------------------
// Information

int GetImagePageCount(const QString& path) {
  // A PDF has the pages of its page tree, whether or not they hold an image this program reads.
  if (detail::SniffFile(path) == 'P') return CPDFParse::CountPages(path);
  return PageCountOf(path, 0);
}

int GetImageFileInfo(const QString& path, int& width, int& height, int& bitsPerPixel, int& resolution, int& isPalette) {
  FILEINFO info;
  if (ImgFileInfo(path, info, 1) != IMG_SUCCESS) return 0;
  width = static_cast<int>(info.width);
  height = static_cast<int>(info.height);
  bitsPerPixel = info.bitsPerPixel;
  resolution = info.xResolution;
  isPalette = (info.bitsPerPixel == 8 && !IsJpegKindFormat(info.format)) ? 1 : 0;
  return 1;
}

int IsJpegImageFile(const QString& path) {
  FILEINFO info;
  return ImgFileInfo(path, info, 1) == IMG_SUCCESS && IsJpegFileFormat(info.format) ? 1 : 0;
}

int IsPackBitsTiff(const QString& path) {
  const int pages = PageCountOf(path, 0);
  if (pages <= 0) return 0;
  for (int k = 1; k <= pages; ++k) {
    FILEINFO info;
    if (ImgFileInfo(path, info, k) != IMG_SUCCESS || info.format != FILE_TIF_PACKBITS) return 0;
  }
  return 1;
}

bool ImagePagesIntact(const QString& path) {
  const int pages = PageCountOf(path, -1);
  return pages > 0 && detail::ReadBackPages(path, pages) == detail::ReadBack::Read;
}

int GetImagePageInfo(const QString& path, CTIFFUty::tiffinfoRec& out) {
  FILEINFO info;
  if (ImgFileInfo(path, info, 1) != IMG_SUCCESS) return 0;
  out.width = info.width;
  out.height = info.height;
  out.resolution = info.xResolution;
  out.bitsPerPixel = info.bitsPerPixel;
  out.isPalette = 0;
  if (info.bitsPerPixel == 8 && !IsJpegKindFormat(info.format)) {
    // Opening the page reads its palette, not its rows.
    int error = 0;
    auto src = detail::OpenRowSource(path, 1, &error);
    if (src && src->bitsPerPixel == 8 && detail::GrayPaletteKind(src->palette) == 0) out.isPalette = 1;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Loading and red-black planes

int LoadBitonalImage(const QString& path, CImgBitmap& bitmap) {
  if (bitmap.IsAllocated()) bitmap.Free();
  if (ImgLoadFile(path, bitmap, 1, 0x43, {}, 1) == IMG_SUCCESS) return 1;
  return ImgLoadFile(path, bitmap, 1, 0xC3, {}, 1) == IMG_SUCCESS ? 1 : 0;
}

int ReduceRedBlackToBitonal(CImgBitmap& bitmap) {
  if (!bitmap.IsAllocated() || bitmap.BitsPerPixel() <= 1) return 0;
  if (bitmap.BitsPerPixel() == 8) {
    int red = 2, black = 1, white = 0;
    GetRedBlackPaletteIndexes(bitmap, red, black, white);
    for (uint32_t y = 0; y < bitmap.Height(); ++y) {
      const uint8_t* row = bitmap.Row(y);
      for (uint32_t x = 0; x < bitmap.Width(); ++x)
        if (row[x] == red) return 0;
    }
  } else {
    for (uint32_t y = 0; y < bitmap.Height(); ++y)
      for (uint32_t x = 0; x < bitmap.Width(); ++x) {
        const COLORREF c = ImgGetPixel(bitmap, y, x);
        if (RefRed(c) > 250 && RefGreen(c) == 0 && RefBlue(c) == 0) return 0;
      }
  }
  return ImgColorRes(bitmap, 1, 1, nullptr) == IMG_SUCCESS ? 1 : 0;
}

int SaveBitonalTiffInRect(const QRect& rect, const QString& path, const CImgBitmap& bitmap) {
  CImgBitmap copy;
  if (ImgCopyBitmap(copy, bitmap) != IMG_SUCCESS) return 0;
  ImgFreeRegion(copy);
  if (ImgColorRes(copy, 1, 1, nullptr) != IMG_SUCCESS) return 0;
  if (!rect.isEmpty()) {
    ImgSetRectRegion(copy, rect, RGN_SET);
    ImgFill(copy, RGBREF(255, 255, 255));
    ImgFreeRegion(copy);
  }
  return ImgSaveFile(path, copy, FILE_TIF_G4, 1, 0, 0, {}, SAVEOPTIONS{1, Motorola() ? SAVE_MOTOROLA : 0u}) ==
                 IMG_SUCCESS
             ? 1
             : 0;
}

int SaveBitonalTiff(const QString& path, const CImgBitmap& bitmap) { return SaveBitonalTiffInRect(QRect(), path, bitmap); }

namespace {

// One plane of a red-black page as a 1-bit Group 4 TIFF.
int SavePlane(const CImgBitmap& bitmap, const QString& path, bool redPlane) {
  CImgBitmap copy;
  if (ImgCopyBitmap(copy, bitmap) != IMG_SUCCESS) return 0;
  ImgFreeRegion(copy);
  if (copy.BitsPerPixel() == 24) {
    const std::vector<RGBQUAD> palette = CreateRedBlackPalette();
    if (ImgColorRes(copy, 8, 0, &palette) != IMG_SUCCESS) return 0;
  }
  if (copy.BitsPerPixel() > 1) {
    int red = 2, black = 1, white = 0;
    GetRedBlackPaletteIndexes(copy, red, black, white);
    std::vector<RGBQUAD>& p = copy.Palette();
    const RGBQUAD whiteEntry{255, 255, 255, 0}, blackEntry{0, 0, 0, 0};
    if (redPlane) {
      // Only red stays: every other entry, not just the first three, becomes white.
      std::fill(p.begin(), p.end(), whiteEntry);
      p[red] = blackEntry;
    } else {
      p[red] = whiteEntry;
    }
    if (ImgColorRes(copy, 1, 0, nullptr) != IMG_SUCCESS) return 0;
  } else if (redPlane) {
    // A 1-bit page has no red.
    ImgFill(copy, RGBREF(255, 255, 255));
  }
  return ImgSaveFile(path, copy, FILE_TIF_G4, 1, 0, 0, {}, SAVEOPTIONS{1, Motorola() ? SAVE_MOTOROLA : 0u}) ==
                 IMG_SUCCESS
             ? 1
             : 0;
}

}  // namespace

int SaveBlackPlaneAsBitonalTiff(const CImgBitmap& bitmap, const QString& path) { return SavePlane(bitmap, path, false); }
int SaveRedPlaneAsBitonalTiff(const CImgBitmap& bitmap, const QString& path) { return SavePlane(bitmap, path, true); }

int MergeRedPlaneIntoTiff(const QString& target, const QString& redPlane) {
  FILEINFO info;
  if (ImgFileInfo(target, info, 0) != IMG_SUCCESS) return 0;
  // The merged pages are gathered in a work file; the target is replaced only when all are in.
  // The work file sits beside the target, which may be the user's: it has a hidden name of its
  // own, never one a file of the user's may have.
  const QString work = tiffsupport::MakeTempBeside(target, QStringLiteral(".") + QFileInfo(target).fileName() + u'.',
                                                   QStringLiteral(".tmpbr.tif"));
  if (work.isEmpty()) return 0;
  (void)RemoveMade(work);  // the first page makes it
  const std::vector<RGBQUAD> palette = CreateRedBlackPalette();
  const uint32_t flags = SAVE_PAGE_AT | (Motorola() ? SAVE_MOTOROLA : 0u);
  for (int k = 1; k <= info.pageCount; ++k) {
    CImgBitmap page, plane;
    FILEINFO pageInfo;
    // The plane is read at 1 bit: its rows are tested bit by bit.
    if (ImgFileInfo(target, pageInfo, k) != IMG_SUCCESS ||
        ImgLoadFile(target, page, pageInfo.bitsPerPixel, 0x43, {}, k) != IMG_SUCCESS ||
        ImgLoadFile(redPlane, plane, 1, 0x43, {}, k) != IMG_SUCCESS ||
        ImgColorRes(page, 8, 16, &palette) != IMG_SUCCESS) {
      (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
      return 0;
    }
    int red = 2, black = 1, white = 0;
    GetRedBlackPaletteIndexes(page, red, black, white);
    const uint32_t width = std::min(page.Width(), plane.Width());
    const uint32_t height = std::min(page.Height(), plane.Height());
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = page.Row(y);
      const uint8_t* bits = plane.Row(y);
      for (uint32_t x = 0; x < width; ++x)
        if (bits[x >> 3] & (0x80 >> (x & 7))) row[x] = static_cast<uint8_t>(red);
    }
    const int saved = ImgSaveFile(work, page, FILE_TIF_PACKBITS, 8, 0, 0, {}, SAVEOPTIONS{k, flags});
    // Each page may give the work file anew: what stands under its name is the program's.
    RecordMadeForLaterStarts(work);
    if (saved != IMG_SUCCESS) {
      (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
      return 0;
    }
  }
  return tiffsupport::ReplaceWith(work, target) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Converting, extracting, appending

namespace {

constexpr int kNotStoredGroup4 = 2;

// A one-page TIFF (a scanned page) for a PDF target goes to the PDF writer as it is, which
// re-encodes what a PDF cannot carry, so the page is never decoded into memory. Returns the
// writer's LZW flag for it, or -1 when the page goes through a loaded bitmap instead.
int DirectPdfFlag(const QString& source, const QString& target, int pages) {
  CTIFFUty::tiffinfoRec info{};
  if (pages != 1 || target.right(4).toLower() != QLatin1String(".pdf") || detail::SniffFile(source) != 'T' ||
      !GetImagePageInfo(source, info))
    return -1;
  if (info.bitsPerPixel != 1 && info.bitsPerPixel != 8 && info.bitsPerPixel != 24) return -1;
  return GetSaveFileFormat(target, info.bitsPerPixel, info.isPalette != 0) == FILE_PDF_JPEG ? 0 : 1;
}

// A TIFF of Group 4 pages (what scanning writes) goes into a PDF target as it is stored: the PDF
// writer copies the coded strips, which costs a fraction of decoding and coding every page
// again. Every page is checked first: each directory must be readable and no page larger than
// the program handles. Returns the codes of ConvertImageFileChecked, or kNotStoredGroup4 when
// the source or the target is of another kind.
int ConvertStoredGroup4ToPdf(const QString& source, IProgressControl* progress, const QString& target, int pages) {
  if (target.right(4).toLower() != QLatin1String(".pdf") || detail::SniffFile(source) != 'T' ||
      !IsGroup4Document(source))
    return kNotStoredGroup4;
  {
    tiffsupport::TiffPtr tif = tiffsupport::OpenRead(source);
    if (!tif) return -1;
    for (int k = 1; k <= pages; ++k) {
      if (k > 1 && !TIFFReadDirectory(tif.get())) return 0;  // a directory the chain promises
      uint32_t width = 0, height = 0;
      TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
      TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
      if (PageBytes(width, height, 1) > kMaxPageBytes) return -1;
    }
  }
  return convertTiffToPdf(target, progress, nullptr, source, 1) == 1 ? 1 : 0;
}

}  // namespace

int ConvertImageFile(const QString& source, IProgressControl* progress, const QString& target) {
  FILEINFO info;
  const int rc = ImgFileInfo(source, info, 0);
  if (rc == IMG_ERR_NO_PAGES) return 1;  // nothing to convert: done, and no target is made
  if (rc != IMG_SUCCESS) return 0;
  const int pages = info.pageCount;
  if (const int lzw = DirectPdfFlag(source, target, pages); lzw >= 0) {
    if (convertTiffToPdf(target, progress, nullptr, source, lzw) == 1) return 1;
    AfxMessageBox(kMsgSaveFailed, MB_ICONERROR);
    return 0;
  }
  CPageTarget out(target, progress, true);
  for (int k = 1; k <= pages; ++k) {
    CImgBitmap page;
    if (LoadPage(source, k, page, progress) != IMG_SUCCESS) {
      AfxMessageBox(kMsgNoMemory, MB_ICONERROR);
      return 0;
    }
    if (out.Save(page, k) != IMG_SUCCESS) {
      AfxMessageBox(kMsgSaveFailed, MB_ICONERROR);
      return 0;
    }
  }
  if (out.Finish() != IMG_SUCCESS) {
    AfxMessageBox(kMsgSaveFailed, MB_ICONERROR);
    return 0;
  }
  return 1;
}

int ConvertImageFileChecked(const QString& source, IProgressControl* progress, const QString& target) {
  {
    QFile f(source);
    if (!OpenRegularFile(f, QIODevice::ReadOnly)) return -1;
  }
  const int pages = PageCountOf(source, -1);
  if (pages < 0) return -100;
  if (const int rc = ConvertStoredGroup4ToPdf(source, progress, target, pages); rc != kNotStoredGroup4) return rc;
  CPageTarget out(target, nullptr, false);
  StartProgress(progress, pages);
  for (int k = 1; k <= pages; ++k) {
    if (progress) progress->SetPos(k - 1);
    CImgBitmap page;
    const int rc = LoadPage(source, k, page, nullptr);
    if (rc == IMG_ERR_PAGE_TOO_LARGE) return -1;  // no page the program handles: unreadable
    if (rc != IMG_SUCCESS || out.Save(page, k) != IMG_SUCCESS) return 0;
  }
  if (progress) progress->SetPos(pages);  // every page is in; what is left is writing the file
  return out.Finish() == IMG_SUCCESS ? 1 : 0;
}

int RewriteTiffFile(const QString& source, IProgressControl* progress, const QString& target) {
  auto formatOf = [&target](int bitsPerPixel, bool redBlack) { return GetSaveFileFormat(target, bitsPerPixel, redBlack); };
  return ImgRewriteTiff(source, target, formatOf, GetJpegQFactor(), Motorola() ? SAVE_MOTOROLA : 0u,
                        RowProgress(progress)) == IMG_SUCCESS ? 1 : 0;
}

namespace {

// Adds the pages of `source` to the existing PDF `target` by an update at the end of the file,
// so the earlier pages are neither read nor written again. 1 done; 0 failed (target as it
// was); kPdfNotUpdatable when the file cannot be grown that way (target untouched).
int AppendPagesToPdf(IProgressControl* progress, const QString& source, const QString& target) {
  // Stored Group 4 pages go in as they are.
  if (detail::SniffFile(source) == 'T' && IsGroup4Document(source)) {
    const int rc = appendTiffToPdf(target, progress, nullptr, source, 1);
    return rc == kPdfNotUpdatable ? rc : rc == 1 ? 1 : 0;
  }
  const int pages = PageCountOf(source, -1);
  if (pages < 0) return 0;
  int rc;
  if (const int lzw = DirectPdfFlag(source, target, pages); lzw >= 0) {
    rc = appendTiffToPdf(target, progress, nullptr, source, lzw);
  } else {
    CPageTarget out(target, progress, true);
    for (int k = 1; k <= pages; ++k) {
      CImgBitmap page;
      if (LoadPage(source, k, page, progress) != IMG_SUCCESS || out.Save(page, k) != IMG_SUCCESS) return 0;
    }
    rc = out.FinishAppend();
  }
  return rc == kPdfNotUpdatable ? rc : rc == 1 ? 1 : 0;
}

}  // namespace

int AppendImagePages(IProgressControl* progress, const QString& source, const QString& target) {
  return AppendImagePages(progress, source, target, nullptr);
}

int AppendImagePages(IProgressControl* progress, const QString& source, const QString& target, int* targetPages,
                     bool workFile) {
  // An existing PDF only ever grows by an update: rewriting it from the pages the reader can
  // take would drop whatever else it holds (text, drawings, encrypted content).
  if (target.right(4).toLower() == QLatin1String(".pdf") && QFileInfo(target).isFile()) {
    if (targetPages) *targetPages = -1;
    return AppendPagesToPdf(progress, source, target);
  }
  // A count the caller kept stands for the target's pages; a long target is not counted again.
  const bool known = targetPages && *targetPages >= 0 && QFileInfo(target).isFile();
  const int n = known ? *targetPages : PageCountOf(target, 0);
  if (targetPages) *targetPages = -1;  // unknown until every page is in
  const int pages = PageCountOf(source, -1);
  if (pages < 0) return 0;
  const bool jpegTarget = target.right(4).toLower() == QStringLiteral(".jpg");
  for (int k = 1; k <= pages; ++k) {
    CImgBitmap page;
    if (LoadPage(source, k, page, progress) != IMG_SUCCESS) return 0;
    if (jpegTarget && IsRedBlackPage(page)) return 0;
    const uint32_t atEnd = known ? SAVE_AT_END | (workFile ? SAVE_WORK_FILE : 0u) : 0u;
    if (SavePage(target, page, n + k, progress, true, atEnd) != IMG_SUCCESS) return 0;
  }
  if (targetPages) *targetPages = n + pages;
  return 1;
}

int AppendImageFileAsPage(const QString& target, const QString& source) {
  FILEINFO info;
  if (ImgFileInfo(source, info, 0) != IMG_SUCCESS) return 0;
  const int n = PageCountOf(target, 0);
  const bool redBlack = info.bitsPerPixel == 8 && !IsJpegKindFormat(info.format) && info.colorOrder != ORDER_GRAY;
  const int format = GetSaveFileFormat(target, info.bitsPerPixel, redBlack);
  SAVEOPTIONS options{n + 1, SAVE_INSERT_PAGE | (Motorola() ? SAVE_MOTOROLA : 0u)};
  return ImgConvertFile(source, target, format, info.bitsPerPixel, GetJpegQFactor(), 1, options) == IMG_SUCCESS ? 1 : 0;
}

int WriteImageFilesAsPages(const QStringList& sources, const QString& target, const std::function<void(int)>& step) {
  CTiffPageBuilder out(target, !Motorola());
  if (!out.IsOpen()) return 0;
  for (int i = 0; i < sources.size(); ++i) {
    if (step) step(i);
    const QString& source = sources[i];
    FILEINFO info;
    if (ImgFileInfo(source, info, 0) != IMG_SUCCESS) return 0;
    const bool redBlack = info.bitsPerPixel == 8 && !IsJpegKindFormat(info.format) && info.colorOrder != ORDER_GRAY;
    const int format = GetSaveFileFormat(target, info.bitsPerPixel, redBlack);
    bool asStored = false;
    if (IsTiffFormat(info.format)) {
      // The first page starts the file as it is stored; a further one when it is stored as the
      // target would store it, so that nothing is decoded and encoded again for nothing.
      tiffsupport::TiffPtr in = tiffsupport::OpenRead(source);
      if (!in) return 0;
      uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
      TIFFGetFieldDefaulted(in.get(), TIFFTAG_BITSPERSAMPLE, &bits);
      TIFFGetFieldDefaulted(in.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
      TIFFGetFieldDefaulted(in.get(), TIFFTAG_COMPRESSION, &compression);
      asStored = i == 0 || (detail::TiffFormatCode(in.get()) == format && bits * samples == info.bitsPerPixel &&
                            !TIFFIsTiled(in.get()) && compression != COMPRESSION_OJPEG);
    }
    int rc;
    if (asStored) {
      rc = out.CopyPages(source, 1, 1);
      out.ReleaseSources();
    } else {
      CImgBitmap page;
      rc = ImgLoadFile(source, page, info.bitsPerPixel, 0, {}, 1);
      const bool grey = info.colorOrder == ORDER_GRAY && page.BitsPerPixel() == 8;
      if (rc == IMG_SUCCESS) rc = out.AddPage(page, format, info.bitsPerPixel, GetJpegQFactor(), grey);
    }
    if (rc != IMG_SUCCESS) return 0;
  }
  return out.Commit() == IMG_SUCCESS ? 1 : 0;
}

int ExtractImagePage(int page, const QString& source, IProgressControl* progress, const QString& target) {
  CImgBitmap bitmap;
  if (LoadPage(source, page, bitmap, progress) != IMG_SUCCESS) return 0;
  return SavePage(target, bitmap, 1, progress, false) == IMG_SUCCESS ? 1 : 0;
}

int WritePageAsJpeg(const QString& source, const QString& target, int page, int qfactor) {
  FILEINFO info;
  if (ImgFileInfo(source, info, page) != IMG_SUCCESS) return 0;
  if (IsJpegFileFormat(info.format)) {
    // Already JPEG: the bytes as they are, replacing the target.
    const QString temp = tiffsupport::MakeTempBeside(target, QStringLiteral("qz6"), QStringLiteral(".jpg"));
    if (temp.isEmpty()) return 0;
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    if (!CopyFile(source, temp, PublishHow::NoReplace, PublishDurability::Scratch)) return 0;
    RecordMadeForLaterStarts(temp);
    return tiffsupport::ReplaceWith(temp, target) ? 1 : 0;
  }
  CImgBitmap bitmap;
  if (ImgLoadFile(source, bitmap, info.bitsPerPixel, 0x43, {}, page) != IMG_SUCCESS) return 0;
  return ImgSaveFile(target, bitmap, FILE_JPEG, 0, qfactor, IsGrayPage(bitmap) ? SAVEFLAG_GRAY : 0, {}, {}) ==
                 IMG_SUCCESS
             ? 1
             : 0;
}

int ConvertFileToPackBitsTiff(const QString& source, const QString& target, int qfactor) {
  FILEINFO info;
  if (ImgFileInfo(source, info, 0) != IMG_SUCCESS) return 0;
  // The pages go one after another into one new file, which then replaces the target: the
  // last page of a long file costs what the first one does.
  CTiffPageBuilder out(target, !ProfileMotorola());
  for (int k = 1; k <= info.pageCount; ++k) {
    CImgBitmap page;
    if (ImgLoadFile(source, page, info.bitsPerPixel, 0, {}, k) != IMG_SUCCESS) return 0;
    const bool grey = info.colorOrder == ORDER_GRAY && page.BitsPerPixel() == 8;
    if (out.AddPage(page, FILE_TIF_PACKBITS, info.bitsPerPixel, qfactor, grey) != IMG_SUCCESS) return 0;
  }
  return out.Commit() == IMG_SUCCESS ? 1 : 0;
}

int ConvertToPackBitsTiff(const QString& source, IProgressControl* progress, const QString& target, int qfactor) {
  const int pages = PageCountOf(source, -1);
  if (pages < 0) return 0;
  const bool jpegSource = IsJpegImageFile(source) != 0;
  const bool motorola = Motorola() || ProfileMotorola();
  for (int k = 1; k <= pages; ++k) {
    CImgBitmap page;
    if (LoadPage(source, k, page, progress) != IMG_SUCCESS) return 0;
    const bool grey = IsGrayPage(page);
    // Page 1 starts a fresh file, so an old target's pages never stay behind.
    SAVEOPTIONS options{k, SAVE_PAGE_AT | (motorola ? SAVE_MOTOROLA : 0u) | (grey ? SAVE_GRAY : 0u)};
    const int saveFlag = (grey || (jpegSource && page.BitsPerPixel() == 8)) ? SAVEFLAG_GRAY : 0;
    if (ImgSaveFile(target, page, FILE_TIF_PACKBITS, page.BitsPerPixel(), qfactor, saveFlag, {}, options) != IMG_SUCCESS)
      return 0;
  }
  return 1;
}
