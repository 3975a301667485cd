#pragma once
// Popup menus from the keyboard, and read by assistive technology.
//
// The Menu key and Shift+F10 open the popup menu of the focused control as a right click does,
// placed at the focus or the selection rather than at the pointer: the focused control gets a
// context-menu event of reason Keyboard. Some windowing systems send one for the Menu key by
// themselves; for Shift+F10, and for the Menu key where nothing else does, the filter installed
// here makes it. A control that opens its menu on a mouse button handles that event as well.
//
// An open popup menu is a window of its own, which Qt's accessibility tree leaves out of the
// application's children (only menus of a menu bar are reachable, through the bar). Here the
// application lists every open popup menu that nothing else holds among its children, so that
// a screen reader walking the tree from the application reaches the menu and its entries.

#include <QPoint>

class QWidget;

// Once per application, before the first window: the keys above, and open popup menus in the
// accessibility tree.
void InstallPopupMenuKeys();

// Where a popup menu asked for from the keyboard opens over `widget`, in its coordinates: the
// current item of a list, else the centre of the input cursor the control reports (the middle
// of a control that has none). A control that knows its selection better places it there.
QPoint KeyboardMenuPoint(const QWidget* widget);
