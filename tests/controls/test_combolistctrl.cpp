// The list with in-place editing: which clicks open which editor, what the owner is asked and
// told, and how edits end.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QHeaderView>
#include <QLayout>
#include <QSignalSpy>
#include <QWindow>

#include "controls/combolistctrl.h"
#include "listtestsupport.h"

namespace {

enum { kName, kStatus, kNote, kFixed };

// An owner that answers the choice request and keeps a copy of every end-of-edit report.
class ComboOwner : public CRecordingOwner {
 public:
  ComboOwner() {
    OnMessage(WM_COMBOLIST_SETITEMS, [this](WPARAM column, LPARAM l) {
      asked.push_back(int(column));
      *reinterpret_cast<QStringList*>(l) = choices;
      return LRESULT(answer);
    });
    OnMessage(WM_COMBOLIST_ENDEDIT, [this](WPARAM id, LPARAM l) {
      const auto* info = reinterpret_cast<const LVDISPINFO*>(l);
      ends.push_back({int(id), info->item.iItem, info->item.iSubItem, info->item.pszText});
      return LRESULT(0);
    });
  }
  struct End {
    int id, item, subItem;
    QString text;
  };
  QStringList choices{QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("Cherry")};
  int answer = 1;
  std::vector<int> asked;
  std::vector<End> ends;
};

CComboListCtrl* MakeList(int id) {
  auto* list = new CComboListCtrl;
  list->setObjectName(QString::number(id));
  list->ModifyStyle(0, LVS_EDITLABELS);
  list->InsertColumn(kName, QStringLiteral("Name"), LVCFMT_LEFT, 90);
  list->InsertColumn(kStatus, QStringLiteral("Status"), LVCFMT_LEFT, 80);
  list->InsertColumn(kNote, QStringLiteral("Note"), LVCFMT_LEFT, 80);
  list->InsertColumn(kFixed, QStringLiteral("Fixed"), LVCFMT_LEFT, 40);
  for (int i = 0; i < 3; ++i) {
    list->InsertItem(i, QStringLiteral("job%1").arg(i));
    list->SetItemText(i, kStatus, QStringLiteral("b"));
  }
  list->SetComboColumn(kStatus);
  list->SetComboColumn(kStatus);
  list->SetReadOnlyColumn(kFixed);
  EXPECT_EQ(list->m_ComboColumns.size(), 1);
  return list;
}

class ComboListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = MakeList(1042);
    ShowInWindow(owner, *list);
  }
  QPoint CellCenter(int row, int col) {
    QRect r;
    list->GetSubItemRect(row, col, LVIR_BOUNDS, r);
    if (col == 0) r.setRight(list->header()->sectionViewportPosition(1) - 1);
    return r.center();
  }
  void Click(int row, int col, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, CellCenter(row, col));
  }
  ComboOwner owner;
  CComboListCtrl* list = nullptr;
};

