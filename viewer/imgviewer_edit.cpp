// Canvas: geometry edits, automatic deskew, despeckle, hatching, text stamp, colour conversion.
#include "viewer/imgviewer.h"
#include "viewer/pageedits.h"

#include "controls/imagingprogress.h"
#include "helper/velmoraresult.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/textstamp.h"
#include "platform/childprocess.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

using namespace imaging;

namespace {
constexpr int kMsgNoMemoryForEdit = 2006;
constexpr COLORREF kWhite = 0xFFFFFF;

}  // namespace

void FillOutsideRegion(CImgBitmap& bitmap, const QRegion& region, COLORREF colour) {
  // An empty complement must not fill: a bitmap without a region is filled whole.
  const QRegion outside = QRegion(0, 0, int(bitmap.Width()), int(bitmap.Height())).subtracted(region);
  if (outside.isEmpty()) return;
  ImgSetRegion(bitmap, outside, RGN_SET);
  ImgFill(bitmap, colour);
  ImgFreeRegion(bitmap);
}

void CImgViewer::SetHelperTimeout(int ms) { pageedits::SetHelperTimeout(ms); }

int CImgViewer::RunHelper(const QString& helperPath, const QStringList& arguments) {
  return pageedits::RunHelper(helperPath, arguments);
}

void CImgViewer::PageChanged(bool refit) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_bitmap.IsAllocated()) {
      m_nWidth = static_cast<int>(m_bitmap.Width());
      m_nHeight = static_cast<int>(m_bitmap.Height());
      m_nBitsPerPixel = m_bitmap.BitsPerPixel();
    }
    m_renderer.Invalidate();
  }
  AfterGeometryChange(refit);
  Q_EMIT pageEdited();
}

// ---------------------------------------------------------------- geometry

void CImgViewer::TurnImage(int degrees) {
  if (!HasPage()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (ImgRotateRight(m_bitmap, degrees) != IMG_SUCCESS) return;
  }
  PageChanged(true);
}

bool CImgViewer::RotateImage(int degrees) {
  if (!HasPage()) return false;
  int rc;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CImagingProgress scope(ScopeBar(), 100, true);
    // Quarter turns grow the page to hold it exactly; nothing is left uncovered.
    rc = ImgRotate(m_bitmap, degrees * 100, 1, kWhite);
    if (rc != IMG_SUCCESS) scope.End();
  }
  if (rc != IMG_SUCCESS) {
    AfxMessageBox(kMsgNoMemoryForEdit, MB_OK | MB_ICONERROR);
    return false;
  }
  PageChanged(degrees % 360 != 180);
  return true;
}

bool CImgViewer::RotateByAngle(double degrees) {
  if (!HasPage()) return false;
  if (degrees < 0) degrees += 360;
  int rc;
  {
    CImagingProgress scope(ScopeBar(), 100, true);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    rc = ImgRotate(m_bitmap, static_cast<int>(degrees * 100), 0, kWhite);
    if (rc != IMG_SUCCESS) scope.End();
  }
  if (rc != IMG_SUCCESS) AfxMessageBox(kMsgNoMemoryForEdit, MB_OK | MB_ICONERROR);
  PageChanged(false);
  return rc == IMG_SUCCESS;
}

bool CImgViewer::DeskewByLine() {
  const QLine line = m_line;
  m_nLineMode = LINE_OFF;
  m_line = QLine();
  // A line without length or without slope gives no angle: nothing turns.
  if (line.dx() == 0) {
    viewport()->update();
    return false;
  }
  double angle = std::atan(double(line.dy()) / line.dx()) * -180 / 3.141592654;
  if (angle < 0) angle += 360;
  return RotateByAngle(angle);
}

bool CImgViewer::AutoDeskew(const QString& helperPath) {
  if (!HasPage()) return false;
  const int band = static_cast<int>(static_cast<unsigned>(theAppState().m_nTrimImageFrameWidth) *
                                     double(ShownResolution(m_nResolution)) / 25.4);
  const pageedits::CSkewMeasure skew = pageedits::MeasureSkew(
      helperPath, GetWorkTempFileName() + QStringLiteral(".trimed.tif"), QSize(m_nWidth, m_nHeight), band,
      [this](const QRect& whiten, const QString& path) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return SaveBitonalTiffInRect(whiten, path, m_bitmap) == 1;
      });
  switch (skew.status) {
    case pageedits::CSkewMeasure::BandNotWritten:
      AfxMessageBox(kMsgNoMemoryForEdit, MB_OK | MB_ICONERROR);
      return false;
    case pageedits::CSkewMeasure::HelperFailed:
      viewport()->update();
      return false;
    case pageedits::CSkewMeasure::NotUsable:
      viewport()->update();
      return true;
    case pageedits::CSkewMeasure::Usable:
      break;
  }
  int rc;
  {
    CImagingProgress scope(ScopeBar(), 100, true);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    rc = ImgRotate(m_bitmap, static_cast<int>(skew.angle * 100), 0, kWhite);
    if (rc != IMG_SUCCESS) scope.End();
  }
  if (rc != IMG_SUCCESS) {
    AfxMessageBox(kMsgNoMemoryForEdit, MB_OK | MB_ICONERROR);
    return false;
  }
  PageChanged(false);
  return true;
}

