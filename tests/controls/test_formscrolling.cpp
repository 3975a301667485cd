// The wheel and the focus in a form that scrolls: a drop-down, spin box or slider without the
// focus takes no wheel step, which scrolls the form instead; the focused one keeps its wheel. A
// control that gets the focus from the keyboard or the program comes into sight, and a control
// disabled while it has the focus leaves it with the form, which stays where it is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "controls/focusreturn.h"
#include "controls/formscrolling.h"
#include "wheelstep.h"

namespace {

// A window with a toolbar over a form of 600 x 1200 that scrolls in an area of 300 x 200: an edit
// at the top, the controls that take wheel steps, and a button at the bottom.
struct ScrollingForm {
  ScrollingForm() {
    auto* box = new QVBoxLayout(window.get());
    box->setContentsMargins(0, 0, 0, 0);
    toolbar = new QToolBar(window.get());
    toolCombo = new QComboBox(toolbar);
    toolCombo->addItems({"10%", "25%", "50%"});
    toolCombo->setCurrentIndex(1);
    toolbar->addWidget(toolCombo);
    box->addWidget(toolbar);
    area = new CFormScrollArea(window.get());
    area->setFixedSize(300, 200);
    box->addWidget(area);
    auto* form = new QWidget;
    form->resize(600, 1200);
    top = new QLineEdit(form);
    top->setGeometry(10, 10, 150, 24);
    combo = new QComboBox(form);
    combo->addItems({"読み取りのみ", "コピーしながら読み取り(コピーと同じ設定)", "コピーしながら読み取り(コピーと異なる設定)"});
    combo->setGeometry(10, 300, 200, 24);
    spin = new QSpinBox(form);
    spin->setRange(0, 100);
    spin->setGeometry(10, 360, 80, 24);
    slider = new QSlider(Qt::Horizontal, form);
    slider->setRange(0, 100);
    slider->setGeometry(10, 420, 150, 24);
    editable = new QComboBox(form);
    editable->setEditable(true);
    editable->addItems({"5", "10", "25"});
    editable->setGeometry(10, 480, 80, 24);
    bottom = new QPushButton(QStringLiteral("読み取り開始"), form);
    bottom->setGeometry(400, 1150, 150, 30);
    area->setWidget(form);
    QWidget::setTabOrder(bottom, top);  // the focus a disabled button hands on goes to the top
    window->show();
    QApplication::setActiveWindow(window.get());
  }
  // Each value in the middle of its range, so a step either way shows.
  void Reset() {
    combo->setCurrentIndex(1);
    spin->setValue(50);
    slider->setValue(50);
    editable->setCurrentIndex(1);
    toolCombo->setCurrentIndex(1);
  }
  QScrollBar* V() const { return area->verticalScrollBar(); }
  bool Shows(const QWidget* w) const {
    return QRect(QPoint(0, 0), area->viewport()->size()).contains(QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
  }

  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QToolBar* toolbar;
  QComboBox* toolCombo;
  CFormScrollArea* area;
  QLineEdit* top;
  QComboBox* combo;
  QSpinBox* spin;
  QSlider* slider;
  QComboBox* editable;
  QPushButton* bottom;
};

}  // namespace

TEST(FormScrolling, OnlyTheFocusedControlTakesTheWheelAndOtherwiseTheFormScrolls) {
  ScrollingForm f;
  QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 30000);
  const struct {
    const char* what;
    QWidget* control;
    std::function<int()> value;
    bool scrolls;  // it sits in the scrolling form
  } cases[] = {
      {"drop-down", f.combo, [&] { return f.combo->currentIndex(); }, true},
      {"spin box (over its edit)", f.spin, [&] { return f.spin->value(); }, true},
      {"slider", f.slider, [&] { return f.slider->value(); }, true},
      {"editable drop-down (over its edit)", f.editable, [&] { return f.editable->currentIndex(); }, true},
      {"toolbar drop-down", f.toolCombo, [&] { return f.toolCombo->currentIndex(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.Reset();
    f.top->setFocus(Qt::OtherFocusReason);
    f.V()->setValue(0);
    ScrollIntoSight(c.control);
    QApplication::processEvents();
    const int before = c.value();
    const int scrolled = f.V()->value();
    // Unfocused: the value stays, the step scrolls the form and the focus stays in the edit.
    EXPECT_FALSE(c.control->focusPolicy() & Qt::WheelFocus & ~Qt::StrongFocus) << "a wheel step would give it the focus";
    WheelOver(c.control, -120);
    EXPECT_EQ(c.value(), before);
    EXPECT_EQ(QApplication::focusWidget(), f.top);
    if (c.scrolls) EXPECT_GT(f.V()->value(), scrolled);
    else EXPECT_EQ(f.V()->value(), scrolled);
    // Focused: the control takes the step, the form stays.
    ScrollIntoSight(c.control);
    c.control->setFocus(Qt::MouseFocusReason);
    const int shown = f.V()->value();
    WheelOver(c.control, -120);
    EXPECT_NE(c.value(), before);
    EXPECT_EQ(f.V()->value(), shown);
  }
  // The form's own scroll bar keeps its wheel.
  f.V()->setValue(0);
  WheelOver(f.V(), -120);
  EXPECT_GT(f.V()->value(), 0);
}

TEST(FormScrolling, AControlGivenTheFocusComesIntoSightUnlessItWasClicked) {
  const struct {
    const char* what;
    Qt::FocusReason reason;
    bool intoSight;
  } cases[] = {
      {"by the program", Qt::OtherFocusReason, true},
      {"by Tab", Qt::TabFocusReason, true},
      {"by a shortcut", Qt::ShortcutFocusReason, true},
      {"by a click", Qt::MouseFocusReason, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScrollingForm f;
    QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 30000);
    f.top->setFocus(Qt::OtherFocusReason);
    ASSERT_FALSE(f.Shows(f.bottom));
    f.bottom->setFocus(c.reason);
    EXPECT_EQ(QApplication::focusWidget(), f.bottom);
    EXPECT_EQ(f.Shows(f.bottom), c.intoSight);
  }
}

// A button disabled for a moment while it has the focus (a run reading a page) leaves the
// focus with the form, not with the next control in the Tab order (the edit at the top, out of
// sight): an arrow key then changes no setting and the form stays where it is. Enabled again,
// the button takes the focus back in sight. A window hidden meanwhile (a preview between pages)
// shows again as it was left, with the focus on the button.
TEST(FormScrolling, AControlDisabledWhileFocusedLeavesTheFocusWithTheForm) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "window hidden meanwhile" : "window active");
    ScrollingForm f;
    QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 30000);
    f.Reset();
    CFocusReturn keeper(f.bottom);
    f.bottom->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(f.Shows(f.bottom));
    const int shown = f.V()->value();
    if (hidden) f.window->hide();
    keeper.SetEnabled(false);
    EXPECT_EQ(f.window->focusWidget(), f.area);
    EXPECT_EQ(f.V()->value(), shown);
    if (!hidden) {
      // Down goes to the area and changes no control; the form follows only the operator.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
      EXPECT_EQ(f.combo->currentIndex(), 1);
      EXPECT_EQ(f.spin->value(), 50);
      EXPECT_EQ(f.slider->value(), 50);
      EXPECT_EQ(f.editable->currentIndex(), 1);
      EXPECT_EQ(f.toolCombo->currentIndex(), 1);
      EXPECT_TRUE(f.top->text().isEmpty());
    }
    keeper.SetEnabled(true);
    EXPECT_EQ(f.window->focusWidget(), f.bottom);
    if (hidden) {
      // Shown again, the focus where it was, the form as it was.
      f.window->show();
      QApplication::setActiveWindow(f.window.get());
      QTRY_VERIFY_WITH_TIMEOUT(f.window->isActiveWindow(), 30000);
      EXPECT_EQ(f.V()->value(), shown);
    }
    EXPECT_EQ(QApplication::focusWidget(), f.bottom);
    EXPECT_TRUE(f.Shows(f.bottom));
    // Moved on meanwhile, the focus stays where the operator put it.
    f.bottom->setEnabled(false);
    f.combo->setFocus(Qt::TabFocusReason);
    f.bottom->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), f.combo);
  }
}
