#include "editor/kl5thumb.h"

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryFile>
#include <algorithm>

#include "controls/imagingprogress.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/madeitems.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "viewer/viewerresources.h"

using namespace imaging;

const QColor CKL5Thumb::kBackground(0x80, 0x96, 0xC0);

CThumbFit FitThumbRect(int w, int h, int cw, int ch) {
  CThumbFit fit;
  if (w <= 0 || h <= 0) return fit;
  const double aspect = double(w) / h;
  int dw, dh;
  if (w > h) {
    dh = std::max(1, static_cast<int>(cw / aspect + 0.5));
    if (dh > ch) {
      dh = ch;
      dw = static_cast<int>(int64_t(w) * ch / h);
      fit.offsetY = 1;
      fit.offsetX = cw / 2 - dw / 2 + 1;
    } else {
      dw = cw;
      fit.offsetY = ch / 2 - dh / 2 + 1;
      fit.offsetX = 1;
    }
  } else {
    dw = std::max(1, static_cast<int>(int64_t(w) * ch / h));
    dh = ch;
    if (dw > cw) {
      dw = cw;
      dh = static_cast<int>(cw / aspect + 0.5);
      fit.offsetY = ch / 2 - dh / 2 + 1;
      fit.offsetX = 1;
    } else {
      fit.offsetY = 1;
      fit.offsetX = cw / 2 - dw / 2 + 1;
    }
  }
  fit.draw = QRect(fit.offsetX, fit.offsetY, dw, dh - (dw <= dh ? 1 : 0));
  return fit;
}

CKL5Thumb::CKL5Thumb(IThumbCellOwner* owner, QWidget* parent) : QWidget(parent), m_pOwner(owner) {
  // Painted whole every time: no background erase, so cells do not flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
}

CKL5Thumb::~CKL5Thumb() { DropCache(); }

void CKL5Thumb::DropCache() {
  m_thumbImage = QImage();
  // what stays keeps its record: a later start removes it
  if (!m_strCacheFile.isEmpty()) (void)RemoveMade(m_strCacheFile);
  m_strCacheFile.clear();
}

QSize CKL5Thumb::ReducedSize(int width, int height, double& reduction) {
  reduction = 1.0;
  while (width >= 512 && height >= 512) {
    width /= 2;
    height /= 2;
    reduction *= 2;
  }
  return QSize(width, height);
}

int CKL5Thumb::LoadThumbnail(const QString& path, int page) {
  DropCache();
  FILEINFO info;
  CImgBitmap reduced;
  bool loaded = false;
  if (ImgFileInfo(path, info, page) == IMG_SUCCESS) {
    const QSize size = ReducedSize(int(info.width), int(info.height), m_dReduction);
    // The page is read straight at the reduced size; it is never held whole.
    CImagingProgress scope(nullptr, static_cast<int>(info.height), false);
    // The high-resolution setting chooses averaging over sampling for grey and colour pages.
    loaded = ImgLoadScaled(path, reduced, std::max(1, size.width()), std::max(1, size.height()), page,
                           theAppState().m_bDisplayHighResThumb != 0) == IMG_SUCCESS;
  }
  if (!loaded) {
    update();
    return 1;
  }
  const QString folder = GetTempWorkDirectory() + QStringLiteral("thumbs");
  QDir().mkpath(folder);
  // Created exclusively: two cells, or two programs, never share a cache file.
  QTemporaryFile file(folder + QStringLiteral("/thumbXXXXXX.bmp"));
  file.setAutoRemove(false);
  int result = 1;
  if (file.open()) {
    m_strCacheFile = file.fileName();
    if (ImgToQImage(reduced).save(&file, "BMP")) result = 0;
    file.close();
  }
  update();
  return result;
}

void CKL5Thumb::FitThumbnailImage(const QImage& image) {
  m_rcImage = QRect(0, 0, image.width(), image.height());
  const CThumbFit fit = FitThumbRect(image.width(), image.height(), width(), height());
  if (fit.draw.isNull()) return;
  m_nOffsetX = fit.offsetX;
  m_nOffsetY = fit.offsetY;
  m_rcDraw = fit.draw;
  const int dh = fit.draw.width() <= fit.draw.height() ? fit.draw.height() + 1 : fit.draw.height();
  // Scaled to the screen's own pixels: on a scaled screen a copy made at widget pixels would be
  // stretched again when drawn.
  const qreal ratio = devicePixelRatioF();
  m_thumbImage = image.scaled(qRound(fit.draw.width() * ratio), qRound(dh * ratio), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
  m_thumbImage.setDevicePixelRatio(ratio);
}

QRect CKL5Thumb::MapPageRectToThumb(const QRect& pageRect) {
  if (m_rcImage.isEmpty() || m_rcDraw.isEmpty()) return m_rcVisibleArea = QRect();
  double ratio = double(m_rcDraw.width()) / m_rcImage.width();
  if (m_rcDraw.width() < m_rcDraw.height()) ratio = double(m_rcDraw.height()) / m_rcImage.height();
  ratio /= m_dReduction;
  auto map = [ratio](int v) { return static_cast<int>(v * ratio + 0.5); };
  // Right and bottom as exclusive edges, as the page rectangle gives them.
  const int left = map(pageRect.left()), top = map(pageRect.top());
  const int right = map(pageRect.left() + pageRect.width()), bottom = map(pageRect.top() + pageRect.height());
  m_rcVisibleArea = QRect(left, top, right - left, bottom - top).translated(m_nOffsetX, m_nOffsetY);
  return m_rcVisibleArea;
}

void CKL5Thumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  if (m_strCacheFile.isEmpty()) {
    p.drawImage(QPoint(width() - 40, height() - 40), ViewerIcon400());
    return;
  }
  // Fitted again when the cell moved to a screen of another scale.
  if (m_thumbImage.isNull() || m_thumbImage.devicePixelRatio() != devicePixelRatioF()) {
    const QImage file(m_strCacheFile);
    m_nOffsetX = m_nOffsetY = 1;
    if (!file.isNull()) FitThumbnailImage(file);
  }
  if (!m_thumbImage.isNull()) {
    p.fillRect(QRectF(QPointF(m_nOffsetX, m_nOffsetY), m_thumbImage.deviceIndependentSize()), Qt::white);
    p.drawImage(QPoint(m_nOffsetX, m_nOffsetY), m_thumbImage);
  }
  if (m_pOwner) m_pOwner->OnThumbPaint(m_nId, p);
}

void CKL5Thumb::mousePressEvent(QMouseEvent* event) {
  // Right-button down has no meaning in the list; the release is what it answers.
  if (event->button() == Qt::LeftButton && m_pOwner)
    m_pOwner->OnThumbLButtonDown(m_nId, event->position().toPoint(), event->modifiers());
}

void CKL5Thumb::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pOwner) return;
  if (event->button() == Qt::LeftButton) m_pOwner->OnThumbLButtonUp(m_nId, event->position().toPoint());
  else if (event->button() == Qt::RightButton) m_pOwner->OnThumbRButtonUp(m_nId, event->position().toPoint());
}

void CKL5Thumb::mouseMoveEvent(QMouseEvent* event) {
  if (m_pOwner) m_pOwner->OnThumbMouseMove(m_nId, event->position().toPoint(), event->buttons());
}
