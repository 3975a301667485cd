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
// The box (widget pixels) and alignment of the message in those bitmaps.
inline constexpr QSize kViewerBitmapSize(425, 98);
inline constexpr QRect kViewerBitmapTextBox(100, 0, 320, 98);
inline constexpr int kViewerBitmapTextFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap;
// The message of bitmap `id`, and the font it is drawn at on `device`: the application's font
// at the size at which the message is whole inside the box, on one line or wrapped.
QString ViewerBitmapText(int id);
QFont ViewerBitmapTextFont(int id, QPaintDevice* device);
