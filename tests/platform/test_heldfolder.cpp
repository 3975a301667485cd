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

TEST(HeldFolder, StaysWhileHeldAndGoesOnceItsHolderHasGone) {
  const QString parent = MakeTestDir(QStringLiteral("held"));
  auto held = CHeldFolder::Make(parent, QStringLiteral(".cv-"));
  ASSERT_TRUE(held);
  const QString path = held->Path();
  EXPECT_EQ(QFileInfo(path).absolutePath(), parent);
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral(".cv-")));
  EXPECT_EQ(QFileInfo(path).fileName().size(), 10);
  EXPECT_EQ(ModeOf(path), 0700u);
  ASSERT_TRUE(WriteAll(path + QStringLiteral("/page.tif"), "work"));

  for (bool strict : {false, true}) EXPECT_FALSE(RemoveFolderIfAbandoned(path, strict));
  EXPECT_EQ(ReadAll(path + QStringLiteral("/page.tif")), QByteArray("work"));
  EXPECT_TRUE(held->IsIntact());

  held.reset();  // as when its process ends: the folder stays, nobody holds it
  ASSERT_TRUE(QFileInfo(path).isDir());
  EXPECT_TRUE(RemoveFolderIfAbandoned(path, true));
  EXPECT_FALSE(QFileInfo::exists(path));

  // Its owner learns when someone took the folder away.
  held = CHeldFolder::Make(parent, QStringLiteral("p1-"));
  ASSERT_TRUE(held);
  ASSERT_TRUE(QDir(held->Path()).removeRecursively());
  EXPECT_FALSE(held->IsIntact());
  held->Remove();
}

// Among the user's own files, only what a held folder looks like goes: never a folder that is
// open to others, holds subfolders, is a link, or belongs to no one we know.
TEST(HeldFolder, StrictRemovalLeavesWhatIsNotOneOfOurs) {
  const QString parent = MakeTestDir(QStringLiteral("strict"));
  const QString elsewhere = MakeTestDir(QStringLiteral("strict-target"));
  ASSERT_TRUE(WriteAll(elsewhere + QStringLiteral("/keep.txt"), "keep"));
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;
  };
  const Case cases[] = {
      {"open to others", [](const QString& p) { return QDir().mkpath(p) && ::chmod(QFile::encodeName(p).constData(), 0755) == 0; }},
      {"with a subfolder", [](const QString& p) {
         return QDir().mkpath(p + QStringLiteral("/sub")) && ::chmod(QFile::encodeName(p).constData(), 0700) == 0;
       }},
      {"a link", [&](const QString& p) { return QFile::link(elsewhere, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = parent + QStringLiteral("/.cv-abc123");
    QFile::remove(path);
    QDir(path).removeRecursively();
    ASSERT_TRUE(c.make(path));
    EXPECT_FALSE(RemoveFolderIfAbandoned(path, true));
    EXPECT_TRUE(QFileInfo::exists(path));
  }
  EXPECT_FALSE(RemoveFolderIfAbandoned(parent + QStringLiteral("/.cv-abc123"), false));  // links never
  EXPECT_EQ(ReadAll(elsewhere + QStringLiteral("/keep.txt")), QByteArray("keep"));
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
