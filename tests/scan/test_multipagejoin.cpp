// Joining the page store's records into their multi-page files at scan end.

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>

#include "filetouches.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/xdwdecoder.h"
#include "otherprocesshold.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "scan/multipagejoin.h"
#include "scantestsupport.h"
#include "settings/datafolders.h"
#include "settings/multipagestore.h"
#include "settings/waitingpages.h"
#include "standins/xdw/xdwapi.h"
#include "tiffpeers.h"

namespace {

class MultipageJoin : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  }
  void TearDown() override {
    SetUIServices(nullptr);
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  // An A4-sized bilevel page at 100 dpi.
  QString Page(const QString& name, int seed) {
    RefPage p = RefPage::Make(832, 1168, 1, 1, PHOTOMETRIC_MINISWHITE);
    p.compression = COMPRESSION_CCITTFAX4;
    p.xres = 100;
    for (size_t k = 0; k < p.data.size(); k += 97) p.data[k] = uint8_t(seed + k);
    EXPECT_TRUE(WriteRefTiff(Path(name), {p}));
    return Path(name);
  }
  void File(CMultipageStore& store, const QString& output, const QStringList& pages) {
    for (const QString& page : pages)
      ASSERT_EQ(store.AddPage(output, page, {}), CMultipageStore::Result::Filed);
  }
  static int XdwPages(const QString& path) {
    XDWCONVERTER::CXDWDecoder dec;
    XdwDocumentInfoRec info{};
    info.size = sizeof info;
    int encrypted = 0;
    return dec.GetDocumentInformation(&info, &encrypted, path) ? info.pages : -1;
  }
  static QStringList StoredPages(const CMultipageStore& store) {
    QStringList out;
    for (const auto& r : store.Lists()) out << r->pageFiles;
    return out;
  }

  // Message 5142 as told for the page `page` of `output`'s pages, in their folder beside it.
  static QString PageChangedText(const QString& page, const QString& output) {
    const QFileInfo out(output);
    const QString folder = out.absolutePath() + QStringLiteral("/MULTIPAGETMP") + out.completeBaseName();
    QString text = LoadStringRes(5142);
    EXPECT_TRUE(text.contains(QStringLiteral("%1")) && text.contains(QStringLiteral("%2")) && text.contains(QStringLiteral("%3")));
    return text.replace(QStringLiteral("%1"), page).replace(QStringLiteral("%2"), output).replace(QStringLiteral("%3"), folder);
  }

  QStringList Shown() const {
    QStringList out;
    for (const auto& m : m_ui.Messages()) out << m.text;
    return out;
  }

  CAppStateScope m_state;
  CScriptedUIServices m_ui;
  QString dir;
};

// Two outputs that differ only in their extension file their pages in one folder.
TEST_F(MultipageJoin, XdwAndTiffRecordsFollowTheOutputsOwnPages) {
  const QString xdw = Path(QStringLiteral("out.xdw"));
  const QString tif = Path(QStringLiteral("out.tif"));
  {  // an existing XDW document with one page
    XDWCONVERTER::CXDWDecoder dec;
    QString first = Page(QStringLiteral("old.tif"), 1);
    ASSERT_EQ(dec.ConvertImageToXdw({}, nullptr, first, xdw), 0);
  }
  CMultipageStore store;
  File(store, xdw, {Page(QStringLiteral("x1.tif"), 2), Page(QStringLiteral("x2.tif"), 3)});
  File(store, tif, {Page(QStringLiteral("t1.tif"), 4), Page(QStringLiteral("t2.tif"), 5), Page(QStringLiteral("t3.tif"), 6)});
  const QStringList pages = StoredPages(store);
  EXPECT_EQ(AssembleMultipageFiles(store), 1);

  EXPECT_EQ(XdwPages(xdw), 3);
  {  // the filed pages behind the document's own, in order
    const QString back = Path(QStringLiteral("back.tif"));
    XDWCONVERTER::CXDWDecoder dec;
    ASSERT_EQ(dec.ConvertXdwToTiff(back, {}, xdw), 0);
    for (int k : {1, 2}) {
      RefPage got, filed;
      ASSERT_TRUE(ReadRefTiff(back, k, got));
      ASSERT_TRUE(ReadRefTiff(Path(QStringLiteral("x%1.tif").arg(k)), 0, filed));
      EXPECT_EQ(got.data, filed.data) << "page " << k + 1;
    }
    QFile::remove(back);
  }
  EXPECT_EQ(GetImagePageCount(tif), 3);
  for (int k : {0, 1, 2}) {
    RefPage got, source;
    ASSERT_TRUE(ReadRefTiff(tif, k, got));
    ASSERT_TRUE(ReadRefTiff(Path(QStringLiteral("t%1.tif").arg(k + 1)), 0, source));
    EXPECT_EQ(got.data, source.data) << "page " << k + 1;
  }
  EXPECT_TRUE(store.Lists().empty());
  for (const QString& p : pages) EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
  EXPECT_EQ(m_ui.LastProgressRange(), -1);
  EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(MultipageJoin, AFailedRecordKeepsItsOutputAndPagesAndTheNextIsStillJoined) {
  const QString bad = Path(QStringLiteral("bad.xdw"));
  const QString good = Path(QStringLiteral("good.tif"));
  WriteAll(bad, "old document");
  CMultipageStore store;
  const QString broken = Path(QStringLiteral("broken.tif"));
  WriteAll(broken, QByteArray(5000, 'x'));
  File(store, bad, {Page(QStringLiteral("b1.tif"), 1), broken});
  File(store, good, {Page(QStringLiteral("g1.tif"), 2), Page(QStringLiteral("g2.tif"), 3)});
  EXPECT_EQ(AssembleMultipageFiles(store), 0);
  EXPECT_EQ(ReadAll(bad), "old document");
  ASSERT_EQ(store.Lists().size(), 1u);
  for (const QString& p : store.Lists()[0]->pageFiles) EXPECT_TRUE(QFileInfo::exists(p));
  EXPECT_EQ(GetImagePageCount(good), 2);
  EXPECT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("~")), QStringList{});
  // The next scan start removes what is left.
  const QStringList left = StoredPages(store);
  ClearMultipageLists(store);
  EXPECT_TRUE(store.Lists().empty());
  for (const QString& p : left) EXPECT_FALSE(QFileInfo::exists(p));
}

