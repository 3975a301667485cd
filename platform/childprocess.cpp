#include "platform/childprocess.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void Append(QByteArray& to, const QByteArray& bytes) {
  const qsizetype room = childprocess::kMaxCapturedBytes - to.size();
  if (room > 0) to.append(bytes.left(room));
}

// The process groups of the running children that end with the program, read by a signal
// handler: lock-free atomics only. A child that finds no free slot still ends through its
// parent-death signal.
static_assert(std::atomic<pid_t>::is_always_lock_free);
std::atomic<pid_t> g_endingGroups[16];

void EndGroupsAndRaise(int sig) {
  for (std::atomic<pid_t>& group : g_endingGroups)
    if (const pid_t id = group.load(); id > 0) ::kill(-id, SIGKILL);
  // The handler was reset on entry: the signal now ends the program as it would have.
  ::raise(sig);
}

// Hooked only where the signal still has its default action, which ends the program; an
// ignored signal (nohup) or one that someone else handles is left alone.
void HookEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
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

// Holds a child's process group in g_endingGroups while it lives.
class CEndingGroup {
 public:
  explicit CEndingGroup(pid_t group) {
    for (std::atomic<pid_t>& slot : g_endingGroups) {
      pid_t empty = 0;
      if (group > 0 && slot.compare_exchange_strong(empty, group)) {
        m_slot = &slot;
        break;
      }
    }
  }
  ~CEndingGroup() {
    if (m_slot) m_slot->store(0);
  }
  CEndingGroup(const CEndingGroup&) = delete;
  CEndingGroup& operator=(const CEndingGroup&) = delete;

 private:
  std::atomic<pid_t>* m_slot = nullptr;
};

}  // namespace

namespace childprocess {

CChildResult Run(const QString& program, const QStringList& arguments, int timeoutMs,
                 const QString& workingDirectory, const std::atomic<int>* keepRunning, bool endsWithProgram) {
  CChildResult result;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  // A group of its own, so that the time-out also ends whatever the child started.
  if (endsWithProgram) HookEndingSignals();
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([endsWithProgram, parent] {
    ::setpgid(0, 0);
    if (endsWithProgram) {
      // Killed by the system when the thread that started it, which waits for it here, ends
      // with the program; a program that ended before this line leaves no parent to wait for.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
    }
  });
  process.start(QIODevice::ReadOnly);
  // The group is noted as soon as the child is there, not after the wait for its start: by
  // then it may have started children of its own, which a signal meanwhile would leave behind.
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

}  // namespace childprocess
