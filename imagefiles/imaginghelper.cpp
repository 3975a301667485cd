#include "imagefiles/imaginghelper.h"

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgrows.h"

using namespace imaging;

int GetImagePageCount(const QString& path) {
  FILEINFO info;
  return ImgFileInfo(path, info, 0) == IMG_SUCCESS ? info.pageCount : 0;
}

int GetImageFileInfo(const QString& path, int& width, int& height, int& bitsPerPixel, int& resolution, int& isPalette) {
  FILEINFO info;
  if (ImgFileInfo(path, info, 1) != IMG_SUCCESS) return 0;
  width = static_cast<int>(info.width);
  height = static_cast<int>(info.height);
  bitsPerPixel = info.bitsPerPixel;
  resolution = info.xResolution;
  isPalette = (info.bitsPerPixel == 8 && !IsJpegKindFormat(info.format)) ? 1 : 0;
  return 1;
}

int IsJpegImageFile(const QString& path) {
  FILEINFO info;
  return ImgFileInfo(path, info, 1) == IMG_SUCCESS && IsJpegFileFormat(info.format) ? 1 : 0;
}

int IsPackBitsTiff(const QString& path) {
  FILEINFO all;
  if (ImgFileInfo(path, all, 0) != IMG_SUCCESS) return 0;
  for (int k = 1; k <= all.pageCount; ++k) {
    FILEINFO info;
    if (ImgFileInfo(path, info, k) != IMG_SUCCESS || info.format != FILE_TIF_PACKBITS) return 0;
  }
  return 1;
}

int GetImagePageInfo(const QString& path, CTIFFUty::tiffinfoRec& out) {
  FILEINFO info;
  if (ImgFileInfo(path, info, 1) != IMG_SUCCESS) return 0;
  out.width = info.width;
  out.height = info.height;
  out.resolution = info.xResolution;
  out.bitsPerPixel = info.bitsPerPixel;
  out.isPalette = 0;
  if (info.bitsPerPixel == 8 && !IsJpegKindFormat(info.format)) {
    // Opening the page reads its palette, not its rows.
    int error = 0;
    auto src = detail::OpenRowSource(path, 1, &error);
    if (src && src->bitsPerPixel == 8 && detail::GrayPaletteKind(src->palette) == 0) out.isPalette = 1;
  }
  return 1;
}
