#pragma once
// What a folder holds, each name with its kind, for tests that must see that nothing was written
// beside a name (a pipe or a link keeps its kind in the listing).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <sys/stat.h>

inline QStringList Listing(const QString& dir) {
  QStringList entries;
  for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    struct stat st {};
    ::lstat(QFile::encodeName(e.filePath()).constData(), &st);
    entries << e.fileName() + (S_ISFIFO(st.st_mode) ? "|pipe" : S_ISDIR(st.st_mode) ? "|folder" : S_ISLNK(st.st_mode) ? "|link" : "|file");
  }
  return entries;
}
