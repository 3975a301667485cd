// The page view's page-structure edits, and the clipboard and colour edits of the selection.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QMimeData>
#include <algorithm>

#include "controls/filedialogs.h"
#include "controls/imagingprogress.h"
#include "controls/waitcursor.h"
#include "editor/inserpagedlg.h"
#include "editor/kl5tiffdoc.h"
#include "editor/swappagedlg.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/imgpages.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/saveformat.h"
#include "viewer/pageedits.h"

using namespace imaging;

namespace {
enum : int {
  kMsgUnsupported = 1000,
  kMsgOpenMemory = 1011,
  kMsgInUse = 2001,
  kMsgEditSpace = 2003,
  kMsgDeletePage = 2008,
  kMsgTooManyXdwPages = 2014,
  kMsgTooManyPages = 2015,
  kMsgPdfEncrypted = 2022,
  kMsgRedBlackIntoXdw = 2038,
  kMsgOver2GB = 2040,
  kMsgPageEditFailed = 2103,
  kStrAddFilter = 504,
  kStrAddFilterXdw = 505,
  kStrAddTitle = 506,
};
constexpr uint64_t kMaxWorkFileBytes = 2147483648ull;
constexpr COLORREF kWhite = 0xFFFFFF;

CViewTIFF::PageDialogHook& DialogHook() {
  static CViewTIFF::PageDialogHook hook;
  return hook;
}

int RunPageDialog(QDialog& dialog) { return DialogHook() ? DialogHook()(dialog) : dialog.exec(); }

// No cell may read the working copy while its pages change: the list's loader rests from the
// start of an edit and runs again on every way out.
class CLoaderPause {
 public:
  explicit CLoaderPause(CViewThumbnail* list) : m_list(list) {
    if (m_list) m_list->StopLoader();
  }
  ~CLoaderPause() {
    if (m_list) m_list->RestartLoader();
  }

 private:
  CViewThumbnail* m_list;
};

// Conversion targets of an insert, removed once it is over.
class CConversionFiles {
 public:
  // A new name in the temporary work folder for a file converted to TIFF.
  QString Make() {
    const QString stem = CreateUniqueFile(GetTempWorkDirectory(), QStringLiteral("ftptemp"), QString());
    if (stem.isEmpty()) return QString();
    m_files << stem << stem + QStringLiteral(".gear.tif");
    return m_files.back();
  }
  ~CConversionFiles() {
    for (const QString& f : m_files) (void)RemoveMade(f);  // what stays keeps its record: a later start removes it
  }

 private:
  QStringList m_files;
};

// One page into the rebuilt copy, encoded as every page write of the working copy is.
int AddEncodedPage(CTiffPageBuilder& builder, const QString& workFile, const CImgBitmap& page) {
  const bool redBlack = IsRedBlackPage(page);
  const bool grey = page.BitsPerPixel() == 8 && !redBlack;
  const int format = GetSaveFileFormat(workFile, page.BitsPerPixel(), redBlack);
  return builder.AddPage(page, format, page.BitsPerPixel(), GetJpegQFactor(), grey);
}

// Copies pages of `source` in runs of consecutive pages.
int CopyPageList(CTiffPageBuilder& builder, const QString& source, const std::vector<int>& pages) {
  for (size_t i = 0; i < pages.size();) {
    size_t j = i + 1;
    while (j < pages.size() && pages[j] == pages[j - 1] + 1) ++j;
    const int rc = builder.CopyPages(source, pages[i], pages[j - 1]);
    if (rc != IMG_SUCCESS) return rc;
    i = j;
  }
  return IMG_SUCCESS;
}

bool LittleEndianSetting() { return theAppState().m_bTiffByteOrderIntel != 0; }
}  // namespace

void CViewTIFF::SetPageDialogHookForTests(PageDialogHook hook) { DialogHook() = std::move(hook); }

