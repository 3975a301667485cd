#include "lpdharness.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdlib>

namespace {

bool WriteText(const QString& path, const QString& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

bool GiveToDaemon(const QString& path, int mode) {
  const passwd* pw = ::getpwnam("daemon");
  const group* gr = ::getgrnam("lp");
  if (!pw || !gr) return false;
  const QByteArray p = QFile::encodeName(path);
  return ::chown(p.constData(), pw->pw_uid, gr->gr_gid) == 0 && ::chmod(p.constData(), mode) == 0;
}

bool CanConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A listening loopback socket on a port of the system's choice.
int ListenLoopback(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

int UnusedLoopbackPort() {
  int port = 0;
  const int fd = ListenLoopback(&port);
  ::close(fd);
  return port;
}

CTestLpd::~CTestLpd() { Stop(); }

QString CTestLpd::UnavailableReason() {
  QProcess probe;
  probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")});
  if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
    return QStringLiteral("no private mount namespace here (unshare -m failed: %1%2); the LPD server "
                          "needs one for its own /etc/lprng/lpd.conf")
        .arg(probe.errorString(), QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
  }
  return QString();
}

QString CTestLpd::ServerName() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

bool CTestLpd::Start(const QStringList& queues) {
  const QString lpd =
      QStandardPaths::findExecutable(QStringLiteral("lpd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                                             QStringLiteral("/sbin")});
  if (lpd.isEmpty()) {
    m_error = QStringLiteral("lpd not found (Debian package lprng)");
    return false;
  }
  if (!QFile::exists(QStringLiteral("/etc/lprng/lpd.conf"))) {
    m_error = QStringLiteral("/etc/lprng/lpd.conf is missing (Debian package lprng)");
    return false;
  }
  // Outside the test's private folder: lpd's jobs run as the daemon user and must reach it.
  QByteArray tmpl("/tmp/p6lpd.XXXXXX");
  if (!::mkdtemp(tmpl.data())) {
    m_error = QStringLiteral("cannot make a folder for the server");
    return false;
  }
  m_dir = QString::fromLocal8Bit(tmpl);
  ::chmod(tmpl.constData(), 0755);
  QDir(m_dir).mkpath(QStringLiteral("spool"));
  GiveToDaemon(m_dir + QStringLiteral("/spool"), 0700);

  QString printcap;
  for (const QString& queue : queues) {
    const QString spool = m_dir + QStringLiteral("/spool/") + queue;
    const QString capture = m_dir + QLatin1Char('/') + queue + QStringLiteral(".prn");
    QDir().mkpath(spool);
    WriteText(capture, QString());
    if (!GiveToDaemon(spool, 0700) || !GiveToDaemon(capture, 0600)) {
      m_error = QStringLiteral("cannot give the spool folder to daemon:lp");
      return false;
    }
    printcap += QStringLiteral("%1:sd=%2:lp=%3:sh:mx=0:save_when_done\n").arg(queue, spool, capture);
  }
  WriteText(m_dir + QStringLiteral("/printcap"), printcap);

  for (int attempt = 0; attempt < 3; ++attempt) {
    m_port = UnusedLoopbackPort();
    const QString conf = m_dir + QStringLiteral("/lpd.conf");
    WriteText(conf, QStringLiteral("printcap_path=%1/printcap\nlockfile=%1/lpd.lock\nlpd_port=%2\n")
                        .arg(m_dir)
                        .arg(m_port));
    m_lpd = std::make_unique<QProcess>();
    m_lpd->setProcessChannelMode(QProcess::MergedChannels);
    m_lpd->start(QStringLiteral("unshare"),
                 {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--"),
                  QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("mount --bind \"$1\" /etc/lprng/lpd.conf && exec \"$2\" -F -p \"$3\" -P off"),
                  QStringLiteral("sh"), conf, lpd, QStringLiteral("127.0.0.1%") + QString::number(m_port)});
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_lpd->state() != QProcess::NotRunning && !CanConnect(m_port)) {
      QThread::msleep(50);
    }
    if (m_lpd->state() != QProcess::NotRunning && CanConnect(m_port)) return true;
    m_lpd->kill();
    m_lpd->waitForFinished(5000);
    m_error = QStringLiteral("lpd did not start: ") + QString::fromLocal8Bit(m_lpd->readAll());
  }
  return false;
}

void CTestLpd::Stop() {
  if (m_lpd && m_lpd->state() != QProcess::NotRunning) {
    m_lpd->terminate();
    if (!m_lpd->waitForFinished(5000)) {
      m_lpd->kill();
      m_lpd->waitForFinished(5000);
    }
  }
  m_lpd.reset();
  if (!m_dir.isEmpty() && !std::getenv("PELLARO6_KEEP_SANDBOX")) QDir(m_dir).removeRecursively();
  m_dir.clear();
}

QList<CTestLpd::Job> CTestLpd::DoneJobs(const QString& queue) const {
  struct Entry {
    qint64 time, usec;
    Job job;
  };
  QList<Entry> entries;
  const QDir spool(m_dir + QStringLiteral("/spool/") + queue);
  for (const QString& name : spool.entryList({QStringLiteral("hf*")}, QDir::Files)) {
    QFile f(spool.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    Entry e{0, 0, {}};
    bool done = false;
    // One "key=value" a line; the data files' fields are joined with control characters.
    for (const QByteArray& line : f.readAll().split('\n')) {
      const qsizetype eq = line.indexOf('=');
      if (eq < 0) continue;
      const QByteArray key = line.left(eq), value = line.mid(eq + 1);
      if (key == "done_time") done = true;
      if (key == "job_time") e.time = value.toLongLong(nullptr, 0);
      if (key == "job_time_usec") e.usec = value.toLongLong(nullptr, 0);
      if (key == "J") e.job.jobName = QString::fromUtf8(value);
      if (key == "Q") e.job.queue = QString::fromUtf8(value);
      if (key == "size") e.job.size = value.toLongLong(nullptr, 0);
      if (key == "hfdatafiles") {
        const QRegularExpression nField(QStringLiteral("(?:^|[\\x01-\\x1f])N=([^\\x01-\\x1f]*)"));
        const auto m = nField.match(QString::fromUtf8(value));
        if (m.hasMatch()) e.job.fileName = m.captured(1);
      }
    }
    if (done) entries.append(e);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.time != b.time ? a.time < b.time : a.usec < b.usec; });
  QList<Job> jobs;
  for (const Entry& e : entries) jobs.append(e.job);
  return jobs;
}

QList<CTestLpd::Job> CTestLpd::WaitForJobs(const QString& queue, int count) {
  const QDeadlineTimer deadline(30000);
  QList<Job> jobs = DoneJobs(queue);
  while (jobs.size() < count && !deadline.hasExpired()) {
    QThread::msleep(100);
    jobs = DoneJobs(queue);
  }
  return jobs;
}

QByteArray CTestLpd::Captured(const QString& queue) const {
  QFile f(m_dir + QLatin1Char('/') + queue + QStringLiteral(".prn"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

CDroppingServer::CDroppingServer(int bytesBeforeDrop) : m_bytesBeforeDrop(bytesBeforeDrop) {
  m_listen = ListenLoopback(&m_port);
  m_thread = std::thread([this] { Serve(); });
}

CDroppingServer::~CDroppingServer() {
  m_stop = true;
  m_thread.join();
  ::close(m_listen);
}

void CDroppingServer::Serve() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_accepted;
    auto readLine = [fd] {
      QByteArray line;
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') line.append(c);
      return line;
    };
    auto readBytes = [fd](qint64 n) {
      char buf[4096];
      while (n > 0) {
        const ssize_t got = ::recv(fd, buf, static_cast<size_t>(std::min<qint64>(n, sizeof buf)), 0);
        if (got <= 0) return;
        n -= got;
      }
    };
    const char ack = 0;
    readLine();  // receive job
    ::send(fd, &ack, 1, MSG_NOSIGNAL);
    const QByteArray control = readLine();  // "\2count cfA..."
    ::send(fd, &ack, 1, MSG_NOSIGNAL);
    readBytes(control.mid(1).split(' ').value(0).toLongLong() + 1);
    ::send(fd, &ack, 1, MSG_NOSIGNAL);
    readLine();  // "\3count dfA..."
    ::send(fd, &ack, 1, MSG_NOSIGNAL);
    readBytes(m_bytesBeforeDrop);
    ::close(fd);
  }
}
