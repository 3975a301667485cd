// velmora: the image-correction helper program. Pellaro6 starts it hidden to test the raster
// control (TEST), to estimate the skew of a page (DESKEW) or to remove speckles (DESPECK).

#include "helper/velmoraprogram.h"
#include "helper/velmoraresult.h"
#include "platform/xdgenvironment.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
  // The helper's data folder follows the same rule as the program's.
  IgnoreRelativeXdgVariables();
  QCoreApplication app(argc, argv);
  const int result = RunVelmora(argc, argv, QCoreApplication::instance() != nullptr);
  // The exit status carries only the low eight bits; the whole result is in "nRetCode=".
  return VelmoraExitStatus(result);
}
