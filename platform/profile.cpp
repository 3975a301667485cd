#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <memory>
#include <mutex>
#include <sys/stat.h>

#include "platform/filesystemname.h"

namespace {

std::mutex g_mutex;
QString g_root;    // guarded by g_mutex
QString g_prefix;  // guarded by g_mutex; the installation whose store the system scope is

// Keeps binary values apart from strings that happen to look alike.
const QString kBinaryTag = QStringLiteral("binary");

QString RootLocked() {
  if (!g_root.isEmpty()) return g_root;
  return qEnvironmentVariable("PELLARO6_PROFILE_ROOT");
}

const QString kOrganization = QStringLiteral("Quorvane");
const QString kUserApplication = QStringLiteral("Pellaro v1.1");

// Qt's user configuration folder, where QSettings keeps the user scope (and reads the
// organisation's file beside it).
QString UserConfigFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : folder;
}

// The files QSettings opens for `scope`, the store itself first, found without opening
// anything. Empty for the system scope in Qt's system configuration folders, which only
// QSettings knows.
QStringList StoreFilesLocked(ProfileScope scope) {
  const QString root = RootLocked();
  if (!root.isEmpty())
    return {QDir(root).filePath(scope == ProfileScope::User ? QStringLiteral("user.ini") : QStringLiteral("system.ini"))};
  if (scope == ProfileScope::User) {
    const QString folder = UserConfigFolder();
    return {QStringLiteral("%1/%2/%3.ini").arg(folder, kOrganization, kUserApplication),
            QStringLiteral("%1/%2.ini").arg(folder, kOrganization)};
  }
  // The installation keeps its own values: two installations on one machine never share them.
  // A program finds them beside itself; only without them do the system folders count.
  if (!g_prefix.isEmpty()) return {CProfile::InstallationStorePath(g_prefix)};
  if (QCoreApplication::instance()) {
    const QString own = CProfile::InstallationStorePath(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(own)) return {own};
  }
  return {};
}

// True when `path` names something that exists and is no regular file (a link to one counts).
// QSettings opens its files with a blocking open: a pipe there would hold the program for ever,
// a device would never end, and a write would replace what the name is.
bool IsTakenByNoRegularFile(const QString& path) {
  struct stat st {};
  const QByteArray native = FileSystemName(path);
  if (native.isEmpty() || ::stat(native.constData(), &st) != 0) return false;  // missing: made when written
  return !S_ISREG(st.st_mode);
}

// The first of `files` that is no regular file, or empty.
QString FirstUnusable(const QStringList& files) {
  for (const QString& file : files)
    if (IsTakenByNoRegularFile(file)) return file;
  return QString();
}

// The scope's store, or null when one of its files is no regular file: such a store is never
// opened, so reads give their defaults and writes fail.
std::unique_ptr<QSettings> Open(ProfileScope scope) {
  const QStringList files = StoreFilesLocked(scope);
  if (!FirstUnusable(files).isEmpty()) return nullptr;
  if (const QString root = RootLocked(); !root.isEmpty()) QDir().mkpath(root);
  else if (scope == ProfileScope::User)
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganization, kUserApplication);
  if (!files.isEmpty()) return std::make_unique<QSettings>(files.first(), QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope, kOrganization,
                                     QStringLiteral("Pellaro"));
}

// The system scope file holds the key "1.1" under the product, as the installation key does.
QString FullKey(ProfileScope scope, const QString& section, const QString& key) {
  QString path = scope == ProfileScope::System ? QStringLiteral("1.1/") : QString();
  if (!section.isEmpty()) path += section + u'/';
  return path + key;
}

QString Group(ProfileScope scope, const QString& section) {
  return scope == ProfileScope::System ? (section.isEmpty() ? QStringLiteral("1.1") : QStringLiteral("1.1/") + section)
                                       : section;
}

QVariant BinaryForm(const QByteArray& value) { return QVariantList{kBinaryTag, value}; }

bool Sync(QSettings* s) {
  if (!s) return false;
  s->sync();
  return s->status() == QSettings::NoError;
}

QVariant Value(ProfileScope scope, const QString& fullKey) {
  const auto s = Open(scope);
  return s ? s->value(fullKey) : QVariant();
}

}  // namespace

