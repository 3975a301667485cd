// Benchmark tool: whole scans through the simulated scanner with every page shown in the real
// scan preview dialog (offscreen) and an operator who keeps the GUI thread busy for a fixed
// delay before saving each page, while the scan thread reads the further sheets ahead.
// Reports: the time from a page being handed to the per-page workflow to its being shown,
// against preparing the same page in the dialog alone; the read-ahead rate (sheets per second
// from the first page handed over until the last sheet is in its page file); the peak memory.
// Usage: preview_readahead <colorMode> <sheets> <widthMm> <lengthMm> <dpi> <tiffCompression> <delayMs> <folder>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "docview/scanprefdoc.h"
#include "scan/queuedscanowner.h"
#include "scan/scanlog.h"
#include "scan/scanoutputformats.h"
#include "scan/scanprefviewport.h"
#include "scan/scanthread.h"
#include "scan/usbkorvel.h"
#include "scanui/previewdlg.h"
#include "scanui/scanpagehost.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "standins/scannerdriver/daisim.h"
#include "bench/scanbench.h"

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class CBenchView : public CScanDocFormView, public IScanOwner, public IScanPrefViewPort {
 public:
  explicit CBenchView(CScanPrefDoc& doc) : m_doc(doc) {}
  // CScanDocFormView
  CScanDocFormView::Kind ViewKind() const override { return CScanDocFormView::Kind::ScanSettings; }
  // IScanOwner
  IScanOwner::Kind OwnerKind() const override { return IScanOwner::Kind::ScanPrefView; }
  void OnControlSysMenuKL5(int) override {}
  void OnScanJobDisplayMessage(int) override {}
  CScanParam* GetActiveScanParam() override { return &m_doc.m_scanParam; }
  IScanPrefViewPort* ViewPort() override { return this; }
  IPreviewRequests* PreviewRequests() override { return m_dlg->Requests(); }
  std::shared_ptr<IPreviewRequests> PreviewChannel() override { return m_dlg->SharedRequests(); }
  bool IsPreviewVisible() const override { return m_dlg->isVisible(); }
  void HidePreview() override { m_dlg->hide(); }
  void EnablePreviewControls(bool enable) override { m_dlg->EnableControls(enable); }
  int PageDone(CUSBKORVEL& s) override {
    m_session = &s;
    {
      std::lock_guard lock(m_mutex);
      m_handedOver.push_back(Since(m_t0));
    }
    if (m_keepFirst.isEmpty()) {
      m_keepFirst = m_folder + QStringLiteral("/first.tif");
      QFile::copy(s.m_strPageFile, m_keepFirst);
    }
    return s.RunPageWorkflow();
  }
  // IScanPrefViewPort
  QString FileNameListText(int row, int column) const override {
    const CScanParam& p = m_doc.m_scanParam;
    return (column == 2 ? p.secondNames : p.fileNames).value(row);
  }
  void SetFileNameListText(int, int, const QString&) override {}
  void SelectFileNameRow(int, int) override {}
  void SetCurrentRow(int row) override { m_doc.m_scanParam.currentRow = row; }
  void SetStartNumberText(const QString&) override {}
  void SetSaveFileNameText(const QString&) override {}
  IProgressControl* ProgressCtrl() override { return nullptr; }
  void AppendScanLogListRow(const QStringList&) override {}
  QString DocumentTitle() const override { return QStringLiteral("bench.qz6"); }
  void SetDocumentModified() override {}
  QString SubfolderPath() const override { return QString(); }
  void SetSubfolderPath(const QString&) override {}
  void SetSavedPageInfo(const CTIFFUty::tiffinfoRec& info) override { m_info = info; }
  CTIFFUty::tiffinfoRec SavedPageInfo() const override { return m_info; }
  int AddPageToMultipage(const QString&, const QString&, QString*, int*) override { return 1; }
  int FindMultipagePageCount(const QString&) const override { return 0; }
  CScanOutputFormats& OutputFormats() override { return m_formats; }
  CScanLog& ScanLog() override { return m_log; }

  CScanPrefDoc& m_doc;
  CPreviewDlg* m_dlg = nullptr;
  std::atomic<CUSBKORVEL*> m_session{nullptr};
  std::mutex m_mutex;
  std::vector<double> m_handedOver;
  Clock::time_point m_t0;
  QString m_folder, m_keepFirst;
  CTIFFUty::tiffinfoRec m_info{};
  CScanOutputFormats m_formats;
  CScanLog m_log;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s colorMode sheets widthMm lengthMm dpi tiffCompression delayMs folder\n", argv[0]);
    return 2;
  }
  const ScanBenchRun run = SetUpScanBench(argv);
  const int delayMs = std::atoi(argv[7]);
  const QString folder = QString::fromLocal8Bit(argv[8]);
  QDir().mkpath(folder);
  UseScanBenchInstallation();
  CAppState& state = theAppState();
  state.m_nReleaseTime = 10;

  CScanPrefDoc doc;
  doc.SetAutoDelete(false);
  CScanPageHost host(&doc);
  CBenchView view(doc);
  view.m_folder = folder;
  doc.m_pOwnerView = &view;
  CScanParam& p = doc.m_scanParam;
  SetScanBenchParam(run, p);
  p.previewEachPage = 1;
  p.SetOutputFolder(folder);
  for (int i = 0; i < run.sheets; ++i) p.fileNames << QStringLiteral("p%1").arg(i + 1, 3, 10, QLatin1Char('0'));
  p.secondNames = p.fileNames;
  p.nameCount = run.sheets;
  auto* dlg = new CPreviewDlg(&view, &host);
  view.m_dlg = dlg;
  dlg->InitDialog();

  std::vector<double> shown;
  std::atomic<double> allRead{-1};
  std::atomic<bool> done{false};
  view.m_t0 = Clock::now();
  // Notes when the last sheet is in its page file, without touching the GUI thread.
  std::thread watcher([&] {
    while (!done) {
      CUSBKORVEL* s = view.m_session.load();
      if (s && allRead.load() < 0 && s->m_nReadAheadSheets.load() >= run.sheets - 1) allRead = Since(view.m_t0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  CQueuedScanOwner queued(view, &view);
  auto* thread = new CScanThread(&state, nullptr);
  thread->m_pOwnerView = &queued;
  state.m_bScanning = 1;
  thread->ResumeThread();
  while (!thread->m_hEndEvent.Wait(1)) {
    QApplication::processEvents();
    if (dlg->isVisible() && !dlg->Channel().Decided() && dlg->m_bPageShown) {
      shown.push_back(Since(view.m_t0));
      // The operator looks at the page: the GUI thread is busy meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      dlg->OnDecision(CPreviewDlg::IDC_SAVE);
    }
  }
  thread->Delete();
  done = true;
  watcher.join();

  // The same page prepared in the dialog alone, without a scan thread.
  std::vector<double> alone;
  for (int i = 0; i < 3 && !view.m_keepFirst.isEmpty(); ++i) {
    const auto t0 = Clock::now();
    dlg->OnPreparePreview(view.m_keepFirst, QStringLiteral("alone"));
    dlg->OnShowForDecision(false);
    QApplication::processEvents();
    alone.push_back(Since(t0));
    dlg->OnDisposePreview();
  }

  std::vector<double> latency;
  for (size_t i = 0; i < shown.size() && i < view.m_handedOver.size(); ++i)
    latency.push_back(shown[i] - view.m_handedOver[i]);
  const double first = view.m_handedOver.empty() ? 0 : view.m_handedOver.front();
  const double readSpan = allRead.load() > first ? allRead.load() - first : 0;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  int saved = 0;
  for (const QString& f : QDir(folder).entryList(QDir::Files)) saved += f.startsWith(QLatin1Char('p'));
  std::printf("pages=%d shown=%zu show_median=%.3f alone_median=%.3f readahead=%d readspan=%.3f peak_kib=%ld\n", saved,
              shown.size(), Median(latency), Median(alone), run.sheets - 1, readSpan, ru.ru_maxrss);
  delete dlg;
  return saved == run.sheets ? 0 : 1;
}
