#include "imagefiles/imagefilesettings.h"

CImageFileSettings& ImageFileSettings() {
  static CImageFileSettings settings;
  return settings;
}
