// The flat header and flat list: check-box areas, clicks, column drags with their drop
// positions, width limits and the sort arrow, with the reports the holding window receives.

#include <gtest/gtest.h>

#include <QScrollBar>

#include "controls/flatheaderctrl.h"
#include "listtestsupport.h"

namespace {

class FlatHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = new CFlatListCtrl;
    for (int i = 0; i < 4; ++i) list->InsertColumn(i, QStringLiteral("Col%1").arg(i), LVCFMT_LEFT, 70);
    for (int i = 0; i < 3; ++i) list->InsertItem(i, QStringLiteral("row%1").arg(i));
    owner.Record(WM_FLISTCTRL_CHECKBOX_CLICKED);
    owner.Record(WM_FLISTCTRL_HEADER_CLICKED);
    owner.Record(WM_FLISTCTRL_DRAG_HEADER);
    ShowInWindow(owner, *list, QSize(400, 200));
    header = list->GetHeaderCtrl();
  }
  QWidget* Surface() { return header->viewport(); }
  QPoint At(int item, int dx) {
    const QRect r = header->GetItemRect(item);
    return QPoint(r.left() + dx, r.center().y());
  }
  std::vector<int> Order() {
    std::vector<int> out;
    for (int i = 0; i < header->count(); ++i) out.push_back(header->logicalIndex(i));
    return out;
  }
  // Presses on item `from`, moves beyond the drag distance and on to `to` (header coordinates),
  // and releases there.
  void DragTo(int from, QPoint to) {
    QTest::mousePress(Surface(), Qt::LeftButton, {}, At(from, 35));
    QTest::mouseMove(Surface(), At(from, 35) + QPoint(12, 0));
    QTest::mouseMove(Surface(), to);
    QTest::mouseRelease(Surface(), Qt::LeftButton, {}, to);
  }
  CRecordingOwner owner;
  CFlatListCtrl* list = nullptr;
  CFlatHeaderCtrl* header = nullptr;
};

TEST_F(FlatHeaderTest, CheckAreaTogglesOnPressAndPlainClicksReport) {
  header->SetItemParam(1, 2);
  QTest::mousePress(Surface(), Qt::LeftButton, {}, At(1, 10));
  EXPECT_EQ(header->GetItemParam(1), 1);
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].id, WM_FLISTCTRL_CHECKBOX_CLICKED);
  EXPECT_EQ(owner.messages[0].lParam, 1);
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, At(1, 10));
  EXPECT_EQ(owner.messages.size(), 1u);
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(1, 30));
  ASSERT_EQ(owner.messages.size(), 2u);
  EXPECT_EQ(owner.messages[1].id, WM_FLISTCTRL_HEADER_CLICKED);
  EXPECT_EQ(header->GetItemParam(1), 1);
  // An item without a state still reports a press in its box, and keeps its state.
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(2, 10));
  EXPECT_EQ(owner.Count(WM_FLISTCTRL_CHECKBOX_CLICKED), 2);
  EXPECT_EQ(header->GetItemParam(2), 0);
}

TEST_F(FlatHeaderTest, DragPlacesTheColumnAtTheDropPosition) {
  header->ModifyStyle(0, HDS_DRAGDROP);
  const QRect third = header->GetItemRect(3);
  const QPoint rightOfMiddle(third.center().x() + 3, third.center().y());
  EXPECT_EQ(header->DropPositionAt(Surface()->mapToGlobal(rightOfMiddle)), 4);
  DragTo(1, rightOfMiddle);
  EXPECT_EQ(Order(), (std::vector<int>{0, 2, 3, 1}));
  ASSERT_EQ(owner.Count(WM_FLISTCTRL_DRAG_HEADER), 1);
  EXPECT_EQ(owner.messages.back().lParam, 1);
  EXPECT_EQ(owner.Count(WM_FLISTCTRL_HEADER_CLICKED), 0);
  EXPECT_EQ(header->m_pDropWnd, nullptr);
  EXPECT_EQ(header->m_pDragWnd, nullptr);
}

TEST_F(FlatHeaderTest, DropOnItselfKeepsTheOrderButReports) {
  header->ModifyStyle(0, HDS_DRAGDROP);
  DragTo(1, At(1, 60));  // right half of itself: position 2
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(owner.Count(WM_FLISTCTRL_DRAG_HEADER), 1);
}

TEST_F(FlatHeaderTest, NoDragWithoutTheDragDropStyleOrAfterAVeto) {
  DragTo(1, At(3, 60));
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(owner.Count(WM_FLISTCTRL_DRAG_HEADER), 0);
  header->ModifyStyle(0, HDS_DRAGDROP);
  header->m_onBeginDrag = [](int) { return true; };
  DragTo(1, At(3, 60));
  EXPECT_EQ(Order(), (std::vector<int>{0, 1, 2, 3}));  // without an image it drops nowhere
  EXPECT_EQ(owner.Count(WM_FLISTCTRL_DRAG_HEADER), 1);
}

