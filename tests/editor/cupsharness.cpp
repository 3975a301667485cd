#include "cupsharness.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "testsupport.h"

namespace {
const char kBackend[] =
    "#!/bin/sh\n"
    "# Discovery (no arguments) lists nothing.\n"
    "[ $# -eq 0 ] && exit 0\n"
    "dir=${DEVICE_URI#capture:}\n"
    "printf '%s' \"$3\" > \"$dir/.job-$1.title\"\n"
    "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/.job-$1.out\" || exit 1\n"
    "mv \"$dir/.job-$1.title\" \"$dir/job-$1.title\" && mv \"$dir/.job-$1.out\" \"$dir/job-$1.out\"\n";

bool WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

bool Listens(const QString& socketPath) {
  const QByteArray path = QFile::encodeName(socketPath);
  sockaddr_un addr{};
  if (path.size() >= static_cast<qsizetype>(sizeof addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

int JobNumber(const QString& name) { return name.section(u'-', 1).section(u'.', 0, 0).toInt(); }
}  // namespace

CTestCups::~CTestCups() { Stop(); }

QString CTestCups::UnavailableReason() {
  if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
          .isEmpty())
    return QStringLiteral("cupsd is not installed (package cups-daemon)");
  return {};
}

bool CTestCups::Start(const QStringList& queues) {
  m_dir = MakeTestDir(QStringLiteral("cups"));
  const QString d = m_dir;
  for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out", "bin/backend"})
    QDir().mkpath(d + u'/' + QLatin1String(sub));
  // The scheduler runs jobs through the system's helper programs; only the backend is ours.
  QFile::link(QStringLiteral("/usr/lib/cups/daemon"), d + QStringLiteral("/bin/daemon"));
  const QString backend = d + QStringLiteral("/bin/backend/capture");
  if (!WriteText(backend, kBackend) ||
      !QFile::setPermissions(backend, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther)) {
    m_error = QStringLiteral("cannot write the backend");
    return false;
  }
  // Jobs run as the scheduler's user (lp when it runs as root): it may pass through the folders
  // above and write into out/.
  for (QString up = d; up.startsWith(QString::fromStdString(TestSandbox())); up = QFileInfo(up).path())
    QFile::setPermissions(up, QFile::permissions(up) | QFileDevice::ExeOther | QFileDevice::ExeGroup);
  QFile::setPermissions(d + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));
  // The socket path must stay short (sun_path).
  const QString socket = d + QStringLiteral("/s");
  QByteArray files = "ServerRoot " + QFile::encodeName(d) + "\nRequestRoot " + QFile::encodeName(d) +
                     "/spool\nTempDir " + QFile::encodeName(d) + "/tmp\nStateDir " + QFile::encodeName(d) +
                     "/state\nCacheDir " + QFile::encodeName(d) + "/cache\nServerBin " + QFile::encodeName(d) +
                     "/bin\nDataDir /usr/share/cups\nErrorLog " + QFile::encodeName(d) + "/log/error_log\nAccessLog " +
                     QFile::encodeName(d) + "/log/access_log\nPageLog " + QFile::encodeName(d) +
                     "/log/page_log\nPrintcap " + QFile::encodeName(d) + "/printcap\nSystemGroup root\n";
  if (::getuid() != 0) files += "User " + qgetenv("USER") + "\n";
  const QByteArray conf = "Listen " + QFile::encodeName(socket) +
                          "\nLogLevel info\nDefaultAuthType None\nWebInterface No\nBrowsing No\n"
                          "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
  QByteArray printers;
  for (int i = 0; i < queues.size(); ++i) {
    const QByteArray tag = i == 0 ? "DefaultPrinter" : "Printer";
    printers += "<" + tag + " " + queues[i].toUtf8() + ">\nDeviceURI capture:" + QFile::encodeName(d) +
                "/out\nState Idle\nAccepting Yes\nShared No\n</" + tag + ">\n";
  }
  if (!WriteText(d + QStringLiteral("/cups-files.conf"), files) || !WriteText(d + QStringLiteral("/cupsd.conf"), conf) ||
      !WriteText(d + QStringLiteral("/printers.conf"), printers)) {
    m_error = QStringLiteral("cannot write the configuration");
    return false;
  }
  m_cupsd = std::make_unique<QProcess>();
  m_cupsd->setProcessChannelMode(QProcess::MergedChannels);
  m_cupsd->start(QStringLiteral("/usr/sbin/cupsd"),
                 {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"), QStringLiteral("-s"),
                  d + QStringLiteral("/cups-files.conf")});
  if (!m_cupsd->waitForStarted(10000)) {
    m_error = QStringLiteral("cupsd does not start: ") + m_cupsd->errorString();
    return false;
  }
  const QDeadlineTimer deadline(20000);
  for (;;) {
    if (Listens(socket)) break;
    if (m_cupsd->state() != QProcess::Running || deadline.hasExpired()) {
      m_cupsd->waitForFinished(1000);
      m_error = QStringLiteral("cupsd does not listen: ") + QString::fromLocal8Bit(m_cupsd->readAll());
      return false;
    }
    QThread::msleep(100);
  }
  qputenv("CUPS_SERVER", QFile::encodeName(socket));
  return true;
}

void CTestCups::Stop() {
  if (!m_cupsd) return;
  m_cupsd->terminate();
  if (!m_cupsd->waitForFinished(10000)) {
    m_cupsd->kill();
    m_cupsd->waitForFinished(5000);
  }
  m_cupsd.reset();
}

QList<CTestCups::Job> CTestCups::Jobs() const {
  QStringList names = QDir(m_dir + QStringLiteral("/out")).entryList({QStringLiteral("job-*.out")}, QDir::Files);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return JobNumber(a) < JobNumber(b); });
  QList<Job> jobs;
  for (const QString& name : names) {
    const QString base = m_dir + QStringLiteral("/out/") + name.chopped(4);
    jobs.append({QString::fromUtf8(ReadAll(base + QStringLiteral(".title"))), ReadAll(base + QStringLiteral(".out"))});
  }
  return jobs;
}

QList<CTestCups::Job> CTestCups::WaitForJobs(int count) const {
  const QDeadlineTimer deadline(30000);
  QList<Job> jobs = Jobs();
  while (jobs.size() < count && !deadline.hasExpired()) {
    QThread::msleep(100);
    jobs = Jobs();
  }
  return jobs;
}
