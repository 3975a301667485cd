#pragma once
// Set-up shared by the scanning benchmark tools: the first six arguments (colorMode sheets
// widthMm lengthMm dpi tiffCompression), the application's compression and release settings,
// the simulated scanner's sheets, and the scan settings of a free-size run.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/profile.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "settings/scanparam.h"
#include "standins/scannerdriver/daisim.h"

struct ScanBenchRun {
  int colorMode = 0;
  int sheets = 0;
  double widthMm = 0, lengthMm = 0;
  int dpi = 0;
};

// Reads argv[1..6], sets up the process-wide state and queues the sheets.
inline ScanBenchRun SetUpScanBench(char** argv) {
  ScanBenchRun run{std::atoi(argv[1]), std::atoi(argv[2]), std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5])};
  CAppState& state = theAppState();
  state.m_nTiffCompression = std::atoi(argv[6]);
  state.m_nTiffCompressionGray = state.m_nTiffCompression ? 3 : 0;
  state.m_nTiffCompressionIndex = state.m_nTiffCompression ? 1 : 0;
  state.m_bEnableRelease = 1;
  state.m_nReleaseTime = 1;
  daisim::Reset();
  for (int i = 0; i < run.sheets; ++i) daisim::AddSheet(run.widthMm, run.lengthMm);
  return run;
}

// The scan settings of the run: its colour mode and resolution, free size of the sheet.
inline void SetScanBenchParam(const ScanBenchRun& run, CScanParam& p) {
  p.colorMode = run.colorMode;
  p.resolution = run.dpi;
  p.sizeMode = 3;
  p.freeWidth = int(run.widthMm);
  p.freeLength = int(run.lengthMm);
  if (run.colorMode == 5) p.readSpeed = 2;
}

// The installation values; with PAGE_BENCH_INSTALL naming an installation folder whose tools/
// holds the re-encoding program, grey and colour pages can be saved (without it their save
// fails as a missing program would).
// The store is dated an hour back, as an installation made long before the scan: a store
// written a moment ago is read again at every scanner call until it has aged.
inline void UseScanBenchInstallation() {
  const QByteArray install = qgetenv("PAGE_BENCH_INSTALL");
  if (!install.isEmpty()) {
    WriteInstallValues(QString::fromLocal8Bit(install), nullptr);
    const QByteArray store = QFile::encodeName(CProfile::StorePath(ProfileScope::System));
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, store.constData(), old, 0);
  }
  LoadInstallSettings();
}
