// Ending requests that come as signals reach the event loop of the thread that asked for them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/childprocess.h"
#include "platform/endsignals.h"
#include "testsupport.h"

namespace {
volatile sig_atomic_t g_earlier = 0;
void EarlierHandler(int sig) { g_earlier = sig; }
}  // namespace

// Each signal becomes one request on the event loop, however often it comes; once uninstalled,
// the signal has the handling it had before.
TEST(EndSignals, EachSignalBecomesOneRequestAndTheEarlierHandlingComesBack) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    struct sigaction earlier {};
    earlier.sa_handler = EarlierHandler;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(sigaction(sig, &earlier, nullptr), 0);
    g_earlier = 0;

    std::vector<int> requests;
    ASSERT_TRUE(InstallEndSignals([&requests](int s) { requests.push_back(s); }));
    EXPECT_EQ(CaughtEndSignal(), 0);
    ASSERT_EQ(::raise(sig), 0);
    ASSERT_EQ(::raise(sig), 0);  // a second request while the first is under way
    EXPECT_EQ(CaughtEndSignal(), sig);
    EXPECT_EQ(g_earlier, 0);
    // Nothing runs inside the handler: the request waits for the loop.
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(WaitUntil([&requests] { return !requests.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, std::vector<int>{sig});

    UninstallEndSignals();
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, &EarlierHandler);
    EXPECT_EQ(CaughtEndSignal(), sig);  // still known to whoever ends the process
    ASSERT_EQ(::raise(sig), 0);         // handled as before
    EXPECT_EQ(g_earlier, sig);
    signal(sig, SIG_DFL);
  }
}

// A signal ignored when the program starts (nohup, a shell that ignores SIGHUP) stays ignored:
// it is no request, and the other signal still is.
TEST(EndSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    const int other = sig == SIGHUP ? SIGTERM : SIGHUP;
    ASSERT_NE(signal(sig, SIG_IGN), SIG_ERR);
    std::vector<int> requests;
    ASSERT_TRUE(InstallEndSignals([&requests](int s) { requests.push_back(s); }));
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    ASSERT_EQ(::raise(sig), 0);
    EXPECT_EQ(CaughtEndSignal(), 0);
    ASSERT_EQ(::raise(other), 0);
    EXPECT_EQ(CaughtEndSignal(), other);
    ASSERT_TRUE(WaitUntil([&requests] { return !requests.empty(); }));
    EXPECT_EQ(requests, std::vector<int>{other});
    UninstallEndSignals();
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    signal(sig, SIG_DFL);
  }
}

// A helper started on another thread while the program takes the signals over (the desktop's
// cache tools run so at the start) waits until the program is done with them, so neither loses
// the other's handling: afterwards a signal is still the program's request.
TEST(EndSignals, AHelperStartedOnAnotherThreadMeanwhileLeavesTheProgramsHandling) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &before), 0);
  if (before.sa_handler != SIG_DFL) GTEST_SKIP() << "an earlier test of this process started such a helper";
  std::atomic<bool> ran{false};
  std::thread helper;
  {
    // The program between reading the handling and setting its own.
    const std::lock_guard taking(EndSignalsDispositionMutex());
    helper = std::thread([&ran] {
      childprocess::Run(QStringLiteral("/bin/true"), {}, 5000, QString(), nullptr, true);
      ran = true;
    });
    QThread::msleep(300);
    EXPECT_FALSE(ran);
  }
  helper.join();
  EXPECT_TRUE(ran);
  std::vector<int> requests;
  ASSERT_TRUE(InstallEndSignals([&requests](int s) { requests.push_back(s); }));
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(CaughtEndSignal(), SIGTERM);
  ASSERT_TRUE(WaitUntil([&requests] { return !requests.empty(); }));
  UninstallEndSignals();
  signal(SIGTERM, SIG_DFL);
}
