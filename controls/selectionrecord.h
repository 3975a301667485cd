#pragma once
// Selections of the page views, in page pixels: a rectangle or a free-form outline that adds to
// or cuts from the selection. The canvas of the embedded viewer and the editor's page view both
// keep lists of them and mirror them into their bitmap's region. Also the rubber rectangle that
// both draw while the mouse drags.

#include <QPoint>
#include <QRect>
#include <vector>

class QPainter;

struct rgnRec {
  enum : int { KIND_FREEFORM = 0, KIND_RECT = 1 };
  // Left, top, right, bottom (inclusive ends as the mouse gave them; may be unnormalised while
  // the mouse drags).
  int left = 0, top = 0, right = 0, bottom = 0;
  // Outline of a free-form record in drawing order, closed by kEndMarker; empty for rectangles.
  std::vector<QPoint> points;
  int kind = KIND_RECT;
  int add = 1;  // 1 the area is added, 0 it is cut out

  static constexpr QPoint kEndMarker{-1, -1};

  // The rectangle normalised, as a right/bottom-exclusive QRect.
  QRect NormalizedRect() const;
  bool IsClosed() const { return !points.empty() && points.back() == kEndMarker; }
  // The outline's points without the end marker.
  std::vector<QPoint> OutlinePoints() const;
};

// Outline of `rect` with a dotted black pen that inverts what lies below, so drawing it twice
// leaves the picture as it was.
void DrawTrackerRect(QPainter& painter, const QRect& rect);
