// Benchmark tool for bench/long_files.sh: the places that read or write a long file page by
// page, each run on its own so that the script can set the cost of a page at 1,000 pages
// against its cost at 100.
//   make DIR N           DIR/one/p0001.tif ... (N one-page A4 200 dpi Group 4 drawings),
//                        DIR/jpeg/p0001.jpg ... (N grey JPEG pages), DIR/long.tif (the N pages
//                        in one file), DIR/long.pdf and DIR/long.xdw (the same pages)
//   count FILE R         the page count of FILE, held by this process as a scan run holds its
//                        target, R times
//   scan FMT N DIR       a run of N sheets through the simulated scanner into DIR/all.FMT (tif,
//                        pdf, xdw; a file there already is added to), its page number worked out
//                        for the preview title and the scan log row written for every sheet
//   thumbs FILE          the image editor opens FILE and makes the thumbnail of every page
//   print FILE PDF       the image editor prints every page of FILE to the PDF file PDF
//   move FILE            the image editor moves ten pages (5..14) of FILE behind its last page
//   insert FILE SRC      the image editor inserts the pages of SRC in the middle of FILE
//   lpr FILE             the LPR print of FILE from the command line (every page), up to the
//                        start of the LPR client, which is a stand-in that only reads the file
//   lprpage FILE N       the LPR job of page N of FILE, as the image editor queues it
//   join DIR OUT         the file-name tool joins every file of DIR into OUT (.tif or .pdf)
// Prints "work SECONDS KB" on standard error: the time of the measured part and the memory it
// added to the process's peak; "scan" prints the preview title's part as "title SECONDS" too.

#include "bench/benchclock.h"
#include "bench/drawingpage.h"
#include "bench/editorbench.h"
#include "bench/filenamejoin.h"
#include "bench/scanbench.h"
#include "editor/customprintdlg.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/lprprint.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/sharelock.h"
#include "scan/scanoutputformats.h"
#include "scan/scanowner.h"
#include "scan/usbkorvel.h"
#include "settings/installvalues.h"
#include "standins/xdw/xdwapi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QPrinter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tiffio.h>
#include <vector>

using benchclock::PeakRssKb;
using benchclock::Seconds;
using Clock = std::chrono::steady_clock;

namespace {

// A4 at 200 dpi; the band of strokes takes seventeen places in turn.
constexpr BenchDrawing kPage{.width = 1654, .height = 2339, .dpi = 200, .lineEvery = 125, .lineRows = 2,
                             .markEvery = 100, .mark = 0x80, .bandRows = 25, .bandPlaces = 17,
                             .strokeMargin = 200, .strokeEvery = 15};

bool Make(const QString& dir, int n) {
  QDir().mkpath(dir + QStringLiteral("/one"));
  QDir().mkpath(dir + QStringLiteral("/jpeg"));
  const QString longTif = dir + QStringLiteral("/long.tif");
  TIFF* all = TIFFOpen(QFile::encodeName(longTif).constData(), "w");
  if (!all) return false;
  std::vector<QByteArray> singles;
  for (int p = 0; p < n; ++p) {
    const QString name = QStringLiteral("p%1").arg(p + 1, 4, 10, QLatin1Char('0'));
    const QString one = dir + QStringLiteral("/one/") + name + QStringLiteral(".tif");
    TIFF* t = TIFFOpen(QFile::encodeName(one).constData(), "w");
    if (!t || !WriteBenchDrawing(t, kPage, p) || !WriteBenchDrawing(all, kPage, p)) return false;
    TIFFClose(t);
    // A grey page of a tenth of the size, as a JPEG file of its own.
    QImage grey(int(kPage.width / 3), int(kPage.height / 3), QImage::Format_Grayscale8);
    grey.fill(255);
    for (int y = 0; y < grey.height(); y += 40) std::memset(grey.scanLine(y), 0, size_t(grey.width()));
    for (int y = (p % 17) * 8; y < grey.height(); y += 136)
      for (int x = 60; x < grey.width() - 60; x += 5) grey.scanLine(y)[x] = 96;
    if (!grey.save(dir + QStringLiteral("/jpeg/") + name + QStringLiteral(".jpg"), "JPG", 80)) return false;
  }
  TIFFClose(all);
  if (convertTiffToPdf(dir + QStringLiteral("/long.pdf"), nullptr, nullptr, longTif, 1) != 1) return false;
  // The XDW document of the same pages: one document a page, merged in one step.
  QLibrary xdw(GetInstallPath() + QStringLiteral("/libxdwapi.so"));
  using Create = int (*)(const char*, const char*, void*);
  using Merge = int (*)(const char**, int, const char*, void*);
  auto create = reinterpret_cast<Create>(xdw.resolve("XDW_CreateXdwFromImageFile"));
  auto merge = reinterpret_cast<Merge>(xdw.resolve("XDW_MergeXdwFiles"));
  if (!create || !merge) return false;
  XdwCreateOptionRec option{40, 1, 1, {}, 100000, 1};
  std::vector<QByteArray> parts;
  for (int p = 0; p < n; ++p) {
    const QString name = QStringLiteral("p%1").arg(p + 1, 4, 10, QLatin1Char('0'));
    parts.push_back(QFile::encodeName(dir + QStringLiteral("/one/") + name + QStringLiteral(".xdw")));
    const QByteArray image = QFile::encodeName(dir + QStringLiteral("/one/") + name + QStringLiteral(".tif"));
    if (create(image.constData(), parts.back().constData(), &option) != 0) return false;
  }
  std::vector<const char*> names;
  for (const QByteArray& part : parts) names.push_back(part.constData());
  const QByteArray out = QFile::encodeName(dir + QStringLiteral("/long.xdw"));
  const bool ok = merge(names.data(), int(names.size()), out.constData(), nullptr) == 0;
  for (const QByteArray& part : parts) QFile::remove(QFile::decodeName(part));
  return ok;
}

int CountPages(const QString& path) {
  return path.endsWith(QStringLiteral(".xdw")) ? -1 : GetImagePageCount(path);
}

// ---- A scan run, as the scan settings view drives it ----

class CBenchView : public CScanBenchView {
 public:
  int PageDone(CUSBKORVEL& s) override {
    ++m_pages;
    if (m_pages >= m_want) theAppState().m_bScanning = 0;
    const auto t0 = Clock::now();
    m_shown.push_back(s.ShownPageNumber());
    m_title += Seconds(t0);
    const int r = s.RunPageWorkflow();
    m_work += Seconds(t0);
    if (s.m_nPageState != 0) std::fprintf(stderr, "sheet %d state %d\n", m_pages, s.m_nPageState);
    return r;
  }
  void AppendScanLogListRow(const QStringList& row) override { m_rows << row.value(1); }
  // Pages kept for the join at the run's end (XDW): counted and let go, the join is not timed.
  int AddPageToMultipage(const QString&, const QString& page, QString*, int*) override {
    QFile::remove(page);
    return ++m_kept > 0;
  }
  int FindMultipagePageCount(const QString&) const override { return m_kept; }

