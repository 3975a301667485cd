// The two doors: what the program may remove (only what it can prove it made, never through a
// link) and how a file takes its name (never over a name it must not take).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "endedrun.h"
#include "otherprocesshold.h"
#include "resourcelimits.h"
#include "testsupport.h"
#include "tracedcalls.h"

namespace {

bool Exists(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

}  // namespace

TEST(RemoveMade, RemovesOnlyWhatThisProgramMadeAndFollowsNoLink) {
  const QString dir = MakeTestDir(QStringLiteral("removemade"));
  const QString users = dir + QStringLiteral("/users");
  ASSERT_TRUE(QDir().mkpath(users));
  ASSERT_TRUE(WriteAll(users + QStringLiteral("/notes.txt"), "the user's"));

  // A file the program made, and one of the user's of the very same shape beside it.
  const QString made = CreateUniqueFile(dir, QStringLiteral("qz6"), QStringLiteral(".tif"));
  ASSERT_FALSE(made.isEmpty());
  const QString lookalike = dir + QStringLiteral("/qz6abc123.tif");
  ASSERT_TRUE(WriteAll(lookalike, "user"));
  EXPECT_TRUE(RemoveMade(made));
  EXPECT_FALSE(Exists(made));
  EXPECT_FALSE(RemoveMade(lookalike));
  EXPECT_EQ(ReadAll(lookalike), QByteArray("user"));
  // Gone already: nothing of the program's is left there.
  EXPECT_TRUE(RemoveMade(made));

  // A name the program made that someone replaced by a link to the user's folder: the link is
  // not the program's and the folder behind it is not touched.
  const QString taken = CreateUniqueFile(dir, QStringLiteral("btemp"), QStringLiteral(".tmp"));
  ASSERT_FALSE(taken.isEmpty());
  ASSERT_EQ(::unlink(QFile::encodeName(taken).constData()), 0);
  ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), QFile::encodeName(taken).constData()), 0);
  EXPECT_FALSE(RemoveMade(taken));
  EXPECT_TRUE(QFileInfo(taken).isSymLink());
  EXPECT_EQ(ReadAll(users + QStringLiteral("/notes.txt")), QByteArray("the user's"));

  // A folder the program made goes with what is in it; a link in it goes as a link.
  auto held = CHeldFolder::Make(dir, QStringLiteral(".cv-"));
  ASSERT_TRUE(held);
  const QString staging = held->Path();
  ASSERT_TRUE(WriteAll(staging + QStringLiteral("/page.tif"), "work"));
  ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/sub")));
  ASSERT_TRUE(WriteAll(staging + QStringLiteral("/sub/part"), "work"));
  ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), QFile::encodeName(staging + QStringLiteral("/out")).constData()), 0);
  // Inside it, one item at a time too.
  EXPECT_TRUE(RemoveMade(staging + QStringLiteral("/sub/part")));
  EXPECT_FALSE(Exists(staging + QStringLiteral("/sub/part")));
  // Not through a link inside it.
  EXPECT_FALSE(RemoveMade(staging + QStringLiteral("/out/notes.txt")));
  EXPECT_TRUE(RemoveMade(staging));
  EXPECT_FALSE(Exists(staging));
  EXPECT_EQ(ReadAll(users + QStringLiteral("/notes.txt")), QByteArray("the user's"));

  // A user's folder of a staging folder's shape is never the program's.
  const QString usersStaging = dir + QStringLiteral("/.cv-a1b2c3");
  ASSERT_TRUE(QDir().mkpath(usersStaging));
  ASSERT_TRUE(WriteAll(usersStaging + QStringLiteral("/scan.tif"), "user"));
  EXPECT_FALSE(RemoveMade(usersStaging));
  EXPECT_EQ(ReadAll(usersStaging + QStringLiteral("/scan.tif")), QByteArray("user"));
}

