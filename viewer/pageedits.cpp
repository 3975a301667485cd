#include "viewer/pageedits.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

#include "helper/velmoraresult.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/pagerender.h"
#include "platform/childprocess.h"
#include "platform/madeitems.h"
#include "settings/saveformat.h"
#include "viewer/imgviewer.h"

using namespace imaging;

namespace pageedits {
namespace {
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 255;
int s_helperTimeoutMs = kHelperTimeoutMs;

// Removes the helper's work files whatever way the edit ends.
struct TempFiles {
  QStringList paths;
  ~TempFiles() {
    for (const QString& p : paths) (void)RemoveMade(p);  // what stays keeps its record: a later start removes it
  }
};
}  // namespace

void SetHelperTimeout(int ms) { s_helperTimeoutMs = ms > 0 ? ms : kHelperTimeoutMs; }

int RunHelper(const QString& helperPath, const QStringList& arguments) {
  const CChildResult run = childprocess::Run(helperPath, arguments, s_helperTimeoutMs);
  switch (run.status) {
    case CChildResult::Status::Finished: return VelmoraResultFromRun(run.standardOutput, run.exitCode);
    default: return kVelmoraFailed;  // not started, timed out, killed or crashed
  }
}

bool SaveExactCopy(const CImgBitmap& page, const QString& path, const RowCallback& rows) {
  const bool redBlack = page.BitsPerPixel() == 8 && ImgIsGrayScale(page) == 0;
  int format = GetSaveFileFormat(path, page.BitsPerPixel(), redBlack);
  // The copy must give back the page exactly: lossy JPEG becomes PackBits.
  if (format == FILE_TIF_JPEG) format = FILE_TIF_PACKBITS;
  const bool grey = page.BitsPerPixel() == 8 && !redBlack;
  SAVEOPTIONS options;
  if (grey) options.flags |= SAVE_GRAY;
  return ImgSaveFile(path, page, format, page.BitsPerPixel(), GetJpegQFactor(), grey ? SAVEFLAG_GRAY : 0, rows, options) ==
         IMG_SUCCESS;
}

bool IsUsableSkew(double a) { return std::fabs(a) > 0.06250000106614 && std::fabs(a) < 5.0000000852911; }

CSkewMeasure MeasureSkew(const QString& helperPath, const QString& workFile, const QSize& page, int band,
                         const std::function<bool(const QRect& whiten, const QString& path)>& write) {
  TempFiles cleanup{{workFile}};
  CSkewMeasure result;
  auto run = [&]() -> bool {
    const int code = RunHelper(helperPath, {workFile, QStringLiteral("DESKEW")});
    if (code < 0) return false;
    const std::optional<double> angle = DecodeDeskewAngle(code);
    result.angle = angle.value_or(0);
    result.status = angle && IsUsableSkew(*angle) ? CSkewMeasure::Usable : CSkewMeasure::NotUsable;
    return true;
  };
  const QRect inner = QRect(QPoint(0, 0), page).adjusted(band, band, -band, -band);
  if (!inner.isEmpty()) {
    // Only the band along the edges is measured first: text inside the page skews the estimate.
    if (!write(inner, workFile)) {
      result.status = CSkewMeasure::BandNotWritten;
      return result;
    }
    if (!run()) {
      result.status = CSkewMeasure::HelperFailed;
      return result;
    }
    if (result.status == CSkewMeasure::Usable) return result;
  }
  if (!write(QRect(), workFile)) return result;
  if (!run()) result.status = CSkewMeasure::HelperFailed;
  return result;
}

bool DespecklePage(CImgBitmap& page, const QString& helperPath, int level, const QString& stem,
                   const DepthChange& changeDepth) {
  const QString a = stem + QStringLiteral(".despeck.tif");
  const QString a2 = a + QStringLiteral(".dst.tif");
  const QString b = stem + QStringLiteral(".despeckred.tif");
  const QString b2 = b + QStringLiteral(".dst.tif");
  TempFiles cleanup{{a, a2, b, b2}};
  const QString lv = QString::number(level);
  const bool redBlack = page.BitsPerPixel() == 8 && ImgIsGrayScale(page) == 0;
  const std::vector<RGBQUAD> redBlackPalette = CreateRedBlackPalette();
  auto toRedBlack = [&](CImgBitmap& b) {
    return changeDepth ? changeDepth(b, 8, &redBlackPalette) : ImgColorRes(b, 8, 16, &redBlackPalette);
  };

  if (ImgHasRegion(page)) {
    const QRect bounds = ImgRegionBounds(page);
    CImgBitmap g;
    if (ImgCopyRect(g, page, bounds.x(), bounds.y(), bounds.width(), bounds.height()) != IMG_SUCCESS) return false;
    // Outside the selection the copy is filled, so the helper sees only the selected pixels.
    FillOutsideRegion(g, page.m_region.translated(-bounds.topLeft()), 0);
    if (redBlack) {
      if (SaveRedPlaneAsBitonalTiff(g, b) != 1) return false;
      RunHelper(helperPath, {b, QStringLiteral("DESPECK"), lv});
    }
    if (SaveBitonalTiff(a, g) != 1) return false;
    g.Free();
    RunHelper(helperPath, {a, QStringLiteral("DESPECK"), lv});
    CImgBitmap cleaned, redPlane;
    // The results are read before the page changes: a helper that failed leaves it whole.
    if (LoadBitonalImage(a2, cleaned) != 1) return false;
    if (redBlack && LoadBitonalImage(b2, redPlane) != 1) return false;
    CImgBitmap work = page;
    if (ImgCombine(work, bounds.x(), bounds.y(), cleaned.Width(), cleaned.Height(), cleaned, 0, 0) != IMG_SUCCESS)
      return false;
    if (redBlack) {
      if (toRedBlack(work) != IMG_SUCCESS) return false;
      for (uint32_t y = 0; y < redPlane.Height(); ++y)
        for (uint32_t x = 0; x < redPlane.Width(); ++x)
          if (ImgGetPixel(redPlane, y, x) != kWhite && work.m_region.contains(QPoint(bounds.left() + x, bounds.top() + y)))
            ImgPutPixel(work, bounds.top() + y, bounds.left() + x, kRed);
    }
    page = std::move(work);
    return true;
  }
  if (redBlack) {
    if (SaveRedPlaneAsBitonalTiff(page, b) != 1) return false;
    RunHelper(helperPath, {b, QStringLiteral("DESPECK"), lv});
  }
  if (SaveBitonalTiff(a, page) != 1) return false;
  RunHelper(helperPath, {a, QStringLiteral("DESPECK"), lv});
  CImgBitmap cleaned, redPlane;
  if (LoadBitonalImage(a2, cleaned) != 1) return false;
  if (redBlack && LoadBitonalImage(b2, redPlane) != 1) return false;
  cleaned.m_nXResolution = page.m_nXResolution;
  cleaned.m_nYResolution = page.m_nYResolution;
  if (redBlack) {
    if (toRedBlack(cleaned) != IMG_SUCCESS) return false;
    int red = 1, black = 2, white = 0;
    GetRedBlackPaletteIndexes(cleaned, red, black, white);
    const uint32_t h = std::min(cleaned.Height(), redPlane.Height()), w = std::min(cleaned.Width(), redPlane.Width());
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* bits = redPlane.Row(y);
      uint8_t* row = cleaned.Row(y);
      for (uint32_t x = 0; x < w; ++x)
        if (bits[x >> 3] & (0x80 >> (x & 7))) row[x] = static_cast<uint8_t>(red);
    }
  }
  page = std::move(cleaned);
  return true;
}

