#include "platform/childprocess.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

void Append(QByteArray& to, const QByteArray& bytes) {
  const qsizetype room = childprocess::kMaxCapturedBytes - to.size();
  if (room > 0) to.append(bytes.left(room));
}

}  // namespace

namespace childprocess {

CChildResult Run(const QString& program, const QStringList& arguments, int timeoutMs,
                 const QString& workingDirectory, const std::atomic<int>* keepRunning) {
  CChildResult result;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
  // A group of its own, so that the time-out also ends whatever the child started.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(std::max(timeoutMs, 1000))) {
    result.status = CChildResult::Status::FailedToStart;
    result.errorText = process.errorString();
    return result;
  }
  const qint64 pid = process.processId();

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
