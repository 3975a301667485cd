#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <random>
#include <tiffio.h>

#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "docview/framewnd.h"
#include "editor/inserpagedlg.h"
#include "editor/swappagedlg.h"
#include "editor/viewthumbnail.h"
#include "editorpages.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/madeitems.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "damagedpages.h"
#include "resourcelimits.h"
#include "testsupport.h"
#include "xdwcontainer.h"

using namespace imaging;

namespace {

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

// Page k of a numbered file is 100 + 10 (k - 1) pixels wide, so the order of the pages can be
// read back from their widths.
std::vector<QSize> Numbered(int pages, int first = 1) {
  std::vector<QSize> sizes;
  for (int k = first; k < first + pages; ++k) sizes.emplace_back(100 + 10 * (k - 1), 40);
  return sizes;
}

int NumberOfWidth(int width) { return (width - 100) / 10 + 1; }

// Sets the number of the swap dialog and its before/after choice, then presses OK.
void AnswerSwap(QDialog& d, const QString& typed, bool before) {
  d.show();
  auto* edit = GetDlgItemAs<QLineEdit>(&d, 1002);
  edit->setFocus();
  edit->setText(typed);
  GetDlgItemAs<QRadioButton>(&d, before ? 1015 : 1016)->setChecked(true);
  GetDlgItemAs<QPushButton>(&d, IDOK)->click();
}

struct PagesFixture : ::testing::Test {
  CScriptedUIServices ui;
  QString dir;
  COpenDocument open;
  std::unique_ptr<CViewThumbnail> list;
  int savedEdit = 0;
  int dialogs = 0;

