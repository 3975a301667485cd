// The page view's printing, print preview, LPR hand-off, display switch and file drops.
#include <QApplication>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "docview/framewnd.h"
#include "editor/childviewtiff.h"
#include "editor/customprintdlg.h"
#include "editor/enumprinters.h"
#include "editor/kl5tiffdoc.h"
#include "editor/pageprint.h"
#include "editor/thumblist.h"
#include "editor/viewtiff.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/lprprint.h"
#include "imagefiles/tiffsupport.h"
#include "platform/endsignals.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/filehelpers.h"
#include "settings/saveformat.h"

using namespace imaging;

namespace {
enum : int {
  kStrPrint = 307,
  kStrPrintSelection = 308,
  kStrNoTempSpace = 1009,
  kStrInUse = 2001,
  kStrPrintingTo = 61504,
  kStrPageText = 61507,
  kStrPrintingToFile = 61513,
  kStrCommandFailed = 61705,
  kStrNoLprServer = 2100,
  kStrLprCopyFailed = 2101,
  kStrFileNotWritten = 1010,
};
constexpr int kLoadFlags = 3;

// True when the file at `path` is a PDF written to its end: the printer's writer hears of no
// failed write, so a full disk shows as a file without its last line.
bool IsWholePdf(const QString& path) {
  QFile file(path);
  if (!OpenFile(file, QIODevice::ReadOnly) || file.size() < 16 || !file.read(5).startsWith("%PDF-")) return false;
  constexpr qint64 kTail = 1024;
  return file.seek(std::max<qint64>(0, file.size() - kTail)) && file.read(kTail).contains("%%EOF");
}

// The run-state flag and the main window's state while a print or a preview runs.
// A print run disables the main window; a print preview, which lives in it, only the
// frame's menu bar and toolbars.
class CPrintingScope {
 public:
  explicit CPrintingScope(bool preview = false) {
    theAppState().m_bPrinting = 1;
    m_frame = IMainFrame::Get();
    if (!m_frame) return;
    if (preview) m_frame->EnableFrameBars(false);
    else if ((m_window = m_frame->GetWindow())) m_window->setEnabled(false);
  }
  ~CPrintingScope() {
    if (m_window) m_window->setEnabled(true);
    else if (m_frame) m_frame->EnableFrameBars(true);
    theAppState().m_bPrinting = 0;
  }

 private:
  IMainFrame* m_frame = nullptr;
  QWidget* m_window = nullptr;
};
}  // namespace

void CViewTIFF::RegisterPrintCommands() {
  OnCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
  OnUpdateCommand(ID_FILE_PRINT, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetText(PrintCommandText());
  });
  OnCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  OnUpdateCommand(ID_FILE_PRINT_PREVIEW, [](CCmdUI& ui) { ui.Enable(); });
  OnCommand(ID_HIGH_RES_DISPLAY, [this] { OnHighResDisplay(); });
  OnUpdateCommand(ID_HIGH_RES_DISPLAY, [](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(theAppState().m_bDisplayHighRes);
  });
  OnCommand(ID_LPR_PRINT, [this] { OnLprPrint(); });
  OnUpdateCommand(ID_LPR_PRINT, [](CCmdUI& ui) { ui.Enable(theAppState().m_bEnableLprPrint != 0); });
}

const rgnRec* CViewTIFF::PrintableSelection() const {
  if (m_regions.size() != 1 || !m_regions.front()) return nullptr;
  const rgnRec& r = *m_regions.front();
  // An empty rectangle marks nothing: the current page prints whole.
  if (r.kind == rgnRec::KIND_RECT && r.NormalizedRect().isEmpty()) return nullptr;
  return &r;
}

QString CViewTIFF::PrintCommandText() const {
  return LoadStringRes(PrintableSelection() ? kStrPrintSelection : kStrPrint);
}

