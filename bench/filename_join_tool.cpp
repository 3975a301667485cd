// Benchmark tool for bench/filename_join.sh: the file-name edit tool joining files.
//   pages DIR N        writes N one-page A3 400 dpi 1-bit Group 4 files DIR/p001.tif ...
//   join DIR OUT       opens the tool on DIR, selects every row and joins them into OUT (its
//                      extension chooses TIFF or PDF), as the Convert button does
// Prints "work SECONDS KB" on standard error: the time of the join and the memory it added to
// the process's peak.

#include "bench/drawingpage.h"
#include "bench/filenamejoin.h"
#include "imagefiles/imaginghelper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>
#include <cstring>
#include <tiffio.h>

namespace {

// A drawing of A3 at 400 dpi; the band of strokes takes nine places in turn.
bool MakePages(const QString& dir, int count) {
  const BenchDrawing drawing{.width = 4677, .height = 6614, .dpi = 400, .lineEvery = 250, .lineRows = 3,
                             .markEvery = 200, .mark = 0xC0, .bandRows = 50, .bandPlaces = 9,
                             .strokeMargin = 400, .strokeEvery = 30, .strokeAlign = 8};
  for (int p = 0; p < count; ++p) {
    const QString path = dir + QStringLiteral("/p%1.tif").arg(p + 1, 3, 10, QLatin1Char('0'));
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!t) return false;
    const bool written = WriteBenchDrawing(t, drawing, p);
    TIFFClose(t);
    if (!written) return false;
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
  const int rows = TimeFileNameJoin(dir, out);
  return rows >= 0 && GetImagePageCount(out) == rows ? 0 : 1;
}