  void SetUp() override {
    SetUIServices(&ui);
    savedEdit = theAppState().m_bCanEditImage;
    theAppState().m_bCanEditImage = 1;
    dir = MakeTestDir(QStringLiteral("pagestructure"));
  }
  void TearDown() override {
    list.reset();
    open.Close();
    CViewTIFF::SetPageDialogHookForTests({});
    theAppState().m_bCanEditImage = savedEdit;
    SetUIServices(nullptr);
  }
  // Opens a numbered document of `pages` pages with its thumbnail list on page `current`.
  void OpenNumbered(int pages, int current = 1) {
    const QString path = dir + QStringLiteral("/doc.tif");
    list.reset();
    open.Close();
    QFile::remove(path);
    ASSERT_TRUE(WritePages(path, Numbered(pages)));
    ASSERT_TRUE(open.Open(path));
    list = std::make_unique<CViewThumbnail>();
    open.doc->AddView(list.get());
    list->OnInitialUpdate();
    open.view->ShowPage(current);
    open.doc->SetModifiedFlag(false);
  }
  // The document's pages by number; every count the document keeps must agree with its file.
  std::vector<int> Order() {
    std::vector<int> order;
    for (int w : PageWidths(open.doc->m_strWorkFile)) order.push_back(NumberOfWidth(w));
    EXPECT_EQ(int(order.size()), open.doc->m_nPageCount);
    EXPECT_EQ(list->GetItemCount(), open.doc->m_nPageCount);
    return order;
  }
  // The number of the page the view shows.
  int Shown() const { return NumberOfWidth(static_cast<int>(open.doc->m_bitmap.Width())); }
  void HookDialogs(std::function<int(QDialog&)> play) {
    CViewTIFF::SetPageDialogHookForTests([this, play](QDialog& d) {
      ++dialogs;
      return play(d);
    });
  }
};

TEST_F(PagesFixture, MovesPutThePagesInPlaceAndShowTheRightPage) {
  struct Case {
    int pages, current;
    std::vector<int> moved;
    int before;
    std::vector<int> order;
    int currentAfter;  // position in the new order
  } cases[] = {
      {10, 2, {2, 3}, 8, {1, 4, 5, 6, 7, 2, 3, 8, 9, 10}, 6},
      {10, 8, {8, 9}, 3, {1, 2, 8, 9, 3, 4, 5, 6, 7, 10}, 2},
      {5, 1, {2}, 4, {1, 3, 2, 4, 5}, 3},       // one cell lower: down by one, the moved page shows
      {5, 1, {2}, 6, {1, 3, 4, 5, 2}, 5},       // after the last cell
      {5, 5, {4}, 1, {4, 1, 2, 3, 5}, 1},       // a selected page that is not the current one
      {6, 1, {1, 3, 5}, 7, {2, 4, 6, 1, 3, 5}, 4},
  };
  for (const Case& c : cases) {
    OpenNumbered(c.pages, c.current);
    EXPECT_EQ(open.view->MovePages(c.moved, c.before), 1);
    EXPECT_EQ(Order(), c.order) << c.moved.front() << " before " << c.before;
    EXPECT_EQ(open.doc->m_nCurrentPage, c.currentAfter) << c.moved.front() << " before " << c.before;
    EXPECT_EQ(Shown(), c.order[c.currentAfter - 1]);
    EXPECT_TRUE(open.doc->IsModified());
  }
}

TEST_F(PagesFixture, AMoveOntoItselfWritesNothing) {
  for (const auto& [moved, before] : std::vector<std::pair<std::vector<int>, int>>{{{3}, 3}, {{3}, 4}, {{2, 3}, 2}, {{2, 3}, 4}}) {
    OpenNumbered(5, 3);
    const QByteArray bytes = ReadAll(open.doc->m_strWorkFile);
    EXPECT_EQ(open.view->MovePages(moved, before), 1);
    EXPECT_EQ(ReadAll(open.doc->m_strWorkFile), bytes);
    EXPECT_FALSE(open.doc->IsModified());
  }
}

TEST_F(PagesFixture, MovedPagesKeepTheirStoredData) {
  OpenNumbered(4);
  auto raw = [this](int page) {
    TIFF* t = TIFFOpen(QFile::encodeName(open.doc->m_strWorkFile).constData(), "r");
    QByteArray data;
    if (t && TIFFSetDirectory(t, static_cast<tdir_t>(page - 1))) {
      data.resize(static_cast<qsizetype>(TIFFGetStrileByteCount(t, 0)));
      TIFFReadRawStrip(t, 0, data.data(), data.size());
    }
    if (t) TIFFClose(t);
    return data;
  };
  const QByteArray second = raw(2);
  ASSERT_FALSE(second.isEmpty());
  ASSERT_EQ(open.view->MovePages({2}, 5), 1);
  EXPECT_EQ(raw(4), second);
}

TEST_F(PagesFixture, SwapDialogMovesTheCurrentPage) {
  struct Case {
    int pages, current;
    QString typed;
    bool before;
    std::vector<int> order;
    int currentAfter;
  } cases[] = {
      {6, 2, QStringLiteral("5"), true, {1, 3, 4, 2, 5, 6}, 5},  // the page typed shows
      {6, 5, QStringLiteral("1"), false, {1, 5, 2, 3, 4, 6}, 1},
      {6, 3, QStringLiteral("2"), false, {1, 2, 3, 4, 5, 6}, 3},  // after the page before: nothing
      {6, 3, QStringLiteral("3"), true, {1, 2, 3, 4, 5, 6}, 3},
      {6, 1, QStringLiteral("99"), false, {2, 3, 4, 5, 6, 1}, 6},  // kept within the pages
  };
  for (const Case& c : cases) {
    OpenNumbered(c.pages, c.current);
    HookDialogs([&c](QDialog& d) {
      AnswerSwap(d, c.typed, c.before);
      return d.result();
    });
    ASSERT_TRUE(RouteUpdate({open.view.get()}, ID_SWAP_PAGE).IsEnabled());
    RouteCommand({open.view.get()}, ID_SWAP_PAGE);
    EXPECT_EQ(Order(), c.order) << c.current << " to " << c.typed.toStdString();
    EXPECT_EQ(open.doc->m_nCurrentPage, c.currentAfter) << c.current << " to " << c.typed.toStdString();
    EXPECT_EQ(Shown(), c.order[c.currentAfter - 1]);
  }
}

TEST(SwapPageDlg, ProposesAndClampsThePage) {
  struct Case {
    int current, pages;
    QString typed;
    int proposed, result;
  } cases[] = {
      {5, 5, QString(), 4, 4},
      {1, 1, QString(), 1, 1},
      {2, 10, QStringLiteral("0"), 3, 1},
      {2, 10, QStringLiteral("99"), 3, 10},
  };
  for (const Case& c : cases) {
    CSwapPageDlg d;
    d.m_nCurPage = static_cast<uint16_t>(c.current);
    d.m_nPageCount = static_cast<uint16_t>(c.pages);
    d.show();
    EXPECT_EQ(d.PageEdit()->text(), QString::number(c.proposed));
    EXPECT_TRUE(GetDlgItemAs<QRadioButton>(&d, 1016)->isChecked());
    if (!c.typed.isEmpty()) d.PageEdit()->setText(c.typed);
    GetDlgItemAs<QPushButton>(&d, IDOK)->click();
    EXPECT_EQ(d.m_nTargetPage, c.result);
    EXPECT_EQ(d.m_bBefore, 0);
  }
}

TEST_F(PagesFixture, InsertTakesAllPagesOrARangeAfterTheCurrentPage) {
  const QString five = dir + QStringLiteral("/five.tif");
  ASSERT_TRUE(WritePages(five, Numbered(5, 11)));  // pages numbered 11..15
  const QString one = dir + QStringLiteral("/one.tif");
  ASSERT_TRUE(WritePages(one, Numbered(1, 21)));
  // A range: pages 2 to 4 after the current page 2, the first of them shows.
  OpenNumbered(3, 2);
  HookDialogs([](QDialog& d) {
    auto& insert = dynamic_cast<CInserpageDlg&>(d);
    EXPECT_EQ(insert.m_nPageCount, 5);
    EXPECT_EQ(insert.m_strFileName, QStringLiteral("five.tif"));
    d.show();
    GetDlgItemAs<QRadioButton>(&d, 1021)->click();
    GetDlgItemAs<QLineEdit>(&d, 1002)->setText(QStringLiteral("2"));
    GetDlgItemAs<QLineEdit>(&d, 1003)->setText(QStringLiteral("4"));
    GetDlgItemAs<QPushButton>(&d, IDOK)->click();
    return d.result();
  });
  CScriptedFileDialogs files;
  files.PushAnswer(five);
  ASSERT_TRUE(RouteUpdate({open.view.get()}, ID_ADD_PAGE).IsEnabled());
  RouteCommand({open.view.get()}, ID_ADD_PAGE);
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 12, 13, 14, 3}));
  EXPECT_EQ(open.doc->m_nCurrentPage, 3);
  EXPECT_EQ(Shown(), 12);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(ui.Messages().empty());
  // One page: no range dialog. Several files at one position: the last file's pages first.
  ASSERT_EQ(open.view->InsertFiles({one, dir + QStringLiteral("/notes.txt"), five}, 1), 1);
  EXPECT_EQ(dialogs, 2);
  EXPECT_EQ(Order(), (std::vector<int>{12, 13, 14, 21, 1, 2, 12, 13, 14, 3}));
  EXPECT_EQ(open.doc->m_nCurrentPage, 1);
  // Cancel in the range dialog: nothing changes.
  HookDialogs([](QDialog&) { return int(QDialog::Rejected); });
  EXPECT_EQ(open.view->InsertPagesFromFile(five, 2), 0);
  EXPECT_EQ(Order().size(), 10u);
}

