// Bench tool for velmora_deskew.sh: writes a generated page turned by a known angle, writes the
// raster control's registration into the profile store (PELLARO6_PROFILE_ROOT), or does only
// what DESKEW cannot do without: reads a page and runs Leptonica's skew search on it with the
// reductions the control uses at 400 dpi, printing the angle.
//   velmora_deskew_pages page OUT.tif WIDTH HEIGHT DPI CCW_DEGREES
//   velmora_deskew_pages register LIBRARY
//   velmora_deskew_pages search PAGE.tif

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
  if (argc == 3 && std::strcmp(argv[1], "search") == 0) {
    PIX* pix = pixRead(argv[2]);
    l_float32 angle = 0, conf = 0;
    const bool ok = pix && pixFindSkewSweepAndSearch(pix, &angle, &conf, 4, 2, 7.0f, 1.0f, 0.01f) == 0;
    pixDestroy(&pix);
    std::printf("%.2f\n", angle);
    return ok ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "register") == 0)
    return WriteRasterRegistration(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  std::fprintf(stderr, "usage: %s page OUT WIDTH HEIGHT DPI DEGREES | register LIBRARY | search PAGE\n", argv[0]);
  return 2;
}
