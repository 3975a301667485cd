#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"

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

// The mode a new store takes: what the process's file mode mask leaves of 0666, as for any file
// the user makes (the system store is read by every user of the installation).
mode_t NewFileMode() {
  mode_t mask = 022;
  if (const auto status = ReadRegularFile(QStringLiteral("/proc/self/status"), 1 << 16)) {
    for (const QByteArray& line : status->split('\n'))
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) mask = static_cast<mode_t>(value);
      }
  }
  return 0666 & ~mask;
}

// Writers in other processes wait for each other on a lock of the store's folder (flock, which
// the system drops when a process ends however it ends), so that each applies its change to
// what the one before it wrote.
class CFolderLock {
 public:
  explicit CFolderLock(const QString& folder)
      : m_fd(::open(FileSystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd < 0) return;
    int rc;
    do rc = ::flock(m_fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~CFolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;
  bool Locked() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// Writes the store's bytes (none for a new store) into `copy`, a new file of the writer's own,
// with the store's mode.
bool CopyStore(const QString& store, const struct stat* st, const QString& copy) {
  QByteArray bytes;
  if (st) {
    const auto read = ReadRegularFile(store);
    if (!read) return false;
    bytes = *read;
  }
  const int fd = OpenRegularFileDescriptor(copy, O_WRONLY);
  if (fd < 0) return false;
  const bool ok = WriteWhole(fd, bytes) && ::fchmod(fd, st ? (st->st_mode & 07777) : NewFileMode()) == 0;
  return ::close(fd) == 0 && ok;
}

// QSettings keeps what it read of a file while its size and its time of change (to the
// millisecond) stay the same: a store replaced within the millisecond of the one it replaces, at
// the same size, would be read as the old one. The new store is given a later time.
bool LaterThanStore(const QString& copy, const struct stat* st) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {{0, UTIME_OMIT}, now};
  if (st) {
    const qint64 storeMs = qint64(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
    const qint64 nowMs = qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (nowMs <= storeMs) {
      const qint64 laterMs = storeMs + 1;
      times[1].tv_sec = static_cast<time_t>(laterMs / 1000);
      times[1].tv_nsec = static_cast<long>((laterMs % 1000) * 1000000);
    }
  }
  return ::utimensat(AT_FDCWD, FileSystemName(copy).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Applies `change` to the store of `scope` and puts the store on the disk. False when the store
// could not be written; it is then as it was.
// QSettings writes a file by writing a new one beside it and renaming that over it, with a lock
// file beside it meanwhile, and leaves the folder unsynced. So here it writes a copy of the
// store in a folder the writer makes and holds beside the store, where its rename and its lock
// file touch nothing else; the copy then takes the store's name through PublishFile, which puts
// the data and the folder on the disk (and refuses a store this user may not write), and the
// held folder goes through RemoveMade.
bool ChangeStore(ProfileScope scope, const std::function<void(QSettings&)>& change) {
  QString store;
  {
    const auto s = Open(scope);
    if (!s) return false;
    store = s->fileName();
  }
  if (store.isEmpty()) return false;
  // A store that is a link to a file is written where the link leads; the link stays.
  const QFileInfo info(store);
  if (info.isSymLink() && !info.canonicalFilePath().isEmpty()) store = info.canonicalFilePath();
  const QString folder = QFileInfo(store).absolutePath();
  if (!QDir().mkpath(folder)) return false;
  const CFolderLock lock(folder);
  if (!lock.Locked()) return false;
  struct stat st {};
  const bool existed = ::stat(FileSystemName(store).constData(), &st) == 0;
  if (existed && !S_ISREG(st.st_mode)) return false;
  // Recorded for later starts: a write killed part-way leaves nothing behind for good.
  auto held = CHeldFolder::Make(folder, QStringLiteral(".profile-"), true);
  if (!held) return false;
  bool ok = false;
  const QString copy = CreateUniqueFile(held->Path(), QStringLiteral("store"), QStringLiteral(".ini"));
  if (!copy.isEmpty() && CopyStore(store, existed ? &st : nullptr, copy)) {
    {
      QSettings s(copy, QSettings::IniFormat);
      change(s);
      s.sync();
      ok = s.status() == QSettings::NoError;
    }
    ok = ok && LaterThanStore(copy, existed ? &st : nullptr) && PublishFile(copy, store, PublishHow::Replace);
  }
  held->Remove();
  return ok;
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
  return ChangeStore(scope, [&](QSettings& s) { s.setValue(FullKey(scope, section, key), value); });
}

bool WriteString(ProfileScope scope, const QString& section, const QString& key, const QString& value) {
  std::lock_guard lock(g_mutex);
  return ChangeStore(scope, [&](QSettings& s) { s.setValue(FullKey(scope, section, key), value); });
}

bool WriteBinary(ProfileScope scope, const QString& section, const QString& key, const QByteArray& value) {
  std::lock_guard lock(g_mutex);
  return ChangeStore(scope, [&](QSettings& s) { s.setValue(FullKey(scope, section, key), BinaryForm(value)); });
}

bool DeleteValue(ProfileScope scope, const QString& section, const QString& key) {
  std::lock_guard lock(g_mutex);
  return ChangeStore(scope, [&](QSettings& s) { s.remove(FullKey(scope, section, key)); });
}

bool DeleteSection(ProfileScope scope, const QString& section) {
  std::lock_guard lock(g_mutex);
  return ChangeStore(scope, [&](QSettings& s) { s.remove(Group(scope, section)); });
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
  if (m_pending.empty()) return true;  // nothing to store: the store is not touched
  std::lock_guard lock(g_mutex);
  const auto pending = std::move(m_pending);
  m_pending.clear();
  return ChangeStore(m_scope, [&](QSettings& s) {
    for (const auto& [key, value] : pending) s.setValue(key, value);
  });
}

void TellSettingsNotSaved(bool wait) {
  constexpr int kSettingsNotSaved = 5131;
  const QString text = FormatStringRes(kSettingsNotSaved, CProfile::StorePath(ProfileScope::User));
  if (wait) AfxMessageBox(text, MB_ICONERROR);
  else UIServices().ShowNotice(text, MB_ICONERROR);
}

bool CommitOrReport(CProfileWriter& writer) {
  if (writer.Commit()) return true;
  TellSettingsNotSaved();
  return false;
}
