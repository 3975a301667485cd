// Selections made with the mouse on the canvas, and the region they leave on the bitmap.
#include "viewer/imgviewer.h"

#include "imagefiles/imaging/imgops.h"
#include "settings/appstate.h"
#include "viewertestsupport.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace imaging;

namespace {

class Selecting : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas.resize(400, 300);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, 30000));
    // 200 x 150 page at 100 %: client and page pixels coincide.
    ASSERT_TRUE(canvas.LoadFile(MakeTiff("select.tif", 200, 150, 1), 1));
    canvas.SetZoom(100, false);
    ASSERT_EQ(canvas.ClientToImage(QPoint(10, 10)), QPoint(10, 10));
  }
  void Drag(const std::vector<QPoint>& path, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* vp = canvas.viewport();
    QTest::mousePress(vp, Qt::LeftButton, mods, path.front());
    for (size_t i = 1; i + 1 < path.size(); ++i) QTest::mouseMove(vp, path[i]);
    QTest::mouseRelease(vp, Qt::LeftButton, mods, path.back());
  }
  QRegion Region() { return canvas.Bitmap().m_region; }
  CAppStateScope app;
  CImgViewer canvas;
};

TEST_F(Selecting, RectanglesAddAndCutAndTheFirstAlwaysAdds) {
  canvas.SetTool(CImgViewer::TOOL_RECT);
  // Ctrl on the very first rectangle still adds: there is nothing to cut from.
  Drag({{10, 10}, {30, 30}, {50, 40}}, Qt::ControlModifier);
  ASSERT_EQ(canvas.Records().size(), 1u);
  EXPECT_EQ(canvas.Records()[0]->add, 1);
  EXPECT_EQ(Region().boundingRect(), QRect(QPoint(10, 10), QPoint(49, 39)));
  // Shift adds a second rectangle.
  Drag({{100, 50}, {120, 80}}, Qt::ShiftModifier);
  EXPECT_EQ(canvas.Records().size(), 2u);
  EXPECT_TRUE(Region().contains(QPoint(110, 60)));
  // Ctrl cuts a hole out of the first.
  Drag({{20, 20}, {30, 30}}, Qt::ControlModifier);
  ASSERT_EQ(canvas.Records().size(), 3u);
  EXPECT_EQ(canvas.Records()[2]->add, 0);
  EXPECT_FALSE(Region().contains(QPoint(25, 25)));
  EXPECT_TRUE(Region().contains(QPoint(12, 12)));
  // A plain drag starts over.
  Drag({{60, 60}, {70, 70}});
  EXPECT_EQ(canvas.Records().size(), 1u);
  EXPECT_EQ(Region().boundingRect(), QRect(60, 60, 10, 10));
}

TEST_F(Selecting, RectanglesAreCutToThePageAndOnesOutsideAreDropped) {
  canvas.SetTool(CImgViewer::TOOL_RECT);
  Drag({{150, 100}, {300, 250}});
  ASSERT_EQ(canvas.Records().size(), 1u);
  EXPECT_EQ(canvas.Records()[0]->NormalizedRect(), QRect(QPoint(150, 100), QPoint(199, 149)));
  Drag({{250, 200}, {350, 280}});
  EXPECT_TRUE(canvas.Records().empty());
  EXPECT_FALSE(canvas.HasRegion());
}

TEST_F(Selecting, FreeFormOutlinesCloseOrAreDroppedWhenTooShort) {
  canvas.SetTool(CImgViewer::TOOL_FREEFORM);
  // Press and release at once: the press point, the release point and the end marker.
  Drag({{20, 20}, {21, 21}});
  EXPECT_TRUE(canvas.Records().empty());
  // Released outside the page: the outline closes without the release point.
  Drag({{20, 20}, {80, 20}, {80, 80}, {300, 280}});
  ASSERT_EQ(canvas.Records().size(), 1u);
  const rgnRec& rec = *canvas.Records()[0];
  EXPECT_TRUE(rec.IsClosed());
  EXPECT_EQ(rec.points.size(), 4u);
  EXPECT_TRUE(Region().contains(QPoint(70, 30)));
  EXPECT_FALSE(Region().contains(QPoint(30, 70)));
}

TEST_F(Selecting, KeyASelectsTheWholePageWithAnyTool) {
  for (int tool : {CImgViewer::TOOL_HAND, CImgViewer::TOOL_RECT}) {
    canvas.SetTool(tool);
    canvas.DeleteAllRecords();
    QTest::keyClick(&canvas, Qt::Key_A);
    ASSERT_EQ(canvas.Records().size(), 1u);
    EXPECT_EQ(Region().boundingRect(), QRect(0, 0, 200, 150));
  }
}

TEST_F(Selecting, TheHandDragsThePageAndTheZoomRectangleZooms) {
  ASSERT_TRUE(canvas.LoadFile(MakeTiff("pan.tif", 2000, 1500, 1), 1));
  canvas.SetZoom(100, true);
  canvas.ScrollTo(500, 500);
  canvas.SetTool(CImgViewer::TOOL_HAND);
  Drag({{200, 150}, {150, 100}, {150, 100}});
  EXPECT_EQ(QPoint(canvas.HorzPos(), canvas.VertPos()), QPoint(550, 550));
  canvas.SetZoom(50, true);
  canvas.SetZoomRectMode(true);
  Drag({{1, 1}, {20, 20}, {40, 30}});  // (0, 0) would mean the centre to QTest
  EXPECT_FALSE(canvas.ZoomRectMode());
  EXPECT_EQ(canvas.ZoomPercent(), 100) << "a small rectangle zooms at most to 100 %";
}

TEST_F(Selecting, TheDeskewLineFollowsTheMouseAfterItsFirstClick) {
  canvas.StartDeskewLine();
  QWidget* vp = canvas.viewport();
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  EXPECT_EQ(canvas.LineMode(), CImgViewer::LINE_FOLLOWING);
  QTest::mouseMove(vp, QPoint(110, 25));
  EXPECT_EQ(canvas.DeskewLine(), QLine(QPoint(10, 20), QPoint(110, 25)));
  canvas.CancelDeskewLine();
  EXPECT_EQ(canvas.LineMode(), CImgViewer::LINE_OFF);
}

}  // namespace
