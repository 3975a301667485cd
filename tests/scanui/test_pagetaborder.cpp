// Tab on the settings pages: from the page's tab into the page, through its controls as they
// are laid out (top to bottom, left to right within each box) and on out of the page; a group
// of radio buttons is one stop, the checked one, and the arrow keys move round the group.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "scanui/pagefixture.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"

namespace {

// Every control of each page that can take the focus, in the order of the page's layout (the
// hidden "その他" row of page 3 and the hidden check 1049 of page 1 are left out: Tab never
// reaches them). Spin buttons take no focus; they go with their edits.
const QList<int> kPage1Layout = {
    1096, 1023, 1100, 1025, 1107, 1097, 1073, 1101, 1098, 1099,  // size group
    1020, 1006, 1088, 1095, 1165, 1087, 1105, 1074,              // offsets, resolution, scale, save size
    1102, 1103, 1104, 1106,                                      // speed group
    1011};
const QList<int> kPage2Layout = {
    1011, 1009,                                            // colour mode, document type
    1019, 1058, 1013, 1020, 1059, 1014,                    // unevenness, density
    1021, 1060, 1015, 1008, 1022, 1061, 1016,              // threshold, background removal
    1187, 1082, 1091, 1086, 1093, 1050, 1051,              // frame erase, mirror
    1046, 1047, 1029, 1007, 1006,                          // negative, sharpness
    1025, 1032, 1010, 1023, 1062, 1017, 1024, 1063, 1018,  // contrast, red and black densities
};
const QList<int> kPage3Layout = {
    1013, 1015, 1014, 1038, 1016, 1018, 1017, 1039, 1019, 1021, 1020, 1040, 1022, 1024,
    1023, 1041, 1025, 1027, 1026, 1042, 1028, 1030, 1029, 1043, 1031, 1033, 1032, 1044,
    1046, 1048, 1049, 1050, 1051, 1052, 1053,
};

class PageTabOrderTest : public ScanPageFixture {
 protected:
  void Build() {
    // The pages sit in a tab control with a control after it, as on the scan settings view.
    window = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(window.get());
    before = new QLineEdit(window.get());
    tabs = new QTabWidget(window.get());
    p1 = new CPageSetup1(&host, tabs);
    p2 = new CPageSetup2(&host, tabs);
    p3 = new CPageSetup3(&host, tabs);
    after = new QLineEdit(window.get());
    box->addWidget(before);
    box->addWidget(tabs);
    box->addWidget(after);
    host.SetViewPages({p1, p2, p3});
    for (CScanSettingsPage* page : {static_cast<CScanSettingsPage*>(p1), static_cast<CScanSettingsPage*>(p2),
                                    static_cast<CScanSettingsPage*>(p3)})
      page->InitPage();
    tabs->addTab(p1, QStringLiteral("読み取りサイズ"));
    tabs->addTab(p2, QStringLiteral("カラーモード"));
    tabs->addTab(p3, QStringLiteral("色別濃度調整"));
    window->show();
    QApplication::setActiveWindow(window.get());
    ui.Clear();
  }

  // The ids Tab reaches from the tab bar until the focus leaves the page.
  QList<int> WalkFromTab(int tab) {
    tabs->setCurrentIndex(tab);
    tabs->tabBar()->setFocus(Qt::TabFocusReason);
    QList<int> ids;
    for (int i = 0; i < 100; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      if (!focus || !tabs->currentWidget()->isAncestorOf(focus)) break;
      ids << GetControlId(focus);
    }
    return ids;
  }

  // What Tab should reach of a layout: the enabled controls, of a radio group the checked one.
  QList<int> Stops(QWidget* page, const QList<int>& layout) {
    QList<int> stops;
    for (int id : EnabledIds(page, layout)) {
      auto* radio = GetDlgItemAs<QRadioButton>(page, id);
      if (!radio || radio->isChecked()) stops << id;
    }
    return stops;
  }

