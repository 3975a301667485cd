#pragma once
// Opening a popup menu from the keyboard in GUI tests: the Menu key or Shift+F10 goes to the
// focused control, and while the menu it opens is shown, what assistive technology reads of it
// is taken from the accessibility tree, walking down from the application; then it is closed.

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include <gtest/gtest.h>

#include "controls/popupmenukeys.h"

enum class MenuKey { Menu, ShiftF10 };
inline const MenuKey kMenuKeys[] = {MenuKey::Menu, MenuKey::ShiftF10};
inline const char* MenuKeyName(MenuKey key) { return key == MenuKey::Menu ? "Menu" : "Shift+F10"; }

struct PopupMenuSeen {
  bool opened = false;   // a popup menu showed
  QString menuName;      // its object name (the menu id where the program gives one)
  QRect geometry;        // where it showed, on the screen
  bool inTree = false;   // a child of the application's accessibility interface
  QStringList entries;   // the names of its entries as the tree reads them (separators left out)
  QStringList expected;  // the texts of its entries as the menu has them, without access keys
};

// Presses `key` on `control` (which must have the focus) and reads the popup menu that opens.
// The menu is closed (so a menu run by exec returns nothing) once read; nothing opening within
// `ms` leaves `opened` false.
inline PopupMenuSeen PressMenuKey(QWidget* control, MenuKey key, int ms = 20000) {
  InstallPopupMenuKeys();
  PopupMenuSeen seen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || seen.opened) return;
    seen.opened = true;
    seen.menuName = menu->objectName();
    seen.geometry = menu->geometry();
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible()) seen.expected << QString(a->text()).remove(QLatin1Char('&'));
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; app && i < app->childCount(); ++i) {
      QAccessibleInterface* child = app->child(i);
      if (!child || child->object() != menu) continue;
      seen.inTree = app->indexOfChild(child) == i;
      for (int j = 0; j < child->childCount(); ++j)
        if (QAccessibleInterface* entry = child->child(j); entry && !entry->text(QAccessible::Name).isEmpty())
          seen.entries << entry->text(QAccessible::Name);
    }
    menu->close();
  });
  poll.start();
  if (key == MenuKey::Menu) QTest::keyClick(control, Qt::Key_Menu);
  else QTest::keyClick(control, Qt::Key_F10, Qt::ShiftModifier);
  (void)QTest::qWaitFor([&] { return seen.opened; }, ms);
  return seen;
}

// Whether a menu shown over `menu` opened at `point`: one side of it there (it opens to the
// right of the point, or to its left where the screen ends) and the point within its height
// (a menu taller than the room below moves up).
inline bool OpensAt(const QRect& menu, const QPoint& point) {
  const bool side = std::abs(menu.left() - point.x()) <= 2 || std::abs(menu.right() + 1 - point.x()) <= 2;
  return side && point.y() >= menu.top() - 2 && point.y() <= menu.bottom() + 2;
}

// Whether `seen` is the menu `name`, open, with every entry it shows readable in the
// accessibility tree.
inline ::testing::AssertionResult OpenAndInTheTree(const PopupMenuSeen& seen, const QString& name) {
  if (!seen.opened) return ::testing::AssertionFailure() << "no popup menu opened";
  if (seen.menuName != name)
    return ::testing::AssertionFailure() << "menu " << seen.menuName.toStdString() << " opened, not " << name.toStdString();
  if (!seen.inTree) return ::testing::AssertionFailure() << "the open menu is not in the accessibility tree";
  if (seen.expected.isEmpty() || seen.entries != seen.expected)
    return ::testing::AssertionFailure() << "the tree reads [" << seen.entries.join(u'|').toStdString() << "], the menu shows ["
                                         << seen.expected.join(u'|').toStdString() << "]";
  return ::testing::AssertionSuccess();
}
