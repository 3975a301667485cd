#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QThread>

#include "platform/sharelock.h"
#include "testsupport.h"

namespace {

// Asks the system's flock(1) for a non-blocking exclusive lock on `path`: true when another
// process could take it.
bool OtherProcessCanLock(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("flock"), {QStringLiteral("-n"), QStringLiteral("-E"), QStringLiteral("99"), path,
                                    QStringLiteral("true")});
  EXPECT_TRUE(p.waitForFinished(10000));
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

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
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = CShareLock::IsInUse(path);
    if (!seen) QThread::msleep(20);
  }
  EXPECT_TRUE(seen);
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
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = CShareLock::IsInUse(path, &mine);
    if (!seen) QThread::msleep(20);
  }
  EXPECT_TRUE(seen);
  holder.closeWriteChannel();
  ASSERT_TRUE(holder.waitForFinished(10000));
}
