#include <gtest/gtest.h>

#include "editorpages.h"
#include "imagefiles/imaging/imgfile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "testsupport.h"

using namespace imaging;

namespace {

// The widths of the working copy's pages, which tell the pages apart.
std::vector<int> PageWidths(const QString& file) {
  std::vector<int> widths;
  FILEINFO info;
  if (ImgFileInfo(file, info, 0) != IMG_SUCCESS) return widths;
  for (int page = 1; page <= info.pageCount; ++page) {
    FILEINFO one;
    ImgFileInfo(file, one, page);
    widths.push_back(static_cast<int>(one.width));
  }
  return widths;
}

TEST(DeletePage, TheCurrentPageGoesAndTheOneBeforeItShows) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const int savedEdit = theAppState().m_bCanEditImage;
  theAppState().m_bCanEditImage = 1;
  struct Case {
    int current, answer;
    std::vector<int> widths;
    int shown;  // the width of the page shown afterwards
  } cases[] = {
      {2, IDYES, {300, 500}, 300},
      {1, IDYES, {400, 500}, 400},  // the first page: the new first page shows
      {3, IDYES, {300, 400}, 400},
      {3, IDNO, {300, 400, 500}, 500},
  };
  const QString path = MakeTestDir(QStringLiteral("deletepage")) + QStringLiteral("/p.tif");
  for (const Case& c : cases) {
    COpenDocument open;
    QFile::remove(path);
    ASSERT_TRUE(WritePages(path, {{300, 200}, {400, 200}, {500, 200}}));
    ASSERT_TRUE(open.Open(path));
    open.view->LoadPage(c.current);
    ASSERT_TRUE(RouteUpdate({open.view.get()}, ID_DELETE_PAGE).IsEnabled());
    ui.Clear();
    ui.PushAnswer(c.answer);
    RouteCommand({open.view.get()}, ID_DELETE_PAGE);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2008));
    EXPECT_EQ(PageWidths(open.doc->m_strWorkFile), c.widths) << c.current;
    EXPECT_EQ(open.doc->m_nPageCount, c.widths.size()) << c.current;
    EXPECT_EQ(static_cast<int>(open.doc->m_bitmap.Width()), c.shown) << c.current;
    EXPECT_EQ(open.doc->IsModified(), c.answer == IDYES);
  }
  // One page left: nothing to delete.
  COpenDocument open;
  QFile::remove(path);
  ASSERT_TRUE(WritePages(path, {{300, 200}}));
  ASSERT_TRUE(open.Open(path));
  EXPECT_FALSE(RouteUpdate({open.view.get()}, ID_DELETE_PAGE).IsEnabled());
  theAppState().m_bCanEditImage = savedEdit;
  SetUIServices(nullptr);
}

}  // namespace
