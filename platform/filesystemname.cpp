#include "platform/filesystemname.h"

#include <QFile>

bool IsFileSystemPath(const QString& path) { return !path.isEmpty() && !path.contains(QChar(0)); }

QByteArray FileSystemName(const QString& path) {
  return IsFileSystemPath(path) ? QFile::encodeName(path) : QByteArray();
}

bool OpenFile(QFile& file, QIODevice::OpenMode mode) {
  return IsFileSystemPath(file.fileName()) && file.open(mode);
}

bool CopyFile(const QString& from, const QString& to) {
  return IsFileSystemPath(from) && IsFileSystemPath(to) && QFile::copy(from, to);
}
