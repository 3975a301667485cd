// The editor's thumbnail list: cell layout and drop positions, selection, the loader, the red
// visible-area rectangle, page drags and drops, the menu and the quality switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <unistd.h>

#include "controls/contextmenus.h"
#include "controls/readablecolor.h"
#include "editor/kl5tiffdoc.h"
#include "editor/thumblist.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "editorpages.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "popupmenutest.h"
#include "testsupport.h"
#include "viewer/viewerresources.h"

using namespace imaging;

namespace {

TEST(ThumbLayout, DropPositionsFollowTheCellSize) {
  // 128-pixel cells: cell k (from 0) spans y 24 + 168k .. +128; its upper part ends 40 pixels
  // above its middle.
  struct Case {
    int size, x, y, expected;
  } cases[] = {
      {128, 50, 30, 1},    // top of cell 1: before it
      {128, 50, 60, 2},    // lower part of cell 1: after it
      {128, 50, 170, 2},   // gap between cells 1 and 2: after the upper cell
      {128, 50, 200, 2},   // upper part of cell 2: before it
      {128, 50, 230, 3},   // lower part of cell 2
      {128, 50, 500, 4},   // below the last (third) cell, down to the client's bottom
      {128, 50, 700, -1},  // beyond the client's bottom
      {128, 5, 60, -1},    // left of the cells
      {64, 50, 100, 2},    // 64-pixel cells: y 100 lies in the gap after cell 1
      {64, 50, 135, 3},    // top of cell 2: small cells draw their line in the gap above
      {64, 50, 200, 3},    // gap under cell 2
      {64, 50, 250, 4},    // cell 3, the last one
  };
  for (const Case& c : cases) {
    CThumbLayout layout;
    layout.cell = QSize(c.size, c.size);
    layout.count = 3;
    EXPECT_EQ(layout.DropPosition(QPoint(c.x, c.y), 600), c.expected) << c.size << " " << c.x << "," << c.y;
  }
  CThumbLayout empty;
  empty.cell = QSize(128, 128);
  EXPECT_EQ(empty.DropPosition(QPoint(50, 50), 600), -1);
  const CThumbLayout three{QSize(128, 128), 3};
  EXPECT_EQ(three.TotalHeight(), 3 * 168 + 24);
}

TEST(ThumbSelection, PlainCtrlAndShiftPresses) {
  const Qt::KeyboardModifiers none, ctrl(Qt::ControlModifier), shift(Qt::ShiftModifier);
  struct Press {
    int index;
    Qt::KeyboardModifiers mods;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
    std::vector<int> selected;
    int anchor;
  } cases[] = {
      {"plain", {{2, none}}, {0, 0, 1, 0, 0}, 2},
      {"plain then plain elsewhere", {{2, none}, {4, none}}, {0, 0, 0, 0, 1}, 4},
      {"ctrl adds", {{1, none}, {3, ctrl}}, {0, 1, 0, 1, 0}, 3},
      {"ctrl removes, anchor stays", {{1, none}, {3, ctrl}, {1, ctrl}}, {0, 0, 0, 1, 0}, 3},
      {"shift range downwards", {{1, none}, {3, shift}}, {0, 1, 1, 1, 0}, 1},
      {"shift range upwards", {{3, none}, {4, ctrl}, {1, shift}}, {0, 1, 1, 1, 1}, 4},
      {"shift from an anchor toggled off drops the rest", {{1, none}, {4, ctrl}, {4, ctrl}, {3, shift}},
       {0, 0, 0, 1, 1}, 4},
      {"plain on a selected item keeps the group", {{1, none}, {2, ctrl}, {1, none}}, {0, 1, 1, 0, 0}, 1},
      {"press on no item clears", {{1, none}, {2, ctrl}, {-1, none}}, {0, 0, 0, 0, 0}, 2},
      {"ctrl on no item keeps", {{1, none}, {-1, ctrl}}, {0, 1, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    std::vector<int> selected(5, 0);
    int anchor = 0;
    for (const Press& p : c.presses) ApplySelectionPress(selected, anchor, p.index, p.mods);
    EXPECT_EQ(selected, c.selected) << c.name;
    EXPECT_EQ(anchor, c.anchor) << c.name;
  }
}

TEST(PageDragData, RoundTripAndRefusals) {
  CPageDragData data;
  data.processId = ::getpid();
  data.listId = 7;
  data.path = QStringLiteral("/tmp/表 x.tif");
  data.flags = {0, 1, 0, 1, 1};
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kPageDragMimeType), data.Encode());
  std::unique_ptr<QMimeData> owned(mime);
  const auto back = CPageDragData::FromMime(mime);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, data.path);
  EXPECT_EQ(back->listId, 7u);
  EXPECT_EQ(back->Pages(), (std::vector<int>{2, 4, 5}));

