#pragma once
// The profile store: the program's settings in the role of the registry.
//
// Two scopes: the user scope holds the application key ("Software\Quorvane\Pellaro v1.1"),
// the system scope the installation key ("Software\Quorvane\Pellaro\1.1"). A section is a
// group of named values; values are integers, strings or binary blocks. Binary blocks are
// returned at their exact stored length: callers that need a fixed-size record check it.
//
// The store is an INI file per scope. Where it lives: PELLARO6_PROFILE_ROOT (or SetRoot)
// names a folder that then holds "user.ini" and "system.ini". Otherwise the user scope is in
// Qt's user configuration location, and the system scope is the installation's own store
// (InstallationStorePath) of the prefix set by SetInstallationPrefix, else of the running
// program's folder when that has one, else in Qt's system configuration locations. Tests
// point it at a temporary folder.
// A write replaces the store whole: a copy with the change takes the store's name through
// PublishFile (platform/publish.h), so a power cut leaves the old store or the new one, never a
// part; writers in other processes take their turns, each changing what the one before wrote.
// A store that cannot be read is not written either.
// A store whose name is taken by something other than a regular file (a pipe, a folder, a
// device) is never opened: its reads give their defaults and its writes fail. The programs
// ask UnusableStore() before they read any setting and end when it names one.
// All functions are safe to call from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

enum class ProfileScope { User, System };

namespace CProfile {

// Redirects both scopes into `folder` (created when missing). An empty folder restores
// the default locations (or PELLARO6_PROFILE_ROOT when set).
void SetRoot(const QString& folder);

// The system store of the installation in `prefix`: "<prefix>/etc/xdg/Quorvane/Pellaro.ini".
QString InstallationStorePath(const QString& prefix);
// Makes the system scope the store of the installation in `prefix` (the install step, which
// writes it). An empty prefix restores the lookup beside the running program.
void SetInstallationPrefix(const QString& prefix);

// The file that holds `scope`, for messages and tests.
QString StorePath(ProfileScope scope);

// The first file of the user scope's store, then of the system scope's, that exists but is no
// regular file (a link to one counts); empty when there is none. Opens nothing.
QString UnusableStore();

// Integer value; `def` when missing or not a whole number.
int GetInt(ProfileScope scope, const QString& section, const QString& key, int def);
// String value; `def` when missing.
QString GetString(ProfileScope scope, const QString& section, const QString& key,
                  const QString& def = QString());
// Binary value at its exact stored length; nullopt when missing or not binary.
std::optional<QByteArray> GetBinary(ProfileScope scope, const QString& section, const QString& key);
bool HasValue(ProfileScope scope, const QString& section, const QString& key);

// Writers return false when the store could not be written.
[[nodiscard]] bool WriteInt(ProfileScope scope, const QString& section, const QString& key, int value);
[[nodiscard]] bool WriteString(ProfileScope scope, const QString& section, const QString& key, const QString& value);
[[nodiscard]] bool WriteBinary(ProfileScope scope, const QString& section, const QString& key, const QByteArray& value);
[[nodiscard]] bool DeleteValue(ProfileScope scope, const QString& section, const QString& key);
// Removes a whole section (and its subsections).
[[nodiscard]] bool DeleteSection(ProfileScope scope, const QString& section);
QStringList Keys(ProfileScope scope, const QString& section);

// Shorthands for the application key.
inline int GetProfileInt(const QString& section, const QString& key, int def) {
  return GetInt(ProfileScope::User, section, key, def);
}
inline QString GetProfileString(const QString& section, const QString& key, const QString& def = QString()) {
  return GetString(ProfileScope::User, section, key, def);
}
[[nodiscard]] inline bool WriteProfileInt(const QString& section, const QString& key, int value) {
  return WriteInt(ProfileScope::User, section, key, value);
}
[[nodiscard]] inline bool WriteProfileString(const QString& section, const QString& key, const QString& value) {
  return WriteString(ProfileScope::User, section, key, value);
}

}  // namespace CProfile

// Several writes to one scope, stored in one pass: the store file is rewritten once at
// Commit() instead of once per value (the LPR server list alone is 300 values).
// Writes that were not committed are dropped when the writer is destroyed.
class CProfileWriter {
 public:
  explicit CProfileWriter(ProfileScope scope) : m_scope(scope) {}
  void WriteInt(const QString& section, const QString& key, int value);
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteBinary(const QString& section, const QString& key, const QByteArray& value);
  // Stores every pending value (none: the store is not touched); false when the store could
  // not be written.
  [[nodiscard]] bool Commit();

 private:
  ProfileScope m_scope;
  std::vector<std::pair<QString, QVariant>> m_pending;  // full keys and stored forms
};

// What every command that writes the user's store says when the write failed: 「設定を保存で
// きませんでした。」 with the store's path, in a box the operator answers (`wait`), or as a notice
// that does not hold the caller (for writes made while a window goes away).
void TellSettingsNotSaved(bool wait = true);
// Commits `writer`; when the store cannot be written, tells it (TellSettingsNotSaved) and
// returns false.
bool CommitOrReport(CProfileWriter& writer);
