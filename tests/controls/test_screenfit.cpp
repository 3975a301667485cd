// Dialogs taller than the screen: laid out by a layout, they open whole on the available area
// with their buttons in sight and everything else in a scroll area that brings a control with
// the focus into sight.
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

#include "controls/dialogunits.h"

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
