#pragma once
// The page view of the image editor: the document's current page at a zoom, scrolled in a
// scroll area, paged with the keys and the page commands, and edited: quarter turns, deskew by a
// drawn line, a typed angle or the helper's measure, speckle removal, hatching of a selection,
// text stamps, each prepared by a single-level undo copy. Painting renders only what is in view,
// through the tiled page renderer shared with the embedded viewer's canvas.

#include <QAbstractScrollArea>
#include <QLine>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "controls/selectionrecord.h"
#include "docview/docview.h"
#include "imagefiles/imaging/pagerender.h"

class CKL5TIFFDoc;
class CMyPreviewView;
class QDialog;
namespace imaging {
class CTiffPageBuilder;
}
class QMimeData;
class QPainter;
class QPrinter;

// Command ids of the page view.
enum : int {
  ID_ZOOM_FIT = 32100,
  ID_ZOOM_10 = 32101,
  ID_ZOOM_100 = 32105,
  ID_ZOOM_RECT = 32106,
  ID_TOOL_HAND = 32200,
  ID_TOOL_RECT = 32201,
  ID_TOOL_FREEHAND = 32202,
  ID_ZOOM_IN = 32203,
  ID_ZOOM_OUT = 32204,
  ID_ZOOM_BOX = 32205,
  ID_PAGE_FIRST = 32206,
  ID_PAGE_PREV = 32207,
  ID_PAGE_BOX = 32208,
  ID_PAGE_NEXT = 32209,
  ID_PAGE_LAST = 32210,
  ID_ROTATE_LEFT = 32300,
  ID_ROTATE_RIGHT = 32301,
  ID_ROTATE_180 = 32302,
  ID_AUTO_DESKEW_PAGE = 32303,
  ID_MANUAL_DESKEW_MENU = 32304,
  ID_DESPECKLE = 32305,
  ID_DESPECKLE_LEVEL = 32306,
  ID_HATCH = 32307,
  ID_DISPLAY_THIN_LINE = 32802,
  ID_DISPLAY_GRADATION = 32803,
  ID_DELETE_SELECTION = 32810,
  ID_DESKEW_BY_LINE = 32811,
  ID_DESKEW_BY_ANGLE = 32812,
  ID_SHOW_CLICKED_PAGE = 32815,
  ID_LINE_CANCEL = 32816,
  ID_LINE_EXECUTE = 32817,
  ID_STAMP_PAGE = 32826,
  ID_STAMP_SETTINGS = 32827,
  ID_HATCH_FIRST = 32835,  // .. 32840: patterns 0..5
  ID_STAMP_BLACK = 32841,
  ID_STAMP_RED = 32843,
  ID_STAMP_GREY = 32845,
  ID_STAMP_ALL_PAGES = 32870,
  ID_EDIT_UNDO_PAGE = 57643,
  ID_FILE_CLOSE_DOC = 57602,
  ID_LPR_PRINT = 32813,
  ID_HIGH_RES_DISPLAY = 32872,
  ID_DELETE_PAGE = 32808,
  ID_HIGH_RES_THUMBNAILS = 32874,
  ID_ADD_PAGE = 32807,
  ID_SWAP_PAGE = 32809,
  ID_CONVERT_BLACK_WHITE = 32867,
  ID_CONVERT_WHITE_RED = 32868,
  ID_EDIT_COPY_SELECTION = 57634,
  ID_EDIT_CUT_SELECTION = 57635,
  ID_EDIT_PASTE_SELECTION = 57637,
};

// What a print run came to.
enum : int {
  PRINT_DONE = 0,               // every page reached the printer
  PRINT_NOTHING = 1,            // cancelled before anything was printed
  PRINT_PRINTER_UNUSABLE = 2,   // the printer, or the file printed into, cannot be used: nothing printed
  PRINT_PAGES_SKIPPED = 3,      // pages that could not be loaded were left out, or Cancel stopped it
};

class CViewTIFF : public CView {
 public:
  enum : int { TOOL_HAND = 0, TOOL_RECT = 1, TOOL_FREEHAND = 2 };
  enum : int { LINE_OFF = 0, LINE_WAITING = 1, LINE_FOLLOWING = 2 };
  // The framework's print commands (the shell knows them under the same names).
  enum : int { ID_FILE_PRINT = 57607, ID_FILE_PRINT_PREVIEW = 57609 };

  explicit CViewTIFF(QWidget* parent = nullptr);
  // Deletes the undo file.
  ~CViewTIFF() override;

  void OnInitialUpdate() override;

  // Loads page n (1..page count; anything else does nothing) and fits it.
  void LoadPage(int n);
  void ReloadCurrentPage();
  // Shows page n (the paging commands, the thumbnail list): the selection goes, the page fits.
  void ShowPage(int n);
  // The part of the page in view, in page pixels.
  QRect GetVisiblePageRect() const;
  void UpdateTitle();
  // Zoom: 0 is the whole page fitted into the window, else percent up to 100.
  void ApplyZoom();
  void FitToWindow();
  void ZoomIn();
  void ZoomOut();
  void SetZoom(int zoom);
  // Zooms so the page rectangle fills the window (at most 100 %); 9 device pixels or less is a
  // click: one zoom-in step.
  void ZoomToRect(const QRect& pageRect);
  // The magnification box's text as a zoom: its leading decimal integer, 0..100.
  static int ParseZoomText(const QString& text);
  // The title for a page: name, size in mm, dpi, colour kind, page count, edit lock.
  static QString FormatTitle(const QString& sourcePath, int width, int height, int dpi, const QString& kind, int pages,
                             bool editable);
  // Brings the toolbar's boxes and check marks in line with this view.
  void UpdateToolbar();

