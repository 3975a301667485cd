// Benchmark tool for bench/editor_thumbs.sh: the image editor's thumbnail list.
//   first IN    opens IN with a 1080-pixel high thumbnail list beside its page view and makes
//               the thumbnails of the cells in view (one loader tick); prints the cell count
//   all IN      the same, then scrolls the list screen by screen to the end, making the
//               thumbnails of every page (cells scrolled away are destroyed on the way)
// Prints "work SECONDS KB" on standard error: the time of the thumbnails alone and the memory
// the whole run added to the process's peak.

#include "bench/benchclock.h"
#include "bench/editorbench.h"
#include "editor/viewthumbnail.h"
#include "platform/uiservices.h"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>

using benchclock::PeakRssKb;
using benchclock::Seconds;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  CScriptedUIServices ui;
  StartEditorBench(ui);
  const long before = PeakRssKb();
  BenchThumbnails thumbs;
  if (!thumbs.Open(QString::fromLocal8Bit(argv[2]), 1720)) return 1;
  CViewThumbnail& list = thumbs.list;

  int made = 0;
  const auto start = std::chrono::steady_clock::now();
  if (!std::strcmp(argv[1], "first")) {
    list.LoaderTick();
    for (int i = 0; i < list.GetItemCount(); ++i) made += list.Cell(i) && !list.Cell(i)->m_strCacheFile.isEmpty();
  } else if (!std::strcmp(argv[1], "all")) {
    made = thumbs.ScrollToEnd();
  } else {
    return 2;
  }
  const double seconds = Seconds(start);
  std::printf("cells %d\n", made);
  std::fprintf(stderr, "work %.3f %ld\n", seconds, PeakRssKb() - before);
  return made > 0 ? 0 : 1;
}