int CViewTIFF::PrintPages(QPrinter& printer, QPainter& painter, int from, int to, bool cutOut,
                          const std::function<bool(int)>& cancelled, double screenScale) {
  const int step = to < from ? -1 : 1;
  const int flags = DisplayFlagsOf(m_nDisplayMode, true);
  const rgnRec* selection = cutOut ? PrintableSelection() : nullptr;
  bool pageStarted = false;
  int result = PRINT_DONE;
  for (int page = from;; page += step) {
    if (cancelled && cancelled(page)) return PRINT_PAGES_SKIPPED;
    CImgBitmap loaded;
    const CImgBitmap* b = nullptr;
    if (page == m_pDoc->m_nCurrentPage) {
      b = &m_pDoc->m_bitmap;
      if (selection) {
        const std::vector<QPoint> outline = selection->OutlinePoints();
        if (CutOutSelection(m_pDoc->m_bitmap, selection->NormalizedRect(), QPolygon(outline.begin(), outline.end()),
                            selection->kind == rgnRec::KIND_FREEFORM, loaded))
          b = &loaded;
      }
    } else if (ImgLoadFile(m_pDoc->m_strWorkFile, loaded, 0, kLoadFlags, {}, page) == IMG_SUCCESS) {
      b = &loaded;
    }
    if (b && b->IsAllocated()) {
      if (pageStarted) printer.newPage();
      pageStarted = true;
      const QSize shown = ShownPageSize(*b);
      const CPrintPlacement p = FitPageToSheet(printer.width(), printer.height(), shown.width(), shown.height());
      if (!PrintPageBanded(painter, *b, QRect(p.left, p.top, p.width, p.height), flags, screenScale))
        result = PRINT_PAGES_SKIPPED;
    } else {
      // A page that cannot be loaded is left out; the print reports it.
      result = PRINT_PAGES_SKIPPED;
    }
    if (page == to) break;
  }
  return result;
}

