#include "settings/scannerinfo.h"

void CScannerInfo::SetStartupDefaults() {
  static_cast<ScannerInfoRec&>(*this) = ScannerInfoRec{};
  maxResolution = 600;
  maxResolution2 = 600;
}
