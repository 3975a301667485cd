#pragma once
// One cell of the thumbnail strip: a page rendered once, reduced, into a bitmap file of its own
// in the work folder's "thumbs" folder, drawn fitted into the cell and turned like the page. The
// strip draws the canvas's visible area on top, and receives the cell's mouse events.

#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class CThumbnailView;

class CThumb : public QWidget {
  Q_OBJECT
 public:
  CThumb(CThumbnailView* strip, int cellId, int hostKind, QWidget* parent);
  ~CThumb() override;

  // Makes the cell's cache file from page `page` (from 1) of `path`: 0 done, 1 failed.
  int BuildThumbFile(const QString& path, int page);
  // The page reduced for the cache: halved while both sides exceed 1023 pixels.
  static QImage MakeThumbnailImage(const QString& path, int page, int hostKind, double* reduction);
  // Turns the cell's picture by 90, 180 or 270 degrees more.
  void RotateThumb(int degrees);
  // Maps a rectangle of page pixels into the cell; it becomes the visible-area frame.
  QRect MapImageRectToCell(const QRect& rect);

  int CellId() const { return m_nCellId; }
  int Turn() const { return m_nTurn; }
  double Reduction() const { return m_dReduction; }
  QString CacheFile() const { return m_strCacheFile; }
  QRect DrawnRect() const { return m_rcDrawn; }
  QRect VisibleFrame() const { return m_rcFrame; }
  void SetVisibleFrame(const QRect& r) { m_rcFrame = r; }
  QSize CacheImageSize() const { return m_cacheSize; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void FitThumbImage(const QImage& file);
  void DropFitted() { m_fitted = QImage(); }

  CThumbnailView* m_pStrip;
  int m_nHostKind;
  int m_nCellId;
  QRect m_rcFrame;
  QRect m_rcImage;
  QRect m_rcDrawn;
  QImage m_fitted;
  int m_nTop = 0, m_nLeft = 0;
  QString m_strCacheFile;
  QSize m_cacheSize;
  int m_nTurn = 0;
  double m_dReduction = 1.0;
};