TEST_F(ComboListTest, EditBoxStoresTheTextAndReportsOnce) {
  Click(1, kNote);
  CInPlaceEdit* edit = list->InPlaceEdit();
  ASSERT_NE(edit, nullptr);
  QRect cell;
  list->GetSubItemRect(1, kNote, LVIR_BOUNDS, cell);
  EXPECT_EQ(edit->geometry(), cell);
  EXPECT_TRUE(edit->hasFocus());
  QTest::keyClicks(edit, QStringLiteral("late"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(list->GetItemText(1, kNote), QStringLiteral("late"));
  ASSERT_EQ(owner.ends.size(), 1u);
  EXPECT_EQ(owner.ends[0].id, 1042);
  EXPECT_EQ(owner.ends[0].item, 1);
  EXPECT_EQ(owner.ends[0].subItem, kNote);
  EXPECT_EQ(owner.ends[0].text, QStringLiteral("late"));
  QTRY_VERIFY_WITH_TIMEOUT(list->InPlaceEdit() == nullptr, 30000);
  EXPECT_TRUE(list->hasFocus());
}

TEST_F(ComboListTest, EscapeRestoresAnEmptyTextAndStillReports) {
  Click(2, kNote);
  ASSERT_NE(list->InPlaceEdit(), nullptr);
  QTest::keyClicks(list->InPlaceEdit(), QStringLiteral("typed"));
  QTest::keyClick(list->InPlaceEdit(), Qt::Key_Escape);
  EXPECT_EQ(list->GetItemText(2, kNote), QString());
  ASSERT_EQ(owner.ends.size(), 1u);
  EXPECT_EQ(owner.ends[0].text, QString());
}

TEST_F(ComboListTest, ClicksThatOpenNothing) {
  list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  QRect last;
  list->GetItemRect(2, last);
  // Below the last row and right of the last column: neither the selection nor the focus
  // changes.
  auto* other = owner.findChild<QWidget*>(QStringLiteral("other"));
  other->setFocus();
  ASSERT_TRUE(other->hasFocus());
  // The presses come as the windowing system sends them: to the window, which gives the focus.
  QWindow* window = owner.windowHandle();
  const auto inWindow = [&](QPoint p) { return window->mapFromGlobal(list->viewport()->mapToGlobal(p)); };
  QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(QPoint(20, last.bottom() + 10)));
  QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow(QPoint(20, last.bottom() + 10)));
  QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(QPoint(last.right() + 10, last.center().y())));
  EXPECT_EQ(list->GetSelectedItems(), std::vector<int>{0});
  EXPECT_TRUE(other->hasFocus());
  // A press on a cell takes the focus, as before.
  QRect fixed;
  list->GetSubItemRect(1, kFixed, LVIR_BOUNDS, fixed);
  QTest::mouseClick(window, Qt::LeftButton, {}, inWindow(fixed.center()));
  EXPECT_TRUE(list->hasFocus());
  list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Shift or Ctrl held, a read-only column, a list without label editing.
  Click(1, kNote, Qt::ControlModifier);
  Click(1, kNote, Qt::ShiftModifier);
  Click(1, kFixed);
  list->ModifyStyle(LVS_EDITLABELS, 0);
  Click(1, kNote);
  Click(1, kStatus);
  EXPECT_EQ(list->InPlaceEdit(), nullptr);
  EXPECT_EQ(list->InPlaceCombo(), nullptr);
  EXPECT_TRUE(owner.asked.empty());
  EXPECT_TRUE(owner.ends.empty());
}

TEST_F(ComboListTest, EditBoxRefusesInvalidCharacters) {
  list->m_strValidEditCtrlChars = QStringLiteral("0123456789");
  Click(0, kNote);
  CInPlaceEdit* edit = list->InPlaceEdit();
  ASSERT_NE(edit, nullptr);
  QSignalSpy refused(edit, &CInPlaceEdit::CharRefused);
  QTest::keyClicks(edit, QStringLiteral("1a2"));
  EXPECT_EQ(edit->text(), QStringLiteral("12"));
  EXPECT_EQ(refused.count(), 1);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(edit->text(), QStringLiteral("1"));
  // Pasted text is not filtered; copy, cut and paste keys are not refused.
  QGuiApplication::clipboard()->setText(QStringLiteral("x9"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("1x9"));
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(refused.count(), 1);
}

TEST_F(ComboListTest, ComboOffersTheOwnersChoicesAndCommits) {
  Click(1, kStatus);
  ASSERT_EQ(owner.asked, std::vector<int>{kStatus});
  CInPlaceCombo* combo = list->InPlaceCombo();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(list->InPlaceEdit(), nullptr);  // a combo column is never edited with the edit box
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentText(), QStringLiteral("banana"));  // begins with "b", any case
  EXPECT_EQ(list->DropDownHeight(), 13 * list->RowHeight());
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_EQ(list->GetItemText(1, kStatus), QStringLiteral("Cherry"));
  ASSERT_EQ(owner.ends.size(), 1u);
  EXPECT_EQ(owner.ends[0].text, QStringLiteral("Cherry"));
}