TEST_F(PagesFixture, InsertConvertsPdfAndJpegFilesAndRemovesTheConversions) {
  const QString tif = dir + QStringLiteral("/src.tif");
  ASSERT_TRUE(WritePages(tif, Numbered(3, 31)));
  const QString pdf = dir + QStringLiteral("/src.pdf");
  ASSERT_EQ(ImgConvertFile(tif, pdf, FILE_PDF_G4, 1, 2, 0, SAVEOPTIONS{}), IMG_SUCCESS);
  CImgBitmap colour;
  ASSERT_EQ(colour.Allocate(250, 40, 24), IMG_SUCCESS);
  ImgFill(colour, 0x3366CC);
  const QString jpg = dir + QStringLiteral("/photo.jpg");
  ASSERT_EQ(ImgSaveFile(jpg, colour, FILE_JPEG, 24, 10, 0, {}, SAVEOPTIONS{}), IMG_SUCCESS);
  const QStringList before = QDir(GetTempWorkDirectory()).entryList(QDir::Files);

  OpenNumbered(2, 1);
  HookDialogs([](QDialog& d) {
    d.show();
    GetDlgItemAs<QPushButton>(&d, IDOK)->click();
    return d.result();
  });
  ASSERT_EQ(open.view->InsertPagesFromFile(pdf, 3), 1);
  ASSERT_EQ(open.view->InsertPagesFromFile(jpg, 1), 1);
  EXPECT_EQ(Order(), (std::vector<int>{NumberOfWidth(250), 1, 2, 31, 32, 33}));
  EXPECT_EQ(open.doc->m_nCurrentPage, 1);
  EXPECT_EQ(open.doc->m_bitmap.BitsPerPixel(), 24);
  EXPECT_EQ(QDir(GetTempWorkDirectory()).entryList(QDir::Files), before);
}

