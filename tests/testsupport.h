#pragma once
// Helpers shared by the tests.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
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
