#include "controls/accessiblename.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>
#include <algorithm>

void SetControlLabel(QWidget* control, const QString& label) {
  if (!control) return;
  control->setToolTip(label);
  control->setAccessibleName(label);
}

QString ButtonLabel(const QString& menuText) {
  QString label = menuText.section(u'\t', 0, 0);
  static const QRegularExpression accessKey(QStringLiteral("\\(&[^&]\\)"));
  label.remove(accessKey);
  if (label.endsWith(QLatin1String("..."))) label.chop(3);
  QString plain;
  for (qsizetype i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) ++i;  // "&&" is one ampersand
    plain += label[i];
  }
  return plain.trimmed();
}

void NameToolbarButtons(QToolBar* bar) {
  if (!bar) return;
  for (QAction* action : bar->actions())
    if (QWidget* button = bar->widgetForAction(action); button && !action->toolTip().isEmpty())
      button->setAccessibleName(action->toolTip());
}

// ---- Fields named by their labels ----

namespace {

// A drop-down list as Qt reports it, except that its name is its own: the accessible name set on
// it, or else the text of its buddy label. The entry shown is its value.
class CAccessibleComboBox : public QAccessibleWidget {
 public:
  explicit CAccessibleComboBox(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  QComboBox* Combo() const { return static_cast<QComboBox*>(object()); }

  int childCount() const override { return Combo()->isEditable() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(Combo()->view());
    if (index == 1 && Combo()->isEditable()) return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == Combo()->view()) return 0;
    if (Combo()->isEditable() && child->object() == Combo()->lineEdit()) return 1;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QLineEdit* edit = Combo()->isEditable() ? Combo()->lineEdit() : nullptr;
    if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y)) return child(1);
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value)
      return Combo()->isEditable() ? Combo()->lineEdit()->text() : Combo()->currentText();
    return QAccessibleWidget::text(t);
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action != showMenuAction() && action != pressAction()) return;
    if (Combo()->view()->isVisible()) Combo()->hidePopup();
    else Combo()->showPopup();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* FieldInterface(const QString&, QObject* object) {
  if (auto* combo = qobject_cast<QComboBox*>(object)) return new CAccessibleComboBox(combo);
  return nullptr;
}

// A field, or a part of one (the edit of a combo or spin box).
bool IsFieldKind(const QWidget* w) {
  return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QLineEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
         qobject_cast<const QTextEdit*>(w);
}
bool IsPart(const QWidget* w) {
  const QWidget* p = w->parentWidget();
  return p && (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p));
}
bool IsField(const QWidget* w) { return w && IsFieldKind(w) && !IsPart(w); }

QString LabelTextOf(const QWidget* label) {
  if (auto* l = qobject_cast<const QLabel*>(label)) return l->text();
  if (auto* b = qobject_cast<const QAbstractButton*>(label)) return b->text();
  if (auto* g = qobject_cast<const QGroupBox*>(label)) return g->title();
  return QString();
}

// A control whose text can stand for the field beside it.
bool CanLabel(const QWidget* w) {
  if (!w || w->isHidden()) return false;
  if (!qobject_cast<const QLabel*>(w) && !qobject_cast<const QCheckBox*>(w) && !qobject_cast<const QRadioButton*>(w))
    return false;
  return !FieldLabelText(LabelTextOf(w)).isEmpty();
}

