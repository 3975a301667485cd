#pragma once
// The embedded viewer's resources: its cursors, menus, the thumbnail placeholder icon and the
// bitmaps it shows in place of a page. Menus carry their command ids in each action's data()
// and their resource id as the object name.

#include <QCursor>
#include <QImage>
#include <QMenu>

// Cursors 317 (hand dragging), 318 (hand), 401 (select), 402 (cut out), 403 (add).
QCursor ViewerCursor(int id);
// The first popup of menu `id` (318, 319, 320, 379, 380), owned by `parent`.
QMenu* ViewerMenu(int id, QWidget* parent);
// The action of `command` anywhere below `menu`, or null.
QAction* FindMenuCommand(QMenu* menu, int command);
// Icon 400, drawn while a thumbnail is being made.
QImage ViewerIcon400();
// Bitmaps shown instead of a page: 386 "cannot open", 387 "cannot show" (425 x 98), and the
// file-name tool's 385 and 395. Null for other ids.
QImage ViewerBitmap(int id);
