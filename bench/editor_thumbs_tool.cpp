// Benchmark tool for bench/editor_thumbs.sh: the image editor's thumbnail list.
//   first IN    opens IN with a 1080-pixel high thumbnail list beside its page view and makes
//               the thumbnails of the cells in view (one loader tick); prints the cell count
//   all IN      the same, then scrolls the list screen by screen to the end, making the
//               thumbnails of every page (cells scrolled away are destroyed on the way)
// Prints "work SECONDS KB" on standard error: the time of the thumbnails alone and the memory
// the whole run added to the process's peak.

#include "bench/benchclock.h"
#include "bench/editorbench.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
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
  CKL5TIFFDoc doc;
  doc.SetAutoDelete(false);
  if (!doc.OnOpenDocument(QString::fromLocal8Bit(argv[2]))) return 1;
  CViewThumbnail list;
  CViewTIFF view;
  list.resize(theAppState().m_thumbnailSize.cx + 50, 1080);
  view.resize(1720, 1080);
  doc.AddView(&list);
  doc.AddView(&view);
  list.show();
  view.show();
  QApplication::processEvents();
  list.OnInitialUpdate();
  view.OnInitialUpdate();
  list.StopLoader();

  int made = 0;
  auto tick = [&] {
    list.LoaderTick();
    for (int i = 0; i < list.GetItemCount(); ++i) made += list.Cell(i) && !list.Cell(i)->m_strCacheFile.isEmpty();
  };
  const auto start = std::chrono::steady_clock::now();
  if (!std::strcmp(argv[1], "first")) {
    tick();
  } else if (!std::strcmp(argv[1], "all")) {
    QScrollBar* bar = list.Area()->verticalScrollBar();
    std::vector<bool> seen(list.GetItemCount());
    for (;;) {
      list.LoaderTick();
      for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.Cell(i) && !list.Cell(i)->m_strCacheFile.isEmpty()) seen[i] = true;
      if (bar->value() >= bar->maximum()) break;
      bar->setValue(bar->value() + list.Area()->viewport()->height());
    }
    for (bool s : seen) made += s;
  } else {
    return 2;
  }
  const double seconds = Seconds(start);
  std::printf("cells %d\n", made);
  std::fprintf(stderr, "work %.3f %ld\n", seconds, PeakRssKb() - before);
  return made > 0 ? 0 : 1;
}
