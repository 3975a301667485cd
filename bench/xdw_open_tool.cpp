// Helper of bench/xdw_linear.sh: the image editor's open of a document (an XDW goes through
// its conversion to a work TIFF), timed on its own. Prints "work SECONDS KB" on standard error,
// or the messages shown when the open failed.
//   xdw_open_tool FILE

#include "bench/benchclock.h"
#include "bench/editorbench.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  QApplication app(argc, argv);
  CScriptedUIServices ui;
  StartEditorBench(ui);
  theAppState().m_bXdwAvailable = 1;
  const long before = benchclock::PeakRssKb();
  CKL5TIFFDoc doc;
  doc.SetAutoDelete(false);
  const auto start = std::chrono::steady_clock::now();
  if (!doc.OnOpenDocument(QString::fromLocal8Bit(argv[1]))) {
    // What the operator would have been told.
    for (const auto& m : ui.Messages()) std::fprintf(stderr, "message %s\n", qPrintable(m.text));
    return 1;
  }
  std::fprintf(stderr, "work %.3f %ld\n", benchclock::Seconds(start), benchclock::PeakRssKb() - before);
  return 0;
}