  // Another process's pages, a cut payload and trailing bytes are not taken.
  CPageDragData foreign = data;
  foreign.processId = ::getpid() + 1;
  mime->setData(QString::fromLatin1(kPageDragMimeType), foreign.Encode());
  EXPECT_FALSE(CPageDragData::FromMime(mime));
  const QByteArray bytes = data.Encode();
  EXPECT_FALSE(CPageDragData::Decode(bytes.left(bytes.size() - 1)));
  EXPECT_FALSE(CPageDragData::Decode(bytes + "x"));
  EXPECT_FALSE(CPageDragData::Decode(QByteArray("garbage")));
}

// A document with its thumbnail list and page view, as the editor's frame has them.
struct ListFixture : ::testing::Test {
  CScriptedUIServices ui;
  struct Opened {
    std::unique_ptr<CKL5TIFFDoc> doc;
    std::unique_ptr<CViewThumbnail> list;
    std::unique_ptr<CViewTIFF> view;
  };
  std::deque<Opened> docs;  // references stay valid as documents are added
  int savedEdit = 0;
  int savedSize = 0;
  int savedHighRes = 0;
  QString dir;

  void SetUp() override {
    SetUIServices(&ui);
    savedEdit = theAppState().m_bCanEditImage;
    savedSize = theAppState().m_thumbnailSize.cx;
    savedHighRes = theAppState().m_bDisplayHighResThumb;
    theAppState().m_bCanEditImage = 1;
    theAppState().m_thumbnailSize.cx = theAppState().m_thumbnailSize.cy = 128;
    dir = MakeTestDir(QStringLiteral("thumblist"));
  }
  void TearDown() override {
    docs.clear();
    CViewThumbnail::SetDragRunnerForTests(nullptr);
    ContextMenuManager().SetRunner(nullptr);
    ContextMenuManager().Clear();
    theAppState().m_bCanEditImage = savedEdit;
    theAppState().m_thumbnailSize.cx = theAppState().m_thumbnailSize.cy = savedSize;
    theAppState().m_bDisplayHighResThumb = savedHighRes;
    SetUIServices(nullptr);
  }
  // Opens `path` in a list of `listHeight` pixels; the loader is driven by the test.
  Opened& Open(const QString& path, int listHeight = 400) {
    Opened o;
    o.doc = std::make_unique<CKL5TIFFDoc>();
    o.doc->SetAutoDelete(false);
    EXPECT_TRUE(o.doc->OnOpenDocument(path));
    o.list = std::make_unique<CViewThumbnail>();
    o.view = std::make_unique<CViewTIFF>();
    o.list->resize(200, listHeight);
    o.view->resize(400, 300);
    o.doc->AddView(o.list.get());
    o.doc->AddView(o.view.get());
    o.list->show();
    o.view->show();
    o.list->OnInitialUpdate();
    o.view->OnInitialUpdate();
    o.list->StopLoader();
    docs.push_back(std::move(o));
    return docs.back();
  }
  QString Pages(const QString& name, int count) {
    std::vector<QSize> sizes;
    for (int k = 0; k < count; ++k) sizes.push_back(QSize(200 + 10 * k, 300));
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(WritePages(path, sizes));
    return path;
  }
  static QPoint CellCentre(CViewThumbnail& list, int i) { return list.CellViewportRect(i).center(); }
};

