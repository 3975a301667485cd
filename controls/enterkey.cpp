#include "controls/enterkey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

constexpr char kKeepEnter[] = "pellaroKeepsEnter";

class EnterPressesFocusedButton : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    // The key reaches the focused widget first and then its parents: only the button itself
    // is pressed, once.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!button || !button->isEnabled() || !button->isVisible()) return false;
    QWidget* window = button->window();
    if (window->focusWidget() != button) return false;
    if (KeepsEnter(button)) {
      // Not even a button that is a default candidate of a dialog inside the window takes it.
      QKeyEvent forWindow(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
      QCoreApplication::sendEvent(window, &forWindow);
      return true;
    }
    button->click();
    return true;
  }

 private:
  // The button's window, or a part of it that holds the button, keeps Enter for the window.
  static bool KeepsEnter(const QWidget* button) {
    for (const QWidget* w = button->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
      if (w->property(kKeepEnter).toBool()) return true;
    return false;
  }
};

}  // namespace

void InstallEnterPressesFocusedButton() {
  static QPointer<EnterPressesFocusedButton> installed;
  if (installed || !qApp) return;
  installed = new EnterPressesFocusedButton(qApp);
  qApp->installEventFilter(installed);
}

void KeepEnterFromButtons(QWidget* widget) {
  if (widget) widget->setProperty(kKeepEnter, true);
}
