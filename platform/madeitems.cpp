#include "platform/madeitems.h"
#include "platform/filesystemname.h"
#include "platform/safefile.h"
#include "platform/heldfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

const char kMadeMarkName[] = ".qz6made";

namespace {

// What tells one object from another that later took its name: an inode number is given again
// at once to the next file made after a removal, so the kind and the birth time count too.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t kind = 0;
  qint64 bornSec = 0;
  quint32 bornNsec = 0;
  bool folder = false;
  bool operator==(const Identity&) const = default;
};

std::mutex& RecordsMutex() {
  static std::mutex m;
  return m;
}

// Never destroyed: threads may still remove their temporaries while the process ends.
QHash<QString, Identity>& Records() {
  static auto* records = new QHash<QString, Identity>;
  return *records;
}

// What this process recorded for later starts: the ledger that holds the record, and the token
// of a folder's mark.
struct LaterRecord {
  int ledger = -1;
  QByteArray token;
};

QHash<QString, LaterRecord>& Later() {
  static auto* later = new QHash<QString, LaterRecord>;
  return *later;
}

// This process's ledger: made at the first record for later starts in the folder told last.
// Ledgers of folders told before stay open, and so held, for the records they keep.
struct LedgerState {
  QString folder;
  int fd = -1;
  bool tried = false;
};

LedgerState& Ledger() {
  static auto* ledger = new LedgerState;
  return *ledger;
}

constexpr char kLedgerPrefix[] = "ledger-";
constexpr char kMadeLine[] = "made ";
constexpr char kGoneLine[] = "gone ";
// A ledger larger than this is no ledger of ours.
constexpr qint64 kMaxLedgerBytes = 64 * 1024 * 1024;

QString Key(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The identity of what `name` names in the folder open as `dir`, without following a link.
std::optional<Identity> IdentityAt(int dir, const char* name) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(dir, name, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
    return std::nullopt;
  Identity id;
  id.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.ino = sx.stx_ino;
  id.kind = sx.stx_mode & S_IFMT;
  id.folder = S_ISDIR(sx.stx_mode);
  if (sx.stx_mask & STATX_BTIME) {
    id.bornSec = sx.stx_btime.tv_sec;
    id.bornNsec = sx.stx_btime.tv_nsec;
  }
  return id;
}

std::optional<Identity> IdentityOfPath(const QString& path) {
  return IdentityAt(AT_FDCWD, FileSystemName(path).constData());
}

// Removes the entry `name` of the folder open as `parent`, a folder with everything in it,
// without following a link anywhere: a link is removed as a link.
bool RemoveAt(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
    if (!RemoveAt(fd, n)) ok = false;
  }
  ::closedir(dir);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? ok : (errno == ENOENT && ok);
}

