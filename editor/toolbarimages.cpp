#include "editor/toolbarimages.h"

#include <QPainter>

namespace {

const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kFrame(0x60, 0x60, 0x60);

// A framed white square hatched with lines three pixels apart, as the pattern will cover the
// selection.
void DrawHatch(QPainter& p, int pattern) {
  const QColor ink = pattern >= 3 ? kRed : kBlack;
  const QRect box(1, 1, 14, 14);
  p.fillRect(box, Qt::white);
  p.setPen(QPen(ink, 1));
  const int inner0 = box.left() + 1, inner1 = box.right() - 1;
  switch (pattern % 3) {
    case 0:  // rising to the right, as the backward-diagonal brush draws it
      p.setClipRect(box.adjusted(1, 1, -1, -1));
      for (int s = 2 * inner0 + 1; s <= 2 * inner1; s += 3)
        p.drawLine(QPoint(s - inner1 - 2, inner1 + 2), QPoint(inner1 + 2, s - inner1 - 2));
      p.setClipping(false);
      break;
    case 1:
      for (int x = inner0 + 1; x <= inner1; x += 3) p.drawLine(QPoint(x, inner0), QPoint(x, inner1));
      break;
    default:
      for (int y = inner0 + 1; y <= inner1; y += 3) p.drawLine(QPoint(inner0, y), QPoint(inner1, y));
      break;
  }
  p.setPen(kFrame);
  p.drawRect(box.adjusted(0, 0, -1, -1));
}

// A letter T over a line of text, in the stamp's colour.
void DrawStamp(QPainter& p, int colour) {
  const QColor ink = colour == 1 ? kRed : colour == 2 ? kGrey : kBlack;
  p.fillRect(QRect(3, 1, 10, 2), ink);   // the T's bar
  p.fillRect(QRect(7, 3, 2, 8), ink);    // its stem
  p.fillRect(QRect(1, 13, 14, 1), ink);  // the line it stands on
}

}  // namespace

QImage ToolbarImage(int index) {
  const bool hatch = index >= TOOLBAR_IMAGE_HATCH_FIRST && index < TOOLBAR_IMAGE_HATCH_FIRST + 6;
  const bool stamp = index >= TOOLBAR_IMAGE_STAMP_FIRST && index < TOOLBAR_IMAGE_STAMP_FIRST + 3;
  if (!hatch && !stamp) return QImage();
  QImage image(TOOLBAR_IMAGE_SIZE, TOOLBAR_IMAGE_SIZE, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  if (hatch) DrawHatch(p, index - TOOLBAR_IMAGE_HATCH_FIRST);
  else DrawStamp(p, index - TOOLBAR_IMAGE_STAMP_FIRST);
  return image;
}
