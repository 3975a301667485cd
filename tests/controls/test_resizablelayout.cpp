// The anchored layout and the resizable dialog, form view and page built on it, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>

#include "controls/controlid.h"
#include "controls/resizabledialog.h"
#include "controls/resizableformview.h"
#include "controls/resizablelayout.h"
#include "controls/resizablepage.h"
#include "docview/scanprefdoc.h"
#include "platform/profile.h"

namespace {

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A plain window with the layout, arranged by hand.
class Host : public QWidget, public CResizableLayout {
 public:
  QWidget* GetResizableWnd() const override { return const_cast<Host*>(this); }
  using CResizableLayout::ChildRect;
  std::function<bool(LayoutInfo&)> callback;

 protected:
  bool ArrangeLayoutCallback(LayoutInfo& layout) override { return callback && callback(layout); }
};

struct AnchorCase {
  const char* what;
  QRect child;  // in a 400 x 300 window
  CAnchor tl, br;
  QSize to;
  QRect expected;
};

TEST(ResizableLayout, AnchorCases) {
  const AnchorCase cases[] = {
      {"stretch grows", {10, 10, 380, 280}, TOP_LEFT, BOTTOM_RIGHT, {600, 500}, {10, 10, 580, 480}},
      {"stretch shrinks", {10, 10, 380, 280}, TOP_LEFT, BOTTOM_RIGHT, {100, 100}, {10, 10, 80, 80}},
      {"stretch below the margins gets no size", {10, 10, 380, 280}, TOP_LEFT, BOTTOM_RIGHT, {10, 10}, {10, 10, 0, 0}},
      {"corner keeps size and distance", {300, 250, 80, 30}, BOTTOM_RIGHT, NOANCHOR, {600, 500}, {500, 450, 80, 30}},
      {"half of one pixel is truncated", {180, 10, 40, 20}, TOP_CENTER, TOP_CENTER, {401, 300}, {180, 10, 40, 20}},
      {"half of three pixels is one", {180, 10, 40, 20}, TOP_CENTER, TOP_CENTER, {403, 300}, {181, 10, 40, 20}},
      {"shrinking by one moves by one", {180, 10, 40, 20}, TOP_CENTER, TOP_CENTER, {399, 300}, {179, 10, 40, 20}},
      {"centre to middle right", {100, 100, 100, 50}, MIDDLE_CENTER, MIDDLE_RIGHT, {600, 301}, {200, 100, 200, 50}},
      {"bottom edge stretches across", {0, 280, 400, 20}, BOTTOM_LEFT, BOTTOM_RIGHT, {500, 400}, {0, 380, 500, 20}},
  };
  for (const AnchorCase& c : cases) {
    Host host;
    host.resize(400, 300);
    auto* child = new QWidget(&host);
    child->setGeometry(c.child);
    host.AddAnchor(child, c.tl, c.br);
    host.resize(c.to);
    host.ArrangeLayout();
    EXPECT_EQ(child->geometry(), c.expected) << c.what;
  }
}

TEST(ResizableLayout, NestedChildrenFollowTheWindowAndCallbacksComeLast) {
  Host host;
  host.resize(400, 300);
  auto* panel = new QWidget(&host);
  panel->setGeometry(20, 20, 200, 200);
  auto* nested = new QLineEdit(panel);
  SetControlId(nested, 1001);
  nested->setGeometry(10, 10, 100, 20);  // (30, 30) in the window
  auto* button = new QPushButton(&host);
  button->setGeometry(300, 260, 80, 30);
  auto* placed = new QWidget(&host);

  host.AddAnchorCallback(7);
  host.AddAnchorCallback(8);
  ASSERT_TRUE(host.AddAnchorById(1001, TOP_LEFT, TOP_RIGHT));
  EXPECT_FALSE(host.AddAnchorById(1002, TOP_LEFT));
  host.AddAnchor(button, BOTTOM_RIGHT);
  // Window entries stay in order of addition, ahead of the callbacks.
  ASSERT_EQ(host.Anchors().size(), 4u);
  EXPECT_EQ(host.Anchors()[0].hWnd, nested);
  EXPECT_EQ(host.Anchors()[1].hWnd, button);
  EXPECT_EQ(host.Anchors()[2].nCallbackID, 7);

  // The callback sees the windows already moved; one that declines is skipped.
  QRect buttonSeen;
  host.callback = [&](LayoutInfo& entry) {
    if (entry.nCallbackID != 8) return false;
    buttonSeen = host.ChildRect(button);
    entry.hWnd = placed;
    entry.sizeTypeTL = TOP_LEFT;
    entry.sizeMarginTL = QPoint(5, 5);
    entry.sizeTypeBR = BOTTOM_RIGHT;
    entry.sizeMarginBR = QPoint(-5, -50);
    return true;
  };
  host.resize(600, 500);
  host.ArrangeLayout();
  EXPECT_EQ(host.ChildRect(nested), QRect(30, 30, 300, 20));
  EXPECT_EQ(nested->geometry(), QRect(10, 10, 300, 20));  // still inside its panel
  EXPECT_EQ(buttonSeen, QRect(500, 460, 80, 30));
  EXPECT_EQ(placed->geometry(), QRect(5, 5, 590, 445));

  host.RemoveAllAnchors();
  EXPECT_TRUE(host.Anchors().empty());
  host.resize(400, 300);
  host.ArrangeLayout();
  EXPECT_EQ(button->geometry(), QRect(500, 460, 80, 30));
}

// A dialog with a stretching list and an OK button in the corner; anchors before or after the
// base initialisation.
class TestDialog : public CResizableDialog {
 public:
  explicit TestDialog(bool anchorsFirst = false) : m_bAnchorsFirst(anchorsFirst) {
    resize(300, 200);
    list = new QLineEdit(this);
    list->setGeometry(10, 10, 280, 140);
    ok = new QPushButton(this);
    SetControlId(ok, 1);
    ok->setGeometry(210, 160, 80, 30);
  }
  bool OnInitDialog() override {
    if (!m_bAnchorsFirst) CResizableDialog::OnInitDialog();
    AddAnchor(list, TOP_LEFT, BOTTOM_RIGHT);
    AddAnchorById(1, BOTTOM_RIGHT);
    if (m_bAnchorsFirst) CResizableDialog::OnInitDialog();
    return true;
  }
  QLineEdit* list;
  QPushButton* ok;