TEST_F(ListFixture, OnlyCellsInViewHaveWindowsAndTheyFollowScrolling) {
  Opened& o = Open(Pages(QStringLiteral("ten.tif"), 10), 400);
  CViewThumbnail& list = *o.list;
  ASSERT_EQ(list.GetItemCount(), 10);
  list.LoaderTick();
  // 400 pixels show cells 1 to 3 (168 pixels each, from y 24).
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Cell(i) != nullptr, i < 3) << i;
  ASSERT_TRUE(list.Cell(0));
  EXPECT_EQ(list.Cell(0)->geometry(), QRect(16, 24, 128, 128));
  EXPECT_EQ(list.Cell(2)->objectName(), QStringLiteral("10002"));
  EXPECT_FALSE(list.Cell(0)->m_strCacheFile.isEmpty());
  const QString firstCache = list.Cell(0)->m_strCacheFile;

  list.Area()->verticalScrollBar()->setValue(168 * 6);
  list.LoaderTick();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.Cell(i) != nullptr, i >= 6 && i <= 8) << i;
  EXPECT_EQ(list.Cell(6)->geometry().topLeft(), QPoint(16, 24));
  // A cell that left the view took its cache file with it.
  EXPECT_FALSE(QFile::exists(firstCache));
}

TEST_F(ListFixture, PressesSelectAndShowPagesAndTheMenuResizesCells) {
  Opened& o = Open(Pages(QStringLiteral("five.tif"), 5), 900);
  CViewThumbnail& list = *o.list;
  list.LoaderTick();
  ASSERT_TRUE(list.Cell(3));
  // A plain click shows the page; Ctrl adds a page without showing it; Shift selects a range.
  QTest::mouseClick(list.Cell(2), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(o.doc->m_nCurrentPage, 3);
  EXPECT_EQ(list.CurrentItem(), 2);
  QTest::mouseClick(list.Cell(4), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  EXPECT_EQ(o.doc->m_nCurrentPage, 3);
  EXPECT_TRUE(list.IsSelected(2) && list.IsSelected(4) && !list.IsSelected(3));
  QTest::mouseClick(list.Cell(1), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.IsSelected(i), i >= 1) << i;
  EXPECT_EQ(o.doc->m_nCurrentPage, 3);
  // A press on the background clears the selection.
  QTest::mouseClick(list.Area()->viewport(), Qt::LeftButton, {}, QPoint(180, 5));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(list.IsSelected(i)) << i;

  // Menu 318 on cell 5: "show this page", then the small size.
  ContextMenuManager().AddMenu(QStringLiteral("My menu"), 318,
                               [](QMenu* menu) { menu->addActions(ViewerMenu(318, menu)->actions()); });
  int choose = ID_SHOW_CLICKED_PAGE;
  bool mediumChecked = false;
  ContextMenuManager().SetRunner([&](QMenu* menu, const QPoint&) -> QAction* {
    QAction* chosen = FindMenuCommand(menu, choose);
    if (QAction* medium = FindMenuCommand(menu, ID_THUMB_SIZE_MEDIUM)) mediumChecked = medium->isChecked();
    return chosen;
  });
  QTest::mouseClick(list.Cell(4), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(o.doc->m_nCurrentPage, 5);
  EXPECT_TRUE(mediumChecked);
  choose = ID_THUMB_SIZE_SMALL;
  QTest::mouseClick(list.Cell(4), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(theAppState().m_thumbnailSize.cx, 64);
  EXPECT_EQ(o.view->m_thumbSize, QSize(64, 64));
  list.LoaderTick();
  ASSERT_TRUE(list.Cell(1));
  EXPECT_EQ(list.Cell(1)->geometry(), QRect(16, 24 + 104, 64, 64));
  // Drop positions follow the new size: the gap under cell 1 now lies at y 90.
  EXPECT_EQ(list.GetDropPosition(QPoint(40, 90)), 2);
}

// The Menu key and Shift+F10 in the list open the current page's menu over its cell, and the
// open menu is in the accessibility tree with its entries.
TEST_F(ListFixture, KeysOpenTheCurrentPagesMenuOverItsCell) {
  Opened& o = Open(Pages(QStringLiteral("keys.tif"), 4), 900);
  CViewThumbnail& list = *o.list;
  list.LoaderTick();
  ContextMenuManager().AddMenu(QStringLiteral("My menu"), 318,
                               [](QMenu* menu) { menu->addActions(ViewerMenu(318, menu)->actions()); });
  list.SetCurrentItem(2);
  list.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&list, 30000));
  list.Area()->setFocus();
  QCursor::setPos(list.mapToGlobal(QPoint(190, 5)));
  for (MenuKey key : kMenuKeys) {
    SCOPED_TRACE(MenuKeyName(key));
    const PopupMenuSeen seen = PressMenuKey(list.Area(), key);
    ASSERT_TRUE(OpenAndInTheTree(seen, QStringLiteral("318")));
    EXPECT_TRUE(OpensAt(seen.geometry, list.Area()->viewport()->mapToGlobal(CellCentre(list, 2))));
    EXPECT_EQ(list.ClickedItem(), 2);
  }
}

TEST_F(ListFixture, DraggingTheRedRectangleScrollsThePageView) {
  // One large page: at 100 % the page view scrolls both ways.
  const QString path = dir + QStringLiteral("/big.tif");
  ASSERT_TRUE(WritePages(path, {QSize(2000, 3000)}, false));
  Opened& o = Open(path);
  CViewThumbnail& list = *o.list;
  o.view->SetZoom(100);
  QScrollBar* h = o.view->Area()->horizontalScrollBar();
  QScrollBar* v = o.view->Area()->verticalScrollBar();
  ASSERT_GT(h->maximum(), 300);
  ASSERT_GT(v->maximum(), 300);
  h->setValue(0);
  v->setValue(0);
  list.LoaderTick();
  CKL5Thumb* cell = list.Cell(0);
  ASSERT_TRUE(cell);
  cell->grab();  // paints, so the red rectangle is known
  const QRect area = cell->m_rcVisibleArea;
  ASSERT_FALSE(area.isEmpty());
  EXPECT_EQ(area.topLeft(), cell->m_rcDraw.topLeft());
  const QPoint start = area.center();
  QTest::mousePress(cell, Qt::LeftButton, {}, start);
  QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(10, 6)), cell->mapToGlobal(QPointF(start + QPoint(10, 6))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(cell, &move);
  QTest::mouseRelease(cell, Qt::LeftButton, {}, start + QPoint(10, 6));
  // Moving the rectangle right and down scrolls the page the same way: 10 cell pixels over the
  // drawn width (85 pixels) stand for 2000 page pixels at 100 %.
  ASSERT_EQ(cell->m_rcDraw.size(), QSize(85, 127));
  EXPECT_EQ(h->value(), 234);
  EXPECT_EQ(v->value(), 141);
}

TEST_F(ListFixture, OnlyTheCurrentCellShowsTheRedRectangleOnScreen) {
  // Pages 1 to 3 visited in turn by the page view's paging and by presses on cells: each cell
  // left loses its mark on screen.
  Opened& o = Open(Pages(QStringLiteral("three.tif"), 3), 560);
  CViewThumbnail& list = *o.list;
  list.LoaderTick();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list, 30000));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.Cell(i)) << i;
  // Red pixels of cell i as the screen shows it (not painted anew for the count).
  auto redOnScreen = [&list](int i) {
    const QRect r(list.Cell(i)->mapTo(&list, QPoint(0, 0)), list.Cell(i)->size());
    const QImage shot = list.screen()->grabWindow(list.winId(), r.x(), r.y(), r.width(), r.height()).toImage();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
      }
    return red;
  };
  QTRY_VERIFY_WITH_TIMEOUT(redOnScreen(0) > 0, 30000);
  const struct {
    const char* how;
    int to;  // item made current
    std::function<void()> go;
  } steps[] = {
      {"next page in the page view", 1, [&o] { o.view->ShowPage(2); }},
      {"press on the third cell", 2, [&list] { QTest::mouseClick(list.Cell(2), Qt::LeftButton, {}, QPoint(60, 60)); }},
      {"first page in the page view", 0, [&o] { o.view->ShowPage(1); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.how);
    step.go();
    ASSERT_EQ(list.CurrentItem(), step.to);
    const auto onlyCurrentMarked = [&] {
      for (int i = 0; i < 3; ++i)
        if ((redOnScreen(i) > 0) != (i == step.to)) return false;
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(onlyCurrentMarked(), 30000);
  }
}

// Records what drops ask of the page operations.
struct OpsLog {
  QStringList calls;
  CViewThumbnail::PageOps Ops() {
    auto pages = [](const std::vector<int>& p) {
      QStringList s;
      for (int n : p) s << QString::number(n);
      return s.join(QLatin1Char(','));
    };
    CViewThumbnail::PageOps ops;
    ops.movePages = [this, pages](const std::vector<int>& p, int at) {
      calls << QStringLiteral("move %1 at %2").arg(pages(p)).arg(at);
      return 1;
    };
    ops.copyPagesFrom = [this, pages](const QString& path, const std::vector<int>& p, int at) {
      calls << QStringLiteral("copy %1 %2 at %3").arg(QFileInfo(path).fileName(), pages(p)).arg(at);
      return 1;
    };
    ops.insertFiles = [this](const QStringList& files, int at) {
      calls << QStringLiteral("insert %1 at %2").arg(QFileInfo(files.value(0)).fileName()).arg(at);
      return 1;
    };
    return ops;
  }
};

// Delivers a drag of `data` over `list` at a viewport point and drops it there.
Qt::DropAction DragAndDrop(CViewThumbnail& list, const QMimeData* data, const QPoint& at) {
  QWidget* viewport = list.Area()->viewport();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  if (!enter.isAccepted()) return Qt::IgnoreAction;
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

TEST_F(ListFixture, PageDragsMoveWithinAListAndCopyIntoAnother) {
  Opened& a = Open(Pages(QStringLiteral("a.tif"), 5), 900);
  Opened& b = Open(Pages(QStringLiteral("b.tif"), 2), 900);
  OpsLog logA, logB;
  a.list->SetPageOps(logA.Ops());
  b.list->SetPageOps(logB.Ops());
  CViewThumbnail& list = *a.list;
  list.LoaderTick();
  // Pages 1, 3 and 4 selected; page 1 is current and shown whole, so its red rectangle covers
  // the thumbnail.
  QTest::mouseClick(list.Cell(2), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  QTest::mouseClick(list.Cell(3), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  CKL5Thumb* cell = list.Cell(0);
  cell->grab();
  ASSERT_FALSE(cell->m_rcVisibleArea.isEmpty());

  std::unique_ptr<QMimeData> carried;
  QImage badge;
  CViewThumbnail* target = nullptr;
  QPoint dropAt;
  Qt::DropAction result = Qt::IgnoreAction;
  CViewThumbnail::SetDragRunnerForTests([&](QDrag* drag) {
    carried = std::make_unique<QMimeData>();
    for (const QString& f : drag->mimeData()->formats()) carried->setData(f, drag->mimeData()->data(f));
    badge = drag->pixmap().toImage();
    result = DragAndDrop(*target, carried.get(), dropAt);
    return result;
  });
  auto drag = [&](CViewThumbnail* to, const QPoint& at) {
    target = to;
    dropAt = at;
    const QPoint start = cell->m_rcVisibleArea.center();
    QTest::mousePress(cell, Qt::LeftButton, {}, start);
    // Less than a quarter of the cell width: no drag yet.
    QMouseEvent small(QEvent::MouseMove, QPointF(start + QPoint(20, 0)), cell->mapToGlobal(QPointF(start + QPoint(20, 0))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cell, &small);
    EXPECT_FALSE(carried);
    QMouseEvent far(QEvent::MouseMove, QPointF(start + QPoint(0, 40)), cell->mapToGlobal(QPointF(start + QPoint(0, 40))),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cell, &far);
    QTest::mouseRelease(cell, Qt::LeftButton, {}, start);
  };

  // Into the gap under cell 4 of its own list: moved after page 4.
  drag(&list, QPoint(50, list.CellViewportRect(3).bottom() + 10));
  ASSERT_TRUE(carried);
  EXPECT_EQ(result, Qt::MoveAction);
  EXPECT_EQ(logA.calls, QStringList{QStringLiteral("move 1,3,4 at 5")});
  // The drag image carries the count badge: half-transparent red in its top-left corner.
  ASSERT_FALSE(badge.isNull());
  const QColor corner = badge.pixelColor(4, 14);
  EXPECT_GT(corner.red(), corner.green() + 60) << corner.name().toStdString();
  EXPECT_FALSE(list.IsSelected(0));

  // Into the other document's list, upper part of its first cell: copied before page 1.
  carried.reset();
  list.SelectItem(2, Qt::ControlModifier);
  list.SelectItem(3, Qt::ControlModifier);
  list.SelectItem(0, Qt::ControlModifier);
  list.SetCurrentItem(0);
  drag(b.list.get(), QPoint(50, b.list->CellViewportRect(0).top() + 5));
  EXPECT_EQ(result, Qt::CopyAction);
  EXPECT_EQ(logB.calls, QStringList{QStringLiteral("copy %1 1,3,4 at 1").arg(QFileInfo(a.doc->m_strWorkFile).fileName())});
  EXPECT_EQ(logA.calls.size(), 1);
}

// Without replaced operations a drop works on the documents themselves.
TEST_F(ListFixture, DropsReorderCopyAndInsertThePagesOfTheDocuments) {
  Opened& a = Open(Pages(QStringLiteral("a.tif"), 5), 900);  // widths 200, 210, 220, 230, 240
  Opened& b = Open(Pages(QStringLiteral("b.tif"), 2), 900);  // widths 200, 210
  CPageDragData payload;
  payload.processId = QCoreApplication::applicationPid();
  payload.listId = a.list->ListId();
  payload.path = a.doc->m_strWorkFile;
  payload.flags = {1, 0, 1, 0, 0};
  QMimeData pages;
  pages.setData(QString::fromLatin1(kPageDragMimeType), payload.Encode());

  // a's pages 1 and 3 dropped on b's first cell, upper part: copied in before b's page 1.
  EXPECT_EQ(DragAndDrop(*b.list, &pages, QPoint(50, b.list->CellViewportRect(0).top() + 5)), Qt::CopyAction);
  EXPECT_EQ(PageWidths(b.doc->m_strWorkFile), (std::vector<int>{200, 220, 200, 210}));
  EXPECT_EQ(b.list->GetItemCount(), 4);
  EXPECT_EQ(PageWidths(a.doc->m_strWorkFile), (std::vector<int>{200, 210, 220, 230, 240}));

  // The same pages dropped in the gap under a's page 4: moved there.
  EXPECT_EQ(DragAndDrop(*a.list, &pages, QPoint(50, a.list->CellViewportRect(3).bottom() + 10)), Qt::MoveAction);
  EXPECT_EQ(PageWidths(a.doc->m_strWorkFile), (std::vector<int>{210, 230, 200, 220, 240}));
  EXPECT_EQ(a.list->GetItemCount(), 5);

  // A one-page file dropped below a's last cell goes in at the end.
  const QString one = dir + QStringLiteral("/one.tif");
  ASSERT_TRUE(WritePages(one, {QSize(333, 300)}));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(one)});
  EXPECT_EQ(DragAndDrop(*a.list, &files, QPoint(50, a.list->CellViewportRect(4).bottom() + 60)), Qt::CopyAction);
  EXPECT_EQ(PageWidths(a.doc->m_strWorkFile), (std::vector<int>{210, 230, 200, 220, 240, 333}));
  EXPECT_EQ(a.list->GetItemCount(), 6);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(ListFixture, DroppedFilesGoInAtOnePositionAndLockedDocumentsRefuseDrops) {
  Opened& o = Open(Pages(QStringLiteral("three.tif"), 3), 900);
  OpsLog log;
  o.list->SetPageOps(log.Ops());
  CViewThumbnail& list = *o.list;
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(dir + QStringLiteral("/one.tif")), QUrl::fromLocalFile(dir + QStringLiteral("/notes.txt")),
                 QUrl::fromLocalFile(dir + QStringLiteral("/two.pdf"))});
  // Below the lower cell's line: after page 2.
  EXPECT_EQ(DragAndDrop(list, &files, QPoint(50, list.CellViewportRect(1).bottom() - 10)), Qt::CopyAction);
  EXPECT_EQ(log.calls, (QStringList{QStringLiteral("insert one.tif at 3"), QStringLiteral("insert two.pdf at 3")}));
  EXPECT_EQ(list.InsertMark(), 0);

  // Outside every cell, nothing happens; files none of which is an image are refused.
  log.calls.clear();
  EXPECT_EQ(DragAndDrop(list, &files, QPoint(2, 30)), Qt::IgnoreAction);
  QMimeData text;
  text.setUrls({QUrl::fromLocalFile(dir + QStringLiteral("/notes.txt"))});
  EXPECT_EQ(DragAndDrop(list, &text, QPoint(50, 30)), Qt::IgnoreAction);
  EXPECT_TRUE(log.calls.isEmpty());

  // A read-only document and a JPEG document take no drops, neither pages nor files.
  CPageDragData pages;
  pages.processId = ::getpid();
  pages.listId = list.ListId() + 1000;
  pages.path = o.doc->m_strWorkFile;
  pages.flags = {1, 0, 0};
  QMimeData pageData;
  pageData.setData(QString::fromLatin1(kPageDragMimeType), pages.Encode());
  EXPECT_EQ(list.DropEffect(&pageData, nullptr), Qt::CopyAction);
  o.doc->m_bEditable = 0;
  EXPECT_EQ(DragAndDrop(list, &pageData, QPoint(50, 30)), Qt::IgnoreAction);
  EXPECT_EQ(DragAndDrop(list, &files, QPoint(50, 30)), Qt::IgnoreAction);

  CImgBitmap colour;
  ASSERT_EQ(colour.Allocate(64, 48, 24), IMG_SUCCESS);
  const QString jpeg = dir + QStringLiteral("/photo.jpg");
  ASSERT_EQ(ImgSaveFile(jpeg, colour, FILE_JPEG, 24, 2, 0, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}), IMG_SUCCESS);
  Opened& j = Open(jpeg);
  j.list->SetPageOps(log.Ops());
  EXPECT_EQ(DragAndDrop(*j.list, &pageData, QPoint(50, 30)), Qt::IgnoreAction);
  EXPECT_EQ(DragAndDrop(*j.list, &files, QPoint(50, 30)), Qt::IgnoreAction);
  EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(ListFixture, CommandStatesWhileTheListIsActive) {
  Opened& one = Open(Pages(QStringLiteral("one.tif"), 1));
  Opened& two = Open(Pages(QStringLiteral("two.tif"), 2));
  auto enabled = [](Opened& o, int id) { return RouteUpdate({o.list.get(), o.doc.get()}, id).IsEnabled(); };
  for (int id : {ID_PAGE_FIRST, ID_PAGE_PREV, ID_PAGE_NEXT, ID_PAGE_LAST, ID_DELETE_PAGE}) {
    EXPECT_FALSE(enabled(one, id)) << id;
    EXPECT_TRUE(enabled(two, id)) << id;
  }
  for (int id : {ID_ZOOM_FIT, ID_ZOOM_BOX, ID_HIGH_RES_THUMBNAILS}) EXPECT_TRUE(enabled(one, id)) << id;
  // Selection commands need a selection on the page.
  EXPECT_FALSE(enabled(two, ID_DELETE_SELECTION));
  two.view->SelectWholePage();
  EXPECT_TRUE(enabled(two, ID_DELETE_SELECTION));
  two.doc->m_bEditable = 0;
  EXPECT_FALSE(enabled(two, ID_DELETE_SELECTION));
  EXPECT_FALSE(enabled(two, ID_DELETE_PAGE));
}

TEST_F(ListFixture, QualitySwitchAveragesGreyThumbnails) {
  // One-pixel grey stripes, black and white: sampled they stay black or white, averaged grey.
  CImgBitmap stripes;
  ASSERT_EQ(stripes.Allocate(1024, 1024, 8), IMG_SUCCESS);
  ImgFill(stripes, 0xFFFFFF);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; x += 2) ImgPutPixel(stripes, y, x, 0);
  const QString path = dir + QStringLiteral("/stripes.tif");
  ASSERT_EQ(ImgSaveFile(path, stripes, FILE_TIF_PACKBITS, 8, 2, SAVEFLAG_GRAY, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}),
            IMG_SUCCESS);
  theAppState().m_bDisplayHighResThumb = 0;
  Opened& o = Open(path);
  auto centreGrey = [&] {
    o.list->LoaderTick();
    CKL5Thumb* cell = o.list->Cell(0);
    return cell ? QImage(cell->m_strCacheFile).pixelColor(128, 128).lightness() : -1;
  };
  const int sampled = centreGrey();
  EXPECT_TRUE(sampled < 20 || sampled > 235) << sampled;
  ASSERT_TRUE(RouteCommand({o.view.get(), o.doc.get()}, ID_HIGH_RES_THUMBNAILS));
  EXPECT_EQ(theAppState().m_bDisplayHighResThumb, 1);
  o.list->StopLoader();
  const int averaged = centreGrey();
  EXPECT_NEAR(averaged, 127, 20);
}

