#pragma once
// Checks on a scaled screen. Qt fixes the screens' scale when the application starts, so a test
// runs its checks at 100 % in the test process and again in a child process of the same test
// program started with QT_SCALE_FACTOR.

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

// From the parent: runs the current test again on each of `screens` and fails with the child's
// output when it fails there, or ran no test.
inline void RunCurrentTestOnScreens(std::initializer_list<TestScreen> screens) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
  for (const TestScreen& s : screens) {
    const QString what = QStringLiteral("%1 x %2 at %3").arg(s.width).arg(s.height).arg(QLatin1String(s.scale));
    const QString config = QDir::temp().filePath(QStringLiteral("screen-%1x%2-%3.json").arg(s.width).arg(s.height).arg(QLatin1String(s.scale)));
    QFile file(config);
    const QByteArray json = QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96}]})")
                                .arg(s.width)
                                .arg(s.height)
                                .toUtf8();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(json) == json.size()) << config.toStdString();
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(s.scale));
    env.insert(QString::fromLatin1(kTestScreenVariable), what);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {filter});
    const bool finished = child.waitForFinished(240000);
    if (!finished) child.kill(), child.waitForFinished();
    const QByteArray out = child.readAll();
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                out.contains("[  PASSED  ] 1 test"))
        << "on " << what.toStdString() << ":\n"
        << out.constData();
  }
}
