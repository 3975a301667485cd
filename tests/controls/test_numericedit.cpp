// The numeric edit with its up-down control, slider and check box, and the flat slider.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "controls/mycustomedit.h"
#include "controls/mysliderctrl.h"
#include "controls/spinbuttonctrl.h"

namespace {

// A page with one numeric edit, its up-down control, slider and check box, and a second edit
// that takes the focus away.
struct Page {
  QWidget window;
  CMyCustomEdit* edit = new CMyCustomEdit;
  CSpinButtonCtrl* spin = new CSpinButtonCtrl;
  CMySliderCtrl* slider = new CMySliderCtrl;
  QCheckBox* check = new QCheckBox;
  QLineEdit* other = new QLineEdit;
  int boundInt = -999;
  double boundReal = -999;

  Page() {
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{edit, spin, slider, check, other}) layout->addWidget(w);
    edit->SetSpin(spin);
    spin->SetBuddy(edit);
    edit->SetSlider(slider);
    edit->SetCheckBox(check);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
  }
  void Type(const QString& keys) {
    edit->setFocus();
    QTest::keyClicks(edit, keys);
  }
  void Leave() {
    other->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !edit->hasFocus(); }, 30000));
  }
};

struct EditCase {
  const char* name;
  int mode;        // 1 integer, 2/3 real, 4 address, 0 text
  double lo, hi;   // range
  int limit, decimals, checkValue;
  bool live;
  const char* keys;
  const char* typed;      // text after the keys
  int checkedTyped;       // check box after the keys (integer mode)
  const char* left;       // text after the focus went away
  double bound;           // bound value then
  int spin;               // position of the up-down control then
  int checkedLeft;        // check box then (integer mode)
};

const EditCase kEditCases[] = {
    // Integer mode clamps while typing: 5 is below the range at once, 105 above it.
    {"int below then above", 1, 10, 100, 3, 0, 50, true, "55", "100", 0, "100", 100, 100, 0},
    // The first digit is clamped before the next one comes: live update suits small ranges.
    {"int live clamps the first digit", 1, 100, 600, 3, 0, 400, true, "400", "100", 0, "100", 100, 100, 0},
    {"int refuses a dot", 1, 0, 100, 3, 0, 0, false, "4.2", "42", 0, "42", 42, 42, 0},
    {"int lone minus", 1, 5, 100, 3, 0, 0, true, "-", "5", 1, "5", 5, 5, 0},
    {"int minus while typing", 1, -50, 50, 3, 0, 0, true, "-7", "7", 0, "7", 7, 7, 0},
    {"int checked as typed", 1, 1, 10, 2, 0, 0, true, "0", "1", 1, "1", 1, 1, 0},
    {"int checked when left", 1, 100, 600, 3, 0, 400, false, "400", "400", 0, "400", 400, 400, 1},
    {"int without live update", 1, 10, 100, 3, 0, 0, false, "5", "5", 0, "10", 10, 10, 0},
    {"int negative without live", 1, -500, 500, 4, 0, 0, false, "-7a", "-7", 0, "-7", -7, -7, 0},
    {"real refuses minus", 2, 0, 100, 10, 2, 0, true, "-3.14159", "3.14159", 0, "3.14", 3.14, 3, 0},
    {"real whole number", 2, 0, 100, 5, 2, 0, true, "7", "7", 0, "7.00", 7, 7, 0},
    {"real above range", 2, 25, 400, 5, 1, 0, true, "500", "500", 0, "400.0", 400, 400, 0},
    {"signed real", 3, -10, 10, 5, 1, 0, true, "-2.5x", "-2.5", 0, "-2.5", -2.5, -2, 0},
    {"address part above 254", 4, 0, 255, 15, 0, 0, true, "192.168.1.300", "192.168.1.300", 0, "192.168.1.254", 0, 0, 0},
    {"address 255 at the limit", 4, 0, 255, 9, 0, 0, true, "255.1.2.3", "254.1.2.3", 0, "254.1.2.3", 0, 254, 0},
    {"address two dots", 4, 0, 255, 15, 0, 0, true, "1.2.3", "1.2.3", 0, "0.0.0.0", 0, 0, 0},
    {"address four dots", 4, 0, 255, 15, 0, 0, true, "1.2.3.4.5", "1.2.3.4.5", 0, "0.0.0.0", 0, 0, 0},
    {"text takes anything", 0, 0, 0, 10, 0, 0, true, "ab-.9", "ab-.9", 0, "ab-.9", 0, 0, 0},
};