int CViewTIFF::OnFilePrint() {
  if (!m_pDoc) return PRINT_NOTHING;
  CAppState& app = theAppState();
  const bool direct = app.m_bDirectPrint != 0;
  CPrinterRecord& current = CurrentPrinter();
  if (direct) {
    // No dialog: the current printer (the system's default without one) must exist.
    const QString name = current.IsSet() ? current.device : QPrinterInfo::defaultPrinterName();
    if (name.isEmpty() || QPrinterInfo::printerInfo(name).isNull()) return PRINT_PRINTER_UNUSABLE;
  }
  QPrinter printer(QPrinter::HighResolution);
  ApplyPrinterRecord(current, printer);

  // The range the dialog offers: the selection's page, or the whole document.
  const int pages = m_pDoc->m_nPageCount;
  const int currentPage = m_pDoc->m_nCurrentPage;
  const rgnRec* selection = PrintableSelection();
  const int minPage = m_regions.empty() ? 1 : currentPage;
  const int maxPage = m_regions.empty() ? pages : currentPage;
  int from = minPage;
  int to = maxPage;
  bool cutOut = false;
  if (!direct) {
    CCustomPrintDlg dialog(&printer, window());
    // The range first: setting it offers the page range, which the options then decide.
    dialog.setMinMax(minPage, maxPage);
    dialog.setFromTo(minPage, maxPage);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintToFile |
                                                       QAbstractPrintDialog::PrintCollateCopies |
                                                       QAbstractPrintDialog::PrintShowPageSize;
    if (m_regions.empty() && pages >= 2) options |= QAbstractPrintDialog::PrintPageRange;
    if (selection) options |= QAbstractPrintDialog::PrintSelection | QAbstractPrintDialog::PrintPageRange;
    dialog.setOptions(options);
    if (selection) printer.setPrintRange(QPrinter::Selection);
    else if (m_regions.empty() && pages >= 2) printer.setPrintRange(QPrinter::PageRange);
    if (dialog.DoModal() != QDialog::Accepted) return PRINT_NOTHING;
    if (!printer.printerName().isEmpty() && printer.outputFileName().isEmpty())
      current = PrinterRecordOf(printer, current);
    const QPrinter::PrintRange range = printer.printRange();
    if (range == QPrinter::PageRange && printer.fromPage() > 0) {
      from = std::clamp(printer.fromPage(), minPage, maxPage);
      to = std::clamp(printer.toPage() > 0 ? printer.toPage() : maxPage, minPage, maxPage);
    }
    cutOut = selection && (range == QPrinter::Selection || range == QPrinter::PageRange);
  }

  // The spooler's document name: the source's title with "-" made "_".
  printer.setDocName(QFileInfo(m_pDoc->GetSourcePath()).completeBaseName().replace(u'-', u'_'));
  printer.setFullPage(app.m_bEnableShrinkPrint == 0);
  // The pages for a file go into a hidden file beside it, which takes the file's name only once
  // it is complete: until then the name keeps the old file whole, and a Cancel, a failure or a
  // kill leaves it so (what a kill leaves beside it goes at the next start). A file another
  // owner holds is refused and left as it is; it stays held while its replacement is printed.
  CShareLock outputHold;
  const QString outputFile = printer.outputFileName();
  QString replacement;
  const auto removeReplacement = qScopeGuard([&replacement] {
    if (!replacement.isEmpty()) (void)RemoveMade(replacement);  // what stays keeps its record: a later start removes it
  });
  if (!outputFile.isEmpty()) {
    if (CShareLock::IsInUse(outputFile, &m_pDoc->m_fileLock)) {
      AfxMessageBox(kStrInUse, MB_ICONSTOP, outputFile);
      return PRINT_PRINTER_UNUSABLE;
    }
    // A file this user may not write is refused before anything is printed.
    if (MayReplace(outputFile))
      replacement = tiffsupport::MakeTempBeside(outputFile, QStringLiteral("qz6"), QStringLiteral(".tmp"));
    if (replacement.isEmpty()) {
      AfxMessageBox(kStrFileNotWritten, MB_ICONSTOP);
      return PRINT_PRINTER_UNUSABLE;
    }
    if (!m_pDoc->m_fileLock.Covers(outputFile)) outputHold.Acquire(outputFile);
    printer.setOutputFileName(replacement);
  }
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (!outputFile.isEmpty()) AfxMessageBox(kStrFileNotWritten, MB_ICONSTOP);
    return PRINT_PRINTER_UNUSABLE;
  }

  CPrintingScope scope;
  std::unique_ptr<CPrintingDialog> progress;
  if (!direct) {
    const QString status = outputFile.isEmpty()
                               ? LoadStringRes(kStrPrintingTo).arg(current.port.isEmpty() ? printer.printerName() : current.port)
                               : LoadStringRes(kStrPrintingToFile).arg(outputFile);
    progress = std::make_unique<CPrintingDialog>(printer.docName(), printer.printerName(), status, this);
    progress->show();
  }
  bool cancelled = false;
  const int result = PrintPages(printer, painter, from, to, cutOut, [&progress, &cancelled](int page) {
    if (!progress) return false;
    QCoreApplication::processEvents();
    // The session's end, seen while the window was served, cancels the print as Cancel does.
    if (progress->Cancelled() || IsProgramEnding()) return cancelled = true;
    progress->SetPageText(LoadStringRes(kStrPageText).arg(page));
    return false;
  });
  const bool ended = painter.end();
  progress.reset();
  // A cancelled print leaves the file as it was.
  if (outputFile.isEmpty() || cancelled) return result;
  // The replacement takes the file's mode and its name through the door (synced, renamed,
  // folder synced), unless another owner took the file meanwhile; a hold of the file's own
  // moves onto it.
  CShareLock* own = m_pDoc->m_fileLock.Covers(outputFile) ? &m_pDoc->m_fileLock : &outputHold;
  bool heldByAnother = false;
  if (!ended || !IsWholePdf(replacement) || !GiveModeFor(replacement, outputFile) ||
      !CShareLock::ReplaceUnlessHeld(replacement, outputFile, own, &heldByAnother)) {
    if (heldByAnother) AfxMessageBox(kStrInUse, MB_ICONSTOP, outputFile);
    else AfxMessageBox(kStrFileNotWritten, MB_ICONSTOP);
    return PRINT_PRINTER_UNUSABLE;
  }
  replacement.clear();
  return result;
}

