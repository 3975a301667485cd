// Canvas: selection records, mouse tools, outlines and cursors.
#include "viewer/imgviewer.h"

#include <QContextMenuEvent>

#include "imagefiles/imaging/imgops.h"
#include "viewer/viewerresources.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace imaging;

void CImgViewer::DeleteAllRecords() { m_records.clear(); }

bool CImgViewer::HasRegion() const {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return ImgHasRegion(m_bitmap);
}

void CImgViewer::BuildBitmapRegion() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  ImgFreeRegion(m_bitmap);
  if (!m_bitmap.IsAllocated()) return;
  for (const auto& rec : m_records) {
    const int mode = !ImgHasRegion(m_bitmap) ? RGN_SET : rec->add ? RGN_OR : RGN_ANDNOT;
    if (rec->kind == rgnRec::KIND_RECT) {
      const QRect r = rec->NormalizedRect();
      if (!r.isEmpty()) ImgSetRectRegion(m_bitmap, r, mode);
    } else if (rec->points.size() > 3) {
      const std::vector<QPoint> pts = rec->OutlinePoints();
      ImgSetPolygonRegion(m_bitmap, QPolygon(QList<QPoint>(pts.begin(), pts.end())), mode);
    }
  }
}

void CImgViewer::SelectAll() {
  DeleteAllRecords();
  const QSize shown = GetDisplayedSize();
  auto rec = std::make_unique<rgnRec>();
  rec->right = shown.width();
  rec->bottom = shown.height();
  m_records.push_back(std::move(rec));
  BuildBitmapRegion();
  viewport()->update();
}

void CImgViewer::StartDeskewLine() {
  m_nLineMode = LINE_WAITING;
  m_line = QLine();
}

void CImgViewer::CancelDeskewLine() {
  m_nLineMode = LINE_OFF;
  m_line = QLine();
  viewport()->update();
}

QRect CImgViewer::ScaledRect(const QRect& page) const {
  return QRect(QPoint(static_cast<int>(page.left() * m_dZoom), static_cast<int>(page.top() * m_dZoom)),
               QPoint(static_cast<int>((page.right() + 1) * m_dZoom) - 1, static_cast<int>((page.bottom() + 1) * m_dZoom) - 1))
      .translated(-m_nPosX, -m_nPosY);
}

QPolygon CImgViewer::ScaledPolygon(const rgnRec& r) const {
  QPolygon poly;
  for (const QPoint& p : r.points)
    if (p != rgnRec::kEndMarker)
      poly << QPoint(static_cast<int>(p.x() * m_dZoom) - m_nPosX, static_cast<int>(p.y() * m_dZoom) - m_nPosY);
  return poly;
}

void CImgViewer::DrawSelections(QPainter& p) {
  const QSize shown = GetDisplayedSize();
  const QRect pageArea = ScaledRect(QRect(QPoint(0, 0), shown));
  QRegion region;
  for (const auto& rec : m_records) {
    if (rec->kind == rgnRec::KIND_RECT) {
      const QRect r = rec->NormalizedRect();
      if (r.isEmpty()) continue;
      const QRegion part(ScaledRect(r).intersected(pageArea));
      region = rec->add ? region.united(part) : region.subtracted(part);
    } else if (rec->points.size() > 1) {
      const QPolygon poly = ScaledPolygon(*rec);
      if (!rec->IsClosed()) {
        p.save();
        p.setPen(QPen(QColor(0, 0, 255), 1, Qt::DotLine));
        p.setBackground(Qt::white);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.drawPolyline(poly);
        p.restore();
      } else {
        const QRegion part(poly, Qt::WindingFill);
        region = rec->add ? region.united(part) : region.subtracted(part);
      }
    }
  }
  region = region.intersected(pageArea);
  if (!region.isEmpty()) {
    // The marching outline: a dashed pattern whose origin moves with the phase.
    QPainterPath path;
    path.addRegion(region);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen white(Qt::white, 1);
    p.setPen(white);
    p.drawPath(path.simplified());
    QPen dash(Qt::black, 1, Qt::CustomDashLine);
    dash.setDashPattern({4, 4});
    dash.setDashOffset(m_nPhase);
    p.setPen(dash);
    p.drawPath(path.simplified());
    p.restore();
  }
  if (DeskewLineShown(m_line)) {
    p.save();
    p.setPen(QPen(QColor(0, 0, 255), 1));
    auto map = [&](const QPoint& q) {
      return QPoint(static_cast<int>(q.x() * m_dZoom) - m_nPosX, static_cast<int>(q.y() * m_dZoom) - m_nPosY);
    };
    p.drawLine(map(m_line.p1()), map(m_line.p2()));
    p.restore();
  }
  if (m_bZoomRectMode && m_bDragging) DrawTrackerRect(p, m_rcZoom);
}

