#include "settings/waitingpages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"
#include "settings/filenames.h"

namespace {

constexpr char kTarget[] = "target ";
constexpr char kBefore[] = "before ";
constexpr char kPage[] = "page ";
constexpr char kPartial[] = "partial ";
constexpr char kOutput[] = "output ";
constexpr char kJoined[] = "joined";
constexpr char kTold[] = "told";
constexpr char kFailed[] = "failed";
constexpr char kNone[] = "none";
constexpr char kOther[] = "other";
// A note larger than this is no note of ours.
constexpr qint64 kMaxNoteBytes = 64 * 1024 * 1024;

bool Sync(int fd) {
  while (::fdatasync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

QByteArray Encoded(const QString& path) { return FileSystemName(path).toPercentEncoding("/"); }
QString Decoded(const QByteArray& text) { return QFile::decodeName(QByteArray::fromPercentEncoding(text)); }

QByteArray TimeText(const timespec& t) { return QByteArray::number(qint64(t.tv_sec)) + ' ' + QByteArray::number(qint64(t.tv_nsec)); }

// "<inode> <size> <modified s> <ns>" and, `withChange`, " <changed s> <ns>" and, where it is
// known, " <born s> <ns>".
QByteArray FileText(const CNotedFile& f, bool withChange) {
  QByteArray text = QByteArray::number(quint64(f.inode)) + ' ' + QByteArray::number(qint64(f.size)) + ' ' + TimeText(f.modified);
  if (withChange) text += ' ' + TimeText(f.changed);
  if (withChange && f.hasBirth) text += ' ' + TimeText(f.born);
  return text;
}

std::optional<CNotedFile> ParseFile(const QList<QByteArray>& fields, bool withChange) {
  if (withChange ? fields.size() != 6 && fields.size() != 8 : fields.size() != 4) return std::nullopt;
  qint64 n[8] = {};
  for (qsizetype i = 0; i < fields.size(); ++i) {
    bool ok = false;
    n[i] = fields[i].toLongLong(&ok);
    if (!ok || n[i] < 0) return std::nullopt;
  }
  CNotedFile f;
  f.kind = CNotedFile::Regular;
  f.inode = ino_t(n[0]);
  f.size = off_t(n[1]);
  f.modified = timespec{time_t(n[2]), long(n[3])};
  if (withChange) f.changed = timespec{time_t(n[4]), long(n[5])};
  f.hasBirth = fields.size() == 8;
  if (f.hasBirth) f.born = timespec{time_t(n[6]), long(n[7])};
  return f;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The folder part of `path` and its file name.
std::pair<QString, QString> Split(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return {path.left(std::max<qsizetype>(slash, 0)), path.mid(slash + 1)};
}

}  // namespace

CNotedFile CNotedFile::At(const QString& path) {
  CNotedFile f;
  struct statx sx {};
  const QByteArray name = FileSystemName(path);
  if (name.isEmpty()) return f;
  if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &sx) != 0) {
    f.kind = errno == ENOENT ? Absent : Unknown;
    return f;
  }
  constexpr unsigned kNeeded = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
  if ((sx.stx_mask & kNeeded) != kNeeded) return f;
  f.kind = S_ISREG(sx.stx_mode) ? Regular : Other;
  f.inode = ino_t(sx.stx_ino);
  f.size = off_t(sx.stx_size);
  f.modified = timespec{time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec)};
  f.changed = timespec{time_t(sx.stx_ctime.tv_sec), long(sx.stx_ctime.tv_nsec)};
  f.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
  if (f.hasBirth) f.born = timespec{time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)};
  return f;
}

bool CNotedFile::Matches(const CNotedFile& now, bool withChange) const {
  if (kind != now.kind || kind == Unknown || kind == Other) return false;
  if (kind == Absent) return true;
  if (inode != now.inode || size != now.size || !SameTime(modified, now.modified)) return false;
  if (!withChange || SameTime(changed, now.changed)) return true;
  // A file made anew on the inode is born anew; one whose attributes alone were touched is not.
  return hasBirth && now.hasBirth && SameTime(born, now.born);
}

QString GetWaitingPagesFolder() {
  const QString folder = GetAppDataFolder() + QStringLiteral("/job/multipage");
  QDir().mkpath(folder);
  return folder + u'/';
}

QString MultipagePagesFolder(const QString& target) {
  return GetPathFolder(target) + QStringLiteral("MULTIPAGETMP") + GetPathTitle(target);
}

