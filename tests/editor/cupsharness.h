#pragma once
// A private CUPS scheduler for printing tests. cupsd runs in the foreground with a
// configuration of its own: a folder as its server root, a local socket to listen on, and raw
// queues written into printers.conf before it starts, whose backend writes every job it gets
// into a folder (job-<id>.out with the bytes, job-<id>.title with the job's title). Start()
// points this process's CUPS clients at the socket (CUPS_SERVER), so Qt's printer classes see
// exactly these queues; it must run before the first printer look-up of the process.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

class CTestCups {
 public:
  struct Job {
    QString title;
    QByteArray data;
  };

  CTestCups() = default;
  ~CTestCups();

  // Empty when a scheduler can run here, else why not.
  static QString UnavailableReason();

  // Starts the scheduler with `queues`; the first is the default. False with Error().
  bool Start(const QStringList& queues);
  void Stop();
  QString Error() const { return m_error; }

  // Waits (up to 30 s) until `count` jobs were written and returns all jobs in order.
  QList<Job> WaitForJobs(int count) const;
  // The jobs written so far.
  QList<Job> Jobs() const;

 private:
  QString m_dir;
  QString m_error;
  std::unique_ptr<QProcess> m_cupsd;
};