CMyPreviewView* CViewTIFF::MakePrintPreview() {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return nullptr;
  const int page = m_pDoc->m_nCurrentPage;
  QPointer<CViewTIFF> self(this);
  auto* preview = new CMyPreviewView(
      [self, page](QPrinter* p, double screenScale) {
        if (!self) return;
        QPainter painter(p);
        self->PrintPages(*p, painter, page, page, true, {}, screenScale);
      },
      [self] {
        // The preview has closed; the print goes through the dialog as the menu command would.
        if (self) QTimer::singleShot(0, self, [self] { self->OnFilePrint(); });
      });
  QPrinter& printer = preview->Printer();
  ApplyPrinterRecord(CurrentPrinter(), printer);
  printer.setFullPage(theAppState().m_bEnableShrinkPrint == 0);
  printer.setDocName(QFileInfo(m_pDoc->GetSourcePath()).completeBaseName().replace(u'-', u'_'));
  return preview;
}

void CViewTIFF::OnFilePrintPreview() {
  // The preview lives in this view's frame, in place of the views, until it is closed.
  CChildViewTIFF* frame = nullptr;
  for (QWidget* w = parentWidget(); w && !frame; w = w->parentWidget()) frame = dynamic_cast<CChildViewTIFF*>(w);
  std::unique_ptr<CMyPreviewView> preview(frame && !frame->PrintPreview() ? MakePrintPreview() : nullptr);
  if (!preview) {
    AfxMessageBox(kStrCommandFailed, MB_ICONEXCLAMATION);
    return;
  }
  // The bars stay off and the printing flag set until the preview closes or goes with its frame.
  auto scope = std::make_shared<CPrintingScope>(true);
  QPointer<CChildViewTIFF> host(frame);
  preview->SetCloseHandler([host, scope] {
    if (host) host->EndPrintPreview();
  });
  if (!frame->BeginPrintPreview(preview.get())) return;
  preview.release();  // the frame owns it now
}

void CViewTIFF::OnLprPrint() {
  if (!m_pDoc) return;
  const quint64 size = GetFileSize64(m_pDoc->m_strWorkFile);
  if (size == 0) return;
  if (size > GetTempFolderFreeSpace()) {
    AfxMessageBox(kStrNoTempSpace, MB_ICONSTOP);
    return;
  }
  CSelPageFTP dialog(this);
  dialog.m_bAllPages = m_pDoc->m_nPageCount > 1 ? 1 : 0;
  if (dialog.DoModal() != 1) return;
  if (dialog.m_nCopies == 0) return;
  if (dialog.m_server.szServer[0] == 0) {
    AfxMessageBox(kStrNoLprServer, MB_ICONEXCLAMATION);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const int page = m_pDoc->m_nPageCount > 1 ? m_pDoc->m_nCurrentPage : 0;
  const bool queued = QueueLprPrintJob(theAppState(), dialog.m_server, m_pDoc->m_strWorkFile, page, dialog.m_nCopies,
                                       dialog.m_bAllPages != 0, m_pDoc->GetSourcePath());
  QApplication::restoreOverrideCursor();
  if (!queued) AfxMessageBox(kStrLprCopyFailed, MB_ICONSTOP);
}

// ---- Display switch and file drops ----

namespace {
CViewTIFF::OpenDocumentHook& OpenHook() {
  static CViewTIFF::OpenDocumentHook hook;
  return hook;
}
}  // namespace

void CViewTIFF::SetOpenDocumentHook(OpenDocumentHook hook) { OpenHook() = std::move(hook); }

void CViewTIFF::OnHighResDisplay() {
  theAppState().m_bDisplayHighRes = !theAppState().m_bDisplayHighRes;
  m_renderer.Invalidate();
  m_pArea->viewport()->update();
}

bool CViewTIFF::OnDragOver(const QMimeData* data) const {
  for (const QString& file : DroppedLocalFiles(data))
    if (IsSupportedImageFile(file)) return true;
  return false;
}

void CViewTIFF::OnDrop(const QMimeData* data) {
  for (const QString& file : DroppedLocalFiles(data))
    if (IsSupportedImageFile(file) && OpenHook()) OpenHook()(file);
}
