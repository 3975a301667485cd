// The standard report list: colours, shortening and the list operations, on real widgets.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QSignalSpy>

#include "controls/mylistctrl.h"
#include "listtestsupport.h"

namespace {

struct ColourCase {
  COLORREF in;
  COLORREF out;
};

// Worked in single precision with the five-decimal thirds. For (51,153,255), hue 210, full
// saturation, luminance 60 -> 70: red is t1 = 1.4 - 1.0 = 0.39999992 (39 percent, 99), green
// 0.69999 (69 percent, 175), where exact thirds and double precision would give 102 and 178.
TEST(LightenColor, WorkedValues) {
  const ColourCase cases[] = {
      {RGB(51, 153, 255), RGB(99, 175, 255)},
      {RGB(0, 120, 215), RGB(7, 147, 255)},
      {RGB(128, 128, 128), RGB(153, 153, 153)},  // grey: luminance 50 -> 60
      {RGB(0, 0, 0), RGB(25, 25, 25)},
      {RGB(255, 255, 255), RGB(255, 255, 255)},  // already 100
      {RGB(255, 255, 0), RGB(255, 255, 51)},     // red and green share the maximum
  };
  for (const ColourCase& c : cases) EXPECT_EQ(LightenColor(c.in), c.out) << std::hex << c.in;
  int h, s, l;
  RGBtoHSL(RGB(51, 153, 255), h, s, l);
  EXPECT_EQ(h, 210);
  EXPECT_EQ(s, 100);
  EXPECT_EQ(l, 60);
}

TEST(MakeShortString, BoundaryAndTooNarrow) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  const QFontMetrics fm(font);
  const QString text = QStringLiteral("Scanner log entry");
  const int w = fm.horizontalAdvance(text);
  EXPECT_EQ(MakeShortString(fm, text, w + 2), text);
  const QString cut = MakeShortString(fm, text, w + 1);
  EXPECT_TRUE(cut.endsWith(QLatin1String("...")));
  EXPECT_LE(fm.horizontalAdvance(cut) + 2, w + 1);
  EXPECT_EQ(MakeShortString(fm, text, 0), QStringLiteral("S..."));
  EXPECT_EQ(MakeShortString(fm, QString(), 0), QString());
}

// Every width from nothing to the whole text: the kept part is a whole number of characters
// (never half of a surrogate pair), the longest that fits with the dots, and at least one.
TEST(MakeShortString, JapaneseTextIsCutBetweenCharacters) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  const QFontMetrics fm(font);
  const QString text = QStringLiteral("表示ファイル名") + QString::fromUcs4(U"\U0002000B") + QStringLiteral("～テスト");
  const int full = fm.horizontalAdvance(text);
  const int dots = fm.horizontalAdvance(QStringLiteral("..."));
  for (int width = 0; width <= full + 2; ++width) {
    const QString out = MakeShortString(fm, text, width);
    if (out == text) {
      EXPECT_GE(width, full + 2);
      continue;
    }
    ASSERT_TRUE(out.endsWith(QLatin1String("..."))) << width;
    const QString kept = out.chopped(3);
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_TRUE(text.startsWith(kept));
    EXPECT_FALSE(kept.back().isHighSurrogate()) << width;
    const int next = kept.size() + (text.at(kept.size()).isHighSurrogate() ? 2 : 1);
    const bool oneCharacter = kept.size() == 1 || (kept.size() == 2 && kept.at(0).isHighSurrogate());
    if (!oneCharacter) EXPECT_LE(dots + fm.horizontalAdvance(kept) + 2, width) << width;
    if (next < text.size()) EXPECT_GT(dots + fm.horizontalAdvance(text.left(next)) + 2, width) << width;
  }
}

TEST(FlattenLineBreaks, Table) {
  EXPECT_EQ(FlattenLineBreaks(QStringLiteral("a\r\nb")), QStringLiteral("a b"));
  EXPECT_EQ(FlattenLineBreaks(QStringLiteral("a\nb")), QStringLiteral("a b"));
  EXPECT_EQ(FlattenLineBreaks(QStringLiteral("a\r\nb\nc")), QStringLiteral("a b\nc"));
  EXPECT_EQ(FlattenLineBreaks(QStringLiteral("plain")), QStringLiteral("plain"));
}

class MyListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = new CMyListCtrl;
    list->InsertColumn(0, QStringLiteral("Name"), LVCFMT_LEFT, 100);
    list->InsertColumn(1, QStringLiteral("Size"), LVCFMT_RIGHT, 80);
    list->InsertColumn(2, QStringLiteral("Mid"), LVCFMT_CENTER, 80);
    ShowInWindow(window, *list);
  }
  void Fill(int rows) {
    for (int i = 0; i < rows; ++i) list->SetItemText(list->InsertItem(i, QStringLiteral("r%1").arg(i)), 1, QStringLiteral("1"));
  }
  // A point well right of the text in column 0 of row `row`.
  QPoint BlankOf(int row) {
    QRect r;
    list->GetSubItemRect(row, 2, LVIR_BOUNDS, r);
    return QPoint(r.left() + 4, r.center().y());
  }
  CRecordingOwner window;
  CMyListCtrl* list = nullptr;
};

