// Page edits of the editor's page view: each goes into the working copy and can be undone once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "controls/contextmenus.h"
#include "docview/framewnd.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "helper/rasterregistration.h"
#include "helper/testpages.h"
#include "helper/velmoraresult.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/stringpattern.h"
#include "editor/kl5thumb.h"
#include "layoutpage.h"
#include "orientedpage.h"
#include "popupmenutest.h"
#include "platform/childprocess.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "resourcelimits.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "tests/imagefiles/stampink.h"
#include "viewer/pageedits.h"

using namespace imaging;

namespace {

QString Velmora() { return QDir(BinDir()).filePath(QStringLiteral("velmora")); }

QString FakeHelper(const QByteArray& body) {
  const QString path = QDir(MakeTestDir(QStringLiteral("fakehelper"))).filePath(QStringLiteral("helper.sh"));
  WriteAll(path, "#!/bin/sh\n" + body + "\n");
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  return path;
}

int CountBlack(const CImgBitmap& b, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += ImgGetPixel(b, y, x) == 0;
  return n;
}

using Draw = std::function<void(CImgBitmap&, int page)>;

struct EditFixture : ::testing::Test {
  CScriptedUIServices ui;
  std::unique_ptr<CKL5TIFFDoc> doc;
  std::unique_ptr<CViewThumbnail> list;
  std::unique_ptr<CViewTIFF> view;
  QString path;
  int savedEdit = 0;

  void SetUp() override {
    SetUIServices(&ui);
    savedEdit = theAppState().m_bCanEditImage;
    theAppState().m_bCanEditImage = 1;
  }
  void TearDown() override {
    view.reset();
    list.reset();
    doc.reset();
    CViewTIFF::SetHelperPathForTests(QString());
    CViewTIFF::SetLineMenuForTests(nullptr);
    pageedits::SetHelperTimeout(0);
    theAppState().m_bCanEditImage = savedEdit;
    SetUIServices(nullptr);
  }
  void Open(int w, int h, int pages, const Draw& draw, int bits = 1, int dpi = 200) {
    path = MakeTestDir(QStringLiteral("edits")) + QStringLiteral("/page.tif");
    for (int k = 1; k <= pages; ++k) {
      CImgBitmap b;
      ASSERT_EQ(b.Allocate(w, h, bits), IMG_SUCCESS);
      b.m_nXResolution = b.m_nYResolution = dpi;
      if (bits == 8) ImgFill(b, 0xFFFFFF);
      if (draw) draw(b, k);
      ASSERT_EQ(ImgSaveFile(path, b, bits == 1 ? FILE_TIF_G4 : FILE_TIF_PACKBITS, bits, 2, bits == 8 ? SAVEFLAG_GRAY : 0,
                            {}, SAVEOPTIONS{k, SAVE_PAGE_AT}),
                IMG_SUCCESS);
    }
    OpenPath(path);
  }
  void OpenPath(const QString& file) {
    doc = std::make_unique<CKL5TIFFDoc>();
    doc->SetAutoDelete(false);
    ASSERT_TRUE(doc->OnOpenDocument(file));
    list = std::make_unique<CViewThumbnail>();
    view = std::make_unique<CViewTIFF>();
    view->resize(400, 300);
    doc->AddView(list.get());
    doc->AddView(view.get());
    view->show();
    list->OnInitialUpdate();
    view->OnInitialUpdate();
  }
  bool Run(int id) { return RouteCommand({view.get(), doc.get()}, id); }
  bool Enabled(int id) { return RouteUpdate({view.get(), doc.get()}, id).IsEnabled(); }
  COLORREF WorkPixel(int page, int row, int column) {
    CImgBitmap b;
    return ImgLoadFile(doc->m_strWorkFile, b, 0, 0, nullptr, page) == IMG_SUCCESS ? ImgGetPixel(b, row, column) : 0xEEEEEE;
  }
  CImgBitmap& Page() { return doc->m_bitmap; }
  int LastMessage() {
    const auto shown = ui.Messages();
    return shown.empty() ? 0 : shown.back().text.isEmpty() ? -1 : 1;
  }
};

// A marker pixel near the top-left corner of a 60 x 40 page.
void Marker(CImgBitmap& b, int) { ImgPutPixel(b, 3, 5, 0); }

TEST_F(EditFixture, QuarterTurnsMovePixelsExactlyAndUndoGivesThePageBack) {
  Open(60, 40, 2, Marker);
  struct Case {
    int command;
    QSize size;
    QPoint marker;  // column, row after the turn
  } cases[] = {{ID_ROTATE_RIGHT, {40, 60}, {36, 5}}, {ID_ROTATE_LEFT, {40, 60}, {3, 54}}, {ID_ROTATE_180, {60, 40}, {54, 36}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Enabled(c.command));
    ASSERT_TRUE(Run(c.command));
    EXPECT_EQ(QSize(int(Page().Width()), int(Page().Height())), c.size) << c.command;
    EXPECT_EQ(CountBlack(Page(), QRect(0, 0, c.size.width(), c.size.height())), 1) << c.command;
    EXPECT_EQ(ImgGetPixel(Page(), c.marker.y(), c.marker.x()), 0u) << c.command;
    // The turned page is in the working copy, and the document counts as changed.
    EXPECT_EQ(WorkPixel(1, c.marker.y(), c.marker.x()), 0u) << c.command;
    EXPECT_EQ(doc->m_nWidth, c.size.width());
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(Enabled(ID_EDIT_UNDO_PAGE));
    ASSERT_TRUE(Run(ID_EDIT_UNDO_PAGE));
    EXPECT_EQ(ImgGetPixel(Page(), 3, 5), 0u) << c.command;
    EXPECT_EQ(WorkPixel(1, 3, 5), 0u) << c.command;
    // One level only.
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO_PAGE));
  }
  // A page change drops the page undo.
  ASSERT_TRUE(Run(ID_ROTATE_RIGHT));
  ASSERT_TRUE(Run(ID_PAGE_NEXT));
  EXPECT_FALSE(Enabled(ID_EDIT_UNDO_PAGE));
}