// Under a dark scheme the frames around the cells and the page numbers stand out on the face,
// a selected cell's number on the highlight too (this highlight's own white falls short).
TEST_F(ListFixture, NumbersAndFramesStandOutUnderADarkScheme) {
  Opened& o = Open(Pages(QStringLiteral("dark.tif"), 2), 400);
  CViewThumbnail& list = *o.list;
  QPalette dark = list.palette();
  for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
    dark.setColor(role, QColor(0x35, 0x35, 0x35));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::HighlightedText})
    dark.setColor(role, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  list.setPalette(dark);
  list.SelectItem(1, Qt::NoModifier);
  ASSERT_TRUE(list.IsSelected(1) && !list.IsSelected(0));
  const QImage img = list.Area()->viewport()->grab().toImage();
  const QColor face(0x35, 0x35, 0x35);
  for (int i = 0; i < 2; ++i) {
    const QRect r = list.CellViewportRect(i);
    EXPECT_GE(ContrastRatio(img.pixelColor(r.center().x(), r.top() - 2), face), kReadableContrast) << "frame " << i;
    const QRect label(r.left() + 2, r.top() - CThumbLayout::kLabelHeight, 40, CThumbLayout::kLabelHeight);
    const QColor back = img.pixelColor(label.left() + 1, label.center().y());
    EXPECT_EQ(back, i == 1 ? dark.color(QPalette::Highlight) : face) << i;
    // The digits only: the rows above and below them hold the frames.
    double most = 1.0;
    for (int y = label.top() + 2; y <= label.bottom() - 4; ++y)
      for (int x = label.left(); x <= label.right(); ++x) most = std::max(most, ContrastRatio(img.pixelColor(x, y), back));
    EXPECT_GE(most, kReadableContrast) << "number " << i;
  }
}

}  // namespace
