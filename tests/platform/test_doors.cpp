// The two doors: what the program may remove (only what it can prove it made, never through a
// link) and how a file takes its name (never over a name it must not take).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
}
