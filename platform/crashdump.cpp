#include "platform/crashdump.h"
#include "platform/filesystemname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Everything the handler needs is prepared before a crash, in fixed buffers: a signal
// handler may not allocate.
char g_folder[4096];
char g_dumpPath[4096 + 64];
char g_messageText[sizeof g_dumpPath + 512];
char g_messageProgram[4096];
char g_messageArgs[8][1024];
int g_messageArgCount = 0;
volatile sig_atomic_t g_inHandler = 0;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void CopyTo(char* dst, size_t size, const QByteArray& src) {
  const size_t n = std::min(static_cast<size_t>(src.size()), size - 1);
  std::memcpy(dst, src.constData(), n);
  dst[n] = '\0';
}

// False, with errno set, when not all of `text` was written.
bool WriteText(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = EIO;
      return false;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// The system's description of `error` (strerror's, without its locale or its buffer).
const char* Describe(int error) {
  const char* text = strerrordesc_np(error);
  return text ? text : "Unknown error";
}

constexpr char kNotAFile[] = "Something other than a file has the dump's name in the data folder.";

// Writes the dump into g_dumpPath. Returns null when it was written, else the reason.
const char* WriteDumpFile(int signalNumber) {
  // Only a plain file of that name is replaced: a link is not followed, and a pipe or a device
  // put there would block or swallow the dump.
  const int fd = ::open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (::lstat(g_dumpPath, &st) == 0 && !S_ISREG(st.st_mode)) return kNotAFile;
    return Describe(error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNotAFile;
  }
  char head[256];
  std::snprintf(head, sizeof head, "Pellaro 1.1 crash\nsignal %d (%s)\nprocess %ld\nthread %ld\nstack:\n", signalNumber,
                strsignal(signalNumber), static_cast<long>(::getpid()), static_cast<long>(::gettid()));
  int error = 0;
  if (!WriteText(fd, head)) error = errno;
  if (error == 0) {
    void* frames[128];
    const int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);
    if (::fsync(fd) != 0) error = errno;
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 ? nullptr : Describe(error);
}

void Handler(int sig) {
  if (!g_inHandler) {
    g_inHandler = 1;
    WriteCrashDump(sig);
  }
  // Let the signal end the process as it would have without us.
  std::signal(sig, SIG_DFL);
  ::raise(sig);
}

const char kMessageHead[] =
    "An application error has occurred.\nInformation on application errors has been saved in the following location.";
const char kNotSavedHead[] = "An application error has occurred.\nInformation on application errors could not be saved.";

}  // namespace

QString CrashDumpFileName(int year, int month, int day, int hour, int minute) {
  char name[64];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d--%02d-%02d-CRASH.DMP", year, month, day, hour, minute);
  return QString::fromLatin1(name);
}

QString CrashMessageText(const QString& dumpPath) {
  return QString::fromLatin1(kMessageHead) + QLatin1Char('\n') + dumpPath;
}

QString CrashNotSavedText(const QString& reason) {
  return QString::fromLatin1(kNotSavedHead) + QLatin1Char('\n') + reason;
}

void InstallCrashHandler(const QString& dataFolder) {
  QDir().mkpath(dataFolder);
  QByteArray folder = FileSystemName(QDir(dataFolder).absolutePath());
  if (!folder.endsWith('/')) folder += '/';
  CopyTo(g_folder, sizeof g_folder, folder);
  // The first call of backtrace loads what it needs; do it now, not in the handler.
  void* frames[4];
  (void)backtrace(frames, 4);
  struct sigaction action {};
  action.sa_handler = Handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

void SetCrashMessageProgram(const QString& program, const QStringList& arguments) {
  CopyTo(g_messageProgram, sizeof g_messageProgram, FileSystemName(program));
  g_messageArgCount = 0;
  for (const QString& a : arguments) {
    if (g_messageArgCount >= 7) break;
    CopyTo(g_messageArgs[g_messageArgCount++], sizeof g_messageArgs[0], a.toLocal8Bit());
  }
}

const char* WriteCrashDump(int signalNumber) {
  const time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  std::snprintf(g_dumpPath, sizeof g_dumpPath, "%s%04d-%02d-%02d--%02d-%02d-CRASH.DMP", g_folder, local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);

  // The operator is told where the dump is only when it is there; otherwise why it is not.
  const char* failure = WriteDumpFile(signalNumber);
  if (failure) std::snprintf(g_messageText, sizeof g_messageText, "%s\n%s", kNotSavedHead, failure);
  else std::snprintf(g_messageText, sizeof g_messageText, "%s\n%s", kMessageHead, g_dumpPath);

  WriteText(STDERR_FILENO, g_messageText);
  WriteText(STDERR_FILENO, "\n");

  if (g_messageProgram[0] != '\0') {
    // The window comes from a new process: nothing of this one is touched after fork.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      char* argv[12];
      int n = 0;
      argv[n++] = g_messageProgram;
      for (int i = 0; i < g_messageArgCount; ++i) argv[n++] = g_messageArgs[i];
      argv[n++] = g_messageText;
      argv[n] = nullptr;
      ::execv(g_messageProgram, argv);
      ::_exit(127);
    }
  }
  return failure ? nullptr : g_dumpPath;
}