void CImgViewer::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_nTimer) return QAbstractScrollArea::timerEvent(event);
  if (m_bZoomRectMode) return;
  m_nPhase = m_nPhase >= 7 ? 0 : m_nPhase + 1;
  if (QApplication::mouseButtons() & Qt::LeftButton) return;
  if (!HasRegion()) return;
  QRegion dirty;
  for (const auto& rec : m_records) {
    if (rec->kind == rgnRec::KIND_RECT)
      dirty += ScaledRect(rec->NormalizedRect()).adjusted(-2, -2, 2, 2);
    else if (rec->points.size() > 1)
      dirty += ScaledPolygon(*rec).boundingRect().adjusted(-2, -2, 2, 2);
  }
  viewport()->update(dirty);
}

// ---------------------------------------------------------------- mouse

void CImgViewer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const QPoint pt = event->position().toPoint();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (m_nLineMode == LINE_FOLLOWING) return;
  if (m_nLineMode == LINE_WAITING) return;  // the release sets the line's start
  if (m_bZoomRectMode) {
    m_bDragging = true;
    m_rcZoom = QRect(pt, pt);
  } else if (m_nTool == TOOL_HAND) {
    m_bDragging = true;
    m_nCursorId = 317;
    viewport()->setCursor(ViewerCursor(317));
    m_ptAnchor = pt;
  } else if (m_nTool == TOOL_RECT || m_nTool == TOOL_FREEFORM) {
    m_bDragging = true;
    const QPoint p = ClientToImage(pt);
    const bool keep = mods & (Qt::ShiftModifier | Qt::ControlModifier);
    if (!keep) DeleteAllRecords();
    auto rec = std::make_unique<rgnRec>();
    // The first record always adds: there is nothing to cut from.
    rec->add = (mods & Qt::ControlModifier) && !m_records.empty() ? 0 : 1;
    if (m_nTool == TOOL_RECT) {
      rec->kind = rgnRec::KIND_RECT;
      rec->left = rec->right = p.x();
      rec->top = rec->bottom = p.y();
    } else {
      rec->kind = rgnRec::KIND_FREEFORM;
      rec->points.push_back(p);
    }
    m_records.push_back(std::move(rec));
    viewport()->update();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ImgFreeRegion(m_bitmap);
  }
  event->accept();
}

void CImgViewer::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  if (m_nLineMode == LINE_FOLLOWING) {
    m_line.setP2(ClientToImage(pt));
    viewport()->update();
    return;
  }
  if (m_nLineMode == LINE_WAITING) {
    viewport()->update();
    return;
  }
  UpdateCursor(event->modifiers());
  if (!m_bDragging) return;
  if (m_bZoomRectMode) {
    m_rcZoom.setBottomRight(pt);
    viewport()->update();
  } else if (m_nTool == TOOL_HAND) {
    if (m_nZoomPercent == 0) return;
    const QSize shown = GetDisplayedSize();
    const int sw = m_nZoomPercent * shown.width() / 100, sh = m_nZoomPercent * shown.height() / 100;
    int x = std::clamp(m_ptAnchor.x() + m_nPosX - pt.x(), 0, m_nRangeX);
    int y = std::clamp(m_ptAnchor.y() + m_nPosY - pt.y(), 0, m_nRangeY);
    if (viewport()->height() >= sh) y = m_nPosY;
    if (viewport()->width() >= sw) x = m_nPosX;
    ScrollTo(x, y);
    m_ptAnchor = pt;
    Notify(WM_IMGVIEW_SCROLLBY);
  } else if (!m_records.empty()) {
    rgnRec& rec = *m_records.back();
    const QPoint p = ClientToImage(pt);
    if (m_nTool == TOOL_RECT && rec.kind == rgnRec::KIND_RECT) {
      rec.right = p.x();
      rec.bottom = p.y();
    } else if (m_nTool == TOOL_FREEFORM && rec.kind == rgnRec::KIND_FREEFORM) {
      rec.points.push_back(p);
    }
    viewport()->update();
  }
}

