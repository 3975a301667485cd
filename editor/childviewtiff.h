#pragma once
// The window of one image document in the main frame's tabs: a splitter of two columns, the
// thumbnail list on the left and the page view on the right. The list can be hidden and shown
// again without losing it; commands go to the page view even while the list has the focus; Alt+F4
// closes the main window, not only the document. A print preview takes the place of both
// views for as long as it is open.

#include <QMdiSubWindow>

#include "docview/framewnd.h"

class CKL5TIFFDoc;
class CMultiSplitterWnd;
class CMyPreviewView;
class QStackedWidget;
class CViewThumbnail;
class CViewTIFF;

// Toggles the thumbnail list.
inline constexpr int ID_VIEW_THUMBNAILS = 32310;

class CChildViewTIFF : public QMdiSubWindow, public IChildFrame {
 public:
  explicit CChildViewTIFF(CKL5TIFFDoc& doc, QWidget* parent = nullptr);
  ~CChildViewTIFF() override;

  // Builds the splitter and both views; the list is hidden at once when the application's
  // thumbnail setting is off.
  bool OnCreateClient();
  void OnToggleThumbnails();

  // Shows `preview` (the frame takes it) in the whole client area in place of the views, until
  // its close handler runs EndPrintPreview. False when a preview is already open.
  bool BeginPrintPreview(CMyPreviewView* preview);
  // Takes the preview away and shows the views again.
  void EndPrintPreview();
  CMyPreviewView* PrintPreview() const;

  // Null while a preview is open: the views' commands wait until it is closed.
  CView* GetActiveView() const override;
  // Commands run on the page view while thumbnails are shown, whichever column has the focus.
  void OnBeforeCommand(int id) override;

  CKL5TIFFDoc& Document() const { return m_doc; }
  CMultiSplitterWnd* Splitter() const { return m_pSplitter; }
  CViewThumbnail* ThumbnailView() const { return m_pThumbView; }
  CViewTIFF* PageView() const { return m_pPageView; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnFocusChanged(QWidget* now);
  CKL5TIFFDoc& m_doc;
  QStackedWidget* m_pClient = nullptr;
  CMultiSplitterWnd* m_pSplitter = nullptr;
  CViewThumbnail* m_pThumbView = nullptr;
  CViewTIFF* m_pPageView = nullptr;
  CView* m_pActiveView = nullptr;
  CMyPreviewView* m_pPreview = nullptr;
};