  // ---- Printing ----
  // Prints the document: through the print dialog, or (during a command-line print) on the
  // current printer without one. Returns one of the PRINT_ codes.
  int OnFilePrint();
  // The one-page print preview of the current page, opened in this view's frame in place of the
  // views; message 61705 when there is no frame or no page to show.
  void OnFilePrintPreview();
  // The print command's menu text: 308 while a single non-empty selection is marked, else 307.
  QString PrintCommandText() const;
  // Draws the pages `from`..`to` onto a printer that has begun, fitted to its sheet, with
  // the selection cut out of the current page when `cutOut`. Returns PRINT_DONE or
  // PRINT_PAGES_SKIPPED; `cancelled` is asked after each page. A `screenScale` below 1 draws
  // for a preview that shows the sheet at that scale (see PrintPageBanded).
  int PrintPages(QPrinter& printer, QPainter& painter, int from, int to, bool cutOut,
                 const std::function<bool(int page)>& cancelled, double screenScale = 1.0);

  // The preview of the current page on the current printer (not shown, without a parent); null
  // without a page.
  CMyPreviewView* MakePrintPreview();
  // The selection record that printing cuts out: the only record, unless it is an empty
  // rectangle.
  const rgnRec* PrintableSelection() const;

  // ---- LPR ----
  // Hands the document to the LPR queue through the LPR print dialog.
  void OnLprPrint();

  // ---- Page structure ----
  // Deletes the current page after question 2008; the page before it (or the new first page)
  // shows. Both undo sources are dropped: they no longer fit the pages.
  void OnDeletePage();
  void OnHighResThumbnails();
  // The page structure edits below build the working copy anew and put it in place only when
  // it is complete, so the page count, the thumbnails and the file always agree; each drops
  // both undo sources. Pages count from 1; a position is the page the new pages go before
  // (page count + 1: after the last). 1 done (or nothing to do), 0 refused, cancelled or
  // failed after its message.
  // Open-file dialog, then the pages of the chosen file after the current page.
  void OnAddPage();
  // Moves the current page before or after the page chosen in the swap dialog.
  void OnSwapPage();
  // The pages of one TIFF, PDF, JPEG or XDW file (a range of them through the insert-page
  // dialog when it has several) at `position`; the first of them shows.
  int InsertPagesFromFile(const QString& path, int position);
  // Each supported image file of `files`, in order, at the same position (so the last file's
  // pages come first); others are skipped. 1 when every file went in.
  int InsertFiles(const QStringList& files, int insertBefore);
  // Moves `pages` of this document, in page order, before page `insertBefore`.
  int MovePages(const std::vector<int>& pages, int insertBefore);
  // Copies `pages` of the TIFF `path` (another document's working copy) into this document.
  int CopyPagesFrom(const QString& path, const std::vector<int>& pages, int insertBefore);
  // Whether the page structure may change: editable, a TIFF working copy, not busy.
  bool CanChangePages() const;
  // The most pages this document may hold: 10000 for an XDW source, else 65535.
  int PageLimit() const;
  // The insert-page and swap dialogs are run through this (tests play the operator); it
  // returns the dialog's result.
  using PageDialogHook = std::function<int(QDialog& dialog)>;
  static void SetPageDialogHookForTests(PageDialogHook hook);

  // ---- Clipboard and colour conversion of the selection ----
  void OnEditCopy();
  void OnEditCut();
  // Fills the selection white.
  void OnEditDelete();
  // The clipboard's image at its own size from the selection's top-left corner.
  void OnEditPaste();
  bool CanPaste() const;
  void OnConvertBlackWhite();
  void OnConvertWhiteRed();
  bool CanConvertBlackWhite() const;
  bool CanConvertWhiteRed() const;

  // ---- Display and file drops ----
  void OnHighResDisplay();
  // Image files dragged over the page view: copy when one of them is a supported image file.
  bool OnDragOver(const QMimeData* data) const;
  // Opens every supported image file dropped, each as a document of its own (through the
  // hook the shell installs); other files are skipped.
  void OnDrop(const QMimeData* data);
  using OpenDocumentHook = std::function<void(const QString& path)>;
  static void SetOpenDocumentHook(OpenDocumentHook hook);

  bool HasScrollBar() const;
  QAbstractScrollArea* Area() const { return m_pArea; }
  // The page's top-left corner in the area's viewport.
  QPoint PageOrigin() const;
  // A viewport point in page pixels.
  QPoint ClientToPage(const QPoint& point) const;