QPoint CImgViewer::KeyboardMenuPoint() const {
  const QRect client = viewport()->rect();
  QRect selection;
  for (const auto& rec : m_records) {
    if (rec->kind == rgnRec::KIND_RECT) {
      if (const QRect r = rec->NormalizedRect(); !r.isEmpty()) selection |= ScaledRect(r);
    } else {
      selection |= ScaledPolygon(*rec).boundingRect();
    }
  }
  if (const QRect inSight = selection & client; !inSight.isEmpty()) return inSight.center();
  return client.center();
}

void CImgViewer::contextMenuEvent(QContextMenuEvent* event) {
  // The mouse asks on the right button's release; this is the Menu key or Shift+F10.
  if (event->reason() != QContextMenuEvent::Keyboard) return event->ignore();
  event->accept();
  Notify(WM_IMGVIEW_RBUTTONUP, 1);
}

void CImgViewer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    Notify(WM_IMGVIEW_RBUTTONUP);
    return QAbstractScrollArea::mouseReleaseEvent(event);
  }
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  const QPoint pt = event->position().toPoint();
  const QPoint p = ClientToImage(pt);
  if (m_nLineMode == LINE_FOLLOWING) {
    m_line.setP2(p);
    viewport()->update();
    QMenu* menu = ViewerMenu(319, this);
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { Q_EMIT lineMenuCommand(a->data().toInt()); });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPosition().toPoint());
    return;
  }
  if (m_nLineMode == LINE_WAITING) {
    m_nLineMode = LINE_FOLLOWING;
    m_line = QLine(p, p);
    viewport()->update();
    return;
  }
  if (m_bZoomRectMode && m_bDragging) {
    m_bDragging = false;
    m_bZoomRectMode = false;
    m_rcZoom.setBottomRight(pt);
    viewport()->update();
    ZoomToRect(m_rcZoom);
    return;
  }
  m_bDragging = false;
  const QSize shown = GetDisplayedSize();
  const QRect page(QPoint(0, 0), shown);
  if (m_nTool == TOOL_HAND) {
    m_nCursorId = 318;
    viewport()->setCursor(ViewerCursor(318));
  } else if (m_nTool == TOOL_RECT && !m_records.empty() && m_records.back()->kind == rgnRec::KIND_RECT) {
    rgnRec& rec = *m_records.back();
    rec.right = p.x();
    rec.bottom = p.y();
    const QRect r = rec.NormalizedRect().intersected(page);
    if (!r.isEmpty()) {
      rec.left = r.left();
      rec.top = r.top();
      rec.right = r.right() + 1;
      rec.bottom = r.bottom() + 1;
      BuildBitmapRegion();
    } else {
      m_records.pop_back();
      BuildBitmapRegion();
    }
  } else if (m_nTool == TOOL_FREEFORM && !m_records.empty() && m_records.back()->kind == rgnRec::KIND_FREEFORM) {
    rgnRec& rec = *m_records.back();
    if (page.contains(p)) rec.points.push_back(p);
    rec.points.push_back(rgnRec::kEndMarker);
    if (rec.points.size() < 4) m_records.pop_back();
    BuildBitmapRegion();
  }
  viewport()->update();
}

void CImgViewer::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_A && !event->isAutoRepeat()) {
    SelectAll();
    event->accept();
  }
  UpdateCursor(event->modifiers());
  if (event->key() != Qt::Key_A) QAbstractScrollArea::keyPressEvent(event);
}

void CImgViewer::keyReleaseEvent(QKeyEvent* event) {
  UpdateCursor(event->modifiers());
  QAbstractScrollArea::keyReleaseEvent(event);
}

void CImgViewer::UpdateCursor(Qt::KeyboardModifiers mods) {
  int id;
  if (m_nLineMode != LINE_OFF || m_bZoomRectMode) {
    id = 401;
  } else if (m_nTool == TOOL_RECT || m_nTool == TOOL_FREEFORM) {
    id = m_records.empty() ? 401 : (mods & Qt::ShiftModifier) ? 403 : (mods & Qt::ControlModifier) ? 402 : 401;
  } else {
    id = m_bDragging ? 317 : 318;
  }
  if (id != m_nCursorId || viewport()->cursor().shape() == Qt::ArrowCursor) {
    m_nCursorId = id;
    viewport()->setCursor(ViewerCursor(id));
  }
}

bool CImgViewer::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Enter) UpdateCursor(QApplication::keyboardModifiers());
  return QAbstractScrollArea::viewportEvent(event);
}
