// Folders and locks held for a process's lifetime: what a clean-up may take and what it must
// leave.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/heldfolder.h"
#include "testsupport.h"

namespace {

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

TEST(HeldFolder, IsPrivateAndHeldAndItsOwnerLearnsWhenItWasTakenAway) {
  const QString parent = MakeTestDir(QStringLiteral("held"));
  auto held = CHeldFolder::Make(parent, QStringLiteral(".cv-"));
  ASSERT_TRUE(held);
  const QString path = held->Path();
  EXPECT_EQ(QFileInfo(path).absolutePath(), parent);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral(".cv-")));
  EXPECT_EQ(QFileInfo(path).fileName().size(), 10);
  EXPECT_EQ(ModeOf(path), 0700u);
  ASSERT_TRUE(WriteAll(path + QStringLiteral("/page.tif"), "work"));

  // Held: no one else works on it.
  bool ran = false;
  EXPECT_FALSE(WithAbandonedFolder(path, [&](const QString&) { return ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(held->IsIntact());
  held->Remove();
  EXPECT_FALSE(QFileInfo::exists(path));

  // Its owner learns when someone took the folder away.
  held = CHeldFolder::Make(parent, QStringLiteral("p1-"));
  ASSERT_TRUE(held);
  ASSERT_TRUE(QDir(held->Path()).removeRecursively());
  EXPECT_FALSE(held->IsIntact());
  held->Remove();
}

TEST(HeldLock, OneHolderAtATimeAndTheWaitIsBounded) {
  const QString path = MakeTestDir(QStringLiteral("lock")) + QStringLiteral("/start.lock");
  CHeldLock first, second;
  ASSERT_TRUE(first.Lock(path, 0));
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_FALSE(second.Lock(path, 250));
  EXPECT_FALSE(second.IsLocked());
  first.Unlock();
  EXPECT_TRUE(second.Lock(path, 0));
}