// Names `field` (and its parts) by `label`; a QLabel becomes its buddy.
void Pair(QWidget* field, QWidget* label) {
  const QString name = FieldLabelText(LabelTextOf(label));
  if (auto* l = qobject_cast<QLabel*>(label); l && !l->buddy()) l->setBuddy(field);
  field->setAccessibleName(name);
  for (QWidget* part : field->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (qobject_cast<QLineEdit*>(part) && part->accessibleName().isEmpty()) part->setAccessibleName(name);
}

// What a layout puts in front of a field and above it.
struct Neighbours {
  QWidget* front = nullptr;
  QWidget* above = nullptr;
  bool found = false;  // the field sits in the layout
};

// The item's widget, or null for an empty cell, a spacer or a hidden widget (which count as
// nothing); `other` is set when the item is there but is no widget (a sub-layout).
QWidget* ShownWidget(QLayoutItem* item, bool& other) {
  other = false;
  if (!item || item->spacerItem()) return nullptr;
  if (QWidget* w = item->widget()) return w->isHidden() ? nullptr : w;
  other = item->layout() != nullptr;
  return nullptr;
}

bool FindPath(QLayout* layout, const QWidget* field, QList<std::pair<QLayout*, int>>& path) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (item->widget() == field) {
      path.append({layout, i});
      return true;
    }
    if (QLayout* sub = item->layout()) {
      path.append({layout, i});
      if (FindPath(sub, field, path)) return true;
      path.removeLast();
    }
  }
  return false;
}

// Looks outwards from the field's cell: the first layout level that has anything in front of the
// cell (or, with nothing in front, above it) decides.
Neighbours InLayout(QWidget* field) {
  Neighbours n;
  QWidget* parent = field->parentWidget();
  QList<std::pair<QLayout*, int>> path;
  if (!parent || !parent->layout() || !FindPath(parent->layout(), field, path)) return n;
  n.found = true;
  for (qsizetype k = path.size() - 1; k >= 0; --k) {
    auto [layout, index] = path[k];
    bool other = false;
    bool frontThere = false, aboveThere = false;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
      int row = 0, column = 0, rows = 0, columns = 0;
      grid->getItemPosition(index, &row, &column, &rows, &columns);
      for (int c = column - 1; c >= 0 && !frontThere; --c) {
        n.front = ShownWidget(grid->itemAtPosition(row, c), other);
        frontThere = n.front || other;
      }
      if (!frontThere && row > 0) {
        n.above = ShownWidget(grid->itemAtPosition(row - 1, column), other);
        aboveThere = n.above || other;
      }
    } else if (auto* form = qobject_cast<QFormLayout*>(layout)) {
      QLayoutItem* item = form->itemAt(index);
      QWidget* label = item->widget() ? form->labelForField(item->widget()) : form->labelForField(item->layout());
      if (label && !label->isHidden()) {
        n.front = label;
        frontThere = true;
      }
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout)) {
      const bool across = box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft;
      const bool reversed = box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop;
      QWidget* before = nullptr;
      bool there = false;
      for (int i = reversed ? index + 1 : index - 1; i >= 0 && i < box->count() && !there; i += reversed ? 1 : -1) {
        before = ShownWidget(box->itemAt(i), other);
        there = before || other;
      }
      (across ? n.front : n.above) = before;
      (across ? frontThere : aboveThere) = there;
    } else {
      break;
    }
    if (frontThere || aboveThere) break;
  }
  return n;
}

// For controls placed by hand: the nearest control to the left in the field's row, else the
// nearest one above it that overlaps it sideways. Group boxes are frames, not neighbours.
Neighbours Placed(QWidget* field) {
  Neighbours n;
  QWidget* parent = field->parentWidget();
  if (!parent) return n;
  const QRect f = field->geometry();
  for (QObject* o : parent->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w == field || w->isWindow() || w->isHidden() || qobject_cast<QGroupBox*>(w)) continue;
    const QRect g = w->geometry();
    if (g.intersects(f)) continue;
    const int middle = g.center().y();
    if (middle >= f.top() && middle <= f.bottom() && g.right() < f.left() + 2) {
      if (!n.front || g.right() > n.front->geometry().right()) n.front = w;
    } else if (g.bottom() < f.top() + 2 && g.left() < f.right() && g.right() > f.left()) {
      if (!n.above || g.bottom() > n.above->geometry().bottom()) n.above = w;
    }
  }
  // A label above belongs to the field when it sits close, within a line of the field.
  if (n.above && f.top() - n.above->geometry().bottom() > f.height()) n.above = nullptr;
  return n;
}

