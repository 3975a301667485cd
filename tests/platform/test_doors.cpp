// The two doors: what the program may remove (only what it can prove it made, never through a
// link) and how a file takes its name (never over a name it must not take).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <unistd.h>

#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "testsupport.h"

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
