// Joining the page store's records into their multi-page files at scan end.

#include <QDir>
#include <QFileInfo>

#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "resourcelimits.h"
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

  // The notes of waiting pages there are, by name.
  static QStringList Notes() { return QDir(GetWaitingPagesFolder()).entryList({QStringLiteral("pages*")}, QDir::Files | QDir::Hidden); }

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

// An ordinary user's pages filed for another user's write-protected output in a shared folder:
// not joined, and no message of the join's own (nobody holds the file; the caller's message for
// a failed join, 1010, names the write permission); the output stays byte for byte and the
// record keeps its pages.
TEST_F(MultipageJoin, AnOutputTheUserMayNotWriteIsLeftToTheCallersMessageAndKeepsThePages) {
  const char* const kShared = "PELLARO6_SHARED_FOLDER";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    RunBesideAnotherUsersProtectedFile(kShared, Path(QStringLiteral("shared")), Path(QStringLiteral("home")),
                                       QStringLiteral("out.tif"));
    return;
  }
  const QString output = qEnvironmentVariable(kShared) + QStringLiteral("/out.tif");
  CMultipageStore store;
  File(store, output, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2)});
  EXPECT_EQ(AssembleMultipageFiles(store), 0);
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_EQ(ReadAll(output), "root's page");
  ASSERT_EQ(store.Lists().size(), 1u);
  for (const QString& p : store.Lists()[0]->pageFiles) EXPECT_TRUE(QFileInfo::exists(p));
  ClearMultipageLists(store);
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
    EXPECT_EQ(first.waiting[0].target, tif);
    EXPECT_EQ(first.waiting[0].folder, folder);
    EXPECT_EQ(first.waiting[0].text, LoadStringRes(5140).arg(tif, folder));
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
  EXPECT_EQ(Notes(), QStringList{});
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
      // Told in the start's one notice, not in a box of its own.
      EXPECT_EQ(Shown(), QStringList{});
      ASSERT_EQ(result.waiting.size(), 1);
      EXPECT_EQ(result.waiting[0].text, PageChangedText(QStringLiteral("page-0002.tif"), tif));
      for (const QString& p : filed) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    } else {
      EXPECT_EQ(result.joined, QStringList{tif});
      EXPECT_EQ(GetImagePageCount(tif), 2);
      EXPECT_TRUE(m_ui.Messages().empty());
    }
    ForEachAbandonedNote([](CAbandonedPages& note) { note.Remove(); });
    QDir(QFileInfo(filed[0]).absolutePath()).removeRecursively();
  }
}

namespace {

// What stands at a name: its kind and, for a regular file, its bytes; for a link, where it leads.
QByteArray WhatStands(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link to " + QFile::encodeName(QFile::symLinkTarget(path));
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISCHR(st.st_mode)) return "device";
  if (!S_ISREG(st.st_mode)) return "other";
  return "file " + ReadAll(path);
}

