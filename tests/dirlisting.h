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

// Everything below `dir`, each entry by its path under `dir` with its kind and what it holds:
// a file's bytes, a link's target (never followed). Two listings are equal only when every file
// is byte for byte as it was.
inline QStringList TreeListing(const QString& dir, const QString& under = QString()) {
  QStringList entries;
  for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
    struct stat st {};
    ::lstat(QFile::encodeName(e.filePath()).constData(), &st);
    const QString name = under + e.fileName();
    if (S_ISLNK(st.st_mode)) {
      entries << name + "|link|" + e.symLinkTarget();
    } else if (S_ISDIR(st.st_mode)) {
      entries << name + "|folder";
      entries << TreeListing(e.filePath(), name + u'/');
    } else {
      QFile f(e.filePath());
      entries << name + "|file|" + QString::fromLatin1((f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()).toHex());
    }
  }
  return entries;
}
