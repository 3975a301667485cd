// Messages drawn in place of a page: whole inside their box whatever the font and the scale.
#include "viewer/viewerresources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>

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

// A text too long for the box is cut at the bitmap's edge, so ink in the strip beside the box (or
// at its top or bottom edge) shows a message that is not whole.
TEST(ViewerBitmaps, EveryMessageIsWholeInItsBoxAtEveryFontAndScale) {
  QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
  families.prepend(QString());  // the application's own font
  const QFont original = QApplication::font();
  const QRect box = kViewerBitmapTextBox;
  const QRectF bitmap(QPointF(0, 0), QSizeF(kViewerBitmapSize));
  for (const QString& family : families) {
    if (!family.isEmpty()) QApplication::setFont(QFont(family));
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
      for (const int id : {385, 386, 387, 395}) {
        SCOPED_TRACE(QStringLiteral("%1 at %2, bitmap %3").arg(family).arg(ratio).arg(id).toStdString());
        const QImage image = ViewerBitmap(id, ratio);
        ASSERT_EQ(image.size(), kViewerBitmapSize * ratio);
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        EXPECT_GT(InkIn(image, box), 100) << "the message is drawn";
        EXPECT_EQ(InkIn(image, QRectF(box.right() + 1, 0, bitmap.width() - box.right() - 1, bitmap.height())), 0)
            << "the text runs past the right of its box";
        EXPECT_EQ(InkIn(image, QRectF(box.left(), 0, box.width(), 1)), 0) << "the text reaches the top";
        EXPECT_EQ(InkIn(image, QRectF(box.left(), bitmap.height() - 1, box.width(), 1)), 0) << "the text reaches the bottom";
      }
    }
  }
  QApplication::setFont(original);
  EXPECT_TRUE(ViewerBitmap(1).isNull());
}