bool RemovePathAt(const QString& key) {
  const QFileInfo info(key);
  const int parent = ::open(FileSystemName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return false;
  const bool removed = RemoveAt(parent, FileSystemName(info.fileName()).constData());
  ::close(parent);
  return removed;
}

// Opens the folder `folder` when it is still the object recorded as `id`, not through a link.
int OpenRecordedFolder(const QString& folder, const Identity& id) {
  const int fd = ::open(FileSystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  const std::optional<Identity> opened = IdentityAt(fd, "");
  if (!opened || !(*opened == id)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes `key`, which lies below the recorded folder `folder`, walking down from it without
// following a link. False when the way down is not made of real folders.
bool RemoveBelow(const QString& folder, const Identity& id, const QString& key) {
  int fd = OpenRecordedFolder(folder, id);
  if (fd < 0) return false;
  const QStringList parts = key.mid(folder.size() + 1).split(u'/', Qt::SkipEmptyParts);
  for (int i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(fd, FileSystemName(parts[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) return errno == ENOENT;
    fd = next;
  }
  const bool removed = parts.isEmpty() ? false : RemoveAt(fd, FileSystemName(parts.back()).constData());
  ::close(fd);
  return removed;
}

QByteArray Encoded(const QString& key) { return FileSystemName(key).toPercentEncoding("/"); }
QString Decoded(const QByteArray& text) { return QFile::decodeName(QByteArray::fromPercentEncoding(text)); }

// The private folder of the ledgers open as a descriptor: a real folder of this user, closed to
// others. -1 when it is not (nothing is read from it then, nor written).
int OpenLedgerFolder(const QString& folder, bool make) {
  const QByteArray name = FileSystemName(folder);
  if (name.isEmpty()) return -1;
  if (make && ::mkdir(name.constData(), 0700) != 0 && errno == ENOENT) {
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(name.constData(), 0700);
  }
  const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// This process's ledger, made and held at the first need; -1 when there is none. Called with
// the records' lock held.
int OwnLedger() {
  LedgerState& ledger = Ledger();
  if (ledger.fd >= 0 || ledger.tried || ledger.folder.isEmpty()) return ledger.fd;
  ledger.tried = true;
  const int folder = OpenLedgerFolder(ledger.folder, true);
  if (folder < 0) return -1;
  for (int attempt = 0; attempt < 20 && ledger.fd < 0; ++attempt) {
    QByteArray name = FileSystemName(ledger.folder + u'/' + QLatin1String(kLedgerPrefix) + QStringLiteral("XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_APPEND | O_CLOEXEC);
    if (fd < 0) break;
    // A start may have found the new ledger empty and unheld before the lock was had, and
    // taken it away: a ledger held that is no longer under its name is given up for a new one.
    int rc;
    do rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    const std::optional<Identity> byName = IdentityAt(AT_FDCWD, name.constData());
    const std::optional<Identity> byFd = IdentityAt(fd, "");
    if (rc == 0 && byName && byFd && *byName == *byFd)
      ledger.fd = fd;
    else
      ::close(fd);
  }
  ::close(folder);
  return ledger.fd;
}

QByteArray MadeLine(const QString& key, const Identity& id, const QByteArray& token) {
  return kMadeLine + QByteArray::number(quint64(id.dev)) + ' ' + QByteArray::number(quint64(id.ino)) + ' ' +
         QByteArray::number(quint32(id.kind)) + ' ' + QByteArray::number(id.bornSec) + ' ' +
         QByteArray::number(id.bornNsec) + ' ' + (token.isEmpty() ? QByteArray("-") : token) + ' ' + Encoded(key) +
         '\n';
}

// Says in its ledger that `key` is no longer the program's to remove. With the records' lock.
void NoteGone(const QString& key) {
  const auto it = Later().find(key);
  if (it == Later().end()) return;
  WriteWhole(it->ledger, kGoneLine + Encoded(key) + '\n');
  Later().erase(it);
}

// The name of the mark with `token`.
QByteArray MarkName(const QByteArray& token) { return QByteArray(kMadeMarkName) + '-' + token; }

// Makes the mark of the folder `key` made as `id`, inside the very folder recorded: a file named
// with a random token. Made in one step, with nothing to write, so that no kill leaves a folder
// with half a mark. Empty when it could not be made.
QByteArray WriteMark(const QString& key, const Identity& id) {
  const int dir = ::open(FileSystemName(key).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return {};
  QByteArray token;
  const std::optional<Identity> opened = IdentityAt(dir, "");
  if (opened && *opened == id) {
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    token = QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    const int mark = ::openat(dir, MarkName(token).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0) token.clear();
    else ::close(mark);
  }
  ::close(dir);
  return token;
}

void Record(const QString& path, bool forLaterStarts) {
  const QString key = Key(path);
  const std::optional<Identity> id = IdentityOfPath(key);
  if (!id) return;
  const QByteArray token = forLaterStarts && id->folder ? WriteMark(key, *id) : QByteArray();
  std::lock_guard lock(RecordsMutex());
  Records().insert(key, *id);
  NoteGone(key);  // an earlier object of that name, recorded before
  if (!forLaterStarts) return;
  const int ledger = OwnLedger();
  if (ledger >= 0 && WriteWhole(ledger, MadeLine(key, *id, token))) Later().insert(key, {ledger, token});
}

// One item of an ended process's ledger, as recorded.
struct LedgerItem {
  Identity id;
  QByteArray token;
};

std::optional<LedgerItem> ParseMade(const QList<QByteArray>& fields, QString* key) {
  if (fields.size() != 7) return std::nullopt;
  bool ok[5] = {};
  LedgerItem item;
  item.id.dev = dev_t(fields[0].toULongLong(&ok[0]));
  item.id.ino = ino_t(fields[1].toULongLong(&ok[1]));
  item.id.kind = mode_t(fields[2].toUInt(&ok[2]));
  item.id.bornSec = fields[3].toLongLong(&ok[3]);
  item.id.bornNsec = fields[4].toUInt(&ok[4]);
  item.id.folder = S_ISDIR(item.id.kind);
  if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; })) return std::nullopt;
  if (fields[5] != "-") item.token = fields[5];
  *key = Decoded(fields[6]);
  if (!key->startsWith(u'/') || *key != QDir::cleanPath(*key)) return std::nullopt;
  return item;
}

// True when the folder open as `dir` holds the mark with `token`.
bool HoldsMark(int dir, const QByteArray& token) {
  struct stat st {};
  return !token.isEmpty() && ::fstatat(dir, MarkName(token).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

// Removes an item an ended process recorded when its name still leads to the very object it
// made. False when it stays for a later start (a folder a living process holds, or one that
// `beforeFolder` keeps); true otherwise, removed or not the program's any more.
// Runs `work` on the folder `key` while the ledger's record proves it, as made in this process:
// RemoveMade then reaches what is inside it.
bool WorkInProvenFolder(const QString& key, const LedgerItem& item, const std::function<bool(const QString&)>& work) {
  {
    std::lock_guard lock(RecordsMutex());
    Records().insert(key, item.id);
  }
  const bool done = work(key);
  std::lock_guard lock(RecordsMutex());
  Records().remove(key);
  return done;
}

// Removes the leftover `key` when it is still what `item` records; with `onlyWork`, removes
// nothing and only runs `beforeFolder` on such a folder.
bool RemoveLeftover(const QString& key, const LedgerItem& item,
                    const std::function<bool(const QString&)>& beforeFolder, bool onlyWork) {
  const QFileInfo info(key);
  const int parent = ::open(FileSystemName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return true;
  const QByteArray name = FileSystemName(info.fileName());
  bool settled = true;
  struct stat st {};
  const std::optional<Identity> there = IdentityAt(parent, name.constData());
  if (there && *there == item.id && ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_uid == ::geteuid()) {
    if (!item.id.folder) {
      if (!onlyWork) ::unlinkat(parent, name.constData(), 0);
    } else if (const int dir = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
               dir >= 0) {
      const std::optional<Identity> opened = IdentityAt(dir, "");
      if (opened && *opened == item.id && HoldsMark(dir, item.token)) {
        // A folder that a living process holds is its own; the hold also keeps another start
        // from working on it meanwhile.
        settled = TryHold(dir) && (!beforeFolder || WorkInProvenFolder(key, item, beforeFolder)) &&
                  (onlyWork || RemoveAt(parent, name.constData()));
      }
      ::close(dir);
    }
  }
  ::close(parent);
  return settled;
}

// Works through the ledger `name` of the ledger folder open as `folder` when no process holds
// it, and removes it when nothing of it stays.
void SettleLedger(int folder, const char* name, const std::function<bool(const QString&)>& beforeFolder,
                  bool onlyWork) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      st.st_size > kMaxLedgerBytes || !TryHold(fd)) {
    ::close(fd);
    return;
  }
  std::optional<QByteArray> read = ReadWhole(fd, st.st_size);
  if (!read) {
    ::close(fd);
    return;
  }
  QByteArray& text = *read;
  // A line a kill cut short was never whole: it is not read.
  text.truncate(text.lastIndexOf('\n') + 1);
  QStringList order;
  QHash<QString, LedgerItem> items;
  for (const QByteArray& line : text.split('\n')) {
    QString key;
    if (line.startsWith(kMadeLine)) {
      if (const std::optional<LedgerItem> item = ParseMade(line.mid(int(sizeof kMadeLine) - 1).split(' '), &key)) {
        order.removeOne(key);
        order << key;
        items.insert(key, *item);
      }
    } else if (line.startsWith(kGoneLine)) {
      key = Decoded(line.mid(int(sizeof kGoneLine) - 1));
      items.remove(key);
      order.removeOne(key);
    }
  }
  bool settled = true;
  // The last made first: what was made inside a folder goes before the folder.
  for (qsizetype i = order.size() - 1; i >= 0; --i)
    if (!RemoveLeftover(order[i], items.value(order[i]), beforeFolder, onlyWork)) settled = false;
  if (settled && !onlyWork) ::unlinkat(folder, name, 0);
  ::close(fd);
}

}  // namespace

void RecordMade(const QString& path) { Record(path, false); }

void RecordMadeForLaterStarts(const QString& path) { Record(path, true); }

void SetMadeLedgerFolder(const QString& folder) {
  const QString key = folder.isEmpty() ? QString() : Key(folder);
  std::lock_guard lock(RecordsMutex());
  LedgerState& ledger = Ledger();
  if (ledger.folder == key) return;
  ledger = LedgerState{key};
}

namespace {
void SettleLedgers(const std::function<bool(const QString& folder)>& beforeFolder, bool onlyWork) {
  QString ledgers;
  {
    std::lock_guard lock(RecordsMutex());
    ledgers = Ledger().folder;
  }
  if (ledgers.isEmpty()) return;
  const int folder = OpenLedgerFolder(ledgers, false);
  if (folder < 0) return;
  // The names are listed first: a ledger removed meanwhile changes no listing being read.
  QList<QByteArray> names;
  if (DIR* dir = ::fdopendir(::dup(folder))) {
    while (dirent* entry = ::readdir(dir))
      if (::strncmp(entry->d_name, kLedgerPrefix, sizeof kLedgerPrefix - 1) == 0) names << QByteArray(entry->d_name);
    ::closedir(dir);
  }
  // A ledger this process holds is its own: its lock keeps it out, as another living one's.
  for (const QByteArray& name : names) SettleLedger(folder, name.constData(), beforeFolder, onlyWork);
  ::close(folder);
}
}  // namespace

void RemoveLeftoversOfEndedRuns(const std::function<bool(const QString& folder)>& beforeFolder) {
  SettleLedgers(beforeFolder, false);
}

void WorkInFoldersOfEndedRuns(const std::function<bool(const QString& folder)>& work) { SettleLedgers(work, true); }

void ForgetMade(const QString& path) {
  const QString key = Key(path);
  std::lock_guard lock(RecordsMutex());
  Records().remove(key);
  NoteGone(key);
}

void MoveMadeRecord(const QString& from, const QString& to) {
  const QString fromKey = Key(from), toKey = Key(to);
  std::lock_guard lock(RecordsMutex());
  const auto it = Records().find(fromKey);
  if (it == Records().end()) return;
  const Identity id = *it;
  Records().erase(it);
  Records().insert(toKey, id);
  const auto later = Later().constFind(fromKey);
  if (later == Later().constEnd()) return;
  const LaterRecord moved = *later;
  NoteGone(fromKey);
  NoteGone(toKey);
  if (WriteWhole(moved.ledger, MadeLine(toKey, id, moved.token))) Later().insert(toKey, moved);
}

bool RemoveMade(const QString& path) {
  if (!IsFileSystemPath(path)) return false;
  const QString key = Key(path);
  const std::optional<Identity> there = IdentityOfPath(key);
  if (!there) {
    if (errno != ENOENT) return false;
    ForgetMade(key);
    return true;
  }
  std::optional<Identity> own;
  QString folder;
  Identity folderId;
  {
    std::lock_guard lock(RecordsMutex());
    const auto it = Records().constFind(key);
    if (it != Records().constEnd()) {
      // The name leads elsewhere now (a file written under it anew, or someone's that took it):
      // its own record proves nothing; a recorded folder above it still may.
      if (*it == *there) own = *it;
      else Records().erase(it);
    }
    // The nearest recorded folder above the path.
    for (QString up = QFileInfo(key).path(); !own && up.size() > 1; up = QFileInfo(up).path()) {
      const auto f = Records().constFind(up);
      if (f != Records().constEnd() && f->folder) {
        folder = up;
        folderId = *f;
        break;
      }
      if (up == QFileInfo(up).path()) break;
    }
  }
  if (own) {
    const bool removed = RemovePathAt(key);
    if (removed) {
      std::lock_guard lock(RecordsMutex());
      Records().remove(key);
      NoteGone(key);
      // What was recorded inside a removed folder went with it.
      if (own->folder) {
        Records().removeIf([&](const auto& r) { return r.key().startsWith(key + u'/'); });
        for (const QString& inside : Later().keys())
          if (inside.startsWith(key + u'/')) NoteGone(inside);
      }
    }
    return removed;
  }
  if (folder.isEmpty()) return false;
  return RemoveBelow(folder, folderId, key);
}

bool RemoveMadeIfEmpty(const QString& folder) {
  if (!IsFileSystemPath(folder)) return false;
  const QString key = Key(folder);
  std::optional<Identity> own;
  {
    std::lock_guard lock(RecordsMutex());
    const auto it = Records().constFind(key);
    if (it != Records().constEnd()) own = *it;
  }
  const QFileInfo info(key);
  const int parent = ::open(FileSystemName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return errno == ENOENT;
  const QByteArray name = FileSystemName(info.fileName());
  const std::optional<Identity> there = IdentityAt(parent, name.constData());
  bool removed = !there && errno == ENOENT;
  if (there && own && *there == *own && own->folder) removed = ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
  ::close(parent);
  if (removed) ForgetMade(key);
  return removed;
}

bool RemoveProgramRecord(const QString& path, const QString& recordsFolder) {
  if (!IsFileSystemPath(path)) return false;
  QString data;
  if (recordsFolder.isEmpty()) {
    std::lock_guard lock(RecordsMutex());
    data = Ledger().folder;
    if (data.isEmpty()) return false;
    data = QFileInfo(data).path();
  } else {
    data = Key(recordsFolder);
  }
  const QString key = Key(path);
  if (!key.startsWith(data + u'/')) return false;
  // Down from the data folder one real folder at a time: a link on the way leads elsewhere.
  int fd = ::open(FileSystemName(data).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const QStringList parts = key.mid(data.size() + 1).split(u'/', Qt::SkipEmptyParts);
  for (int i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(fd, FileSystemName(parts[i]).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    if (next < 0) return errno == ENOENT;
    fd = next;
  }
  bool removed = false;
  if (!parts.isEmpty()) {
    const QByteArray name = FileSystemName(parts.back());
    struct stat st {};
    if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      removed = errno == ENOENT;
    else if (st.st_uid == ::geteuid() && S_ISREG(st.st_mode) && st.st_nlink == 1)
      removed = ::unlinkat(fd, name.constData(), 0) == 0;
    else if (st.st_uid == ::geteuid() && S_ISDIR(st.st_mode))
      removed = ::unlinkat(fd, name.constData(), AT_REMOVEDIR) == 0;  // fails unless empty
  }
  ::close(fd);
  if (removed) ForgetMade(key);
  return removed;
}

bool RemoveAtUsersWord(const QString& path) {
  if (!IsFileSystemPath(path)) return false;
  return ::unlink(FileSystemName(path).constData()) == 0;
}

bool CutAppended(int fd, qint64 length) {
  struct stat st {};
  if (fd < 0 || length < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= length) return false;
  int rc;
  do rc = ::ftruncate(fd, off_t(length));
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}
