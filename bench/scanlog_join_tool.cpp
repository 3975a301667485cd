// Benchmark tool for bench/scanlog_join.sh: the scan log list's "マルチページに変換..." over
// ROWS logged one-page files (A4 at 200 dpi, 1-bit Group 4), all rows selected, the view shown.
//   scanlog_join ROWS OUT    OUT's extension chooses TIFF, PDF (or XDW)
//   scanlog_join ROWS DIR make   only writes DIR/bench.qz6, its log and the ROWS logged files
//                                (for a run of the program itself)
// Prints one line: rows, the whole command's seconds, for rows 1..100 and for the last 100 rows
// (fewer, apart, for a short log) the milliseconds a row took and the TIFF directories stepped
// through per row, and the CPU milliseconds (all threads, user and system) per row of the whole command.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "controls/filedialogs.h"
#include "controls/listctrl.h"
#include "docview/scanprefdoc.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/tiffsupport.h"
#include "platform/uiservices.h"
#include "scanui/scanprefview.h"
#include "settings/appstate.h"
#include "settings/scandocfile.h"

namespace {

// The time and the directories walked at each progress position the row loop sets.
class RowClock : public CScriptedUIServices {
 public:
  RowClock() { clock.start(); }
  // The loop sets position k before row k and 0 after the last row; a page's own work may set
  // its progress back to 0 in between.
  void SetProgressPos(int pos) override {
    CScriptedUIServices::SetProgressPos(pos);
    if (pos != int(ns.size()) % rows) return;
    ns.push_back(clock.nsecsElapsed());
    dirs.push_back(tiffsupport::DirectoriesWalked());
  }
  int rows = 1;
  QElapsedTimer clock;
  std::vector<qint64> ns;
  std::vector<uint64_t> dirs;
};

bool MakePage(const QString& path, int k) {
  using namespace imaging;
  CImgBitmap b;
  if (b.Allocate(1654, 2339, 1) != IMG_SUCCESS) return false;
  b.m_nXResolution = b.m_nYResolution = 200;
  // A black band whose place tells the page.
  for (uint32_t y = 100 + uint32_t(k % 2000); y < 110 + uint32_t(k % 2000); ++y) std::fill_n(b.Row(y), 100, 0xFF);
  return ImgSaveFile(path, b, FILE_TIF_G4, 1, 0, 0, nullptr, SAVEOPTIONS{}) == IMG_SUCCESS;
}

// The CPU time of every thread of the process so far, user and system.
double ProcessCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qapp(argc, argv);
  const int rows = std::atoi(argv[1]);
  const QString out = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
  if (rows < 3) return 2;
  CAppStateScope scope;
  scope.state().m_bNotReady = 0;
  RowClock ui;
  ui.rows = rows;
  SetUIServices(&ui);
  CScriptedFileDialogs dialogs;
  QTemporaryDir dir;
  const bool makeOnly = argc > 3 && !std::strcmp(argv[3], "make");
  const QString folder = makeOnly ? out : dir.path();
  if (makeOnly && !QDir().mkpath(folder)) return 1;
  const QString docPath = folder + QStringLiteral("/bench.qz6");
  {
    CScanPrefDoc doc;
    doc.SetAutoDelete(false);
    MakeNewDocumentNames(doc.m_scanParam, QDate(2026, 1, 1));
    doc.m_scanParam.nameCount = 1;
    doc.m_scanParam.SetOutputFolder(folder);
    if (!doc.OnSaveDocument(docPath)) return 1;
  }
  QFile log(docPath + QStringLiteral(".log"));
  if (!log.open(QIODevice::WriteOnly)) return 1;
  for (int k = 0; k < rows; ++k) {
    const QString name = QStringLiteral("p%1.tif").arg(k + 1, 5, 10, QLatin1Char('0'));
    if (!MakePage(folder + QLatin1Char('/') + name, k)) return 1;
    log.write(QStringLiteral("%1,%2,A1,OK,A1,,\r\n").arg(k + 1).arg(name).toUtf8());
  }
  log.close();
  if (makeOnly) return 0;

  CScanPrefDoc doc;
  doc.SetAutoDelete(false);
  if (!doc.OnOpenDocument(docPath)) return 1;
  auto view = std::make_unique<CScanPrefView>(doc);
  doc.AddView(view.get());
  view->OnInitialUpdate();
  // As in the program, the view is on the screen and is painted while the rows are served.
  view->resize(1000, 760);
  view->show();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  view->m_pLogListCtrl->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);  // every row, as Ctrl+A selects them
  dialogs.PushAnswer(out);
  QElapsedTimer whole;
  whole.start();
  const double cpuBefore = ProcessCpuSeconds();
  view->OnCommandId(CScanPrefView::ID_LOG_TO_MULTIPAGE);
  const double seconds = whole.nsecsElapsed() / 1e9;
  // What the command left to do once it returned counts too: the CPU is taken once the program
  // is idle.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  doc.RemoveView(view.get());
  if (ui.ns.size() < size_t(rows) + 1 || !ui.Messages().empty()) {
    std::fprintf(stderr, "the join did not run through every row\n");
    return 1;
  }
  const auto ms = [&](size_t a, size_t b) { return (ui.ns[b] - ui.ns[a]) / 1e6 / double(b - a); };
  const auto walked = [&](size_t a, size_t b) { return double(ui.dirs[b] - ui.dirs[a]) / double(b - a); };
  // Row 0 makes the work file; the early and the late rows do not overlap.
  const size_t n = size_t(rows), m = std::min<size_t>(100, (n - 1) / 2);
  std::printf("%d %.2f %.2f %.2f %.1f %.1f %.3f\n", rows, seconds, ms(1, 1 + m), ms(n - m, n), walked(1, 1 + m),
              walked(n - m, n), cpu * 1000 / rows);
  return 0;
}
