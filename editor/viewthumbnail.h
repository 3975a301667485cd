#pragma once
// The thumbnail list in the left column of the editor's frame: one cell per page of the document
// in a single column, the current page framed, the part of it that the page view shows drawn
// in red on its cell. Pages are selected with plain, Ctrl and Shift presses; dragging the red
// rectangle scrolls the page view; dragging pages moves them within the document or copies
// them into another document's list; image files dropped on the list are inserted as pages.
//
// Only the cells in view have a window and a loaded thumbnail: a timer loads the cells that
// came into view and destroys those that left it.
//
// The page view reaches the list through the document's m_pThumbnailView; the list reaches the
// page view through the document's m_pPageView.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "docview/docview.h"
#include "editor/kl5thumb.h"
#include "editor/thumblist.h"

class CKL5TIFFDoc;
class CViewTIFF;
class QAbstractScrollArea;
class QDrag;
class QDropEvent;
class QMimeData;
class QPainter;

// Command ids of the list's menu (318).
enum : int {
  ID_THUMB_SIZE_SMALL = 32804,
  ID_THUMB_SIZE_MEDIUM = 32805,
  ID_THUMB_SIZE_LARGE = 32806,
};

class CViewThumbnail : public CView, public IThumbCellOwner {
 public:
  // One item per page, in page order.
  struct thumbInfoRec {
    CKL5Thumb* pThumb = nullptr;  // the cell window, null while the cell is out of view
    int bCurrent = 0;
    int bSelected = 0;
    int bPlaced = 0;
    int bLoaded = 0;
    int nIndex = 0;
    QRect rcArea;  // the page view's visible area on the cell, while the item is current
    QString strPath;
  };

  // The page operations a drop runs; each returns 1 done, 0 failed or refused. Pages are
  // one-based; `insertBefore` is 1..count + 1.
  struct PageOps {
    std::function<int(const std::vector<int>& pages, int insertBefore)> movePages;
    std::function<int(const QString& path, const std::vector<int>& pages, int insertBefore)> copyPagesFrom;
    std::function<int(const QStringList& files, int insertBefore)> insertFiles;
  };

  explicit CViewThumbnail(QWidget* parent = nullptr);
  ~CViewThumbnail() override;

  // Attaches to the document (its m_pThumbnailView), makes one item per page and starts the
  // loader.
  void OnInitialUpdate() override;
  // The document's current page changed (the page view loaded a page): it is marked current
  // and becomes the only selected item; the list scrolls to it.
  void OnUpdate(CView* sender) override;

  // ---- What the page view calls ----
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  // The cell window of item `index`; null while the cell is out of view.
  CKL5Thumb* Cell(int index) const;
  // Marks item `index` (from 0) as the current one, the others not, and scrolls to it.
  void SetCurrentItem(int index);
  int CurrentItem() const;
  // The item of the cell last pressed, released or right-clicked; -1 for none.
  int ClickedItem() const;
  // Makes the items anew, one per page with no window; the loader starts again.
  void ResetItems();
  // Loads the current page's cell again (after an edit of the page).
  void ReloadCurrentThumbnail();
  // The page view's visible part changed: the current cell redraws its red rectangle.
  void RefreshVisibleArea();
  void RestartLoader();
  void StopLoader();
  // Cells of s x s (64, 128 or 192) for this list, the page view and the next documents.
  void SetThumbSize(int s);

  // ---- Selection ----
  bool IsSelected(int index) const;
  // A press on item `index` (-1: the background) with `modifiers`.
  void SelectItem(int index, Qt::KeyboardModifiers modifiers);
  void ClearSelection();

  // ---- Layout and scrolling ----
  CThumbLayout Layout() const;
  QAbstractScrollArea* Area() const { return m_pArea; }
  // The cell rectangle of item i in the area's viewport.
  QRect CellViewportRect(int i) const;
  bool IsCellVisible(int i) const;
  void ScrollToCurrent();
  // The insert position for a point of the viewport (see CThumbLayout::DropPosition).
  int GetDropPosition(const QPoint& viewportPoint) const;
  // The insert mark shown (0: none).
  int InsertMark() const { return m_nInsertMark; }

