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
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

const char kMadeMarkName[] = ".qz6made";
const char kMadeAttribute[] = "user.qz6made";

namespace {

// What tells one object from another that later took its name: an inode number is given again
// at once to the next file made after a removal, so the kind and the birth time count too.
// Some file systems give no birth time (ext4 with small inodes, NFS): `born` is false then, and
// device, inode and kind alone prove nothing against an object made later at the same name
// with the same inode number given again. Where a start removes, it asks for more proof then
// (RemoveLeftover).
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t kind = 0;
  qint64 bornSec = 0;
  quint32 bornNsec = 0;
  bool born = false;
  bool folder = false;
  bool operator==(const Identity&) const = default;
};

std::atomic<bool> g_noBirthTimes{false};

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
constexpr char kProcessLine[] = "process ";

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
  if ((sx.stx_mask & STATX_BTIME) && !g_noBirthTimes.load(std::memory_order_relaxed)) {
    id.bornSec = sx.stx_btime.tv_sec;
    id.bornNsec = sx.stx_btime.tv_nsec;
    id.born = true;
  }
  return id;
}

std::optional<Identity> IdentityOfPath(const QString& path) {
  return IdentityAt(AT_FDCWD, FileSystemName(path).constData());
}

// The folder `path` open only as a place to act in (O_PATH): the removals, the look-ups and the
// openings of its entries relative to it need the right to search it, not to list it, so a
// folder the user may write into but not read (a shared drop folder, a 0300 one of the user's)
// serves as well as any. -1 with errno when it cannot be reached.
int OpenPlace(const QByteArray& path, bool followLink = true) {
  return ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// True when `name` is the name of a folder's mark.
bool IsMarkName(const char* name) {
  return ::strncmp(name, kMadeMarkName, sizeof kMadeMarkName - 1) == 0 && name[sizeof kMadeMarkName - 1] == '-';
}

bool RemoveAt(int parent, const char* name);

// Removes everything in the folder open as `fd`, its mark last. A removal cut short (a kill, a
// failure) leaves the mark for as long as anything else is left, so that the next start still
// finds the proof and finishes. False when something could not be removed (the mark stays then).
bool EmptyFolder(int fd) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return false;
  bool ok = true;
  QList<QByteArray> marks;
  while (dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0)) continue;
    if (IsMarkName(n))
      marks << QByteArray(n);
    else if (!RemoveAt(fd, n))
      ok = false;
  }
  ::closedir(dir);
  if (!ok) return false;
  for (const QByteArray& mark : marks)
    if (::unlinkat(fd, mark.constData(), 0) != 0 && errno != ENOENT) ok = false;
  return ok;
}