TEST_F(FlatHeaderTest, DraggingLeftOfTheListScrollsUntilThePointerMoves) {
  header->ModifyStyle(0, HDS_DRAGDROP);
  owner.resize(150, 200);
  QScrollBar* bar = list->horizontalScrollBar();
  QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, 30000);
  bar->setValue(bar->maximum());
  const int start = bar->value();
  const int item = header->logicalIndexAt(40);
  const QPoint press(40, header->height() / 2);
  QTest::mousePress(Surface(), Qt::LeftButton, {}, press);
  QTest::mouseMove(Surface(), press + QPoint(12, 0));
  const QPoint outside = Surface()->mapFrom(list, QPoint(-50, 5));
  QTest::mouseMove(Surface(), outside);
  QTRY_VERIFY_WITH_TIMEOUT(bar->value() < start - bar->singleStep(), 30000);
  QTest::mouseMove(Surface(), press);
  const int stopped = bar->value();
  QTest::qWait(120);
  EXPECT_EQ(bar->value(), stopped);
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, press);
  EXPECT_GE(item, 0);
}

TEST_F(FlatHeaderTest, WidthLimitsAndFixedItems) {
  _HDITEMEX limits;
  limits.iMinWidth = 40;
  limits.iMaxWidth = 90;
  ASSERT_TRUE(header->SetItemEx(0, limits));
  header->resizeSection(0, 200);
  EXPECT_EQ(header->sectionSize(0), 90);
  header->resizeSection(0, 10);
  EXPECT_EQ(header->sectionSize(0), 40);
  _HDITEMEX fixed;
  fixed.nStyle = HDIS_FIXEDWIDTH;
  ASSERT_TRUE(header->SetItemEx(1, fixed));
  const QRect r = header->GetItemRect(1);
  const QPoint divider(r.left() + r.width(), r.center().y());
  QTest::mousePress(Surface(), Qt::LeftButton, {}, divider);
  QTest::mouseMove(Surface(), divider + QPoint(30, 0));
  QTest::mouseRelease(Surface(), Qt::LeftButton, {}, divider + QPoint(30, 0));
  EXPECT_EQ(header->sectionSize(1), 70);
  EXPECT_EQ(owner.Count(WM_FLISTCTRL_HEADER_CLICKED), 0);
  _HDITEMEX back;
  EXPECT_TRUE(header->GetItemEx(1, back));
  EXPECT_EQ(back.nStyle, unsigned(HDIS_FIXEDWIDTH));
  EXPECT_FALSE(header->GetItemEx(9, back));
  // Records follow inserted columns.
  list->InsertColumn(0, QStringLiteral("New"), LVCFMT_LEFT, 30);
  EXPECT_TRUE(header->GetItemEx(2, back));
  EXPECT_EQ(back.nStyle, unsigned(HDIS_FIXEDWIDTH));
}

TEST_F(FlatHeaderTest, ColumnClicksSetTheSortArrow) {
  const QImage before = Surface()->grab().toImage();
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(2, 40));
  EXPECT_EQ(header->m_iSortColumn, 2);
  EXPECT_TRUE(header->m_bSortAscending);
  const QImage ascending = Surface()->grab().toImage();
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(2, 40));
  EXPECT_FALSE(header->m_bSortAscending);
  const QImage descending = Surface()->grab().toImage();
  EXPECT_NE(before, ascending);
  EXPECT_NE(ascending, descending);
  QTest::mouseClick(Surface(), Qt::LeftButton, {}, At(0, 40));
  EXPECT_EQ(header->m_iSortColumn, 0);
  EXPECT_TRUE(header->m_bSortAscending);
}

// An item that should show an image but has no image list draws nothing more.
TEST_F(FlatHeaderTest, ImageItemWithoutImageListEndsThere) {
  list->headerItem()->setData(1, kHeaderImageRole, 1);
  const QImage img = Surface()->grab().toImage();
  const QRect r = header->GetItemRect(1).adjusted(3, 3, -3, -3);
  EXPECT_EQ(ColoursIn(img, r), std::vector<COLORREF>{header->m_cr3DFace});
  EXPECT_GT(ColoursIn(img, header->GetItemRect(2).adjusted(3, 3, -3, -3)).size(), 1u);
}

