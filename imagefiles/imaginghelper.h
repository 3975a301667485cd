#pragma once
// The imaging helper module: free functions over the imaging layer that scanning, the
// converters, the LPR sender and the viewers share. They take file paths and return 1 for
// success and 0 for failure unless said.
//
// Page kinds: bitonal (1 bit), grey (8 bits with an ordered grey palette), red-black (8 bits
// with any other palette; white 0, red 1, black 2 in this program's own files), colour (more
// than 8 bits).

#include "imagefiles/imaging/imgbitmap.h"
#include "platform/progress.h"
#include "imagefiles/tiffuty.h"

#include <QRect>
#include <QString>

// Information.
int GetImagePageCount(const QString& path);
int GetImagePageInfo(const QString& path, CTIFFUty::tiffinfoRec& info);
int GetImageFileInfo(const QString& path, int& width, int& height, int& bitsPerPixel, int& resolution, int& isPalette);
int IsJpegImageFile(const QString& path);
int IsPackBitsTiff(const QString& path);
