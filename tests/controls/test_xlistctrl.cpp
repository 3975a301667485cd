// The extended list: check boxes with their header box, disabled rows, progress and check-box
// drawing, blank extra columns, and the combo cells with their drop-down.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/xlistctrl.h"
#include "listtestsupport.h"

namespace {

enum { kCheck, kName, kProgress, kExtra };

QPixmap Swatch(QColor c) {
  QPixmap pm(12, 12);
  pm.fill(c);
  return pm;
}

class XListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headerImages.Add(Swatch(Qt::transparent));
    headerImages.Add(Swatch(Qt::white));
    headerImages.Add(Swatch(Qt::black));
    list = new CXListCtrl;
    list->InsertColumn(kCheck, QStringLiteral("Skip"), LVCFMT_LEFT, 80);
    list->InsertColumn(kName, QStringLiteral("Name"), LVCFMT_LEFT, 100);
    list->InsertColumn(kProgress, QStringLiteral("Progress"), LVCFMT_LEFT, 100);
    list->InsertColumn(kExtra, QStringLiteral("Extra"), LVCFMT_LEFT, 60);
    list->GetHeaderCtrl()->SetImageList(&headerImages);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(list->InsertItem(i, RGB(0, 0, 0), RGB(255, 255, 255)), i);
      list->SetItemText(i, kName, QStringLiteral("job%1").arg(i));
      list->SetCheckbox(i, kCheck, 0);
    }
    owner.Record(WM_XLISTCTRL_CHECKBOX_CLICKED);
    owner.Record(WM_XLISTCTRL_COMBO_SELECTION);
    ShowInWindow(owner, *list, QSize(400, 220));
  }
  QRect Cell(int row, int col) {
    QRect r;
    list->GetSubItemRect(row, col, r);
    return r;
  }
  void Click(int row, int col, int dx = 0) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, Cell(row, col).center() + QPoint(dx, 0));
  }
  CImageList headerImages;
  CRecordingOwner owner;
  CXListCtrl* list = nullptr;
};

TEST_F(XListTest, ClickingCheckBoxesTogglesAndReports) {
  list->SetCheckbox(1, kCheck, -1);
  Click(1, kCheck);
  EXPECT_EQ(list->GetCheckbox(1, kCheck), -1);
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_CHECKBOX_CLICKED), 0);
  Click(2, kCheck);
  EXPECT_EQ(list->GetCheckbox(2, kCheck), 1);
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].wParam, 2u);
  EXPECT_EQ(owner.messages[0].lParam, kCheck);
  Click(2, kCheck);
  EXPECT_EQ(list->GetCheckbox(2, kCheck), 0);
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_CHECKBOX_CLICKED), 2);
}

// Space toggles the focused row's box as a click does; in a row with two boxes Left and Right
// choose which, and the chosen box shows the focus. A disabled row takes no key.
TEST_F(XListTest, SpaceTogglesTheFocusedRowsBox) {
  for (int i = 0; i < 3; ++i) list->SetCheckbox(i, kExtra, 0);
  list->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 10000));
  list->setCurrentIndex(list->model()->index(1, kName));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->GetCheckbox(1, kCheck), 1) << "the row's first box";
  EXPECT_EQ(list->GetCheckbox(1, kExtra), 0);
  ASSERT_EQ(owner.messages.size(), 1u);
  EXPECT_EQ(owner.messages[0].wParam, 1u);
  EXPECT_EQ(owner.messages[0].lParam, kCheck);
  // The box Space toggles has a dotted frame in its cell.
  const auto framed = [&](int column) {
    const QImage img = GrabViewport(*list);
    const QRect cell = Cell(1, column);
    // The cell's left edge is one colour, the row's background, unless the frame runs there.
    return ColoursIn(img, QRect(cell.left(), cell.top() + 1, 1, cell.height() - 2)).size() > 1;
  };
  EXPECT_TRUE(framed(kCheck));
  EXPECT_FALSE(framed(kExtra));
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_EQ(list->GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_FALSE(framed(kCheck));
  EXPECT_TRUE(framed(kExtra));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->GetCheckbox(1, kExtra), 1);
  EXPECT_EQ(list->GetCheckbox(1, kCheck), 1);
  QTest::keyClick(list, Qt::Key_Right);  // no box further right: the key goes on as usual
  QTest::keyClick(list, Qt::Key_Left);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->GetCheckbox(1, kCheck), 0);
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_CHECKBOX_CLICKED), 3);
  // Down keeps the column: the next row's box of the same column.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->GetCheckbox(2, kCheck), 1);
  (*list->GetRowRecords(0))[0].bEnabled = false;
  list->setCurrentIndex(list->model()->index(0, kCheck));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(list->GetCheckbox(0, kCheck), 0);
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_CHECKBOX_CLICKED), 4);
}

