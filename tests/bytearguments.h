#pragma once
// Running a program with arguments given as bytes, and files named by bytes. QProcess and QDir
// take text, and text cannot hold a name that is no valid UTF-8 (Shift-JIS names from older
// systems): these helpers go to the system calls with the bytes themselves.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct CByteRun {
  bool finished = false;  // ended on its own within the time allowed
  int exitCode = -1;      // its exit status; -1 when it did not exit normally
  QByteArray standardOutput;
  QByteArray standardError;
};

// Runs `program` in `workDir` with `args` as they are, inheriting the environment, and waits
// at most `timeoutMs` (then kills it).
inline CByteRun RunWithByteArguments(const QByteArray& program, const QList<QByteArray>& args,
                                     const QByteArray& workDir, int timeoutMs = 60000) {
  CByteRun run;
  std::vector<QByteArray> owned{program};
  for (const QByteArray& a : args) owned.push_back(a);
  std::vector<char*> argv;
  for (QByteArray& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {  // only async-signal-safe calls until exec
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(workDir.constData()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  if (pid < 0) {
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  QElapsedTimer timer;
  timer.start();
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  QByteArray* sinks[2] = {&run.standardOutput, &run.standardError};
  int open = 2;
  bool timedOut = false;
  while (open > 0) {
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(std::min<qint64>(left, 1000))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, n);
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.finished = !timedOut;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The names in `folder`, hidden ones included, as the bytes the file system holds, sorted.
inline QList<QByteArray> ByteNamesIn(const QByteArray& folder) {
  QList<QByteArray> names;
  if (DIR* dir = ::opendir(folder.constData())) {
    while (const dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      if (name != "." && name != "..") names << name;
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `content` as a new file named by the bytes `path`.
inline bool WriteByteNamedFile(const QByteArray& path, const QByteArray& content) {
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
  return ::close(fd) == 0 && ok;
}
