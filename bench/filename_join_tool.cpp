// Benchmark tool for bench/filename_join.sh: the file-name edit tool joining files.
//   pages DIR N        writes N one-page A3 400 dpi 1-bit Group 4 files DIR/p001.tif ...
//   join DIR OUT       opens the tool on DIR, selects every row and joins them into OUT (its
//                      extension chooses TIFF or PDF), as the Convert button does
// Prints "work SECONDS KB" on standard error: the time of the join and the memory it added to
// the process's peak.

#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "imagefiles/imaginghelper.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "viewer/filerenamedlg.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <tiffio.h>
#include <vector>

namespace {

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A drawing of A3 at 400 dpi: a grid of thin lines and a band of text-like strokes that moves
// from file to file.
bool MakePages(const QString& dir, int count) {
  const uint32_t w = 4677, h = 6614;
  std::vector<uint8_t> row((w + 7) / 8);
  for (int p = 0; p < count; ++p) {
    const QString path = dir + QStringLiteral("/p%1.tif").arg(p + 1, 3, 10, QLatin1Char('0'));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 400.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 400.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (uint32_t y = 0; y < h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      if (y % 250 < 3) std::fill(row.begin(), row.end(), 0xFF);
      for (uint32_t x = 0; x < w; x += 200) row[x / 8] |= 0xC0 >> (x % 8);
      if (y / 50 % 9 == static_cast<uint32_t>(p % 9))
        for (uint32_t x = 400; x < w - 400; x += 30) row[x / 8] |= 0xF0;
      if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
        TIFFClose(t);
        return false;
      }
    }
    TIFFClose(t);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString dir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  if (!std::strcmp(argv[1], "pages")) return MakePages(dir, std::atoi(argv[3])) ? 0 : 1;
  if (std::strcmp(argv[1], "join")) return 2;
  QApplication app(argc, argv);
  const QString out = QDir().absoluteFilePath(QString::fromLocal8Bit(argv[3]));
  CAppStateScope state;
  state.state().m_strFileRenameFolderPath = dir;
  state.state().m_bThumbViewFileNameDlg = 0;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CScriptedFileDialogs dialogs;
  dialogs.PushAnswer(out, out.endsWith(QStringLiteral(".pdf")) ? 2 : 1);
  CFileRenameDlg dlg;
  dlg.show();
  QApplication::processEvents();
  dlg.List()->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  QApplication::processEvents();
  auto* convert = dlg.findChild<QPushButton*>(QStringLiteral("1032"));
  if (!convert) return 1;
  const long before = PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  convert->click();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ui.Messages().empty()) {
    std::fprintf(stderr, "message: %s\n", ui.Messages()[0].text.toLocal8Bit().constData());
    return 1;
  }
  std::fprintf(stderr, "work %.3f %ld\n", seconds, PeakRssKb() - before);
  return GetImagePageCount(out) == dlg.List()->GetItemCount() ? 0 : 1;
}