namespace CProfile {

void SetRoot(const QString& folder) {
  std::lock_guard lock(g_mutex);
  g_root = folder;
}

QString InstallationStorePath(const QString& prefix) {
  return QDir(prefix).filePath(QStringLiteral("etc/xdg/Quorvane/Pellaro.ini"));
}

void SetInstallationPrefix(const QString& prefix) {
  std::lock_guard lock(g_mutex);
  g_prefix = prefix;
}

QString StorePath(ProfileScope scope) {
  std::lock_guard lock(g_mutex);
  const QStringList files = StoreFilesLocked(scope);
  if (!files.isEmpty()) return files.first();
  const auto s = Open(scope);
  return s ? s->fileName() : QString();
}

QString UnusableStore() {
  std::lock_guard lock(g_mutex);
  for (ProfileScope scope : {ProfileScope::User, ProfileScope::System})
    if (QString file = FirstUnusable(StoreFilesLocked(scope)); !file.isEmpty()) return file;
  return QString();
}

int GetInt(ProfileScope scope, const QString& section, const QString& key, int def) {
  std::lock_guard lock(g_mutex);
  const QVariant v = Value(scope, FullKey(scope, section, key));
  if (!v.isValid()) return def;
  bool ok = false;
  const qlonglong n = v.toString().trimmed().toLongLong(&ok);
  if (!ok) return def;
  return static_cast<int>(static_cast<quint32>(n));  // DWORD values wrap as the registry's do
}

QString GetString(ProfileScope scope, const QString& section, const QString& key, const QString& def) {
  std::lock_guard lock(g_mutex);
  const QVariant v = Value(scope, FullKey(scope, section, key));
  if (!v.isValid() || v.typeId() == QMetaType::QVariantList) return def;
  return v.toString();
}

std::optional<QByteArray> GetBinary(ProfileScope scope, const QString& section, const QString& key) {
  std::lock_guard lock(g_mutex);
  const QVariant v = Value(scope, FullKey(scope, section, key));
  // Binary values are stored as a two-element list [tag, bytes] so that a string is never
  // mistaken for a record.
  if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return std::nullopt;
  const QVariantList list = v.toList();
  if (list.size() != 2 || list[0].toString() != kBinaryTag || list[1].typeId() != QMetaType::QByteArray)
    return std::nullopt;
  return list[1].toByteArray();
}

bool HasValue(ProfileScope scope, const QString& section, const QString& key) {
  std::lock_guard lock(g_mutex);
  const auto s = Open(scope);
  return s && s->contains(FullKey(scope, section, key));
}

bool WriteInt(ProfileScope scope, const QString& section, const QString& key, int value) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  if (s) s->setValue(FullKey(scope, section, key), value);
  return Sync(s.get());
}

bool WriteString(ProfileScope scope, const QString& section, const QString& key, const QString& value) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  if (s) s->setValue(FullKey(scope, section, key), value);
  return Sync(s.get());
}

bool WriteBinary(ProfileScope scope, const QString& section, const QString& key, const QByteArray& value) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  if (s) s->setValue(FullKey(scope, section, key), BinaryForm(value));
  return Sync(s.get());
}

bool DeleteValue(ProfileScope scope, const QString& section, const QString& key) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  if (s) s->remove(FullKey(scope, section, key));
  return Sync(s.get());
}

bool DeleteSection(ProfileScope scope, const QString& section) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  if (s) s->remove(Group(scope, section));
  return Sync(s.get());
}

QStringList Keys(ProfileScope scope, const QString& section) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  if (!s) return {};
  s->beginGroup(Group(scope, section));
  return s->childKeys();
}

}  // namespace CProfile

void CProfileWriter::WriteInt(const QString& section, const QString& key, int value) {
  m_pending.emplace_back(FullKey(m_scope, section, key), value);
}

void CProfileWriter::WriteString(const QString& section, const QString& key, const QString& value) {
  m_pending.emplace_back(FullKey(m_scope, section, key), value);
}

void CProfileWriter::WriteBinary(const QString& section, const QString& key, const QByteArray& value) {
  m_pending.emplace_back(FullKey(m_scope, section, key), BinaryForm(value));
}

bool CProfileWriter::Commit() {
  std::lock_guard lock(g_mutex);
  auto s = Open(m_scope);
  if (s)
    for (const auto& [key, value] : m_pending) s->setValue(key, value);
  m_pending.clear();
  return Sync(s.get());
}
