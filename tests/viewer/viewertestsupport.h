#pragma once
// Pages made by code for the viewer tests.

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "testsupport.h"

#include <QString>
#include <functional>

// Writes a TIFF of `pages` pages, each `w` x `h` at `bits`, drawn by `draw` (page index from 0).
inline QString MakeTiff(const QString& name, int w, int h, int bits, int pages = 1, int orientation = 1,
                        const std::function<void(imaging::CImgBitmap&, int)>& draw = nullptr, int dpi = 200) {
  using namespace imaging;
  const QString dir = QDir(QString::fromStdString(TestSandbox())).filePath(QStringLiteral("pages"));
  QDir().mkpath(dir);
  const QString path = dir + u'/' + name;
  QFile::remove(path);
  for (int k = 0; k < pages; ++k) {
    CImgBitmap b;
    b.Allocate(w, h, bits);
    b.m_nXResolution = b.m_nYResolution = dpi;
    b.m_nViewPerspective = orientation;
    if (draw) draw(b, k);
    SAVEOPTIONS o;
    o.page = k + 1;
    if (k > 0) o.flags = SAVE_INSERT_PAGE;
    const int format = bits == 1 ? FILE_TIF_G4 : FILE_TIF_PACKBITS;
    if (ImgSaveFile(path, b, format, bits, 0, bits == 8 ? SAVEFLAG_GRAY : 0, nullptr, o) != IMG_SUCCESS) return QString();
  }
  return path;
}