// Makes page `page` of a TIFF unreadable: its compression becomes one no reader knows.
bool SpoilPage(const QString& path, int page) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t || !TIFFSetDirectory(t, static_cast<tdir_t>(page - 1))) return false;
  const uint64_t ifd = TIFFCurrentDirOffset(t);
  const bool little = !TIFFIsBigEndian(t);
  TIFFClose(t);
  QFile f(path);
  if (!little || !f.open(QIODevice::ReadWrite)) return false;
  f.seek(static_cast<qint64>(ifd));
  uint16_t n = 0;
  f.read(reinterpret_cast<char*>(&n), 2);
  for (int i = 0; i < n; ++i) {
    const qint64 at = static_cast<qint64>(ifd) + 2 + 12 * i;
    f.seek(at);
    uint16_t tag = 0;
    f.read(reinterpret_cast<char*>(&tag), 2);
    if (tag != TIFFTAG_COMPRESSION) continue;
    const uint16_t unknown = 40000;
    f.seek(at + 8);
    return f.write(reinterpret_cast<const char*>(&unknown), 2) == 2;
  }
  return false;
}

// An XDW document, as the program writes one, opens with its pages under the document's own
// hold, takes pages from a TIFF and from its own file, and is saved as an XDW. Meanwhile a
// second document on the same file, and another process, are refused.
TEST_F(PagesFixture, AnXdwDocumentOpensTakesPagesAndIsSavedWhileASecondOpenIsRefused) {
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  CKL5TIFFDoc::SetLockAttemptsForTests(1);  // a refused hold is not tried again for ten seconds
  struct Usual {
    ~Usual() {
      XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
      CKL5TIFFDoc::SetLockAttemptsForTests(0);
    }
  } usual;
  // Pages told apart by their widths, all large enough for XDW paper at 100 dpi.
  auto widths = [](std::initializer_list<int> w) {
    std::vector<QSize> sizes;
    for (int x : w) sizes.emplace_back(x, 200);
    return sizes;
  };
  const QString source = dir + QStringLiteral("/src.tif");
  ASSERT_TRUE(WritePages(source, widths({200, 210, 220})));
  const QString xdw = dir + QStringLiteral("/plan.xdw");
  QFile::remove(xdw);
  {
    XDWCONVERTER::CXDWDecoder decoder;
    QString from = source;
    ASSERT_EQ(decoder.ConvertImageToXdw({}, nullptr, from, xdw), 0);
  }
  const QString one = dir + QStringLiteral("/one.tif");
  ASSERT_TRUE(WritePages(one, widths({300})));

  ASSERT_TRUE(open.Open(xdw)) << (ui.Messages().empty() ? std::string() : ui.Messages()[0].text.toStdString());
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(open.doc->m_nPageCount, 3);
  EXPECT_EQ(PageWidths(open.doc->m_strWorkFile), (std::vector<int>{200, 210, 220}));
  EXPECT_EQ(static_cast<int>(open.doc->m_bitmap.Width()), 200);

  // A second document on the same file is told it is in use, and so is another process.
  {
    CKL5TIFFDoc second;
    second.SetAutoDelete(false);
    EXPECT_FALSE(second.OnOpenDocument(xdw));
  }
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, FormatStringRes(2001, xdw));
  EXPECT_EQ(QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), xdw, QStringLiteral("true")}), 1);
  ui.Clear();

  // Pages from a TIFF after page 3, then all of its own pages at the front.
  HookDialogs([](QDialog& d) {
    d.show();
    GetDlgItemAs<QPushButton>(&d, IDOK)->click();
    return d.result();
  });
  ASSERT_EQ(open.view->InsertPagesFromFile(one, 4), 1);
  ASSERT_EQ(open.view->InsertPagesFromFile(xdw, 1), 1);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(PageWidths(open.doc->m_strWorkFile), (std::vector<int>{200, 210, 220, 200, 210, 220, 300}));
  EXPECT_EQ(open.doc->m_nPageCount, 7);

  // Saved as an XDW over the source; the document holds it again.
  ASSERT_TRUE(open.doc->OnSaveDocument(QString()));
  EXPECT_FALSE(open.doc->IsModified());
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(XDWCONVERTER::XdwDocumentPageCount(xdw), -1);
  EXPECT_EQ(XDWCONVERTER::XdwDocumentPageCount(xdw, &open.doc->m_fileLock), 7);
  open.Close();
  const QString back = dir + QStringLiteral("/back.tif");
  {
    XDWCONVERTER::CXDWDecoder decoder;
    ASSERT_EQ(decoder.ConvertXdwToTiff(back, {}, xdw), 0);
  }
  EXPECT_EQ(PageWidths(back), (std::vector<int>{200, 210, 220, 200, 210, 220, 300}));
}

