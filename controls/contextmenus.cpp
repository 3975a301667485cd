#include "controls/contextmenus.h"

#include <QAction>
#include <QMenu>

void CContextMenuManager::AddMenu(const QString& name, int menuId, Builder builder) {
  Entry& entry = m_menus[menuId];
  entry.name = name;
  if (builder) entry.builder = std::move(builder);
}

bool CContextMenuManager::SetBuilder(int menuId, Builder builder) {
  const auto it = m_menus.find(menuId);
  if (it == m_menus.end()) return false;
  it->second.builder = std::move(builder);
  return true;
}

QString CContextMenuManager::MenuName(int menuId) const {
  const auto it = m_menus.find(menuId);
  return it == m_menus.end() ? QString() : it->second.name;
}

QMenu* CContextMenuManager::CreatePopupMenu(int menuId, QWidget* window) const {
  const auto it = m_menus.find(menuId);
  if (it == m_menus.end()) return nullptr;
  auto* menu = new QMenu(window);
  menu->setObjectName(QString::number(menuId));
  menu->setTitle(it->second.name);
  if (it->second.builder) it->second.builder(menu);
  return menu;
}

int CContextMenuManager::ShowPopupMenu(int menuId, const QPoint& globalPos, QWidget* window,
                                       const Builder& prepare) const {
  QMenu* menu = CreatePopupMenu(menuId, window);
  if (!menu) return 0;
  if (prepare) prepare(menu);
  QAction* chosen = m_runner ? m_runner(menu, globalPos) : menu->exec(globalPos);
  const int command = chosen && !chosen->isSeparator() ? chosen->data().toInt() : 0;
  delete menu;
  return command;
}

CContextMenuManager& ContextMenuManager() {
  static CContextMenuManager manager;
  return manager;
}