// The main frame as the page view's popup menu sees it: this view is the active one, so the
// menu's items take their states from the view's command route.
class MenuMain : public IMainFrame {
 public:
  struct Child : IChildFrame {
    CView* GetActiveView() const override { return view; }
    CView* view = nullptr;
  };
  explicit MenuMain(CView* view) { child.view = view; }
  QWidget* GetWindow() override { return &window; }
  IChildFrame* GetActiveChildFrame() const override { return const_cast<Child*>(&child); }
  QToolBar* GetToolBar(int) const override { return nullptr; }
  QWidget* GetToolbarControl(int) const override { return nullptr; }
  QStatusBar* GetStatusBar() const override { return nullptr; }
  QLabel* GetPane(int) const override { return nullptr; }
  QWidget window;
  Child child;
};

TEST_F(EditFixture, ContextMenuRunsTheChosenPageCommand) {
  Open(60, 40, 1, Marker);
  MenuMain main(view.get());
  IMainFrame::Set(&main);
  ContextMenuManager().AddMenu(QStringLiteral("My menu"), 316);
  CViewTIFF::RegisterPopupMenu();
  // The operator picks `wanted` when the menu offers it enabled, as a real menu allows; the
  // states of all items are kept.
  int wanted = 0;
  std::map<int, bool> shown;
  QStringList texts;
  ContextMenuManager().SetRunner([&](QMenu* menu, const QPoint&) -> QAction* {
    shown.clear();
    texts.clear();
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions()) {
      texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
      if (a->isSeparator()) continue;
      shown[a->data().toInt()] = a->isEnabled();
      if (a->data().toInt() == wanted && a->isEnabled()) chosen = a;
    }
    return chosen;
  });
  QWidget* vp = view->Area()->viewport();
  auto popUp = [&](int command) {
    wanted = command;
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), vp->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(vp, &click);
  };
  // Nothing to undo and nothing selected yet: those items are offered disabled, the turns enabled.
  popUp(ID_ROTATE_RIGHT);
  // Every entry reads as the command's own text, key hints included.
  const QStringList quoted = {
      "拡大", "縮小", "全体表示", "範囲を指定して拡大", "-", "左へ90度回転", "右へ90度回転", "180度回転",
      "自動傾き補正", "水平線を指定して補正", "角度を指定して補正", "ゴミ取り", "-", "網掛けを実行", "文字入れを実行",
      "白黒に変換", "白赤に変換", "-", "切り取り(&T)\tCtrl+X", "コピー(&C)\tCtrl+C", "貼り付け(&P)\tCtrl+V",
      "削除(&D)\tDel", "元に戻す(&U)\tCtrl+Z", "-", "ページを追加...", "ページを削除...", "ページを入れ替え...", "-",
      "LPRプリント...\tCtrl+P", "高解像度表示"};
  EXPECT_EQ(texts, quoted);
  EXPECT_TRUE(shown[ID_ROTATE_RIGHT]);
  EXPECT_TRUE(shown[ID_ROTATE_LEFT]);
  EXPECT_FALSE(shown[ID_EDIT_UNDO_PAGE]);
  EXPECT_FALSE(shown[ID_HATCH]);
  EXPECT_EQ(QSize(int(Page().Width()), int(Page().Height())), QSize(40, 60));
  EXPECT_EQ(ImgGetPixel(Page(), 5, 36), 0u);
  // After the turn the page undo is offered and runs.
  popUp(ID_EDIT_UNDO_PAGE);
  EXPECT_TRUE(shown[ID_EDIT_UNDO_PAGE]);
  EXPECT_EQ(QSize(int(Page().Width()), int(Page().Height())), QSize(60, 40));
  // A document that may not be edited offers no turn, and the page stays as it is.
  doc->m_bEditable = 0;
  popUp(ID_ROTATE_RIGHT);
  EXPECT_FALSE(shown[ID_ROTATE_RIGHT]);
  EXPECT_FALSE(shown[ID_HATCH]);
  EXPECT_EQ(QSize(int(Page().Width()), int(Page().Height())), QSize(60, 40));
  ContextMenuManager().SetRunner(nullptr);
  ContextMenuManager().Clear();
  IMainFrame::Set(nullptr);
}

// The Menu key and Shift+F10 on the page open its menu where the keyboard is, not at the
// pointer: over the selection, or in the middle of the window without one. The open menu is in
// the accessibility tree with its entries.
TEST_F(EditFixture, KeysOpenThePageMenuOverTheSelectionAndItIsInTheAccessibilityTree) {
  Open(600, 400, 1, Marker);
  MenuMain main(view.get());
  IMainFrame::Set(&main);
  ContextMenuManager().AddMenu(QStringLiteral("My menu"), 316);
  CViewTIFF::RegisterPopupMenu();
  view->SetZoom(100);
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), 30000));
  view->Area()->setFocus();
  QWidget* vp = view->Area()->viewport();
  QCursor::setPos(vp->mapToGlobal(QPoint(3, 3)));
  for (MenuKey key : kMenuKeys) {
    SCOPED_TRACE(MenuKeyName(key));
    view->ClearSelection();
    PopupMenuSeen seen = PressMenuKey(view->Area(), key);
    ASSERT_TRUE(OpenAndInTheTree(seen, QStringLiteral("316")));
    EXPECT_TRUE(OpensAt(seen.geometry, vp->mapToGlobal(vp->rect().center())));
    // A selection in sight: over its middle.
    ASSERT_TRUE(Run(ID_TOOL_RECT));
    const QPoint a = vp->rect().center() + QPoint(20, 20), b = a + QPoint(100, 60);
    QTest::mousePress(vp, Qt::LeftButton, {}, a);
    QTest::mouseMove(vp, b);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
    ASSERT_TRUE(view->HasSelection());
    seen = PressMenuKey(view->Area(), key);
    ASSERT_TRUE(seen.opened);
    EXPECT_TRUE(OpensAt(seen.geometry, vp->mapToGlobal(QRect(a, b).center())));
  }
  ContextMenuManager().Clear();
  IMainFrame::Set(nullptr);
}

