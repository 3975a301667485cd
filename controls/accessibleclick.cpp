#include "controls/accessibleclick.h"

#include "controls/accessiblelist.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

namespace {

// Where a button's text marks its access key: the "&" before a letter ("&&" is an ampersand).
qsizetype AccessKeyIndex(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return i;
    ++i;
  }
  return -1;
}

QString WithoutAccessKey(const QString& text) {
  QString plain = text;
  if (const qsizetype at = AccessKeyIndex(plain); at >= 0) plain.remove(at, 1);
  return plain.replace(QLatin1String("&&"), QLatin1String("&"));
}

QString AccessKeyText(const QString& text) {
  const qsizetype at = AccessKeyIndex(text);
  if (at < 0) return QString();
  return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + text.at(at + 1);
}

class CAccessibleClickButton : public QAccessibleWidget {
 public:
  explicit CAccessibleClickButton(QAbstractButton* button) : QAccessibleWidget(button) {
    addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
  }

  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(object()); }
  QToolButton* Tool() const { return qobject_cast<QToolButton*>(object()); }
  QMenu* Menu() const {
    if (QToolButton* tool = Tool()) return tool->menu();
    if (auto* push = qobject_cast<QPushButton*>(object())) return push->menu();
    return nullptr;
  }

  QAccessible::Role role() const override {
    QAbstractButton* b = Button();
    if (QToolButton* tool = Tool()) {
      if (!tool->menu()) return b->isCheckable() ? QAccessible::CheckBox : QAccessible::PushButton;
      return tool->popupMode() == QToolButton::DelayedPopup ? QAccessible::ButtonDropDown : QAccessible::ButtonMenu;
    }
    if (Menu()) return QAccessible::ButtonMenu;
    if (b->isCheckable()) return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    return QAccessible::Button;
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    QAbstractButton* b = Button();
    s.checkable = b->isCheckable();
    s.checked = b->isChecked();
    if (auto* box = qobject_cast<QCheckBox*>(b); box && !b->isChecked())
      s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
    s.pressed = b->isDown();
    if (auto* push = qobject_cast<QPushButton*>(b)) s.defaultButton = push->isDefault();
    if (QToolButton* tool = Tool()) s.hotTracked = tool->autoRaise();
    if (Menu()) s.hasPopup = true;
    return s;
  }

  QString text(QAccessible::Text t) const override {
    QString str;
    if (t == QAccessible::Name) {
      str = widget()->accessibleName();
      if (str.isEmpty()) str = WithoutAccessKey(Button()->text());
    } else if (t == QAccessible::Accelerator) {
      if (auto* push = qobject_cast<QPushButton*>(object()); push && push->isDefault())
        str = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
      if (str.isEmpty()) str = AccessKeyText(Button()->text());
    }
    return str.isEmpty() ? QAccessibleWidget::text(t) : str;
  }

  // A check box and a radio button are hit by their mark and text, not by the whole widget.
  QRect rect() const override {
    QAbstractButton* b = Button();
    if (!b->isVisible()) return QRect();
    const bool box = qobject_cast<QCheckBox*>(b);
    if (!box && !qobject_cast<QRadioButton*>(b)) return QAccessibleWidget::rect();
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    option.icon = b->icon();
    option.iconSize = b->iconSize();
    const QStyle::SubElement element = box ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect;
    return b->style()->subElementRect(element, &option, b).translated(b->mapToGlobal(QPoint(0, 0)));
  }

  int childCount() const override { return Tool() && Tool()->menu() && Tool()->popupMode() == QToolButton::MenuButtonPopup ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && childCount() == 1 ? QAccessible::queryAccessibleInterface(Tool()->menu()) : nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    if (widget()->isEnabled()) {
      QToolButton* tool = Tool();
      if (tool && tool->menu()) names << showMenuAction();
      if (!tool || tool->popupMode() != QToolButton::InstantPopup || !tool->menu()) {
        if (Button()->isCheckable()) names << toggleAction();
        else if (!Menu()) names << pressAction();
        else if (!tool) names << showMenuAction();
      }
    }
    return names << QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (!widget()->isEnabled()) return;
    QAbstractButton* b = Button();
    if (action == showMenuAction() && Menu()) {
      if (QToolButton* tool = Tool()) {
        if (tool->popupMode() != QToolButton::InstantPopup) tool->setDown(true);
        tool->showMenu();
      } else {
        static_cast<QPushButton*>(b)->showMenu();
      }
    } else if (action == toggleAction() || action == pressAction()) {
      // A click, as the mouse gives it: the button goes down and comes up, a checkable one
      // takes the focus, the check moves as a click moves it (a radio button stays on, a tool
      // button's command is triggered) and the window hears clicked. It comes a moment later,
      // so that the caller has its answer before a message the click shows waits for the
      // operator.
      b->animateClick();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

  QStringList keyBindingsForAction(const QString& action) const override {
    if (action == pressAction() && !Button()->shortcut().isEmpty()) return {Button()->shortcut().toString()};
    return {};
  }
};

QAccessibleInterface* ButtonInterface(const QString&, QObject* object) {
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (!button) return nullptr;
  return new CAccessibleClickButton(button);
}

}  // namespace

void InstallClickActions() {
  static const bool installed = [] {
    QAccessible::installFactory(&ButtonInterface);
    InstallListActions();
    return true;
  }();
  (void)installed;
}
