#pragma once
// One cell of the editor's thumbnail list: a page reduced once into a bitmap file of its own in
// the work folder's "thumbs" folder, drawn fitted and centred in the cell. The cell decides
// nothing: its mouse events and every paint go to its owner, the thumbnail list, which draws its
// marks (selection, the page view's visible area) on top.
//
// Only the cells in view exist; the list creates and destroys them as it scrolls, so a cell is
// cheap to make and deletes its file when it goes.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QPainter;

// What a cell tells the list; `id` is the cell's id (10000 + item index), points are in cell
// coordinates.
class IThumbCellOwner {
 public:
  virtual ~IThumbCellOwner() = default;
  virtual void OnThumbLButtonDown(int id, const QPoint& point, Qt::KeyboardModifiers modifiers) = 0;
  virtual void OnThumbLButtonUp(int id, const QPoint& point) = 0;
  virtual void OnThumbMouseMove(int id, const QPoint& point, Qt::MouseButtons buttons) = 0;
  virtual void OnThumbRButtonUp(int id, const QPoint& point) = 0;
  // During every paint of a cell that has a cache file, after the thumbnail is drawn.
  virtual void OnThumbPaint(int id, QPainter& painter) = 0;
};

// Where a thumbnail of w x h goes in a cell of cw x ch: full width or full height, centred the
// other way, one pixel in from the edge. `draw` loses its bottom row when it is not wider than
// tall. Empty `draw` for an empty image.
struct CThumbFit {
  QRect draw;
  int offsetX = 1;
  int offsetY = 1;
};
CThumbFit FitThumbRect(int w, int h, int cw, int ch);

class CKL5Thumb : public QWidget {
 public:
  enum : int { kFirstCellId = 10000 };
  // Background of a cell (and of the page view): RGB 0x80, 0x96, 0xC0.
  static const QColor kBackground;

  CKL5Thumb(IThumbCellOwner* owner, QWidget* parent);
  // Deletes the cache file (the thumbs folder stays).
  ~CKL5Thumb() override;

  // (Re)makes the cache file for page `page` (from 1) of `path` and repaints: 0 loaded, 1 failed
  // (the cell then shows its icon).
  int LoadThumbnail(const QString& path, int page);
  // Maps a rectangle of page pixels into cell coordinates over the drawn thumbnail; it is
  // remembered in m_rcVisibleArea.
  QRect MapPageRectToThumb(const QRect& pageRect);

  // The size the cache holds for a page of width x height: halved while both sides are at
  // least 512; `reduction` gets the page pixels per cache pixel.
  static QSize ReducedSize(int width, int height, double& reduction);

  int m_nId = 0;
  QRect m_rcVisibleArea;
  QRect m_rcImage;
  QRect m_rcDraw;
  QImage m_thumbImage;  // fitted at the first paint after a load
  int m_nOffsetY = 0;
  int m_nOffsetX = 0;
  QString m_strCacheFile;
  double m_dReduction = 1.0;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void DropCache();
  void FitThumbnailImage(const QImage& image);
  IThumbCellOwner* m_pOwner;
};
