#include "settings/waitingpages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "settings/datafolders.h"

namespace {

constexpr char kTarget[] = "target ";
constexpr char kPage[] = "page ";
constexpr char kTold[] = "told";
constexpr char kFailed[] = "failed";
// A note larger than this is no note of ours.
constexpr qint64 kMaxNoteBytes = 64 * 1024 * 1024;

bool WriteLine(int fd, const QByteArray& line) {
  const QByteArray whole = line + '\n';
  const char* data = whole.constData();
  qsizetype left = whole.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return true;
}

QByteArray Encoded(const QString& path) { return FileSystemName(path).toPercentEncoding("/"); }
QString Decoded(const QByteArray& text) { return QFile::decodeName(QByteArray::fromPercentEncoding(text)); }

bool TryLock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

QString GetWaitingPagesFolder() {
  const QString folder = GetAppDataFolder() + QStringLiteral("/job/multipage");
  QDir().mkpath(folder);
  return folder + u'/';
}

std::unique_ptr<CWaitingPagesNote> CWaitingPagesNote::Start(const QString& target) {
  // Made under a name no start looks at, held, and given its name only once it names its
  // target: a start never finds a note that is still being made.
  const QString folder = GetWaitingPagesFolder();
  QByteArray made = FileSystemName(folder + QStringLiteral(".partXXXXXX"));
  const int fd = ::mkostemp(made.data(), O_CLOEXEC | O_APPEND);
  if (fd < 0) return nullptr;
  const QByteArray name = FileSystemName(folder + QStringLiteral("pages")) + made.right(6);
  if (!TryLock(fd) || !WriteLine(fd, kTarget + Encoded(target)) || ::rename(made.constData(), name.constData()) != 0) {
    ::unlink(made.constData());
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CWaitingPagesNote>(new CWaitingPagesNote(QFile::decodeName(name), fd));
}

CWaitingPagesNote::~CWaitingPagesNote() {
  if (m_fd >= 0) ::close(m_fd);
}

void CWaitingPagesNote::AddPage(const QString& page, const QByteArray& digest) {
  if (m_fd >= 0) WriteLine(m_fd, kPage + Encoded(page) + ' ' + digest.toHex());
}

void CWaitingPagesNote::Remove() {
  if (m_fd < 0) return;
  ::unlink(FileSystemName(m_path).constData());
  ::close(m_fd);
  m_fd = -1;
}

CAbandonedPages::~CAbandonedPages() {
  if (m_fd >= 0) ::close(m_fd);
}

QString CAbandonedPages::Folder() const {
  return pages.isEmpty() ? QString() : QFileInfo(pages.first()).absolutePath();
}

void CAbandonedPages::Append(const char* line) {
  if (m_fd >= 0) WriteLine(m_fd, line);
}

void CAbandonedPages::MarkTold() {
  if (!told) Append(kTold);
  told = true;
}

void CAbandonedPages::MarkJoinFailed() {
  if (!joinFailed) Append(kFailed);
  joinFailed = true;
}

void CAbandonedPages::Remove() {
  if (m_fd < 0) return;
  ::unlink(FileSystemName(m_path).constData());
  ::close(m_fd);
  m_fd = -1;
}

std::vector<std::unique_ptr<CAbandonedPages>> TakeAbandonedPages(const QString& target) {
  std::vector<std::unique_ptr<CAbandonedPages>> found;
  const QFileInfoList notes = QDir(GetWaitingPagesFolder())
                                  .entryInfoList({QStringLiteral("pages*")}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
  for (const QFileInfo& info : notes) {
    const QByteArray path = FileSystemName(info.filePath());
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // A note that a running process holds is its own; one that is no regular file of this user
    // or too large to be a note is none of ours.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kMaxNoteBytes ||
        !TryLock(fd)) {
      ::close(fd);
      continue;
    }
    QFile file;
    QByteArray text;
    if (file.open(::dup(fd), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) text = file.readAll();
    file.close();
    std::unique_ptr<CAbandonedPages> note(new CAbandonedPages(info.filePath(), fd));
    for (const QByteArray& line : text.split('\n')) {
      if (line.startsWith(kTarget)) note->target = Decoded(line.mid(int(sizeof kTarget) - 1));
      else if (line.startsWith(kPage)) {
        // The encoded path holds no space: what follows one is the page's digest.
        const QList<QByteArray> fields = line.mid(int(sizeof kPage) - 1).split(' ');
        note->pages << Decoded(fields.first());
        note->digests.push_back(fields.size() == 2 ? QByteArray::fromHex(fields[1]) : QByteArray());
      }
      else if (line == kTold) note->told = true;
      else if (line == kFailed) note->joinFailed = true;
    }
    if (note->target.isEmpty()) {
      note->Remove();  // cut before it named its target: it has no pages
      continue;
    }
    if (!target.isEmpty() && note->target != target) continue;
    found.push_back(std::move(note));
  }
  return found;
}
