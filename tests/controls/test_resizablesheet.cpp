// Resizable property sheets, tabbed and as a wizard, on real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "controls/controlid.h"
#include "controls/resizablesheet.h"
#include "controls/resizablepage.h"
#include "platform/profile.h"
#include "platform/uiservices.h"

namespace {

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A page with one stretching edit that answers the sheet's questions as told.
class Page : public CResizablePage {
 public:
  Page(int id, int wizardButtons = PSWIZB_BACK | PSWIZB_NEXT) : CResizablePage(id), m_nButtons(wizardButtons) {
    SetTemplateSize(QSize(200 + id, 150));  // pages of different sizes: the sheet fits the largest
    setWindowTitle(QString::number(id));
    edit = new QLineEdit(this);
    edit->setGeometry(10, 10, 180 + id, 130);
  }
  bool OnInitDialog() override {
    CResizablePage::OnInitDialog();
    AddAnchor(edit, TOP_LEFT, BOTTOM_RIGHT);
    ++inits;
    return true;
  }
  bool OnSetActive() override {
    if (GetSheet()->IsWizardMode()) GetSheet()->SetWizardButtons(m_nButtons);
    return true;
  }
  int OnWizardNext() override { return next; }
  bool OnQueryCancel() override { return allowCancel; }
  bool OnWizardFinish() override { return allowFinish; }

  QLineEdit* edit;
  int inits = 0;
  int next = 0;
  bool allowCancel = true;
  bool allowFinish = true;

 private:
  int m_nButtons;
};

QRect InSheet(const QWidget* w, const QWidget* sheet) { return QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()); }

// The distance of a widget's bottom-right corner to the sheet's.
QPoint ToCorner(const QWidget* w, const QWidget* sheet) {
  return QPoint(sheet->width(), sheet->height()) - InSheet(w, sheet).bottomRight();
}

TEST(ResizableSheet, TabbedPagesFillTheDisplayAreaAfterResizeAndSwitch) {
  CResizableSheet sheet(QStringLiteral("tabs"));
  auto* first = new Page(1);
  auto* second = new Page(2);
  sheet.AddPage(first);
  sheet.AddPage(second);
  sheet.show();
  Settle();
  QTabWidget* tab = sheet.GetTabControl();
  ASSERT_TRUE(tab && tab->isVisible());
  EXPECT_EQ(GetControlId(tab), 0x3020);
  EXPECT_EQ(first->inits, 1);
  EXPECT_EQ(second->inits, 0);  // not active yet
  EXPECT_EQ(sheet.minimumSize(), sheet.size());
  // The sheet has no wizard buttons and no help: tab, page callback, OK, Cancel, Apply.
  EXPECT_EQ(sheet.Anchors().size(), 5u);
  EXPECT_EQ(GetDlgItem(&sheet, 0x3024), nullptr);
  QWidget* ok = GetDlgItem(&sheet, IDOK);
  QWidget* apply = GetDlgItem(&sheet, 0x3021);
  ASSERT_TRUE(ok && apply);
  const QPoint okCorner = ToCorner(ok, &sheet);
  EXPECT_EQ(InSheet(first, &sheet), sheet.TabDisplayRect());

  const QSize grow(120, 70);
  const QSize editBefore = first->edit->size();
  sheet.resize(sheet.size() + grow);
  Settle();
  EXPECT_EQ(InSheet(first, &sheet), sheet.TabDisplayRect());
  EXPECT_EQ(first->edit->size(), editBefore + grow);
  EXPECT_EQ(ToCorner(ok, &sheet), okCorner);
  EXPECT_EQ(ok->size(), apply->size());

  tab->setCurrentIndex(1);
  Settle();
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_EQ(second->inits, 1);
  EXPECT_EQ(InSheet(second, &sheet), sheet.TabDisplayRect());
  // The page was measured at its template size and then stretched with the sheet.
  EXPECT_EQ(second->edit->width(), second->width() - 20);
  EXPECT_EQ(second->edit->height(), second->height() - 20);
}

struct Wizard : ::testing::Test {
  Wizard() {
    sheet.SetWizardMode();
    for (Page* p : {pages[0], pages[1], pages[2]}) sheet.AddPage(p);
  }
  CResizableSheet sheet;
  Page* pages[3] = {new Page(1, PSWIZB_NEXT), new Page(2), new Page(3, PSWIZB_BACK | PSWIZB_FINISH)};
  QWidget* Button(int id) { return GetDlgItem(&sheet, id); }
};

