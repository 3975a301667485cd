// The LPR client against a real LPD server and against servers that fail.

#include <gtest/gtest.h>

#include <QProcess>

#include "lpdharness.h"
#include "testsupport.h"

namespace {

struct RunResult {
  int exitCode = -1;
  QString errors;
};

RunResult RunLpr(const QStringList& args) {
  QProcess lpr;
  lpr.start(BinDir() + QStringLiteral("/system/LPR"), args);
  RunResult r;
  if (!lpr.waitForFinished(60000) || lpr.exitStatus() != QProcess::NormalExit) {
    r.errors = lpr.errorString();
    return r;
  }
  r.exitCode = lpr.exitCode();
  r.errors = QString::fromLocal8Bit(lpr.readAllStandardError());
  return r;
}

QByteArray SomeBytes(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

class LprClientWithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString why = CTestLpd::UnavailableReason();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(m_lpd.Start({QStringLiteral("lp")})) << m_lpd.Error().toStdString();
  }
  CTestLpd m_lpd;
};

TEST_F(LprClientWithServer, JobArrivesByteForByteUnderItsName) {
  const QString dir = MakeTestDir(QStringLiteral("client"));
  const QString file = dir + QStringLiteral("/drawing 01.tif");
  // Every byte value, NULs and line ends included, and more than one buffer of the client.
  const QByteArray data = SomeBytes(200000);
  ASSERT_TRUE(WriteAll(file, data));

  const RunResult r = RunLpr({QStringLiteral("-S"), m_lpd.ServerName(), QStringLiteral("-P"), QStringLiteral("lp"), file});
  ASSERT_EQ(r.exitCode, 0) << r.errors.toStdString();

  const QList<CTestLpd::Job> jobs = m_lpd.WaitForJobs(QStringLiteral("lp"), 1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_EQ(jobs[0].fileName, QStringLiteral("drawing 01.tif"));
  EXPECT_EQ(jobs[0].jobName, QStringLiteral("drawing 01.tif"));
  EXPECT_TRUE(m_lpd.Captured(QStringLiteral("lp")) == data);
}

TEST_F(LprClientWithServer, UnknownQueueIsRefused) {
  const QString file = MakeTestDir(QStringLiteral("refused")) + QStringLiteral("/a.tif");
  ASSERT_TRUE(WriteAll(file, "x"));
  const RunResult r =
      RunLpr({QStringLiteral("-S"), m_lpd.ServerName(), QStringLiteral("-P"), QStringLiteral("nosuchqueue"), file});
  EXPECT_EQ(r.exitCode, 4) << r.errors.toStdString();
}

TEST(LprClient, FailuresHaveDistinctExitCodes) {
  const QString dir = MakeTestDir(QStringLiteral("failures"));
  const QString file = dir + QStringLiteral("/a.tif");
  ASSERT_TRUE(WriteAll(file, SomeBytes(300000)));
  CDroppingServer dropping(1000);
  const QString down = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());

  struct Case {
    const char* what;
    QStringList args;
    int exitCode;
  } cases[] = {
      {"server down", {"-S", down, "-P", "lp", file}, 2},
      {"unknown host", {"-S", "no-such-host.invalid", "-P", "lp", file}, 2},
      {"connection dropped mid-transfer", {"-S", dropping.ServerName(), "-P", "lp", file}, 3},
      {"missing file", {"-S", down, "-P", "lp", dir + "/missing.tif"}, 5},
      {"blank in queue", {"-S", down, "-P", "l p", file}, 1},
      {"control character in server", {"-S", "host\nX", "-P", "lp", file}, 1},
      {"bad port", {"-S", "127.0.0.1:70000", "-P", "lp", file}, 1},
      {"no queue", {"-S", down, file}, 1},
      {"option in place of the file", {"-S", down, "-P", "lp", "-x"}, 1},
  };
  for (const Case& c : cases) {
    const RunResult r = RunLpr(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.errors.toStdString();
  }
  EXPECT_EQ(dropping.Accepted(), 1);
}

}  // namespace