TEST_F(EditFixture, EditsNeedAnEditableDocumentAndThePageDepthTheyWorkOn) {
  Open(60, 40, 1, nullptr, 8);
  // An 8-bit grey page turns and deskews by hand, but the helper's edits are for 1-bit and
  // red-black pages.
  EXPECT_TRUE(Enabled(ID_ROTATE_RIGHT));
  EXPECT_TRUE(Enabled(ID_DESKEW_BY_ANGLE));
  EXPECT_FALSE(Enabled(ID_AUTO_DESKEW_PAGE));
  EXPECT_FALSE(Enabled(ID_DESPECKLE));
  EXPECT_FALSE(Enabled(ID_HATCH)) << "no selection";
  view->SelectWholePage();
  EXPECT_TRUE(Enabled(ID_HATCH));
  doc->m_bEditable = 0;
  for (int id : {ID_ROTATE_RIGHT, ID_DESKEW_BY_LINE, ID_HATCH, ID_STAMP_PAGE, ID_STAMP_ALL_PAGES})
    EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(EditFixture, MouseSelectionsAddCutAndDropTooSmallShapes) {
  Open(400, 300, 1, nullptr);
  ASSERT_TRUE(Run(ID_TOOL_RECT));
  QWidget* vp = view->Area()->viewport();
  auto drag = [&](QPoint a, QPoint b, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(vp, Qt::LeftButton, mods, view->PageOrigin() + a);
    QTest::mouseMove(vp, view->PageOrigin() + b);
    QTest::mouseRelease(vp, Qt::LeftButton, mods, view->PageOrigin() + b);
  };
  // At 100 % a window pixel is a page pixel.
  view->SetZoom(100);
  ASSERT_DOUBLE_EQ(view->m_dScale, 1.0);
  drag({10, 10}, {110, 110});
  EXPECT_EQ(ImgRegionBounds(Page()), QRect(10, 10, 100, 100));
  drag({50, 50}, {60, 60}, Qt::ControlModifier);  // a hole
  EXPECT_FALSE(Page().m_region.contains(QPoint(55, 55)));
  EXPECT_TRUE(Page().m_region.contains(QPoint(20, 20)));
  drag({200, 200}, {220, 220}, Qt::ShiftModifier);  // added
  EXPECT_TRUE(Page().m_region.contains(QPoint(210, 210)));
  EXPECT_TRUE(Page().m_region.contains(QPoint(20, 20)));
  drag({300, 10}, {310, 20});  // a plain drag starts again
  EXPECT_FALSE(Page().m_region.contains(QPoint(20, 20)));
  // A click, a rectangle dragged outside the page, or a freehand stroke of two points selects
  // nothing.
  drag({30, 30}, {30, 30});
  EXPECT_FALSE(view->HasSelection());
  drag({500, 400}, {600, 450});
  EXPECT_FALSE(view->HasSelection());
  ASSERT_TRUE(Run(ID_TOOL_FREEHAND));
  drag({10, 10}, {12, 12});
  EXPECT_FALSE(view->HasSelection());
  // A on any tool selects the whole page.
  QTest::keyClick(view->Area(), Qt::Key_A);
  EXPECT_EQ(ImgRegionBounds(Page()), QRect(0, 0, 400, 300));
}

TEST_F(EditFixture, RedHatchingTurnsABitonalPageRedBlackInsideTheSelectionOnly) {
  Open(200, 100, 1, nullptr);
  RouteCommand({view.get()}, ID_HATCH_FIRST + 3);  // red diagonal
  EXPECT_EQ(doc->m_nHatchPattern, 3);
  view->SelectWholePage();
  view->m_regions.front()->right = 100;
  view->ApplyRegions();
  ASSERT_TRUE(Run(ID_HATCH));
  EXPECT_EQ(doc->m_nBitsPerPixel, 8);
  EXPECT_TRUE(IsRedBlackPage(Page()));
  int red = 0, outside = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const COLORREF c = ImgGetPixel(Page(), y, x);
      if (x < 100) red += c == 0x0000FFu;
      else outside += c != 0xFFFFFFu;
    }
  EXPECT_GT(red, 100);
  EXPECT_EQ(outside, 0);
  EXPECT_TRUE(doc->GetTitle().contains(QStringLiteral("赤黒")));
  ASSERT_TRUE(Run(ID_EDIT_UNDO_PAGE));
  EXPECT_EQ(Page().BitsPerPixel(), 1);
}

// The viewers' stamp: a text alone, `offsetXMm` from the page's corner, while this lives.
struct CStampText {
  CStampText(const QString& text, int offsetXMm) : saved(theAppState().m_patternRecViewer) { Set(text, offsetXMm); }
  ~CStampText() { theAppState().m_patternRecViewer = saved; }
  void Set(const QString& text, int offsetXMm) {
    StringPatternRec rec;
    rec.bDate = 0;
    rec.bFileName = 0;
    rec.SetText(text);
    rec.nOffsetXMm = offsetXMm;
    theAppState().m_patternRecViewer = rec.Save();
  }
  QByteArray saved;
};

// Records where the status bar's progress went.
struct CProgressRecorder : CScriptedUIServices {
  std::vector<int> positions, ranges;
  void SetProgressRange(int total) override {
    ranges.push_back(total);
    CScriptedUIServices::SetProgressRange(total);
  }
  void SetProgressPos(int pos) override {
    positions.push_back(pos);
    CScriptedUIServices::SetProgressPos(pos);
  }
};

TEST_F(EditFixture, DepthChangesOfEditsShowProgressEveryThousandRows) {
  Open(1200, 2500, 1, nullptr);
  const CStampText stamp(QStringLiteral("OK"), 5);
  struct Case {
    const char* what;
    int command;
    int pattern, colour;
    bool depthChanges;
  } cases[] = {{"black hatching", ID_HATCH, 0, 0, false},
               {"red hatching", ID_HATCH, 3, 0, true},
               {"red stamp", ID_STAMP_PAGE, 0, 1, true}};
  CProgressRecorder recorder;
  SetUIServices(&recorder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc->m_nHatchPattern = c.pattern;
    doc->m_nStampColor = c.colour;
    view->SelectWholePage();
    recorder.positions.clear();
    recorder.ranges.clear();
    recorder.Clear();
    ASSERT_TRUE(Run(c.command));
    EXPECT_EQ(Page().BitsPerPixel(), c.depthChanges ? 8 : 1);
    const auto& p = recorder.positions;
    const bool shown = std::find(p.begin(), p.end(), 999) != p.end() && std::find(p.begin(), p.end(), 1999) != p.end();
    EXPECT_EQ(shown, c.depthChanges);
    EXPECT_NE(std::find(recorder.ranges.begin(), recorder.ranges.end(), 2500), recorder.ranges.end());
    ASSERT_FALSE(recorder.StatusTexts().isEmpty());
    EXPECT_TRUE(recorder.StatusTexts().contains(QStringLiteral("処理中")));
    EXPECT_TRUE(recorder.StatusTexts().back().isEmpty());
    EXPECT_TRUE(recorder.Messages().empty());
    ASSERT_TRUE(Run(ID_EDIT_UNDO_PAGE));
  }
  SetUIServices(&ui);
}

