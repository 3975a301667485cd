// Bench tool for velmora_deskew.sh: writes a generated page turned by a known angle, or writes the
// raster control's registration into the profile store (PELLARO6_PROFILE_ROOT).
//   velmora_deskew_pages page OUT.tif WIDTH HEIGHT DPI CCW_DEGREES
//   velmora_deskew_pages register LIBRARY

#include "helper/rasterregistration.h"
#include "tests/helper/testpages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "page") == 0) {
    PIX* pix = testpages::MakeTextPage(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]));
    const bool ok = pix && testpages::WriteTiff(pix, argv[2]);
    pixDestroy(&pix);
    return ok ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "register") == 0)
    return WriteRasterRegistration(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  std::fprintf(stderr, "usage: %s page OUT WIDTH HEIGHT DPI DEGREES | register LIBRARY\n", argv[0]);
  return 2;
}