// An output that cannot be made at scan end (its folder gone, no free file entries for the
// joined file) is told once; an output that was there keeps what it held, and the pages stay.
TEST_F(MultipageJoin, AnOutputThatCannotBeMadeIsToldAndKeepsItsPages) {
  struct Case {
    const char* ext;
    bool folderRemoved;
    int message;
  } cases[] = {{"xdw", true, 2021}, {"xdw", false, 2021}, {"tif", true, 3536}, {"tif", false, 3536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.folderRemoved ? " folder removed" : " no free entries"));
    m_ui.Clear();
    const QString folder = Path(QStringLiteral("out"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString output = folder + QStringLiteral("/plan.") + QLatin1String(c.ext);
    WriteAll(output, "old document");
    CMultipageStore store;
    File(store, output, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2)});
    if (c.folderRemoved) QDir(folder).removeRecursively();
    else SetNoFreeEntriesForTests(folder);
    EXPECT_EQ(AssembleMultipageFiles(store), 0);
    SetNoFreeEntriesForTests(QString());
    EXPECT_EQ(Shown(), QStringList{LoadStringRes(c.message)});
    ASSERT_EQ(store.Lists().size(), 1u);
    // The pages were kept beside the output: a removed folder took them with it.
    if (!c.folderRemoved) {
      EXPECT_EQ(ReadAll(output), "old document");
      for (const QString& p : store.Lists()[0]->pageFiles) EXPECT_TRUE(QFileInfo::exists(p));
    }
    ClearMultipageLists(store);
  }
}

// An output that another owner holds is not joined (message 2001): it keeps its bytes and the
// record its pages. An output that the run holds is its own: the join replaces it, and the
// run's hold is then on the joined file until the run lets go.
TEST_F(MultipageJoin, AnOutputHeldByAnotherIsKeptAndTheRunsHoldMovesOntoTheJoinedFile) {
  const QString xdw = Path(QStringLiteral("out.xdw"));
  {
    XDWCONVERTER::CXDWDecoder dec;
    QString first = Page(QStringLiteral("old.tif"), 1);
    ASSERT_EQ(dec.ConvertImageToXdw({}, nullptr, first, xdw), 0);
  }
  const QByteArray before = ReadAll(xdw);
  CMultipageStore store;
  File(store, xdw, {Page(QStringLiteral("x1.tif"), 2), Page(QStringLiteral("x2.tif"), 3)});
  CShareLock run;
  {
    COtherProcessHold other(xdw);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(AssembleMultipageFiles(store, nullptr, &run), 0);
  }
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_ui.Messages()[0].text, LoadStringRes(2001).replace(QStringLiteral("%1"), xdw));
  EXPECT_EQ(ReadAll(xdw), before);
  ASSERT_EQ(store.Lists().size(), 1u);

  m_ui.Clear();
  ASSERT_TRUE(run.Acquire(xdw));
  EXPECT_EQ(AssembleMultipageFiles(store, nullptr, &run), 1);
  EXPECT_TRUE(m_ui.Messages().empty());
  EXPECT_TRUE(run.Covers(xdw));
  EXPECT_FALSE(OtherProcessCanLock(xdw));
  run.Release();
  EXPECT_TRUE(OtherProcessCanLock(xdw));
  EXPECT_EQ(XdwPages(xdw), 3);
}

