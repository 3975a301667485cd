// Shared main of every test executable. Each test process gets a private sandbox: a fresh
// temporary folder that serves as TMPDIR, the data location and the profile store, so tests
// never touch the real settings or each other (CTest runs them in parallel).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef PELLARO_TEST_GUI
#include <QApplication>

#include "controls/accessibleclick.h"
#include "controls/dialogunits.h"
#include "controls/formscrolling.h"
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

#include "testsupport.h"

namespace {
std::string g_sandbox;

// Qt Test's checks (QTRY_VERIFY, QTRY_COMPARE, QVERIFY, QCOMPARE) report to Qt Test, not to
// GoogleTest: a failed one only returns from the test body. Qt Test's failure flag is read after
// every test so such a test is reported and the process fails.
class QtCheckListener : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (m_failed || !QTest::currentTestFailed()) return;
    m_failed = true;  // the flag stays set for the rest of the process
    std::fprintf(stderr, "[  FAILED  ] %s.%s: a Qt Test check failed (a QTRY_ wait ran out, or a QVERIFY or QCOMPARE); the test body ended there\n",
                 info.test_suite_name(), info.name());
  }
  bool Failed() const { return m_failed; }

 private:
  bool m_failed = false;
};
}  // namespace

const std::string& TestSandbox() { return g_sandbox; }

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/p6test.XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir) return 2;
  g_sandbox = dir;
  const std::string tmp = g_sandbox + "/tmp";
  QDir().mkpath(QString::fromStdString(tmp));
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (g_sandbox + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_sandbox + "/config").c_str(), 1);
  ::setenv("PELLARO6_PROFILE_ROOT", (g_sandbox + "/profile").c_str(), 1);
  // The user's runtime folder (start-up lock, single-instance socket) as well: private, as the
  // system makes it.
  const std::string runtime = g_sandbox + "/run";
  QDir().mkpath(QString::fromStdString(runtime));
  QFile::setPermissions(QString::fromStdString(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  // The user's documents folder (the default output folder) and anything else under the home
  // folder stay inside the sandbox too.
  const std::string home = g_sandbox + "/home";
  QDir().mkpath(QString::fromStdString(home));
  ::setenv("HOME", home.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The offscreen screen as a modest real one: 1280 x 800 at 96 dpi (its default is 800 x 600).
  // Fonts come from fontconfig as on a real display, so the Japanese texts use the font the
  // program installs.
  if (std::string(std::getenv("QT_QPA_PLATFORM")) == "offscreen") {
    const std::string config = g_sandbox + "/offscreen.json";
    QFile file(QString::fromStdString(config));
    if (file.open(QIODevice::WriteOnly) &&
        file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96}]})") > 0) {
      file.close();
      ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
  }
#ifdef PELLARO6_DEFAULT_BIN_DIR
  ::setenv("PELLARO6_BIN_DIR", PELLARO6_DEFAULT_BIN_DIR, 0);
  ::setenv("PELLARO6_SOURCE_DIR", PELLARO6_DEFAULT_SOURCE_DIR, 0);
#endif

  TestApp app(argc, argv);
#ifdef PELLARO_TEST_GUI
  // The windows under test answer assistive technology, fit their screens and scroll their forms,
  // as the program's do.
  InstallClickActions();
  InstallDialogsFitTheScreen();
  InstallFormScrolling();
#endif
  ::testing::InitGoogleTest(&argc, argv);
  auto* qtChecks = new QtCheckListener;  // owned by GoogleTest
  ::testing::UnitTest::GetInstance()->listeners().Append(qtChecks);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && qtChecks->Failed()) rc = 1;
  if (!std::getenv("PELLARO6_KEEP_SANDBOX")) QDir(QString::fromStdString(g_sandbox)).removeRecursively();
  return rc;
}
