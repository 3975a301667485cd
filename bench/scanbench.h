#pragma once
// Set-up shared by the scanning benchmark tools: the first six arguments (colorMode sheets
// widthMm lengthMm dpi tiffCompression), the application's compression and release settings,
// the simulated scanner's sheets, the scan settings of a free-size run, and the scan settings
// view such a run reports to.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/profile.h"
#include "scan/scanlog.h"
#include "scan/scanoutputformats.h"
#include "scan/scanowner.h"
#include "scan/scanprefviewport.h"
#include "scan/usbkorvel.h"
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

// Names the sheets "page0001" ... of one second name "all": a multi-page run files them all in
// one file.
inline void NameScanBenchSheets(CScanParam& p, int sheets) {
  for (int i = 0; i < sheets; ++i) {
    p.fileNames << QStringLiteral("page%1").arg(i + 1, 4, 10, QLatin1Char('0'));
    p.secondNames << QStringLiteral("all");
  }
  p.nameCount = sheets;
}

// A scan session for `owner`, run until the owner ends it and stopped.
inline void RunScanBenchSession(IScanOwner& owner) {
  CUSBKORVEL session;
  session.m_pOwnerView = &owner;
  session.Init();
  theAppState().m_bScanning = 1;
  session.RunScan();
  session.StopScan();
}

// The scan settings view of a benchmark run: the run's settings and name list, the facts of the
// page last saved, the output formats and the scan log. What is done with each page is the
// tool's (PageDone); log rows and pages kept for a join at the run's end are let go.
class CScanBenchView : public IScanOwner, public IScanPrefViewPort {
 public:
  Kind OwnerKind() const override { return Kind::ScanPrefView; }
  void OnControlSysMenuKL5(int) override {}
  void OnScanJobDisplayMessage(int) override {}
  CScanParam* GetActiveScanParam() override { return &m_param; }
  IScanPrefViewPort* ViewPort() override { return this; }

  QString FileNameListText(int row, int column) const override {
    return (column == 2 ? m_param.secondNames : m_param.fileNames).value(row);
  }
  void SetFileNameListText(int row, int column, const QString& text) override {
    QStringList& l = column == 2 ? m_param.secondNames : m_param.fileNames;
    if (row >= 0 && row < l.size()) l[row] = text;
  }
  void SelectFileNameRow(int, int) override {}
  void SetCurrentRow(int row) override { m_param.currentRow = row; }
  void SetStartNumberText(const QString&) override {}
  void SetSaveFileNameText(const QString&) override {}
  IProgressControl* ProgressCtrl() override { return nullptr; }
  void AppendScanLogListRow(const QStringList&) override {}
  QString DocumentTitle() const override { return QStringLiteral("bench"); }
  void SetDocumentModified() override {}
  QString SubfolderPath() const override { return QString(); }
  void SetSubfolderPath(const QString&) override {}
  void SetSavedPageInfo(const CTIFFUty::tiffinfoRec& info) override { m_info = info; }
  CTIFFUty::tiffinfoRec SavedPageInfo() const override { return m_info; }
  int AddPageToMultipage(const QString&, const QString&, QString*, int*) override { return 0; }
  int FindMultipagePageCount(const QString&) const override { return 0; }
  CScanOutputFormats& OutputFormats() override { return m_formats; }
  CScanLog& ScanLog() override { return m_log; }

  CScanParam m_param;
  CTIFFUty::tiffinfoRec m_info{};
  CScanOutputFormats m_formats;
  CScanLog m_log;
  int m_pages = 0, m_want = 0;
};
