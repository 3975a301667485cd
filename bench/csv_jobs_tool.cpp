// Times the CSV linkage views over large sets on the offscreen platform.
//   views: a set of 9999 jobs by 20 columns; the scan job view opening it and refreshing its
//     list, the check-in view's fill, the set dialog listing 100 such sets; each printed as
//     "<step> ms=<ms>", then "peak_kb=<kB>".
//   page <path>: an A3 page at 300 dpi, 1 bit, Group 4, with a drawing-like pattern.
//   checkout <pages folder> <output folder>: one single-page job per file of the pages folder,
//     checked out to TIFF through the check-out view; prints "checkout s=<s>".

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <tiffio.h>
#include <vector>

#include "bench/benchclock.h"
#include "csvlink/checkinformview.h"
#include "platform/codepage.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/scanjobformview.h"
#include "csvlink/selectjobdlg.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scan/joboutput.h"
#include "settings/checkin.h"
#include "settings/csvfields.h"
#include "settings/csvwizarddata.h"
#include "settings/scanjob.h"

namespace {

class Overwrite : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};

double Time(const char* step, const std::function<void()>& run) {
  QElapsedTimer t;
  t.start();
  run();
  QApplication::processEvents();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  std::printf("%s ms=%.1f\n", step, ms);
  return ms;
}

// Writes a set of `rows` jobs by `columns` columns named `name`; returns its result list.
QString WriteSet(const QString& name, int rows, int columns) {
  CCSVWizardData data;
  for (int r = 0; r < rows; ++r) {
    QStringList cells;
    cells << QStringLiteral("job%1").arg(r, 5, 10, QLatin1Char('0'));
    for (int c = 1; c < columns; ++c) cells << QStringLiteral("r%1c%2").arg(r).arg(c);
    data.m_csvLines << cells.join(u',');
  }
  data.m_strProgressFileName = name;
  data.m_fileNameColumnSelect[0] = 1;
  for (int c = 1; c < columns; ++c) data.m_progressColumnSelect[size_t(c)] = 1;
  Overwrite answers;
  if (data.WriteProgressFileSet(answers) != 1) return QString();
  return data.ProgressFilePath();
}

bool MakePage(const char* path) {
  constexpr int kWidth = 3508, kHeight = 4961;
  TIFF* tif = TIFFOpen(path, "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<unsigned char> row((kWidth + 7) / 8);
  bool ok = true;
  for (int y = 0; y < kHeight && ok; ++y) {
    std::fill(row.begin(), row.end(), 0);
    const auto set = [&row](int x) {
      if (x >= 0 && x < kWidth) row[size_t(x / 8)] |= 0x80 >> (x % 8);
    };
    if (y % 120 < 3) std::fill(row.begin() + 40, row.end() - 40, 0xFF);  // ruled lines
    for (int x = 0; x < kWidth; x += 240) set(x), set(x + 1);               // grid
    set(y * kWidth / kHeight);                                              // a diagonal
    set((y * 7) % kWidth);
    ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

QString PrmOf(const QString& resultList) { return resultList.chopped(3) + QStringLiteral("prm"); }

int Views() {
  const QString list = WriteSet(QStringLiteral("bench.csv"), 9999, 20);
  if (list.isEmpty()) return 1;
  // 99 further sets of the same size for the set dialog.
  const QString base = list.chopped(3);
  for (int i = 1; i < 100; ++i)
    for (const char* ext : {"csv", "prm", "qz6"})
      QFile::copy(base + QString::fromLatin1(ext),
                  base.chopped(1) + QStringLiteral("%1.").arg(i, 2, 10, QLatin1Char('0')) + QString::fromLatin1(ext));

  CScanPrefDoc doc;
  doc.m_bCsvLink = 1;
  auto* scanjobView = new CScanjobFormView;
  doc.AddView(scanjobView);
  scanjobView->resize(1000, 700);
  scanjobView->show();
  Time("scanjob_open", [&] { scanjobView->OpenJobFile(list); });
  Time("scanjob_refresh", [&] { scanjobView->RefreshJobList(); });
  if (!doc.m_pScanjob) return 1;
  BuildCheckinList(*doc.m_pScanjob, *doc.m_pCheckinjob);
  auto* checkin = new CCheckinFormView;
  doc.AddView(checkin);
  checkin->resize(1000, 700);
  checkin->show();
  Time("checkin_fill", [&] { checkin->OnChangeFormView(false); });
  {
    CSelectJobDlg dialog;
    dialog.InitDialog();
    Time("list_100_sets", [&] { dialog.FillFileList(); });
    std::printf("sets_listed n=%lld\n", static_cast<long long>(dialog.m_paths.size()));
    // The same sets with every job done: the dialog reads each result list to its end.
    for (const QString& path : dialog.m_paths) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) return 1;
      QString text = cp932::Decode(file.readAll());
      file.close();
      text.replace(QStringLiteral(",未実施,"), QStringLiteral(",完了,"));
      if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(cp932::Encode(text)) < 0) return 1;
    }
    Time("list_done_sets", [&] { dialog.FillFileList(); });
    int done = 0;
    for (const QString& path : dialog.m_paths) done += IsResultListAllDone(path);
    std::printf("sets_done n=%d\n", done);
  }
  std::printf("peak_kb=%ld\n", benchclock::PeakRssKb());
  delete checkin;
  delete scanjobView;
  return 0;
}

int Checkout(const QString& pagesFolder, const QString& outputFolder) {
  const QStringList pages = QDir(pagesFolder).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name);
  const QString list = WriteSet(QStringLiteral("checkout.csv"), int(pages.size()), 3);
  if (list.isEmpty()) return 1;
  CScanPrefDoc doc;
  doc.m_bCsvLink = 1;
  doc.SetScanjob(std::make_unique<CScanjob>(PrmOf(list)));
  if (!doc.m_pScanjob || !doc.m_pScanjob->LocksHeld()) return 1;
  doc.m_pScanjob->SetOutputFolder(outputFolder);
  doc.GetActiveScanParam().outputFormat = 0;
  BuildCheckinList(*doc.m_pScanjob, *doc.m_pCheckinjob);
  for (int j = 0; j < doc.m_pCheckinjob->GetSize(); ++j) {
    tagCheckin* job = doc.m_pCheckinjob->GetJob(j);
    job->state = JOBSTATE_DONE;
    job->scannedFiles = {QDir(pagesFolder).filePath(pages.at(j))};
  }
  auto* view = new CCheckoutFormView;
  doc.AddView(view);
  view->resize(1000, 700);
  view->show();
  view->FillList();
  QElapsedTimer t;
  t.start();
  view->OnCheckout();
  std::printf("checkout s=%.3f\n", double(t.nsecsElapsed()) / 1e9);
  std::printf("written n=%lld\n",
              static_cast<long long>(QDir(outputFolder).entryList({QStringLiteral("*.tif")}, QDir::Files).size()));
  delete view;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  CConsoleUIServices console;
  SetUIServices(&console);
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == QLatin1String("views")) return Views();
  if (mode == QLatin1String("page") && argc > 2) return MakePage(argv[2]) ? 0 : 1;
  if (mode == QLatin1String("checkout") && argc > 3)
    return Checkout(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  std::fprintf(stderr, "usage: csv_jobs views | checkout PAGES OUTPUT\n");
  return 1;
}
