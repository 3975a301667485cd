// Dialogs taller than the screen: laid out by a layout, they open whole on the available area
// with their buttons in sight and everything else in a scroll area that brings a control with
// the focus into sight; laid out by anchors, their controls scroll at the dialog's minimum.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/resizabledialog.h"

namespace {

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// A dialog with a field at the top and at the bottom of a column as tall as `height`, and OK.
struct TallDialog {
  QWidget owner;
  QDialog dialog{&owner};
  QLineEdit* first = new QLineEdit(&dialog);
  QLineEdit* last = new QLineEdit(&dialog);
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  explicit TallDialog(int height) {
    auto* layout = new QVBoxLayout(&dialog);
    auto* filler = new QWidget(&dialog);
    filler->setMinimumSize(500, height);
    layout->addWidget(first);
    layout->addWidget(filler);
    layout->addWidget(last);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    owner.resize(600, 400);
    owner.show();
    QApplication::processEvents();
  }
};

}  // namespace

TEST(DialogsFitTheScreen, ATallDialogScrollsAboveItsButtons) {
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  for (int height : {300, 2 * available.height()}) {
    SCOPED_TRACE(height);
    TallDialog t(height);
    t.dialog.show();
    QApplication::processEvents();
    const bool tall = height > available.height();
    EXPECT_TRUE(available.contains(t.dialog.frameGeometry()));
    // A dialog that fits is left as it is made.
    EXPECT_EQ(t.dialog.findChild<QScrollArea*>() != nullptr, tall);
    EXPECT_EQ(t.buttons->parentWidget(), &t.dialog);
    // Each field in turn gets the focus and comes into sight; the buttons are there all along.
    for (QLineEdit* field : {t.last, t.first}) {
      field->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      EXPECT_EQ(QApplication::widgetAt(GlobalRect(field).center()), field);
    }
    QPushButton* ok = t.buttons->button(QDialogButtonBox::Ok);
    const QPoint centre = GlobalRect(ok).center();
    ASSERT_TRUE(available.contains(centre));
    EXPECT_EQ(QApplication::widgetAt(centre), ok);
    QTest::mouseClick(t.dialog.windowHandle(), Qt::LeftButton, {}, t.dialog.windowHandle()->mapFromGlobal(centre));
    EXPECT_EQ(t.dialog.result(), QDialog::Accepted);
  }
}

TEST(DialogsFitTheScreen, TheSmallestInsideKeepsTheOuterSizeWithinTheArea) {
  const QMargins frame(4, 30, 4, 4);
  const struct {
    QRect available;
    QSize expected;
  } cases[] = {
      {{0, 0, 1920, 1080}, {892, 686}},  // room enough: the outer size less the frame
      {{0, 0, 1280, 720}, {892, 686}},   // exactly as high as the screen
      {{0, 0, 1093, 614}, {892, 580}},   // lower than the outer size: the area less the frame
      {{0, 0, 800, 600}, {792, 566}},
  };
  for (const auto& c : cases) EXPECT_EQ(MinimumInsideSize(QSize(900, 720), frame, c.available), c.expected);
}

namespace {

// A resizable dialog laid out by anchors, taller than the screen: a list that stretches above
// OK, anchored to the bottom.
class CTallAnchorDlg : public CResizableDialog {
 public:
  CTallAnchorDlg(QWidget* owner, int height) : CResizableDialog(owner) {
    resize(400, height);
    list->setGeometry(10, 10, 380, height - 60);
    ok->setGeometry(300, height - 40, 90, 30);
    SetControlId(ok, 1);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  }
  QLineEdit* list = new QLineEdit(this);
  QPushButton* ok = new QPushButton(QStringLiteral("OK"), this);

 protected:
  bool OnInitDialog() override {
    CResizableDialog::OnInitDialog();
    AddAnchor(list, TOP_LEFT, BOTTOM_RIGHT);
    AddAnchor(ok, BOTTOM_RIGHT);
    return true;
  }
};

}  // namespace

TEST(DialogsFitTheScreen, ATallAnchoredDialogScrollsItsControlsAtTheirMinimum) {
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  QApplication::processEvents();
  for (int height : {300, available.height() + 200}) {
    SCOPED_TRACE(height);
    CTallAnchorDlg dlg(&owner, height);
    dlg.show();
    QApplication::processEvents();
    const bool tall = height > available.height();
    EXPECT_TRUE(available.contains(dlg.frameGeometry()));
    // A dialog that fits is left as it is made.
    EXPECT_EQ(dlg.ScrollArea() != nullptr, tall);
    if (!tall) EXPECT_EQ(dlg.height(), height);
    // The controls keep the room of the minimum, one under the other, and are found as before.
    EXPECT_EQ(dlg.ok->geometry().top(), height - 40);
    EXPECT_EQ(dlg.list->geometry().bottom() + 1, height - 50);
    EXPECT_EQ(GetDlgItem(&dlg, 1), dlg.ok);
    EXPECT_EQ(dlg.SizeGrip()->parentWidget(), &dlg);
    // OK comes into sight when Tab reaches it and takes a click.
    dlg.ok->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QPoint centre = GlobalRect(dlg.ok).center();
    ASSERT_TRUE(available.contains(centre)) << centre.y();
    ASSERT_EQ(QApplication::widgetAt(centre), dlg.ok);
    QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, dlg.windowHandle()->mapFromGlobal(centre));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
}
