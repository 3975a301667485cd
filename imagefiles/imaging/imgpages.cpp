#include "imagefiles/imaging/imgpages.h"

#include "imagefiles/imaging/imgrows.h"
#include "platform/madeitems.h"

#include <QFile>

namespace imaging {

CTiffPageBuilder::CTiffPageBuilder(const QString& target, bool littleEndian) : m_strTarget(target) {
  m_strTemp = tiffsupport::MakeTempBeside(target);
  if (m_strTemp.isEmpty()) return;
  m_out = tiffsupport::OpenWrite(m_strTemp, littleEndian);
  if (!m_out) Discard();
}

CTiffPageBuilder::~CTiffPageBuilder() { Discard(); }

void CTiffPageBuilder::Discard() {
  m_sources.clear();
  m_out.reset();
  if (!m_strTemp.isEmpty()) (void)RemoveMade(m_strTemp);  // what stays keeps its record: a later start removes it
  m_strTemp.clear();
}

TIFF* CTiffPageBuilder::Source(const QString& path) {
  auto it = m_sources.find(path);
  if (it == m_sources.end()) {
    // Read, not mapped: a long source does not count in the memory in use.
    tiffsupport::TiffPtr in = tiffsupport::OpenRead(path, false);
    if (!in) return nullptr;
    it = m_sources.emplace(path, std::move(in)).first;
  }
  return it->second.get();
}

int CTiffPageBuilder::CopyPages(const QString& source, int first, int last) {
  if (!m_out || m_bFailed) return IMG_ERR_FILE_WRITE;
  TIFF* in = Source(source);
  if (!in) return QFile::exists(source) ? IMG_ERR_FORMAT : IMG_ERR_FILE_OPEN;
  if (first < 1 || last > tiffsupport::PageCount(in)) return IMG_ERR_FORMAT;
  for (int page = first; page <= last; ++page) {
    if (!tiffsupport::GoToDirectory(in, static_cast<tdir_t>(page - 1))) {
      // Opened again by a later copy: where a failed read leaves the handle is not known.
      m_sources.erase(source);
      return IMG_ERR_FILE_READ;
    }
    if (!detail::CopyPageAsStored(in, m_out.get())) {
      // Half a page may be in the file: nothing more goes in.
      m_bFailed = true;
      return IMG_ERR_FILE_WRITE;
    }
    ++m_nPages;
  }
  return IMG_SUCCESS;
}

int CTiffPageBuilder::AddPage(const CImgBitmap& bitmap, int format, int bitsPerPixel, int qfactor, bool grey) {
  if (!m_out || m_bFailed) return IMG_ERR_FILE_WRITE;
  const int rc = detail::WriteEncodedPage(m_out.get(), bitmap, format, bitsPerPixel, qfactor, grey);
  if (rc != IMG_SUCCESS) {
    m_bFailed = true;
    return rc;
  }
  ++m_nPages;
  return IMG_SUCCESS;
}

int CTiffPageBuilder::Commit() {
  if (!m_out || m_bFailed || m_nPages == 0) {
    Discard();
    return IMG_ERR_FILE_WRITE;
  }
  m_sources.clear();
  // Closing writes what libtiff still holds; a file that cannot be finished is not used.
  TIFF* out = m_out.release();
  const bool flushed = TIFFFlush(out) != 0;
  TIFFClose(out);
  if (!flushed) {
    Discard();
    return IMG_ERR_FILE_WRITE;
  }
  const QString temp = m_strTemp;
  m_strTemp.clear();
  return tiffsupport::ReplaceWith(temp, m_strTarget) ? IMG_SUCCESS : IMG_ERR_FILE_WRITE;
}

}  // namespace imaging
