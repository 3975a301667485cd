// Canvas: page, painting, zoom and scrolling.
#include "viewer/imgviewer.h"

#include "controls/imagingprogress.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/madeitems.h"
#include "settings/appstate.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using namespace imaging;

namespace {
const QColor kBackground(128, 150, 192);
// The focus frame: a 2-pixel line drawn 2 pixels inside the viewport's edge. It lies wholly in
// the band of kFrameBand pixels along the edge.
constexpr int kFrameInset = 2;
constexpr int kFrameWidth = 2;
constexpr int kFrameBand = kFrameInset + kFrameWidth + 1;

int ShiftFor(int range) {
  int n = 0;
  while ((range >> n) > 32767) ++n;
  return n;
}

int MulDiv(int a, int b, int c) { return static_cast<int>(static_cast<int64_t>(a) * b / c); }
}  // namespace

CImgViewer::CImgViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_nDisplayMode = theAppState().m_nDisplayMode ? DISPLAY_MODE_FINE_LINE : DISPLAY_MODE_GRADATION;
  m_renderer.SetPage(&m_bitmap);
}

CImgViewer::~CImgViewer() {
  // what stays keeps its record: a later start removes it
  if (!m_strUndoPath.isEmpty()) (void)RemoveMade(m_strUndoPath);
}

void CImgViewer::Notify(unsigned id, WPARAM w, LPARAM l) {
  if (m_pNotify) SendRegisteredMessage(m_pNotify, id, w, l);
}

IProgressControl* CImgViewer::ScopeBar() const { return m_pProgress; }

// ---------------------------------------------------------------- page

void CImgViewer::ResetPageState() {
  DeleteAllRecords();
  m_dPageRatio = 1.0;
  ImgFreeRegion(m_bitmap);
}

bool CImgViewer::LoadInto(CImgBitmap& target, const QString& path, int page, bool progress) {
  FILEINFO info;
  if (ImgFileInfo(path, info, page) != IMG_SUCCESS) return false;
  std::unique_ptr<CImagingProgress> scope;
  if (progress) scope = std::make_unique<CImagingProgress>(nullptr, static_cast<int>(info.height), false);
  // The reduced copy for much reduced views is made from the rows as they arrive.
  const int flags = CurrentDisplayFlags();
  const RowCallback rows = [this, &target, flags](uint32_t y) {
    m_renderer.PageRowLoaded(target, y, flags);
    return CImagingProgress::LoadProgressCallback(y);
  };
  int rc = ImgLoadFile(path, target, info.bitsPerPixel, 0x43, rows, page);
  if (rc != IMG_SUCCESS && info.bitsPerPixel == 1) rc = ImgLoadFile(path, target, 1, 0xC3, nullptr, page);
  return rc == IMG_SUCCESS;
}

bool CImgViewer::LoadPage() {
  FILEINFO info;
  if (ImgFileInfo(m_strFilePath, info, m_nPage) != IMG_SUCCESS) return false;
  // Loaded beside the old page, so a failure keeps what is shown.
  CImgBitmap loaded;
  if (!LoadInto(loaded, m_strFilePath, m_nPage, true)) return false;
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_nWidth = static_cast<int>(info.width);
  m_nHeight = static_cast<int>(info.height);
  m_nResolution = info.xResolution;
  m_nBitsPerPixel = info.bitsPerPixel;
  m_bitmap = std::move(loaded);
  m_renderer.SetPage(&m_bitmap, true);
  return true;
}

bool CImgViewer::LoadFile(const QString& path, int page) {
  bool ok;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ResetPageState();
    if (path != m_strFilePath) m_strFilePath = path;
    m_nPage = page;
    ok = LoadPage();
  }
  AfterGeometryChange(true);
  if (m_nZoomPercent != 0) {
    m_dZoom = m_nZoomPercent / 100.0;
    const Layout l = ComputeLayout(m_nZoomPercent);
    m_nPosX = std::clamp(m_nPosX, 0, std::max(0, l.sw - l.cw));
    m_nPosY = std::clamp(m_nPosY, 0, std::max(0, l.sh - l.ch));
    ApplyLayout(l, true);
  }
  viewport()->update();
  return ok;
}

bool CImgViewer::SetFromBitmap(const QImage& image) {
  ResetPageState();
  m_dZoom = 1.0;
  m_nZoomPercent = 100;
  m_dPageRatio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
  m_nWidth = qRound(image.width() / m_dPageRatio);
  m_nHeight = qRound(image.height() / m_dPageRatio);
  m_nBitsPerPixel = image.depth() == 1 ? 1 : image.depth() <= 8 ? 8 : 24;
  m_nResolution = 96;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bitmap.Free();
    if (ImgFromQImage(m_bitmap, image.depth() > 8 ? image.convertToFormat(QImage::Format_RGB888) : image) != IMG_SUCCESS)
      return false;
    m_bitmap.m_nXResolution = m_bitmap.m_nYResolution = 96;
    m_renderer.SetPage(&m_bitmap);
  }
  m_nPosX = m_nPosY = 0;
  UpdateScrollBars();
  viewport()->update();
  return true;
}

