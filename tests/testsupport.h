#pragma once
// Helpers shared by the tests.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>

// The private folder of this test process (see testmain.cpp).
const std::string& TestSandbox();

// A fresh folder under the sandbox for one test.
inline QString MakeTestDir(const QString& name) {
  const QString path = QDir(QString::fromStdString(TestSandbox())).filePath(QStringLiteral("t/") + name);
  QDir(path).removeRecursively();
  QDir().mkpath(path);
  return path;
}

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The folder that holds the built programs and stand-ins (build/bin).
inline QString BinDir() {
  const QByteArray env = qgetenv("PELLARO6_BIN_DIR");
  return env.isEmpty() ? QString() : QString::fromLocal8Bit(env);
}

// Serves events until `done` holds, at most `ms`; false when it never did, so the test can say
// at its own line what it waited for.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}