 private:
  bool m_bAnchorsFirst;
};

TEST(ResizableDialog, GrowsWithItsAnchorsAndNeverShrinksBelowItsFirstSize) {
  for (bool anchorsFirst : {false, true}) {
    TestDialog dlg(anchorsFirst);
    dlg.resize(350, 250);  // before the initialisation: nothing is arranged
    EXPECT_EQ(dlg.list->geometry(), QRect(10, 10, 280, 140));
    dlg.resize(300, 200);
    dlg.show();
    Settle();
    ASSERT_TRUE(dlg.IsInitialized());
    EXPECT_EQ(dlg.minimumSize(), QSize(300, 200));
    dlg.resize(500, 400);
    Settle();
    EXPECT_EQ(dlg.list->geometry(), QRect(10, 10, 480, 340)) << anchorsFirst;
    EXPECT_EQ(dlg.ok->geometry(), QRect(410, 360, 80, 30));
    dlg.resize(100, 100);
    Settle();
    EXPECT_EQ(dlg.size(), QSize(300, 200));
    EXPECT_EQ(dlg.list->geometry(), QRect(10, 10, 280, 140));
  }
}

TEST(ResizableDialog, GripSitsInItsCornerAndRestsWhileMaximised) {
  TestDialog dlg;
  dlg.show();
  Settle();
  QSizeGrip* grip = dlg.SizeGrip();
  ASSERT_TRUE(grip);
  EXPECT_TRUE(grip->isVisible());
  EXPECT_EQ(grip->geometry().bottomRight(), dlg.rect().bottomRight());
  dlg.showMaximized();
  Settle();
  EXPECT_FALSE(grip->isEnabled());
  dlg.showNormal();
  Settle();
  EXPECT_TRUE(grip->isEnabled());
  EXPECT_EQ(grip->geometry().bottomRight(), dlg.rect().bottomRight());
  // Right to left: the grip sizes the bottom-left corner.
  dlg.setLayoutDirection(Qt::RightToLeft);
  Settle();
  EXPECT_EQ(grip->geometry().bottomLeft(), dlg.rect().bottomLeft());
}

// A small dialog that saves its placement.
class PlacedDialog : public CResizableDialog {
 public:
  PlacedDialog(const QString& section, bool rectOnly) : m_section(section), m_bRectOnly(rectOnly) { resize(200, 150); }
  bool OnInitDialog() override {
    CResizableDialog::OnInitDialog();
    if (!m_section.isEmpty()) EnableSaveRestore(m_section, m_bRectOnly);
    return true;
  }

