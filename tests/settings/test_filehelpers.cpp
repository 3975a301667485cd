#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/filehelpers.h"
#include "settings/sparsefile.h"
#include "filetouches.h"
#include "ordinaryuser.h"
#include "testsupport.h"

namespace {

struct CRecordingProgress : IProgressControl {
  int upper = -1;
  int pos = -1;
  int offsets = 0;
  void SetRange(int, int u) override { upper = u; }
  void SetPos(int p) override { pos = p; }
  void OffsetPos(int d) override { offsets += d; }
};

QStringList FilesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

}  // namespace

TEST(FileHelpers, SizesAndPresence) {
  const QString dir = MakeTestDir("sizes");
  WriteAll(dir + "/small.tif", QByteArray(1234, 'x'));
  // A file of exactly 4 GiB, with a hole, so that it takes no space.
  const QString big = dir + "/big.tif";
  const int fd = ::open(QFile::encodeName(big).constData(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4294967296LL), 0);
  ::close(fd);

  struct Case { QString path; quint64 size64; quint32 size32; int exists; };
  const Case cases[] = {
      {dir + "/small.tif", 1234, 1234, 1},
      {big, 4294967296ull, 4294967295u, 1},
      {dir + "/none.tif", 0, 0, 0},
      {dir, 0, 0, 1},
      {dir + "/*.tif", 0, 0, 1},
      {dir + "/*.pdf", 0, 0, 0},
      {dir + "/sm?ll.tif", 0, 0, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileSize64(c.path), c.size64) << c.path.toStdString();
    EXPECT_EQ(GetFileSize32(c.path), c.size32) << c.path.toStdString();
    EXPECT_EQ(FileExists(c.path), c.exists) << c.path.toStdString();
  }
}

TEST(FileHelpers, FreeSpaceAndWritability) {
  const QString dir = MakeTestDir("space");
  const quint64 free = GetFreeDiskSpace(dir);
  EXPECT_GT(free, 0u);
  // A folder still to be made, and a file still to be written, are measured on their volume.
  EXPECT_GT(GetFreeDiskSpace(dir + "/not/yet/made"), 0u);
  EXPECT_GT(GetFreeDiskSpace(dir + "/out.tif"), 0u);
  EXPECT_GT(GetTempFolderFreeSpace(), 0u);
  quint64 queried = 0;
  EXPECT_EQ(QueryDiskFreeSpace(dir + "/missing", &queried), 0);
  EXPECT_EQ(GetFreeDiskSpace(""), 0u);

  EXPECT_EQ(IsFolderWritable(dir), 1);
  EXPECT_TRUE(FilesIn(dir).isEmpty());  // the test file is gone again
  EXPECT_EQ(IsFolderWritable(dir + "/missing"), 0);
  WriteAll(dir + "/file", "x");
  EXPECT_EQ(IsFolderWritable(dir + "/file"), 0);
}

// The probe of writability leaves nothing in a folder the user may write but not list: the
// user's own 0300 one and another user's 0733 drop folder.
TEST(FileHelpers, TheWritabilityProbeLeavesNothingInAFolderTheUserMayNotList) {
  const char* const kDrops = "PELLARO6_DROP_FOLDERS";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString dir = MakeTestDir("probe-drop");
    const QString own = dir + "/own", shared = dir + "/shared";
    RunInDropFolders(QLatin1String(kDrops), own, shared, dir + "/home");
    for (const QString& folder : {own, shared})
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(' ').toStdString(), "");
    return;
  }
  for (const QString& folder : qEnvironmentVariable(kDrops).split(':'))
    for (int i = 0; i < 3; ++i) EXPECT_EQ(IsFolderWritable(folder), 1) << folder.toStdString();
}

TEST(FileHelpers, RunAndWaitGivesTheExitCodeOrFailure) {
  EXPECT_EQ(RunAndWait("/bin/sh", {"-c", "exit 4"}, 10000), 4);
  EXPECT_EQ(RunAndWait("/nonexistent/velmora", {}, 10000), -1);
  EXPECT_EQ(RunAndWait("/bin/sleep", {"30"}, 300), -1);  // killed at the time-out
}

