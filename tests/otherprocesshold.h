#pragma once
// Holds on files taken and tested from another process, as a second instance of the program
// takes them: flock(1) holds the file's lock for as long as the holder lives.

#include <QProcess>
#include <QString>

#include "platform/sharelock.h"
#include "testsupport.h"

// Whether another process could take the hold on `path` now (flock -n succeeds).
inline bool OtherProcessCanLock(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("flock"), {QStringLiteral("-n"), QStringLiteral("-E"), QStringLiteral("99"), path,
                                    QStringLiteral("true")});
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Another process holding `path` until Release() or the end of the object.
class COtherProcessHold {
 public:
  explicit COtherProcessHold(const QString& path) {
    m_holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), path, QStringLiteral("cat")});
    m_held = m_holder.waitForStarted(10000) && WaitUntil([&path] { return CShareLock::IsInUse(path); });
  }
  ~COtherProcessHold() { Release(); }
  COtherProcessHold(const COtherProcessHold&) = delete;
  COtherProcessHold& operator=(const COtherProcessHold&) = delete;

  // Whether the hold was taken.
  bool Held() const { return m_held; }
  void Release() {
    if (m_holder.state() != QProcess::NotRunning) {
      m_holder.closeWriteChannel();
      if (!m_holder.waitForFinished(10000)) m_holder.kill();
      m_holder.waitForFinished(10000);
    }
    m_held = false;
  }

 private:
  QProcess m_holder;
  bool m_held = false;
};
