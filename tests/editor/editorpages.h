#pragma once
// Small image documents for the editor's tests: G4 TIFF files whose pages are told apart by
// their size, opened as a document with its page view.

#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "editor/kl5tiffdoc.h"
#include "editor/viewtiff.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"

// Writes a 1-bit TIFF with one page per size, each all black (or white), at 100 dpi.
inline bool WritePages(const QString& path, const std::vector<QSize>& sizes, bool black = true) {
  using namespace imaging;
  for (size_t k = 0; k < sizes.size(); ++k) {
    CImgBitmap b;
    if (b.Allocate(sizes[k].width(), sizes[k].height(), 1) != IMG_SUCCESS) return false;
    b.m_nXResolution = b.m_nYResolution = 100;
    if (black && ImgFill(b, 0) != IMG_SUCCESS) return false;
    if (ImgSaveFile(path, b, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{static_cast<int>(k) + 1, SAVE_PAGE_AT}) !=
        IMG_SUCCESS)
      return false;
  }
  return true;
}

// The widths of a file's pages, which tell the pages apart.
inline std::vector<int> PageWidths(const QString& file) {
  using namespace imaging;
  std::vector<int> widths;
  FILEINFO info;
  if (ImgFileInfo(file, info, 0) != IMG_SUCCESS) return widths;
  for (int page = 1; page <= info.pageCount; ++page) {
    FILEINFO one;
    ImgFileInfo(file, one, page);
    widths.push_back(static_cast<int>(one.width));
  }
  return widths;
}

// A document opened on `path` with its page view.
struct COpenDocument {
  std::unique_ptr<CKL5TIFFDoc> doc;
  std::unique_ptr<CViewTIFF> view;
  bool Open(const QString& path) {
    Close();
    doc = std::make_unique<CKL5TIFFDoc>();
    doc->SetAutoDelete(false);
    if (!doc->OnOpenDocument(path)) return false;
    view = std::make_unique<CViewTIFF>();
    view->resize(400, 300);
    doc->AddView(view.get());
    view->OnInitialUpdate();
    return true;
  }
  void Close() {
    view.reset();
    doc.reset();
  }
  ~COpenDocument() { Close(); }
};