std::unique_ptr<CWaitingPagesNote> CWaitingPagesNote::Start(const QString& target) {
  // Made under a name no start looks at, held, and given its name only once its first lines are
  // on the disk: a start never finds a note that is still being made.
  const QString folder = GetWaitingPagesFolder();
  QByteArray made = FileSystemName(folder + QStringLiteral(".partXXXXXX"));
  const int fd = ::mkostemp(made.data(), O_CLOEXEC | O_APPEND);
  if (fd < 0) return nullptr;
  const QByteArray name = FileSystemName(folder + QStringLiteral("pages")) + made.right(6);
  const CNotedFile before = CNotedFile::At(target);
  QByteArray was = kBefore;
  if (before.kind == CNotedFile::Absent) was += kNone;
  else if (before.kind == CNotedFile::Regular) was += FileText(before, true);
  else was += kOther;
  const QByteArray head = kTarget + Encoded(target) + '\n' + was + '\n';
  RecordMade(QFile::decodeName(made));
  if (!TryHold(fd) || !WriteWhole(fd, head) || !PublishFileNative(made, name, PublishHow::NoReplace)) {
    (void)RemoveMade(QFile::decodeName(made));  // what stays keeps its record: a later start removes it
    ::close(fd);
    return nullptr;
  }
  RecordMade(QFile::decodeName(name));
  return std::unique_ptr<CWaitingPagesNote>(new CWaitingPagesNote(QFile::decodeName(name), fd));
}

CWaitingPagesNote::~CWaitingPagesNote() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CWaitingPagesNote::Add(const QByteArray& line, bool durable) {
  return m_fd >= 0 && WriteWhole(m_fd, line + '\n') && (!durable || Sync(m_fd));
}

bool CWaitingPagesNote::AddPage(const QString& page, const QByteArray& digest, qint64 size) {
  return Add(kPage + Encoded(page) + ' ' + digest.toHex() + ' ' + QByteArray::number(size));
}

bool CWaitingPagesNote::NotePartial(const QString& path) { return Add(kPartial + Encoded(path)); }

bool CWaitingPagesNote::NoteOutput(const CNotedFile& written) {
  // Without its birth time the file at the target could never prove to be this one.
  if (written.kind != CNotedFile::Regular || !written.hasBirth) return false;
  return Add(kOutput + FileText(written, true));
}

bool CWaitingPagesNote::NoteJoined() { return Add(kJoined); }
// A power cut that takes these back only has the start tell, or try, once more.
bool CWaitingPagesNote::NoteTold() { return Add(kTold, false); }
bool CWaitingPagesNote::NoteFailed() { return Add(kFailed, false); }

void CWaitingPagesNote::Remove() {
  if (m_fd < 0) return;
  (void)RemoveMade(m_path);  // what stays keeps its record: a later start removes it
  ::close(m_fd);
  m_fd = -1;
}

QString CAbandonedPages::Folder() const { return MultipagePagesFolder(target); }

bool CAbandonedPages::OutputStands() const {
  // Only the file the run's join wrote proves it: the very file (its inode and birth time) the
  // note recorded, born after the note was begun, and not the file that stood at the target
  // when the run began. The rename that gave it the target's name moved its status change
  // time, which therefore does not count.
  if (output.kind != CNotedFile::Regular || !output.hasBirth || !hasNoteBirth) return false;
  const auto earlier = [](const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
  };
  if (earlier(output.born, noteBorn)) return false;
  if (this->before.kind == CNotedFile::Regular && this->before.inode == output.inode &&
      (!this->before.hasBirth || SameTime(this->before.born, output.born)))
    return false;
  const CNotedFile now = CNotedFile::At(target);
  return output.Matches(now, false) && now.hasBirth && SameTime(now.born, output.born);
}

void CAbandonedPages::MarkTold() {
  if (!told && m_note) m_note->NoteTold();
  told = true;
}

void CAbandonedPages::MarkJoinFailed() {
  if (!joinFailed && m_note) m_note->NoteFailed();
  joinFailed = true;
}

void CAbandonedPages::MarkJoined() {
  if (!joined && m_note) m_note->NoteJoined();
  joined = true;
}

void CAbandonedPages::Remove() {
  if (m_note) m_note->Remove();
}