void CImgViewer::FreePage() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ResetPageState();
  m_bitmap.Free();
  m_renderer.SetPage(&m_bitmap);
  viewport()->update();
}

// ---------------------------------------------------------------- geometry

QSize CImgViewer::GetDisplayedSize() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!m_bitmap.IsAllocated()) return QSize(0, 0);
  const QSize shown = ShownPageSize(m_bitmap);
  if (m_dPageRatio == 1.0) return shown;
  return QSize(qRound(shown.width() / m_dPageRatio), qRound(shown.height() / m_dPageRatio));
}

QSize CImgViewer::ScaledSize() const {
  const QSize shown = GetDisplayedSize();
  return QSize(static_cast<int>(shown.width() * m_dZoom), static_cast<int>(shown.height() * m_dZoom));
}

int CImgViewer::BarExtent() const { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

QSize CImgViewer::FullClientSize() const {
  // The viewport plus the bars that show now: the room the page could have without bars.
  QSize s = viewport()->size();
  if (m_bVertBar) s.rwidth() += BarExtent();
  if (m_bHorzBar) s.rheight() += BarExtent();
  return s;
}

CImgViewer::Layout CImgViewer::ComputeLayout(int percent) const {
  Layout l;
  const QSize shown = GetDisplayedSize();
  l.sw = MulDiv(shown.width(), percent, 100);
  l.sh = MulDiv(shown.height(), percent, 100);
  const QSize full = FullClientSize();
  l.cw = full.width();
  l.ch = full.height();
  const int bar = BarExtent();
  if (l.cw < l.sw) {
    l.ch -= bar;
    l.hbar = true;
    if (l.ch < l.sh) l.cw -= bar, l.vbar = true;
  } else if (l.ch < l.sh) {
    l.cw -= bar;
    l.vbar = true;
    if (l.cw < l.sw) l.ch -= bar, l.hbar = true;
  }
  return l;
}

void CImgViewer::ApplyLayout(const Layout& l, bool setPositions) {
  m_nRangeX = std::max(0, l.sw - l.cw);
  m_nRangeY = std::max(0, l.sh - l.ch);
  m_nLineX = std::max(1, l.cw / 10);
  m_nLineY = std::max(1, l.ch / 10);
  m_nShiftX = ShiftFor(m_nRangeX);
  m_nShiftY = ShiftFor(m_nRangeY);
  m_nClientW = l.cw;
  m_nClientH = l.ch;
  m_nPosX = std::clamp(m_nPosX, 0, m_nRangeX);
  m_nPosY = std::clamp(m_nPosY, 0, m_nRangeY);
  m_bHorzBar = m_nRangeX > 0;
  m_bVertBar = m_nRangeY > 0;
  m_bSettingBars = true;
  setHorizontalScrollBarPolicy(m_bHorzBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(m_bVertBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  QScrollBar* h = horizontalScrollBar();
  QScrollBar* v = verticalScrollBar();
  h->setRange(0, m_nRangeX >> m_nShiftX);
  h->setSingleStep(std::max(1, m_nLineX >> m_nShiftX));
  h->setPageStep(std::max(1, std::max(m_nLineX, l.cw - m_nLineX) >> m_nShiftX));
  v->setRange(0, m_nRangeY >> m_nShiftY);
  v->setSingleStep(std::max(1, m_nLineY >> m_nShiftY));
  v->setPageStep(std::max(1, std::max(m_nLineY, l.ch - m_nLineY) >> m_nShiftY));
  if (setPositions) {
    h->setValue(m_nPosX >> m_nShiftX);
    v->setValue(m_nPosY >> m_nShiftY);
  }
  m_bSettingBars = false;
}

void CImgViewer::UpdateScrollBars() { ApplyLayout(ComputeLayout(m_nZoomPercent), true); }

void CImgViewer::FitToWindow() {
  const QSize shown = GetDisplayedSize();
  m_nPosX = m_nPosY = 0;
  ApplyLayout(ComputeLayout(0), true);
  if (!shown.isEmpty()) {
    const QSize c = FullClientSize();
    m_dZoom = std::min(double(c.width()) / shown.width(), double(c.height()) / shown.height());
  }
  viewport()->update();
}

void CImgViewer::AfterGeometryChange(bool refit) {
  if (m_nZoomPercent == 0) {
    if (refit) FitToWindow();
  } else {
    UpdateScrollBars();
  }
  viewport()->update();
}

void CImgViewer::SetZoom(int percent, bool keepPosition) {
  if (percent == m_nZoomPercent) return;
  const Layout old = ComputeLayout(m_nZoomPercent == 0 ? 0 : m_nZoomPercent);
  const int oldRangeX = std::max(0, old.sw - old.cw), oldRangeY = std::max(0, old.sh - old.ch);
  m_nZoomPercent = percent;
  if (percent == 0) {
    FitToWindow();
    return;
  }
  m_dZoom = percent / 100.0;
  const Layout l = ComputeLayout(percent);
  const int rangeX = std::max(0, l.sw - l.cw), rangeY = std::max(0, l.sh - l.ch);
  if (!keepPosition) {
    m_nPosX = oldRangeX > 0 ? static_cast<int>(double(m_nPosX) / oldRangeX * rangeX) : rangeX / 2;
    m_nPosY = oldRangeY > 0 ? static_cast<int>(double(m_nPosY) / oldRangeY * rangeY) : rangeY / 2;
  }
  ApplyLayout(l, !keepPosition);
  viewport()->update();
}

void CImgViewer::ZoomToRect(const QRect& rect) {
  const QRect client = rect.normalized().intersected(QRect(QPoint(0, 0), viewport()->size()));
  if (client.isEmpty() || !HasPage()) return;
  const QRect page = ClientToImage(client);
  const int availW = std::max(1, viewport()->width()), availH = std::max(1, viewport()->height());
  double ratio = m_dZoom * std::min(double(availH) / std::max(1, page.height()), double(availW) / std::max(1, page.width()));
  ratio = std::min(ratio, 1.0);
  SetZoom(std::max(1, static_cast<int>(ratio * 100)), true);
  const QPoint centre = page.center();
  int x = static_cast<int>(ratio * centre.x()) - viewport()->width() / 2;
  int y = static_cast<int>(ratio * centre.y()) - viewport()->height() / 2;
  ScrollTo(x, y);
  viewport()->update();
  Notify(WM_IMGVIEW_CHANGEVIEWAREA, 0, m_nZoomPercent);
}

QPoint CImgViewer::ClientToImage(const QPoint& p) const {
  return QPoint(static_cast<int>((p.x() + m_nPosX) / m_dZoom), static_cast<int>((p.y() + m_nPosY) / m_dZoom));
}

QRect CImgViewer::ClientToImage(const QRect& r) const {
  return QRect(ClientToImage(r.topLeft()), ClientToImage(r.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
}

QRect CImgViewer::GetVisibleImageRect() const {
  const QSize shown = GetDisplayedSize();
  if (m_nZoomPercent == 0) return QRect(QPoint(0, 0), shown);
  const int sw = static_cast<int>(shown.width() * m_dZoom), sh = static_cast<int>(shown.height() * m_dZoom);
  if (sw <= 0 || sh <= 0) return QRect();
  const int w = std::min(shown.width(), static_cast<int>(double(viewport()->width()) / sw * shown.width()));
  const int h = std::min(shown.height(), static_cast<int>(double(viewport()->height()) / sh * shown.height()));
  return QRect(static_cast<int>(m_nPosX / m_dZoom), static_cast<int>(m_nPosY / m_dZoom), w, h);
}

void CImgViewer::ScrollTo(int x, int y) {
  x = std::clamp(x, 0, m_nRangeX);
  y = std::clamp(y, 0, m_nRangeY);
  const int dx = m_nPosX - x, dy = m_nPosY - y;
  if (dx == 0 && dy == 0) return;
  m_nPosX = x;
  m_nPosY = y;
  m_bSettingBars = true;
  horizontalScrollBar()->setValue(m_nPosX >> m_nShiftX);
  verticalScrollBar()->setValue(m_nPosY >> m_nShiftY);
  m_bSettingBars = false;
  ScrollViewport(dx, dy);
}

void CImgViewer::ScrollViewport(int dx, int dy) {
  // Only the strip that comes into view is painted anew: the painted pixels move with the page.
  // The focus frame stays at the edge, so the band it is drawn in is painted again both where
  // it is and where its moved copy landed.
  viewport()->scroll(dx, dy);
  const QRect all = viewport()->rect();
  const QRegion band = QRegion(all) - QRegion(all.adjusted(kFrameBand, kFrameBand, -kFrameBand, -kFrameBand));
  viewport()->update(band | band.translated(dx, dy));
}

// ---------------------------------------------------------------- events

void CImgViewer::scrollContentsBy(int, int) {
  if (m_bSettingBars) return;
  // The operator moved a bar: it counts in units of 2^shift pixels.
  int x = horizontalScrollBar()->value() << m_nShiftX;
  int y = verticalScrollBar()->value() << m_nShiftY;
  if (horizontalScrollBar()->value() == horizontalScrollBar()->maximum()) x = m_nRangeX;
  if (verticalScrollBar()->value() == verticalScrollBar()->maximum()) y = m_nRangeY;
  x = std::clamp(x, 0, m_nRangeX);
  y = std::clamp(y, 0, m_nRangeY);
  const int dx = m_nPosX - x, dy = m_nPosY - y;
  m_nPosX = x;
  m_nPosY = y;
  if (dx || dy) ScrollViewport(dx, dy);
  Notify(WM_IMGVIEW_SCROLLBY);
}

void CImgViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (m_bSettingBars) return;
  if (m_nZoomPercent == 0) {
    FitToWindow();
  } else {
    ApplyLayout(ComputeLayout(m_nZoomPercent), true);
  }
}

void CImgViewer::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  if (event->modifiers() & Qt::ControlModifier) {
    const int current = m_nZoomPercent == 0 ? static_cast<int>(m_dZoom * 100) : m_nZoomPercent;
    const int next = delta > 0 ? std::min(current + 5, 100) : std::max(current - 5, 1);
    SetZoom(next, false);
    if (!m_bHorzBar && !m_bVertBar) SetZoom(0, false);
    Notify(WM_IMGVIEW_CHANGEVIEWAREA, 0, m_nZoomPercent);
    event->accept();
    return;
  }
  if (m_nZoomPercent != 0) {
    if ((event->modifiers() & Qt::ShiftModifier) && m_bHorzBar) {
      ScrollTo(m_nPosX - delta, m_nPosY);
      Notify(WM_IMGVIEW_SCROLLBY);
      event->accept();
      return;
    }
    if (!(event->modifiers() & Qt::ShiftModifier) && m_bVertBar) {
      ScrollTo(m_nPosX, m_nPosY - delta);
      Notify(WM_IMGVIEW_SCROLLBY);
      event->accept();
      return;
    }
  }
  event->ignore();
}

void CImgViewer::paintEvent(QPaintEvent* event) {
  if (!m_bFirstPaint) {
    m_nTimer = startTimer(500);
    m_bFirstPaint = 1;
  }
  // Painted even while the scanner transfers a sheet: the preview's page is what the operator
  // decides on while further sheets are read ahead, and a skipped paint leaves the viewport
  // unpainted until something else asks for a repaint. Only the optional prefetch waits.
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  QPainter p(viewport());
  const QRect clip = event->rect();
  p.fillRect(clip, kBackground);
  if (m_bitmap.IsAllocated()) {
    m_nPaintFlags = CurrentDisplayFlags();
    m_renderer.Paint(p, ScaledSize(), QPoint(-m_nPosX, -m_nPosY), clip, m_nPaintFlags, viewport()->devicePixelRatioF());
    SchedulePrefetch();
  }
  DrawSelections(p);
  // A frame inside the edge while the page has the keyboard focus, as any control shows it.
  if (hasFocus()) {
    p.setPen(QPen(palette().color(QPalette::Highlight), kFrameWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(viewport()->rect()).adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset));
  }
}

void CImgViewer::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void CImgViewer::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

int CImgViewer::CurrentDisplayFlags() const {
  bool highRes = false;
  const CAppState& app = theAppState();
  switch (m_nHostKind) {
    case HOST_PREVIEW: highRes = app.m_bDisplayHighResPreview; break;
    case HOST_FILERENAME: highRes = app.m_bDisplayHighResFileRename; break;
    case HOST_CHECKOUT: highRes = app.m_bDisplayHighResCheckout; break;
    default: break;
  }
  return DisplayFlagsOf(m_nDisplayMode, highRes);
}

void CImgViewer::SchedulePrefetch() {
  if (m_bPrefetchScheduled) return;
  m_bPrefetchScheduled = true;
  // A few tiles per turn of the event loop, so input is never kept waiting.
  QTimer::singleShot(0, this, [this] {
    m_bPrefetchScheduled = false;
    if (theAppState().m_bDeviceBusy.load()) return;
    std::unique_lock<std::recursive_mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock() || !m_bitmap.IsAllocated()) return;
    if (m_renderer.Prefetch(ScaledSize(), QPoint(-m_nPosX, -m_nPosY), viewport()->rect(), m_nPaintFlags, 2,
                            viewport()->devicePixelRatioF()))
      SchedulePrefetch();
  });
}