int HatchPage(CImgBitmap& page, int pattern, const DepthChange& changeDepth) {
  if (!ImgHasRegion(page) || pattern < 0 || pattern > 5) return IMG_SUCCESS;
  const bool red = pattern >= 3;
  if (red && page.BitsPerPixel() != 24) {
    const int depth = (page.BitsPerPixel() == 8 && ImgIsGrayScale(page) != 0) ? 24 : 8;
    const std::vector<RGBQUAD> palette = CreateRedBlackPalette();
    const std::vector<RGBQUAD>* with = depth == 8 ? &palette : nullptr;
    const int rc = changeDepth ? changeDepth(page, depth, with) : ImgColorRes(page, depth, 16, with);
    if (rc != IMG_SUCCESS) return rc;
  }
  const Qt::BrushStyle styles[] = {Qt::BDiagPattern, Qt::VerPattern, Qt::HorPattern};
  const QRect whole(0, 0, static_cast<int>(page.Width()), static_cast<int>(page.Height()));
  CImgPainter painter(page, whole);
  if (!painter.IsValid()) return IMG_ERR_NO_MEMORY;
  painter.painter().fillRect(whole, QBrush(red ? QColor(255, 0, 0) : QColor(0, 0, 0), styles[pattern % 3]));
  painter.End();
  return IMG_SUCCESS;
}

