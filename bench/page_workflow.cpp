// Benchmark tool: whole scans through the simulated scanner and the per-page workflow (no
// preview), into single-page TIFF files or one growing multi-page TIFF or PDF file. Reports
// the time, the filing time of every page and the peak memory of the process.
// Usage: page_workflow <colorMode> <sheets> <widthMm> <lengthMm> <dpi> <tiffCompression> <mode> <folder>
// mode: transfer (pages read into their files and dropped), single, singlepdf, multitiff,
// multipdf.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <vector>

#include "scan/previewrequests.h"
#include "scan/scanoutputformats.h"
#include "scan/scanowner.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "standins/scannerdriver/daisim.h"
#include "bench/scanbench.h"

namespace {

using Clock = std::chrono::steady_clock;

class CBenchView : public CScanBenchView {
 public:
  Kind OwnerKind() const override { return m_transferOnly ? Kind::Other : Kind::ScanPrefView; }
  int PageDone(CUSBKORVEL& s) override {
    ++m_pages;
    if (m_pages >= m_want) theAppState().m_bScanning = 0;
    if (m_transferOnly) {
      m_bytes += QFileInfo(s.m_strPageFile).size();
      QFile::remove(s.m_strPageFile);
      return 1;
    }
    const auto t0 = Clock::now();
    const int r = s.RunPageWorkflow();
    m_filing.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (s.m_nPageState != 0) std::fprintf(stderr, "page %d state %d\n", m_pages, s.m_nPageState);
    return r;
  }

  bool m_transferOnly = false;
  qint64 m_bytes = 0;
  std::vector<double> m_filing;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s colorMode sheets widthMm lengthMm dpi tiffCompression mode folder\n", argv[0]);
    return 2;
  }
  const ScanBenchRun run = SetUpScanBench(argv);
  const int sheets = run.sheets;
  // The re-encoding program of grey and colour pages, from the installation the script made.
  UseScanBenchInstallation();
  const QString mode = QString::fromLocal8Bit(argv[7]);
  const QString folder = QString::fromLocal8Bit(argv[8]);

  CBenchView view;
  view.m_want = sheets;
  view.m_transferOnly = mode == QLatin1String("transfer");
  CScanParam& p = view.m_param;
  SetScanBenchParam(run, p);
  p.previewEachPage = 0;
  QDir().mkpath(folder);
  p.SetOutputFolder(folder);
  p.multipage = mode.startsWith(QLatin1String("multi")) ? 1 : 0;
  p.outputFormat = mode.endsWith(QLatin1String("pdf")) ? 1 : 0;
  NameScanBenchSheets(p, sheets);
  view.m_formats.m_nColorMode = run.colorMode;

  const auto t0 = Clock::now();
  RunScanBenchSession(view);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // The filing time around a page: the median of it and its two neighbours on each side, so
  // that one page delayed by the disk does not decide.
  auto filing = [&](int page) {
    std::vector<double> around;
    for (int k = page - 2; k <= page + 2; ++k)
      if (k >= 1 && k <= int(view.m_filing.size())) around.push_back(view.m_filing[size_t(k - 1)]);
    if (around.empty()) return 0.0;
    std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
    return around[around.size() / 2];
  };
  double total = 0;
  for (const double f : view.m_filing) total += f;
  const double mean = view.m_filing.empty() ? 0.0 : total / double(view.m_filing.size());
  std::printf("pages=%d seconds=%.3f file5=%.4f file50=%.4f filemean=%.4f peak_kib=%ld\n", view.m_pages, seconds,
              filing(5), filing(std::min(50, sheets)), mean, ru.ru_maxrss);
  return view.m_pages == sheets ? 0 : 1;
}