TEST_F(XListTest, HeaderBoxFollowsTheColumn) {
  list->SetHeaderCheckedState(kCheck, 1);
  list->SetCheckbox(0, kCheck, 1);
  list->SetCheckbox(1, kCheck, 1);
  EXPECT_EQ(list->GetHeaderCheckedState(kCheck), 1);
  Click(2, kCheck);  // the last unchecked cell
  EXPECT_EQ(list->GetHeaderCheckedState(kCheck), 2);
  EXPECT_EQ(list->CountCheckedItems(kCheck), 3);
  Click(0, kCheck);
  EXPECT_EQ(list->GetHeaderCheckedState(kCheck), 1);
}

TEST_F(XListTest, HeaderClickSetsTheColumnWithoutReports) {
  list->SetCheckbox(1, kCheck, -1);
  list->SetHeaderCheckedState(kCheck, 2);
  const QRect head = list->GetHeaderCtrl()->GetItemRect(kCheck);
  QTest::mouseClick(list->GetHeaderCtrl()->viewport(), Qt::LeftButton, {}, head.center());
  EXPECT_EQ(list->GetHeaderCheckedState(kCheck), 1);
  EXPECT_EQ(list->GetCheckbox(0, kCheck), 0);
  EXPECT_EQ(list->GetCheckbox(1, kCheck), -1);
  QTest::mouseClick(list->GetHeaderCtrl()->viewport(), Qt::LeftButton, {}, head.center());
  EXPECT_EQ(list->GetHeaderCheckedState(kCheck), 2);
  EXPECT_EQ(list->CountCheckedItems(kCheck), 2);
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_CHECKBOX_CLICKED), 0);
  // A header without a box reacts to nothing.
  const QRect name = list->GetHeaderCtrl()->GetItemRect(kName);
  QTest::mouseClick(list->GetHeaderCtrl()->viewport(), Qt::LeftButton, {}, name.center());
  EXPECT_EQ(list->GetHeaderCheckedState(kName), 0);
}

TEST_F(XListTest, DisabledRowIgnoresClicks) {
  (*list->GetRowRecords(1))[0].bEnabled = false;
  Click(1, kName);
  Click(1, kCheck);
  EXPECT_EQ(list->GetItemState(1, LVIS_SELECTED), 0u);
  EXPECT_EQ(list->GetCheckbox(1, kCheck), 0);
  Click(0, kName);
  EXPECT_EQ(list->GetItemState(0, LVIS_SELECTED), LVIS_SELECTED);
}

