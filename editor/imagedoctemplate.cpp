#include "editor/imagedoctemplate.h"

#include <QMdiArea>

#include "controls/myprogressctrl.h"
#include "controls/progdlg.h"
#include "controls/waitcursor.h"
#include "docview/framewnd.h"
#include "editor/childviewtiff.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "platform/uiservices.h"

namespace {
constexpr int kMsgPrintNotAvailable = 5130;
constexpr int kMsgPrinterNotFound = 5133;
constexpr int kMsgPagesNotPrinted = 2102;
}  // namespace

CDocument* CKL5ImageDocTemplate::OpenDocumentFile(const QString& path, QMdiArea* area) {
  // From the first step until the first page is on screen.
  const CWaitCursor wait;
  auto* doc = new CKL5TIFFDoc();
  // The processing dialog stays up while the file is read and its first page shown.
  CProgDlg progress;
  QWidget* owner = IMainFrame::Get() ? IMainFrame::Get()->GetWindow() : area;
  if (progress.ShowOver(owner)) {
    progress.Progress()->SetRange(0, 5);
    progress.Progress()->SetStep(1);
    doc->m_pProgress = progress.Progress();
  }
  if (!doc->OnOpenDocument(path)) {
    doc->m_pProgress = nullptr;
    doc->OnCloseDocument();
    return nullptr;
  }
  doc->SetPathName(path);
  auto* frame = new CChildViewTIFF(*doc);
  if (!frame->OnCreateClient()) {
    doc->m_pProgress = nullptr;
    delete frame;
    doc->OnCloseDocument();
    return nullptr;
  }
  // Shown as every document window is: filling its tab, active, its page view focused.
  ShowChildFrame(area, frame);
  frame->ThumbnailView()->OnInitialUpdate();
  frame->PageView()->OnInitialUpdate();
  doc->m_pProgress = nullptr;
  progress.DestroyWindow();
  m_frames.append(frame);
  return doc;
}

QList<CDocument*> CKL5ImageDocTemplate::GetDocuments() const {
  QList<CDocument*> docs;
  for (const QPointer<CChildViewTIFF>& f : m_frames)
    if (f && f->PageView() && f->PageView()->GetDocument()) docs.append(&f->Document());
  return docs;
}

CChildViewTIFF* CKL5ImageDocTemplate::FrameOf(CDocument* doc) const {
  for (const QPointer<CChildViewTIFF>& f : m_frames)
    if (f && f->PageView() && f->PageView()->GetDocument() == doc) return f;
  return nullptr;
}

void CKL5ImageDocTemplate::ActivateFrame(CDocument* doc) {
  if (CChildViewTIFF* frame = FrameOf(doc)) {
    if (QMdiArea* area = frame->mdiArea()) area->setActiveSubWindow(frame);
  }
}

int CKL5ImageDocTemplate::PrintDirect(CDocument* doc, const QString& printerName) {
  auto* image = dynamic_cast<CKL5TIFFDoc*>(doc);
  CViewTIFF* view = image ? image->GetPageView() : nullptr;
  if (!view) {
    AfxMessageBox(kMsgPrintNotAvailable, MB_ICONERROR, doc ? doc->GetPathName() : QString());
    return PRINT_NOTHING;
  }
  // The print itself says nothing; the command line learns what failed.
  const int result = view->OnFilePrint();
  if (result == PRINT_PRINTER_UNUSABLE)
    AfxMessageBox(kMsgPrinterNotFound, MB_ICONERROR, printerName.isEmpty() ? QStringLiteral("通常使うプリンタ") : printerName);
  else if (result != PRINT_DONE) AfxMessageBox(kMsgPagesNotPrinted, MB_ICONERROR, image->GetSourcePath());
  return result;
}

std::unique_ptr<CImageDocTemplate> CreateImageDocTemplate() { return std::make_unique<CKL5ImageDocTemplate>(); }