  // ---- Loader ----
  // One tick: loads the cells in view, destroys the others. The timer calls it; a tick called
  // while the loader is stopped runs once and does not start the timer.
  void LoaderTick();
  bool LoaderRunning() const { return m_loader.isActive(); }

  // ---- Drag and drop ----
  // What a drag of `data` may do here: move (this list's own pages), copy (another list's
  // pages, or image files) or nothing. `source` is the drag's source object when known.
  Qt::DropAction DropEffect(const QMimeData* data, const QObject* source) const;
  // A drop of `data` at a viewport point: true when it was handled.
  bool Drop(const QMimeData* data, const QPoint& viewportPoint, const QObject* source);
  // Replaces the page view's page operations (tests, or a list without a page view).
  void SetPageOps(PageOps ops) { m_ops = std::move(ops); }
  // Runs page drags instead of QDrag::exec (tests).
  using DragRunner = std::function<Qt::DropAction(QDrag* drag)>;
  static void SetDragRunnerForTests(DragRunner runner);
  // The identity this list gives its page drags (unique within the process).
  uint64_t ListId() const { return m_nListId; }

  // ---- Commands while the list is the active view ----
  bool HasCommandHandler(int id) const override;
  bool RunCommand(int id) override;
  bool UpdateCommand(CCmdUI& ui) override;

  // IThumbCellOwner
  void OnThumbLButtonDown(int id, const QPoint& point, Qt::KeyboardModifiers modifiers) override;
  void OnThumbLButtonUp(int id, const QPoint& point) override;
  void OnThumbMouseMove(int id, const QPoint& point, Qt::MouseButtons buttons) override;
  void OnThumbRButtonUp(int id, const QPoint& point) override;
  void OnThumbPaint(int id, QPainter& painter) override;

  QSize m_thumbSize;
  int m_nWorkIndex = 0;
  int m_bLoaderStopped = 0;
  int m_bScrollable = 0;
  int m_nClickedId = 0;
  int m_bAreaDrag = 0;
  int m_bYield = 0;
  int m_nAnchor = 0;
  int m_bDragArmed = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CViewTIFF* PageView() const;
  int ItemOf(int id) const;
  // Pops the list's menu up for item `i` at `global` and carries out the chosen command.
  void ShowCellMenu(int i, const QPoint& global);
  // Item `index` becomes the current one alone; cells whose mark changes are repainted.
  void MarkCurrent(int index);
  void Relayout();
  void CreateThumbWindow(int i);
  void PlaceThumbWindow(int i);
  void PlaceExistingWindows();
  void LoadItem();
  void UnloadItem();
  // Destroys the item's window (kept hidden until a running page drag ends).
  void DropWindow(thumbInfoRec& item);
  void DestroyWindows();
  void StartPageDrag(int index, const QPoint& point);
  QPixmap DragPixmap(int index, int count) const;
  bool DropPages(const CPageDragData& data, const QPoint& viewportPoint, Qt::DropAction effect);
  bool DropFiles(const QStringList& files, const QPoint& viewportPoint);
  void ShowInsertMark(int p);
  void OnDraw(QPainter& p);
  void DrawInsertMark(QPainter& p) const;
  void DragAutoScroll();
  PageOps Ops() const;

  CKL5TIFFDoc* m_pDoc = nullptr;
  QAbstractScrollArea* m_pArea = nullptr;
  std::vector<thumbInfoRec> m_items;
  // Bumped whenever the items are made anew, so a loop over them notices.
  int m_nGeneration = 0;
  int m_nStops = 0;
  int m_nLastRows = 1;
  QTimer m_loader;
  QTimer m_dragScroll;
  QPoint m_ptPress;     // global position of the last press on a cell
  QPoint m_ptLast;      // last pointer position (cell coordinates) during an area drag
  QPoint m_ptDragOver;  // viewport position of the drag over the list
  int m_bLeftDown = 0;
  int m_nInsertMark = 0;
  // Cells that lost their item while a page drag runs: deleted once it ends, because the cell
  // that started the drag is still inside its own mouse handler.
  int m_bInPageDrag = 0;
  std::vector<CKL5Thumb*> m_retired;
  PageOps m_ops;
  uint64_t m_nListId;
};
