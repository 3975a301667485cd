#include "platform/filesystemname.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool IsFileSystemPath(const QString& path) { return !path.isEmpty() && !path.contains(QChar(0)); }

QByteArray FileSystemName(const QString& path) {
  return IsFileSystemPath(path) ? QFile::encodeName(path) : QByteArray();
}

bool OpenFile(QFile& file, QIODevice::OpenMode mode) {
  return IsFileSystemPath(file.fileName()) && file.open(mode);
}

std::optional<QString> NameFromFileSystem(QByteArrayView bytes) {
  const QByteArray raw = bytes.toByteArray();
  QString text = QFile::decodeName(raw);
  if (QFile::encodeName(text) != raw) return std::nullopt;
  return text;
}

CProgramArguments ProgramArguments(int argc, const char* const* argv) {
  CProgramArguments args;
  for (int i = 1; i < argc; ++i) {
    const QByteArrayView bytes(argv[i]);
    if (const std::optional<QString> text = NameFromFileSystem(bytes)) {
      args.text << *text;
    } else {
      args.uncarried.insert(args.text.size(), bytes.toByteArray());
      args.text << QFile::decodeName(bytes.toByteArray());
    }
  }
  return args;
}

QByteArray EscapedName(QByteArrayView bytes) {
  QByteArray out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') out += c;
    else out += QByteArray("\\x") + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
  }
  return out;
}

void ReportUncarriedName(const char* program, QByteArrayView bytes) {
  std::fprintf(stderr,
               "%s: the name \"%s\" is not valid UTF-8 and cannot be used as given (it would name another "
               "file); nothing was done.\n",
               program, EscapedName(bytes).constData());
  std::fflush(stderr);
}

bool RefuseRelativeNameInUncarriedFolder(const char* program, const QString& name) {
  if (name.isEmpty() || !QFileInfo(name).isRelative()) return false;
  QByteArray folder(4096, '\0');
  while (!::getcwd(folder.data(), size_t(folder.size()))) {
    if (errno != ERANGE || folder.size() > (1 << 20)) return false;  // not known: nothing to compare
    folder.resize(folder.size() * 2);
  }
  folder.truncate(qsizetype(qstrlen(folder.constData())));
  if (NameFromFileSystem(folder)) return false;
  std::fprintf(stderr,
               "%s: the current folder \"%s\" is not valid UTF-8, so the relative name \"%s\" cannot be used "
               "in it; give the name with a folder that is valid UTF-8. Nothing was done.\n",
               program, EscapedName(folder).constData(), QFile::encodeName(name).constData());
  std::fflush(stderr);
  return true;
}
