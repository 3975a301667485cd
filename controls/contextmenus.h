#pragma once
// The application's context-menu manager: popup menus registered under a resource id and a
// name, which any window can then pop up at a screen point. The shell registers the menus
// before the main frame is made; a menu's items come from the builder given with it (or set
// later by the folder that owns its commands). Items carry their command id in data().
// GUI thread only.

#include <QPoint>
#include <QString>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QWidget;

class CContextMenuManager {
 public:
  // Fills a new, empty menu with the popup's items.
  using Builder = std::function<void(QMenu* menu)>;
  // Runs a built menu at a point and returns the chosen item (null: none). Tests script it.
  using Runner = std::function<QAction*(QMenu* menu, const QPoint& globalPos)>;

  // Registers (or renames) menu `menuId`; a null builder keeps the one it has.
  void AddMenu(const QString& name, int menuId, Builder builder = {});
  // Gives menu `menuId` its items; the menu must have been registered. False when it was not.
  bool SetBuilder(int menuId, Builder builder);
  bool HasMenu(int menuId) const { return m_menus.count(menuId) != 0; }
  // The name registered with the menu; empty for an unknown one.
  QString MenuName(int menuId) const;

  // A new menu (owned by `window`) holding the popup's items, its object name the menu id;
  // null for a menu that is not registered.
  QMenu* CreatePopupMenu(int menuId, QWidget* window) const;
  // Pops menu `menuId` up at `globalPos` for `window` and returns the command id of the chosen
  // item; 0 when nothing was chosen or the menu is unknown. `prepare` may set the built items'
  // states before the menu shows.
  int ShowPopupMenu(int menuId, const QPoint& globalPos, QWidget* window, const Builder& prepare = {}) const;

  // Empties the registry (the shell's exit, tests).
  void Clear() { m_menus.clear(); }
  // Replaces the way menus are run (nullptr: QMenu::exec).
  void SetRunner(Runner runner) { m_runner = std::move(runner); }

 private:
  struct Entry {
    QString name;
    Builder builder;
  };
  std::map<int, Entry> m_menus;
  Runner m_runner;
};

// The one manager of the process.
CContextMenuManager& ContextMenuManager();
