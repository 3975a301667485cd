#include "settings/joblog.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/uiservices.h"
#include "settings/datafolders.h"

namespace {

constexpr int kMsgLogWriteFailed = 1026;

// Serialises the writers of this process; flock on the log folder serialises processes.
std::mutex g_mutex;

class CLogFolderLock {
 public:
  explicit CLogFolderLock(const QString& folder)
      : m_fd(::open(FileSystemName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
  }
  ~CLogFolderLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

QByteArray LineOf(const QString& stamp, const QString& text) { return cp932::Encode(stamp + text) + "\r\n"; }

int OpenForAppend(const QString& path) { return OpenAppendDescriptor(path); }

}  // namespace

void WriteJobLog(const QString& text) {
  const QString folder = GetLogFolder();
  const QByteArray line =
      LineOf(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss  ")), text);
  const QString current = folder + QStringLiteral("joblog1.log");
  const QString older = folder + QStringLiteral("joblog2.log");
  bool freshPartFailed = false;
  {
    std::lock_guard lock(g_mutex);
    const CLogFolderLock folderLock(folder);
    if (!folderLock.Held()) return;
    // When the move fails the line still goes to the long part: a log over its size is better
    // than a lost line.
    bool rolledOver = false;
    struct stat st {};
    if (::stat(FileSystemName(current).constData(), &st) == 0 && st.st_size > kJobLogRollOverBytes)
      rolledOver = PublishFile(current, older, PublishHow::Replace);
    const int fd = OpenForAppend(current);
    if (fd < 0) {
      freshPartFailed = rolledOver;
    } else {
      AppendWhole(fd, line);  // a line that does not fit is lost whole, as one that cannot be opened
      ::close(fd);
    }
  }
  if (freshPartFailed) AfxMessageBox(kMsgLogWriteFailed, MB_ICONERROR);
}

void WriteCsvJobLog(const QString& text) {
  const QString folder = GetLogFolder();
  const QByteArray line =
      LineOf(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss\t")), text);
  std::lock_guard lock(g_mutex);
  const CLogFolderLock folderLock(folder);
  if (!folderLock.Held()) return;
  const int fd = OpenForAppend(folder + QStringLiteral("csvjob.log"));
  if (fd < 0) return;
  AppendWhole(fd, line);
  ::close(fd);
}
