#pragma once
// The page view of the image editor: the document's current page at a zoom, scrolled in a
// scroll area, paged with the keys and the page commands. Painting renders only what is in
// view, through the tiled page renderer shared with the embedded viewer's canvas.

#include <QAbstractScrollArea>
#include <QString>

#include "docview/docview.h"
#include "imagefiles/imaging/pagerender.h"

class CKL5TIFFDoc;

// Command ids of the page view's zoom and paging commands.
enum : int {
  ID_ZOOM_FIT = 32100,
  ID_ZOOM_10 = 32101,
  ID_ZOOM_100 = 32105,
  ID_ZOOM_IN = 32203,
  ID_ZOOM_OUT = 32204,
  ID_PAGE_FIRST = 32206,
  ID_PAGE_PREV = 32207,
  ID_PAGE_NEXT = 32209,
  ID_PAGE_LAST = 32210,
  ID_DISPLAY_THIN_LINE = 32802,
  ID_DISPLAY_GRADATION = 32803,
};

class CViewTIFF : public CView {
 public:
  explicit CViewTIFF(QWidget* parent = nullptr);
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
  // The magnification box's text as a zoom: its leading decimal integer, 0..100.
  static int ParseZoomText(const QString& text);
  // The title for a page: name, size in mm, dpi, colour kind, page count, edit lock.
  static QString FormatTitle(const QString& sourcePath, int width, int height, int dpi, const QString& kind, int pages,
                             bool editable);

  bool HasScrollBar() const;
  QAbstractScrollArea* Area() const { return m_pArea; }
  // The page's top-left corner in the area's viewport.
  QPoint PageOrigin() const;

  int m_nDisplayMode = imaging::DISPLAY_MODE_FINE_LINE;
  int16_t m_nZoom = 0;
  double m_dScale = 1.0;
  int m_bLoadFailed = 0;
  int m_bBusy = 0;
  CKL5TIFFDoc* m_pDoc = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void GoToPage(int n);
  QSize PageSize() const;
  QSize ScaledSize() const;
  void UpdateScrollBars();
  void PaintViewport(QPaintEvent* event);
  QAbstractScrollArea* m_pArea;
  imaging::CPageRenderer m_renderer;
};
