#pragma once
// Checks on a scaled screen, or on screens of their own. Qt fixes the screens and their scale
// when the application starts, so a test runs its checks at 100 % in the test process and again
// in a child process of the same test program started with QT_SCALE_FACTOR, or only in a child
// process whose offscreen platform has the screens the test needs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <initializer_list>

#include "testsupport.h"

// The device pixels per widget pixel of the screens in this process.
inline qreal ScreenScale() { return qGuiApp->devicePixelRatio(); }

// From the unscaled process: runs the current test again at each of `factors` and fails with the
// child's output when it fails there, or ran no test.
inline void RunCurrentTestScaled(const QStringList& factors) {
  if (ScreenScale() != 1.0) return;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
  for (const QString& factor : factors) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), factor);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {filter});
    const bool finished = child.waitForFinished(240000);
    if (!finished) child.kill(), child.waitForFinished();
    const QByteArray out = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                out.contains("[  PASSED  ] 1 test"))
        << "at QT_SCALE_FACTOR=" << factor.toStdString() << ":\n"
        << out.constData();
  }
}

// True in a child process started by RunCurrentTestOnScreens with a list of screens.
inline bool OnTestScreens() { return qEnvironmentVariableIsSet("PELLARO6_TEST_SCREENS"); }

// Runs the current test again in a child process whose offscreen platform has `screens` (the
// "screens" list of its configuration, in JSON) and the variables `env` ("NAME=value") added,
// and fails with the child's output when it fails there, or ran no test.
inline void RunCurrentTestInChild(const QString& screens, const QString& what, const QStringList& env) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString name = QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
  const QString config = MakeTestDir(QStringLiteral("screens-") + QLatin1String(info->name())) + QStringLiteral("/screens.json");
  ASSERT_TRUE(WriteAll(config, QStringLiteral(R"({"screens": %1})").arg(screens).toUtf8()));
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  for (const QString& variable : env) environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
  const bool finished = child.waitForFinished(240000);
  if (!finished) child.kill(), child.waitForFinished();
  const QByteArray out = child.readAll();
  EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
              out.contains("[  PASSED  ] 1 test"))
      << "on " << what.toStdString() << ":\n" << out.constData();
}

inline void RunCurrentTestOnScreens(const QString& screens) {
  RunCurrentTestInChild(screens, screens, {QStringLiteral("PELLARO6_TEST_SCREENS=1")});
}

// ---- Checks on a screen of a given size ----
// A test that needs a small or scaled screen runs its body in child processes of the test
// program, each on an offscreen screen of that size set up before the application starts.

constexpr char kTestScreenVariable[] = "PELLARO6_TEST_SCREEN";

struct TestScreen {
  int width, height;  // device pixels
  const char* scale;  // QT_SCALE_FACTOR
};

// True in such a child process.
inline bool OnTestScreen() { return !qEnvironmentVariableIsEmpty(kTestScreenVariable); }

// From the parent: runs the current test again on each of `screens`.
inline void RunCurrentTestOnScreens(std::initializer_list<TestScreen> screens) {
  for (const TestScreen& s : screens) {
    const QString what = QStringLiteral("%1 x %2 at %3").arg(s.width).arg(s.height).arg(QLatin1String(s.scale));
    const QString json = QStringLiteral(R"([{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96}])")
                             .arg(s.width)
                             .arg(s.height);
    RunCurrentTestInChild(json, what,
                          {QStringLiteral("QT_SCALE_FACTOR=") + QLatin1String(s.scale),
                           QLatin1String(kTestScreenVariable) + u'=' + what});
  }
}
