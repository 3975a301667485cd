// appendpages PDF TIFF: adds the pages of TIFF behind those of PDF by an update, as a scan
// does, in a process of its own that a test can kill part-way. Exit code 0 when done, 1 when
// the append failed, 2 for a wrong call.

#include <QString>

#include "imagefiles/pdfwriter.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QString error;
  const int rc = appendTiffToPdf(QString::fromLocal8Bit(argv[1]), nullptr, &error, QString::fromLocal8Bit(argv[2]), 1);
  return rc == 1 ? 0 : 1;
}
