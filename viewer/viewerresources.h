#pragma once
// The embedded viewer's resources: its cursors, menus, the thumbnail placeholder icon and the
// bitmaps it shows in place of a page. Menus carry their command ids in each action's data()
// and their resource id as the object name.

#include <QCursor>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QRect>
#include <QSize>
#include <QString>

// Cursors 317 (hand dragging), 318 (hand), 401 (select), 402 (cut out), 403 (add).
QCursor ViewerCursor(int id);
// The first popup of menu `id` (318, 319, 320, 379, 380), owned by `parent`.
QMenu* ViewerMenu(int id, QWidget* parent);
// The action of `command` anywhere below `menu`, or null.
QAction* FindMenuCommand(QMenu* menu, int command);
// Icon 400, drawn while a thumbnail is being made.
QImage ViewerIcon400();
// Bitmaps shown instead of a page: 386 "cannot open", 387 "cannot show" (425 x 98 widget
// pixels), and the file-name tool's 385 and 395, drawn at `devicePixelRatio` device pixels to a
// widget pixel (the image carries the ratio). Null for other ids.
QImage ViewerBitmap(int id, qreal devicePixelRatio = 1.0);
// The message of bitmap `id`, and the box (widget pixels) and alignment it is drawn in.
QString ViewerBitmapText(int id);
inline constexpr QSize kViewerBitmapSize(425, 98);
inline constexpr QRect kViewerBitmapTextBox(100, 0, 320, 98);
inline constexpr int kViewerBitmapTextFlags = Qt::AlignVCenter | Qt::AlignLeft;

// The font, `font` or a smaller size of it, at which `text` is whole inside `box` on `device`
// when drawn with `flags` and Qt::TextWordWrap: on one line when a slightly smaller size allows,
// else wrapped. The smallest size tried when nothing fits.
inline constexpr int kSmallestFittedPixels = 6;
QFont FitTextToBox(const QFont& font, const QRectF& box, int flags, const QString& text, QPaintDevice* device);
