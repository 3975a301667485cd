// Ending requests that come as signals reach the event loop of the thread that asked for them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <vector>

#include "platform/endsignals.h"
#include "testsupport.h"

// Each signal becomes one request on the event loop, however often it comes; once uninstalled,
// the signal has the handling it had before.
TEST(EndSignals, EachSignalBecomesOneRequestAndTheEarlierHandlingComesBack) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    ASSERT_EQ(sigaction(sig, &ignored, nullptr), 0);

    std::vector<int> requests;
    ASSERT_TRUE(InstallEndSignals([&requests](int s) { requests.push_back(s); }));
    EXPECT_EQ(CaughtEndSignal(), 0);
    ASSERT_EQ(::raise(sig), 0);
    ASSERT_EQ(::raise(sig), 0);  // a second request while the first is under way
    EXPECT_EQ(CaughtEndSignal(), sig);
    // Nothing runs inside the handler: the request waits for the loop.
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(WaitUntil([&requests] { return !requests.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, std::vector<int>{sig});

    UninstallEndSignals();
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    EXPECT_EQ(CaughtEndSignal(), sig);  // still known to whoever ends the process
    ASSERT_EQ(::raise(sig), 0);         // ignored as before
    signal(sig, SIG_DFL);
  }
}