TEST_F(Wizard, PagesKeepTheirDistancesToTheEdgesAcrossResizeAndSwitch) {
  sheet.show();
  Settle();
  // A wizard's title is the caption of the page it shows.
  EXPECT_EQ(sheet.windowTitle(), pages[0]->windowTitle());
  EXPECT_NE(sheet.windowTitle(), QStringLiteral("Wizard"));
  EXPECT_TRUE(!sheet.GetTabControl() || sheet.GetTabControl()->isHidden());
  QWidget* line = Button(0x3026);
  ASSERT_TRUE(line && line->isVisible());
  // Line, page callback, Cancel, Back, Next, Finish.
  EXPECT_EQ(sheet.Anchors().size(), 6u);
  const QMargins margins = sheet.WizardPageMargins();
  const QRect r = InSheet(pages[0], &sheet);
  EXPECT_EQ(margins.left(), r.left());
  EXPECT_EQ(margins.right(), r.left() + r.width() - sheet.width());
  EXPECT_FALSE(Button(0x3023)->isEnabled());  // page 1: Next only
  const QPoint nextCorner = ToCorner(Button(0x3024), &sheet);
  const int lineGap = sheet.width() - line->width();

  sheet.resize(sheet.size() + QSize(100, 60));
  Settle();
  auto expectPlaced = [&](Page* page) {
    const QRect placed = InSheet(page, &sheet);
    EXPECT_EQ(placed.left(), margins.left());
    EXPECT_EQ(placed.top(), margins.top());
    EXPECT_EQ(placed.left() + placed.width() - sheet.width(), margins.right());
    EXPECT_EQ(placed.top() + placed.height() - sheet.height(), margins.bottom());
    EXPECT_EQ(page->edit->width(), page->width() - 20);
  };
  expectPlaced(pages[0]);
  EXPECT_EQ(ToCorner(Button(0x3024), &sheet), nextCorner);
  EXPECT_EQ(sheet.width() - line->width(), lineGap);

  sheet.PressButton(PSBTN_NEXT);
  Settle();
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_TRUE(pages[1]->isVisible());
  EXPECT_FALSE(pages[0]->isVisible());
  expectPlaced(pages[1]);
  EXPECT_TRUE(Button(0x3023)->isEnabled());

  // A page that refuses Next stays; Back needs no answer.
  pages[1]->next = -1;
  sheet.PressButton(PSBTN_NEXT);
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  sheet.PressButton(PSBTN_BACK);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  // A jump by template id.
  pages[0]->next = 3;
  sheet.PressButton(PSBTN_NEXT);
  Settle();
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  expectPlaced(pages[2]);
  EXPECT_TRUE(Button(0x3025)->isVisible());
  EXPECT_FALSE(Button(0x3024)->isVisible());
  EXPECT_EQ(ToCorner(Button(0x3025), &sheet), nextCorner);  // Finish takes Next's place
}

TEST_F(Wizard, FinishAndCancelAskThePage) {
  sheet.show();
  Settle();
  sheet.SetActivePage(2);
  pages[2]->allowFinish = false;
  sheet.PressButton(PSBTN_FINISH);
  EXPECT_TRUE(sheet.isVisible());
  pages[2]->allowCancel = false;
  sheet.reject();  // Escape and the close box
  EXPECT_TRUE(sheet.isVisible());
  pages[2]->allowFinish = true;
  sheet.PressButton(PSBTN_FINISH);
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), 12325);

  CResizableSheet other;
  other.SetWizardMode();
  auto* only = new Page(1);
  other.AddPage(only);
  QMetaObject::invokeMethod(&other, [&] { other.PressButton(PSBTN_CANCEL); }, Qt::QueuedConnection);
  EXPECT_EQ(other.DoModal(), IDCANCEL);
}

TEST(ResizableSheet, WizardOpensWhereTheLastOneClosed) {
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, QStringLiteral("wizposinfo")));
  {
    // Made ready and dropped without ever being shown: it has no placement to keep.
    CResizableSheet unshown;
    unshown.SetWizardMode();
    unshown.AddPage(new Page(1));
    unshown.EnableSaveRestore();
    unshown.InitDialog();
  }
  EXPECT_FALSE(CProfile::HasValue(ProfileScope::User, QStringLiteral("wizposinfo"), QStringLiteral("WindowPlacement")));
  QRect normal;
  {
    CResizableSheet sheet;
    sheet.SetWizardMode();
    sheet.AddPage(new Page(1));
    sheet.EnableSaveRestore();  // nothing stored yet: the sheet keeps its own size
    sheet.show();
    Settle();
    normal = QRect(QPoint(20, 30), sheet.size() + QSize(50, 40));
    sheet.setGeometry(normal);
    Settle();
    sheet.showMaximized();
    Settle();
  }
  const QString stored = CProfile::GetProfileString(QStringLiteral("wizposinfo"), QStringLiteral("WindowPlacement"));
  EXPECT_EQ(stored, QStringLiteral("20,30,%1,%2,3,0").arg(normal.left() + normal.width()).arg(normal.top() + normal.height()));
  EXPECT_FALSE(CProfile::HasValue(ProfileScope::User, QStringLiteral("wizposinfo"), QStringLiteral("ActivePage")));

  CResizableSheet next;
  next.SetWizardMode();
  auto* page = new Page(1);
  next.AddPage(page);
  next.EnableSaveRestore();
  next.show();
  Settle();
  EXPECT_TRUE(next.isMaximized());
  EXPECT_EQ(next.normalGeometry(), normal);
  EXPECT_EQ(page->edit->width(), page->width() - 20);
}

}  // namespace