TEST_F(EditFixture, StampsOffThePageAreRefusedAndAllPagesUndoAsOne) {
  Open(800, 600, 3, Marker);
  CStampText stamp(QStringLiteral("CHECKED"), 200);  // far beyond a 101 mm page
  const QByteArray before = ReadAll(doc->m_strWorkFile);
  ASSERT_TRUE(Run(ID_STAMP_PAGE));
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_TRUE(ui.Messages().back().text.startsWith(QStringLiteral("文字入れの領域が画像からはみ出しています")));
  EXPECT_EQ(CountBlack(Page(), QRect(0, 0, 800, 600)), 1);
  EXPECT_EQ(ReadAll(doc->m_strWorkFile), before);

  stamp.Set(QStringLiteral("CHECKED"), 5);
  doc->m_nStampColor = 0;
  ASSERT_TRUE(Run(ID_STAMP_ALL_PAGES));
  for (int k = 1; k <= 3; ++k) {
    CImgBitmap b;
    ASSERT_EQ(ImgLoadFile(doc->m_strWorkFile, b, 0, 0, nullptr, k), IMG_SUCCESS);
    EXPECT_GT(CountBlack(b, QRect(0, 0, 800, 600)), 20) << k;
  }
  EXPECT_GT(CountBlack(Page(), QRect(0, 0, 800, 600)), 20) << "the page in view is the stamped one";
  ASSERT_TRUE(Enabled(ID_EDIT_UNDO_PAGE));
  ASSERT_TRUE(Run(ID_EDIT_UNDO_PAGE));
  for (int k = 1; k <= 3; ++k) {
    CImgBitmap b;
    ASSERT_EQ(ImgLoadFile(doc->m_strWorkFile, b, 0, 0, nullptr, k), IMG_SUCCESS);
    EXPECT_EQ(CountBlack(b, QRect(0, 0, 800, 600)), 1) << k;
  }
  EXPECT_EQ(CountBlack(Page(), QRect(0, 0, 800, 600)), 1);
  EXPECT_FALSE(Enabled(ID_EDIT_UNDO_PAGE));
}

TEST_F(EditFixture, PagesWithoutAResolutionAreStampedAtTheResolutionTheTitleShows) {
  const CStampText stamp(QStringLiteral("SAMPLE"), 10);
  // 10 mm in at 400 dpi is 157 pixels; the font of size 100 is 100 pixels high.
  struct Case {
    int bits, dpi, command;
  } cases[] = {{1, 0, ID_STAMP_PAGE},  {8, 0, ID_STAMP_PAGE},  {24, 0, ID_STAMP_PAGE},
               {1, 400, ID_STAMP_PAGE}, {8, 400, ID_STAMP_PAGE}, {1, 0, ID_STAMP_ALL_PAGES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.dpi << " dpi, command " << c.command);
    Open(1200, 800, 1, nullptr, c.bits, c.dpi);
    EXPECT_TRUE(doc->GetTitle().contains(QStringLiteral("@400dpi"))) << doc->GetTitle().toStdString();
    ASSERT_TRUE(Run(c.command));
    CImgBitmap written;
    ASSERT_EQ(ImgLoadFile(doc->m_strWorkFile, written, 0, 0, nullptr, 1), IMG_SUCCESS);
    const CImgBitmap* pages[] = {&Page(), &written};
    for (const CImgBitmap* page : pages) ExpectStampAt(InkBox(*page), 157, 100);
    EXPECT_TRUE(ui.Messages().empty());
  }
}