Neighbours NeighboursOf(QWidget* field) {
  Neighbours n = InLayout(field);
  return n.found ? n : Placed(field);
}

// The titled group box that frames `field`: its parent, or (for controls placed by hand) a group
// box beside it whose frame holds it.
QGroupBox* FramingGroup(QWidget* field) {
  QWidget* parent = field->parentWidget();
  if (!parent) return nullptr;
  if (auto* group = qobject_cast<QGroupBox*>(parent)) return group->title().isEmpty() ? nullptr : group;
  if (InLayout(field).found) return nullptr;
  for (QObject* o : parent->children())
    if (auto* group = qobject_cast<QGroupBox*>(o);
        group && !group->title().isEmpty() && !group->isHidden() && group->geometry().contains(field->geometry()))
      return group;
  return nullptr;
}

// How many of `fields` the group box frames: its descendants, or those placed inside its frame
// beside it.
int FieldsIn(QGroupBox* group, const QList<QWidget*>& fields) {
  int count = 0;
  for (QWidget* f : fields)
    if (group->isAncestorOf(f) ||
        (f->parentWidget() == group->parentWidget() && group->geometry().contains(f->geometry())))
      ++count;
  return count;
}

}  // namespace

QString FieldLabelText(const QString& labelText) {
  QString text = labelText;
  static const QRegularExpression accessKey(QStringLiteral("[(（]&[^&][)）]"));
  text.remove(accessKey);
  QString plain;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&&" is one ampersand
    if (text[i] != u'\n' && text[i] != u'\r') plain += text[i];
  }
  return plain.trimmed();
}

void InstallFieldAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&FieldInterface);
    return true;
  }();
  (void)installed;
}

void SetFieldLabel(QWidget* field, QWidget* label) {
  if (!field || !label) return;
  Pair(field, label);
}

void NameFieldsByLabels(QWidget* window) {
  if (!window) return;
  InstallFieldAccessibility();
  QList<QWidget*> all = window->findChildren<QWidget*>();
  all.prepend(window);
  QList<QWidget*> fields, open;
  QSet<const QWidget*> used;  // labels that name a field already
  for (QWidget* w : all) {
    if (IsField(w)) fields << w;
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) used << l;
    // A drop-down list whose report was made before the factory was installed gets a new one.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QAccessibleInterface* report = QAccessible::queryAccessibleInterface(combo);
      if (report && !dynamic_cast<CAccessibleComboBox*>(report))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(report));
    }
  }
  for (QWidget* field : fields) {
    if (!field->accessibleName().isEmpty()) continue;
    // A label made its buddy before names it.
    const auto buddy = std::find_if(all.cbegin(), all.cend(), [field](QWidget* w) {
      auto* l = qobject_cast<QLabel*>(w);
      return l && l->buddy() == field && !FieldLabelText(l->text()).isEmpty();
    });
    if (buddy != all.cend()) Pair(field, *buddy);
    else open << field;
  }
  // Labels in front of their fields first, so that a field under another one's label never
  // takes it; then labels above; then the frame's title.
  QList<QWidget*> rest;
  for (QWidget* field : open) {
    QWidget* front = NeighboursOf(field).front;
    if (CanLabel(front) && !used.contains(front)) {
      Pair(field, front);
      used << front;
    } else {
      rest << field;
    }
  }
  open = rest;
  rest.clear();
  for (QWidget* field : open) {
    const Neighbours n = NeighboursOf(field);
    if (!n.front && qobject_cast<QLabel*>(n.above) && CanLabel(n.above) && !used.contains(n.above)) {
      Pair(field, n.above);
      used << n.above;
    } else {
      rest << field;
    }
  }
  // A group's title names the one field in it that has no label of its own.
  for (QWidget* field : rest)
    if (QGroupBox* group = FramingGroup(field); group && FieldsIn(group, rest) == 1) Pair(field, group);
}
