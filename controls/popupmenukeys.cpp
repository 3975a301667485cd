#include "controls/popupmenukeys.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <utility>

namespace {

// Popup menus shown now that are reached through nothing else: a submenu's parent is the entry
// of its menu or menu bar, a popup's own parent is the application.
QList<QMenu*> OpenPopupMenus() {
  QList<QMenu*> menus;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(w);
    if (!menu || !menu->isVisible()) continue;
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(menu);
    QAccessibleInterface* parent = read ? read->parent() : nullptr;
    if (parent && parent->object() == qApp) menus << menu;
  }
  return menus;
}

class CApplicationAccessible : public QAccessibleApplication {
 public:
  int childCount() const override { return QAccessibleApplication::childCount() + int(OpenPopupMenus().size()); }

  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = OpenPopupMenus();
    index -= windows;
    return index >= 0 && index < menus.size() ? QAccessible::queryAccessibleInterface(menus[index]) : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const int found = QAccessibleApplication::indexOfChild(child);
    if (found >= 0 || !child) return found;
    const auto* menu = qobject_cast<const QMenu*>(child->object());
    const int at = menu ? int(OpenPopupMenus().indexOf(const_cast<QMenu*>(menu))) : -1;
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
  }
};

QAccessibleInterface* ApplicationInterface(const QString&, QObject* object) {
  return object && object == qApp ? new CApplicationAccessible : nullptr;
}

class PopupMenuKeys : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) {
      // The windowing system's own request for the Menu key comes before the key itself.
      if (event->spontaneous() && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
        m_bSystemSent = true;
      return false;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool menuKey = key->key() == Qt::Key_Menu;
    const bool shiftF10 = key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier;
    if (!menuKey && !shiftF10) return false;
    if (menuKey && std::exchange(m_bSystemSent, false)) return false;
    key->accept();
    // The key reaches the focused control and then its parents: one menu a press, and none for
    // a key held down.
    if (key->isAutoRepeat()) return true;
    QPointer<QWidget> target = Target(static_cast<QWidget*>(watched));
    if (!target || !target->isEnabled()) return true;
    const QPoint at = KeyboardMenuPoint(target);
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), key->modifiers());
    QCoreApplication::sendEvent(target, &request);
    return true;
  }

 private:
  // Whom the windowing system would ask: an open popup's focus, else the focused control.
  static QWidget* Target(QWidget* receiver) {
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return receiver;
  }

  bool m_bSystemSent = false;
};

}  // namespace

void InstallPopupMenuKeys() {
  static QPointer<PopupMenuKeys> installed;
  if (installed || !qApp) return;
  installed = new PopupMenuKeys(qApp);
  qApp->installEventFilter(installed);
  QAccessible::installFactory(&ApplicationInterface);
  // A report of the application made before the factory was installed gets a new one.
  QAccessibleInterface* report = QAccessible::queryAccessibleInterface(qApp);
  if (report && !dynamic_cast<CApplicationAccessible*>(report))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(report));
}

QPoint KeyboardMenuPoint(const QWidget* widget) {
  if (!widget) return {};
  if (const auto* list = qobject_cast<const QAbstractItemView*>(widget)) {
    const QRect item = list->visualRect(list->currentIndex()).intersected(list->viewport()->rect());
    const QPoint inViewport = item.isValid() ? item.center() : list->viewport()->rect().topLeft();
    return list->viewport()->mapTo(widget, inViewport);
  }
  const QRect cursor = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  const QPoint at = cursor.isValid() ? cursor.center() : widget->rect().center();
  return widget->rect().contains(at) ? at : widget->rect().center();
}