TEST(MyCustomEdit, KeysAndFocusLossByMode) {
  for (const EditCase& c : kEditCases) {
    SCOPED_TRACE(c.name);
    Page page;
    if (c.mode == 1) {
      page.edit->SetIntRange(c.limit, c.checkValue, int(c.hi), int(c.lo));
      page.edit->BindInt(&page.boundInt);
    } else {
      page.edit->SetRealRange(c.lo, c.hi, 0, c.mode, c.limit, c.decimals);
      page.edit->BindReal(&page.boundReal);
    }
    page.edit->SetLiveUpdate(c.live);
    page.Type(QString::fromLatin1(c.keys));
    EXPECT_EQ(page.edit->text(), QString::fromLatin1(c.typed));
    if (c.mode == 1) {
      EXPECT_EQ(page.check->isChecked(), c.checkedTyped == 1);
    }
    page.Leave();
    EXPECT_EQ(page.edit->text(), QString::fromLatin1(c.left));
    EXPECT_EQ(page.spin->GetPos(), c.spin);
    if (c.mode == 1) {
      EXPECT_EQ(page.boundInt, int(c.bound));
      EXPECT_EQ(page.slider->value(), c.spin);
      EXPECT_EQ(page.check->isChecked(), c.checkedLeft == 1);
    } else if (c.mode == 2 || c.mode == 3) {
      EXPECT_DOUBLE_EQ(page.boundReal, c.bound);
    }
  }
}

TEST(MyCustomEdit, LiveUpdateFollowsEachKey) {
  Page page;
  page.edit->SetRealRange(25, 400, 100, 2, 5, 1);
  page.edit->BindReal(&page.boundReal);
  page.Type(QStringLiteral("1"));
  EXPECT_DOUBLE_EQ(page.boundReal, 1.0);  // no clamping while typing
  page.Type(QStringLiteral("2.5"));
  EXPECT_DOUBLE_EQ(page.boundReal, 12.5);

  Page intPage;
  intPage.edit->SetIntRange(3, 0, 254, 0);
  intPage.edit->BindInt(&intPage.boundInt);
  intPage.Type(QStringLiteral("12"));
  EXPECT_EQ(intPage.boundInt, 12);
  EXPECT_EQ(intPage.slider->value(), 12);
  QTest::keyClick(intPage.edit, Qt::Key_Backspace);
  EXPECT_EQ(intPage.boundInt, 1);
  EXPECT_EQ(intPage.spin->GetPos(), 1);
}

TEST(MyCustomEdit, SetValueMovesTheLinkedControlsAndReportsAChange) {
  Page page;
  page.edit->SetIntRange(6, 0, 100000, 0);
  QList<int> released;
  struct Watch : QObject {
    QList<int>* keys;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyRelease) keys->append(static_cast<QKeyEvent*>(e)->key());
      return false;
    }
  } watch;
  watch.keys = &released;
  page.edit->installEventFilter(&watch);
  page.edit->SetIntValue(70000);  // above 16 bits: the up-down control is 32-bit
  EXPECT_EQ(page.edit->text(), QStringLiteral("70000"));
  EXPECT_EQ(page.spin->GetPos(), 70000);
  EXPECT_EQ(page.slider->value(), 70000);
  EXPECT_EQ(released, (QList<int>{Qt::Key_Down, Qt::Key_Up}));
  page.edit->SetIntValue(200000);
  EXPECT_EQ(page.edit->GetIntValue(), 100000);

  page.edit->SetRealRange(25, 400, 100, 2, 5, 1);
  page.edit->SetRealValue(70.58);
  EXPECT_EQ(page.edit->text(), QStringLiteral("70.6"));
  EXPECT_EQ(page.spin->GetPos(), 71);
  EXPECT_EQ(page.slider->value(), 70);
  page.edit->SetRealValue(1000);
  EXPECT_DOUBLE_EQ(page.edit->GetRealValue(), 400.0);
}

