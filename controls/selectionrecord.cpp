#include "controls/selectionrecord.h"

#include <QPainter>
#include <algorithm>

QRect rgnRec::NormalizedRect() const {
  return QRect(QPoint(std::min(left, right), std::min(top, bottom)), QPoint(std::max(left, right) - 1, std::max(top, bottom) - 1));
}

std::vector<QPoint> rgnRec::OutlinePoints() const {
  std::vector<QPoint> out;
  out.reserve(points.size());
  for (const QPoint& p : points)
    if (p != kEndMarker) out.push_back(p);
  return out;
}

void DrawTrackerRect(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.normalized());
  painter.restore();
}
