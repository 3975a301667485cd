// Benchmark tool: scans sheets through the simulated scanner into page files and reports the
// time, the bytes written and the peak memory of the process.
// Usage: scan_transfer <colorMode> <sheets> <widthMm> <lengthMm> <dpi> <tiffCompression> [driver]
// With "driver" the page data is read from the device and dropped (the device's own cost).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "scan/scanowner.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "standins/scannerdriver/daisim.h"
#include "bench/scanbench.h"

namespace {

class CBenchOwner : public IScanOwner {
 public:
  Kind OwnerKind() const override { return Kind::Other; }
  void OnControlSysMenuKL5(int) override {}
  void OnScanJobDisplayMessage(int) override {}
  CScanParam* GetActiveScanParam() override { return &m_param; }
  int PageDone(CUSBKORVEL& s) override {
    m_bytes += QFileInfo(s.m_strPageFile).size();
    ++m_pages;
    if (s.m_nPageState != 0) std::fprintf(stderr, "page %d state %d\n", m_pages, s.m_nPageState);
    if (!s.m_strPageFile.isEmpty()) QFile::remove(s.m_strPageFile);  // keep the disk free
    if (m_pages >= m_want) theAppState().m_bScanning = 0;
    return 1;
  }
  CScanParam m_param;
  qint64 m_bytes = 0;
  int m_pages = 0;
  int m_want = 0;
};

// The device alone: the page data is read and dropped, no file is written.
class CDriverOnly : public CUSBKORVEL {
 public:
  int readbanding(int) override {
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
      uint32_t count = uint32_t(buffer.size());
      const DAIRESULT r = daiRead(m_hDevice, buffer.data(), &count);
      if (r == DAI_OK || r == DAI_END) m_bytes += count;
      if (r != DAI_OK && r != DAI_READY) break;
    }
    m_strPageFile.clear();
    m_nPageState = 0;
    return 1;
  }
  qint64 m_bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: %s colorMode sheets widthMm lengthMm dpi tiffCompression [driver]\n", argv[0]);
    return 2;
  }
  const ScanBenchRun run = SetUpScanBench(argv);
  const int sheets = run.sheets;
  CAppState& state = theAppState();

  CBenchOwner owner;
  owner.m_want = sheets;
  CScanParam& p = owner.m_param;
  SetScanBenchParam(run, p);

  const auto t0 = std::chrono::steady_clock::now();
  const bool driverOnly = argc == 8;
  {
    std::unique_ptr<CUSBKORVEL> session(driverOnly ? new CDriverOnly : new CUSBKORVEL);
    session->m_pOwnerView = &owner;
    session->Init();
    state.m_bScanning = 1;
    session->RunScan();
    session->StopScan();
    if (driverOnly) owner.m_bytes = static_cast<CDriverOnly*>(session.get())->m_bytes;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("pages=%d bytes=%lld seconds=%.3f peak_kib=%ld\n", owner.m_pages, (long long)owner.m_bytes, seconds,
              ru.ru_maxrss);
  return owner.m_pages == sheets ? 0 : 1;
}