TEST_F(EditFixture, AStampThatCannotBeAppliedSaysWhyAndLeavesThePages) {
  CStampText stamp(QStringLiteral("SAMPLE"), 10);
  Open(1200, 800, 2, Marker, 1, 0);
  const QByteArray before = ReadAll(doc->m_strWorkFile);
  struct MemoryLimit {
    MemoryLimit() { CImgBitmap::SetMemoryLimitForTests(200000); }  // a 1-bit page fits, an 8-bit one not
    ~MemoryLimit() { CImgBitmap::SetMemoryLimitForTests(0); }
  };
  // The disk takes the backup of the working copy but not a stamped 8-bit page: writes past the
  // limit fail (EFBIG) as they would on a full disk.
  using DiskLimit = CScopedFileSizeLimit;
  const QString editFailed = QStringLiteral("画像を編集するためのメモリが不足しています。");
  const QString pageFailed = QStringLiteral("ページの操作に失敗しました。作業用のディスク空き容量を確認してください。");
  const QString outside = QStringLiteral("文字入れの領域が画像からはみ出しています。文字入れ設定を見直してください。");
  enum Fault { None, NoMemory, DiskFull };
  struct Case {
    const char* what;
    int command, colour, offsetXMm;
    Fault fault;
    const QString& message;
  } cases[] = {
      {"red text, no memory for the red-black page", ID_STAMP_PAGE, 1, 10, NoMemory, editFailed},
      {"red text on every page, no memory", ID_STAMP_ALL_PAGES, 1, 10, NoMemory, editFailed},
      {"red text on every page, the disk is full", ID_STAMP_ALL_PAGES, 1, 10, DiskFull, pageFailed},
      {"text beyond the page", ID_STAMP_PAGE, 0, 200, None, outside},
      {"text beyond every page", ID_STAMP_ALL_PAGES, 0, 200, None, outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.Clear();
    doc->m_nStampColor = c.colour;
    stamp.Set(QStringLiteral("SAMPLE"), c.offsetXMm);
    {
      std::optional<MemoryLimit> memory;
      std::optional<DiskLimit> disk;
      if (c.fault == NoMemory) memory.emplace();
      if (c.fault == DiskFull) disk.emplace(before.size() + 1024);
      ASSERT_TRUE(Run(c.command));
    }
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    EXPECT_EQ(ReadAll(doc->m_strWorkFile), before);
    EXPECT_EQ(Page().BitsPerPixel(), 1);
    EXPECT_EQ(CountBlack(Page(), QRect(0, 0, 1200, 800)), 1);
  }
}

TEST_F(EditFixture, DrawnAndTypedDeskewTurnByTheirAngleAndALineWithoutLengthDoesNothing) {
  // A horizontal rule: a turn moves its pixels off row 100.
  auto rule = [](CImgBitmap& b, int) {
    for (uint32_t x = 50; x < 350; ++x) ImgPutPixel(b, 100, x, 0);
  };
  Open(400, 300, 1, rule);
  auto onRule = [&] { return CountBlack(Page(), QRect(0, 100, 400, 1)); };
  int menuAnswer = ID_LINE_EXECUTE;
  CViewTIFF::SetLineMenuForTests([&](const QPoint&) { return menuAnswer; });
  ASSERT_TRUE(Run(ID_DESKEW_BY_LINE));
  QWidget* vp = view->Area()->viewport();
  const QPoint o = view->PageOrigin();
  QTest::mouseClick(vp, Qt::LeftButton, {}, o + QPoint(100, 100));
  QTest::mouseClick(vp, Qt::LeftButton, {}, o + QPoint(100, 100));  // both ends on one point
  EXPECT_EQ(onRule(), 300);
  EXPECT_EQ(view->m_nLineState, CViewTIFF::LINE_OFF);
  ASSERT_TRUE(Run(ID_DESKEW_BY_LINE));
  QTest::mouseClick(vp, Qt::LeftButton, {}, o + QPoint(50, 100));
  QTest::mouseMove(vp, o + QPoint(350, 90));
  QTest::mouseClick(vp, Qt::LeftButton, {}, o + QPoint(350, 90));
  EXPECT_LT(onRule(), 100);
  ASSERT_TRUE(Run(ID_EDIT_UNDO_PAGE));
  EXPECT_EQ(onRule(), 300);
  view->RotateByTypedAngle(0);
  EXPECT_EQ(onRule(), 300);
  EXPECT_FALSE(view->CanUndo());
  view->RotateByTypedAngle(-2.5);
  EXPECT_LT(onRule(), 100);
}

// While a deskew line is drawn, its red guide shows only when the line has a slope: a level or
// plumb line, like a point, spans an empty rectangle and shows nothing.
TEST_F(EditFixture, OnlyASlopedDeskewLineShowsItsGuide) {
  Open(400, 300, 1, nullptr);
  CViewTIFF::SetLineMenuForTests([](const QPoint&) { return int(ID_LINE_CANCEL); });
  QWidget* vp = view->Area()->viewport();
  const QPoint o = view->PageOrigin();
  const struct {
    const char* what;
    QPoint from, to;
    bool shown;
  } cases[] = {{"sloped", {50, 100}, {350, 90}, true},
               {"level", {50, 100}, {350, 100}, false},
               {"plumb", {100, 50}, {100, 250}, false},
               {"point", {100, 100}, {100, 100}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Run(ID_DESKEW_BY_LINE));
    QTest::mouseClick(vp, Qt::LeftButton, {}, o + c.from);
    // By way of a point beside the end: a move to where the pointer already is never arrives.
    QTest::mouseMove(vp, o + c.to + QPoint(3, 3));
    QTest::mouseMove(vp, o + c.to);
    ASSERT_EQ(view->m_nLineState, CViewTIFF::LINE_FOLLOWING);
    const QImage shown = vp->grab().toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) red += shown.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_EQ(red > 0, c.shown) << red;
    QTest::mouseClick(vp, Qt::LeftButton, {}, o + c.to);  // the line's menu: cancelled
    EXPECT_EQ(view->m_nLineState, CViewTIFF::LINE_OFF);
  }
}