TEST_F(XListTest, RestoreSelectionAfterACheckBoxClick) {
  list->m_bRestoreSelection = true;
  Click(0, kName);
  Click(2, kCheck);
  EXPECT_EQ(list->GetItemState(0, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
}

// The box's shadow edge: at 9 pixels with a text, centred without one.
TEST_F(XListTest, CheckBoxPlacement) {
  list->SetItemText(0, kCheck, QStringLiteral("skip"));
  const QImage img = GrabViewport(*list);
  const COLORREF shadow = RGB(0x80, 0x80, 0x80);  // the edge's fixed grey, whatever the scheme
  const QRect withText = Cell(0, kCheck);
  const QRect empty = Cell(1, kCheck);
  const int boxHeight = empty.height() - 1;
  EXPECT_EQ(PixelAt(img, QPoint(withText.left() + 9, withText.center().y())), shadow);
  EXPECT_NE(PixelAt(img, QPoint(withText.left() + 8, withText.center().y())), shadow);
  const int centredLeft = empty.left() + empty.width() / 2 - boxHeight / 2 - 1;
  EXPECT_EQ(PixelAt(img, QPoint(centredLeft, empty.center().y())), shadow);
  EXPECT_NE(PixelAt(img, QPoint(centredLeft - 1, empty.center().y())), shadow);
}

TEST_F(XListTest, ProgressCells) {
  XListCellRec* half = list->GetCellRecord(0, kProgress);
  half->bShowProgress = true;
  half->nProgressPercent = 50;
  half->crBackground = RGB(255, 255, 0);  // the text over the bar
  half->crText = RGB(255, 0, 0);          // the text beside it
  XListCellRec* none = list->GetCellRecord(1, kProgress);
  none->bShowProgress = true;
  const QImage img = GrabViewport(*list);
  const QRect c = Cell(0, kProgress);
  // Inner area from left + 3 to right - 2 (one past): the bar ends half way.
  const int inner = (c.left() + c.width() - 2) - (c.left() + 3);
  const int x = inner * 50 / 100 + c.left() + 3;
  const QRect bar(c.left() + 3, c.top() + 2, x - (c.left() + 3), c.height() - 3);
  const QRect rest(x + 1, c.top() + 2, c.left() + c.width() - 2 - (x + 1), c.height() - 3);
  const auto inBar = ColoursIn(img, bar);
  const auto inRest = ColoursIn(img, rest);
  EXPECT_NE(std::find(inBar.begin(), inBar.end(), kTestHighlight), inBar.end());
  EXPECT_TRUE(HasColourNear(inBar, RGB(255, 255, 0)));  // "50%" split at the bar's edge
  EXPECT_NE(std::find(inRest.begin(), inRest.end(), 0xE0E0E0u), inRest.end());
  EXPECT_TRUE(HasColourNear(inRest, RGB(255, 0, 0)));
  // At 0 percent only the frame and the grey inside.
  const QRect zero = Cell(1, kProgress).adjusted(3, 2, -3, -2);
  EXPECT_EQ(ColoursIn(img, zero), std::vector<COLORREF>{0xE0E0E0u});
}

TEST_F(XListTest, BlankExtraColumnsAndCellBackgrounds) {
  list->SetItemText(0, kExtra, QStringLiteral("WWWW"));
  list->GetCellRecord(0, kName)->crBackground = RGB(255, 0, 0);  // not used by text cells
  list->m_bBlankExtraColumns = true;
  const QImage img = GrabViewport(*list);
  EXPECT_EQ(ColoursIn(img, Cell(0, kExtra)), std::vector<COLORREF>{0xEFE8E5u});
  const auto name = ColoursIn(img, Cell(0, kName));
  EXPECT_EQ(std::find(name.begin(), name.end(), RGB(255, 0, 0)), name.end());
  EXPECT_EQ(PixelAt(img, Cell(1, kName).topRight() + QPoint(-2, 2)), 0xFFFFFFu);
}

TEST_F(XListTest, OperationsOnBadArgumentsAndRecords) {
  EXPECT_EQ(list->InsertItem(-1, 0, 0), -1);
  EXPECT_FALSE(list->SetCheckbox(9, kCheck, 1));
  EXPECT_FALSE(list->SetCheckbox(0, 9, 1));
  EXPECT_EQ(list->GetCheckbox(0, 9), -1);
  EXPECT_FALSE(list->SetItemImage(9, 0, 1));
  EXPECT_EQ(list->GetHeaderCheckedState(9), -1);
  EXPECT_FALSE(list->SetHeaderCheckedState(9, 1));
  EXPECT_EQ(list->CountCheckedItems(9), 0);
  (*list->GetRowRecords(2))[0].dwItemData = 4711;
  EXPECT_EQ(list->GetItemData(2), 4711u);
  EXPECT_EQ(list->GetItemData(7), 0u);
  QRect c0;
  ASSERT_TRUE(list->GetSubItemRect(0, 0, c0));
  EXPECT_EQ(c0.right() + 1, Cell(0, kName).left());
  // A column added after the rows has no records: its cells are plain and refuse boxes.
  list->InsertColumn(4, QStringLiteral("Late"), LVCFMT_LEFT, 40);
  EXPECT_FALSE(list->SetCheckbox(0, 4, 1));
  EXPECT_TRUE(list->DeleteAllItems());
  EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(XListTest, AccessibleCheckStateAndProgressText) {
  list->SetCheckbox(1, kCheck, 1);
  list->GetCellRecord(2, kProgress)->bShowProgress = true;
  list->GetCellRecord(2, kProgress)->nProgressPercent = 30;
  GrabViewport(*list);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(iface, nullptr);
  int checked = 0, progress = 0;
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* cell = iface->child(i);
    if (!cell) continue;
    checked += cell->state().checked;
    progress += cell->text(QAccessible::Name) == QStringLiteral("30%");
  }
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(progress, 1);
}

// Selection colours by full-row selection, focus and "show selection always".
TEST_F(XListTest, SelectionColours) {
  // The window's palette was set after the list was made: that colour change made the face
  // colour the button face (until then it is the highlight).
  const COLORREF face = FromQColor(list->palette().color(QPalette::Active, QPalette::Button));
  EXPECT_EQ(list->m_crBtnFace, face);
  EXPECT_EQ(CXListCtrl().m_crBtnFace, FromQColor(QPalette().color(QPalette::Active, QPalette::Highlight)));
  struct Case {
    bool fullRow, focus, always;
    COLORREF col0, col1;
  } cases[] = {
      {true, true, false, kTestHighlight, kTestHighlight},
      {true, false, false, 0xEFE8E5, 0xEFE8E5},
      {true, false, true, kTestHighlight, kTestHighlight},
      {false, true, false, kTestHighlight, 0xEFE8E5},
      {false, false, true, face, 0xEFE8E5},
      {false, false, false, 0xEFE8E5, 0xEFE8E5},
  };
  list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  auto* other = owner.findChild<QLineEdit*>(QStringLiteral("other"));
  for (const Case& c : cases) {
    list->SetExtendedStyle(c.fullRow ? LVS_EX_FULLROWSELECT : 0);
    list->ModifyStyle(LVS_SHOWSELALWAYS, c.always ? LVS_SHOWSELALWAYS : 0);
    if (c.focus)
      list->setFocus();
    else
      other->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(list->hasFocus(), c.focus, 30000);
    const QImage img = GrabViewport(*list);
    const QRect c0 = Cell(0, kCheck), c1 = Cell(0, kName);
    EXPECT_EQ(PixelAt(img, QPoint(c0.right() - 2, c0.center().y())), c.col0) << c.fullRow << c.focus << c.always;
    EXPECT_EQ(PixelAt(img, QPoint(c1.right() - 2, c1.center().y())), c.col1) << c.fullRow << c.focus << c.always;
  }
}

TEST_F(XListTest, CellImagesAndTooltips) {
  CImageList small;
  small.Add(Swatch(Qt::red));
  list->SetImageList(&small, LVSIL_SMALL);
  ASSERT_TRUE(list->SetItemImage(0, kName, 0));
  const QImage img = GrabViewport(*list);
  const QRect c = Cell(0, kName);
  EXPECT_EQ(PixelAt(img, QPoint(c.left() + 6, c.center().y())), RGB(255, 0, 0));
  EXPECT_NE(PixelAt(img, QPoint(c.left() + 5, c.center().y())), RGB(255, 0, 0));
  list->GetCellRecord(1, kName)->strToolTip = QStringLiteral("C:/scans/0001.tif");
  QHelpEvent help(QEvent::ToolTip, Cell(1, kName).center(), list->viewport()->mapToGlobal(Cell(1, kName).center()));
  QApplication::sendEvent(list->viewport(), &help);
  EXPECT_EQ(QToolTip::text(), QStringLiteral("C:/scans/0001.tif"));
  list->SetImageList(nullptr, LVSIL_SMALL);
}

// ---------------------------------------------------------------------------------------------
// Combo cells

class XComboTest : public XListTest {
 protected:
  void SetUp() override {
    XListTest::SetUp();
    list->SetExtendedStyle(LVS_EX_FULLROWSELECT);
    for (int i = 0; i < 3; ++i) {
      XListCellRec* rec = list->GetCellRecord(i, kExtra);
      rec->bCombo = true;
      rec->psaComboChoices = &choices;
      rec->crBackground = RGB(0, 255, 0);
    }
    list->SetColumnWidth(kExtra, 100);
    list->SetItemText(0, kExtra, QStringLiteral("banana"));
  }
  // Presses the button of row `row`'s combo cell and releases it.
  void OpenDropDown(int row) {
    const QRect c = Cell(row, kExtra);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, QPoint(c.right() - 3, c.center().y()));
    ASSERT_NE(list->ComboList(), nullptr);
    QTest::mouseRelease(list->ComboList()->ListBox()->viewport(), Qt::LeftButton, {}, QPoint(1, 1));
  }
  QListWidget* Box() { return list->ComboList()->ListBox(); }
  QStringList choices{QStringLiteral("apple"), QStringLiteral("Banana"), QStringLiteral("cherry"),
                      QStringLiteral("kiwi"), QStringLiteral("Kumquat"), QStringLiteral("lime")};
};

TEST_F(XComboTest, UnselectedCellShowsTextOnItsOwnBackground) {
  const QImage before = GrabViewport(*list);
  const auto colours = ColoursIn(before, Cell(1, kExtra));
  EXPECT_EQ(colours, std::vector<COLORREF>{RGB(0, 255, 0)});
  list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  const QImage after = GrabViewport(*list);
  // Selected: the framed white box with its button; the empty cell takes choice 0 and keeps it.
  const QRect c = Cell(1, kExtra);
  EXPECT_EQ(PixelAt(after, QPoint(c.left() + c.width() - c.height() - 4, c.top() + 3)), 0xFFFFFFu);
  QTRY_COMPARE_WITH_TIMEOUT(list->GetItemText(1, kExtra), QStringLiteral("apple"), 30000);
}

TEST_F(XComboTest, DropDownPlacement) {
  const QRect c = Cell(0, kExtra);
  OpenDropDown(0);
  const int rows = list->GetCellRecord(0, kExtra)->nComboListHeight;
  EXPECT_EQ(list->m_rectComboList.height(), (c.height() - 1) * rows);
  EXPECT_EQ(list->m_rectComboList.topLeft(), list->viewport()->mapToGlobal(QPoint(c.left() + 1, c.bottom() + 1)));
  const int h = Box()->sizeHintForRow(0);
  EXPECT_EQ(list->ComboList()->height(), list->m_rectComboList.height() / h * h + 4);
  EXPECT_EQ(Box()->currentItem()->text(), QStringLiteral("Banana"));  // matched in any case
  EXPECT_EQ(list->m_strInitialString, QStringLiteral("Banana"));
}

TEST_F(XComboTest, KeysCopyTheChoiceAndEscapeRestoresIt) {
  OpenDropDown(0);
  QTest::keyClick(Box(), Qt::Key_Down);
  QTRY_COMPARE_WITH_TIMEOUT(list->GetItemText(0, kExtra), QStringLiteral("cherry"), 30000);
  QTest::keyClick(Box(), Qt::Key_Down);
  QTRY_COMPARE_WITH_TIMEOUT(list->GetItemText(0, kExtra), QStringLiteral("kiwi"), 30000);
  QTest::keyClick(Box(), Qt::Key_Escape);
  EXPECT_EQ(list->GetItemText(0, kExtra), QStringLiteral("Banana"));
  QTRY_VERIFY_WITH_TIMEOUT(list->ComboList() == nullptr, 30000);
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_COMBO_SELECTION), 0);
}

