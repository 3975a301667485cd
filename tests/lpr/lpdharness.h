#pragma once
// Print servers for the LPR tests.
//
// CTestLpd runs a real LPD server (LPRng's lpd) on a loopback port of its own. lpd reads its
// configuration only from /etc/lprng/lpd.conf, so it runs in a private mount namespace with a
// configuration of ours bind-mounted there. Its queues write every printed job into a capture
// file ("lp=" in the printcap) and keep the finished job's records (save_when_done), so a test
// can compare the bytes received with the bytes sent and read each job's name.
//
// CDroppingServer accepts a job and breaks the connection in the middle of the data file.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>

class CTestLpd {
 public:
  struct Job {
    QString queue;
    QString jobName;   // J line of the control file
    QString fileName;  // N line of the data file
    qint64 size = 0;
  };

  CTestLpd() = default;
  ~CTestLpd();

  // Empty when the server can run here; otherwise why not (the caller skips on it only for
  // the one reason that cannot be helped: no private mount namespace).
  static QString UnavailableReason();

  // Starts lpd with the given queues. False with Error() on failure.
  bool Start(const QStringList& queues = {QStringLiteral("lp")});
  void Stop();
  QString Error() const { return m_error; }

  int Port() const { return m_port; }
  // "127.0.0.1:port", as the LPR client takes it.
  QString ServerName() const;

  // Waits (up to 30 s) until `count` jobs of `queue` have been printed and returns the jobs in
  // the order they arrived; fewer when the time ran out.
  QList<Job> WaitForJobs(const QString& queue, int count);
  // All bytes printed on `queue` so far, jobs one after the other.
  QByteArray Captured(const QString& queue) const;

 private:
  QList<Job> DoneJobs(const QString& queue) const;

  QString m_dir;
  QString m_error;
  int m_port = 0;
  std::unique_ptr<QProcess> m_lpd;
};

// A server that acknowledges the queue and the control file, reads `bytesBeforeDrop` bytes of
// the data file and closes the connection.
class CDroppingServer {
 public:
  explicit CDroppingServer(int bytesBeforeDrop);
  ~CDroppingServer();
  int Port() const { return m_port; }
  QString ServerName() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
  int Accepted() const { return m_accepted.load(); }

 private:
  void Serve();
  int m_listen = -1;
  int m_port = 0;
  int m_bytesBeforeDrop;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
};

// A loopback port on which nothing listens.
int UnusedLoopbackPort();