TEST(PublishFile, GivesANameOnlyAsAskedAndAFilePublishedIsNoLongerTheProgramsToRemove) {
  const QString dir = MakeTestDir(QStringLiteral("publish"));
  const QString target = dir + QStringLiteral("/out.pdf");
  ASSERT_TRUE(WriteAll(target, "old"));

  const QString temp = CreateUniqueFile(dir, QStringLiteral(".out.pdf."), QStringLiteral(".tmp"));
  ASSERT_TRUE(WriteAll(temp, "new"));
  EXPECT_FALSE(PublishFile(temp, target, PublishHow::NoReplace));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(PublishFile(temp, target, PublishHow::Link));
  EXPECT_EQ(ReadAll(target), QByteArray("old"));
  ASSERT_TRUE(PublishFile(temp, target, PublishHow::Replace));
  EXPECT_EQ(ReadAll(target), QByteArray("new"));
  EXPECT_FALSE(Exists(temp));
  // The output is the user's now: a clean-up that still knows the temporary name removes nothing.
  EXPECT_FALSE(RemoveMade(target));
  EXPECT_TRUE(RemoveMade(temp));
  EXPECT_EQ(ReadAll(target), QByteArray("new"));

  // A move within the program's own work keeps its record.
  const QString scratch = CreateUniqueFile(dir, QStringLiteral("w"), QStringLiteral(".tif"));
  const QString moved = dir + QStringLiteral("/moved.tif");
  ASSERT_TRUE(PublishFile(scratch, moved, PublishHow::NoReplace, PublishDurability::Scratch));
  EXPECT_TRUE(RemoveMade(moved));
  EXPECT_FALSE(Exists(moved));

  // A symbolic link takes only a free name, and stands for the file it names.
  const QString link = dir + QStringLiteral("/link.pdf");
  ASSERT_TRUE(PublishFile(target, link, PublishHow::SymbolicLink, PublishDurability::Scratch));
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
  EXPECT_FALSE(PublishFile(dir + QStringLiteral("/other.pdf"), link, PublishHow::SymbolicLink));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
}