TEST_F(EditFixture, AutomaticDeskewTakesOnlyAnglesWorthTurningAndSurvivesTheHelper) {
  struct Case {
    const char* what;
    QByteArray script;
    bool turned;
  } cases[] = {
      {"2.5 degrees", "echo nRetCode=1250; exit 226", true},
      {"0.05 degrees stays", "echo nRetCode=1005; exit 237", false},
      {"6 degrees stays", "echo nRetCode=1600; exit 64", false},
      {"failing", "echo nRetCode=-3; exit 253", false},
      {"hanging", "sleep 30", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the hanging helper meets the time-out; the others answer in far less.
    pageedits::SetHelperTimeout(c.script.startsWith("sleep") ? 1500 : 60000);
    Open(400, 300, 1, [](CImgBitmap& b, int) {
      for (uint32_t x = 50; x < 350; ++x) ImgPutPixel(b, 100, x, 0);
    });
    CViewTIFF::SetHelperPathForTests(FakeHelper(c.script));
    ASSERT_TRUE(Run(ID_AUTO_DESKEW_PAGE));
    EXPECT_EQ(CountBlack(Page(), QRect(0, 100, 400, 1)) < 300, c.turned);
    EXPECT_EQ(view->m_bBusy, 0);
    // The undo copy is made either way; rotations still work afterwards.
    EXPECT_TRUE(view->CanUndo());
    const int black = CountBlack(Page(), QRect(0, 0, 400, 300));
    ASSERT_TRUE(Run(ID_ROTATE_180));
    EXPECT_EQ(CountBlack(Page(), QRect(0, 0, 400, 300)), black);
  }
}

struct HelperFixture : EditFixture {
  void SetUp() override {
    EditFixture::SetUp();
    ASSERT_TRUE(WriteRasterRegistration(QDir(BinDir()).filePath(QStringLiteral("velmorabasic.so"))));
    CViewTIFF::SetHelperPathForTests(Velmora());
  }
  void TearDown() override {
    EXPECT_TRUE(DeleteRasterRegistration());
    EditFixture::TearDown();
  }
  double Residual() {
    const QString again = MakeTestDir(QStringLiteral("again")) + QStringLiteral("/again.tif");
    EXPECT_EQ(SaveBitonalTiff(again, Page()), 1);
    const CChildResult run = childprocess::Run(Velmora(), {again, QStringLiteral("DESKEW")}, 60000);
    return DecodeDeskewAngle(VelmoraResultFromRun(run.standardOutput, run.exitCode)).value_or(0);
  }
};

TEST_F(HelperFixture, TurnedPagesDeskewToWithinASixteenthOfADegree) {
  for (double turned : {2.0, -2.0}) {
    SCOPED_TRACE(turned);
    const QString file = MakeTestDir(QStringLiteral("skew")) + QStringLiteral("/skew.tif");
    PIX* pix = testpages::MakeTextPage(1240, 1754, 150, turned);
    ASSERT_TRUE(testpages::WriteTiff(pix, QFile::encodeName(file).toStdString()));
    pixDestroy(&pix);
    OpenPath(file);
    ASSERT_TRUE(Run(ID_AUTO_DESKEW_PAGE));
    EXPECT_LT(std::fabs(Residual()), 1.0 / 16);
  }
}

TEST_F(HelperFixture, DespeckleChangesOnlyTheSelection) {
  Open(400, 300, 1, [](CImgBitmap& b, int) {
    for (uint32_t y = 100; y < 160; ++y)
      for (uint32_t x = 40; x < 120; ++x) ImgPutPixel(b, y, x, 0);
    for (uint32_t y = 20; y < 300; y += 37)
      for (uint32_t x = 10; x < 400; x += 41) ImgPutPixel(b, y, x, 0);
  });
  view->SelectWholePage();
  view->m_regions.front()->left = 200;
  view->ApplyRegions();
  const int leftBefore = CountBlack(Page(), QRect(0, 0, 200, 300));
  ASSERT_TRUE(Run(ID_DESPECKLE));
  EXPECT_EQ(CountBlack(Page(), QRect(0, 0, 200, 300)), leftBefore);
  EXPECT_EQ(CountBlack(Page(), QRect(200, 0, 200, 300)), 0);
  CImgBitmap work;
  ASSERT_EQ(ImgLoadFile(doc->m_strWorkFile, work, 0, 0, nullptr, 1), IMG_SUCCESS);
  EXPECT_EQ(CountBlack(work, QRect(200, 0, 200, 300)), 0);
  // A helper that writes nothing leaves the page and says so.
  CViewTIFF::SetHelperPathForTests(FakeHelper("exit 0"));
  view->SelectWholePage();
  const size_t shown = ui.Messages().size();
  ASSERT_TRUE(Run(ID_DESPECKLE));
  EXPECT_EQ(CountBlack(Page(), QRect(0, 0, 200, 300)), leftBefore);
  EXPECT_EQ(ui.Messages().size(), shown + 1);
}


// Pane 2 moves while a long edit runs: the work reports as it goes (turns row by row, the
// helper's work files as they are written and read back), not only once it has ended.
TEST_F(HelperFixture, LongEditsMoveTheProgressPaneWhileTheyRun) {
  // The positions pane 2 took inside a range of 100 (the edit's own work), neither at its
  // start nor at its end.
  struct MovingPane : CScriptedUIServices {
    int range = -1;
    std::set<int> inside;
    void SetProgressRange(int total) override {
      range = total;
      CScriptedUIServices::SetProgressRange(total);
    }
    void SetProgressPos(int pos) override {
      if (range == 100 && pos > 0 && pos < 100) inside.insert(pos);
      CScriptedUIServices::SetProgressPos(pos);
    }
  } pane;
  const struct {
    const char* what;
    int command;
    QByteArray helper;  // a stand-in for the helper, or the helper itself
  } cases[] = {{"turn right", ID_ROTATE_RIGHT, {}},
               {"turn 180", ID_ROTATE_180, {}},
               {"automatic deskew by 2.5 degrees", ID_AUTO_DESKEW_PAGE, "echo nRetCode=1250; exit 226"},
               {"despeckle", ID_DESPECKLE, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(1200, 2500, 1, [](CImgBitmap& b, int) {
      for (uint32_t x = 50; x < 1150; ++x) ImgPutPixel(b, 1000, x, 0);
      for (uint32_t y = 20; y < 2500; y += 37) ImgPutPixel(b, y, 600, 0);
    });
    CViewTIFF::SetHelperPathForTests(c.helper.isEmpty() ? Velmora() : FakeHelper(c.helper));
    SetUIServices(&pane);
    pane.inside.clear();
    ASSERT_TRUE(Run(c.command));
    SetUIServices(&ui);
    EXPECT_TRUE(pane.Messages().empty());
    EXPECT_GE(pane.inside.size(), 3u) << "positions inside: " << pane.inside.size();
    EXPECT_EQ(pane.LastProgressRange(), -1);  // and the bar is gone afterwards
  }
}

TEST_F(HelperFixture, DespeckleAndAutomaticDeskewActOnThePageAsShownWhateverItsOrientation) {
  using namespace orientedpage;
  // Specks beside the mark: the helper's page is taken as it comes back, so only the mark stays,
  // in its corner.
  QImage specked = MarkedPage(240, 160);
  for (int y = 20; y < 150; y += 23)
    for (int x = 130; x < 235; x += 19) specked.setPixel(x, y, qRgb(0, 0, 0));
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(testing::Message() << "despeckle, orientation " << o);
    const QString file = MakeTestDir(QStringLiteral("specks")) + QStringLiteral("/specks.tif");
    Options options;
    options.orientation = o;
    options.xResolution = options.yResolution = 100;
    ASSERT_TRUE(WriteOrientedTiff(file, specked, options));
    OpenPath(file);
    ASSERT_EQ(MarkOf(Page()), "spread");
    view->SelectWholePage();
    ASSERT_TRUE(Run(ID_DESPECKLE));
    EXPECT_EQ(MarkOf(Page()), "TL");
    EXPECT_EQ(SizeOf(doc->m_nWidth, doc->m_nHeight), "240x160");
  }
  // A text page turned by 1.5 degrees, stored mirrored or transposed: straight afterwards.
  const QString upright = MakeTestDir(QStringLiteral("skew")) + QStringLiteral("/upright.tif");
  PIX* pix = testpages::MakeTextPage(1240, 1754, 150, 1.5);
  ASSERT_TRUE(testpages::WriteTiff(pix, QFile::encodeName(upright).toStdString()));
  pixDestroy(&pix);
  CImgBitmap text;
  ASSERT_EQ(ImgLoadFile(upright, text, 0, 0, nullptr, 1), IMG_SUCCESS);
  const QImage shown = ImgToQImage(text);
  for (int o : {2, 4, 5, 7}) {
    SCOPED_TRACE(testing::Message() << "deskew, orientation " << o);
    const QString file = MakeTestDir(QStringLiteral("skew")) + QStringLiteral("/skew.tif");
    Options options;
    options.orientation = o;
    options.xResolution = options.yResolution = 150;
    ASSERT_TRUE(WriteOrientedTiff(file, shown, options));
    OpenPath(file);
    ASSERT_TRUE(Run(ID_AUTO_DESKEW_PAGE));
    EXPECT_LT(std::fabs(Residual()), 1.0 / 16);
  }
}

// ---- Pages stored with a TIFF orientation: every edit acts on the page as it is shown ----

namespace oriented {
using namespace orientedpage;

// The layouts and the depth each is tried with.
struct Layer {
  Layout layout;
  int bits;
};
const Layer kLayers[] = {{Layout::Strips, 1}, {Layout::Tiles, 8}, {Layout::Planes, 24}};

bool Dark(COLORREF c) { return qGray(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) < 128; }

// Which quarters of the shown page hold dark pixels, as "TL TR BL BR" (those present).
QString InkQuarters(const CImgBitmap& b) {
  const int w = int(b.Width()), h = int(b.Height());
  bool in[2][2] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (Dark(ImgGetPixel(b, y, x))) in[y >= h / 2][x >= w / 2] = true;
  QStringList q;
  if (in[0][0]) q << "TL";
  if (in[0][1]) q << "TR";
  if (in[1][0]) q << "BL";
  if (in[1][1]) q << "BR";
  return q.join(u' ');
}

struct OrientedEdits : EditFixture {
  // A page shown w x h with the mark in its top-left corner, stored for `o` in layer `l`.
  void OpenOriented(int o, const Layer& l, int w = 48, int h = 32, int dpi = 100) {
    path = MakeTestDir(QStringLiteral("oriented")) + QStringLiteral("/page.tif");
    QFile::remove(path);
    Options options;
    options.orientation = o;
    options.bits = l.bits;
    options.layout = l.layout;
    options.xResolution = options.yResolution = dpi;
    ASSERT_TRUE(WriteMarkedTiff(path, options, w, h));
    OpenPath(path);
  }
  // Selects the rectangle of the page as shown.
  void Select(const QRect& r) {
    view->SelectWholePage();
    rgnRec& g = *view->m_regions.front();
    g.left = r.left(), g.top = r.top(), g.right = r.left() + r.width(), g.bottom = r.top() + r.height();
    view->ApplyRegions();
  }
  QString WorkMark() {
    CImgBitmap b;
    return ImgLoadFile(doc->m_strWorkFile, b, 0, 0, nullptr, 1) == IMG_SUCCESS ? MarkOf(b) : QStringLiteral("?");
  }
  QString TitleSize() { return SizeOf(doc->m_nWidth, doc->m_nHeight); }
};

TEST_F(OrientedEdits, SelectionEditsAndTurnsActOnThePageAsShown) {
  struct Case {
    const char* what;
    std::function<void(OrientedEdits&)> edit;
    const char* ink;   // InkQuarters afterwards
    const char* mark;  // MarkOf afterwards ("" when the ink is not the mark alone)
    const char* size;
  };
  const Case cases[] = {
      {"the mark's quarter deleted",
       [](OrientedEdits& f) {
         f.Select(QRect(0, 0, 24, 16));
         f.Run(ID_DELETE_SELECTION);
       },
       "", "none", "48x32"},
      {"the right half deleted",
       [](OrientedEdits& f) {
         f.Select(QRect(24, 0, 24, 32));
         f.Run(ID_DELETE_SELECTION);
       },
       "TL", "TL", "48x32"},
      {"A then Delete",
       [](OrientedEdits& f) {
         QTest::keyClick(f.view->Area(), Qt::Key_A);
         f.Run(ID_DELETE_SELECTION);
       },
       "", "none", "48x32"},
      {"the mark copied and pasted at the bottom right",
       [](OrientedEdits& f) {
         f.Select(QRect(0, 0, 12, 6));
         f.Run(ID_EDIT_COPY_SELECTION);
         f.Select(QRect(36, 26, 12, 6));
         f.Run(ID_EDIT_PASTE_SELECTION);
       },
       "TL BR", "", "48x32"},
      {"black hatching of the bottom right quarter",
       [](OrientedEdits& f) {
         f.doc->m_nHatchPattern = 0;
         f.Select(QRect(24, 16, 24, 16));
         f.Run(ID_HATCH);
       },
       "TL BR", "", "48x32"},
      {"turned right", [](OrientedEdits& f) { f.Run(ID_ROTATE_RIGHT); }, "TR", "TR turned", "32x48"},
      {"turned left", [](OrientedEdits& f) { f.Run(ID_ROTATE_LEFT); }, "BL", "BL turned", "32x48"},
      {"turned half round", [](OrientedEdits& f) { f.Run(ID_ROTATE_180); }, "BR", "BR", "48x32"},
  };
  for (const Layer& l : kLayers) {
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(testing::Message() << LayoutName(l.layout) << ", orientation " << o);
      OpenOriented(o, l);
      ASSERT_EQ(MarkOf(Page()), "TL");
      EXPECT_EQ(TitleSize(), "48x32");
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit(*this);
        EXPECT_EQ(InkQuarters(Page()), c.ink);
        if (*c.mark) {
          EXPECT_EQ(MarkOf(Page()), c.mark);
          EXPECT_EQ(WorkMark(), c.mark) << "the working copy";
        }
        EXPECT_EQ(TitleSize(), c.size);
        ASSERT_TRUE(Run(ID_EDIT_UNDO_PAGE));
        EXPECT_EQ(MarkOf(Page()), "TL");
        EXPECT_EQ(TitleSize(), "48x32");
      }
      // The thumbnail shows the page as shown.
      list->LoaderTick();
      CKL5Thumb* cell = list->Cell(0);
      ASSERT_TRUE(cell);
      cell->grab();
      EXPECT_EQ(MarkOf(cell->m_thumbImage), "TL");
    }
  }
}