TEST(MyCustomEdit, SliderTicksAndSpinRange) {
  struct Case {
    double lo, hi;
    bool real;
    int tick;
  };
  const Case cases[] = {{0, 100, false, 10}, {0, 20, false, 1}, {1, 255, false, 25}, {0.5, 30.7, true, 3}, {0, 20.5, true, 2}};
  for (const Case& c : cases) {
    Page page;
    if (c.real) page.edit->SetRealRange(c.lo, c.hi, 0, 2, 5, 1);
    else page.edit->SetIntRange(3, 0, int(c.hi), int(c.lo));
    EXPECT_EQ(page.slider->tickInterval(), c.tick) << c.lo << ".." << c.hi;
    EXPECT_EQ(page.slider->minimum(), int(c.lo));
    EXPECT_EQ(page.slider->maximum(), int(c.hi));
    int lo = 0, hi = 0;
    page.spin->GetRange32(lo, hi);
    EXPECT_EQ(lo, int(c.lo));
    EXPECT_EQ(hi, int(c.hi));
  }
}

TEST(MyCustomEdit, InputMethodOffWhileFocused) {
  Page page;
  page.edit->SetIntRange(3, 0, 100, 0);
  page.edit->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.edit->hasFocus(); }, 30000));
  EXPECT_FALSE(page.edit->testAttribute(Qt::WA_InputMethodEnabled));
  page.Leave();
  EXPECT_TRUE(page.edit->testAttribute(Qt::WA_InputMethodEnabled));
}

TEST(SpinButtonCtrl, StepsFromTheBuddysNumberWithinTheRange) {
  Page page;
  page.edit->SetIntRange(3, 0, 99, 1);
  int scrolls = 0;
  page.spin->SetScrollHandler([&](CSpinButtonCtrl* s) { ++scrolls; EXPECT_EQ(s, page.spin); });
  page.Type(QStringLiteral("42"));
  QTest::mouseClick(page.spin->UpButton(), Qt::LeftButton);
  EXPECT_EQ(page.edit->text(), QStringLiteral("43"));
  EXPECT_EQ(page.spin->GetPos(), 43);
  EXPECT_TRUE(page.edit->hasFocus());  // the buttons take no focus
  page.edit->setText(QStringLiteral("99"));
  QTest::mouseClick(page.spin->UpButton(), Qt::LeftButton);
  EXPECT_EQ(page.edit->text(), QStringLiteral("99"));
  QTest::keyClick(page.edit, Qt::Key_Down);
  EXPECT_EQ(page.edit->text(), QStringLiteral("98"));
  page.edit->setText(QStringLiteral("1"));
  QTest::mouseClick(page.spin->DownButton(), Qt::LeftButton);
  EXPECT_EQ(page.edit->text(), QStringLiteral("1"));
  EXPECT_EQ(scrolls, 4);
}

TEST(MySliderCtrl, ChannelByCodePageAndThumbColours) {
  CMySliderCtrl slider;
  slider.resize(200, 40);
  slider.setRange(0, 10);
  slider.setValue(5);
  EXPECT_EQ(slider.ChannelRect(), QRect(8, 4, 182, 30));
  slider.SetCodePage(1252);
  EXPECT_EQ(slider.ChannelRect(), QRect(8, 10, 182, 18));
  slider.SetCodePage(932);

  const QPalette pal = slider.palette();
  QImage img = slider.grab().toImage();
  const QRect channel = slider.ChannelRect();
  EXPECT_EQ(img.pixel(channel.left(), channel.top() + 5), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(img.pixel(channel.right(), channel.top() + 5), pal.color(QPalette::Light).rgb());
  const QRect thumb = slider.ThumbRect();
  ASSERT_TRUE(thumb.width() > 4 && thumb.height() > 4);
  EXPECT_EQ(img.pixel(thumb.left(), thumb.top() + 2), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(img.pixel(thumb.right(), thumb.top() + 2), QColor(Qt::black).rgb());
  EXPECT_EQ(img.pixel(thumb.center()), pal.color(QPalette::Button).rgb());

  slider.setEnabled(false);
  img = slider.grab().toImage();
  EXPECT_EQ(img.pixel(channel.left(), channel.top() + 5), pal.color(QPalette::Light).rgb());

  QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(&slider);
  ASSERT_NE(acc, nullptr);
  EXPECT_EQ(acc->role(), QAccessible::Slider);
  EXPECT_TRUE(acc->state().disabled);
  slider.setValue(7);
  EXPECT_EQ(acc->valueInterface()->currentValue().toInt(), 7);
}

}  // namespace