// An item's bitmap is drawn with its text: at the right end, or at the left of a right-justified
// item that does not ask for the right.
TEST_F(FlatHeaderTest, BitmapIsDrawnBesideTheText) {
  const QColor green(0, 160, 0);
  QPixmap bitmap(12, 10);
  bitmap.fill(green);
  const struct {
    int format;
    bool atRight;
  } cases[] = {{LVCFMT_LEFT, true}, {LVCFMT_CENTER, true}, {LVCFMT_RIGHT, false}, {LVCFMT_RIGHT | HDF_BITMAP_ON_RIGHT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    list->headerItem()->setData(1, kHeaderFormatRole, c.format);
    ASSERT_TRUE(header->SetItemBitmap(1, bitmap));
    EXPECT_TRUE(header->GetItemFormat(1) & HDF_BITMAP);
    const QImage img = Surface()->grab().toImage();
    const QRect inner = header->GetItemRect(1).adjusted(header->m_iSpacing, 2, -header->m_iSpacing, -2);
    int lo = -1, hi = -1;  // the bitmap's columns
    for (int x = inner.left(); x <= inner.right(); ++x)
      if (PixelAt(img, QPoint(x, inner.center().y())) == FromQColor(green)) {
        if (lo < 0) lo = x;
        hi = x;
      }
    ASSERT_GE(lo, 0) << "no bitmap drawn";
    EXPECT_EQ(hi - lo + 1, bitmap.width());
    EXPECT_EQ(c.atRight ? hi : lo, c.atRight ? inner.right() : inner.left());
    // The text lies on the other side of it, clear of it by the spacing.
    const QRect textSide = c.atRight ? QRect(QPoint(inner.left(), inner.top()), QPoint(lo - 1, inner.bottom()))
                                     : QRect(QPoint(hi + 1, inner.top()), inner.bottomRight());
    const auto [textLo, textHi] = InkSpan(img, textSide, header->m_cr3DFace);
    ASSERT_GE(textLo, 0) << "no text drawn";
    if (c.atRight) EXPECT_LE(textHi, lo - header->m_iSpacing);
    else EXPECT_GE(textLo, hi + header->m_iSpacing);
  }
  // Without its bitmap the item draws none.
  ASSERT_TRUE(header->SetItemBitmap(1, QPixmap()));
  EXPECT_FALSE(header->GetItemFormat(1) & HDF_BITMAP);
  EXPECT_FALSE(HasColourNear(ColoursIn(Surface()->grab().toImage(), header->GetItemRect(1)), FromQColor(green), 0));
}

// A bitmap wider than the room its column leaves is left out, not drawn cut.
TEST_F(FlatHeaderTest, BitmapIsDrawnOnlyWhole) {
  const QColor green(0, 160, 0);
  QPixmap bitmap(40, 10);
  bitmap.fill(green);
  const int spacing = header->m_iSpacing;
  const int arrowRoom = header->m_sizeArrow.width() + spacing;
  const struct {
    int format;
    bool sort;
    int room;  // the column's width inside the spacings
    bool drawn;
  } cases[] = {
      {LVCFMT_LEFT, false, 40, true},   {LVCFMT_LEFT, false, 39, false},   {LVCFMT_LEFT, false, 32, false},
      {LVCFMT_LEFT, false, 18, false},  {LVCFMT_LEFT, false, 8, false},    {LVCFMT_CENTER, false, 60, true},
      {LVCFMT_CENTER, false, 32, false}, {LVCFMT_RIGHT, false, 40, true}, {LVCFMT_RIGHT, false, 18, false},
      // The arrow's room next to a right-end bitmap limits it.
      {LVCFMT_CENTER, true, 40 + arrowRoom, true}, {LVCFMT_CENTER, true, 39 + arrowRoom, false},
      {LVCFMT_RIGHT | HDF_BITMAP_ON_RIGHT, true, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " sort " << c.sort << " room " << c.room);
    list->headerItem()->setData(1, kHeaderFormatRole, c.format);
    ASSERT_TRUE(header->SetItemBitmap(1, bitmap));
    header->m_iSortColumn = c.sort ? 1 : -1;
    header->resizeSection(1, c.room + 2 * spacing);
    const QImage img = Surface()->grab().toImage();
    const QRect inner = header->GetItemRect(1).adjusted(spacing, 2, -spacing, -2);
    int greens = 0;
    for (int x = inner.left(); x <= inner.right(); ++x)
      if (PixelAt(img, QPoint(x, inner.center().y())) == FromQColor(green)) ++greens;
    EXPECT_EQ(greens, c.drawn ? bitmap.width() : 0);
  }
}

TEST_F(FlatHeaderTest, FlatListCellsAreStriped) {
  const QImage img = GrabViewport(*list);
  QRect r;
  list->GetSubItemRect(1, 3, LVIR_BOUNDS, r);
  EXPECT_EQ(PixelAt(img, r.center()), 0xFFFFFFu);
  list->GetSubItemRect(0, 3, LVIR_BOUNDS, r);
  EXPECT_EQ(PixelAt(img, r.center()), 0xEFE8E5u);
  // The bands go on below the last row...
  const int h = r.height();
  list->GetSubItemRect(2, 3, LVIR_BOUNDS, r);
  EXPECT_EQ(PixelAt(img, r.center() + QPoint(0, h)), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(img, r.center() + QPoint(0, 2 * h)), 0xEFE8E5u);
  // ...but a list without rows (a CSV file not chosen yet) is plain, not ruled.
  list->DeleteAllItems();
  const QImage empty = GrabViewport(*list);
  for (int band = 0; band < 4; ++band) {
    SCOPED_TRACE(band);
    EXPECT_EQ(PixelAt(empty, QPoint(r.center().x(), h / 2 + band * h)), 0xEFE8E5u);
  }
}

}  // namespace
