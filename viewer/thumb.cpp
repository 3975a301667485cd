#include "viewer/thumb.h"

#include "controls/imagingprogress.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/pagerender.h"
#include "platform/madeitems.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "viewer/thumbnailview.h"
#include "viewer/viewerresources.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryFile>
#include <QTransform>

using namespace imaging;

CThumb::CThumb(CThumbnailView* strip, int cellId, int hostKind, QWidget* parent)
    : QWidget(parent), m_pStrip(strip), m_nHostKind(hostKind), m_nCellId(cellId) {
  setObjectName(QString::number(cellId));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

CThumb::~CThumb() {
  // what stays keeps its record: a later start removes it
  if (!m_strCacheFile.isEmpty()) (void)RemoveMade(m_strCacheFile);
}

QImage CThumb::MakeThumbnailImage(const QString& path, int page, int hostKind, double* reduction) {
  // Thumbnails are made one after another: the buffers of the last one are kept per thread and
  // reused, because fresh memory costs a fault per memory page. Large ones are not kept.
  constexpr uint64_t kKeptBytes = 8u << 20;
  thread_local CImgBitmap t_bitmap;
  thread_local QImage t_image;
  FILEINFO info;
  if (ImgFileInfo(path, info, page) != IMG_SUCCESS) return QImage();
  uint32_t w = info.width, h = info.height;
  double factor = 1;
  while (w > 1023 && h > 1023) {
    factor *= 2;
    w /= 2;
    h /= 2;
  }
  if (reduction) *reduction = factor;
  {
    CImagingProgress scope(nullptr, static_cast<int>(info.height), false);
    const CAppState& app = theAppState();
    const bool highRes = hostKind == 1   ? app.m_bDisplayHighResFileRenameThumb != 0
                         : hostKind == 2 ? app.m_bDisplayHighResCheckoutThumb != 0
                                         : false;
    if (ImgLoadScaled(path, t_bitmap, w, h, page, highRes) != IMG_SUCCESS) return QImage();
  }
  QImage result;
  if (t_bitmap.m_nViewPerspective >= 5 && t_bitmap.m_nViewPerspective <= 8) {
    // The cache holds the page as it is shown: quarter-turned orientations are turned here.
    const QSize shown = ShownPageSize(t_bitmap);
    result = RenderShown(t_bitmap, QRect(QPoint(0, 0), shown), shown, DISPLAY_GRAY_SCALE);
  } else {
    ImgToQImage(t_bitmap, t_image);
    result = t_image;
  }
  if (t_bitmap.DataSize() > kKeptBytes) {
    t_bitmap.Free();
    t_image = QImage();
  }
  return result;
}

int CThumb::BuildThumbFile(const QString& path, int page) {
  DropFitted();
  // what stays keeps its record: a later start removes it
  if (!m_strCacheFile.isEmpty()) (void)RemoveMade(m_strCacheFile);
  m_strCacheFile.clear();
  const QImage image = MakeThumbnailImage(path, page, m_nHostKind, &m_dReduction);
  if (image.isNull()) return 1;
  const QString folder = GetTempWorkDirectory() + QStringLiteral("thumbs");
  QDir().mkpath(folder);
  // Each cell's file is created exclusively, so two cells (or two programs) never share one.
  QTemporaryFile file(folder + QStringLiteral("/thumbXXXXXX.bmp"));
  file.setAutoRemove(false);
  if (!file.open()) return 1;
  if (!image.save(&file, "BMP")) {
    (void)RemoveMade(file.fileName());  // what stays keeps its record: a later start removes it
    return 1;
  }
  file.close();
  m_strCacheFile = file.fileName();
  m_cacheSize = image.size();
  update();
  return 0;
}

void CThumb::RotateThumb(int degrees) {
  m_nTurn = (m_nTurn + degrees) % 360;
  DropFitted();
  update();
}

void CThumb::FitThumbImage(const QImage& file) {
  int W = file.width(), H = file.height();
  if (m_nTurn == 90 || m_nTurn == 270) std::swap(W, H);
  if (W == 0 || H == 0) return;
  m_rcImage = QRect(0, 0, W, H);
  const int cw = width(), ch = height();
  int w, h, top, left;
  if (W > H) {
    const int dh = std::max(1, static_cast<int>(double(cw) * H / W + 0.5));
    if (ch < dh) {
      w = ch * W / H, h = ch, top = 1, left = cw / 2 - w / 2 + 1;
    } else {
      w = cw, h = dh, top = ch / 2 - dh / 2 + 1, left = 1;
    }
  } else {
    const int ww = std::max(1, ch * W / H);
    if (cw < ww) {
      const int dh = static_cast<int>(double(cw) * H / W + 0.5);
      w = cw, h = dh, top = ch / 2 - dh / 2 + 1, left = 1;
    } else {
      w = ww, h = ch, top = 1, left = cw / 2 - ww / 2 + 1;
    }
  }
  m_rcDrawn = QRect(left, top, w, h - (h >= w ? 1 : 0));
  m_nTop = top;
  m_nLeft = left;
  // Scaled to the screen's own pixels: on a scaled screen a copy made at widget pixels would be
  // stretched again when drawn.
  const qreal ratio = devicePixelRatioF();
  const int dw = qRound(w * ratio), dh = qRound(h * ratio);
  QImage scaled = (m_nTurn == 90 || m_nTurn == 270) ? file.scaled(dh, dw, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                                    : file.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (m_nTurn) scaled = scaled.transformed(QTransform().rotate(m_nTurn));
  scaled.setDevicePixelRatio(ratio);
  m_fitted = scaled;
}

QRect CThumb::MapImageRectToCell(const QRect& rect) {
  if (m_rcImage.isEmpty()) return QRect();
  double s = m_rcDrawn.width() < m_rcDrawn.height() ? double(m_rcDrawn.height()) / m_rcImage.height()
                                                    : double(m_rcDrawn.width()) / m_rcImage.width();
  s /= m_dReduction;
  auto map = [s](int c) { return static_cast<int>(s * c + 0.5); };
  m_rcFrame = QRect(QPoint(map(rect.left()), map(rect.top())), QPoint(map(rect.right() + 1) - 1, map(rect.bottom() + 1) - 1))
                  .translated(m_nLeft, m_nTop);
  return m_rcFrame;
}

void CThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(128, 150, 192));
  if (m_strCacheFile.isEmpty()) {
    p.drawImage(QPoint(width() - 40, height() - 40), ViewerIcon400());
    return;
  }
  // Fitted again when the cell moved to a screen of another scale.
  if (m_fitted.isNull() || m_fitted.devicePixelRatio() != devicePixelRatioF()) {
    const QImage file(m_strCacheFile);
    if (!file.isNull()) FitThumbImage(file);
  }
  if (!m_fitted.isNull()) {
    p.fillRect(QRectF(QPointF(m_nLeft, m_nTop), m_fitted.deviceIndependentSize()), Qt::white);
    p.drawImage(QPoint(m_nLeft, m_nTop), m_fitted);
  }
  if (m_pStrip) m_pStrip->OnThumbPaint(m_nCellId, p);
}

void CThumb::mousePressEvent(QMouseEvent* event) {
  if (!m_pStrip) return;
  if (event->button() == Qt::LeftButton) m_pStrip->OnThumbLButtonDown(m_nCellId, event->position().toPoint(), event->modifiers());
}

void CThumb::mouseMoveEvent(QMouseEvent* event) {
  if (m_pStrip) m_pStrip->OnThumbMouseMove(m_nCellId, event->position().toPoint());
}

void CThumb::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pStrip) return;
  if (event->button() == Qt::LeftButton) m_pStrip->OnThumbLButtonUp(m_nCellId, event->position().toPoint());
  if (event->button() == Qt::RightButton) m_pStrip->OnThumbRButtonUp(m_nCellId, event->globalPosition().toPoint());
}