TEST_F(OrientedEdits, ColourConversionsOfASelectionActOnThePageAsShown) {
  // 1-bit pages: the mark turned red inside the selection only.
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    OpenOriented(o, kLayers[0]);
    Select(QRect(0, 0, 6, 6));  // the left half of the mark
    ASSERT_TRUE(Run(ID_CONVERT_WHITE_RED));
    int red = 0, black = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) {
        const COLORREF c = ImgGetPixel(Page(), y, x);
        if (c == 0x0000FFu) red += x < 6 && y < 6;
        if (c == 0) black += x >= 6 && x < 12 && y < 6;
      }
    EXPECT_EQ(red, 36);
    EXPECT_EQ(black, 36);
  }
}

TEST_F(OrientedEdits, StampsLandUprightInTheChosenCornerOfThePageAsShown) {
  CStampText stamp(QStringLiteral("SAMPLE"), 5);
  StringPatternRec rec = StringPatternRec::FromImage(theAppState().m_patternRecViewer);
  rec.nCorner = 3;  // bottom right
  rec.nOffsetYMm = 5;
  theAppState().m_patternRecViewer = rec.Save();
  for (const Layer& l : kLayers) {
    for (int o = 1; o <= 8; ++o) {
      for (int command : {ID_STAMP_PAGE, ID_STAMP_ALL_PAGES}) {
        SCOPED_TRACE(testing::Message() << LayoutName(l.layout) << ", orientation " << o << ", command " << command);
        OpenOriented(o, l, 480, 320);
        ui.Clear();
        ASSERT_TRUE(Run(command));
        EXPECT_TRUE(ui.Messages().empty());
        CImgBitmap written;
        ASSERT_EQ(ImgLoadFile(doc->m_strWorkFile, written, 0, 0, nullptr, 1), IMG_SUCCESS);
        for (const CImgBitmap* page : {&Page(), &written}) {
          EXPECT_EQ(InkQuarters(*page), "TL BR");
          // The text, away from the mark: upright, so wider than tall.
          EXPECT_EQ(MarkIn(480, 320, [&](int x, int y) { return y >= 160 && Dark(ImgGetPixel(*page, y, x)); }), "BR");
        }
        EXPECT_EQ(TitleSize(), "480x320");
      }
    }
  }
}