// Runs the join on a thread of its own: its result, or nullopt when it was still blocked after
// ten seconds (the pipes then get writers that come and go until it ends, so the test fails
// rather than hangs).
std::optional<int> JoinWithoutBlocking(CMultipageStore& store, const QStringList& pipes) {
  auto result = std::async(std::launch::async, [&] { return AssembleMultipageFiles(store); });
  if (result.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return result.get();
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const QString& pipe : pipes) {
      const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  return std::nullopt;
}

struct stat StatOf(const QString& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
  return st;
}

// Gives `path` the modification time `when` back.
void SetModified(const QString& path, const timespec& when) {
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The pages wait in a folder beside the output, which others may share: a page that another
// process put in the place of the one the run filed, or wrote into, is never joined, however
// it got there, and the join never waits on it. The record fails and says which page and where
// the run's pages are, as no matter of free space; the pages that are still the run's stay
// with the record, and what the other process put there is left alone.
TEST_F(MultipageJoin, APageNoLongerTheRunsOwnIsNeverJoinedNorRemoved) {
  const QString moved = Path(QStringLiteral("moved.tif"));
  // Another page of the size of the filed page 2 (a TIFF reads the same with bytes behind it):
  // put in its place with the modification time set back, it has all the page's marks but the
  // status change time.
  QByteArray sameSize;
  {
    const QString made = Path(QStringLiteral("small.tif"));
    RefPage small = RefPage::Make(200, 100, 1, 1, PHOTOMETRIC_MINISWHITE);
    small.data.assign(small.data.size(), 0x5A);
    ASSERT_TRUE(WriteRefTiff(made, {small}));
    sameSize = ReadAll(made);
    QFile::remove(made);
    const qint64 size = QFileInfo(Page(QStringLiteral("p2.tif"), 2)).size();
    ASSERT_LT(sameSize.size(), size);
    sameSize.append(QByteArray(size - sameSize.size(), '\0'));
  }
  using Replace = std::function<void(const QString& page)>;
  const std::pair<const char*, Replace> replacements[] = {
      {"another page", [&](const QString& page) {
         QFile::remove(page);
         RefPage other = RefPage::Make(1000, 700, 1, 1, PHOTOMETRIC_MINISWHITE);
         other.data.assign(other.data.size(), 0x5A);
         ASSERT_TRUE(WriteRefTiff(page, {other}));
       }},
      {"a pipe", [&](const QString& page) {
         QFile::remove(page);
         ASSERT_EQ(::mkfifo(QFile::encodeName(page).constData(), 0600), 0);
       }},
      // The very file the run wrote, moved away: only the name counts, and it is a link now.
      {"a link to the page moved away", [&](const QString& page) {
         ASSERT_TRUE(QFile::rename(page, moved));
         ASSERT_TRUE(QFile::link(moved, page));
       }},
      {"a copy cut short", [&](const QString& page) {
         const QByteArray bytes = ReadAll(page);
         QFile::remove(page);
         ASSERT_TRUE(WriteAll(page, bytes.left(bytes.size() / 2)));
       }},
      {"the page cut in place", [&](const QString& page) { ASSERT_EQ(::truncate(QFile::encodeName(page).constData(), 300), 0); }},
      {"another page of the same size written in place, its time set back", [&](const QString& page) {
         const struct stat was = StatOf(page);
         WaitPastChange(was);
         QFile file(page);
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_EQ(file.write(sameSize), was.st_size);
         file.close();
         SetModified(page, was.st_mtim);
         ASSERT_EQ(StatOf(page).st_ino, was.st_ino);
       }},
      {"removed, another page of the same size written anew on its inode, its time set back", [&](const QString& page) {
         const struct stat was = StatOf(page);
         WaitPastChange(was);
         WriteAnewOnItsInode(page, sameSize);
         ASSERT_EQ(StatOf(page).st_size, was.st_size);
         SetModified(page, was.st_mtim);
       }},
  };
  for (const char* ext : {"tif", "xdw"}) {
    for (const auto& [what, replace] : replacements) {
      SCOPED_TRACE(std::string(ext) + ": " + what);
      m_ui.Clear();
      QFile::remove(moved);
      const QString output = Path(QStringLiteral("plan.") + QLatin1String(ext));
      CMultipageStore store;
      File(store, output, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2), Page(QStringLiteral("p3.tif"), 3)});
      ASSERT_EQ(store.Lists().size(), 1u);
      const QStringList pages = store.Lists()[0]->pageFiles;
      replace(pages[1]);
      struct stat placed {};
      ASSERT_EQ(::lstat(QFile::encodeName(pages[1]).constData(), &placed), 0);

      const std::optional<int> joined = JoinWithoutBlocking(store, {pages[1]});
      ASSERT_TRUE(joined.has_value()) << "the join waited on the page's name";
      EXPECT_EQ(*joined, kMultipageJoinRefused);
      EXPECT_FALSE(QFileInfo::exists(output));
      EXPECT_EQ(Shown(), QStringList{PageChangedText(QStringLiteral("page-0002.tif"), output)});
      EXPECT_EQ(m_ui.LastProgressRange(), -1);
      ASSERT_EQ(store.Lists().size(), 1u);
      EXPECT_EQ(ReadAll(pages[0]), ReadAll(Path(QStringLiteral("p1.tif"))));
      EXPECT_EQ(ReadAll(pages[2]), ReadAll(Path(QStringLiteral("p3.tif"))));

      // The next scan start removes the run's own pages only.
      ClearMultipageLists(store);
      EXPECT_FALSE(QFileInfo::exists(pages[0]));
      EXPECT_FALSE(QFileInfo::exists(pages[2]));
      struct stat left {};
      ASSERT_EQ(::lstat(QFile::encodeName(pages[1]).constData(), &left), 0);
      EXPECT_EQ(left.st_ino, placed.st_ino);
      EXPECT_EQ(left.st_mode, placed.st_mode);
      QFile::remove(pages[1]);
      QDir().rmdir(QFileInfo(pages[1]).absolutePath());
    }
  }
}