// The build's check finds a name given around the door: a copy of the tree's check with one
// more source file that renames, links or makes a symbolic link by itself fails and names
// that file and line; without it the same copy passes.
TEST(PublishFile, TheBuildCheckNamesARenameOrLinkAroundTheDoor) {
  const QString source = QString::fromLocal8Bit(qgetenv("PELLARO6_SOURCE_DIR"));
  ASSERT_FALSE(source.isEmpty());
  const QString tree = MakeTestDir(QStringLiteral("doorcheck"));
  ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/scripts")));
  ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/scan")));
  ASSERT_TRUE(QFile::copy(source + QStringLiteral("/scripts/check-doors.sh"), tree + QStringLiteral("/scripts/check-doors.sh")));
  auto check = [&](QString* out) {
    QProcess p;
    p.setWorkingDirectory(tree);
    p.start(QStringLiteral("bash"), {tree + QStringLiteral("/scripts/check-doors.sh")});
    EXPECT_TRUE(p.waitForFinished(60000));
    *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  const QByteArray fair = "#include \"platform/publish.h\"\nbool Save(const QString& a, const QString& b) {\n"
                          "  return PublishFile(a, b, PublishHow::Replace);  // not ::rename(a, b)\n}\n";
  ASSERT_TRUE(WriteAll(tree + QStringLiteral("/scan/output.cpp"), fair));
  QString out;
  EXPECT_EQ(check(&out), 0) << out.toStdString();
  const struct {
    const char* line;
  } bypasses[] = {{"  ::rename(a.constData(), b.constData());"},
                  {"  std::rename(a.constData(), b.constData());"},
                  {"  QFile::rename(from, to);"},
                  {"  renameat2(AT_FDCWD, a, AT_FDCWD, b, 0);"},
                  {"  ::link(a.constData(), b.constData());"},
                  {"  ::symlink(a.constData(), b.constData());"}};
  for (const auto& bypass : bypasses) {
    SCOPED_TRACE(bypass.line);
    ASSERT_TRUE(WriteAll(tree + QStringLiteral("/scan/output.cpp"), fair + "void Move() {\n" + bypass.line + "\n}\n"));
    EXPECT_EQ(check(&out), 1);
    EXPECT_TRUE(out.contains(QStringLiteral("scan/output.cpp:6:"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("give names through PublishFile"))) << out.toStdString();
  }
}

// What an ended run recorded for later starts goes at the next start only while its name still
// leads to the very object it made (a folder also holding its mark) and no living process
// holds it; everything else of the same names stays byte for byte, and no link is followed.
TEST(RemoveMade, AStartRemovesWhatEndedRunsRecordedAndNothingElse) {
  const QString dir = MakeTestDir(QStringLiteral("ledger"));
  const QString ledgers = dir + QStringLiteral("/data/made");
  const QString users = dir + QStringLiteral("/users");
  ASSERT_TRUE(QDir().mkpath(users));
  ASSERT_TRUE(WriteAll(users + QStringLiteral("/notes.txt"), "the user's"));
  SetMadeLedgerFolder(ledgers);

  // Each case: what an ended run made and recorded, what happened to it after the run ended,
  // and whether the start removes what stands at the name.
  enum After { Nothing, ReplacedByUsersFile, ReplacedByLink, MarkChanged, Published, HeldByAnother };
  const struct Case {
    const char* what;
    bool folder;
    After after;
    bool goes;
  } cases[] = {
      {"a temporary beside a user's file", false, Nothing, true},
      {"a staging folder with files", true, Nothing, true},
      {"a temporary the user then put a file of his own at", false, ReplacedByUsersFile, false},
      {"a staging folder the user then put a folder of his own at", true, ReplacedByUsersFile, false},
      {"a temporary then replaced by a link to the user's folder", false, ReplacedByLink, false},
      {"a staging folder then replaced by a link to the user's folder", true, ReplacedByLink, false},
      {"a staging folder whose mark is not the one recorded", true, MarkChanged, false},
      {"a temporary that took a name the user keeps", false, Published, false},
      {"a staging folder another living process holds", true, HeldByAnother, false},
  };
  struct Made {
    QString path;
    QByteArray content;
  };
  std::vector<Made> made;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = InEndedRun(ledgers, [&] {
      QString p;
      if (c.folder) {
        auto held = CHeldFolder::Make(dir, QStringLiteral(".cv-"), true);
        if (!held) return QString();
        p = held->Path();
        WriteAll(p + QStringLiteral("/page.tif"), "work");
      } else {
        p = CreateUniqueFile(dir, QStringLiteral(".plan.tif."), QStringLiteral(".tmp"));
        RecordMadeForLaterStarts(p);
        WriteAll(p, "work");
        if (c.after == Published && !PublishFile(p, p + QStringLiteral(".kept"), PublishHow::NoReplace)) return QString();
      }
      return p;
    });
    ASSERT_FALSE(path.isEmpty());
    const QByteArray native = QFile::encodeName(path);
    QString at = c.after == Published ? path + QStringLiteral(".kept") : path;
    QByteArray content = c.after == Published ? QByteArray("work") : QByteArray();
    switch (c.after) {
      case ReplacedByUsersFile:
        ASSERT_TRUE(c.folder ? QDir(path).removeRecursively() : QFile::remove(path));
        if (c.folder) {
          ASSERT_TRUE(QDir().mkpath(path));
          at = path + QStringLiteral("/scan.tif");
        }
        content = "the user's own";
        ASSERT_TRUE(WriteAll(at, content));
        break;
      case ReplacedByLink:
        ASSERT_TRUE(c.folder ? QDir(path).removeRecursively() : QFile::remove(path));
        ASSERT_EQ(::symlink(QFile::encodeName(users).constData(), native.constData()), 0);
        at = path + QStringLiteral("/notes.txt");
        content = "the user's";
        break;
      case MarkChanged: {
        const QStringList marks = QDir(path).entryList({QLatin1String(kMadeMarkName) + u'*'}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(marks.size(), 1);
        ASSERT_TRUE(QFile::remove(path + u'/' + marks.front()));
        ASSERT_TRUE(WriteAll(path + u'/' + QLatin1String(kMadeMarkName) + QStringLiteral("-0123456789abcdef0123456789abcdef"), ""));
        at = path + QStringLiteral("/page.tif");
        content = "work";
        break;
      }
      case HeldByAnother: at = path + QStringLiteral("/page.tif"); content = "work"; break;
      case Nothing: case Published: break;
    }
    made.push_back({c.goes ? path : at, content});
  }
  // A ledger with a second name (a link to the user's file) is never read, nor one behind a link.
  ASSERT_TRUE(QFile::link(users + QStringLiteral("/notes.txt"), ledgers + QStringLiteral("/ledger-link")));
  const QByteArray forged = "made 0 0 0 0 0 - " + QFile::encodeName(users + QStringLiteral("/notes.txt")) + '\n';
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/forged"), forged));
  ASSERT_EQ(::link(QFile::encodeName(dir + QStringLiteral("/forged")).constData(),
                   QFile::encodeName(ledgers + QStringLiteral("/ledger-hard")).constData()), 0);
  // This process's own records stay while it lives.
  const QString own = CreateUniqueFile(dir, QStringLiteral(".own."), QStringLiteral(".tmp"));
  RecordMadeForLaterStarts(own);

  std::unique_ptr<COtherProcessHold> hold;
  for (size_t i = 0; i < made.size(); ++i)
    if (cases[i].after == HeldByAnother) {
      hold = std::make_unique<COtherProcessHold>(QFileInfo(made[i].path).path());
      ASSERT_TRUE(hold->Held());
    }
  RemoveLeftoversOfEndedRuns();
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (cases[i].goes)
      EXPECT_FALSE(Exists(made[i].path));
    else
      EXPECT_EQ(ReadAll(made[i].path), made[i].content);
  }
  EXPECT_TRUE(Exists(own));
  EXPECT_EQ(ReadAll(users + QStringLiteral("/notes.txt")), QByteArray("the user's"));
  EXPECT_EQ(ReadAll(dir + QStringLiteral("/forged")), forged);

  // Once nobody holds the folder any more, the next start removes it, and with it the last
  // ledger of the ended runs: only this process's own and the two that are none are left.
  hold.reset();
  RemoveLeftoversOfEndedRuns();
  for (size_t i = 0; i < made.size(); ++i)
    if (cases[i].after == HeldByAnother) EXPECT_FALSE(Exists(QFileInfo(made[i].path).path()));
  EXPECT_EQ(QDir(ledgers).entryList(QDir::Files | QDir::System).size(), 3);
  EXPECT_TRUE(RemoveMade(own));
}

// A ledger a kill cut in the middle of a line: the whole lines are read, the cut one is not.
TEST(RemoveMade, AStartReadsNoLineAKillCutShort) {
  const QString dir = MakeTestDir(QStringLiteral("ledger-torn"));
  const QString ledgers = dir + QStringLiteral("/made");
  SetMadeLedgerFolder(ledgers);
  QStringList made;
  ASSERT_FALSE(InEndedRun(ledgers, [&] {
    for (int i = 0; i < 2; ++i) {
      const QString p = CreateUniqueFile(dir, QStringLiteral(".t."), QStringLiteral(".tmp"));
      RecordMadeForLaterStarts(p);
      made << p;
    }
    return made.join(u'\n');
  }).isEmpty());
  made = QDir(dir).entryList({QStringLiteral(".t.*")}, QDir::Files | QDir::Hidden);
  ASSERT_EQ(made.size(), 2);
  const QStringList ledgerNames = QDir(ledgers).entryList(QDir::Files);
  ASSERT_EQ(ledgerNames.size(), 1);
  const QString ledger = ledgers + u'/' + ledgerNames.front();
  QByteArray text = ReadAll(ledger);
  text.chop(1);  // the last line loses its end
  ASSERT_TRUE(WriteAll(ledger, text));
  RemoveLeftoversOfEndedRuns();
  const QStringList left = QDir(dir).entryList({QStringLiteral(".t.*")}, QDir::Files | QDir::Hidden);
  EXPECT_EQ(left.size(), 1);
  EXPECT_FALSE(Exists(ledger));
}

namespace {
QStringList Listing(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
QByteArray Pattern(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4099) & 0xFF);
  return bytes;
}
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(FileSystemName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}
const QString kCopyChild = QStringLiteral("CopyFile.ChildRun");
}  // namespace

