// The page view's page-structure edits.
#include <QApplication>
#include <QFile>
#include <algorithm>

#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "imagefiles/imaging/imgfile.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"

using namespace imaging;

namespace {
enum : int { kMsgDeletePage = 2008, kMsgPageEditFailed = 2103 };
}  // namespace

void CViewTIFF::RegisterPageCommands() {
  OnCommand(ID_DELETE_PAGE, [this] { OnDeletePage(); });
  OnUpdateCommand(ID_DELETE_PAGE, [this](CCmdUI& ui) {
    ui.Enable(m_pDoc && m_pDoc->m_bEditable && m_pDoc->m_nPageCount > 1);
  });
  OnCommand(ID_HIGH_RES_THUMBNAILS, [this] { OnHighResThumbnails(); });
  OnUpdateCommand(ID_HIGH_RES_THUMBNAILS, [](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(theAppState().m_bDisplayHighResThumb);
  });
}

void CViewTIFF::DiscardUndo() {
  if (!m_strDocBackupFile.isEmpty()) QFile::remove(m_strDocBackupFile);
  m_strDocBackupFile.clear();
  if (!m_strUndoFile.isEmpty()) QFile::remove(m_strUndoFile);
  m_bUndoAvailable = 0;
}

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
