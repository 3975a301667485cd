#pragma once
// Checks on a scaled screen, or on screens of their own. Qt fixes the screens and their scale
// when the application starts, so a test runs its checks at 100 % in the test process and again
// in a child process of the same test program started with QT_SCALE_FACTOR, or only in a child
// process whose offscreen platform has the screens the test needs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// True in a child process started by RunCurrentTestOnScreens.
inline bool OnTestScreens() { return qEnvironmentVariableIsSet("PELLARO6_TEST_SCREENS"); }

// Runs the current test again in a child process whose offscreen platform has `screens` (the
// "screens" list of its configuration, in JSON) and fails with the child's output when it fails
// there, or ran no test.
inline void RunCurrentTestOnScreens(const QString& screens) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString name = QStringLiteral("%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
  const QString config = MakeTestDir(QStringLiteral("screens-") + QLatin1String(info->name())) + QStringLiteral("/screens.json");
  ASSERT_TRUE(WriteAll(config, QStringLiteral(R"({"screens": %1})").arg(screens).toUtf8()));
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  env.insert(QStringLiteral("PELLARO6_TEST_SCREENS"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
  const bool finished = child.waitForFinished(240000);
  if (!finished) child.kill(), child.waitForFinished();
  const QByteArray out = child.readAll();
  EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
              out.contains("[  PASSED  ] 1 test"))
      << "on " << screens.toStdString() << ":\n" << out.constData();
}