// A copy takes its name only whole, and only a name it may take: a failed one leaves the name
// as it was and nothing of itself beside it. The copy gets an ordinary write's mode, a replaced
// file keeps its own; a Scratch copy stays the program's to remove, a Durable one is the user's.
TEST(CopyFile, TakesTheNameOnlyWhenWholeAndOnlyAsAsked) {
  const QString dir = MakeTestDir(QStringLiteral("copyfile"));
  const QString source = dir + QStringLiteral("/page.tif");
  const QByteArray bytes = Pattern(3 << 20);
  ASSERT_TRUE(WriteAll(source, bytes));
  ASSERT_EQ(::chmod(FileSystemName(source).constData(), 0600), 0);
  const mode_t mask = ::umask(022);

  const QString copy = dir + QStringLiteral("/copy.tif");
  ASSERT_TRUE(CopyFile(source, copy));
  EXPECT_EQ(ReadAll(copy), bytes);
  EXPECT_EQ(ModeOf(copy), mode_t(0644));
  EXPECT_EQ(Listing(dir), (QStringList{QStringLiteral("copy.tif"), QStringLiteral("page.tif")}));
  EXPECT_FALSE(RemoveMade(copy)) << "a Durable copy is the user's";

  const QString users = dir + QStringLiteral("/users.tif");
  ASSERT_TRUE(WriteAll(users, "the user's file"));
  ASSERT_EQ(::chmod(FileSystemName(users).constData(), 0640), 0);
  const QStringList before = Listing(dir);
  ASSERT_EQ(::mkfifo(FileSystemName(dir + QStringLiteral("/pipe")).constData(), 0600), 0);
  const QStringList withPipe = Listing(dir);
  struct Refused {
    const char* what;
    QString from, to;
    PublishHow how;
    int error;
  } refused[] = {
      {"a taken name", source, users, PublishHow::NoReplace, EEXIST},
      {"a missing source", dir + QStringLiteral("/none.tif"), dir + QStringLiteral("/new.tif"), PublishHow::NoReplace, ENOENT},
      {"a folder", dir, dir + QStringLiteral("/new.tif"), PublishHow::NoReplace, EISDIR},
      {"a pipe (never waited on)", dir + QStringLiteral("/pipe"), users, PublishHow::Replace, EINVAL},
      {"a second name", source, dir + QStringLiteral("/new.tif"), PublishHow::Link, EINVAL},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    errno = 0;
    EXPECT_FALSE(CopyFile(r.from, r.to, r.how));
    EXPECT_EQ(errno, r.error);
    EXPECT_EQ(ReadAll(users), QByteArray("the user's file"));
    EXPECT_EQ(Listing(dir), withPipe);
  }
  RemoveAtUsersWord(dir + QStringLiteral("/pipe"));
  {
    // A full volume half-way through: the old file stays, and nothing of the copy.
    CScopedFileSizeLimit full(1 << 20);
    EXPECT_FALSE(CopyFile(source, users, PublishHow::Replace));
  }
  EXPECT_EQ(ReadAll(users), QByteArray("the user's file"));
  EXPECT_EQ(Listing(dir), before);

  ASSERT_TRUE(CopyFile(source, users, PublishHow::Replace));
  EXPECT_EQ(ReadAll(users), bytes);
  EXPECT_EQ(ModeOf(users), mode_t(0640));
  EXPECT_EQ(Listing(dir), before);

  const QString scratch = dir + QStringLiteral("/scratch.tif");
  ASSERT_TRUE(CopyFile(source, scratch, PublishHow::NoReplace, PublishDurability::Scratch));
  EXPECT_EQ(ReadAll(scratch), bytes);
  EXPECT_TRUE(RemoveMade(scratch));
  EXPECT_FALSE(Exists(scratch));
  ::umask(mask);
}

