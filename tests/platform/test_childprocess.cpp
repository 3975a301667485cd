#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <csignal>
#include <thread>
#include <cerrno>
#include <unistd.h>

#include "platform/childprocess.h"
#include "testsupport.h"

TEST(ChildProcess, PassesArgumentsLiterallyAndReturnsTheExitCode) {
  // Nothing here reaches a shell: quotes, blanks and ';' arrive as they were given.
  const CChildResult echo =
      childprocess::Run("/usr/bin/printf", {"%s|", "a b", "x;exit 3", "$(id)", "'q'"}, 10000);
  ASSERT_TRUE(echo.Finished()) << echo.errorText.toStdString();
  EXPECT_EQ(echo.exitCode, 0);
  EXPECT_EQ(echo.standardOutput, QByteArray("a b|x;exit 3|$(id)|'q'|"));

  const CChildResult code = childprocess::Run("/bin/sh", {"-c", "echo oops >&2; exit 7"}, 10000);
  ASSERT_TRUE(code.Finished());
  EXPECT_EQ(code.exitCode, 7);
  EXPECT_EQ(code.standardError, QByteArray("oops\n"));

  const CChildResult stdinClosed = childprocess::Run("/bin/cat", {}, 10000);
  ASSERT_TRUE(stdinClosed.Finished());  // reads end-of-file at once instead of waiting
  EXPECT_EQ(stdinClosed.exitCode, 0);
}

TEST(ChildProcess, ReportsFailuresAsFailures) {
  const CChildResult missing = childprocess::Run("/nonexistent/program", {}, 5000);
  EXPECT_EQ(missing.status, CChildResult::Status::FailedToStart);
  EXPECT_FALSE(missing.Finished());

  const CChildResult crashed = childprocess::Run("/bin/sh", {"-c", "kill -SEGV $$"}, 10000);
  EXPECT_EQ(crashed.status, CChildResult::Status::Crashed);
}

// A file moves, is copied over or goes only through the program's doors: the system's tools for
// that are never started, by their path or their bare name, and touch nothing.
TEST(ChildProcess, NeverRunsTheToolsThatMoveOrRemoveFiles) {
  const QString dir = MakeTestDir(QStringLiteral("childtools"));
  const QString file = dir + QStringLiteral("/kept.txt");
  ASSERT_TRUE(WriteAll(file, "kept"));
  const struct {
    const char* program;
    QStringList arguments;
  } cases[] = {{"/bin/mv", {file, dir + "/moved.txt"}}, {"rm", {"-f", file}}, {"/usr/bin/cp", {"/dev/null", file}},
               {"ln", {"-sf", "/dev/null", file}}, {"/usr/bin/truncate", {"-s0", file}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const CChildResult run = childprocess::Run(QString::fromLatin1(c.program), c.arguments, 10000);
    EXPECT_EQ(run.status, CChildResult::Status::FailedToStart);
    EXPECT_FALSE(childprocess::StartDetached(QString::fromLatin1(c.program), c.arguments));
  }
  ::usleep(200000);  // what a detached start would have done is done by now
  EXPECT_EQ(ReadAll(file), QByteArray("kept"));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/moved.txt")));
}

TEST(ChildProcess, KillsAHangingChildAndWhatItStartedAtTheTimeOut) {
  const QString pidFile = MakeTestDir("hang") + "/pid";
  // The child starts a grandchild that would outlive it, notes its id and hangs. The time-out
  // must fall after the note: on a busy machine the child may take longer to get there, and the
  // time-out grows until it does.
  pid_t grandchild = 0;
  for (int timeoutMs = 500; timeoutMs <= 32000 && grandchild <= 0; timeoutMs *= 4) {
    QFile::remove(pidFile);
    QElapsedTimer clock;
    clock.start();
    const CChildResult hung =
        childprocess::Run("/bin/sh", {"-c", "sleep 60 & echo $! > \"$0\"; wait", pidFile}, timeoutMs);
    EXPECT_EQ(hung.status, CChildResult::Status::TimedOut);
    EXPECT_LT(clock.elapsed(), timeoutMs + 30000);  // the child would have run for a minute
    grandchild = ReadAll(pidFile).trimmed().toInt();
  }
  ASSERT_GT(grandchild, 0);
  // Killed with its group (it may linger as a zombie of init for a moment).
  bool gone = false;
  QElapsedTimer waited;
  waited.start();
  while (!gone && waited.elapsed() < 30000) {
    const QByteArray stat = ReadAll(QString("/proc/%1/stat").arg(grandchild));
    gone = stat.isEmpty() || stat.contains(") Z ");
    if (!gone) ::usleep(20000);
  }
  EXPECT_TRUE(gone);
}

TEST(ChildProcess, StopsWaitingWhenTheKeepRunningFlagIsCleared) {
  std::atomic<int> keepRunning{1};
  std::thread stopper([&] {
    ::usleep(300000);
    keepRunning = 0;
  });
  const CChildResult stopped = childprocess::Run("/bin/sleep", {"60"}, 60000, QString(), &keepRunning);
  stopper.join();
  EXPECT_EQ(stopped.status, CChildResult::Status::Cancelled);
}