// The hidden files the join writes beside `target` before they take its name.
QStringList HiddenOutputs(const QString& target) {
  const QFileInfo info(target);
  return QDir(info.absolutePath()).entryList({QStringLiteral(".") + info.completeBaseName() + QStringLiteral("~*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

}  // namespace

// Pages that waited for a killed run's join go only into the file that stood at the target when
// the run began (or to a target where still nothing stands): a document the user put at the
// name since, or wrote there, keeps its bytes, and so do links, pipes and device nodes, which
// are never replaced. The pages stay, and the start tells once where, and why.
TEST_F(MultipageJoin, AStartJoinsWaitingPagesOnlyIntoTheFileThatStoodAtTheTargetWhenTheRunBegan) {
  const QString own = Page(QStringLiteral("own.tif"), 9);
  const QString users = Page(QStringLiteral("users.tif"), 7);
  using Change = std::function<void(const QString& target)>;
  const struct Case {
    const char* what;
    bool existed;  // a one-page file stood at the target when the run began
    Change change;
    bool joined;
  } cases[] = {
      {"nothing there, nothing put there", false, [](const QString&) {}, true},
      {"a file, left as it was", true, [](const QString&) {}, true},
      {"a file, its attributes touched by sync tools", true,
       [](const QString& t) {
         for (const auto& [what, touch] : kHarmlessTouches) {
           WaitPastChange(StatOf(t));
           ASSERT_TRUE(touch(t)) << what;
         }
       }, true},
      {"a file, removed and written anew on its inode with its bytes, its time set back", true,
       [](const QString& t) {
         const struct stat was = StatOf(t);
         // Where other processes take the freed inode first, the file lands on another one:
         // written anew all the same, and refused the same way.
         WriteAnewOnItsInode(t, ReadAll(t));
         ASSERT_EQ(StatOf(t).st_size, was.st_size);
         SetModified(t, was.st_mtim);
       }, false},
      {"nothing there, the user's document put at the name", false,
       [&](const QString& t) { ASSERT_TRUE(QFile::copy(users, t)); }, false},
      {"a file, the user's document copied over it in place", true,
       [&](const QString& t) { ASSERT_TRUE(WriteAll(t, ReadAll(users))); }, false},
      {"a file, restored from a backup (the same bytes in another file)", true,
       [&](const QString& t) {
         const QByteArray bytes = ReadAll(t);
         ASSERT_TRUE(QFile::remove(t));
         ASSERT_TRUE(WriteAll(t, bytes));
       }, false},
      {"a file, moved away and a link to it put in its place", true,
       [&](const QString& t) {
         ASSERT_TRUE(QFile::rename(t, t + QStringLiteral(".moved")));
         ASSERT_TRUE(QFile::link(t + QStringLiteral(".moved"), t));
       }, false},
      {"nothing there, a pipe put at the name", false,
       [](const QString& t) { ASSERT_EQ(::mkfifo(QFile::encodeName(t).constData(), 0600), 0); }, false},
      {"nothing there, a device node put at the name", false,
       [](const QString& t) { ASSERT_EQ(::mknod(QFile::encodeName(t).constData(), S_IFCHR | 0600, makedev(1, 3)), 0) << std::strerror(errno); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_ui.Clear();
    QDir(GetWaitingPagesFolder()).removeRecursively();
    const QString target = Path(QStringLiteral("plan.tif"));
    const QString folder = Path(QStringLiteral("MULTIPAGETMPplan"));
    QFile::remove(target);
    QFile::remove(target + QStringLiteral(".moved"));
    QDir(folder).removeRecursively();
    if (c.existed) ASSERT_TRUE(QFile::copy(own, target));
    QStringList filed;
    {  // the killed run
      CMultipageStore store;
      File(store, target, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2), Page(QStringLiteral("p3.tif"), 3)});
      filed = StoredPages(store);
    }
    c.change(target);
    if (::testing::Test::HasFatalFailure()) return;
    const QByteArray standing = WhatStands(target);

    const CAbandonedJoin result = JoinAbandonedPages(true);
    EXPECT_EQ(Shown(), QStringList{});
    if (c.joined) {
      EXPECT_EQ(result.joined, QStringList{target});
      EXPECT_TRUE(result.waiting.isEmpty());
      EXPECT_EQ(GetImagePageCount(target), c.existed ? 4 : 3);
      EXPECT_FALSE(QFileInfo::exists(folder));
      continue;
    }
    EXPECT_TRUE(result.joined.isEmpty());
    ASSERT_EQ(result.waiting.size(), 1);
    EXPECT_EQ(result.waiting[0].folder, folder);
    EXPECT_EQ(result.waiting[0].text, LoadStringRes(5152).arg(target, folder));
    EXPECT_EQ(WhatStands(target), standing);
    for (const QString& p : filed) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    // Told once; the pages still wait.
    const CAbandonedJoin again = JoinAbandonedPages(true);
    EXPECT_TRUE(again.joined.isEmpty() && again.waiting.isEmpty());
    EXPECT_EQ(WhatStands(target), standing);
    EXPECT_EQ(Notes().size(), 1);
    ::unlink(QFile::encodeName(target).constData());
  }
}

// A note edited or planted by hand names files of the user's: none of them is read, written or
// removed, nor anything beside them (a "<page>.dat"), and nothing is told of such a note. In the
// run's own folder, a page of another size than the run wrote (a 16 GB sparse file at its name)
// is refused before a byte of it is read, and only reservations of the run's shape go with the
// joined pages.
TEST_F(MultipageJoin, AStartReadsAndRemovesOnlyWhatTheNoteShowsAsTheRunsOwn) {
  const QString target = Path(QStringLiteral("plan.tif"));
  const QString folder = Path(QStringLiteral("MULTIPAGETMPplan"));
  const QString userTarget = Path(QStringLiteral("report.tif"));
  const QString userPage = Path(QStringLiteral("photo.tif"));
  // The killed run of 2 pages, and its note as it was written.
  auto killedRun = [&] {
    QDir(GetWaitingPagesFolder()).removeRecursively();
    QDir(folder).removeRecursively();
    QFile::remove(target);
    CMultipageStore store;
    File(store, target, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2)});
    return StoredPages(store);
  };
  auto theNote = [] { return GetWaitingPagesFolder() + Notes().value(0); };
  auto encoded = [](const QString& path) { return QFile::encodeName(path).toPercentEncoding("/"); };

  using Edit = std::function<void(QByteArray& note, const QStringList& pages)>;
  const std::pair<const char*, Edit> edits[] = {
      {"the user's files named as the target and as a page, with its digest and size",
       [&](QByteArray& note, const QStringList& pages) {
         const int fd = ::open(QFile::encodeName(userPage).constData(), O_RDONLY);
         const QByteArray digest = PageDigest(fd).toHex();
         ::close(fd);
         note.replace(encoded(target), encoded(userTarget));
         note.replace(encoded(pages[0]) + ' ', encoded(userPage) + ' ');
         const qsizetype at = note.indexOf(encoded(userPage));
         const qsizetype end = note.indexOf('\n', at);
         note = note.left(at) + encoded(userPage) + ' ' + digest + ' ' + QByteArray::number(QFileInfo(userPage).size()) + note.mid(end);
       }},
      {"a file of the user's in the run's folder named as a page",
       [&](QByteArray& note, const QStringList& pages) {
         ASSERT_TRUE(QFile::copy(userPage, folder + QStringLiteral("/notes.tif")));
         note.replace(encoded(pages[1]), encoded(folder + QStringLiteral("/notes.tif")));
       }},
  };
  const QByteArray userTargetBytes = ReadAll(Page(QStringLiteral("report.tif"), 5));
  const QByteArray userPageBytes = ReadAll(Page(QStringLiteral("photo.tif"), 6));
  for (const auto& [what, edit] : edits) {
    SCOPED_TRACE(what);
    const QStringList pages = killedRun();
    ASSERT_TRUE(WriteAll(userPage + QStringLiteral(".dat"), QByteArray(2 * userPageBytes.size(), 'd')));
    QByteArray note = ReadAll(theNote());
    edit(note, pages);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(WriteAll(theNote(), note));

    const CAbandonedJoin result = JoinAbandonedPages(true);
    EXPECT_TRUE(result.joined.isEmpty() && result.waiting.isEmpty());
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_EQ(ReadAll(userTarget), userTargetBytes);
    EXPECT_EQ(ReadAll(userPage), userPageBytes);
    EXPECT_TRUE(QFileInfo::exists(userPage + QStringLiteral(".dat")));
    EXPECT_FALSE(QFileInfo::exists(target));
    for (const QString& p : pages) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
    EXPECT_EQ(ReadAll(theNote()), note);  // left as it is
  }

  {
    SCOPED_TRACE("a 16 GB sparse file at a page's name, reservations beside the pages");
    const QStringList pages = killedRun();
    // The run's reservation of page 1 (twice its size), and a file of another size at the name
    // of page 2's.
    ASSERT_TRUE(WriteAll(pages[0] + QStringLiteral(".dat"), QByteArray(2 * QFileInfo(pages[0]).size(), 'r')));
    ASSERT_TRUE(WriteAll(pages[1] + QStringLiteral(".dat"), "kept"));
    const qint64 sparse = qint64(16) << 30;
    ASSERT_EQ(::truncate(QFile::encodeName(pages[1]).constData(), off_t(sparse)), 0);
    auto join = std::async(std::launch::async, [] { return JoinAbandonedPages(true); });
    ASSERT_EQ(join.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the sparse page was read";
    const CAbandonedJoin result = join.get();
    EXPECT_TRUE(result.joined.isEmpty());
    ASSERT_EQ(result.waiting.size(), 1);
    EXPECT_EQ(result.waiting[0].text, PageChangedText(QStringLiteral("page-0002.tif"), target));
    EXPECT_EQ(QFileInfo(pages[1]).size(), sparse);
    EXPECT_EQ(ReadAll(pages[1] + QStringLiteral(".dat")), "kept");
    ASSERT_EQ(::truncate(QFile::encodeName(pages[1]).constData(), 0), 0);
    QDir(folder).removeRecursively();
  }
}

// The lines of a note prove nothing by themselves: a "joined" line, or an "output" line that
// names the file standing at the target, removes no page unless the file at the target is the
// very file the run's join wrote; a "partial" line removes nothing (what the run's join made
// goes by the run's own records); a page named twice is one page; and a note that is also a
// file of the user's (a second link) is neither acted on nor added to.
TEST_F(MultipageJoin, AStartActsOnANotesLinesOnlyAsFarAsTheRunsOwnRecordsProveThem) {
  const QString target = Path(QStringLiteral("plan.tif"));
  const QString folder = Path(QStringLiteral("MULTIPAGETMPplan"));
  const QString partial = Path(QStringLiteral(".plan~mine.tif"));
  const QString usersText = Path(QStringLiteral("notes.txt"));
  const QByteArray usersTarget = ReadAll(Page(QStringLiteral("report.tif"), 5));
  auto theNote = [] { return GetWaitingPagesFolder() + Notes().value(0); };
  auto encoded = [](const QString& path) { return QFile::encodeName(path).toPercentEncoding("/"); };
  auto identity = [](const QString& path) {
    struct statx sx {};
    EXPECT_EQ(::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
    auto time = [](const statx_timestamp& t) { return QByteArray::number(qint64(t.tv_sec)) + ' ' + QByteArray::number(t.tv_nsec); };
    return QByteArray::number(quint64(sx.stx_ino)) + ' ' + QByteArray::number(quint64(sx.stx_size)) + ' ' +
           time(sx.stx_mtime) + ' ' + time(sx.stx_ctime) + ' ' + time(sx.stx_btime);
  };
  enum Outcome { Joined, ToldReplaced, NotRead };
  const struct Case {
    const char* what;
    std::function<void(QByteArray& note, const QStringList& pages)> edit;
    Outcome outcome;
    int joinedPages;
    bool usersFileBefore = false;  // the user's file stood at the target when the run began
  } cases[] = {
      {"a joined line", [](QByteArray& note, const QStringList&) { note += "joined\n"; }, Joined, 2},
      {"an output line without a birth time naming the user's file put at the target, and joined",
       [&](QByteArray& note, const QStringList&) {
         ASSERT_TRUE(WriteAll(target, usersTarget));
         note += "partial " + encoded(partial) + "\noutput " + identity(target).split(' ').mid(0, 4).join(' ') +
                 "\njoined\n";
       },
       ToldReplaced, 0},
      {"an output line naming the user's file that stood at the target, and joined",
       [&](QByteArray& note, const QStringList&) {
         note += "partial " + encoded(partial) + "\noutput " + identity(target) + "\njoined\n";
       },
       Joined, 3, true},
      {"a partial line naming the user's file of the partial's shape, and its folder",
       [&](QByteArray& note, const QStringList&) {
         ASSERT_TRUE(WriteAll(partial, "the user's hidden file"));
         ASSERT_TRUE(QDir().mkpath(partial + QStringLiteral(".d")));
         ASSERT_TRUE(WriteAll(partial + QStringLiteral(".d/notes.txt"), "the user's notes"));
         note += "partial " + encoded(partial) + "\n";
       },
       Joined, 2},
      {"a page named twice",
       [](QByteArray& note, const QStringList& pages) {
         const qsizetype at = note.indexOf("page " + QFile::encodeName(pages[0]).toPercentEncoding("/"));
         note += note.mid(at, note.indexOf('\n', at) + 1 - at);
       },
       Joined, 2},
      {"a note that is also the user's text file",
       [&](QByteArray&, const QStringList&) {
         ASSERT_EQ(::link(QFile::encodeName(theNote()).constData(), QFile::encodeName(usersText).constData()), 0);
       },
       NotRead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(GetWaitingPagesFolder()).removeRecursively();
    QDir(folder).removeRecursively();
    QDir(partial + QStringLiteral(".d")).removeRecursively();
    for (const QString& f : {target, partial, usersText}) QFile::remove(f);
    if (c.usersFileBefore) ASSERT_TRUE(WriteAll(target, usersTarget));
    m_ui.Clear();
    QStringList pages;
    {
      CMultipageStore store;
      File(store, target, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2)});
      pages = StoredPages(store);
    }  // the run ends without its join
    QByteArray note = ReadAll(theNote());
    c.edit(note, pages);
    if (::testing::Test::HasFatalFailure()) return;
    if (c.outcome != NotRead) ASSERT_TRUE(WriteAll(theNote(), note));
    const QByteArray textBefore = ReadAll(usersText);
    const QByteArray partialBefore = ReadAll(partial);

    const CAbandonedJoin result = JoinAbandonedPages(true);
    switch (c.outcome) {
      case Joined:
        EXPECT_EQ(result.joined, QStringList{target});
        EXPECT_EQ(GetImagePageCount(target), c.joinedPages);
        break;
      case ToldReplaced:
        EXPECT_TRUE(result.joined.isEmpty());
        ASSERT_EQ(result.waiting.size(), 1);
        EXPECT_EQ(result.waiting[0].text, LoadStringRes(5152).arg(target, folder));
        EXPECT_EQ(ReadAll(target), usersTarget);
        for (const QString& p : pages) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
        break;
      case NotRead:
        EXPECT_TRUE(result.joined.isEmpty() && result.waiting.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(ReadAll(usersText), textBefore);
        for (const QString& p : pages) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
        break;
    }
    EXPECT_EQ(ReadAll(partial), partialBefore);
    if (!partialBefore.isEmpty()) EXPECT_EQ(ReadAll(partial + QStringLiteral(".d/notes.txt")), "the user's notes");
  }
}

// With more notes than open files allowed, the start reads them one at a time: every note is
// told and kept while its pages wait, and the pages that can be joined are. A note that is not
// one the program wrote (no target) is left as it is, and a note whose last line a power cut cut
// short is read up to it.
TEST_F(MultipageJoin, AStartReadsAnyNumberOfNotesUnderTheOpenFilesLimit) {
  QDir(GetWaitingPagesFolder()).removeRecursively();
  const QString page = Page(QStringLiteral("p.tif"), 3);
  // One run's note and page, copied for many runs into targets of their own.
  {
    CMultipageStore store;
    File(store, Path(QStringLiteral("run.xdw")), {page});
  }
  ASSERT_EQ(Notes().size(), 1);
  const QByteArray text = ReadAll(GetWaitingPagesFolder() + Notes()[0]);
  const QByteArray filed = ReadAll(Path(QStringLiteral("MULTIPAGETMPrun/page-0001.tif")));
  auto encoded = [this](const QString& name) { return QFile::encodeName(Path(name)).toPercentEncoding("/"); };
  constexpr int kNotes = 1100;
  for (int k = 0; k < kNotes; ++k) {
    const QString name = QStringLiteral("run%1").arg(k);
    QByteArray note = text;
    note.replace(encoded(QStringLiteral("MULTIPAGETMPrun/")), encoded(QStringLiteral("MULTIPAGETMP") + name + u'/'));
    note.replace(encoded(QStringLiteral("run.xdw")), encoded(name + QStringLiteral(".xdw")));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("MULTIPAGETMP") + name)));
    ASSERT_TRUE(WriteAll(Path(QStringLiteral("MULTIPAGETMP") + name + QStringLiteral("/page-0001.tif")), filed));
    ASSERT_TRUE(WriteAll(GetWaitingPagesFolder() + QStringLiteral("pages-") + name, note));
  }
  const QString garbage = GetWaitingPagesFolder() + QStringLiteral("pages-garbage");
  ASSERT_TRUE(WriteAll(garbage, "not a note\n"));
  const QStringList waiting = Notes();
  {  // a TIFF run of one page, its note's last line cut
    CMultipageStore store;
    File(store, Path(QStringLiteral("cut.tif")), {page});
  }
  for (const QString& name : Notes()) {
    if (waiting.contains(name)) continue;
    const QString path = GetWaitingPagesFolder() + name;
    ASSERT_TRUE(WriteAll(path, ReadAll(path) + "page " + encoded(QStringLiteral("MULTIPAGETMPcut/page-0002"))));
  }

  CAbandonedJoin result;
  {
    CScopedLimit files(RLIMIT_NOFILE, 1024);
    result = JoinAbandonedPages(false);  // XDW cannot be written now
  }
  EXPECT_EQ(result.joined, QStringList{Path(QStringLiteral("cut.tif"))});
  EXPECT_EQ(GetImagePageCount(Path(QStringLiteral("cut.tif"))), 1);
  EXPECT_EQ(result.waiting.size(), kNotes + 1);
  EXPECT_EQ(Notes(), waiting);
  EXPECT_EQ(ReadAll(garbage), "not a note\n");
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("MULTIPAGETMPrun%1/page-0001.tif").arg(kNotes - 1))));
}