TEST_F(XComboTest, ReturnCommitsOnce) {
  OpenDropDown(0);
  QTest::keyClick(Box(), Qt::Key_K);  // the first entry after "Banana" beginning with K
  EXPECT_EQ(Box()->currentItem()->text(), QStringLiteral("kiwi"));
  QTest::keyClick(Box(), Qt::Key_K);
  EXPECT_EQ(Box()->currentItem()->text(), QStringLiteral("Kumquat"));
  QTest::keyClick(Box(), Qt::Key_Z);  // none begins with Z: nothing moves
  EXPECT_EQ(Box()->currentItem()->text(), QStringLiteral("Kumquat"));
  QTest::keyClick(Box(), Qt::Key_Return);
  QTest::keyClick(Box(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(list->ComboList() == nullptr, 30000);
  EXPECT_EQ(list->GetItemText(0, kExtra), QStringLiteral("Kumquat"));
  ASSERT_EQ(owner.Count(WM_XLISTCTRL_COMBO_SELECTION), 1);
  const auto& m = owner.messages.back();
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(m.lParam, kExtra);
}

TEST_F(XComboTest, ReturnWithNothingSelectedWritesNothing) {
  OpenDropDown(0);
  Box()->clearSelection();
  Box()->setCurrentItem(nullptr);
  list->SetItemText(0, kExtra, QStringLiteral("kept"));
  QTest::keyClick(Box(), Qt::Key_Return);
  QTRY_VERIFY_WITH_TIMEOUT(list->ComboList() == nullptr, 30000);
  EXPECT_EQ(list->GetItemText(0, kExtra), QStringLiteral("kept"));
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_COMBO_SELECTION), 0);
}

TEST_F(XComboTest, ClickInTheDropDownCommits) {
  OpenDropDown(0);
  const QRect third = Box()->visualItemRect(Box()->item(2));
  QTest::mouseMove(Box()->viewport(), third.center());
  QTest::mouseClick(Box()->viewport(), Qt::LeftButton, {}, third.center());
  QTRY_VERIFY_WITH_TIMEOUT(list->ComboList() == nullptr, 30000);
  EXPECT_EQ(list->GetItemText(0, kExtra), QStringLiteral("cherry"));
  EXPECT_EQ(owner.Count(WM_XLISTCTRL_COMBO_SELECTION), 1);
}

}  // namespace
