// Canvas: clipboard, undo copy and saving.
#include "viewer/imgviewer.h"
#include "platform/madeitems.h"
#include "viewer/pageedits.h"

#include "controls/imagingprogress.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/saveformat.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

using namespace imaging;

namespace {
constexpr int kMsgNoDiskSpace = 2003;
constexpr COLORREF kWhite = 0xFFFFFF;
}  // namespace

bool CImgViewer::Copy() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = pageedits::CopySelectionToClipboard(m_bitmap);
  QGuiApplication::restoreOverrideCursor();
  return ok;
}

bool CImgViewer::Cut() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!ImgHasRegion(m_bitmap)) return false;
    if (!Copy()) return false;
    if (ImgFill(m_bitmap, kWhite) != IMG_SUCCESS) return false;
  }
  PageChanged(false);
  return true;
}

bool CImgViewer::Paste() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!pageedits::PasteClipboardImage(m_bitmap, true)) return false;
  }
  PageChanged(false);
  return true;
}

bool CImgViewer::DeleteSelection() {
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!ImgHasRegion(m_bitmap)) return false;
    if (ImgFill(m_bitmap, kWhite) != IMG_SUCCESS) return false;
  }
  PageChanged(false);
  return true;
}

bool CImgViewer::SaveUndoCopy() {
  // what stays keeps its record: a later start removes it
  if (!m_strUndoPath.isEmpty()) (void)RemoveMade(m_strUndoPath);
  m_strUndoPath = GetWorkTempFileName() + QStringLiteral(".tif");
  bool ok;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ok = pageedits::SaveExactCopy(m_bitmap, m_strUndoPath);
  }
  if (!ok) {
    (void)RemoveMade(m_strUndoPath);  // what stays keeps its record: a later start removes it
    m_strUndoPath.clear();
    AfxMessageBox(kMsgNoDiskSpace, MB_OK | MB_ICONERROR);
  }
  return ok;
}

bool CImgViewer::Undo() {
  if (m_strUndoPath.isEmpty()) return false;
  FILEINFO info;
  if (ImgFileInfo(m_strUndoPath, info, 1) != IMG_SUCCESS) return false;
  // Loaded beside the page: a copy that cannot be read leaves the page as it is.
  CImgBitmap loaded;
  if (!LoadInto(loaded, m_strUndoPath, 1, false)) return false;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_nResolution > 0) loaded.m_nXResolution = loaded.m_nYResolution = m_nResolution;
    m_bitmap = std::move(loaded);
    m_renderer.SetPage(&m_bitmap);
    (void)RemoveMade(m_strUndoPath);  // what stays keeps its record: a later start removes it
    m_strUndoPath.clear();
    BuildBitmapRegion();
  }
  PageChanged(true);
  return true;
}

void CImgViewer::DropUndoCopy() {
  // what stays keeps its record: a later start removes it
  if (!m_strUndoPath.isEmpty()) (void)RemoveMade(m_strUndoPath);
  m_strUndoPath.clear();
}

bool CImgViewer::SaveToFile(const QString& path) {
  int rc;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SAVEOPTIONS options;
    // The page replaces its own page of an existing file; a new file gets it as its only page.
    options.flags = QFile::exists(path) ? uint32_t(SAVE_REPLACE_PAGE) : 0u;
    if (theAppState().m_bTiffByteOrderIntel == 0) options.flags |= SAVE_MOTOROLA;
    options.page = QFile::exists(path) ? m_nPage : 1;
    const bool redBlack = IsRedBlackImage();
    int format = GetSaveFileFormat(path, m_nBitsPerPixel, redBlack);
    if (format == FILE_TIF_JPEG || format == FILE_TIF_LZW) format = FILE_TIF_PACKBITS;
    // The whole page is saved; later edits act on the whole page until a new selection.
    DeleteAllRecords();
    ImgFreeRegion(m_bitmap);
    int saveFlag = 0;
    if (m_bitmap.BitsPerPixel() == 8 && !redBlack) {
      options.flags |= SAVE_GRAY;
      saveFlag = SAVEFLAG_GRAY;
    }
    CImagingProgress scope(ScopeBar(), m_nHeight, false);
    rc = ImgSaveFile(path, m_bitmap, format, m_bitmap.BitsPerPixel(), GetJpegQFactor(), saveFlag,
                     &CImagingProgress::SaveRowsCallback, options);
  }
  viewport()->update();
  if (rc != IMG_SUCCESS) {
    AfxMessageBox(kMsgNoDiskSpace, MB_OK | MB_ICONERROR, path);
    return false;
  }
  return true;
}
