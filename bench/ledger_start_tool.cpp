// Benchmark tool for bench/ledger_start.sh: what a start costs a record of an ended run's ledger.
//   make DIR N    a run that makes N hidden temporaries in DIR/items, records each for later
//                 starts in its ledger in DIR/made, says of every fourth that it took a name the
//                 user keeps (a "gone" line), and ends without removing anything, as a killed
//                 run ends
//   damage DIR MB  ends the ledger in DIR/made with a line of MB MiB without an end (a hole,
//                 which takes no room and reads as zeros), as damage would leave it
//   start DIR     a start over DIR/made: removes what the ledgers still name, and the ledgers
// "start" prints "work SECONDS KB" on standard error: the time of the start and the memory it
// added to the process's peak.

#include "bench/benchclock.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QString command = QString::fromLocal8Bit(argv[1]);
  const QString dir = QString::fromLocal8Bit(argv[2]);
  SetMadeLedgerFolder(dir + QStringLiteral("/made"));
  if (command == QLatin1String("make") && argc == 4) {
    const QString items = dir + QStringLiteral("/items");
    if (!QDir().mkpath(items)) return 1;
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i) {
      const QString temp = CreateUniqueFile(items, QStringLiteral(".page."), QStringLiteral(".tmp"));
      if (temp.isEmpty()) return 1;
      RecordMadeForLaterStarts(temp);
      if (i % 4 == 3) ForgetMade(temp);
    }
    ::_exit(0);  // as a killed run: nothing removed, the ledger left
  }
  if (command == QLatin1String("damage") && argc == 4) {
    const QStringList ledgers = QDir(dir + QStringLiteral("/made")).entryList({QStringLiteral("ledger-*")}, QDir::Files);
    if (ledgers.size() != 1) return 1;
    QFile ledger(dir + QStringLiteral("/made/") + ledgers.front());
    return ledger.open(QIODevice::ReadWrite) && ledger.write("made ", 5) == 5 &&
                   ledger.resize(ledger.size() + (qint64(std::atoi(argv[3])) << 20))
               ? 0
               : 1;
  }
  if (command == QLatin1String("start")) {
    const long before = benchclock::PeakRssKb();
    const auto start = std::chrono::steady_clock::now();
    RemoveLeftoversOfEndedRuns();
    std::fprintf(stderr, "work %.6f %ld\n", benchclock::Seconds(start), benchclock::PeakRssKb() - before);
    return 0;
  }
  return 2;
}