// The XDW library of the build for one test, the usual places again when it ends.
struct CBuiltXdwLibrary {
  CBuiltXdwLibrary() { XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so")); }
  ~CBuiltXdwLibrary() { XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString()); }
};

// An XDW whose page image does not decode (random bytes, a Group 4 page whose data was cut)
// opens with "bad XDW file", not with "no room"; a work folder without room still says so.
TEST_F(PagesFixture, AnXdwWithAPageThatDoesNotDecodeIsBadAndAFullWorkFolderHasNoRoom) {
  using namespace xdwcontainer;
  const CBuiltXdwLibrary library;
  const QString one = dir + QStringLiteral("/one.tif");
  ASSERT_TRUE(WritePages(one, {{600, 400}}, false));
  const Record good{600, 400, 1, ReadAll(one), {}};
  QByteArray noise(4000, '\0');
  std::mt19937 random(11);
  for (char& b : noise) b = static_cast<char>(random() & 0xFF);
  const QString g4 = dir + QStringLiteral("/g4.tif");
  ASSERT_TRUE(damagedpages::WritePage(g4, damagedpages::PageKinds()[0]));
  const Record cut{400, 400, 1, damagedpages::CutData(ReadAll(g4), 1.0 / 3), {}};
  ASSERT_FALSE(cut.image.isEmpty());

  const QString xdw = dir + QStringLiteral("/plan.xdw");
  for (const Record& bad : {Record{600, 400, 1, noise, {}}, cut}) {
    SCOPED_TRACE(bad.image.size());
    ASSERT_TRUE(WriteAll(xdw, Head(2) + RecordBytes(good) + RecordBytes(bad)));
    ui.Clear();
    EXPECT_FALSE(open.Open(xdw));
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, FormatStringRes(2013, xdw));
  }

  // Good pages, but the work folder takes less than one of them.
  ASSERT_TRUE(WriteAll(xdw, Head(2) + RecordBytes(good) + RecordBytes(good)));
  ui.Clear();
  {
    const CScopedFileSizeLimit full(good.image.size() / 2);
    EXPECT_FALSE(open.Open(xdw));
  }
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2003));
  ui.Clear();
  ASSERT_TRUE(open.Open(xdw));
  EXPECT_EQ(open.doc->m_nPageCount, 2);
}

