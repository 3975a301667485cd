#pragma once
// A run of the program that ended the way a killed one ends: a child process that does some
// work and exits at once, removing nothing it made and letting go of nothing itself. What it
// recorded for later starts is in its ledger, as a killed run's is.

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/madeitems.h"

// Runs `work` in such a child, with its ledger in `ledgerFolder` (the data folder's "made"
// folder, as the program keeps it), and gives back what `work` returned; empty when the child
// did not get to its end.
inline QString InEndedRun(const QString& ledgerFolder, const std::function<QString()>& work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return QString();
  const pid_t pid = ::fork();
  if (pid < 0) return QString();
  if (pid == 0) {
    ::close(pipe[0]);
    // A ledger of its own, not the parent's that it inherited.
    SetMadeLedgerFolder(QString());
    SetMadeLedgerFolder(ledgerFolder);
    const QByteArray result = work().toUtf8() + '\n';
    const bool written = ::write(pipe[1], result.constData(), size_t(result.size())) == result.size();
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe[1]);
  QByteArray got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, n);
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got.endsWith('\n')) return QString();
  got.chop(1);
  return QString::fromUtf8(got);
}