TEST_F(MyListTest, RowsAreStripedFromRowZeroAndBelowTheLastRow) {
  Fill(3);
  const QImage img = GrabViewport(*list);
  const int h = list->RowHeight();
  EXPECT_EQ(PixelAt(img, BlankOf(0)), 0xEFE8E5u);
  EXPECT_EQ(PixelAt(img, BlankOf(1)), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(img, BlankOf(2)), 0xEFE8E5u);
  // Bands continue under the rows and right of the last column.
  EXPECT_EQ(PixelAt(img, BlankOf(2) + QPoint(0, h)), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(img, BlankOf(2) + QPoint(0, 2 * h)), 0xEFE8E5u);
  EXPECT_EQ(PixelAt(img, QPoint(300, BlankOf(1).y())), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(img, QPoint(300, BlankOf(2).y())), 0xEFE8E5u);
}

TEST_F(MyListTest, EmptyListIsStripedWithoutATemporaryRow) {
  QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
  const QImage img = GrabViewport(*list);
  const int h = list->RowHeight();
  ASSERT_GT(h, 10);
  EXPECT_EQ(PixelAt(img, QPoint(10, 0)), 0xEFE8E5u);
  EXPECT_EQ(PixelAt(img, QPoint(10, h + 1)), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(img, QPoint(10, 2 * h + 1)), 0xEFE8E5u);
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(MyListTest, SelectionIsHighlightWithFocusAndLighterWithout) {
  Fill(3);
  list->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 30000);
  EXPECT_EQ(PixelAt(GrabViewport(*list), BlankOf(1)), kTestHighlight);
  window.findChild<QLineEdit*>(QStringLiteral("other"))->setFocus();
  QTRY_VERIFY_WITH_TIMEOUT(!list->hasFocus(), 30000);
  EXPECT_EQ(PixelAt(GrabViewport(*list), BlankOf(1)), LightenColor(kTestHighlight));
  // A new highlight colour is followed at the next paint.
  QPalette pal = list->palette();
  pal.setColor(QPalette::Highlight, QColor(200, 0, 0));
  list->setPalette(pal);
  EXPECT_EQ(PixelAt(GrabViewport(*list), BlankOf(1)), LightenColor(RGB(200, 0, 0)));
  EXPECT_EQ(PixelAt(GrabViewport(*list), BlankOf(0)), 0xEFE8E5u);
}

TEST_F(MyListTest, DisabledListGreysUnselectedTextOnly) {
  list->InsertItem(0, QStringLiteral("██"));
  list->InsertItem(1, QStringLiteral("██"));
  list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  list->setEnabled(false);
  const QImage img = GrabViewport(*list);
  QRect r0, r1;
  list->GetSubItemRect(0, 1, LVIR_BOUNDS, r0);
  r0.moveLeft(0);
  list->GetSubItemRect(1, 1, LVIR_BOUNDS, r1);
  r1.moveLeft(0);
  const auto c0 = ColoursIn(img, r0);
  const auto c1 = ColoursIn(img, r1);
  EXPECT_NE(std::find(c0.begin(), c0.end(), 0x808080u), c0.end());
  EXPECT_EQ(std::find(c0.begin(), c0.end(), 0x000000u), c0.end());
  EXPECT_NE(std::find(c1.begin(), c1.end(), 0xFFFFFFu), c1.end());
  EXPECT_NE(std::find(c1.begin(), c1.end(), LightenColor(kTestHighlight)), c1.end());
}

// Left text starts 2 pixels into its cell, right text ends 3 pixels before the cell's edge.
TEST_F(MyListTest, AlignmentOffsets) {
  list->InsertItem(0, QStringLiteral("█"));
  list->SetItemText(0, 1, QStringLiteral("█"));
  const QImage img = GrabViewport(*list);
  QRect c0, c1;
  list->GetSubItemRect(0, 1, LVIR_BOUNDS, c1);
  static_cast<CMyListCtrl*>(list)->GetCellRect(0, 0, c0);
  const auto left = InkSpan(img, c0, 0xEFE8E5);
  const auto right = InkSpan(img, c1, 0xEFE8E5);
  const QFontMetrics fm(list->font());
  const int leftBearing = fm.leftBearing(QChar(0x2588));
  EXPECT_EQ(left.first, c0.left() + 2 + leftBearing);
  EXPECT_EQ(right.second, c1.right() - 3 - fm.rightBearing(QChar(0x2588)));
}

