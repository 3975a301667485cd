// Benchmark tool for bench/editor_pages.sh: page structure edits and printing in the image
// editor.
//   make PAGE OUT N     OUT gets N copies of the one-page TIFF PAGE, each as stored
//   move IN             opens IN and moves ten pages (5..14) before page 40
//   insert IN SRC       opens IN and inserts every page of SRC before page 20
//   print IN PDF        opens IN and prints every page to the PDF file PDF
// Prints "work SECONDS KB" on standard error: the time of the measured operation and the memory
// it added to the process's peak.

#include "bench/benchclock.h"
#include "bench/editorbench.h"
#include "editor/customprintdlg.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewtiff.h"
#include "imagefiles/imaging/imgpages.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"

#include <QApplication>
#include <QDialog>
#include <QPrinter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using benchclock::PeakRssKb;
using benchclock::Seconds;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  CScriptedUIServices ui;
  StartEditorBench(ui);
  const QString path = QString::fromLocal8Bit(argv[2]);

  if (!std::strcmp(argv[1], "make") && argc > 4) {
    imaging::CTiffPageBuilder out(QString::fromLocal8Bit(argv[3]), true);
    for (int i = std::atoi(argv[4]); i > 0; --i)
      if (out.CopyPages(path, 1, 1) != imaging::IMG_SUCCESS) return 1;
    return out.Commit() == imaging::IMG_SUCCESS ? 0 : 1;
  }

  auto editor = std::make_unique<BenchEditor>();
  if (!editor->Open(path, QSize(1280, 800), false)) return 1;
  const long before = PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  int done = 0;
  if (!std::strcmp(argv[1], "move")) {
    done = editor->view.MovePages({5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 40);
  } else if (!std::strcmp(argv[1], "insert") && argc > 3) {
    CViewTIFF::SetPageDialogHookForTests([](QDialog&) { return int(QDialog::Accepted); });
    done = editor->view.InsertPagesFromFile(QString::fromLocal8Bit(argv[3]), 20);
  } else if (!std::strcmp(argv[1], "print") && argc > 3) {
    const QString pdf = QString::fromLocal8Bit(argv[3]);
    CCustomPrintDlg::SetModalHookForTests([&pdf](CCustomPrintDlg& d) {
      d.printer()->setOutputFileName(pdf);
      d.printer()->setPageSize(QPageSize(QPageSize::A4));
      return int(QDialog::Accepted);
    });
    done = editor->view.OnFilePrint() == PRINT_DONE;
  }
  if (!done || !ui.Messages().empty()) return 1;
  std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
  return 0;
}