// A page keeps its depth in the window and on saving whatever its stored layout: in tiles or in
// separate planes it opens with the colour mode the same page has in strips, and an edit saves
// it at that depth, not as colour.
TEST_F(OrientedEdits, PagesInTilesAndPlanesOpenAndSaveAtTheDepthOfTheSamePageInStrips) {
  const layoutpage::Kind kinds[] = {{"1-bit", 1, 1, PHOTOMETRIC_MINISWHITE},
                                    {"grey", 8, 1, PHOTOMETRIC_MINISBLACK},
                                    {"palette", 8, 1, PHOTOMETRIC_PALETTE}};
  struct Saved {
    QString title;
    int bits = 0;
    uint16_t bps = 0, spp = 0, photometric = 0;
    CImgBitmap page;
  };
  const auto openEditSave = [&](const layoutpage::Page& page, layoutpage::Layout layout, Saved& out) {
    // Same name and size in every layout: the titles compare whole.
    const QString dir = MakeTestDir(QStringLiteral("layouts/") + layoutpage::LayoutName(layout));
    path = dir + QStringLiteral("/page.tif");
    ASSERT_TRUE(layoutpage::Write(path, page, layout));
    OpenPath(path);
    out.title = doc->GetTitle();
    out.bits = doc->m_nBitsPerPixel;
    Select(QRect(4, 4, 20, 10));
    ASSERT_TRUE(Run(ID_DELETE_SELECTION));
    ASSERT_TRUE(doc->OnSaveDocument(QString()));
    view.reset();
    list.reset();
    doc.reset();
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(t, nullptr);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &out.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &out.spp);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
    TIFFClose(t);
    ASSERT_EQ(ImgLoadFile(path, out.page, 0, 0, nullptr, 1), IMG_SUCCESS);
  };
  unsigned seed = 1;
  for (const layoutpage::Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const layoutpage::Page page = layoutpage::RandomPage(kind, seed++, 48, 32);
    Saved strips;
    openEditSave(page, layoutpage::Layout::Strips, strips);
    EXPECT_EQ(strips.bits, kind.bits);
    EXPECT_EQ(strips.spp, 1);
    EXPECT_FALSE(strips.title.contains(LoadStringRes(143))) << "shown as colour: " << strips.title.toStdString();
    for (layoutpage::Layout layout : {layoutpage::Layout::Tiles, layoutpage::Layout::Planes,
                                      layoutpage::Layout::PlaneTiles}) {
      SCOPED_TRACE(layoutpage::LayoutName(layout));
      Saved got;
      openEditSave(page, layout, got);
      EXPECT_EQ(got.title.toStdString(), strips.title.toStdString()) << "the colour mode shown";
      EXPECT_EQ(got.bits, strips.bits);
      EXPECT_EQ(got.bps, strips.bps);
      EXPECT_EQ(got.spp, strips.spp);
      EXPECT_EQ(got.photometric, strips.photometric);
      ASSERT_EQ(got.page.BitsPerPixel(), strips.page.BitsPerPixel());
      bool same = got.page.Palette() == strips.page.Palette();
      for (uint32_t y = 0; y < got.page.Height() && same; ++y)
        same = std::equal(got.page.Row(y), got.page.Row(y) + got.page.BytesPerLine(), strips.page.Row(y));
      EXPECT_TRUE(same) << "the saved pixels differ from the strip page's";
    }
  }
}

}  // namespace oriented

}  // namespace