TEST_F(ComboListTest, ComboEscapeAndRefusals) {
  Click(0, kStatus);
  ASSERT_NE(list->InPlaceCombo(), nullptr);
  QTest::keyClick(list->InPlaceCombo(), Qt::Key_Down);
  QTest::keyClick(list->InPlaceCombo(), Qt::Key_Escape);
  EXPECT_EQ(list->GetItemText(0, kStatus), QStringLiteral("b"));
  ASSERT_EQ(owner.ends.size(), 1u);
  EXPECT_EQ(owner.ends[0].text, QStringLiteral("b"));
  // The owner answers 0: nothing opens.
  owner.answer = 0;
  Click(2, kStatus);
  EXPECT_EQ(list->InPlaceCombo(), nullptr);
  EXPECT_EQ(owner.asked.size(), 2u);
}

TEST_F(ComboListTest, DropDownHeightAndNarrowColumns) {
  struct Case {
    int choices, rows;
  } cases[] = {{3, 13}, {9, 19}, {10, 11}, {25, 11}};
  for (const Case& c : cases) {
    QStringList choices;
    for (int i = 0; i < c.choices; ++i) choices << QString::number(i);
    CInPlaceCombo* combo = list->ShowInPlaceCombo(0, kStatus, choices, QString(), -1);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(list->DropDownHeight(), c.rows * list->RowHeight()) << c.choices;
    list->setFocus();
  }
  list->SetColumnWidth(kStatus, 9);
  EXPECT_EQ(list->ShowInPlaceCombo(0, kStatus, owner.choices, QString(), -1), nullptr);
  list->SetColumnWidth(kNote, 5);
  EXPECT_NE(list->ShowInPlaceEdit(0, kNote, QString()), nullptr);
}

TEST_F(ComboListTest, ScrollingEndsTheEditKeepingTheText) {
  for (int i = 3; i < 40; ++i) list->InsertItem(i, QStringLiteral("more"));
  Click(0, kNote);
  ASSERT_NE(list->InPlaceEdit(), nullptr);
  QTest::keyClicks(list->InPlaceEdit(), QStringLiteral("kept"));
  list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(list->GetItemText(0, kNote), QStringLiteral("kept"));
  EXPECT_EQ(owner.ends.size(), 1u);
}

// A click on another cell ends the open edit with its text and opens one editor over the new
// cell.
TEST_F(ComboListTest, ClickingAnotherCellMovesTheEditor) {
  Click(0, kNote);
  QTest::keyClicks(list->InPlaceEdit(), QStringLiteral("first"));
  Click(2, kName);
  ASSERT_EQ(owner.ends.size(), 1u);
  EXPECT_EQ(list->GetItemText(0, kNote), QStringLiteral("first"));
  QTRY_COMPARE_WITH_TIMEOUT(list->viewport()->findChildren<CInPlaceEdit*>().size(), 1, 30000);
  EXPECT_EQ(list->InPlaceEdit()->m_nItem, 2);
  EXPECT_EQ(list->InPlaceEdit()->m_nSubItem, int(kName));
}

// Each list owns its editors: deleting another list leaves an edit alone, and a list deleted
// during its own edit reports nothing.
TEST_F(ComboListTest, DeletingOneListDuringAnotherOnesEdit) {
  CComboListCtrl* second = MakeList(1043);
  owner.layout()->addWidget(second);
  second->show();
  Click(1, kNote);
  CInPlaceEdit* edit = list->InPlaceEdit();
  ASSERT_NE(edit, nullptr);
  QTest::keyClicks(edit, QStringLiteral("still here"));
  delete second;
  ASSERT_EQ(list->InPlaceEdit(), edit);
  EXPECT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_EQ(owner.ends.size(), 1u);
  EXPECT_EQ(owner.ends[0].id, 1042);
  EXPECT_EQ(list->GetItemText(1, kNote), QStringLiteral("still here"));

  Click(2, kNote);
  ASSERT_NE(list->InPlaceEdit(), nullptr);
  delete list;
  list = nullptr;
  QCoreApplication::processEvents();
  EXPECT_EQ(owner.ends.size(), 1u);
}

}  // namespace
