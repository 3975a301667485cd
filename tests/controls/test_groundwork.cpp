#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "platform/messages.h"

namespace {

TEST(ControlId, FoundByIdNearestFirst) {
  QWidget dialog;
  auto* group = new QWidget(&dialog);
  auto* deep = new QLineEdit(group);
  auto* button = new QPushButton(&dialog);
  SetControlId(deep, 1001);
  SetControlId(button, 1);
  EXPECT_EQ(GetControlId(deep), 1001);
  EXPECT_EQ(GetDlgItem(&dialog, 1001), deep);
  EXPECT_EQ(GetDlgItemAs<QLineEdit>(&dialog, 1001), deep);
  EXPECT_EQ(GetDlgItemAs<QPushButton>(&dialog, 1001), nullptr);
  EXPECT_EQ(GetDlgItem(&dialog, 1002), nullptr);
  // A name that is no number is no id; id 0 finds nothing and clears the name.
  group->setObjectName(QStringLiteral("panel"));
  EXPECT_EQ(GetControlId(group), 0);
  EXPECT_EQ(GetDlgItem(&dialog, 0), nullptr);
  SetControlId(button, 0);
  EXPECT_TRUE(button->objectName().isEmpty());
}

TEST(DialogUnits, RoundsAndConvertsCorners) {
  // Base units 7 x 13: one horizontal unit is 1.75 px, one vertical unit 1.625 px.
  const CDialogUnits du(7, 13);
  struct Case {
    int units, x, y;
  } cases[] = {{0, 0, 0}, {1, 2, 2}, {2, 4, 3}, {4, 7, 7}, {3, 5, 5}, {-3, -5, -5}, {100, 175, 163}};
  for (const Case& c : cases) {
    EXPECT_EQ(du.X(c.units), c.x) << c.units;
    EXPECT_EQ(du.Y(c.units), c.y) << c.units;
  }
  // (1, 1, 1, 1) spans from corner (2, 2) to corner (4, 3): adjacent controls share an edge.
  EXPECT_EQ(du.Rect(1, 1, 1, 1), QRect(2, 2, 2, 1));
  EXPECT_EQ(du.Rect(7, 7, 50, 14).right() + 1, du.Rect(57, 7, 10, 14).left());
  const CDialogUnits font = CDialogUnits::ForFont(QFont());
  EXPECT_GT(font.BaseX(), 0);
  EXPECT_GT(font.BaseY(), font.BaseX());
}

class Owner : public QWidget, public CMessageTarget {
 public:
  QObject* MessageObject() override { return this; }
};

TEST(OwnerReports, GoToTheNearestAncestorTarget) {
  Owner outer;
  auto* inner = new Owner;
  inner->setParent(&outer);
  auto* plain = new QWidget(inner);
  auto* control = new QWidget(plain);
  int outerGot = 0, innerGot = 0;
  outer.OnMessage(WM_XLISTCTRL_COMBO_SELECTION, [&](WPARAM w, LPARAM) { return outerGot = int(w); });
  inner->OnMessage(WM_XLISTCTRL_COMBO_SELECTION, [&](WPARAM w, LPARAM) { return innerGot = int(w); });
  EXPECT_EQ(FindOwnerTarget(control), inner);
  EXPECT_EQ(SendToOwner(control, WM_XLISTCTRL_COMBO_SELECTION, 7), 7);
  EXPECT_EQ(innerGot, 7);
  EXPECT_EQ(outerGot, 0);
  // A target is not its own owner.
  EXPECT_EQ(FindOwnerTarget(inner), &outer);
  EXPECT_EQ(FindOwnerTarget(&outer), nullptr);
  EXPECT_EQ(SendToOwner(&outer, WM_XLISTCTRL_COMBO_SELECTION, 1), 0);
}

}  // namespace
