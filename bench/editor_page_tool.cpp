// Benchmark tool for bench/editor_page.sh: the image editor's document and page view.
//   open IN        opens IN as an image document (held source, private working copy) and paints
//                  page 1 in a 1920 x 1080 page view at the fit view
//   paint IN       repaints the page view at fit, 10 % and 100 % (each zoom rendered afresh, then
//                  again from its tiles) and one scroll step at 100 %; one line per case
//   edit IN PAGE   opens IN, turns page PAGE by 180 degrees (undo copy, working copy) and prints
//                  that time; then Save writes the document back over IN, timed on its own
// Prints "work SECONDS KB" on standard error: the time of the measured operation and the memory
// it added to the process's peak.

#include "bench/benchclock.h"
#include "bench/editorbench.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewtiff.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"

#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>

using benchclock::PeakRssKb;
using benchclock::Seconds;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  CScriptedUIServices ui;
  StartEditorBench(ui);
  const QString path = QString::fromLocal8Bit(argv[2]);
  auto editor = std::make_unique<BenchEditor>();
  const long before = PeakRssKb();
  const auto start = std::chrono::steady_clock::now();

  if (!std::strcmp(argv[1], "open")) {
    if (!editor->Open(path, QSize(1920, 1080), true)) return 1;
    editor->view.Area()->viewport()->repaint();
    std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
    return 0;
  }
  if (!std::strcmp(argv[1], "paint")) {
    if (!editor->Open(path, QSize(1920, 1080), true)) return 1;
    QWidget* vp = editor->view.Area()->viewport();
    for (int zoom : {0, 10, 100}) {
      editor->view.SetZoom(zoom);
      auto t = std::chrono::steady_clock::now();
      vp->repaint();
      const double first = Seconds(t);
      t = std::chrono::steady_clock::now();
      vp->repaint();
      const double again = Seconds(t);
      std::printf("  %-5s first frame %7.1f ms, again %6.1f ms\n", zoom ? qPrintable(QString::number(zoom) + "%") : "fit",
                  first * 1000, again * 1000);
    }
    QScrollBar* bar = editor->view.Area()->verticalScrollBar();
    const auto t = std::chrono::steady_clock::now();
    bar->setValue(bar->value() + bar->singleStep());
    vp->repaint();
    std::printf("  100%% scroll step %7.1f ms\n", Seconds(t) * 1000);
    std::printf("  peak memory added %ld kB\n", PeakRssKb() - before);
    return 0;
  }
  if (!std::strcmp(argv[1], "edit")) {
    if (!editor->Open(path, QSize(1920, 1080), true)) return 1;
    const int page = argc > 3 ? std::atoi(argv[3]) : 1;
    editor->view.ShowPage(page);
    auto t = std::chrono::steady_clock::now();
    editor->view.RotateQuarter(180);
    const double edit = Seconds(t);
    t = std::chrono::steady_clock::now();
    if (!editor->doc.OnSaveDocument(QString())) return 1;
    const double save = Seconds(t);
    std::printf("edit %.3f\n", edit);
    std::fprintf(stderr, "work %.3f %ld\n", save, PeakRssKb() - before);
    return 0;
  }
  return 2;
}