  // ---- Selection ----
  // Drops the selection, the deskew line and the page undo (every page change does).
  void ClearSelection();
  // The region of the page bitmap made from the selection records.
  void ApplyRegions();
  void SelectWholePage();
  bool HasSelection() const;

  // ---- Edits ----
  // Writes the page as the undo copy; 0 after message 2003 (the edit must not go on).
  int SaveUndoCopy();
  // The edited page into the working copy, the selection applied again, the title.
  void CommitPage();
  // Back to the page (or the whole document) as before the last edit.
  void OnEditUndo();
  bool CanUndo() const;
  void RotateQuarter(int degrees);  // 90, 180, 270 clockwise
  // Turns by a typed angle (degrees, clockwise positive); 0 does nothing.
  void RotateByTypedAngle(double degrees);
  void OnDeskewByAngle();
  void ExecuteDeskewLine();
  void AutoDeskew();
  void Despeckle(int level);
  void Hatch();
  void StampCurrentPage();
  // Changes the page's depth in place (8 bits take `palette`), with "処理中" and the page's rows
  // as status-bar progress meanwhile, advanced every 1000 rows. 1 done; 0 failed, the page as
  // it was. The document's depth follows.
  int ChangePageColorRes(int bitsPerPixel, const std::vector<imaging::RGBQUAD>* palette);
  // The same for any bitmap: the depth change of the page edits.
  static int ChangeColorRes(imaging::CImgBitmap& bitmap, int bitsPerPixel, const std::vector<imaging::RGBQUAD>* palette);
  void StampAllPages();
  // Whether the page edits of the edit menu apply to this page (editable, list attached, depth).
  bool CanRotate() const;
  bool CanProcessBitonal() const;
  bool CanDeskewManually() const;

  // The helper program (tests point it elsewhere).
  static QString HelperPath();
  static void SetHelperPathForTests(const QString& path);
  // Shows the line menu (32816 cancel, 32817 execute) at a point; tests answer it.
  static void SetLineMenuForTests(std::function<int(const QPoint&)> menu);
  // Gives the shell's popup menu 316 the page view's items (each view does on its first update).
  static void RegisterPopupMenu();

  QSize m_thumbSize;
  int m_nDisplayMode = imaging::DISPLAY_MODE_FINE_LINE;
  int16_t m_nZoom = 0;
  int m_nTool = TOOL_HAND;
  int m_nDespeckleLevelIndex = 0;
  int m_nLineState = LINE_OFF;
  QLine m_rcLine;
  QString m_strUndoFile;
  int m_bUndoAvailable = 0;
  int m_bBusy = 0;
  int m_bLoadFailed = 0;
  int m_bCloseOnStart = 0;
  CKL5TIFFDoc* m_pDoc = nullptr;
  QRect m_rcZoomRect;
  double m_dScale = 1.0;
  int m_bZoomRectMode = 0;
  int m_bButtonDown = 0;
  QPoint m_ptDragLast;
  std::vector<std::unique_ptr<rgnRec>> m_regions;
  int m_nOutlinePhase = 0;
  QString m_strDocBackupFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void RegisterPrintCommands();
  void RegisterPageCommands();
  void DiscardUndo();
  // Puts a rebuilt working copy of `pages` pages in place and shows page `current`.
  int CommitPageStructure(imaging::CTiffPageBuilder& builder, int current);
  // Rebuilds the working copy with `pages` (sorted) moved before `position`; `current` shows.
  int RebuildWithMovedPages(const std::vector<int>& pages, int position, int current);
  // The working copy with `pages` loaded from `source` and encoded at `position`, after the
  // limit, red-black and size checks; progress in the status bar.
  int InsertLoadedPages(const QString& source, const std::vector<int>& pages, int position, bool fromFile);
  void ConvertSelection(bool toBlackWhite);
  // After a pixel edit of the selection: the page is shown, kept and its thumbnail drawn again.
  void SelectionEdited();
  void GoToPage(int n);
  void InitialLoad();
  QSize PageSize() const;
  QSize ScaledSize() const;
  void UpdateScrollBars();
  void PaintViewport(QPaintEvent* event);
  void DrawSelectionOutline(QPainter& painter);
  void MousePress(QMouseEvent* event);
  void MouseMove(QMouseEvent* event);
  void MouseRelease(QMouseEvent* event);
  void UpdateCursor(Qt::KeyboardModifiers modifiers);
  // Shows popup menu `menuId` (316 the view's, 319 the deskew line's, 320 the manual deskew
  // choice) and returns the chosen command, 0 for none.
  int ShowMenu(int menuId, const QPoint& globalPos);
  // Pops the page's menu up at `globalPos` and carries out the chosen command.
  void OnContextMenu(const QPoint& globalPos);
  // Where the keyboard opens the page's menu, in the coordinates of the window's inside.
  QPoint KeyboardMenuPoint() const;
  // After the page bitmap changed size or content: renderer, bars, fit, thumbnail.
  void PageEdited(bool sizeChanged);
  void RotateRegions(int degrees);
  void RestoreDocumentBackup();
  QAbstractScrollArea* m_pArea;
  imaging::CPageRenderer m_renderer;
  int m_nStartTimer = 0;
  int m_nOutlineTimer = 0;
};
