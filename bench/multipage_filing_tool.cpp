// Benchmark tool for bench/multipage_filing.sh: the cost of filing one scanned page into the
// page store of a multi-page record that is joined at scan end (the page copied beside the
// target, its reservation and the line of the record's note), over a run of many sheets.
//   DIR SHEETS KB   files SHEETS pages of KB kilobytes each into one record in DIR; prints the
//                   median and the 95th percentile of the time per page, and the time of the
//                   pages 1-100 and of the last 100 (the cost must not grow with the run)

#include "bench/benchclock.h"
#include "settings/multipagestore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR SHEETS KB\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const int sheets = std::atoi(argv[2]);
  const int kb = std::atoi(argv[3]);
  const QString page = dir + QStringLiteral("/scanned.tif");
  {
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray bytes(kb * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
    f.write(bytes);
  }
  const QString target = dir + QStringLiteral("/run.tif");
  CMultipageStore store;
  store.SetFreeSpaceReaderForTests([](const QString&) { return quint64(1) << 50; });
  std::vector<double> times;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < sheets; ++k) {
    const auto t = std::chrono::steady_clock::now();
    if (store.AddPage(target, page, {}) != CMultipageStore::Result::Filed) {
      std::fprintf(stderr, "page %d not filed\n", k + 1);
      return 1;
    }
    times.push_back(benchclock::Seconds(t) * 1000);
  }
  const double total = benchclock::Seconds(start);
  auto mean = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += times[i];
    return sum / double(to - from);
  };
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%d pages of %d KB: median %.3f ms, p95 %.3f ms, pages 1-100 %.3f ms, last 100 %.3f ms, total %.2f s\n",
              sheets, kb, sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], mean(0, std::min<size_t>(100, times.size())),
              mean(times.size() - std::min<size_t>(100, times.size()), times.size()), total);
  std::printf("work %.3f %ld\n", total, benchclock::PeakRssKb());
  return 0;
}
