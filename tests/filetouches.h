#pragma once
// What other programs do to files in a shared folder: sync and backup tools that touch only a
// file's attributes, and a writer that puts a file of its own on the inode of one removed.

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "testsupport.h"

// Waits until the clock that stamps files is past `st`'s status change time, so that a change
// made now gets another one even where stamps are only as fine as the clock's tick.
inline void WaitPastChange(const struct stat& st) {
  for (int k = 0; k < 1000; ++k) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) return;
    ::usleep(1000);
  }
}

// Changes that leave a file's bytes, inode and times but its status change time as they were;
// each is true when it was made.
using FileTouch = std::pair<const char*, std::function<bool(const QString& path)>>;
inline const FileTouch kHarmlessTouches[] = {
    {"mode changed and put back",
     [](const QString& path) {
       const QByteArray name = QFile::encodeName(path);
       struct stat st {};
       return ::stat(name.constData(), &st) == 0 && ::chmod(name.constData(), (st.st_mode & 07777) ^ 0040) == 0 &&
              ::chmod(name.constData(), st.st_mode & 07777) == 0;
     }},
    {"renamed away and back",
     [](const QString& path) {
       const QString away = path + QStringLiteral(".away");
       return QFile::rename(path, away) && QFile::rename(away, path);
     }},
    {"extended attribute set",
     [](const QString& path) {
       static const char kValue[] = "synced";
       return ::setxattr(QFile::encodeName(path).constData(), "user.sync.state", kValue, sizeof kValue - 1, 0) == 0;
     }},
};

// Removes `path` and writes `bytes` anew at its name, on the inode it had where the file system
// gives that one out again (ext4 gives a new file the lowest free inode of its group, mostly the
// one just freed; files made meanwhile by others are outlasted by parking each new file that got
// another). True when the new file is on the old inode.
inline bool WriteAnewOnItsInode(const QString& path, const QByteArray& bytes) {
  struct stat was {};
  if (::lstat(QFile::encodeName(path).constData(), &was) != 0 || !QFile::remove(path)) return false;
  QStringList parked;
  bool same = false;
  for (int k = 0; k < 64 && !same; ++k) {
    if (!WriteAll(path, bytes)) break;
    struct stat now {};
    same = ::lstat(QFile::encodeName(path).constData(), &now) == 0 && now.st_ino == was.st_ino;
    if (!same && k < 63) {
      parked << path + QStringLiteral(".parked%1").arg(k);
      if (!QFile::rename(path, parked.back())) break;
    }
  }
  for (const QString& p : parked) QFile::remove(p);
  return same;
}
