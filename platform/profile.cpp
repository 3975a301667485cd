#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <memory>
#include <mutex>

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

std::unique_ptr<QSettings> Open(ProfileScope scope) {
  const QString root = RootLocked();
  if (!root.isEmpty()) {
    QDir().mkpath(root);
    const QString file = QDir(root).filePath(scope == ProfileScope::User ? QStringLiteral("user.ini")
                                                                         : QStringLiteral("system.ini"));
    return std::make_unique<QSettings>(file, QSettings::IniFormat);
  }
  if (scope == ProfileScope::User)
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorvane"),
                                       QStringLiteral("Pellaro v1.1"));
  // The installation keeps its own values: two installations on one machine never share them.
  // A program finds them beside itself; only without them do the system folders count.
  if (!g_prefix.isEmpty())
    return std::make_unique<QSettings>(CProfile::InstallationStorePath(g_prefix), QSettings::IniFormat);
  if (QCoreApplication::instance()) {
    const QString own = CProfile::InstallationStorePath(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(own)) return std::make_unique<QSettings>(own, QSettings::IniFormat);
  }
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Quorvane"),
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

bool Sync(QSettings& s) {
  s.sync();
  return s.status() == QSettings::NoError;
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
  return Open(scope)->fileName();
}

int GetInt(ProfileScope scope, const QString& section, const QString& key, int def) {
  std::lock_guard lock(g_mutex);
  const QVariant v = Open(scope)->value(FullKey(scope, section, key));
  if (!v.isValid()) return def;
  bool ok = false;
  const qlonglong n = v.toString().trimmed().toLongLong(&ok);
  if (!ok) return def;
  return static_cast<int>(static_cast<quint32>(n));  // DWORD values wrap as the registry's do
}

QString GetString(ProfileScope scope, const QString& section, const QString& key, const QString& def) {
  std::lock_guard lock(g_mutex);
  const QVariant v = Open(scope)->value(FullKey(scope, section, key));
  if (!v.isValid() || v.typeId() == QMetaType::QVariantList) return def;
  return v.toString();
}

std::optional<QByteArray> GetBinary(ProfileScope scope, const QString& section, const QString& key) {
  std::lock_guard lock(g_mutex);
  const QVariant v = Open(scope)->value(FullKey(scope, section, key));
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
  return Open(scope)->contains(FullKey(scope, section, key));
}

bool WriteInt(ProfileScope scope, const QString& section, const QString& key, int value) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  s->setValue(FullKey(scope, section, key), value);
  return Sync(*s);
}

bool WriteString(ProfileScope scope, const QString& section, const QString& key, const QString& value) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  s->setValue(FullKey(scope, section, key), value);
  return Sync(*s);
}

bool WriteBinary(ProfileScope scope, const QString& section, const QString& key, const QByteArray& value) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  s->setValue(FullKey(scope, section, key), BinaryForm(value));
  return Sync(*s);
}

bool DeleteValue(ProfileScope scope, const QString& section, const QString& key) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  s->remove(FullKey(scope, section, key));
  return Sync(*s);
}

bool DeleteSection(ProfileScope scope, const QString& section) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
  s->remove(Group(scope, section));
  return Sync(*s);
}

QStringList Keys(ProfileScope scope, const QString& section) {
  std::lock_guard lock(g_mutex);
  auto s = Open(scope);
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
  for (const auto& [key, value] : m_pending) s->setValue(key, value);
  m_pending.clear();
  return Sync(*s);
}
