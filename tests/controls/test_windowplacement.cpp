// Where windows open. A stored placement is brought onto the screens there are now: moved in and
// if need be shrunk (never below the window's minimum) on the screen it lands on, or on the
// primary one, title bar included, and maximised there when it was stored maximised. A window
// that the window manager frames after it was shown is fitted again with its own frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "controls/dialogunits.h"
#include "controls/resizabledialog.h"
#include "controls/resizablestate.h"
#include "controls/windowplacement.h"
#include "platform/profile.h"
#include "framedwindows.h"
#include "scaledscreen.h"
#include "testsupport.h"

namespace {

QScreen* ScreenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->name() == name) return screen;
  return nullptr;
}

// A resizable dialog of 400 x 300 at least that keeps its placement in the profile.
class CPlacedDlg : public CResizableDialog {
 public:
  explicit CPlacedDlg(bool rectOnly, QWidget* owner = nullptr) : CResizableDialog(owner), m_bRectOnly(rectOnly) {
    resize(400, 300);
  }
  bool OnInitDialog() override {
    CResizableDialog::OnInitDialog();
    EnableSaveRestore(QStringLiteral("CPlacedDlg"), m_bRectOnly);
    return true;
  }

 private:
  bool m_bRectOnly;
};

}  // namespace

TEST(WindowPlacement, AStoredRectangleIsBroughtIntoTheAreaNoSmallerThanTheMinimum) {
  const QRect area(0, 0, 1280, 720);
  const QMargins frame(4, 30, 4, 4);
  const struct {
    const char* name;
    QRect inside;
    QSize minimum;
    QRect expected;
  } cases[] = {
      {"inside", {100, 100, 600, 400}, {400, 300}, {100, 100, 600, 400}},
      {"from a larger screen, beyond the corner", {1600, 700, 800, 600}, {400, 300}, {476, 116, 800, 600}},
      {"over the right and bottom edges", {1191, 668, 1000, 600}, {400, 300}, {276, 116, 1000, 600}},
      {"title bar above the top", {100, 10, 600, 400}, {400, 300}, {100, 30, 600, 400}},
      {"larger than the area: as large as it", {-50, -50, 2000, 1400}, {400, 300}, {4, 30, 1272, 686}},
      {"a minimum larger than the area: the title bar inside", {300, 200, 1500, 900}, {1400, 800}, {4, 30, 1400, 800}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitInsideArea(c.inside, frame, c.minimum, area), c.expected) << c.name;
}

// Two screens: the primary one and a taller one to its right. Stored placements from screens
// that have changed open whole on the screen they land on, or on the primary one.
TEST(WindowPlacement, StoredPlacementsOpenOnTheScreenTheyLandOn) {
  if (!OnTestScreens()) {
    RunCurrentTestOnScreens(QStringLiteral(
        R"([{"name": "primary", "x": 0, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96},
            {"name": "right", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}])"));
    return;
  }
  ASSERT_EQ(QGuiApplication::screens().size(), 2);
  // The owner, as the main window owns the preview and the file-name tool, on the primary screen.
  QWidget owner;
  owner.setGeometry(100, 100, 600, 400);
  owner.show();
  QApplication::processEvents();
  const struct {
    const char* stored;
    const char* screen;
    bool rectOnly;
    bool maximised;
  } cases[] = {
      {"1400,100,1900,500,1,0", "right", false, false},     // where it was: kept as it is
      {"2100,600,2700,1000,1,0", "right", false, false},    // from a larger screen, over the corner
      {"5000,100,5600,500,1,0", "primary", false, false},   // on a screen that is gone
      {"-900,-600,-300,-200,1,0", "primary", true, false},  // above the left of everything
      {"300,650,900,1050,1,0", "primary", true, false},     // mostly below the primary screen
      {"2100,600,2700,1000,3,0", "right", false, true},     // maximised: on the screen it lands on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_TRUE(CProfile::WriteProfileString(QStringLiteral("CPlacedDlg"), QString::fromLatin1(kWindowPlacementValue),
                                 QString::fromLatin1(c.stored)));
    QScreen* expected = ScreenNamed(QString::fromLatin1(c.screen));
    ASSERT_TRUE(expected);
    CPlacedDlg dlg(c.rectOnly, &owner);
    dlg.show();
    ASSERT_TRUE(WaitUntil([&] { return dlg.isVisible() && dlg.isMaximized() == c.maximised; }));
    QApplication::processEvents();
    EXPECT_EQ(dlg.screen(), expected) << dlg.screen()->name().toStdString();
    const QRect available = expected->availableGeometry();
    const QRect normal = c.maximised ? dlg.normalGeometry() : dlg.geometry();
    EXPECT_TRUE(available.contains(normal.marginsAdded(WindowFrameMargins(&dlg))))
        << normal.x() << "," << normal.y() << " " << normal.width() << "x" << normal.height();
    if (c.maximised) EXPECT_TRUE(available.contains(dlg.geometry()));
    if (qstrcmp(c.stored, "1400,100,1900,500,1,0") == 0) EXPECT_EQ(dlg.geometry(), QRect(1400, 100, 500, 400));
    dlg.hide();
  }
}

// A window manager that frames a window after it was shown, with a taller title bar than the
// frame reckoned: the window is fitted again once its own frame is there.
TEST(WindowPlacement, AWindowFramedAfterItShowsIsFittedWithItsOwnFrame) {
  const QRect available = QApplication::primaryScreen()->availableGeometry();
  // The owner is not framed: the frame reckoned before the windows are framed is a usual one.
  CTestWindowManager wm(QMargins(4, 60, 4, 4), false);
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  // Laid out by a layout, taller than the screen: it scrolls above its buttons.
  QDialog tall(&owner);
  auto* layout = new QVBoxLayout(&tall);
  auto* column = new QWidget(&tall);
  column->setMinimumSize(500, 2 * available.height());
  layout->addWidget(column);
  layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok, &tall));
  // Placed by the program, as tall as the screen with the frame it reckons with.
  CPlacedDlg placed(true);
  placed.setMinimumSize(300, 200);
  placed.setGeometry(100, 100, 500, available.height());
  for (QWidget* window : {static_cast<QWidget*>(&tall), static_cast<QWidget*>(&placed)}) {
    SCOPED_TRACE(window->metaObject()->className());
    window->show();
    QApplication::processEvents();
    wm.Frame(window);
    const QRect outer = window->geometry().marginsAdded(wm.FrameMargins());
    EXPECT_TRUE(available.contains(outer)) << outer.y() << " " << outer.height();
    window->hide();
  }
}
