// Popup menus from the keyboard: the Menu key and Shift+F10 ask the focused control for its
// menu as a right click does, placed at the focus rather than at the pointer, and an open popup
// menu is reachable in the accessibility tree.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include "controls/mylistctrl.h"
#include "listtestsupport.h"
#include "popupmenutest.h"

namespace {

class PopupMenuKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = new CMyListCtrl;
    list->InsertColumn(0, QStringLiteral("Name"), LVCFMT_LEFT, 120);
    for (int i = 0; i < 4; ++i) list->InsertItem(i, QStringLiteral("row%1").arg(i));
    ShowInWindow(owner, *list);
    // The list's owner pops its menu up where the list asks, as the program's views do.
    QObject::connect(list, &CListCtrl::ItemRClick, list, [this](int row, int, QPoint at) {
      asked.push_back({row, at});
      QMenu menu(list);
      menu.setObjectName(QStringLiteral("366"));
      menu.addAction(QStringLiteral("画像を開く(&O)"));
      menu.addSeparator();
      menu.addAction(QStringLiteral("LPRプリント..."));
      menu.exec(at);
    });
  }
  struct Ask {
    int row;
    QPoint at;
  };
  CRecordingOwner owner;
  CMyListCtrl* list = nullptr;
  std::vector<Ask> asked;
};

TEST_F(PopupMenuKeysTest, KeysOpenTheFocusedRowsMenuOverItAndTheMenuIsInTheTree) {
  list->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list->setFocus();
  QRect row;
  ASSERT_TRUE(list->GetItemRect(2, row));
  const QPoint rowCentre = list->viewport()->mapToGlobal((row & list->viewport()->rect()).center());
  QCursor::setPos(owner.mapToGlobal(QPoint(300, 190)));
  for (MenuKey key : kMenuKeys) {
    SCOPED_TRACE(MenuKeyName(key));
    asked.clear();
    const PopupMenuSeen seen = PressMenuKey(list, key);
    ASSERT_TRUE(seen.opened);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].row, 2);
    EXPECT_EQ(asked[0].at, rowCentre);
    EXPECT_TRUE(OpensAt(seen.geometry, rowCentre));
    EXPECT_EQ(seen.menuName, QStringLiteral("366"));
    EXPECT_TRUE(seen.inTree);
    EXPECT_EQ(seen.entries, (QStringList{"画像を開く(O)", "LPRプリント..."}));
    EXPECT_EQ(seen.entries, seen.expected);
  }
  // With no focused row the list asks for the menu of no row, at its top.
  list->setCurrentIndex(QModelIndex());
  asked.clear();
  ASSERT_TRUE(PressMenuKey(list, MenuKey::ShiftF10).opened);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].row, -1);
}

TEST_F(PopupMenuKeysTest, OtherKeysOpenNothingAndMenusOfTheMenuBarAreNotListedTwice) {
  list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list->setFocus();
  InstallPopupMenuKeys();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } others[] = {{Qt::Key_F10, Qt::NoModifier}, {Qt::Key_F10, Qt::ControlModifier}, {Qt::Key_F9, Qt::ShiftModifier}};
  // The keys act at once; a menu opened by mistake is closed so that the test goes on.
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  closer.start();
  for (const auto& other : others) QTest::keyClick(list, other.key, other.modifiers);
  closer.stop();
  EXPECT_TRUE(asked.empty());

  // A menu opened from a menu bar is read through the bar, not as a child of the application.
  QMenuBar bar(&owner);
  QMenu* file = bar.addMenu(QStringLiteral("File"));
  file->addAction(QStringLiteral("Open"));
  bar.show();
  file->popup(owner.mapToGlobal(QPoint(0, 0)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(file, 30000));
  QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
  for (int i = 0; i < app->childCount(); ++i) EXPECT_NE(app->child(i) ? app->child(i)->object() : nullptr, file);
  file->close();
}

}  // namespace