// An XDW whose page record gives other sides than its image (data of another size, or 100,000 x
// 100,000 pixels at 24 bits claiming 3 GB of image that hold a small page and then a hole)
// opens with "bad XDW file", within a work folder far smaller than the claim, and leaves no
// work file.
TEST_F(PagesFixture, AnXdwWhosePageRecordGivesOtherSidesThanItsImageIsBad) {
  using namespace xdwcontainer;
  const CBuiltXdwLibrary library;
  const QString one = dir + QStringLiteral("/one.tif");
  ASSERT_TRUE(WritePages(one, {{600, 400}}, false));
  const QByteArray image = ReadAll(one);
  QFile::remove(one);
  const uint64_t kClaim = 3000000000ULL;
  QByteArray claim = Head(1) + Fields({100000, 100000, 24, image, {}});
  PutLe(claim, kClaim, 8);
  claim += image;
  const struct {
    const char* name;
    QByteArray head;
    qint64 size;
  } cases[] = {
      {"3 GB claimed", claim, claim.size() - image.size() + qint64(kClaim) + 8},
      {"image data of another size", Head(1) + RecordBytes({100000, 100000, 24, image, {}}), 0},
  };
  const QString xdw = dir + QStringLiteral("/plan.xdw");
  const QDir work(GetTempWorkDirectory());
  const QStringList before = work.entryList(QDir::Files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteSparse(xdw, c.head, std::max(c.size, qint64(c.head.size()))));
    ui.Clear();
    {
      const CScopedFileSizeLimit volume(16 << 20);
      EXPECT_FALSE(open.Open(xdw));
    }
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, FormatStringRes(2013, xdw));
    EXPECT_EQ(work.entryList(QDir::Files), before);
  }
  QFile::remove(xdw);
}

TEST_F(PagesFixture, AFailureAtTheThirdInsertedPageChangesNothing) {
  const QString bad = dir + QStringLiteral("/bad.tif");
  ASSERT_TRUE(WritePages(bad, Numbered(4, 11)));
  ASSERT_TRUE(SpoilPage(bad, 3));
  OpenNumbered(3, 2);
  const QByteArray bytes = ReadAll(open.doc->m_strWorkFile);
  HookDialogs([](QDialog&) { return int(QDialog::Accepted); });
  EXPECT_EQ(open.view->InsertPagesFromFile(bad, 3), 0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1011).arg(open.doc->GetSourcePath()));
  EXPECT_EQ(ReadAll(open.doc->m_strWorkFile), bytes);
  EXPECT_EQ(Order(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(open.doc->m_nCurrentPage, 2);
  EXPECT_FALSE(open.doc->IsModified());
  // The half-built copy is gone.
  EXPECT_TRUE(QDir(QFileInfo(open.doc->m_strWorkFile).absolutePath()).entryList({QStringLiteral("qz6*")}).isEmpty());
  // The page count the tools read agrees.
  QProcess info;
  info.start(QStringLiteral("tiffinfo"), {open.doc->m_strWorkFile});
  ASSERT_TRUE(info.waitForFinished(20000));
  EXPECT_EQ(QString::fromLatin1(info.readAllStandardOutput()).count(QStringLiteral("TIFF Directory")), 3);
}

TEST_F(PagesFixture, InsertAndCopyInStopAtThePageLimit) {
  const QString three = dir + QStringLiteral("/three.tif");
  ASSERT_TRUE(WritePages(three, Numbered(3, 11)));
  OpenNumbered(2);
  const QByteArray bytes = ReadAll(open.doc->m_strWorkFile);
  // The limit is checked against the count before any page is read.
  open.doc->m_nPageCount = 65534;
  HookDialogs([](QDialog&) { return int(QDialog::Accepted); });
  EXPECT_EQ(open.view->InsertPagesFromFile(three, 2), 0);
  EXPECT_EQ(open.view->CopyPagesFrom(three, {1, 2}, 2), 0);
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2015));
  EXPECT_EQ(ui.Messages()[1].text, LoadStringRes(2015));
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(ReadAll(open.doc->m_strWorkFile), bytes);
}