// A sync or backup tool going through the folder touches the attributes of every file in it,
// the pages and their reservations: each page still holds what the run wrote, so the record is
// joined, and its files and folder go as after any join.
TEST_F(MultipageJoin, PagesWhoseAttributesAloneChangedAreJoined) {
  for (const char* ext : {"tif", "xdw"}) {
    for (const auto& [what, touch] : kHarmlessTouches) {
      SCOPED_TRACE(std::string(ext) + ": " + what);
      m_ui.Clear();
      const QString output = Path(QStringLiteral("plan.") + QLatin1String(ext));
      QFile::remove(output);
      CMultipageStore store;
      File(store, output,
           {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2), Page(QStringLiteral("p3.tif"), 3),
            Page(QStringLiteral("p4.tif"), 4)});
      ASSERT_EQ(store.Lists().size(), 1u);
      const QString folder = QFileInfo(store.Lists()[0]->pageFiles[0]).absolutePath();
      const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
      ASSERT_EQ(files.filter(QStringLiteral(".dat")).size(), 4);
      for (const QString& name : files) {
        const QString file = folder + u'/' + name;
        WaitPastChange(StatOf(file));
        ASSERT_TRUE(touch(file)) << name.toStdString() << ": " << std::strerror(errno);
      }

      EXPECT_EQ(AssembleMultipageFiles(store), 1);
      EXPECT_EQ(Shown(), QStringList{});
      EXPECT_EQ(QLatin1String(ext) == QLatin1String("tif") ? GetImagePageCount(output) : XdwPages(output), 4);
      EXPECT_TRUE(store.Lists().empty());
      EXPECT_FALSE(QFileInfo::exists(folder)) << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
      QDir(folder).removeRecursively();
    }
  }
}

}  // namespace

