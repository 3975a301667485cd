#pragma once
// Rebuilding a multi-page TIFF in a new order: pages of TIFF files copied as they are stored
// (raw strips, no decoding) and pages encoded from bitmaps, written one after another into a
// new file beside the target. The target is replaced by rename only once every page is in, so
// a failure anywhere leaves it as it was.

#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/tiffsupport.h"

#include <QString>
#include <cstdint>
#include <map>

namespace imaging {

class CTiffPageBuilder {
 public:
  // Starts the new file for `target` (which stays untouched until Commit).
  CTiffPageBuilder(const QString& target, bool littleEndian);
  // Removes the new file unless it was committed.
  ~CTiffPageBuilder();
  CTiffPageBuilder(const CTiffPageBuilder&) = delete;
  CTiffPageBuilder& operator=(const CTiffPageBuilder&) = delete;

  bool IsOpen() const { return m_out != nullptr; }
  // Copies pages first..last (from 1) of the TIFF `source` as stored. IMG_SUCCESS or the code of
  // the failure (IMG_ERR_FORMAT for pages the file does not have).
  int CopyPages(const QString& source, int first, int last);
  // Closes the sources read so far (they stay open for further copies until then): a builder
  // fed from many files holds no more than one of them open at a time.
  void ReleaseSources() { m_sources.clear(); }
  // Encodes `bitmap` as the next page (format, depth, quality and grey as for ImgSaveFile).
  int AddPage(const CImgBitmap& bitmap, int format, int bitsPerPixel, int qfactor, bool grey);
  int PageCount() const { return m_nPages; }
  // Closes the new file and renames it over the target: IMG_SUCCESS, else IMG_ERR_FILE_WRITE
  // with the target unchanged and the new file removed.
  int Commit();

 private:
  void Discard();
  TIFF* Source(const QString& path);
  QString m_strTarget;
  QString m_strTemp;
  tiffsupport::TiffPtr m_out;
  std::map<QString, tiffsupport::TiffPtr> m_sources;
  int m_nPages = 0;
  bool m_bFailed = false;
};

}  // namespace imaging