TEST(FileHelpers, ResolvesSymbolicLinksAsShortcuts) {
  const QString dir = MakeTestDir("links");
  QDir().mkpath(dir + "/real");
  WriteAll(dir + "/real/plan.tif", "x");
  ASSERT_TRUE(QFile::link(dir + "/real", dir + "/alias"));
  ASSERT_EQ(::symlink("alias/plan.tif", QFile::encodeName(dir + "/plan.lnk").constData()), 0);
  ASSERT_EQ(::symlink("gone.tif", QFile::encodeName(dir + "/broken.lnk").constData()), 0);

  QString target = "stale";
  EXPECT_EQ(ResolveShortcut(&target, dir + "/plan.lnk", false), 0);
  EXPECT_EQ(target, dir + "/alias/plan.tif");
  EXPECT_EQ(ResolveShortcut(&target, dir + "/plan.lnk", true), 0);
  EXPECT_EQ(target, QFileInfo(dir + "/real/plan.tif").canonicalFilePath());
  EXPECT_EQ(ResolveShortcut(&target, dir + "/broken.lnk", true), kShortcutNotResolved);
  EXPECT_TRUE(target.isEmpty());
  EXPECT_EQ(ResolveShortcut(&target, dir + "/real/plan.tif", false), kShortcutNotResolved);
}

TEST(FileHelpers, ListsFilesAndNumbersTemplates) {
  const QString dir = MakeTestDir("list");
  for (const char* name : {"b.TIF", "a.tif", "c.tiff", ".hidden.tif", "0001.tpl", "0005.tpl", "0007.TPL", "12.tpl"})
    WriteAll(dir + "/" + name, "x");
  QDir().mkpath(dir + "/folder.tif");

  QStringList list{"kept"};
  EXPECT_EQ(ListFilesWithExtension(list, dir + "/", "tif"), 1);
  EXPECT_EQ(list, QStringList({"kept", dir + "/a.tif", dir + "/b.TIF"}));
  QStringList none;
  EXPECT_EQ(ListFilesWithExtension(none, dir + "/missing", "tif"), 1);
  EXPECT_TRUE(none.isEmpty());

  EXPECT_EQ(GetNextTemplateName(dir), "0006.tpl");
  EXPECT_EQ(GetNextTemplateName(dir + "/missing"), "0001.tpl");
  WriteAll(dir + "/9999.tpl", "x");
  EXPECT_EQ(GetNextTemplateName(dir + "/"), "10000.tpl");
  WriteAll(dir + "/10000.tpl", "x");
  EXPECT_EQ(GetNextTemplateName(dir + "/"), "10001.tpl");
  // Numbers of any width count; the answer never names something that is there.
  WriteAll(dir + "/999999999.tpl", "x");
  WriteAll(dir + "/1000000000.tpl", "x");
  EXPECT_EQ(GetNextTemplateName(dir), "1000000001.tpl");
  WriteAll(dir + "/99999999999999999999999.tpl", "x");
  EXPECT_EQ(GetNextTemplateName(dir), "100000000000000000000000.tpl");
  QDir().mkpath(dir + "/100000000000000000000000.tpl");
  EXPECT_EQ(GetNextTemplateName(dir), "100000000000000000000001.tpl");
}