// The real cause of a record that is not joined, at scan end and at the next start: a page that
// is gone is told as gone, not as changed, and a file at the output that is no TIFF to add pages
// to is told as such, not as a lack of free space. The file keeps its bytes, the pages stay.
TEST_F(MultipageJoin, ARecordNotJoinedIsToldByItsRealCause) {
  const QString target = Path(QStringLiteral("plan.tif"));
  const QString folder = Path(QStringLiteral("MULTIPAGETMPplan"));
  const struct Case {
    const char* what;
    bool pageGone;  // else: the output holds no TIFF
  } cases[] = {{"a page gone", true}, {"a file at the output that is no TIFF", false}};
  for (const Case& c : cases) {
    for (const bool atStart : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (atStart ? ", at the next start" : ", at scan end"));
      m_ui.Clear();
      QDir(GetWaitingPagesFolder()).removeRecursively();
      QDir(folder).removeRecursively();
      QFile::remove(target);
      if (!c.pageGone) ASSERT_TRUE(WriteAll(target, "a text of the user's, named like a TIFF file\n"));
      const QByteArray before = ReadAll(target);
      auto store = std::make_unique<CMultipageStore>();
      File(*store, target, {Page(QStringLiteral("p1.tif"), 1), Page(QStringLiteral("p2.tif"), 2), Page(QStringLiteral("p3.tif"), 3)});
      const QStringList pages = StoredPages(*store);
      if (c.pageGone) ASSERT_TRUE(QFile::remove(pages[1]));
      const QString told = c.pageGone ? LoadStringRes(5150).arg(QStringLiteral("page-0002.tif"), target, folder)
                                      : LoadStringRes(5151).arg(target, folder);
      if (atStart) {
        store.reset();  // the run was killed
        const CAbandonedJoin result = JoinAbandonedPages(true);
        EXPECT_EQ(Shown(), QStringList{});
        ASSERT_EQ(result.waiting.size(), 1);
        EXPECT_EQ(result.waiting[0].text, told);
      } else {
        EXPECT_EQ(AssembleMultipageFiles(*store), kMultipageJoinRefused);
        EXPECT_EQ(Shown(), QStringList{told});
      }
      EXPECT_EQ(ReadAll(target), before);
      for (const QString& p : pages)
        if (!c.pageGone || p != pages[1]) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
      EXPECT_EQ(HiddenOutputs(target), QStringList{});
    }
  }
}

