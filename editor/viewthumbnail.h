#pragma once
// The thumbnail list in the left column of the editor's frame: one cell per page of the document,
// the current page marked, the page view's visible area drawn on the current cell. A click shows
// that page in the page view.
//
// The page view reaches the list through the document's m_pThumbnailView and calls the
// operations below; the list reaches the page view through m_pPageView.

#include <QList>
#include <QPointer>

#include "docview/docview.h"
#include "editor/kl5thumb.h"

class CKL5TIFFDoc;
class QScrollArea;

class CViewThumbnail : public CView, public IThumbCellOwner {
 public:
  explicit CViewThumbnail(QWidget* parent = nullptr);
  ~CViewThumbnail() override;

  // Attaches to the document (its m_pThumbnailView) and makes one item per page.
  void OnInitialUpdate() override;
  // The document's current page changed: marks it.
  void OnUpdate(CView* sender) override;

  int GetItemCount() const { return int(m_cells.size()); }
  CKL5Thumb* Cell(int index) const;
  // Marks item `index` (from 0) as the current one, the others not, and scrolls it into view.
  void SetCurrentItem(int index);
  int CurrentItem() const { return m_nCurrent; }
  // Makes the cells anew: one per page, none loaded yet; the loader starts again.
  void ResetItems();
  void ReloadCurrentThumbnail();
  // The page view's visible part changed: the current cell redraws its frame.
  void RefreshVisibleArea();
  // Loads the cells that are not loaded yet, one per tick of a 10 ms timer.
  void RestartLoader();
  void StopLoader();

  // IThumbCellOwner
  void OnThumbLButtonDown(int id, const QPoint& point, Qt::KeyboardModifiers modifiers) override;
  void OnThumbLButtonUp(int id, const QPoint& point) override;
  void OnThumbMouseMove(int id, const QPoint& point) override;
  void OnThumbRButtonUp(int id, const QPoint& point) override;
  void OnThumbPaint(int id, QPainter& painter) override;

  QSize m_thumbSize;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void PlaceCells();
  CKL5TIFFDoc* m_pDoc = nullptr;
  QScrollArea* m_pScroll;
  QWidget* m_pCanvas;
  QList<CKL5Thumb*> m_cells;
  QList<bool> m_loaded;
  int m_nCurrent = -1;
  int m_nLoaderTimer = 0;
};