void CImgViewer::FitIntoSize(int targetWidth, int targetHeight, int currentWidth, int currentHeight) {
  // A zero size has no scale: the page stays as it is.
  if (!HasPage() || targetWidth <= 0 || targetHeight <= 0 || currentWidth <= 0 || currentHeight <= 0) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const double f = std::min(double(targetHeight) / currentHeight, double(targetWidth) / currentWidth);
    const int w = std::max(1, static_cast<int>(currentWidth * f)), h = std::max(1, static_cast<int>(currentHeight * f));
    if (ImgResize(m_bitmap, w, h, 0) != IMG_SUCCESS) return;
    const int rw = targetWidth - w, rh = targetHeight - h;
    if (rw > 0 || rh > 0)
      ImgAddBorder(m_bitmap, std::max(0, rw / 2), std::max(0, rh / 2), std::max(0, rw / 2), std::max(0, rh / 2), kWhite);
  }
  PageChanged(true);
}

void CImgViewer::CorrectSize(int W, int H, int dx, int dy, int cw, int ch) {
  if (!HasPage() || W <= 0 || H <= 0) return;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const QRect page(0, 0, static_cast<int>(m_bitmap.Width()), static_cast<int>(m_bitmap.Height()));
    CImgBitmap work = m_bitmap;
    int rc = IMG_SUCCESS;
    // A trim that does not lie inside the page, or a border that would be negative, is not a
    // correction of this page: it stays as it was.
    auto trim = [&](const QRect& r) {
      if (rc == IMG_SUCCESS && !page.contains(r)) rc = IMG_ERR_INVALID_PARAM;
      if (rc == IMG_SUCCESS) rc = ImgTrim(work, r.x(), r.y(), r.width(), r.height());
    };
    auto border = [&](int l, int t, int r, int b) {
      if (rc == IMG_SUCCESS && (l < 0 || t < 0 || r < 0 || b < 0)) rc = IMG_ERR_INVALID_PARAM;
      if (rc == IMG_SUCCESS) rc = ImgAddBorder(work, l, t, r, b, kWhite);
    };
    if (cw >= W && ch >= H) {
      trim(QRect(-dx, -dy, W, H));
    } else if (cw >= W) {
      trim(QRect(-dx, 0, W, ch));
      border(0, dy, 0, H - dy - ch);
    } else if (ch >= H) {
      trim(QRect(0, -dy, cw, H));
      border(dx, 0, W - dx - cw, 0);
    } else {
      border(dx, dy, W - dx - cw, H - dy - ch);
    }
    if (rc != IMG_SUCCESS) return;
    m_bitmap = std::move(work);
    m_renderer.SetPage(&m_bitmap);
  }
  PageChanged(true);
}

// ---------------------------------------------------------------- pixel edits

bool CImgViewer::IsRedBlackImage() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_bitmap.IsAllocated() && m_bitmap.BitsPerPixel() == 8 && ImgIsGrayScale(m_bitmap) == 0;
}

bool CImgViewer::CanProcessImage() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return !(m_bitmap.BitsPerPixel() == 24 || (m_bitmap.BitsPerPixel() == 8 && ImgIsGrayScale(m_bitmap) != 0));
}

bool CImgViewer::CanConvertToBlackWhite() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int bpp = m_bitmap.BitsPerPixel();
  return !(bpp == 1 || bpp == 24 || (bpp == 8 && ImgIsGrayScale(m_bitmap) != 0));
}

bool CImgViewer::CanConvertToWhiteRed() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int bpp = m_bitmap.BitsPerPixel();
  return bpp == 1 || (bpp == 8 && ImgIsGrayScale(m_bitmap) == 0);
}

bool CImgViewer::Despeckle(const QString& helperPath, int level) {
  if (!HasPage()) return false;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!pageedits::DespecklePage(m_bitmap, helperPath, level, GetWorkTempFileName())) return false;
    m_renderer.SetPage(&m_bitmap);
    if (ImgHasRegion(m_bitmap)) BuildBitmapRegion();
  }
  PageChanged(false);
  return true;
}

bool CImgViewer::HatchSelection(int pattern) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!ImgHasRegion(m_bitmap)) return true;
    if (pageedits::HatchPage(m_bitmap, pattern) != IMG_SUCCESS) return false;
  }
  PageChanged(false);
  return true;
}

bool CImgViewer::StampText(int& notFitted, int colour, const QString& filePath) {
  notFitted = 0;
  TextStampResult result;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bitmap.IsAllocated()) return false;
    const TextStampInput input{QDateTime::currentDateTime(), StringPatternRec::FromImage(theAppState().m_patternRecScan)};
    const int resolution = ShownResolution(m_nResolution > 0 ? m_nResolution : m_bitmap.m_nXResolution);
    result = DrawTextStamp(m_bitmap, input, QFileInfo(filePath).fileName(), colour, resolution,
                           [](CImgBitmap& b, int depth, const std::vector<RGBQUAD>* palette) {
                             return ImgColorRes(b, depth, 16, palette);
                           });
    notFitted = result == TextStampResult::NotFitted ? 1 : 0;
    BuildBitmapRegion();
  }
  if (result == TextStampResult::Failed) return false;
  PageChanged(false);
  return true;
}

void CImgViewer::ConvertColours(bool toBlackWhite) {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!ImgHasRegion(m_bitmap)) return;
    if (pageedits::ConvertSelectionColours(m_bitmap, toBlackWhite) != IMG_SUCCESS) return;
  }
  PageChanged(false);
}

void CImgViewer::ConvertToBlackWhite() { ConvertColours(true); }
void CImgViewer::ConvertToWhiteRed() { ConvertColours(false); }
