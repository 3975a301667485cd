#pragma once
// The thumbnail strip: one column of items, one per page of the image view's file. Only items
// in view have a cell widget, and a cell's thumbnail is made only once it comes into view, one
// at a time from the event loop so that a pressed button is served first. The current page's
// cell shows the canvas's visible area as a red frame; dragging that frame scrolls the canvas.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

class CImageFileView;
class CThumb;

class CThumbnailView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  struct CThumbInfoRec {
    CThumb* cell = nullptr;
    int current = 0;
    int selected = 0;
    int spare = 0;
    int placed = 0;
    int loaded = 0;
    int pageIndex = 0;
    QRect frame;
    QString filePath;
  };
  static constexpr int kFirstCellId = 10000;

  explicit CThumbnailView(QWidget* parent = nullptr);
  ~CThumbnailView() override;

  void SetImageView(CImageFileView* view) { m_pView = view; }
  CImageFileView* ImageView() const { return m_pView; }

  void SetThumbSize(int width, int height);
  QSize ThumbSize() const { return QSize(m_nThumbWidth, m_nThumbHeight); }
  void Rebuild();
  // Makes the thumbnail of item `index` anew (the view reloaded its first page).
  void ReloadItem(int index);
  // Schedules the making of the thumbnails in view.
  void LoadVisibleThumbs();
  // Makes every missing thumbnail in view now (stops when a button is pressed).
  void LoadVisibleThumbsNow();
  void RedrawCurrentThumb();
  void RotateCurrentThumb(int degrees);
  void SetCurrentItem(int index);
  void ScrollToCurrent();
  // The view changed page: the current flag follows and the strip scrolls to it.
  void OnViewUpdate();
  void OnHighResThumbs();
  // Stops (or lets resume) loading while the column is hidden.
  void SetStopped(bool stopped);
  bool OnCommand(int id);

  int ItemCount() const { return static_cast<int>(m_items.size()); }
  const CThumbInfoRec& Item(int i) const { return *m_items[i]; }
  int ContentHeight() const;
  QRect CellRect(int index) const;  // viewport coordinates
  bool IsItemVisible(int index) const;
  int CellCount() const;
  int MouseState() const { return m_nMouseState; }
  int LastClickedId() const { return m_nClickedId; }

  // From the cells.
  void OnThumbPaint(int cellId, class QPainter& painter);
  void OnThumbLButtonDown(int cellId, const QPoint& point, Qt::KeyboardModifiers mods);
  void OnThumbMouseMove(int cellId, const QPoint& point);
  void OnThumbLButtonUp(int cellId, const QPoint& point);
  void OnThumbRButtonUp(int cellId, const QPoint& globalPoint);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void DeleteItems();
  void CreateCell(int index);
  void PlaceCell(int index);
  void DestroyCell(int index);
  void RecalcLayout();
  void LoadThumb(int index);
  bool LoadNextVisible();
  void DragFrameScroll(const QRect& drawn, const QPoint& delta);
  int IndexOf(int cellId) const { return cellId - kFirstCellId; }

  std::vector<std::unique_ptr<CThumbInfoRec>> m_items;
  int m_nThumbWidth = 128;
  int m_nThumbHeight = 128;
  bool m_bReady = false;
  bool m_bClosing = false;
  bool m_bOverflow = false;
  int m_nColumns = 1, m_nRows = 0, m_nPrevColumns = 0, m_nPrevRows = 0;
  int m_nClickedId = 0;
  QPoint m_ptLast;
  bool m_bRedrawRequest = false;
  bool m_bStopped = false;
  bool m_bLoadScheduled = false;
  CImageFileView* m_pView = nullptr;
  int m_nMouseState = 0;
};