void CViewTIFF::RegisterPageCommands() {
  OnCommand(ID_DELETE_PAGE, [this] { OnDeletePage(); });
  OnUpdateCommand(ID_DELETE_PAGE, [this](CCmdUI& ui) {
    ui.Enable(m_pDoc && m_pDoc->m_bEditable && m_pDoc->m_nPageCount > 1);
  });
  OnCommand(ID_SWAP_PAGE, [this] { OnSwapPage(); });
  OnUpdateCommand(ID_SWAP_PAGE, [this](CCmdUI& ui) { ui.Enable(CanChangePages() && m_pDoc->m_nPageCount > 1); });
  OnCommand(ID_ADD_PAGE, [this] { OnAddPage(); });
  OnUpdateCommand(ID_ADD_PAGE, [this](CCmdUI& ui) { ui.Enable(CanChangePages()); });
  OnCommand(ID_HIGH_RES_THUMBNAILS, [this] { OnHighResThumbnails(); });
  OnUpdateCommand(ID_HIGH_RES_THUMBNAILS, [](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(theAppState().m_bDisplayHighResThumb);
  });

  auto selection = [this](CCmdUI& ui) { ui.Enable(m_pDoc && m_pDoc->m_bEditable && HasSelection()); };
  OnCommand(ID_EDIT_COPY_SELECTION, [this] { OnEditCopy(); });
  OnCommand(ID_EDIT_CUT_SELECTION, [this] { OnEditCut(); });
  OnCommand(ID_DELETE_SELECTION, [this] { OnEditDelete(); });
  OnCommand(ID_EDIT_PASTE_SELECTION, [this] { OnEditPaste(); });
  OnUpdateCommand(ID_EDIT_COPY_SELECTION, selection);
  OnUpdateCommand(ID_EDIT_CUT_SELECTION, selection);
  OnUpdateCommand(ID_DELETE_SELECTION, selection);
  OnUpdateCommand(ID_EDIT_PASTE_SELECTION, [this](CCmdUI& ui) { ui.Enable(CanPaste()); });
  OnCommand(ID_CONVERT_BLACK_WHITE, [this] { OnConvertBlackWhite(); });
  OnCommand(ID_CONVERT_WHITE_RED, [this] { OnConvertWhiteRed(); });
  OnUpdateCommand(ID_CONVERT_BLACK_WHITE, [this](CCmdUI& ui) { ui.Enable(CanConvertBlackWhite()); });
  OnUpdateCommand(ID_CONVERT_WHITE_RED, [this](CCmdUI& ui) { ui.Enable(CanConvertWhiteRed()); });
}

void CViewTIFF::DiscardUndo() {
  // what stays keeps its record: a later start removes it
  if (!m_strDocBackupFile.isEmpty()) (void)RemoveMade(m_strDocBackupFile);
  m_strDocBackupFile.clear();
  // what stays keeps its record: a later start removes it
  if (!m_strUndoFile.isEmpty()) (void)RemoveMade(m_strUndoFile);
  m_bUndoAvailable = 0;
}

bool CViewTIFF::CanChangePages() const {
  // A JPEG document's working copy is the JPEG file itself: it holds one page only.
  return m_pDoc && m_pDoc->m_bEditable && !m_bBusy && m_pDoc->GetFileType() != 3 && m_pDoc->m_nPageCount > 0;
}

int CViewTIFF::PageLimit() const { return m_pDoc && m_pDoc->GetFileType() == 2 ? 10000 : 65535; }

// ---- Delete ----