  int m_kept = 0;
  double m_title = 0, m_work = 0;
  std::vector<int> m_shown;
  QStringList m_rows;
};

int Scan(const QString& format, int sheets, const QString& folder) {
  char* args[] = {nullptr, const_cast<char*>("0"), nullptr, const_cast<char*>("210"), const_cast<char*>("297"),
                  const_cast<char*>("200"), const_cast<char*>("5")};
  QByteArray count = QByteArray::number(sheets);
  args[2] = count.data();
  const ScanBenchRun run = SetUpScanBench(args);
  CBenchView view;
  view.m_want = sheets;
  CScanParam& p = view.m_param;
  SetScanBenchParam(run, p);
  p.previewEachPage = 0;
  p.SetOutputFolder(folder);
  p.multipage = 1;
  p.outputFormat = format == QLatin1String("pdf") ? 1 : format == QLatin1String("xdw") ? 3 : 0;
  NameScanBenchSheets(p, sheets);
  view.m_formats.m_nColorMode = run.colorMode;
  const QString target = QDir(folder).filePath(QStringLiteral("all.") + format);
  const int before = QFileInfo::exists(target) ? CountPages(target) : 0;
  const long rss = PeakRssKb();
  RunScanBenchSession(view);
  // Every sheet has the number after the last one, in the title and in the log.
  const int existing = format == QLatin1String("xdw") ? XDWCONVERTER::XdwDocumentPageCount(target) : before;
  bool numbered = view.m_pages == sheets && view.m_rows.size() == sheets;
  for (int i = 0; numbered && i < sheets; ++i)
    numbered = view.m_shown[size_t(i)] == existing + i + 1 &&
               view.m_rows[i].endsWith(QStringLiteral(" - page %1").arg(existing + i + 1));
  if (!numbered) std::fprintf(stderr, "pages are not numbered in order\n");
  if (format != QLatin1String("xdw") && CountPages(target) != before + sheets) {
    std::fprintf(stderr, "the file does not hold every page\n");
    return 1;
  }
  std::fprintf(stderr, "title %.4f\n", view.m_title);
  std::fprintf(stderr, "work %.3f %ld\n", view.m_work, PeakRssKb() - rss);
  return numbered ? 0 : 1;
}

// ---- The image editor ----

int Thumbs(const QString& path) {
  const long before = PeakRssKb();
  const auto start = Clock::now();
  BenchThumbnails thumbs;
  if (!thumbs.Open(path, 1280)) return 1;
  const int made = thumbs.ScrollToEnd();
  const double seconds = Seconds(start);
  std::fprintf(stderr, "work %.3f %ld\n", seconds, PeakRssKb() - before);
  return made == thumbs.doc.m_nPageCount ? 0 : 1;
}

int Print(const QString& path, const QString& pdf) {
  BenchEditor editor;
  if (!editor.Open(path, QSize(1280, 800), false)) return 1;
  CCustomPrintDlg::SetModalHookForTests([&pdf](CCustomPrintDlg& d) {
    d.printer()->setOutputFileName(pdf);
    d.printer()->setPageSize(QPageSize(QPageSize::A4));
    return int(QDialog::Accepted);
  });
  const long before = PeakRssKb();
  const auto start = Clock::now();
  const bool done = editor.view.OnFilePrint() == PRINT_DONE;
  std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
  return done ? 0 : 1;
}

// Page structure edits: each writes the whole working copy anew, the pages it keeps copied as
// stored.
int EditPages(const QString& path, const QString& source) {
  BenchEditor editor;
  if (!editor.Open(path, QSize(1280, 800), false)) return 1;
  const int count = editor.doc.m_nPageCount;
  const long before = PeakRssKb();
  const auto start = Clock::now();
  int done = 0;
  if (source.isEmpty()) {
    done = editor.view.MovePages({5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, count + 1);
  } else {
    CViewTIFF::SetPageDialogHookForTests([](QDialog&) { return int(QDialog::Accepted); });
    done = editor.view.InsertPagesFromFile(source, count / 2);
  }
  std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
  return done ? 0 : 1;
}

// ---- LPR ----

void UseLprServer() {
  divFTPserverList& server = theAppState().m_lprServers[0];
  server.SetServer(QStringLiteral("127.0.0.1"));
  server.SetQueue(QStringLiteral("lp"));
  server.SetAlias(QStringLiteral("bench"));
}

int Lpr(const QString& path) {
  UseLprServer();
  const long before = PeakRssKb();
  const auto start = Clock::now();
  const int rc = LprPrintFromCommandLine(path, 0, theAppState());
  std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
  return rc == LPRCMD_SENT ? 0 : 1;
}

int LprPage(const QString& path, int page) {
  UseLprServer();
  CAppState& app = theAppState();
  app.m_bEnableLprPrint = 1;
  if (!QueueLprPrintJob(app, app.m_lprServers[0], path, page, 1, false, path)) return 1;
  const long before = PeakRssKb();
  const auto start = Clock::now();
  const bool ran = LprPrintCycle(app);
  std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
  return ran && app.m_nLprResult == LPR_SENT ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CScriptedUIServices ui;
  StartEditorBench(ui);
  UseScanBenchInstallation();
  // The XDW library of the installation the script made, when there is one.
  theAppState().m_bXdwAvailable = XDWCONVERTER::CXDWDecoder().IsLoaded() ? 1 : 0;
  const QString cmd = QString::fromLocal8Bit(argv[1]);
  const QString a = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[2]));
  const QString b = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  if (cmd == QLatin1String("make") && argc > 3) return Make(a, b.toInt()) ? 0 : 1;
  if (cmd == QLatin1String("count") && argc > 3) {
    CShareLock hold;
    if (!hold.Acquire(a)) return 1;
    const long before = PeakRssKb();
    const auto start = Clock::now();
    int pages = 0;
    for (int i = b.toInt(); i > 0; --i)
      pages = a.endsWith(QStringLiteral(".xdw")) ? XDWCONVERTER::XdwDocumentPageCount(a, &hold) : GetImagePageCount(a);
    std::fprintf(stderr, "work %.4f %ld\n", Seconds(start) / std::max(1, b.toInt()), PeakRssKb() - before);
    std::printf("pages %d\n", pages);
    return pages > 0 ? 0 : 1;
  }
  if (cmd == QLatin1String("scan") && argc > 4) return Scan(QString::fromLocal8Bit(argv[2]), b.toInt(), QDir().absoluteFilePath(QString::fromLocal8Bit(argv[4])));
  if (cmd == QLatin1String("thumbs")) return Thumbs(a);
  if (cmd == QLatin1String("print") && argc > 3) return Print(a, QDir().absoluteFilePath(b));
  if (cmd == QLatin1String("move")) return EditPages(a, {});
  if (cmd == QLatin1String("insert") && argc > 3) return EditPages(a, QDir().absoluteFilePath(b));
  if (cmd == QLatin1String("lpr")) return Lpr(a);
  if (cmd == QLatin1String("lprpage") && argc > 3) return LprPage(a, b.toInt());
  if (cmd == QLatin1String("join") && argc > 3) return TimeFileNameJoin(a, QDir().absoluteFilePath(b)) >= 0 ? 0 : 1;
  return 2;
}
