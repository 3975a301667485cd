#include "controls/taborder.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "controls/controlid.h"

namespace {

constexpr char kGroupProperty[] = "pellaroRadioTabGroup";

void CollectWidget(QWidget* w, QList<QWidget*>& out);

void CollectLayout(const QLayout* layout, QList<QWidget*>& out) {
  struct Item {
    int row;
    int column;
    QLayoutItem* item;
  };
  QList<Item> items;
  const auto* grid = qobject_cast<const QGridLayout*>(layout);
  const auto* form = qobject_cast<const QFormLayout*>(layout);
  for (int i = 0; i < layout->count(); ++i) {
    Item entry{0, i, layout->itemAt(i)};
    if (grid) {
      int rowSpan = 0;
      int columnSpan = 0;
      grid->getItemPosition(i, &entry.row, &entry.column, &rowSpan, &columnSpan);
    } else if (form) {
      QFormLayout::ItemRole role = QFormLayout::LabelRole;
      form->getItemPosition(i, &entry.row, &role);
      entry.column = int(role);
    }
    items.append(entry);
  }
  if (const auto* box = qobject_cast<const QBoxLayout*>(layout);
      box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop))
    std::reverse(items.begin(), items.end());
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  for (const Item& entry : items) {
    if (!entry.item) continue;
    if (QWidget* w = entry.item->widget()) CollectWidget(w, out);
    else if (QLayout* inner = entry.item->layout()) CollectLayout(inner, out);
  }
}

void CollectWidget(QWidget* w, QList<QWidget*>& out) {
  if (w->focusPolicy() != Qt::NoFocus) out.append(w);
  // Group boxes and frames hold controls of their own, in their own layouts.
  if (w->layout()) CollectLayout(w->layout(), out);
}

// The radio buttons of one group: one Tab stop among them, and arrow keys that move round
// them and check the button they reach.
class CRadioTabGroup : public QObject {
 public:
  CRadioTabGroup(const QList<QAbstractButton*>& buttons, QObject* parent) : QObject(parent) {
    for (QAbstractButton* b : buttons) {
      if (auto* previous = qvariant_cast<QObject*>(b->property(kGroupProperty))) delete previous;
    }
    for (QAbstractButton* b : buttons) {
      m_buttons.append(b);
      b->setProperty(kGroupProperty, QVariant::fromValue<QObject*>(this));
      b->installEventFilter(this);
      connect(b, &QAbstractButton::toggled, this, [this] { Sync(); });
    }
    Sync();
  }

  ~CRadioTabGroup() override {
    for (const auto& b : m_buttons) {
      if (b && qvariant_cast<QObject*>(b->property(kGroupProperty)) == this) b->setProperty(kGroupProperty, QVariant());
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::EnabledChange:
        Sync();
        break;
      case QEvent::FocusOut:
        // A button that is being destroyed loses its focus too; the group is looked at once
        // that has ended, never while a button of it is half gone.
        QMetaObject::invokeMethod(this, [this] { Sync(); }, Qt::QueuedConnection);
        break;
      case QEvent::KeyPress:
        return OnKey(watched, static_cast<QKeyEvent*>(event));
      default:
        break;
    }
    return false;
  }

 private:
  // The checked button is the stop; with none checked (or the checked one disabled), the first
  // enabled one.
  void Sync() {
    QAbstractButton* stop = nullptr;
    for (const auto& b : m_buttons) {
      if (b && b->isChecked() && b->isEnabled()) {
        stop = b;
        break;
      }
    }
    for (const auto& b : m_buttons) {
      if (stop) break;
      if (b && b->isEnabled()) stop = b;
    }
    for (const auto& b : m_buttons) {
      if (!b) continue;
      const int policy = b->focusPolicy();
      b->setFocusPolicy(Qt::FocusPolicy(b == stop ? policy | Qt::TabFocus : (policy & ~Qt::TabFocus) | Qt::ClickFocus));
    }
  }

  bool OnKey(QObject* watched, QKeyEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    int step;
    switch (event->key()) {
      case Qt::Key_Down:
      case Qt::Key_Right:
        step = 1;
        break;
      case Qt::Key_Up:
      case Qt::Key_Left:
        step = -1;
        break;
      default:
        return false;
    }
    const qsizetype count = m_buttons.size();
    qsizetype at = -1;
    for (qsizetype i = 0; i < count; ++i) {
      if (m_buttons[i] == watched) at = i;
    }
    if (at < 0) return false;
    for (qsizetype i = 1; i < count; ++i) {
      QAbstractButton* b = m_buttons[((at + step * i) % count + count) % count];
      if (!b || !b->isEnabled() || !b->isVisible()) continue;
      b->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      if (!b->isChecked()) b->click();
      break;
    }
    return true;
  }

  QList<QPointer<QAbstractButton>> m_buttons;
};

}  // namespace

QList<QWidget*> LayoutTabOrder(const QWidget* container) {
  QList<QWidget*> order;
  if (container && container->layout()) CollectLayout(container->layout(), order);
  return order;
}

void SetTabOrder(const QList<QWidget*>& widgets) {
  QWidget* previous = nullptr;
  // Radio groups in the order their first button comes.
  QList<QObject*> keys;
  QList<QList<QAbstractButton*>> groups;
  for (QWidget* w : widgets) {
    if (!w) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      QObject* key = radio->group() ? static_cast<QObject*>(radio->group()) : radio->parentWidget();
      const qsizetype at = keys.indexOf(key);
      if (at < 0) {
        keys.append(key);
        groups.append({radio});
      } else {
        groups[at].append(radio);
      }
    }
  }
  for (qsizetype i = 0; i < groups.size(); ++i) {
    if (groups[i].size() > 1) new CRadioTabGroup(groups[i], keys[i]);
  }
}

void SetTabOrderFromLayout(QWidget* container) { SetTabOrder(LayoutTabOrder(container)); }

void SetTabOrderByIds(QWidget* dialog, const QList<int>& ids) {
  QList<QWidget*> widgets;
  for (int id : ids) widgets.append(GetDlgItem(dialog, id));
  SetTabOrder(widgets);
}

void TakeFocusOnTabClick(QTabWidget* tabs) {
  if (tabs) tabs->tabBar()->setFocusPolicy(Qt::StrongFocus);
}
