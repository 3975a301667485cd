#include "platform/childprocess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/endsignals.h"

namespace {

// The system's tools that move, copy over, link, cut or remove files by name. A file of this
// program takes a name, is cut or goes only through its doors (platform/publish.h,
// platform/madeitems.h), never through one of these; the build check names every other way of
// starting a program.
bool IsFileChangingTool(const QString& program) {
  static const QStringList tools = {"mv", "rm", "cp", "ln", "link", "unlink", "rmdir", "install", "shred",
                                    "truncate", "dd", "rsync"};
  return tools.contains(QFileInfo(program).fileName());
}

void Append(QByteArray& to, const QByteArray& bytes) {
  const qsizetype room = childprocess::kMaxCapturedBytes - to.size();
  if (room > 0) to.append(bytes.left(room));
}

// The process groups of the running children that end with the program, read by a signal
// handler: lock-free atomics only, in memory shared with the children until they run their
// program. Each child notes its own group there before it runs the program, so a signal that
// comes before the parent hears of the child still finds whatever the child has started. A
// child that finds no free slot still ends through its parent-death signal.
static_assert(std::atomic<pid_t>::is_always_lock_free);
constexpr int kEndingSlots = 16;
std::atomic<pid_t>* g_endingGroups = nullptr;

std::atomic<pid_t>* EndingGroups() {
  static std::atomic<pid_t>* const table = [] {
    void* shared = ::mmap(nullptr, sizeof(std::atomic<pid_t>) * kEndingSlots, PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return static_cast<std::atomic<pid_t>*>(nullptr);
    auto* slots = static_cast<std::atomic<pid_t>*>(shared);
    for (int i = 0; i < kEndingSlots; ++i) new (&slots[i]) std::atomic<pid_t>(0);
    return slots;
  }();
  return table;
}

// In the child, before it runs the program: async-signal-safe.
void NoteOwnGroup(std::atomic<pid_t>* slots, pid_t group) {
  if (!slots) return;
  for (int i = 0; i < kEndingSlots; ++i) {
    pid_t empty = 0;
    if (slots[i].compare_exchange_strong(empty, group)) return;
  }
}

void EndGroupsAndRaise(int sig) {
  if (std::atomic<pid_t>* const slots = g_endingGroups)
    for (int i = 0; i < kEndingSlots; ++i)
      if (const pid_t id = slots[i].load(); id > 0) ::kill(-id, SIGKILL);
  // The handler was reset on entry: the signal now ends the program as it would have.
  ::raise(sig);
}

// Hooked only where the signal still has its default action, which ends the program; an
// ignored signal (nohup) or one that someone else handles is left alone.
void HookEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_endingGroups = EndingGroups();
    // The program may take these signals over on another thread meanwhile: its handler, once
    // there, is left alone.
    const std::lock_guard lock(EndSignalsDispositionMutex());
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
        continue;
      struct sigaction action {};
      action.sa_handler = EndGroupsAndRaise;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND | SA_NODEFER;
      ::sigaction(sig, &action, nullptr);
    }
  });
}

// Frees the slot the child `group` noted for itself, once the child is waited for.
class CEndingGroup {
 public:
  explicit CEndingGroup(pid_t group) : m_group(group) {}
  ~CEndingGroup() {
    if (m_group <= 0 || !g_endingGroups) return;
    for (int i = 0; i < kEndingSlots; ++i) {
      pid_t noted = m_group;
      if (g_endingGroups[i].compare_exchange_strong(noted, 0)) return;
    }
  }
  CEndingGroup(const CEndingGroup&) = delete;
  CEndingGroup& operator=(const CEndingGroup&) = delete;

 private:
  pid_t m_group;
};

}  // namespace

namespace childprocess {

CChildResult Run(const QString& program, const QStringList& arguments, int timeoutMs,
                 const QString& workingDirectory, const std::atomic<int>* keepRunning, bool endsWithProgram) {
  CChildResult result;
  if (IsFileChangingTool(program)) {
    result.errorText = QStringLiteral("%1 moves, copies or removes files: not run").arg(program);
    return result;
  }
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  // A group of its own, so that the time-out also ends whatever the child started.
  if (endsWithProgram) HookEndingSignals();
  const pid_t parent = ::getpid();
  std::atomic<pid_t>* const slots = endsWithProgram ? g_endingGroups : nullptr;
  process.setChildProcessModifier([endsWithProgram, parent, slots] {
    ::setpgid(0, 0);
    if (endsWithProgram) {
      NoteOwnGroup(slots, ::getpid());
      // Killed by the system when the thread that started it, which waits for it here, ends
      // with the program; a program that ended before this line leaves no parent to wait for.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
    }
  });
  process.start(QIODevice::ReadOnly);
  const qint64 pid = process.processId();
  const CEndingGroup ending(endsWithProgram ? static_cast<pid_t>(pid) : 0);
  if (!process.waitForStarted(std::max(timeoutMs, 1000))) {
    result.status = CChildResult::Status::FailedToStart;
    result.errorText = process.errorString();
    return result;
  }

  // Drain both pipes while waiting, so that a talkative child cannot block on a full pipe.
  QElapsedTimer clock;
  clock.start();
  bool ended = false, cancelled = false;
  while (!ended) {
    const qint64 left = static_cast<qint64>(timeoutMs) - clock.elapsed();
    if (left <= 0) break;
    if (keepRunning && !keepRunning->load()) {
      cancelled = true;
      break;
    }
    ended = process.waitForFinished(static_cast<int>(std::min<qint64>(left, 100)));
    Append(result.standardOutput, process.readAllStandardOutput());
    Append(result.standardError, process.readAllStandardError());
    if (!ended && process.state() == QProcess::NotRunning) ended = true;
  }
  if (!ended) {
    if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process.kill();
    process.waitForFinished(5000);
    result.status = cancelled ? CChildResult::Status::Cancelled : CChildResult::Status::TimedOut;
    result.errorText = cancelled ? QStringLiteral("%1 was stopped on request").arg(program)
                                 : QStringLiteral("%1 did not end within %2 ms and was stopped").arg(program).arg(timeoutMs);
    return result;
  }
  Append(result.standardOutput, process.readAllStandardOutput());
  Append(result.standardError, process.readAllStandardError());
  if (process.exitStatus() == QProcess::CrashExit) {
    result.status = CChildResult::Status::Crashed;
    result.errorText = QStringLiteral("%1 ended abnormally").arg(program);
    return result;
  }
  result.status = CChildResult::Status::Finished;
  result.exitCode = process.exitCode();
  return result;
}

bool StartDetached(const QString& program, const QStringList& arguments) {
  return !IsFileChangingTool(program) && QProcess::startDetached(program, arguments);
}

}  // namespace childprocess
