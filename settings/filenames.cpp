#include "settings/filenames.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>

#include "platform/codepage.h"
#include "platform/uiservices.h"
#include "settings/tokenizer.h"

const QString kForbiddenFileNameChars = QStringLiteral("\\/:,;*?\"<>|~");

namespace {

constexpr int kMsgForbiddenChar = 1001;
constexpr int kMsgDeviceName = 1002;
constexpr int kMsgEmptyName = 2004;
constexpr int kMsgNameTooLong = 2005;

constexpr qsizetype kMaxNameBytes = 256;       // code page 932 bytes
constexpr qsizetype kCutNameBytes = 252;       // where an over-long name is cut
constexpr qsizetype kMaxNameUtf8Bytes = 255;   // one name on the file system
constexpr qsizetype kBaseNameUtf8Bytes = 240;  // a base name leaves room for extension and suffix

bool HasForbiddenChar(const QString& text) {
  return std::any_of(text.begin(), text.end(), IsForbiddenFileNameChar);
}

QString RemoveForbiddenChars(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text)
    if (!IsForbiddenFileNameChar(c)) out += c;
  return out;
}

bool IsDotsOnly(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == u'.'; });
}

// The longest prefix of `text` whose UTF-8 form has at most `maxBytes` bytes, cut between
// characters.
QString TruncateUtf8(const QString& text, qsizetype maxBytes) {
  qsizetype used = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const qsizetype bytes = text.mid(i, len).toUtf8().size();
    if (used + bytes > maxBytes) break;
    used += bytes;
    i += len;
  }
  return text.left(i);
}

qsizetype NameStart(const QString& path) { return path.lastIndexOf(u'/') + 1; }

}  // namespace

bool IsForbiddenFileNameChar(QChar c) {
  return c.unicode() < 0x20 || c.unicode() == 0x7F || kForbiddenFileNameChars.contains(c);
}

