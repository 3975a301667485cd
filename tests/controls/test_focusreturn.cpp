// A control disabled while it has the focus gets it back when it is enabled again, unless the
// focus has moved on in the meantime; on real widgets in a shown window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "controls/focusreturn.h"

namespace {

// A button between two edits, as a Start button sits among the form's controls.
struct Form {
  Form() {
    window = std::make_unique<QWidget>();
    auto* box = new QVBoxLayout(window.get());
    before = new QLineEdit(window.get());
    button = new QPushButton(QStringLiteral("読み取り開始"), window.get());
    after = new QLineEdit(window.get());
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(button), static_cast<QWidget*>(after)})
      box->addWidget(w);
    keeper.SetControl(button);
    window->show();
    QApplication::setActiveWindow(window.get());
  }
  std::unique_ptr<QWidget> window;
  QLineEdit* before;
  QPushButton* button;
  QLineEdit* after;
  CFocusReturn keeper;
};

}  // namespace

TEST(FocusReturn, TheFocusComesBackUnlessItMovedOn) {
  const struct {
    const char* what;
    bool focused;    // the button had the focus when it was disabled
    bool moveOn;     // the focus was moved to the first edit while the button was disabled
    bool twice;      // disabled a second time before it is enabled
    bool expectBack;
  } cases[] = {{"focused", true, false, false, true},
               {"focused, disabled twice", true, false, true, true},
               {"focused, moved on", true, true, false, false},
               {"not focused", false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Form f;
    QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 30000);
    (c.focused ? static_cast<QWidget*>(f.button) : static_cast<QWidget*>(f.after))->setFocus();
    f.keeper.SetEnabled(false);
    EXPECT_FALSE(f.button->isEnabled());
    EXPECT_NE(QApplication::focusWidget(), f.button);
    if (c.twice) f.keeper.SetEnabled(false);
    if (c.moveOn) f.before->setFocus();
    f.keeper.SetEnabled(true);
    EXPECT_TRUE(f.button->isEnabled());
    EXPECT_EQ(QApplication::focusWidget() == f.button, c.expectBack);
    // Enabling again (a timer does it twice a second) never takes the focus once more.
    f.after->setFocus();
    f.keeper.SetEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), f.after);
  }
}