// The child run of the test below: copies "source" to "copy" and then writes "copied".
TEST(CopyFile, ChildRun) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "the child run of the test below, started by it";
  ASSERT_TRUE(CopyFile(folder + QStringLiteral("/source"), folder + QStringLiteral("/copy")));
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/copied"), "copied"));
}

// What a copy names lasts through a power cut: its bytes are on the disk before it takes the
// name, and the name is on the disk before the copy returns (traced under strace).
TEST(CopyFile, TheBytesAreOnTheDiskBeforeTheNameAndTheNameBeforeItReturns) {
  const QString folder = MakeTestDir(QStringLiteral("copyfile-traced"));
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/source"), Pattern(1 << 20)));
  const std::vector<TracedCall> calls = TraceChildTest(kCopyChild, folder);
  ASSERT_FALSE(calls.empty());
  const QString copy = folder + QStringLiteral("/copy"), copied = folder + QStringLiteral("/copied");
  EXPECT_EQ(ReadAll(copy), Pattern(1 << 20));
  EXPECT_EQ(ReplacementOutOfOrder(calls, copy, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == copied; })
                .join(u'\n')
                .toStdString(),
            "");
  EXPECT_EQ(FirstCall(calls, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == copy; }), -1)
      << "nothing is written under the name";
}