namespace {

constexpr char kJoinChild[] = "PELLARO6_JOIN_CHILD";
constexpr int kChildPages = 4;

// A call that touches a file, as strace lists it (-y names each descriptor's file between angle
// brackets): its thread, its name, the file and, for a rename, the new name; for a write, the
// text written.
struct TracedCall {
  QString thread;
  QString name;
  QString file;
  QString to;
  QByteArray text;
};

std::vector<TracedCall> ReadTrace(const QByteArray& log) {
  static const QRegularExpression line(QStringLiteral(R"(^(\d+)\s+(\w+)\((.*)$)"));
  static const QRegularExpression fd(QStringLiteral(R"(^\d+<(.*?)>(?:, |\)))"));
  static const QRegularExpression paths(QStringLiteral(R"re("([^"]*)")re"));
  std::vector<TracedCall> calls;
  for (const QByteArray& text : log.split('\n')) {
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
    if (!m.hasMatch()) continue;
    TracedCall call{m.captured(1), m.captured(2), {}, {}, {}};
    const QString rest = m.captured(3);
    const QRegularExpressionMatch named = fd.match(rest);
    QStringList quoted;
    for (const QRegularExpressionMatch& q : paths.globalMatch(rest)) quoted << q.captured(1);
    if (call.name.startsWith(QLatin1String("rename"))) {
      call.file = quoted.value(0);
      call.to = quoted.value(1);
    } else if (named.hasMatch()) {
      call.file = named.captured(1);
      if (call.name.contains(QLatin1String("write"))) call.text = quoted.value(0).toUtf8();
      // A name relative to a folder's descriptor is in that folder.
      if (call.name == QLatin1String("unlinkat") && !quoted.isEmpty() && !quoted[0].startsWith(u'/'))
        call.file += u'/' + quoted[0];
    } else {
      call.file = quoted.value(0);
    }
    calls.push_back(call);
  }
  return calls;
}

}  // namespace

// The run of the kill tests: files the sheets of its folder for its target and joins them at
// scan end.
TEST(MultipageJoinChild, FilesItsSheetsAndJoinsThem) {
  const QByteArray dir = qgetenv(kJoinChild);
  if (dir.isEmpty()) GTEST_SKIP() << "the run of the kill tests, run by them";
  qputenv("XDG_DATA_HOME", dir + "/data");
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const QString target = QFile::decodeName(qgetenv("PELLARO6_JOIN_TARGET"));
  CMultipageStore store;
  for (int k = 1; k <= kChildPages; ++k)
    ASSERT_EQ(store.AddPage(target, QFile::decodeName(dir) + QStringLiteral("/sheet%1.tif").arg(k), {}), CMultipageStore::Result::Filed);
  EXPECT_EQ(AssembleMultipageFiles(store), 1);
  SetUIServices(nullptr);
}

// The join at scan end survives a kill or a power cut at any step: the joined file is on the
// disk before it takes the target's name, the name is on the disk and the note says "joined"
// before any page goes, and the note goes last. A run killed at any step leaves what the next
// start needs: before the move it removes the hidden partial file and joins the pages once;
// after it, it only removes what is left and tells nothing (no second join, no page told as
// changed or waiting).
TEST_F(MultipageJoin, AScanEndJoinKilledAtAnyStepIsFinishedOnceByTheNextStart) {
  const QString program = QCoreApplication::applicationFilePath();
  for (const char* ext : {"tif", "xdw"}) {
    const bool xdw = QLatin1String(ext) == QLatin1String("xdw");
    // A fresh run's folder: its sheets, no data yet.
    auto place = [&](const QString& name) {
      const QString run = MakeTestDir(QStringLiteral("%1-%2").arg(QLatin1String(ext), name));
      for (int k = 1; k <= kChildPages; ++k) {
        dir = run;
        Page(QStringLiteral("sheet%1.tif").arg(k), k * 11);
      }
      return run;
    };
    auto runChild = [&](const QString& run, const QStringList& straceArgs) {
      QProcess p;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QString::fromLatin1(kJoinChild), run);
      env.insert(QStringLiteral("PELLARO6_JOIN_TARGET"), run + QStringLiteral("/plan.") + QLatin1String(ext));
      // The leak checker of a sanitizer build cannot run under ptrace.
      const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
      env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
      p.setProcessEnvironment(env);
      p.setStandardOutputFile(QProcess::nullDevice());
      p.start(QStringLiteral("strace"), straceArgs + QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), program,
                                                                 QStringLiteral("--gtest_filter=MultipageJoinChild.*")});
      EXPECT_TRUE(p.waitForFinished(120000));
      return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };

    // A whole run, traced.
    const QString traced = place(QStringLiteral("traced"));
    const QString target = traced + QStringLiteral("/plan.") + QLatin1String(ext);
    const QString pagesFolder = traced + QStringLiteral("/MULTIPAGETMPplan");
    const QString log = traced + QStringLiteral("/trace.log");
    ASSERT_EQ(runChild(traced, {QStringLiteral("-y"), QStringLiteral("-s"), QStringLiteral("512"), QStringLiteral("-o"), log, QStringLiteral("-e"),
                                QStringLiteral("trace=write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat")}),
              0);
    ASSERT_EQ(xdw ? XdwPages(target) : GetImagePageCount(target), kChildPages);
    const std::vector<TracedCall> calls = ReadTrace(ReadAll(log));
    auto find = [&](const std::function<bool(const TracedCall&)>& which, int from = 0) {
      for (size_t i = size_t(std::max(from, 0)); i < calls.size(); ++i)
        if (which(calls[i])) return int(i);
      return -1;
    };
    auto isSync = [](const TracedCall& c) { return c.name == QLatin1String("fsync") || c.name == QLatin1String("fdatasync"); };
    auto isPage = [&](const QString& f) { return f.startsWith(pagesFolder + QStringLiteral("/page-")) && f.endsWith(QLatin1String(".tif")); };
    auto isUnlink = [](const TracedCall& c) { return c.name.startsWith(QLatin1String("unlink")); };
    const int moved = find([&](const TracedCall& c) { return c.name.startsWith(QLatin1String("rename")) && c.to == target; });
    ASSERT_GE(moved, 0) << "no move over the target";
    const QString partial = calls[size_t(moved)].file;
    EXPECT_TRUE(QFileInfo(partial).fileName().startsWith(QStringLiteral(".plan~"))) << partial.toStdString();
    // The joined file, and the files its writers make on the way to its name.
    auto isPartial = [&](const QString& f) { return f.contains(QFileInfo(partial).fileName()); };
    auto isWrite = [](const TracedCall& c) { return c.name == QLatin1String("write") || c.name == QLatin1String("pwrite64"); };
    const int firstWrite = find([&](const TracedCall& c) { return isWrite(c) && isPartial(c.file); });
    int lastWrite = -1, partialSynced = -1;
    for (int i = 0; i < moved; ++i) {
      if (isWrite(calls[size_t(i)]) && isPartial(calls[size_t(i)].file)) lastWrite = i;
      if (isSync(calls[size_t(i)]) && calls[size_t(i)].file == partial) partialSynced = i;
    }
    const int folderSynced = find([&](const TracedCall& c) { return isSync(c) && c.file == traced; }, moved);
    const int joined = find([](const TracedCall& c) { return c.name == QLatin1String("write") && c.text == "joined\\n"; });
    ASSERT_GE(joined, 0);
    const QString note = calls[size_t(joined)].file;
    const int joinedSynced = find([&](const TracedCall& c) { return isSync(c) && c.file == note; }, joined);
    const int firstRemoval = find([&](const TracedCall& c) { return isUnlink(c) && isPage(c.file); }, moved);
    const int secondRemoval = find([&](const TracedCall& c) { return isUnlink(c) && isPage(c.file); }, firstRemoval + 1);
    const int noteRemoved = find([&](const TracedCall& c) { return isUnlink(c) && c.file == note; });
    // The order that a power cut cannot undo.
    EXPECT_GE(firstWrite, 0);
    EXPECT_LT(lastWrite, partialSynced);
    EXPECT_LT(partialSynced, moved);
    EXPECT_LT(moved, folderSynced);
    EXPECT_LT(folderSynced, joined);
    EXPECT_LT(joined, joinedSynced);
    EXPECT_LT(joinedSynced, firstRemoval);
    EXPECT_LT(firstRemoval, secondRemoval);
    for (size_t i = 0; i < calls.size(); ++i)
      if (isUnlink(calls[i]) && isPage(calls[i].file)) EXPECT_LT(int(i), noteRemoved);
    // Filing: the note, named only once its head is on the disk, and its folder; each page on the
    // disk under its name before the note's line of it is, and that line before the next page.
    const QString notes = QFileInfo(note).absolutePath();
    const int noteMade = find([&](const TracedCall& c) { return c.name.startsWith(QLatin1String("rename")) && c.to == note; });
    ASSERT_GE(noteMade, 0);
    const int headSynced = find([&](const TracedCall& c) { return isSync(c) && c.file == calls[size_t(noteMade)].file; });
    EXPECT_LT(headSynced, noteMade);
    const int notesSynced = find([&](const TracedCall& c) { return isSync(c) && c.file == notes; }, noteMade);
    EXPECT_GT(notesSynced, noteMade);
    int previous = -1;
    for (int k = 1; k <= kChildPages; ++k) {
      SCOPED_TRACE(k);
      const QString page = pagesFolder + QStringLiteral("/page-%1.tif").arg(k, 4, 10, QLatin1Char('0'));
      const int named = find([&](const TracedCall& c) { return c.name.startsWith(QLatin1String("rename")) && c.to == page; });
      ASSERT_GE(named, 0);
      int copySynced = -1;
      for (int i = 0; i < named; ++i)
        if (isSync(calls[size_t(i)]) && calls[size_t(i)].file == calls[size_t(named)].file) copySynced = i;
      const int folderSynced = find([&](const TracedCall& c) { return isSync(c) && c.file == pagesFolder; }, named);
      const int lined = find([&](const TracedCall& c) {
        return c.file == note && c.text.startsWith("page ") && c.text.contains(QFile::encodeName(page).toPercentEncoding("/"));
      });
      const int lineSynced = find([&](const TracedCall& c) { return isSync(c) && c.file == note; }, lined);
      EXPECT_LT(previous, copySynced);
      EXPECT_LT(copySynced, named);
      EXPECT_LT(named, folderSynced);
      EXPECT_LT(folderSynced, lined);
      EXPECT_LT(notesSynced, lined);
      EXPECT_LT(lined, lineSynced);
      previous = lineSynced;
    }
    EXPECT_LT(previous, firstWrite);
    if (::testing::Test::HasFailure()) return;

    const struct Stage {
      const char* name;
      int call;
      bool movedBefore;  // the joined file had taken the target's name
    } stages[] = {{"writing the joined file", firstWrite, false},
                  {"moving it over the target", moved, false},
                  {"syncing the target's folder", folderSynced, true},
                  {"noting that it stands", joined, true},
                  {"removing the first page", firstRemoval, true},
                  {"removing the second page", secondRemoval, true}};
    for (const Stage& stage : stages) {
      SCOPED_TRACE(std::string(ext) + ", killed " + stage.name);
      m_ui.Clear();
      const TracedCall& at = calls[size_t(stage.call)];
      int when = 0;  // strace counts the calls of each thread
      for (int i = 0; i <= stage.call; ++i)
        if (calls[size_t(i)].thread == at.thread && calls[size_t(i)].name == at.name) ++when;
      const QString run = place(QString::fromLatin1(stage.name).replace(u' ', u'-'));
      const QString out = run + QStringLiteral("/plan.") + QLatin1String(ext);
      EXPECT_NE(runChild(run, {QStringLiteral("-o"), QProcess::nullDevice(), QStringLiteral("-e"),
                               QStringLiteral("inject=%1:signal=KILL:when=%2").arg(at.name).arg(when)}),
                0);
      ASSERT_EQ(QFileInfo::exists(out), stage.movedBefore);
      ASSERT_TRUE(QFileInfo::exists(run + QStringLiteral("/MULTIPAGETMPplan")));

      // The next start.
      const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
      qputenv("XDG_DATA_HOME", QFile::encodeName(run + QStringLiteral("/data")));
      const CAbandonedJoin result = JoinAbandonedPages(true);
      const QStringList notesLeft = Notes();
      qputenv("XDG_DATA_HOME", dataHome);
      EXPECT_EQ(result.joined, stage.movedBefore ? QStringList{} : QStringList{out});
      EXPECT_TRUE(result.waiting.isEmpty());
      EXPECT_EQ(Shown(), QStringList{});
      EXPECT_EQ(xdw ? XdwPages(out) : GetImagePageCount(out), kChildPages);
      if (!xdw) {
        for (int k = 0; k < kChildPages; ++k) {
          RefPage got, sheet;
          ASSERT_TRUE(ReadRefTiff(out, k, got));
          ASSERT_TRUE(ReadRefTiff(run + QStringLiteral("/sheet%1.tif").arg(k + 1), 0, sheet));
          EXPECT_EQ(got.data, sheet.data) << "page " << k + 1;
        }
      }
      // Nothing of the join is left beside the target, hidden or not.
      EXPECT_EQ(QDir(run).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                (QStringList{QStringLiteral("data"), QFileInfo(out).fileName(), QStringLiteral("sheet1.tif"),
                             QStringLiteral("sheet2.tif"), QStringLiteral("sheet3.tif"), QStringLiteral("sheet4.tif")}));
      EXPECT_EQ(notesLeft, QStringList{});
    }
  }
}