// Removes the entry `name` of the folder open as `parent`, a folder with everything in it,
// without following a link anywhere: a link is removed as a link.
bool RemoveAt(int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  // A folder of the program's own is listable by it, whatever its parent allows.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool emptied = EmptyFolder(fd);
  ::close(fd);
  return emptied && (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool RemovePathAt(const QString& key) {
  const QFileInfo info(key);
  const int parent = OpenPlace(FileSystemName(info.absolutePath()));
  if (parent < 0) return false;
  const bool removed = RemoveAt(parent, FileSystemName(info.fileName()).constData());
  ::close(parent);
  return removed;
}

// Opens the folder `folder` when it is still the object recorded as `id`, not through a link.
int OpenRecordedFolder(const QString& folder, const Identity& id) {
  const int fd = OpenPlace(FileSystemName(folder), false);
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
    const int next = ::openat(fd, FileSystemName(parts[i]).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// A ledger's name: the prefix and exactly the six characters mkstemp puts in. Nothing else in
// the ledger folder is the program's (a file named "ledger-mine" is someone's).
bool IsLedgerName(const char* name) {
  constexpr size_t prefix = sizeof kLedgerPrefix - 1;
  if (::strncmp(name, kLedgerPrefix, prefix) != 0 || ::strlen(name) != prefix + 6) return false;
  return std::all_of(name + prefix, name + prefix + 6,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// The line a ledger of this process begins with. A ledger opened for reading and appending that
// begins with it is this process's own, whichever copy of this code made it; a child forked off
// still has its parent's ledger open, and the line tells it apart.
QByteArray ProcessLine() { return kProcessLine + QByteArray::number(qint64(::getpid())) + '\n'; }

// The ledger that another copy of this code in this process (a library that links a copy of
// its own) already keeps in the ledger folder open as `folder`: among the process's open files,
// one open for reading and appending, named as a ledger there, that name leading to the very
// file, which begins with this process's line. A descriptor of its own for it, or -1.
int LedgerOfThisProcess(int folder) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return -1;
  const QByteArray own = ProcessLine();
  int found = -1;
  while (dirent* entry = ::readdir(fds)) {
    bool number = false;
    const int fd = QByteArray(entry->d_name).toInt(&number);
    if (!number || fd == ::dirfd(fds)) continue;
    // Open for reading and writing, as mkostemp opens: neither only reading nor only writing.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_ACCMODE) == O_WRONLY || !(flags & O_APPEND)) continue;
    char target[PATH_MAX];
    const ssize_t length =
        ::readlink(QByteArray(QByteArrayLiteral("/proc/self/fd/") + entry->d_name).constData(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = 0;
    const char* name = std::strrchr(target, '/');
    if (!name || !IsLedgerName(name + 1)) continue;
    const std::optional<Identity> byName = IdentityAt(folder, name + 1);
    const std::optional<Identity> byFd = IdentityAt(fd, "");
    struct stat st {};
    if (!byName || !byFd || !(*byName == *byFd) || ::fstat(fd, &st) != 0 || st.st_nlink != 1) continue;
    QByteArray first(own.size(), Qt::Uninitialized);
    if (::pread(fd, first.data(), size_t(first.size()), 0) != first.size() || first != own) continue;
    found = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    break;
  }
  ::closedir(fds);
  return found;
}

// This process's ledger, made and held at the first need; -1 when there is none. Called with
// the records' lock held. One process keeps one ledger in a folder, whatever copy of this code
// records: the copies take their turns at the folder's lock, and the first makes the ledger
// that the others then find open.
int OwnLedger() {
  LedgerState& ledger = Ledger();
  if (ledger.fd >= 0 || ledger.tried || ledger.folder.isEmpty()) return ledger.fd;
  ledger.tried = true;
  const int folder = OpenLedgerFolder(ledger.folder, true);
  if (folder < 0) return -1;
  int locked;
  do locked = ::flock(folder, LOCK_EX);
  while (locked != 0 && errno == EINTR);
  ledger.fd = LedgerOfThisProcess(folder);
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
    const bool same = rc == 0 && byName && byFd && *byName == *byFd;
    // A ledger whose first line could not be written (a full volume) records nothing either; it
    // is left unheld, for a start to remove.
    if (same && WriteWhole(fd, ProcessLine())) {
      ledger.fd = fd;
      break;
    }
    ::close(fd);
    if (same) break;
  }
  if (locked == 0) ::flock(folder, LOCK_UN);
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
  // Without the line a later start finds the item gone and settles its record the same way.
  (void)WriteWhole(it->ledger, kGoneLine + Encoded(key) + '\n');
  Later().erase(it);
}

// A random token, as hex text.
QByteArray RandomToken() {
  quint32 random[4];
  QRandomGenerator::system()->fillRange(random);
  return QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
}

// The name of the mark with `token`.
QByteArray MarkName(const QByteArray& token) { return QByteArray(kMadeMarkName) + '-' + token; }

// Makes the mark of the folder `key` made as `id`, inside the very folder recorded: a file named
// with a random token. Made in one step, with nothing to write, so that no kill leaves a folder
// with half a mark. Empty when it could not be made.
QByteArray WriteMark(const QString& key, const Identity& id) {
  const int dir = OpenPlace(FileSystemName(key), false);
  if (dir < 0) return {};
  QByteArray token;
  const std::optional<Identity> opened = IdentityAt(dir, "");
  if (opened && *opened == id) {
    token = RandomToken();
    const int mark = ::openat(dir, MarkName(token).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0) token.clear();
    else ::close(mark);
  }
  ::close(dir);
  return token;
}

// Gives the file `key`, made as `id` on a file system without birth times, the proof a later
// start asks of it there: an extended attribute with a random token that only the ledger knows.
// A user's file made later at the same name, with the inode number given again, has none. Empty
// when the file system keeps no such attribute (the file then stays at a later start).
QByteArray WriteFileToken(const QString& key, const Identity& id) {
  const int fd = ::open(FileSystemName(key).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  QByteArray token;
  const std::optional<Identity> opened = IdentityAt(fd, "");
  if (opened && *opened == id) {
    token = RandomToken();
    if (::fsetxattr(fd, kMadeAttribute, token.constData(), size_t(token.size()), 0) != 0) token.clear();
  }
  ::close(fd);
  return token;
}

void Record(const QString& path, bool forLaterStarts) {
  const QString key = Key(path);
  const std::optional<Identity> id = IdentityOfPath(key);
  if (!id) return;
  QByteArray token;
  if (forLaterStarts && id->folder)
    token = WriteMark(key, *id);
  else if (forLaterStarts && !id->born && S_ISREG(id->kind))
    token = WriteFileToken(key, *id);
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
  // A birth time the file system did not give was recorded as 0 0.
  item.id.born = item.id.bornSec != 0 || item.id.bornNsec != 0;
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

// True when the file `name` in the folder open as `parent` is still the one recorded as `item` and
// carries its token (WriteFileToken).
bool HoldsFileToken(int parent, const char* name, const LedgerItem& item) {
  if (item.token.isEmpty() || !S_ISREG(item.id.kind)) return false;
  const int fd = ::openat(parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char value[64];
  const std::optional<Identity> opened = IdentityAt(fd, "");
  const ssize_t size = ::fgetxattr(fd, kMadeAttribute, value, sizeof value);
  ::close(fd);
  return opened && *opened == item.id && size == item.token.size() && item.token == QByteArrayView(value, size);
}

// Settles one record of an ended process: removes the leftover `key` when it is still what `item`
// records; with `onlyWork`, removes nothing and only runs `beforeFolder` on such a folder. True
// when the record is settled (the item removed, proven gone, or proven no longer the program's);
// false when it stays for a later start.
//
// Only the item's own absence from a parent that is there proves it gone: a parent that cannot
// be reached may be on a disk not plugged in now, or be closed to this user for now. The parent
// is opened only as a place (OpenPlace), so a folder the user may write but not list serves.
//
// Without a birth time (see Identity) device, inode and kind could as well be those of a user's
// object made later at the same name. A folder still proves itself by its mark, a random token
// only the ledger knows; a file by the same token in an extended attribute. A file without it
// (a file system that keeps no such attribute) has nothing more to show: it is left as it is and
// its record settled, since a hidden temporary left over is a small loss beside a user's file
// removed.
//
// A folder goes with its mark last (EmptyFolder), so a removal cut short leaves the mark for as
// long as anything else is left. Cut between the mark's removal and the folder's own, it leaves
// the folder empty and unmarked. Such a folder is removed when its birth time proves it the very
// one made: the removal of a folder fails while it holds anything, so nothing of a user's can go
// with it. Without a birth time an empty unmarked folder is no proof of anything and stays.
bool RemoveLeftover(const QString& key, const LedgerItem& item,
                    const std::function<bool(const QString&)>& beforeFolder, bool onlyWork) {
  const QFileInfo info(key);
  const int parent = OpenPlace(FileSystemName(info.path()));
  if (parent < 0) return false;
  const QByteArray name = FileSystemName(info.fileName());
  bool settled = true;
  struct stat st {};
  const std::optional<Identity> there = IdentityAt(parent, name.constData());
  if (!there) {
    settled = errno == ENOENT;
  } else if (*there == item.id && ::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             st.st_uid == ::geteuid()) {
    if (!item.id.folder) {
      if (!onlyWork && (item.id.born || HoldsFileToken(parent, name.constData(), item)))
        settled = ::unlinkat(parent, name.constData(), 0) == 0 || errno == ENOENT;
    } else if (const int dir = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
               dir < 0) {
      settled = errno == ENOENT;
    } else {
      const std::optional<Identity> opened = IdentityAt(dir, "");
      if (opened && *opened == item.id) {
        if (HoldsMark(dir, item.token)) {
          // A folder that a living process holds is its own; the hold also keeps another start
          // from working on it meanwhile.
          settled = TryHold(dir) && (!beforeFolder || WorkInProvenFolder(key, item, beforeFolder)) &&
                    (onlyWork || RemoveAt(parent, name.constData()));
        } else if (item.id.born && !onlyWork) {
          // Held: a living process's own. Not empty (ENOTEMPTY): what is in it carries no
          // proof, and stays.
          settled = TryHold(dir) && (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT ||
                                     errno == ENOTEMPTY || errno == EEXIST);
        }
      }
      ::close(dir);
    }
  }
  ::close(parent);
  return settled;
}

// The records of a ledger as a start reads them, in the order they were made: a later record of
// a name replaces an earlier one, a "gone" line ends it, and with it every record of a name
// below it made before: what was inside a folder went with it, or is no longer the program's
// with it, whichever copy of this code recorded it and whichever removed the folder. Each line
// costs the same at any length of the ledger, and what is kept is only the records still live
// (and as many ended ones).
class CLedgerRecords {
 public:
  struct Entry {
    QString key;
    LedgerItem item;
    bool live = true;
  };
  void Made(const QString& key, const LedgerItem& item) {
    End(m_index.find(key));
    m_index.emplace(key, m_entries.size());
    m_entries.push_back({key, item, true});
    Compact();
  }
  void Gone(const QString& key) {
    End(m_index.find(key));
    const QString below = key + u'/';
    for (auto it = m_index.lower_bound(below); it != m_index.end() && it->first.startsWith(below);) it = End(it);
    Compact();
  }
  std::vector<Entry>& Entries() { return m_entries; }
  // How many records later lines of the ledger ended.
  size_t Ended() const { return m_endedInAll; }

 private:
  std::map<QString, size_t>::iterator End(std::map<QString, size_t>::iterator it) {
    if (it == m_index.end()) return it;
    m_entries[it->second].live = false;
    ++m_ended;
    ++m_endedInAll;
    return m_index.erase(it);
  }
  void Compact() {
    if (m_ended <= 4096 || m_ended <= m_entries.size() / 2) return;
    std::erase_if(m_entries, [](const Entry& e) { return !e.live; });
    for (size_t i = 0; i < m_entries.size(); ++i) m_index[m_entries[i].key] = i;
    m_ended = 0;
  }
  // The live records by name, in order, so that the names below a folder are found together.
  std::map<QString, size_t> m_index;
  std::vector<Entry> m_entries;
  size_t m_ended = 0, m_endedInAll = 0;
};

// No line the program writes is longer: a name reaches the file system only when shorter than
// PATH_MAX bytes, each written as at most three, and the fields before it are short.
constexpr qsizetype kMaxLedgerLine = 64 * 1024;

void ReadLedgerLine(QByteArrayView line, CLedgerRecords& records) {
  QString key;
  if (line.startsWith(kMadeLine)) {
    const QByteArray fields = line.sliced(qsizetype(sizeof kMadeLine) - 1).toByteArray();
    if (const std::optional<LedgerItem> item = ParseMade(fields.split(' '), &key)) records.Made(key, *item);
  } else if (line.startsWith(kGoneLine)) {
    records.Gone(Decoded(line.sliced(qsizetype(sizeof kGoneLine) - 1).toByteArray()));
  }
}

// Reads the ledger open as `fd` line by line, in pieces, whatever its length: a line end is
// looked for only in the bytes just read. A line a kill cut short was never whole: it is not
// read. A line longer than any the program writes is damage, passed over to its end without
// being held, and counted in `damaged`. False when the ledger could not be read.
bool ReadLedger(int fd, CLedgerRecords& records, qint64* damaged) {
  QByteArray piece(1 << 20, Qt::Uninitialized);
  QByteArray line;      // the start of a line that goes on in the next piece
  bool passing = false;  // over a damaged line, up to its end
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, piece.data(), size_t(piece.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    at += n;
    const char* p = piece.constData();
    const char* const end = p + n;
    while (p < end) {
      const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      const char* stop = newline ? newline : end;
      if (!passing && line.size() + (stop - p) > kMaxLedgerLine) {
        passing = true;
        line.clear();
        ++*damaged;
      }
      if (!newline) {
        if (!passing) line.append(p, stop - p);
        break;
      }
      if (passing) {
        passing = false;
      } else if (line.isEmpty()) {
        ReadLedgerLine(QByteArrayView(p, stop - p), records);
      } else {
        line.append(p, stop - p);
        ReadLedgerLine(line, records);
        line.clear();
      }
      p = newline + 1;
    }
  }
}

// Puts the lines `lines`, the records of the ledger `old` still live, in a new ledger of the
// ledger folder open as `folder`, and then removes `old`. The new one is held while it is
// written and is on the disk before the old one goes: a start cut short anywhere leaves every
// live record in one ledger at least (in two for a while, which only repeats a settled record).
void ReplaceLedger(int folder, const char* old, const QByteArray& lines) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  int fd = -1;
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    QByteArray name = kLedgerPrefix;
    for (int i = 0; i < 6; ++i) name += kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))];
    fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return;
    if (fd < 0) continue;
    // Another start may have found the new ledger empty and unheld before the hold was had, and
    // taken it away: one no longer under its name is given up for a new one.
    const std::optional<Identity> byName = IdentityAt(folder, name.constData());
    const std::optional<Identity> byFd = IdentityAt(fd, "");
    if (!TryHold(fd) || !byName || !byFd || !(*byName == *byFd)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return;
  if (WriteWhole(fd, lines) && ::fsync(fd) == 0 && ::fsync(folder) == 0 && ::unlinkat(folder, old, 0) == 0)
    ::fsync(folder);
  ::close(fd);
}

// Works through the ledger `name` of the ledger folder `ledgers`, open as `folder`, when no
// process holds it: removes it when nothing of it stays, and otherwise leaves only the records
// that stay. Damage in it (a line longer than any record) is told once, on the standard error,
// and does not outlast the ledger's settling.
void SettleLedger(const QString& ledgers, int folder, const char* name,
                  const std::function<bool(const QString&)>& beforeFolder, bool onlyWork) {
  const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  CLedgerRecords records;
  qint64 damaged = 0;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      !TryHold(fd) || !ReadLedger(fd, records, &damaged)) {
    ::close(fd);
    return;
  }
  std::vector<CLedgerRecords::Entry>& entries = records.Entries();
  size_t settled = 0, live = 0;
  // The last made first: what was made inside a folder goes before the folder.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->live) continue;
    if (RemoveLeftover(it->key, it->item, beforeFolder, onlyWork))
      ++settled, it->live = false;
    else
      ++live;
  }
  if (damaged > 0 && !onlyWork) {
    std::fprintf(stderr,
                 "The ledger %s/%s of what an ended run made holds %lld line(s) longer than any record it "
                 "keeps: damaged, passed over; its records were settled without them.\n",
                 FileSystemName(ledgers).constData(), name, static_cast<long long>(damaged));
    std::fflush(stderr);
  }
  if (!onlyWork && live == 0) {
    ::unlinkat(folder, name, 0);
  } else if (!onlyWork && (settled > 0 || damaged > 0 || records.Ended() > 0)) {
    // Only the records that stay are carried on: nothing settled, nor damage.
    QByteArray lines;
    for (const CLedgerRecords::Entry& e : entries)
      if (e.live) lines += MadeLine(e.key, e.item.id, e.item.token);
    ReplaceLedger(folder, name, lines);
  }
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
      if (IsLedgerName(entry->d_name)) names << QByteArray(entry->d_name);
    ::closedir(dir);
  }
  // A ledger this process holds is its own: its lock keeps it out, as another living one's.
  for (const QByteArray& name : names) SettleLedger(ledgers, folder, name.constData(), beforeFolder, onlyWork);
  ::close(folder);
}
}  // namespace

void RemoveLeftoversOfEndedRuns(const std::function<bool(const QString& folder)>& beforeFolder) {
  SettleLedgers(beforeFolder, false);
}

void WorkInFoldersOfEndedRuns(const std::function<bool(const QString& folder)>& work) { SettleLedgers(work, true); }

void SetNoBirthTimesForTests(bool none) { g_noBirthTimes.store(none); }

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
  const int parent = OpenPlace(FileSystemName(info.path()));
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
  int fd = OpenPlace(FileSystemName(data));
  if (fd < 0) return false;
  const QStringList parts = key.mid(data.size() + 1).split(u'/', Qt::SkipEmptyParts);
  for (int i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(fd, FileSystemName(parts[i]).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