QString GetFileNameFromPath(const QString& path, bool withoutExtension) {
  const QString name = path.mid(NameStart(path));
  if (!withoutExtension) return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

QString GetPathExtension(const QString& path) {
  const QString name = GetFileNameFromPath(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot);
}

QString GetPathTitle(const QString& path) { return GetFileNameFromPath(path, true); }

QString GetPathFolder(const QString& path) { return path.left(NameStart(path)); }

int IsNotDeviceName(const QString& path) {
  const QString title = GetPathTitle(path).toLower();
  static const QStringList kNames = {QStringLiteral("con"), QStringLiteral("aux"), QStringLiteral("prn"),
                                     QStringLiteral("nul"), QStringLiteral("clock$")};
  if (kNames.contains(title)) return 0;
  if (title.size() == 4 && (title.startsWith(QStringLiteral("com")) || title.startsWith(QStringLiteral("lpt"))) &&
      title[3] >= u'1' && title[3] <= u'9')
    return 0;
  return 1;
}

int IsValidFileName(const QString& path) {
  const QString trimmed = TrimBlanks(path);
  if (trimmed.isEmpty() || !IsNotDeviceName(trimmed)) return 0;
  const QString title = GetPathTitle(trimmed);
  const QString name = GetFileNameFromPath(trimmed);
  return !title.isEmpty() && !HasForbiddenChar(title) && !IsDotsOnly(name) &&
                 QFile::encodeName(name).size() <= kMaxNameUtf8Bytes
             ? 1
             : 0;
}

int CheckFileNameWithMessage(const QString& name) {
  const QString trimmed = TrimBlanks(name);
  if (trimmed.isEmpty()) {
    AfxMessageBox(kMsgEmptyName, MB_ICONEXCLAMATION);
    return 0;
  }
  if (!IsNotDeviceName(trimmed)) {
    AfxMessageBox(kMsgDeviceName, MB_OK);
    return 0;
  }
  if (cp932::ByteLength(trimmed) > kMaxNameBytes || trimmed.toUtf8().size() > kMaxNameUtf8Bytes) {
    AfxMessageBox(kMsgNameTooLong, MB_ICONEXCLAMATION);
    return 0;
  }
  // A character that code page 932 lacks cannot be stored in a name list or a record; a name
  // of dots only names the folder itself or its parent.
  if (HasForbiddenChar(trimmed) || !cp932::CanCarry(trimmed) || IsDotsOnly(trimmed)) {
    AfxMessageBox(kMsgForbiddenChar, MB_ICONEXCLAMATION);
    return 0;
  }
  return 1;
}

namespace {

// The first steps of a safe name: what is left of `text` once it can name nothing else.
// Forbidden characters go first, so that what is left is what gets checked: "c:on" must
// not slip through as the device name "con", nor "///" as an empty name.
// A text with a byte its file could not decode (U+FFFD) is no name, nor are dots alone: both
// are taken as no text, so they never name another file or the folder itself.
// Leading dots go too: a name starting with one is hidden from file managers and globs, so
// the page would seem not to have been saved ("../../etc/passwd" is "etcpasswd"). Blanks that
// come to the front with them go as well (other blanks are control characters, gone already).
QString CleanedNameText(const QString& text) {
  QString name = text.contains(QChar(0xFFFD)) ? QString() : TrimBlanks(RemoveForbiddenChars(text));
  qsizetype lead = 0;
  while (lead < name.size() && (name[lead] == u'.' || name[lead] == u' ')) ++lead;
  return name.mid(lead);
}

// The last steps: a device name or an empty name replaced, and the name cut to its length.
QString FinishedName(QString name, bool* cut) {
  if (!IsNotDeviceName(name)) name.prepend(QStringLiteral("image-"));
  if (name.isEmpty()) {
    const QDate today = QDate::currentDate();
    name = QString::asprintf("image%2.2d%2.2d", today.month(), today.day());
  }
  const qsizetype length = name.size();
  if (cp932::ByteLength(name) > kMaxNameBytes) name = cp932::TruncateToBytes(name, kCutNameBytes);
  name = TruncateUtf8(name, kBaseNameUtf8Bytes);
  if (cut) *cut = name.size() < length;
  return name;
}

}  // namespace

QString MakeSafeImageName(const QString& text, bool* cut) { return FinishedName(CleanedNameText(text), cut); }

QString WithoutImageExtension(const QString& name) {
  for (const QLatin1String ext : {QLatin1String(".tif"), QLatin1String(".pdf"), QLatin1String(".xdw"),
                                  QLatin1String(".jpg"), QLatin1String(".tiff"), QLatin1String(".jpeg")})
    if (name.endsWith(ext, Qt::CaseInsensitive)) return name.left(name.size() - ext.size());
  return name;
}

QString MakeSafeListName(const QString& field, bool* cut) {
  // A field that is only an extension names nothing; made safe first, it would lose its
  // leading dot and become the name "xdw".
  const QString trimmed = TrimBlanks(field);
  if (!trimmed.isEmpty() && WithoutImageExtension(trimmed).isEmpty()) return QString();
  // The extension goes before the name is cut to its length: cut first, a name just below the
  // limit would keep a piece of it (".t") and be saved as "name.t.tif".
  return FinishedName(WithoutImageExtension(CleanedNameText(field)), cut);
}

bool IsValidResultExtension(const QString& ext) {
  if (ext.isEmpty()) return true;
  if (ext.size() < 2 || ext.front() != u'.' || ext.back() == u'.' || HasForbiddenChar(ext)) return false;
  if (!cp932::CanCarry(ext)) return false;  // also a byte the file could not decode (U+FFFD)
  const QString lower = ext.toLower();
  for (const char* image : {".tif", ".pdf", ".xdw", ".jpg"})
    if (lower == QLatin1String(image)) return false;
  return true;
}

bool IsPathInFolder(const QString& folder, const QString& path) {
  const QString base = QDir::cleanPath(QDir(folder).absolutePath());
  const QFileInfo target(QDir::cleanPath(QDir(folder).absoluteFilePath(path)));
  return QDir::cleanPath(target.absolutePath()) == base && !IsDotsOnly(target.fileName()) &&
         !target.fileName().isEmpty();
}

QString PathInFolderWithMessage(const QString& folder, const QString& name) {
  // A separator or a control character (a NUL cuts the name short in the system's calls)
  // would make the written file another one than the name says.
  const bool bare = !name.isEmpty() && !name.contains(u'/') && !HasForbiddenChar(name) && !IsDotsOnly(name);
  const QString path = QDir(folder).filePath(name);
  if (bare && IsPathInFolder(folder, path)) return path;
  AfxMessageBox(kMsgForbiddenChar, MB_ICONEXCLAMATION);
  return QString();
}

int FindDuplicateString(const QStringList& list, int* index) {
  // The first entry that has an equal entry elsewhere is the first member of its group, and
  // the entry reported is the group's second member.
  QHash<QString, int> first;
  int bestFirst = -1;
  int bestSecond = -1;
  for (int i = 0; i < list.size(); ++i) {
    const QString key = list[i].toCaseFolded();
    const auto it = first.constFind(key);
    if (it == first.constEnd()) {
      first.insert(key, i);
    } else if (bestFirst < 0 || it.value() < bestFirst) {
      bestFirst = it.value();
      bestSecond = i;
    }
  }
  if (bestFirst < 0) return 0;
  if (index) *index = bestSecond;
  return 1;
}
