// Messages drawn in place of a page: whole inside their box whatever the font and the scale.
#include "viewer/viewerresources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>

namespace {
// The device pixels of `image` inside `area` (widget pixels) that carry ink.
int InkIn(const QImage& image, const QRectF& area) {
  const qreal ratio = image.devicePixelRatio();
  const QRect device = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(image.rect());
  int ink = 0;
  for (int y = device.top(); y <= device.bottom(); ++y)
    for (int x = device.left(); x <= device.right(); ++x) ink += qGray(image.pixel(x, y)) < 128;
  return ink;
}
}  // namespace

// A painter cuts a text at the box it is drawn into, so the bitmap alone cannot show a cut end:
// the message is drawn again, as the bitmap lays it out but without the cut, on a canvas with room
// all round, and none of it may fall outside the box.
TEST(ViewerBitmaps, EveryMessageIsWholeInItsBoxAtEveryFontAndScale) {
  QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  families.prepend(QString());  // the application's own font
  const QFont original = QApplication::font();
  const QRect box = kViewerBitmapTextBox;
  for (const QString& family : families) {
    if (!family.isEmpty()) QApplication::setFont(QFont(family));
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
      for (const int id : {385, 386, 387, 395}) {
        SCOPED_TRACE(QStringLiteral("%1 at %2, bitmap %3").arg(family).arg(ratio).arg(id).toStdString());
        QImage image = ViewerBitmap(id, ratio);
        ASSERT_EQ(image.size(), kViewerBitmapSize * ratio);
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        EXPECT_GT(InkIn(image, box), 100) << "the message is drawn";

        const QPoint margin(600, 200);
        QImage room((QSize(box.width(), box.height()) + QSize(2 * margin.x(), 2 * margin.y())) * ratio, QImage::Format_RGB32);
        room.setDevicePixelRatio(ratio);
        room.fill(Qt::white);
        QPainter p(&room);
        p.setFont(ViewerBitmapTextFont(id, &image));
        const QRect placed(margin, box.size());
        p.drawText(placed, kViewerBitmapTextFlags | Qt::TextDontClip, ViewerBitmapText(id));
        p.end();
        const int whole = InkIn(room, room.rect());
        EXPECT_GT(whole, 100);
        EXPECT_EQ(InkIn(room, placed), whole) << "part of the message falls outside its box";
      }
    }
  }
  QApplication::setFont(original);
  EXPECT_TRUE(ViewerBitmap(1).isNull());
}