void CViewTIFF::OnDeletePage() {
  if (!m_pDoc || !m_pDoc->m_bEditable || m_pDoc->m_nPageCount < 2) return;
  if (AfxMessageBox(kMsgDeletePage, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  CViewThumbnail* list = m_pDoc->m_pThumbnailView;
  // No cell may read the working copy while its pages change.
  if (list) list->StopLoader();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int current = m_pDoc->m_nCurrentPage;
  const int rc = ImgDeletePage(m_pDoc->m_strWorkFile, current);
  QApplication::restoreOverrideCursor();
  if (rc != IMG_SUCCESS) {
    // The working copy is as it was: pages, count and thumbnails still agree.
    if (list) list->RestartLoader();
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return;
  }
  // Neither the page undo nor a document backup fits the new page structure.
  DiscardUndo();
  m_pDoc->m_nPageCount = static_cast<uint16_t>(m_pDoc->m_nPageCount - 1);
  m_pDoc->m_nCurrentPage = static_cast<uint16_t>(std::max(1, current - 1));
  m_pDoc->SetModifiedFlag();
  LoadPage(m_pDoc->m_nCurrentPage);
  CommitPage();
  if (list) list->ResetItems();
}

void CViewTIFF::OnHighResThumbnails() {
  theAppState().m_bDisplayHighResThumb = !theAppState().m_bDisplayHighResThumb;
  if (m_pDoc && m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ResetItems();
}

// ---- Rebuilding the working copy ----

int CViewTIFF::CommitPageStructure(CTiffPageBuilder& builder, int current) {
  const int pages = builder.PageCount();
  if (builder.Commit() != IMG_SUCCESS) {
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return 0;
  }
  // Neither the page undo nor a document backup fits the new page structure, and the
  // selection belonged to a page that may have moved.
  DiscardUndo();
  ClearSelection();
  m_pDoc->m_nPageCount = static_cast<uint16_t>(pages);
  m_pDoc->m_nCurrentPage = static_cast<uint16_t>(std::clamp(current, 1, pages));
  m_pDoc->SetModifiedFlag();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ResetItems();
  LoadPage(m_pDoc->m_nCurrentPage);
  FitToWindow();
  return 1;
}

int CViewTIFF::RebuildWithMovedPages(const std::vector<int>& pages, int position, int current) {
  const int count = m_pDoc->m_nPageCount;
  std::vector<bool> moved(count + 2, false);
  for (int p : pages) moved[p] = true;
  std::vector<int> order;
  order.reserve(count);
  for (int p = 1; p <= count + 1; ++p) {
    if (p == position) order.insert(order.end(), pages.begin(), pages.end());
    if (p <= count && !moved[p]) order.push_back(p);
  }
  CLoaderPause pause(m_pDoc->m_pThumbnailView);
  CWaitCursor wait;
  CTiffPageBuilder builder(m_pDoc->m_strWorkFile, LittleEndianSetting());
  if (!builder.IsOpen() || CopyPageList(builder, m_pDoc->m_strWorkFile, order) != IMG_SUCCESS) {
    AfxMessageBox(kMsgOpenMemory, MB_ICONSTOP, m_pDoc->GetSourcePath());
    return 0;
  }
  return CommitPageStructure(builder, current);
}

int CViewTIFF::MovePages(const std::vector<int>& pagesIn, int insertBefore) {
  if (!CanChangePages()) return 0;
  const int count = m_pDoc->m_nPageCount;
  std::vector<int> pages = pagesIn;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  if (pages.empty() || pages.front() < 1 || pages.back() > count || insertBefore < 1 || insertBefore > count + 1)
    return 0;
  const int T = insertBefore;
  // One run of pages dropped inside or at either end of itself stays where it is.
  const bool oneRun = pages.back() - pages.front() + 1 == int(pages.size());
  if (oneRun && T >= pages.front() && T <= pages.back() + 1) return 1;
  const int m = int(pages.size());
  int current;
  if (m == 1) {
    // The page shown afterwards is the one moved.
    const int c = pages.front();
    current = c < T ? T - 1 : T;
    if (T > count) ++current;
  } else {
    const int c = m_pDoc->m_nCurrentPage;
    current = c < T ? T - 1 : T;
    if (current > count) ++current;
    current += 1 - m;
  }
  return RebuildWithMovedPages(pages, T, current);
}

void CViewTIFF::OnSwapPage() {
  if (!CanChangePages() || m_pDoc->m_nPageCount < 2) return;
  CSwapPageDlg dialog(this);
  dialog.m_nPageCount = m_pDoc->m_nPageCount;
  dialog.m_nCurPage = m_pDoc->m_nCurrentPage;
  if (RunPageDialog(dialog) != QDialog::Accepted) return;
  const int c = m_pDoc->m_nCurrentPage;
  const int T = dialog.m_nTargetPage;
  if (T == c) return;
  const int P = dialog.m_bBefore ? T : T + 1;
  if (P == c) return;
  // The page typed shows afterwards, whatever now stands there.
  RebuildWithMovedPages({c}, P, T);
}

// ---- Inserting ----

int CViewTIFF::InsertLoadedPages(const QString& source, const std::vector<int>& pages, int position,
                                 bool fromFile) {
  const QString work = m_pDoc->m_strWorkFile;
  const int count = m_pDoc->m_nPageCount;
  if (count + int(pages.size()) > PageLimit()) {
    AfxMessageBox(PageLimit() == 10000 ? kMsgTooManyXdwPages : kMsgTooManyPages, MB_OK | MB_ICONSTOP);
    return 0;
  }
  // Only a page whose red cannot be written to XDW is refused; the XDW stand-in may take it.
  const bool xdwDocument = work.toLower().endsWith(QLatin1String(".xdw.tif"));
  const bool refuseRedBlack = xdwDocument && (!fromFile || !theAppState().m_bXdwDecoderOk);
  CWaitCursor wait;
  // "Processing" in pane 1 and a bar in pane 2 while pages go in; both cleared at the end.
  CImagingProgress status(nullptr, fromFile ? pages.back() : int(pages.size()), false);
  CTiffPageBuilder builder(work, LittleEndianSetting());
  if (!builder.IsOpen() || (position > 1 && builder.CopyPages(work, 1, position - 1) != IMG_SUCCESS)) {
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return 0;
  }
  uint64_t size = GetFileSize64(work);
  for (size_t i = 0; i < pages.size(); ++i) {
    status.SetPos(fromFile ? pages[i] : int(i) + 1);
    CImgBitmap page;
    if (ImgLoadFile(source, page, 0, 67, {}, pages[i]) != IMG_SUCCESS) {
      AfxMessageBox(kMsgOpenMemory, MB_ICONSTOP, m_pDoc->GetSourcePath());
      return 0;
    }
    if (refuseRedBlack && IsRedBlackPage(page)) {
      AfxMessageBox(kMsgRedBlackIntoXdw, MB_ICONSTOP);
      return 0;
    }
    size += page.DataSize();
    if (size > kMaxWorkFileBytes) {
      AfxMessageBox(kMsgOver2GB, MB_ICONSTOP);
      return 0;
    }
    if (AddEncodedPage(builder, work, page) != IMG_SUCCESS) {
      AfxMessageBox(kMsgOpenMemory, MB_ICONSTOP, m_pDoc->GetSourcePath());
      return 0;
    }
  }
  if (position <= count && builder.CopyPages(work, position, count) != IMG_SUCCESS) {
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return 0;
  }
  return CommitPageStructure(builder, position);
}

int CViewTIFF::InsertPagesFromFile(const QString& chosen, int position) {
  if (!CanChangePages()) return 0;
  position = std::clamp(position, 1, m_pDoc->m_nPageCount + 1);
  CLoaderPause pause(m_pDoc->m_pThumbnailView);
  CConversionFiles conversions;
  QString path = chosen;
  const QString kind = chosen.right(3).toUpper();
  if (kind == QLatin1String("PDF")) {
    FILEINFO info;
    const int rc = ImgFileInfo(chosen, info, 0);
    if (rc == IMG_ERR_PDF_ENCRYPTED) {
      AfxMessageBox(kMsgPdfEncrypted, MB_ICONSTOP, chosen);
      return 0;
    }
    CWaitCursor wait;
    path = conversions.Make();
    if (rc != IMG_SUCCESS || path.isEmpty() || ExtractPdfDocument(chosen, path) <= 0) {
      AfxMessageBox(kMsgUnsupported, MB_ICONSTOP, chosen);
      return 0;
    }
  } else if (kind == QLatin1String("XDW")) {
    CWaitCursor wait;
    path = conversions.Make();
    // The document's own source is read under its own hold; a file another owner holds is not.
    const int failed = path.isEmpty() ? kMsgEditSpace : ConvertXdwDocument(chosen, path, &m_pDoc->m_fileLock);
    if (failed) {
      AfxMessageBox(failed, MB_ICONSTOP, failed == kMsgEditSpace ? QString() : chosen);
      return 0;
    }
  }
  FILEINFO info;
  if (ImgFileInfo(path, info, 0) != IMG_SUCCESS || info.pageCount < 1) {
    AfxMessageBox(kMsgInUse, MB_ICONSTOP, chosen);
    return 0;
  }
  const int n = info.pageCount;
  if (m_pDoc->m_nPageCount + n > PageLimit()) {
    AfxMessageBox(PageLimit() == 10000 ? kMsgTooManyXdwPages : kMsgTooManyPages, MB_OK | MB_ICONSTOP);
    return 0;
  }
  int first = 1, last = n;
  if (n >= 2) {
    CInserpageDlg dialog(this);
    dialog.m_strFileName = QFileInfo(chosen).completeBaseName() + chosen.right(4);
    dialog.m_nPageCount = n;
    dialog.m_nFrom = 1;
    dialog.m_nTo = n;
    dialog.m_bAll = 1;
    if (RunPageDialog(dialog) != QDialog::Accepted) return 0;
    if (!dialog.m_bAll) {
      first = std::clamp(dialog.m_nFrom, 1, n);
      last = std::clamp(dialog.m_nTo, first, n);
    }
  }
  std::vector<int> pages;
  for (int k = first; k <= last; ++k) pages.push_back(k);
  return InsertLoadedPages(path, pages, position, true);
}

int CViewTIFF::InsertFiles(const QStringList& files, int insertBefore) {
  int all = 1;
  for (const QString& file : files) {
    if (!IsSupportedImageFile(file)) continue;
    if (!InsertPagesFromFile(file, insertBefore)) all = 0;
  }
  return all;
}

int CViewTIFF::CopyPagesFrom(const QString& path, const std::vector<int>& pagesIn, int insertBefore) {
  if (!CanChangePages()) return 0;
  std::vector<int> pages = pagesIn;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  if (pages.empty() || pages.front() < 1) return 0;
  CLoaderPause pause(m_pDoc->m_pThumbnailView);
  return InsertLoadedPages(path, pages, std::clamp(insertBefore, 1, m_pDoc->m_nPageCount + 1), false);
}

void CViewTIFF::OnAddPage() {
  if (!CanChangePages()) return;
  const bool xdw = theAppState().m_bXdwAvailable != 0;
  CFileDialogRequest request;
  request.title = LoadStringRes(kStrAddTitle);
  request.filters << LoadStringRes(xdw ? kStrAddFilterXdw : kStrAddFilter) +
                         (xdw ? QStringLiteral(" (*.tif *.pdf *.xdw *.jpg)") : QStringLiteral(" (*.tif *.pdf *.jpg)"));
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, request);
  if (!answer.Ok()) return;
  InsertPagesFromFile(answer.path, m_pDoc->m_nCurrentPage + 1);
}

// ---- Clipboard and colour conversion ----

bool CViewTIFF::CanPaste() const {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return m_pDoc && m_pDoc->m_bEditable && HasSelection() && data && data->hasImage();
}

bool CViewTIFF::CanConvertBlackWhite() const {
  if (!m_pDoc || !m_pDoc->m_bEditable || !HasSelection()) return false;
  const int bpp = m_pDoc->m_bitmap.BitsPerPixel();
  return bpp != 1 && bpp != 24 && !(bpp == 8 && IsGrayPage(m_pDoc->m_bitmap));
}

bool CViewTIFF::CanConvertWhiteRed() const {
  if (!m_pDoc || !m_pDoc->m_bEditable || !HasSelection()) return false;
  const int bpp = m_pDoc->m_bitmap.BitsPerPixel();
  return bpp != 24 && !(bpp == 8 && IsGrayPage(m_pDoc->m_bitmap));
}

void CViewTIFF::SelectionEdited() {
  PageEdited(false);
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

void CViewTIFF::OnEditCopy() {
  if (!m_pDoc || !m_pDoc->m_bEditable || !HasSelection()) return;
  CWaitCursor wait;
  if (!pageedits::CopySelectionToClipboard(m_pDoc->m_bitmap)) AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
}

void CViewTIFF::OnEditCut() {
  if (!m_pDoc || !m_pDoc->m_bEditable || !HasSelection() || !SaveUndoCopy()) return;
  CWaitCursor wait;
  if (!pageedits::CopySelectionToClipboard(m_pDoc->m_bitmap) || ImgFill(m_pDoc->m_bitmap, kWhite) != IMG_SUCCESS) {
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return;
  }
  SelectionEdited();
}

void CViewTIFF::OnEditDelete() {
  if (!m_pDoc || !m_pDoc->m_bEditable || !HasSelection() || !SaveUndoCopy()) return;
  CWaitCursor wait;
  if (ImgFill(m_pDoc->m_bitmap, kWhite) != IMG_SUCCESS) {
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return;
  }
  SelectionEdited();
}

void CViewTIFF::OnEditPaste() {
  if (!CanPaste() || !SaveUndoCopy()) return;
  CWaitCursor wait;
  // The whole image goes in at its own size, also where it reaches beyond the selection.
  if (!pageedits::PasteClipboardImage(m_pDoc->m_bitmap, false)) {
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return;
  }
  SelectionEdited();
}

void CViewTIFF::ConvertSelection(bool toBlackWhite) {
  if (!(toBlackWhite ? CanConvertBlackWhite() : CanConvertWhiteRed()) || !SaveUndoCopy()) return;
  CWaitCursor wait;
  if (pageedits::ConvertSelectionColours(m_pDoc->m_bitmap, toBlackWhite) != IMG_SUCCESS) {
    // The undo copy holds the page as it was.
    AfxMessageBox(kMsgPageEditFailed, MB_ICONERROR);
    return;
  }
  SelectionEdited();
}

void CViewTIFF::OnConvertBlackWhite() { ConvertSelection(true); }
void CViewTIFF::OnConvertWhiteRed() { ConvertSelection(false); }
