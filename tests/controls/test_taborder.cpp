// Tab order from layouts and from lists of control ids, and radio groups as one Tab stop, on a
// window whose controls were made in another order than they are laid out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "controls/controlid.h"
#include "controls/taborder.h"

namespace {

template <class W>
W* Make(QWidget* parent, int id) {
  auto* w = new W(parent);
  SetControlId(w, id);
  return w;
}

// Made last to first; laid out as
//   1 2      (grid row 0)
//   [3 4 5]  (group box in row 1: radios of a QButtonGroup, then a check box)
//   6 7      (grid row 2, added right to left)
//   8 9 10   (radios in a box of their own, grouped by their parent)
struct Window {
  Window() {
    w = std::make_unique<QWidget>();
    auto* box8 = new QGroupBox(w.get());
    for (int id : {10, 9, 8}) radios[id] = Make<QRadioButton>(box8, id);
    auto* e7 = Make<QLineEdit>(w.get(), 7);
    auto* e6 = Make<QLineEdit>(w.get(), 6);
    auto* group = new QGroupBox(w.get());
    auto* c5 = Make<QCheckBox>(group, 5);
    for (int id : {4, 3}) radios[id] = Make<QRadioButton>(group, id);
    auto* b2 = Make<QPushButton>(w.get(), 2);
    auto* e1 = Make<QLineEdit>(w.get(), 1);
    auto* buttons = new QButtonGroup(w.get());
    buttons->addButton(radios[3]);
    buttons->addButton(radios[4]);
    auto* grid = new QGridLayout(w.get());
    grid->addWidget(e1, 0, 0);
    grid->addWidget(b2, 0, 1);
    auto* row = new QHBoxLayout(group);
    for (QWidget* c : {static_cast<QWidget*>(radios[3]), static_cast<QWidget*>(radios[4]), static_cast<QWidget*>(c5)})
      row->addWidget(c);
    grid->addWidget(group, 1, 0, 1, 2);
    grid->addWidget(e7, 2, 1);
    grid->addWidget(e6, 2, 0);
    auto* column = new QVBoxLayout(box8);
    for (int id : {8, 9, 10}) column->addWidget(radios[id]);
    grid->addWidget(box8, 3, 0, 1, 2);
  }
  QList<int> Walk(Qt::Key key = Qt::Key_Tab) const {
    QList<int> ids;
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      ids << GetControlId(QApplication::focusWidget());
      if (ids.back() == 1) break;
    }
    return ids;
  }
  std::unique_ptr<QWidget> w;
  QRadioButton* radios[11] = {};
};

TEST(TabOrder, FollowsTheLayoutWithOneStopForEachRadioGroup) {
  Window win;
  QList<int> layout;
  for (QWidget* c : LayoutTabOrder(win.w.get())) layout << GetControlId(c);
  EXPECT_EQ(layout, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

  SetTabOrderFromLayout(win.w.get());
  win.radios[4]->setChecked(true);
  win.w->show();
  QApplication::setActiveWindow(win.w.get());
  GetDlgItem(win.w.get(), 1)->setFocus(Qt::TabFocusReason);
  // Of the button group the checked one; of a group with none checked the first.
  EXPECT_EQ(win.Walk(), (QList<int>{2, 4, 5, 6, 7, 8, 1}));
  EXPECT_EQ(win.Walk(Qt::Key_Backtab), (QList<int>{8, 7, 6, 5, 4, 2, 1}));

  // The stop follows the check, and passes a disabled checked button on to the first enabled.
  win.radios[9]->setChecked(true);
  win.radios[3]->setChecked(true);
  EXPECT_EQ(win.Walk(), (QList<int>{2, 3, 5, 6, 7, 9, 1}));
  win.radios[9]->setEnabled(false);
  EXPECT_EQ(win.Walk(), (QList<int>{2, 3, 5, 6, 7, 8, 1}));
}

TEST(TabOrder, ArrowsGoRoundARadioGroupAndCheck) {
  Window win;
  SetTabOrderFromLayout(win.w.get());
  win.w->show();
  QApplication::setActiveWindow(win.w.get());
  win.radios[10]->setEnabled(false);
  win.radios[8]->setChecked(true);
  win.radios[8]->setFocus(Qt::TabFocusReason);
  const struct {
    Qt::Key key;
    int to;
  } steps[] = {{Qt::Key_Down, 9}, {Qt::Key_Right, 8}, {Qt::Key_Left, 9}, {Qt::Key_Up, 8}};  // 10 is passed over
  for (const auto& s : steps) {
    QTest::keyClick(QApplication::focusWidget(), s.key);
    EXPECT_EQ(QApplication::focusWidget(), win.radios[s.to]);
    EXPECT_TRUE(win.radios[s.to]->isChecked());
  }
  // The button group too, and its clicks reach the handlers.
  int clicked = 0;
  QObject::connect(win.radios[4], &QAbstractButton::clicked, [&] { ++clicked; });
  win.radios[3]->setChecked(true);
  win.radios[3]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(win.radios[3], Qt::Key_Right);
  EXPECT_TRUE(win.radios[4]->isChecked());
  EXPECT_EQ(clicked, 1);
}

TEST(TabOrder, ById) {
  QWidget dialog;
  for (int id : {3, 1, 2}) Make<QLineEdit>(&dialog, id);
  SetTabOrderByIds(&dialog, {1, 99, 2, 3});
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  GetDlgItem(&dialog, 1)->setFocus(Qt::TabFocusReason);
  QList<int> ids;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ids << GetControlId(QApplication::focusWidget());
  }
  EXPECT_EQ(ids, (QList<int>{2, 3, 1}));
}

}  // namespace
