#pragma once
// Running a child program and waiting for it: the one way this program starts the helper
// program, the LPR client and the re-encoding program, and the one way it starts the external
// viewer.
//
// The child gets an argument list, never a command line, so no text that comes from a file,
// a setting or the operator can change what is run. It runs without a window, with standard
// input closed and in a process group of its own. Every wait has a time-out: a child that has
// not ended by then is killed, with everything it started, and the run fails. The system's tools
// that move, copy over, link, cut or remove files (mv, rm, cp, ln, ...) are never run: the
// program does that only through its doors.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>

struct CChildResult {
  enum class Status {
    Finished,       // the child ended by itself; exitCode holds its code (0..255)
    FailedToStart,  // the program is missing or not executable
    TimedOut,       // killed at the time-out
    Cancelled,      // killed because the caller's keep-running flag was cleared
    Crashed,        // ended by a signal
  };
  Status status = Status::FailedToStart;
  int exitCode = -1;
  QByteArray standardOutput;  // the first kMaxCapturedBytes of each stream
  QByteArray standardError;
  QString errorText;  // why the run failed, for logs

  bool Finished() const { return status == Status::Finished; }
};

namespace childprocess {

constexpr qsizetype kMaxCapturedBytes = 1 << 20;

// Runs `program` with `arguments` and waits at most `timeoutMs` milliseconds for it to end.
// `workingDirectory` empty: the caller's. With `keepRunning`, the wait also ends (and the child
// is killed) as soon as that flag is 0, so a worker thread that is told to stop is not held up.
// With `endsWithProgram`, the child never outlives this program, however the program ends: a
// SIGTERM, SIGHUP or SIGINT that ends the program kills the child's process group first (the
// signal then ends the program as it would have; a signal the program ignores stays ignored),
// and any other end of the program (SIGKILL, a crash) kills the child through the system.
// Safe to call from any thread.
CChildResult Run(const QString& program, const QStringList& arguments, int timeoutMs,
                 const QString& workingDirectory = QString(), const std::atomic<int>* keepRunning = nullptr,
                 bool endsWithProgram = false);

// Starts `program` with `arguments` and does not wait for it (the external viewer the operator
// chose): it outlives this program. True when it started.
bool StartDetached(const QString& program, const QStringList& arguments);

}  // namespace childprocess