 private:
  QString m_section;
  bool m_bRectOnly;
};

QString StoredPlacement(const QString& section) {
  return CProfile::GetProfileString(section, QStringLiteral("WindowPlacement"));
}

TEST(ResizableDialog, PlacementRoundTrips) {
  const QString section = QStringLiteral("CTestDlg");
  EXPECT_TRUE(CProfile::WriteProfileString(section, QStringLiteral("WindowPlacement"), QStringLiteral("40,50,330,430,3,0")));
  {
    PlacedDialog dlg(section, false);
    dlg.show();
    Settle();
    EXPECT_TRUE(dlg.isMaximized());
    EXPECT_EQ(dlg.normalGeometry(), QRect(40, 50, 290, 380));
  }
  EXPECT_EQ(StoredPlacement(section), QStringLiteral("40,50,330,430,3,0"));
  {
    PlacedDialog dlg(section, true);
    dlg.show();
    Settle();
    EXPECT_FALSE(dlg.isMaximized());
    EXPECT_EQ(dlg.geometry(), QRect(40, 50, 290, 380));
    dlg.setGeometry(30, 40, 320, 210);
    Settle();
  }
  EXPECT_EQ(StoredPlacement(section), QStringLiteral("30,40,350,250,1,0"));
}

TEST(ResizableDialog, StoredPlacementsThatMakeNoWindowAreIgnored) {
  const QString section = QStringLiteral("CBadDlg");
  const char* bad[] = {"",           "10,20,300,400,3",      "10,20,300,400,3,0,7", "10,20,x,400,3,0",
                       "10;20;300;400;3;0", "300,20,10,400,1,0", "10,400,300,20,1,0"};
  for (const char* value : bad) {
    EXPECT_TRUE(CProfile::WriteProfileString(section, QStringLiteral("WindowPlacement"), QString::fromLatin1(value)));
    PlacedDialog dlg(QString(), false);
    dlg.InitDialog();
    const QRect before = dlg.geometry();
    EXPECT_FALSE(dlg.LoadWindowRect(section, false)) << value;
    EXPECT_FALSE(dlg.LoadWindowRect(section, true)) << value;
    EXPECT_EQ(dlg.geometry(), before) << value;
    EXPECT_FALSE(dlg.isMaximized()) << value;
  }
}

// A form of 300 x 200 with an edit along the top and a button in the corner, on any base.
template <class Base>
class TestFormView : public Base {
 public:
  TestFormView() {
    this->SetFormSize(QSize(300, 200));
    edit = new QLineEdit(this->Form());
    edit->setGeometry(10, 10, 280, 20);
    button = new QPushButton(this->Form());
    button->setGeometry(210, 160, 80, 30);
  }
  void OnInitialUpdate() override {
    Base::OnInitialUpdate();
    this->AddAnchor(edit, TOP_LEFT, TOP_RIGHT);
    this->AddAnchor(button, BOTTOM_RIGHT);
  }
  QLineEdit* edit;
  QPushButton* button;
};

// The same form as a form view of the scan settings document.
class ScanFormView : public TestFormView<TResizableFormView<CScanDocFormView>> {
 public:
  Kind ViewKind() const override { return Kind::Checkin; }
};

template <class View>
void FormViewStretchesAndScrolls() {
  View view;
  view.resize(300, 200);
  view.show();
  Settle();
  view.OnInitialUpdate();
  view.resize(500, 400);
  Settle();
  EXPECT_EQ(view.edit->geometry(), QRect(10, 10, 480, 20));
  EXPECT_EQ(view.button->geometry(), QRect(410, 360, 80, 30));
  EXPECT_EQ(view.ScrollArea()->horizontalScrollBar()->maximum(), 0);

  view.resize(150, 100);
  Settle();
  EXPECT_EQ(view.Form()->size(), QSize(300, 200));
  EXPECT_EQ(view.edit->geometry(), QRect(10, 10, 280, 20));
  EXPECT_EQ(view.button->geometry(), QRect(210, 160, 80, 30));
  EXPECT_GT(view.ScrollArea()->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(view.ScrollArea()->verticalScrollBar()->maximum(), 0);
  // Wider than the form but not as high: stretches across, scrolls up and down.
  view.resize(450, 100);
  Settle();
  EXPECT_EQ(view.Form()->height(), 200);
  EXPECT_EQ(view.edit->width(), view.Form()->width() - 20);
  EXPECT_GT(view.Form()->width(), 400);
}

TEST(ResizableFormView, StretchesWhenLargerAndScrollsTheFullFormWhenSmaller) {
  FormViewStretchesAndScrolls<TestFormView<CResizableFormView>>();
  FormViewStretchesAndScrolls<ScanFormView>();
}

class TestPage : public CResizablePage {
 public:
  TestPage() : CResizablePage(100) {
    SetTemplateSize(QSize(200, 150));
    edit = new QLineEdit(this);
    edit->setGeometry(10, 10, 180, 130);
  }
  bool OnInitDialog() override {
    CResizablePage::OnInitDialog();
    AddAnchor(edit, TOP_LEFT, BOTTOM_RIGHT);
    return true;
  }
  QLineEdit* edit;
};

TEST(ResizablePage, MeasuresAtItsTemplateSizeAndArrangesOnlyOnceInitialised) {
  TestPage page;
  page.resize(400, 300);  // a size before the initialisation moves nothing
  EXPECT_EQ(page.edit->geometry(), QRect(10, 10, 180, 130));
  page.InitPage();  // measured at 200 x 150, then laid out for 400 x 300
  EXPECT_EQ(page.size(), QSize(400, 300));
  EXPECT_EQ(page.edit->geometry(), QRect(10, 10, 380, 280));
  page.show();
  Settle();
  page.resize(250, 200);
  Settle();
  EXPECT_EQ(page.edit->geometry(), QRect(10, 10, 230, 180));
}

}  // namespace
