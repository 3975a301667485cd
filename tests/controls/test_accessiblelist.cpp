// A check box inside a list changes through its cell's accessibility action exactly as a click
// on it changes it: the same boxes, the same reports to the window, the same selection. Such
// cells read as checkable; a cell without a box keeps selecting itself on that action.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QListWidget>
#include <QStyle>
#include <QTest>
#include <functional>

#include "controls/flatheaderctrl.h"
#include "controls/xlistctrl.h"
#include "listtestsupport.h"

namespace {

// One kind of list with boxes, made twice: one copy gets clicks, the other the actions.
struct ListKind {
  const char* name;
  std::function<QAbstractItemView*(CRecordingOwner&)> make;
  // Where the box at `n` sits (viewport coordinates of `surface`), and the accessibility child
  // that is that box.
  std::function<QWidget*(QAbstractItemView*)> surface;
  std::function<QPoint(QAbstractItemView*, int n)> boxAt;
  std::function<int(QAbstractItemView*, int n)> child;
  // Everything about the boxes the window can see.
  std::function<QString(QAbstractItemView*)> state;
};

QPoint ListRowBox(QAbstractItemView* view, int row) {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.rect = view->visualRect(view->model()->index(row, 0));
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
}

CXListCtrl* MakeXList(CRecordingOwner& owner) {
  auto* list = new CXListCtrl;
  list->InsertColumn(0, QStringLiteral("Skip"), LVCFMT_LEFT, 80);
  list->InsertColumn(1, QStringLiteral("Name"), LVCFMT_LEFT, 100);
  for (int i = 0; i < 3; ++i) {
    list->InsertItem(i, 0, 0xFFFFFF);
    list->SetItemText(i, 1, QStringLiteral("job%1").arg(i));
    list->SetCheckbox(i, 0, i == 1 ? 1 : 0);
  }
  list->GetRowRecords(2)->front().bEnabled = false;  // a locked row
  owner.Record(WM_XLISTCTRL_CHECKBOX_CLICKED);
  ShowInWindow(owner, *list);
  return list;
}

QString XListState(QAbstractItemView* view) {
  auto* list = static_cast<CXListCtrl*>(view);
  QString s = QStringLiteral("header %1, boxes").arg(list->GetHeaderCheckedState(0));
  for (int i = 0; i < list->GetItemCount(); ++i) s += QStringLiteral(" %1").arg(list->GetCheckbox(i, 0));
  s += QStringLiteral(", selected");
  for (int i : list->GetSelectedItems()) s += QStringLiteral(" %1").arg(i);
  return s;
}

QString Reports(QAbstractItemView* view) {
  QString s;
  for (const auto& m : static_cast<CRecordingOwner*>(view->window())->messages)
    s += QStringLiteral(" [%1 %2 %3]").arg(m.id).arg(m.wParam).arg(m.lParam);
  return s;
}

const ListKind kKinds[] = {
    {"report list with a check column", [](CRecordingOwner& o) -> QAbstractItemView* { return MakeXList(o); },
     [](QAbstractItemView* v) { return v->viewport(); },
     [](QAbstractItemView* v, int row) { return v->visualRect(v->model()->index(row, 0)).center(); },
     [](QAbstractItemView*, int row) { return (row + 1) * 2; },
     [](QAbstractItemView* v) { return XListState(v) + Reports(v); }},
    {"report list's header box",
     [](CRecordingOwner& o) -> QAbstractItemView* {
       CXListCtrl* list = MakeXList(o);
       list->SetHeaderCheckedState(0, 1);
       return list;
     },
     [](QAbstractItemView* v) { return static_cast<CXListCtrl*>(v)->GetHeaderCtrl()->viewport(); },
     [](QAbstractItemView* v, int) { return static_cast<CXListCtrl*>(v)->GetHeaderCtrl()->GetItemRect(0).center(); },
     [](QAbstractItemView*, int) { return 0; },
     [](QAbstractItemView* v) { return XListState(v) + Reports(v); }},
    {"column boxes of a flat header",
     [](CRecordingOwner& o) -> QAbstractItemView* {
       auto* list = new CFlatListCtrl;
       for (int i = 0; i < 3; ++i) list->InsertColumn(i, QStringLiteral("Col%1").arg(i), LVCFMT_LEFT, 70);
       list->InsertItem(0, QStringLiteral("row"));
       list->GetHeaderCtrl()->SetItemParam(0, 2);
       list->GetHeaderCtrl()->SetItemParam(1, 1);
       list->GetHeaderCtrl()->SetItemParam(2, 1);
       o.Record(WM_FLISTCTRL_CHECKBOX_CLICKED);
       ShowInWindow(o, *list, QSize(400, 200));
       return list;
     },
     [](QAbstractItemView* v) { return static_cast<CFlatListCtrl*>(v)->GetHeaderCtrl()->viewport(); },
     [](QAbstractItemView* v, int n) {
       const QRect r = static_cast<CFlatListCtrl*>(v)->GetHeaderCtrl()->GetItemRect(n);
       return QPoint(r.left() + 12, r.center().y());
     },
     [](QAbstractItemView*, int n) { return n; },
     [](QAbstractItemView* v) {
       CFlatHeaderCtrl* h = static_cast<CFlatListCtrl*>(v)->GetHeaderCtrl();
       return QStringLiteral("boxes %1 %2 %3").arg(h->GetItemParam(0)).arg(h->GetItemParam(1)).arg(h->GetItemParam(2)) + Reports(v);
     }},
    {"simple list with boxes",
     [](CRecordingOwner& o) -> QAbstractItemView* {
       auto* list = new QListWidget(&o);
       for (int i = 0; i < 3; ++i) {
         auto* item = new QListWidgetItem(QStringLiteral("bar%1").arg(i), list);
         item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
         item->setCheckState(i == 1 ? Qt::Unchecked : Qt::Checked);
       }
       list->setObjectName(QStringLiteral("changes"));
       QObject::connect(list, &QListWidget::itemChanged, list, [list](QListWidgetItem* item) {
         list->setProperty("heard", list->property("heard").toString() + QStringLiteral(" %1").arg(list->row(item)));
       });
       o.resize(300, 200);
       list->resize(300, 200);
       o.show();
       EXPECT_TRUE(QTest::qWaitForWindowExposed(&o, 30000));
       return list;
     },
     [](QAbstractItemView* v) { return v->viewport(); }, &ListRowBox, [](QAbstractItemView*, int row) { return row; },
     [](QAbstractItemView* v) {
       auto* list = static_cast<QListWidget*>(v);
       QString s = QStringLiteral("boxes");
       for (int i = 0; i < list->count(); ++i) s += QStringLiteral(" %1").arg(list->item(i)->checkState());
       return s + QStringLiteral(", current %1, heard%2").arg(list->currentRow()).arg(list->property("heard").toString());
     }},
};

void PrintTo(const ListKind& kind, std::ostream* os) { *os << kind.name; }

class AccessibleListBoxes : public ::testing::TestWithParam<ListKind> {};

// Each box in turn (twice for the first, so that it goes back), through a click on one copy and
// the action on the other: after every step both copies read the same.
TEST_P(AccessibleListBoxes, ToggleActsAsAClick) {
  const ListKind& kind = GetParam();
  CRecordingOwner clickedOwner, actedOwner;
  QAbstractItemView* clicked = kind.make(clickedOwner);
  QAbstractItemView* acted = kind.make(actedOwner);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(acted);
  ASSERT_NE(list, nullptr);
  const std::string before = kind.state(acted).toStdString();
  for (int n : {0, 0, 1, 2}) {
    SCOPED_TRACE(n);
    QTest::mouseClick(kind.surface(clicked), Qt::LeftButton, {}, kind.boxAt(clicked, n));
    QAccessibleInterface* box = list->child(kind.child(acted, n));
    ASSERT_NE(box, nullptr);
    QAccessibleActionInterface* actions = box->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(box->state().checkable);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    QApplication::processEvents();
    EXPECT_EQ(kind.state(acted).toStdString(), kind.state(clicked).toStdString());
  }
  EXPECT_NE(kind.state(acted).toStdString(), before);  // the actions did change boxes
}

INSTANTIATE_TEST_SUITE_P(Lists, AccessibleListBoxes, ::testing::ValuesIn(kKinds), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// Boxes read as checkable cells with their state; a cell without a box is no check box and its
// toggle still selects it.
TEST(AccessibleList, BoxesReadAsCheckableAndOtherCellsSelect) {
  CRecordingOwner owner;
  CXListCtrl* list = MakeXList(owner);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->childCount(), 2 * 4);  // the header's items, then three rows of two cells
  QAccessibleInterface* box = table->tableInterface()->cellAt(1, 0);
  QAccessibleInterface* name = table->tableInterface()->cellAt(1, 1);
  ASSERT_TRUE(box && name);
  EXPECT_EQ(table->indexOfChild(box), 4);
  EXPECT_EQ(table->child(4), box);  // one report per cell
  EXPECT_TRUE(box->state().checkable);
  EXPECT_TRUE(box->state().checked);
  EXPECT_EQ(box->role(), QAccessible::CheckBox);
  EXPECT_FALSE(name->state().checkable);
  EXPECT_EQ(name->role(), QAccessible::Cell);
  EXPECT_EQ(name->text(QAccessible::Name), QStringLiteral("job1"));
  EXPECT_FALSE(table->child(0)->state().checkable);  // the header shows no box
  name->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{1});
  EXPECT_EQ(list->GetCheckbox(1, 0), 1);
  EXPECT_TRUE(owner.messages.empty());
  // The locked row's box reads as it is and stays.
  QAccessibleInterface* locked = table->tableInterface()->cellAt(2, 0);
  locked->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(list->GetCheckbox(2, 0), 0);
  EXPECT_TRUE(owner.messages.empty());
}

}  // namespace
