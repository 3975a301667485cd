#pragma once
// Checks on a scaled screen. Qt fixes the screens' scale when the application starts, so a test
// runs its checks at 100 % in the test process and again in a child process of the same test
// program started with QT_SCALE_FACTOR.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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