TEST_F(MyListTest, LineBreaksAndLongTextsAreDrawnOnOneLine) {
  Fill(1);
  list->SetItemText(0, 0, QStringLiteral("ab\r\ncd"));
  const QImage withBreak = GrabViewport(*list);
  list->SetItemText(0, 0, QStringLiteral("ab cd"));
  EXPECT_EQ(GrabViewport(*list), withBreak);
  list->SetItemText(0, 0, QString(60, QLatin1Char('W')));
  const QFontMetrics fm(list->font());
  const QImage longText = GrabViewport(*list);
  QRect c0;
  list->GetCellRect(0, 0, c0);
  // Column 0 shows exactly the shortened text (compared with a cell that holds it literally).
  list->SetItemText(0, 0, MakeShortString(fm, QString(60, QLatin1Char('W')), 100));
  EXPECT_EQ(GrabViewport(*list).copy(c0), longText.copy(c0));
}

TEST_F(MyListTest, ListOperations) {
  QSignalSpy changes(list, &CListCtrl::ItemStateChanged);
  EXPECT_EQ(list->InsertItem(-1, QStringLiteral("x")), -1);
  EXPECT_EQ(list->InsertItem(0, QStringLiteral("b")), 0);
  EXPECT_EQ(list->InsertItem(0, QStringLiteral("a")), 0);
  EXPECT_EQ(list->InsertItem(99, QStringLiteral("c")), 2);
  EXPECT_TRUE(list->SetItemText(2, 2, QStringLiteral("c2")));
  EXPECT_FALSE(list->SetItemText(2, 3, QStringLiteral("no column")));
  EXPECT_FALSE(list->SetItemText(3, 0, QStringLiteral("no row")));
  EXPECT_EQ(list->GetItemText(2, 2), QStringLiteral("c2"));
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("b"));
  EXPECT_TRUE(list->SetItemData(1, 77));
  EXPECT_EQ(list->GetItemData(1), 77u);
  EXPECT_EQ(list->GetItemData(5), 0u);
  // A column inserted in the middle moves the texts right of it.
  EXPECT_EQ(list->InsertColumn(1, QStringLiteral("New"), LVCFMT_LEFT, 40), 1);
  EXPECT_EQ(list->GetItemText(2, 3), QStringLiteral("c2"));
  EXPECT_EQ(list->GetColumnFormat(2), LVCFMT_RIGHT);
  EXPECT_EQ(list->GetItemData(1), 77u);

  list->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(list->GetItemState(2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 2);
  EXPECT_EQ(list->GetNextItem(-1, LVNI_FOCUSED), 2);
  ASSERT_GE(changes.count(), 2);
  list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list->GetSelectedItems(), (std::vector<int>{0, 2}));
  list->ModifyStyle(0, LVS_SINGLESEL);
  list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list->GetSelectedItems(), (std::vector<int>{1}));
  list->SetItemState(-1, 0, LVIS_SELECTED);
  EXPECT_EQ(list->GetSelectedCount(), 0);

  EXPECT_TRUE(list->DeleteItem(0));
  EXPECT_FALSE(list->DeleteItem(5));
  EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("b"));
  EXPECT_TRUE(list->DeleteAllItems());
  EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(MyListTest, ScrollingHitTestsAndClicks) {
  Fill(40);
  const int perPage = list->GetCountPerPage();
  ASSERT_GT(perPage, 2);
  ASSERT_LT(perPage, 40);
  EXPECT_TRUE(list->EnsureVisible(30, false));
  const int top = list->GetTopIndex();
  EXPECT_LE(top, 30);
  EXPECT_GT(top + perPage, 30);
  QRect r;
  ASSERT_TRUE(list->GetItemRect(30, r));
  int column = -1;
  EXPECT_EQ(list->HitTest(QPoint(150, r.center().y()), &column), 30);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(list->HitTest(QPoint(300, r.center().y()), &column), 30);  // right of the columns
  EXPECT_EQ(column, -1);

  QSignalSpy clicks(list, &CListCtrl::ItemClick);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, r.center().y()));
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 30);
  EXPECT_EQ(list->GetItemState(30, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  // The stripe parity follows the row index, not the screen position.
  EXPECT_EQ(PixelAt(GrabViewport(*list), QPoint(r.left() + 190, r.center().y() - list->RowHeight())),
            (29 % 2) ? 0xFFFFFFu : 0xEFE8E5u);
}

// Assistive technology sees the list as a table with its cells' texts.
TEST_F(MyListTest, Accessibility) {
  Fill(2);
  list->SetItemText(1, 0, QStringLiteral("second"));
  GrabViewport(*list);  // lays the rows out, as showing the window does
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(iface, nullptr);
  EXPECT_TRUE(iface->role() == QAccessible::Table || iface->role() == QAccessible::Tree);
  bool found = false;
  for (int i = 0; i < iface->childCount() && !found; ++i)
    found = iface->child(i) && iface->child(i)->text(QAccessible::Name) == QStringLiteral("second");
  EXPECT_TRUE(found);
}

}  // namespace