  CPageSetup1* p1 = nullptr;
  CPageSetup2* p2 = nullptr;
  CPageSetup3* p3 = nullptr;
  std::unique_ptr<QWidget> window;
  QLineEdit* before = nullptr;
  QTabWidget* tabs = nullptr;
  QLineEdit* after = nullptr;
};

TEST_F(PageTabOrderTest, TabFollowsEachPagesLayout) {
  doc.GetActiveScanParam().colorMode = 2;  // red-black: the red and black densities are on
  Build();
  const struct {
    const char* name;
    int tab;
    QWidget* page;
    QList<int> layout;
  } cases[] = {{"読み取りサイズ", 0, p1, kPage1Layout},
               {"カラーモード", 1, p2, kPage2Layout},
               {"色別濃度調整", 2, p3, kPage3Layout}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table names every control the page has for Tab.
    QList<int> shown;
    for (QWidget* w : c.page->findChildren<QWidget*>())
      if (w->isVisibleTo(c.page) && w->focusPolicy() != Qt::NoFocus) shown << GetControlId(w);
    std::sort(shown.begin(), shown.end());
    QList<int> listed = c.layout;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(shown, listed);

    const QList<int> expected = Stops(c.page, c.layout);
    ASSERT_GT(expected.size(), 5);
    EXPECT_EQ(WalkFromTab(c.tab), expected);
    // Past the page's last control Tab goes on to the window's next control.
    EXPECT_EQ(QApplication::focusWidget(), after);
    // Shift+Tab walks the same stops backwards and leaves the page for its tab.
    QList<int> back;
    QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
    while (c.page->isAncestorOf(QApplication::focusWidget())) {
      back.prepend(GetControlId(QApplication::focusWidget()));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    }
    EXPECT_EQ(back, expected);
    EXPECT_EQ(QApplication::focusWidget(), tabs->tabBar());
  }
}

// The stop of a radio group is its checked button, wherever the check came from; the arrow
// keys move round the group in layout order and check the button they reach, as a click does.
TEST_F(PageTabOrderTest, ARadioGroupIsOneStopAndArrowsMoveInIt) {
  doc.GetActiveScanParam().sizeMode = 2;  // 特定サイズ指定
  Build();
  p1->EnableControls(true);
  auto stops = [&](QRadioButton* const* group, int n) {
    QList<int> ids;
    for (int i = 0; i < n; ++i)
      if (group[i]->focusPolicy() & Qt::TabFocus) ids << GetControlId(group[i]);
    return ids;
  };
  ASSERT_TRUE(p1->m_radioSize[2]->isChecked());
  EXPECT_EQ(stops(p1->m_radioSize, 4), QList<int>{1097});
  // A check made by the program moves the stop too.
  p1->m_radioSize[3]->click();
  EXPECT_EQ(stops(p1->m_radioSize, 4), QList<int>{1101});

  const struct {
    const char* name;
    QRadioButton* const* group;
    int count;
    Qt::Key key;
    int from;
    int to;
    std::function<int()> stored;
  } cases[] = {
      {"size: Down from 任意サイズ指定 goes round to the first", p1->m_radioSize, 4, Qt::Key_Down, 3, 0,
       [this] { return doc.GetActiveScanParam().sizeMode; }},
      {"size: Up from the first goes round to the last", p1->m_radioSize, 4, Qt::Key_Up, 0, 3,
       [this] { return doc.GetActiveScanParam().sizeMode; }},
      {"mirror: Right to 鏡像", p2->m_radioMirror, 2, Qt::Key_Right, 0, 1,
       [this] { return doc.GetActiveScanParam().ActiveQuality().mirror; }},
      {"negative: Left from しない goes round to する", p2->m_radioNegative, 2, Qt::Key_Left, 0, 1,
       [this] { return doc.GetActiveScanParam().ActiveQuality().negative; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tabs->setCurrentWidget(p1->isAncestorOf(c.group[0]) ? static_cast<QWidget*>(p1) : p2);
    c.group[c.from]->click();
    c.group[c.from]->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.group[c.from]);
    QTest::keyClick(c.group[c.from], c.key);
    EXPECT_EQ(QApplication::focusWidget(), c.group[c.to]);
    EXPECT_TRUE(c.group[c.to]->isChecked());
    EXPECT_FALSE(c.group[c.from]->isChecked());
    EXPECT_EQ(c.stored(), c.to);  // the buttons stand for the values 0, 1, ... in layout order
    EXPECT_EQ(stops(c.group, c.count), QList<int>{GetControlId(c.group[c.to])});
  }
}

}  // namespace