TEST_F(PagesFixture, CopyInAtTheFrontShowsTheFirstPage) {
  COpenDocument other;
  const QString otherPath = dir + QStringLiteral("/other.tif");
  ASSERT_TRUE(WritePages(otherPath, Numbered(4, 11)));
  ASSERT_TRUE(other.Open(otherPath));
  OpenNumbered(3, 3);
  ASSERT_EQ(open.view->CopyPagesFrom(other.doc->m_strWorkFile, {2, 4}, 1), 1);
  EXPECT_EQ(Order(), (std::vector<int>{12, 14, 1, 2, 3}));
  EXPECT_EQ(open.doc->m_nCurrentPage, 1);
  EXPECT_EQ(Shown(), 12);
  EXPECT_EQ(PageWidths(other.doc->m_strWorkFile).size(), 4u);
}

TEST_F(PagesFixture, APageStructureEditDropsBothUndoSources) {
  OpenNumbered(3, 1);
  // As text stamp on all pages leaves it: a copy of the whole document.
  const QString backup = dir + QStringLiteral("/backup.tif");
  ASSERT_TRUE(QFile::copy(open.doc->m_strWorkFile, backup));
  RecordMade(backup);  // made by the program, as every backup is
  open.view->m_strDocBackupFile = backup;
  ASSERT_TRUE(open.view->CanUndo());
  ASSERT_EQ(open.view->MovePages({1}, 4), 1);
  EXPECT_FALSE(open.view->CanUndo());
  EXPECT_FALSE(QFile::exists(backup));
  open.view->SelectWholePage();
  open.view->RotateQuarter(180);
  ASSERT_TRUE(open.view->CanUndo());
  ASSERT_EQ(open.view->MovePages({1}, 4), 1);
  EXPECT_FALSE(open.view->CanUndo());
}

// ---- Clipboard and colour conversion ----

void SelectRect(CViewTIFF& view, const QRect& r) {
  view.m_regions.clear();
  auto rec = std::make_unique<rgnRec>();
  rec->kind = rgnRec::KIND_RECT;
  rec->left = r.left();
  rec->top = r.top();
  rec->right = r.right() + 1;
  rec->bottom = r.bottom() + 1;
  view.m_regions.push_back(std::move(rec));
  view.ApplyRegions();
}

int CountColour(const CImgBitmap& b, const QRect& r, COLORREF colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += ImgGetPixel(b, y, x) == colour;
  return n;
}