bool CopySelectionToClipboard(const CImgBitmap& page) {
  if (!ImgHasRegion(page)) return false;
  const QRect bounds = ImgRegionBounds(page);
  CImgBitmap part;
  if (ImgCopyRect(part, page, bounds.x(), bounds.y(), bounds.width(), bounds.height()) != IMG_SUCCESS) return false;
  // What lies outside the selection within its bounds goes out in colour 0.
  FillOutsideRegion(part, page.m_region.translated(-bounds.topLeft()), 0);
  const QImage image = ImgToQImage(part);
  if (image.isNull()) return false;
  QGuiApplication::clipboard()->setImage(image);
  return true;
}

bool PasteClipboardImage(CImgBitmap& page, bool clipToRegion) {
  if (!ImgHasRegion(page)) return false;
  const QImage image = QGuiApplication::clipboard()->image();
  if (image.isNull()) return false;
  CImgBitmap clip;
  if (ImgFromQImage(clip, image) != IMG_SUCCESS) return false;
  const QRect bounds = ImgRegionBounds(page);
  const QSize shown = ShownPageSize(clip);
  const QRegion region = page.m_region;
  if (!clipToRegion) ImgFreeRegion(page);
  const int rc = ImgCombine(page, bounds.x(), bounds.y(), shown.width(), shown.height(), clip, 0, 0);
  if (!clipToRegion) ImgSetRegion(page, region, RGN_SET);
  return rc == IMG_SUCCESS;
}

namespace {
// Recolours the pixels of `bounds` (see ConvertSelectionColours).
void Recolour(CImgBitmap& page, const QRect& bounds, bool toBlackWhite) {
  const QRect r = bounds.intersected(QRect(0, 0, int(page.Width()), int(page.Height())));
  if (page.BitsPerPixel() == 8) {
    int red = 1, black = 2, white = 0;
    GetRedBlackPaletteIndexes(page, red, black, white);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      uint8_t* row = page.Row(y);
      for (int x = r.left(); x <= r.right(); ++x) {
        if (toBlackWhite) {
          if (row[x] != white) row[x] = static_cast<uint8_t>(black);
        } else if (ImgGetPixel(page, y, x) == 0) {
          row[x] = static_cast<uint8_t>(red);
        }
      }
    }
    return;
  }
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const COLORREF c = ImgGetPixel(page, y, x);
      if (toBlackWhite && c != kWhite) ImgPutPixel(page, y, x, 0);
      if (!toBlackWhite && c == 0) ImgPutPixel(page, y, x, kRed);
    }
}
}  // namespace

int ConvertSelectionColours(CImgBitmap& page, bool toBlackWhite) {
  if (!ImgHasRegion(page)) return IMG_SUCCESS;
  const int depth = (page.BitsPerPixel() == 8 && ImgIsGrayScale(page) != 0) || page.BitsPerPixel() == 24 ? 24 : 8;
  if (depth != page.BitsPerPixel()) {
    const std::vector<RGBQUAD> palette = CreateRedBlackPalette();
    const QRegion keep = page.m_region;
    const int rc = ImgColorRes(page, depth, 16, depth == 8 ? &palette : nullptr);
    if (rc != IMG_SUCCESS) return rc;
    if (!ImgHasRegion(page)) ImgSetRegion(page, keep, RGN_SET);
  }
  // Fills respect the region, but this conversion covers the bounds of every selection.
  Recolour(page, page.m_region.boundingRect(), toBlackWhite);
  return IMG_SUCCESS;
}

}  // namespace pageedits
