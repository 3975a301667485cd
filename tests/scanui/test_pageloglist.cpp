// The scan log page: its columns, its layout at any size, and clicks reaching the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTest>

#include "controls/mylistctrl.h"
#include "resources/stringtable.h"
#include "scanui/pagefixture.h"
#include "scanui/pageloglist.h"

namespace {

class FakeView : public CScanPageHost {
 public:
  using CScanPageHost::CScanPageHost;
  void OnScanLogDblClk() override { ++doubleClicks; }
  void OnScanLogRClick(const QPoint&) override { ++rightClicks; }
  int doubleClicks = 0;
  int rightClicks = 0;
};

class PageLogListTest : public ScanPageFixture {};

TEST_F(PageLogListTest, ColumnsLayoutAndClicks) {
  FakeView view(&doc);
  QWidget tab;
  CPageLogList page(&view, &tab);
  page.resize(400, 300);
  page.InitPage();
  tab.resize(500, 400);
  tab.show();
  CMyListCtrl* list = page.m_listCtrl;
  ASSERT_EQ(list->columnCount(), 7);
  const int ids[7] = {509, 516, 517, 518, 519, 520, 521};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(list->headerItem()->text(i), LoadStringRes(ids[i]));
  const QFontMetrics metrics(list->font());
  EXPECT_EQ(list->header()->sectionSize(0), metrics.horizontalAdvance(LoadStringRes(509)) + 25);
  EXPECT_EQ(list->header()->sectionSize(2), metrics.horizontalAdvance(LoadStringRes(517)) - 10);
  EXPECT_EQ(list->geometry(), QRect(5, 10, 390, 280));
  EXPECT_TRUE(list->GetExtendedStyle() & LVS_EX_FULLROWSELECT);
  EXPECT_TRUE(list->GetExtendedStyle() & LVS_EX_HEADERDRAGDROP);

  // A tab smaller than the margins.
  page.resize(8, 15);
  EXPECT_EQ(list->size(), QSize(0, 0));

  // After a column moved, clicks on a row still reach the view.
  page.resize(400, 300);
  list->InsertItem(0, QStringLiteral("1"));
  list->SetItemText(0, 1, QStringLiteral("scan0001.tif"));
  list->header()->moveSection(0, 3);
  QRect row;
  ASSERT_TRUE(list->GetItemRect(0, row));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
  int rightClickedRow = -2;
  QObject::connect(list, &CListCtrl::ItemRClick, [&](int item, int, QPoint) { rightClickedRow = item; });
  // A right click reaches the list through its viewport, in the viewport's coordinates.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, row.center(), list->viewport()->mapToGlobal(row.center()));
  QApplication::sendEvent(list->viewport(), &menu);
  EXPECT_EQ(rightClickedRow, 0);
  EXPECT_EQ(view.doubleClicks, 1);
  EXPECT_EQ(view.rightClicks, 1);
}

}  // namespace
