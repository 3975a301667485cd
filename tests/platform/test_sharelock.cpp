#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <unistd.h>

#include "platform/sharelock.h"
#include "otherprocesshold.h"
#include "testsupport.h"

TEST(ShareLock, OneOwnerAtATimeInsideTheProcessWhateverThePathSpelling) {
  const QString dir = MakeTestDir(QStringLiteral("sharelock1"));
  const QString path = dir + QStringLiteral("/job.prm");
  const QString link = dir + QStringLiteral("/other-name.prm");
  ASSERT_TRUE(WriteAll(path, "x"));
  ASSERT_TRUE(QFile::link(path, link));

  CShareLock first;
  ASSERT_TRUE(first.Acquire(path));
  CShareLock second;
  EXPECT_FALSE(second.Acquire(path));
  EXPECT_FALSE(second.Acquire(dir + QStringLiteral("/./job.prm")));
  EXPECT_FALSE(second.Acquire(link));
  EXPECT_FALSE(second.IsHeld());
  EXPECT_TRUE(CShareLock::IsInUse(path));

  // A moved hold is still the one hold; releasing it frees the file.
  CShareLock moved(std::move(first));
  EXPECT_FALSE(first.IsHeld());
  EXPECT_FALSE(second.Acquire(path));
  moved.Release();
  EXPECT_FALSE(CShareLock::IsInUse(path));
  EXPECT_TRUE(second.Acquire(path));
}

TEST(ShareLock, HoldsAreSeenAcrossProcessesBothWays) {
  const QString path = MakeTestDir(QStringLiteral("sharelock2")) + QStringLiteral("/set.csv");
  ASSERT_TRUE(WriteAll(path, "x"));
  {
    CShareLock hold;
    ASSERT_TRUE(hold.Acquire(path));
    EXPECT_FALSE(OtherProcessCanLock(path));
  }
  EXPECT_TRUE(OtherProcessCanLock(path));

  // Another process holds it: neither a hold nor the in-use test gets past it. The holder
  // keeps the lock until its input is closed.
  QProcess holder;
  holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), path, QStringLiteral("cat")});
  ASSERT_TRUE(holder.waitForStarted(10000));
  EXPECT_TRUE(WaitUntil([&path] { return CShareLock::IsInUse(path); }, 60000));
  CShareLock mine;
  EXPECT_FALSE(mine.Acquire(path));
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(10000));
  EXPECT_TRUE(mine.Acquire(path));
}

TEST(ShareLock, MissingFileIsNeitherHeldNorInUse) {
  const QString path = MakeTestDir(QStringLiteral("sharelock3")) + QStringLiteral("/none");
  CShareLock hold;
  EXPECT_FALSE(hold.Acquire(path));
  EXPECT_FALSE(CShareLock::IsInUse(path));
}

// A holder reading the file it holds is no use by another owner; every other hold still is:
// another owner in this process (a hold on some other file is not a hold on this one), and
// another process once the holder has let go.
TEST(ShareLock, TheHoldersOwnHoldIsNoUseButEveryOtherHoldIs) {
  const QString dir = MakeTestDir(QStringLiteral("sharelock4"));
  const QString path = dir + QStringLiteral("/plan.xdw");
  const QString other = dir + QStringLiteral("/other.xdw");
  const QString link = dir + QStringLiteral("/alias.xdw");
  ASSERT_TRUE(WriteAll(path, "x"));
  ASSERT_TRUE(WriteAll(other, "y"));
  ASSERT_TRUE(QFile::link(path, link));

  CShareLock mine, elsewhere, none;
  ASSERT_TRUE(mine.Acquire(path));
  ASSERT_TRUE(elsewhere.Acquire(other));
  EXPECT_TRUE(mine.Covers(path));
  EXPECT_TRUE(mine.Covers(link));
  EXPECT_FALSE(mine.Covers(other));
  EXPECT_FALSE(none.Covers(path));

  EXPECT_FALSE(CShareLock::IsInUse(path, &mine));
  EXPECT_FALSE(CShareLock::IsInUse(link, &mine));  // any spelling of the held file
  EXPECT_TRUE(CShareLock::IsInUse(path));
  EXPECT_TRUE(CShareLock::IsInUse(path, &elsewhere));
  EXPECT_TRUE(CShareLock::IsInUse(path, &none));
  EXPECT_TRUE(CShareLock::IsInUse(other, &mine));
  EXPECT_FALSE(OtherProcessCanLock(path));  // the holder's own reading leaves the hold as it was

  // Let go: the old hold speaks for nothing, and another process's lock counts again.
  mine.Release();
  EXPECT_FALSE(mine.Covers(path));
  QProcess holder;
  holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), path, QStringLiteral("cat")});
  ASSERT_TRUE(holder.waitForStarted(10000));
  EXPECT_TRUE(WaitUntil([&] { return CShareLock::IsInUse(path, &mine); }, 60000));
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(10000));
}

// A replace never passes over another owner's hold, and the replacing owner's own hold moves
// onto the new file with it: the file now at the path is held, the replaced one is free.
TEST(ShareLock, ReplaceUnlessHeldRefusesOtherOwnersAndMovesTheOwnHold) {
  const QString dir = MakeTestDir(QStringLiteral("sharelock5"));
  const QString path = dir + QStringLiteral("/plan.xdw");
  const QString next = dir + QStringLiteral("/next.xdw");
  const QString replaced = dir + QStringLiteral("/replaced.xdw");  // a second name of the old file
  ASSERT_TRUE(WriteAll(path, "old"));
  ASSERT_TRUE(WriteAll(next, "new"));

  {  // another process, then another owner in this process
    COtherProcessHold other(path);
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(CShareLock::ReplaceUnlessHeld(next, path));
    CShareLock mine;
    EXPECT_FALSE(CShareLock::ReplaceUnlessHeld(next, path, &mine));
  }
  {
    CShareLock elsewhere, mine;
    ASSERT_TRUE(elsewhere.Acquire(path));
    EXPECT_FALSE(CShareLock::ReplaceUnlessHeld(next, path, &mine));
  }
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_EQ(ReadAll(next), "new");

  CShareLock mine;
  ASSERT_TRUE(mine.Acquire(path));
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(replaced).constData()), 0);
  ASSERT_TRUE(CShareLock::ReplaceUnlessHeld(next, path, &mine));
  EXPECT_EQ(ReadAll(path), "new");
  EXPECT_FALSE(QFile::exists(next));
  EXPECT_TRUE(mine.Covers(path));
  EXPECT_EQ(mine.Path(), path);
  EXPECT_FALSE(OtherProcessCanLock(path));
  EXPECT_TRUE(OtherProcessCanLock(replaced));
  mine.Release();
  EXPECT_TRUE(OtherProcessCanLock(path));

  // Nobody holds it, or it is not there yet: replaced.
  ASSERT_TRUE(WriteAll(next, "newer"));
  EXPECT_TRUE(CShareLock::ReplaceUnlessHeld(next, path));
  EXPECT_EQ(ReadAll(path), "newer");
  ASSERT_TRUE(WriteAll(next, "first"));
  EXPECT_TRUE(CShareLock::ReplaceUnlessHeld(next, dir + QStringLiteral("/fresh.xdw")));
  EXPECT_EQ(ReadAll(dir + QStringLiteral("/fresh.xdw")), "first");
}