// Pages that a run filed and never joined because its process ended (its store went without a
// join): a later start finds them, joins them behind their file's own pages while the file is
// free, and tells only once where they wait while another owner holds it.
TEST_F(MultipageJoin, PagesOfAnEndedRunAreJoinedOnceTheirFileIsFreeAndToldOnceMeanwhile) {
  QDir(GetWaitingPagesFolder()).removeRecursively();
  const QString xdw = Path(QStringLiteral("plan.xdw"));
  const QString tif = Path(QStringLiteral("plan.tif"));
  const QString folder = Path(QStringLiteral("MULTIPAGETMPplan"));
  ASSERT_TRUE(QFile::copy(Page(QStringLiteral("own.tif"), 9), tif));
  QStringList filed;
  {
    CMultipageStore store;
    File(store, xdw, {Page(QStringLiteral("x1.tif"), 2), Page(QStringLiteral("x2.tif"), 3)});
    File(store, tif, {Page(QStringLiteral("t1.tif"), 4), Page(QStringLiteral("t2.tif"), 5), Page(QStringLiteral("t3.tif"), 6)});
    filed = StoredPages(store);
    // A living run's pages are its own: neither joined nor told.
    const CAbandonedJoin none = JoinAbandonedPages(true);
    EXPECT_TRUE(none.joined.isEmpty() && none.waiting.isEmpty());
    EXPECT_EQ(FindAbandonedPagesFolder(tif), QString());
  }
  for (const QString& p : filed) ASSERT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  // A new run into the file learns where they wait.
  EXPECT_EQ(FindAbandonedPagesFolder(tif), folder);

  {
    COtherProcessHold other(tif);
    ASSERT_TRUE(other.Held());
    const CAbandonedJoin first = JoinAbandonedPages(true);
    EXPECT_EQ(first.joined, QStringList{xdw});
    ASSERT_EQ(first.waiting.size(), 1);
    EXPECT_EQ(first.waiting[0], std::make_pair(tif, folder));
    const CAbandonedJoin again = JoinAbandonedPages(true);
    EXPECT_TRUE(again.joined.isEmpty() && again.waiting.isEmpty());
    for (const QString& p : filed.mid(2)) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  }
  const CAbandonedJoin freed = JoinAbandonedPages(true);
  EXPECT_EQ(freed.joined, QStringList{tif});
  EXPECT_TRUE(freed.waiting.isEmpty());

  EXPECT_EQ(XdwPages(xdw), 2);
  ASSERT_EQ(GetImagePageCount(tif), 4);
  for (int k : {1, 2, 3}) {  // behind the file's own page, in the order they were filed
    RefPage got, source;
    ASSERT_TRUE(ReadRefTiff(tif, k, got));
    ASSERT_TRUE(ReadRefTiff(Path(QStringLiteral("t%1.tif").arg(k)), 0, source));
    EXPECT_EQ(got.data, source.data) << "page " << k + 1;
  }
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_TRUE(TakeAbandonedPages().empty());
  EXPECT_TRUE(m_ui.Messages().empty());
}

// An ended run's pages are joined by the checks its own join gives them: a page rewritten since
// the run filed it (other bytes of the same size) is refused and named, the file keeps what it
// held and the pages stay where they wait; a page whose attributes alone changed is joined.
TEST_F(MultipageJoin, PagesOfAnEndedRunAreKnownByTheBytesTheRunWrote) {
  for (const bool rewritten : {true, false}) {
    SCOPED_TRACE(rewritten ? "a page rewritten" : "a page's mode changed and put back");
    QDir(GetWaitingPagesFolder()).removeRecursively();
    m_ui.Clear();
    const QString tif = Path(QStringLiteral("ended.tif"));
    QFile::remove(tif);
    QStringList filed;
    {
      CMultipageStore store;
      File(store, tif, {Page(QStringLiteral("e1.tif"), 4), Page(QStringLiteral("e2.tif"), 5)});
      filed = StoredPages(store);
    }
    ASSERT_EQ(filed.size(), 2);
    if (rewritten) {
      QByteArray bytes = ReadAll(filed[1]);
      bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5a);
      QFile page(filed[1]);
      ASSERT_TRUE(page.open(QIODevice::ReadWrite));
      ASSERT_EQ(page.write(bytes), bytes.size());
      page.close();
    } else {
      const QFile::Permissions was = QFile::permissions(filed[1]);
      ASSERT_TRUE(QFile::setPermissions(filed[1], was | QFile::ExeOwner));
      ASSERT_TRUE(QFile::setPermissions(filed[1], was));
    }
    const CAbandonedJoin result = JoinAbandonedPages(true);
    if (rewritten) {
      EXPECT_TRUE(result.joined.isEmpty());
      EXPECT_FALSE(QFileInfo::exists(tif));
      EXPECT_EQ(Shown(), QStringList{PageChangedText(QStringLiteral("page-0002.tif"), tif)});
      for (const QString& p : filed) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    } else {
      EXPECT_EQ(result.joined, QStringList{tif});
      EXPECT_EQ(GetImagePageCount(tif), 2);
      EXPECT_TRUE(m_ui.Messages().empty());
    }
    for (const auto& note : TakeAbandonedPages()) note->Remove();
    QDir(QFileInfo(filed[0]).absolutePath()).removeRecursively();
  }
}