std::unique_ptr<CAbandonedPages> CAbandonedPages::Take(const QString& notePath) {
  const QByteArray path = FileSystemName(notePath);
  const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A note that a running process holds is its own; one that is no regular file of this user
  // or too large to be a note is none of ours.
  // A note with a second name (a link to a file of the user's) is no note of ours either:
  // nothing is read from it, and no line is added to it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
      st.st_size > kMaxNoteBytes || !TryHold(fd)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<CAbandonedPages> note(new CAbandonedPages);
  note->m_note.reset(new CWaitingPagesNote(notePath, fd));  // closes the descriptor from here on
  std::optional<QByteArray> read = ReadWhole(fd, st.st_size);
  if (!read) return nullptr;  // not read: left as it is
  QByteArray& text = *read;
  // Only whole lines were confirmed; a line a power cut cut short is none.
  text.truncate(text.lastIndexOf('\n') + 1);
  static const QRegularExpression pageName(QStringLiteral("^page-[0-9]{4,}\\.tif$"));
  bool ours = true;
  bool beforeNoted = false;
  for (const QByteArray& line : text.split('\n')) {
    if (line.isEmpty()) continue;
    if (line.startsWith(kTarget) && note->target.isEmpty()) {
      note->target = Decoded(line.mid(int(sizeof kTarget) - 1));
    } else if (line.startsWith(kBefore) && !beforeNoted) {
      const QByteArray was = line.mid(int(sizeof kBefore) - 1);
      beforeNoted = true;
      if (was == kNone) note->before.kind = CNotedFile::Absent;
      else if (was == kOther) note->before.kind = CNotedFile::Other;
      else if (const auto f = ParseFile(was.split(' '), true)) note->before = *f;
      else ours = false;
    } else if (line.startsWith(kPage)) {
      // The encoded path holds no space: what follows one is the page's digest and size.
      const QList<QByteArray> fields = line.mid(int(sizeof kPage) - 1).split(' ');
      if (fields.size() < 2 || fields.size() > 3) {
        ours = false;
        continue;
      }
      bool sized = fields.size() == 3;
      const qint64 size = sized ? fields[2].toLongLong(&sized) : -1;
      // A page is filed once: a name given twice is the same page, joined once.
      const QString page = Decoded(fields[0]);
      if (note->pages.contains(page)) continue;
      note->pages << page;
      note->digests.push_back(QByteArray::fromHex(fields[1]));
      note->sizes.push_back(sized && size >= 0 ? size : -1);
    } else if (line.startsWith(kPartial)) {
      note->partial = Decoded(line.mid(int(sizeof kPartial) - 1));
    } else if (line.startsWith(kOutput)) {
      // Written with its birth time; an output noted without one proves nothing.
      const QList<QByteArray> fields = line.mid(int(sizeof kOutput) - 1).split(' ');
      if (const auto f = ParseFile(fields, fields.size() != 4)) note->output = *f;
      else ours = false;
    } else if (line == kJoined) note->joined = true;
    else if (line == kTold) note->told = true;
    else if (line == kFailed) note->joinFailed = true;
    else ours = false;
  }
  // A note that names its target holds only what the run writes: its pages in the target's
  // page folder under the names it gives them, the join's output beside the target under a
  // hidden name of the target's. Anything else was not written by a run and is left alone.
  if (note->target.isEmpty() || !QFileInfo(note->target).isAbsolute()) return nullptr;
  const QString folder = note->Folder();
  for (const QString& page : note->pages) {
    const auto [in, name] = Split(page);
    if (in != folder || !pageName.match(name).hasMatch()) ours = false;
  }
  if (!note->partial.isEmpty()) {
    const QFileInfo target(note->target);
    const auto [in, name] = Split(note->partial);
    const QString suffix = target.suffix().isEmpty() ? QString() : QStringLiteral(".") + target.suffix();
    const QRegularExpression hidden(QStringLiteral("^\\.") + QRegularExpression::escape(target.completeBaseName()) +
                                    QStringLiteral("~[0-9a-z]+") + QRegularExpression::escape(suffix) + u'$');
    if (in != Split(note->target).first || !hidden.match(name).hasMatch()) ours = false;
  }
  if (!ours) return nullptr;
  // The note that was read, still under its name: the start works on it as on its own.
  struct statx sx {};
  const CNotedFile named = CNotedFile::At(notePath);
  if (named.kind != CNotedFile::Regular || named.inode != st.st_ino) return nullptr;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    note->hasNoteBirth = true;
    note->noteBorn = timespec{time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)};
  }
  RecordMade(notePath);
  // What a power cut left of a line that was never confirmed goes, so that the lines added now
  // start a line of their own.
  // Shrinking needs no room: a cut fails only where the file takes no writes, and then the
  // lines added fail as well and are told.
  if (text.size() != st.st_size) (void)CutAppended(fd, text.size());
  return note;
}

void ForEachAbandonedNote(const std::function<void(CAbandonedPages&)>& visit, const QString& target,
                          const std::function<void(int index, int count)>& listed) {
  // Only the names are listed up front: each note is opened, read and let go in its turn, so
  // any number of notes takes one descriptor.
  const QFileInfoList notes = QDir(GetWaitingPagesFolder())
                                  .entryInfoList({QStringLiteral("pages*")}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
  for (qsizetype k = 0; k < notes.size(); ++k) {
    if (listed) listed(int(k), int(notes.size()));
    const std::unique_ptr<CAbandonedPages> note = CAbandonedPages::Take(notes[k].filePath());
    if (!note || (!target.isEmpty() && note->target != target)) continue;
    visit(*note);
  }
}