TEST_F(PagesFixture, PasteLargerThanTheSelectionCopiesTheWholeImage) {
  const QString path = dir + QStringLiteral("/white.tif");
  ASSERT_TRUE(WritePages(path, {{200, 100}}, false));
  ASSERT_TRUE(open.Open(path));
  QImage clip(50, 40, QImage::Format_RGB32);
  clip.fill(Qt::black);
  QApplication::clipboard()->setImage(clip);
  SelectRect(*open.view, QRect(20, 20, 10, 10));
  ASSERT_TRUE(RouteUpdate({open.view.get()}, ID_EDIT_PASTE_SELECTION).IsEnabled());
  RouteCommand({open.view.get()}, ID_EDIT_PASTE_SELECTION);
  const CImgBitmap& page = open.doc->m_bitmap;
  EXPECT_EQ(CountColour(page, QRect(20, 20, 50, 40), 0), 50 * 40);
  EXPECT_EQ(CountColour(page, QRect(0, 0, 200, 100), 0), 50 * 40);
  // Kept in the working copy, and undone as one edit.
  CImgBitmap stored;
  ASSERT_EQ(ImgLoadFile(open.doc->m_strWorkFile, stored, 0, 0, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(CountColour(stored, QRect(0, 0, 200, 100), 0), 50 * 40);
  open.view->OnEditUndo();
  EXPECT_EQ(CountColour(open.doc->m_bitmap, QRect(0, 0, 200, 100), 0), 0);
}

TEST_F(PagesFixture, CutPutsTheSelectionOnTheClipboardAndLeavesItWhite) {
  const QString path = dir + QStringLiteral("/black.tif");
  ASSERT_TRUE(WritePages(path, {{200, 100}}));
  ASSERT_TRUE(open.Open(path));
  SelectRect(*open.view, QRect(10, 10, 30, 20));
  RouteCommand({open.view.get()}, ID_EDIT_CUT_SELECTION);
  const QImage clip = QApplication::clipboard()->image();
  EXPECT_EQ(clip.size(), QSize(30, 20));
  EXPECT_EQ(clip.pixelColor(5, 5), QColor(Qt::black));
  const CImgBitmap& page = open.doc->m_bitmap;
  EXPECT_EQ(CountColour(page, QRect(10, 10, 30, 20), 0xFFFFFF), 30 * 20);
  EXPECT_EQ(CountColour(page, QRect(0, 0, 200, 100), 0xFFFFFF), 30 * 20);
  // Delete whitens a further part.
  SelectRect(*open.view, QRect(100, 10, 10, 10));
  RouteCommand({open.view.get()}, ID_DELETE_SELECTION);
  EXPECT_EQ(CountColour(open.doc->m_bitmap, QRect(0, 0, 200, 100), 0xFFFFFF), 30 * 20 + 100);
}

TEST_F(PagesFixture, ConversionsRecolourTheSelectionsBounds) {
  // A 1-bit black page: white-red turns it red-black and the rectangle red.
  const QString path = dir + QStringLiteral("/conv.tif");
  ASSERT_TRUE(WritePages(path, {{120, 60}}));
  ASSERT_TRUE(open.Open(path));
  SelectRect(*open.view, QRect(10, 10, 20, 10));
  EXPECT_FALSE(RouteUpdate({open.view.get()}, ID_CONVERT_BLACK_WHITE).IsEnabled());
  ASSERT_TRUE(RouteUpdate({open.view.get()}, ID_CONVERT_WHITE_RED).IsEnabled());
  RouteCommand({open.view.get()}, ID_CONVERT_WHITE_RED);
  const CImgBitmap& page = open.doc->m_bitmap;
  ASSERT_EQ(page.BitsPerPixel(), 8);
  EXPECT_TRUE(IsRedBlackPage(page));
  EXPECT_EQ(CountColour(page, QRect(0, 0, 120, 60), 0x0000FF), 20 * 10);
  EXPECT_EQ(CountColour(page, QRect(10, 10, 20, 10), 0x0000FF), 20 * 10);
  // Black-white on the red-black page: red back to black, white stays white.
  ImgPutPixel(open.doc->m_bitmap, 12, 12, 0xFFFFFF);
  SelectRect(*open.view, QRect(0, 0, 40, 30));
  ASSERT_TRUE(RouteUpdate({open.view.get()}, ID_CONVERT_BLACK_WHITE).IsEnabled());
  RouteCommand({open.view.get()}, ID_CONVERT_BLACK_WHITE);
  EXPECT_EQ(CountColour(open.doc->m_bitmap, QRect(0, 0, 120, 60), 0x0000FF), 0);
  EXPECT_EQ(CountColour(open.doc->m_bitmap, QRect(0, 0, 120, 60), 0xFFFFFF), 1);
  // What the working copy holds is what shows.
  CImgBitmap stored;
  ASSERT_EQ(ImgLoadFile(open.doc->m_strWorkFile, stored, 0, 0, {}, 1), IMG_SUCCESS);
  EXPECT_EQ(CountColour(stored, QRect(0, 0, 120, 60), 0xFFFFFF), 1);
}

}  // namespace