// Names that are no valid UTF-8 are skipped by Qt's listings; they are found by their bytes.
TEST(FileHelpers, ListsFilesWhoseNamesAreNoValidText) {
  const QString dir = MakeTestDir("undecodable");
  const QByteArray base = QFile::encodeName(dir) + '/';
  const QByteArray sjis("\x90\x7D\x96\xCA");  // 図面 in code page 932
  for (const QByteArray& name : {sjis + ".tif", sjis + ".PDF", sjis + ".txt", "." + sjis + ".tif"}) {
    const int fd = ::open((base + name).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkdir((base + sjis + "dir.tif").constData(), 0755), 0);
  WriteAll(dir + "/plain.tif", "x");
  EXPECT_EQ(ListFilesWithUndecodableNames(dir, {"tif", "pdf"}), (QList<QByteArray>{sjis + ".PDF", sjis + ".tif"}));
  EXPECT_TRUE(ListFilesWithUndecodableNames(dir + "/missing", {"tif"}).isEmpty());
}

TEST(FileHelpers, FormatBoundedRefusesWhatDoesNotFit) {
  char buffer[kFormatBoundedSize];
  EXPECT_TRUE(FormatBounded(buffer, "%s\\%04d", "dir", 7));
  EXPECT_STREQ(buffer, "dir\\0007");
  const std::string fits(519, 'a');
  EXPECT_TRUE(FormatBounded(buffer, "%s", fits.c_str()));
  const std::string tooLong(520, 'a');
  EXPECT_FALSE(FormatBounded(buffer, "%s", tooLong.c_str()));
  EXPECT_STREQ(buffer, "");
}

TEST(CopyFile, CopiesSmallFilesInOnePieceAndLargeOnesInChunks) {
  const QString dir = MakeTestDir("copy");
  CScriptedUIServices ui;
  SetUIServices(&ui);
  struct Case { qint64 size; bool chunked; };
  for (const Case c : {Case{10 * 1024 * 1024, false}, Case{10 * 1024 * 1024 + 1, true}}) {
    ui.Clear();
    QByteArray bytes(c.size, '\0');
    for (qint64 i = 0; i < c.size; i += 4096) bytes[i] = static_cast<char>(i / 4096);
    WriteAll(dir + "/src.tif", bytes);
    WriteAll(dir + "/dst.tif", "old");
    QFile source(dir + "/src.tif");
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    CRecordingProgress progress;
    EXPECT_EQ(CopyFileWithProgress(source, &progress, dir + "/dst.tif", true), 1);
    EXPECT_TRUE(ReadAll(dir + "/dst.tif") == bytes) << c.size;
    EXPECT_EQ(progress.pos, 0);
    if (c.chunked) {
      EXPECT_EQ(progress.upper, 10240);
      EXPECT_EQ(progress.offsets, 10240);
      EXPECT_EQ(ui.StatusTexts(), QStringList({LoadStringRes(207), ""}));
      EXPECT_EQ(ui.LastProgressRange(), -1);  // the progress pane is gone again
    } else {
      EXPECT_EQ(progress.upper, -1);
      EXPECT_TRUE(ui.StatusTexts().isEmpty());
    }
    EXPECT_EQ(FilesIn(dir), QStringList({"dst.tif", "src.tif"}));
  }
  SetUIServices(nullptr);

  // A source this opens itself; a missing source.
  QFile closed(dir + "/src.tif");
  EXPECT_EQ(CopyFileWithProgress(closed, nullptr, dir + "/again.tif", false), 1);
  QFile missing(dir + "/missing.tif");
  EXPECT_EQ(CopyFileWithProgress(missing, nullptr, dir + "/x.tif", false), 0);
  EXPECT_FALSE(QFile::exists(dir + "/x.tif"));

  // A pipe at the source's name is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe.tif").constData(), 0600), 0);
  QFile pipe(dir + "/pipe.tif");
  ::alarm(30);  // a copy that waits on the pipe ends the test
  EXPECT_EQ(CopyFileWithProgress(pipe, nullptr, dir + "/y.tif", false), 0);
  ::alarm(0);
  EXPECT_FALSE(QFile::exists(dir + "/y.tif"));
}

TEST(CopyFile, AFailureHalfWayLeavesTheOldDestinationIntact) {
  const QString dir = MakeTestDir("copyfail");
  WriteAll(dir + "/src.tif", QByteArray(64 * 1024, 'n'));
  WriteAll(dir + "/dst.tif", "the good old file");
  QFile source(dir + "/src.tif");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  CAtomicFile::SetFaultAfterBytesForTests(1000);  // every attempt fails while writing
  const int result = CopyFileWithProgress(source, nullptr, dir + "/dst.tif", false);
  CAtomicFile::SetFaultAfterBytesForTests(-1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadAll(dir + "/dst.tif"), QByteArray("the good old file"));
  EXPECT_EQ(FilesIn(dir), QStringList({"dst.tif", "src.tif"}));  // no partial copies left
}

TEST(DeleteFolderTree, DeletesBelowTheFolderAndNeverFollowsALinkOut) {
  const QString root = MakeTestDir("tree");
  const QString outside = root + "/outside";
  QDir().mkpath(outside + "/keep");
  WriteAll(outside + "/keep/precious.tif", "x");
  const QString tree = root + "/work";
  QDir().mkpath(tree + "/a/b");
  RecordMade(tree);  // made by the program, as the editor's work folder is
  WriteAll(tree + "/a/b/page.tif", "x");
  WriteAll(tree + "/top.tif", "x");
  WriteAll(tree + "/.hidden", "x");
  ASSERT_TRUE(QFile::link(outside, tree + "/a/link-to-outside"));
  ASSERT_TRUE(QFile::link(outside + "/keep/precious.tif", tree + "/file-link"));

  EXPECT_NE(DeleteFolderTree(tree + "/"), 0);
  EXPECT_TRUE(QDir(tree).exists());
  EXPECT_TRUE(QDir(tree).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(QFile::exists(outside + "/keep/precious.tif"));

  EXPECT_EQ(DeleteFolderTree(tree), 0);  // empty now
  EXPECT_EQ(DeleteFolderTree(root + "/missing"), 0);
  // A folder that is itself a link is not entered.
  ASSERT_TRUE(QFile::link(outside, root + "/work-link"));
  EXPECT_EQ(DeleteFolderTree(root + "/work-link"), 0);
  EXPECT_TRUE(QFile::exists(outside + "/keep/precious.tif"));
  // A folder the program did not make keeps what is in it.
  EXPECT_NE(DeleteFolderTree(outside), 0);
  EXPECT_TRUE(QFile::exists(outside + "/keep/precious.tif"));
}

TEST(SparseFile, ReservesRealSpaceUntilClosed) {
  const QString dir = MakeTestDir("reserve");
  const QString path = dir + "/page-0001.tif.dat";
  constexpr qint64 kSize = 8 * 1024 * 1024;
  // A file of that name the program did not make is not replaced: the reservation is refused.
  WriteAll(path, "someone's file of that name");
  {
    CSparseFile refused;
    EXPECT_EQ(refused.Reserve(path, kSize), 0);
    EXPECT_EQ(ReadAll(path), QByteArray("someone's file of that name"));
  }
  ASSERT_TRUE(QFile::remove(path));
  // One the program left there itself gives way to the new one.
  WriteAll(path, "an older reservation");
  RecordMade(path);
  {
    CSparseFile reserve;
    ASSERT_EQ(reserve.Reserve(path, kSize), 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_GE(static_cast<qint64>(st.st_blocks) * 512, kSize);  // allocated, not a hole

    CSparseFile moved = std::move(reserve);
    EXPECT_FALSE(reserve.IsReserved());
    EXPECT_TRUE(moved.IsReserved());
    EXPECT_TRUE(QFile::exists(path));
  }
  EXPECT_FALSE(QFile::exists(path));  // closing removed it

  CSparseFile tooBig;
  EXPECT_EQ(tooBig.Reserve(dir + "/huge.dat", qint64(1) << 60), 0);
  EXPECT_FALSE(tooBig.IsReserved());
  EXPECT_FALSE(QFile::exists(dir + "/huge.dat"));
  EXPECT_EQ(tooBig.Reserve(dir + "/missing/x.dat", 10), 0);

  // A file put in its place meanwhile is not the reservation's to delete.
  CSparseFile replaced;
  ASSERT_EQ(replaced.Reserve(dir + "/r.dat", 10), 1);
  QFile::remove(dir + "/r.dat");
  WriteAll(dir + "/r.dat", "someone else's");
  replaced.Close();
  EXPECT_EQ(ReadAll(dir + "/r.dat"), QByteArray("someone else's"));
}

// Reservations lie in a folder that sync and backup tools go through: what they do to a file's
// attributes leaves it the reservation's, while a file of another writer on its inode, of its
// size, is still not.
TEST(SparseFile, IsKnownByTheFileMadeWhateverIsDoneToItsAttributes) {
  const QString dir = MakeTestDir("reserveidentity");
  const QString path = dir + "/page-0001.tif.dat";
  constexpr qint64 kSize = 4096;
  for (const auto& [what, touch] : kHarmlessTouches) {
    SCOPED_TRACE(what);
    CSparseFile reserve;
    ASSERT_EQ(reserve.Reserve(path, kSize), 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    WaitPastChange(st);
    ASSERT_TRUE(touch(path));
    reserve.Close();
    EXPECT_FALSE(QFile::exists(path));
  }

  CSparseFile reserve;
  ASSERT_EQ(reserve.Reserve(path, kSize), 1);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  WaitPastChange(st);
  const QByteArray other(kSize, 'o');
  WriteAnewOnItsInode(path, other);
  reserve.Close();
  EXPECT_EQ(ReadAll(path), other);
}
