#pragma once
// The image canvas of the embedded viewer: one page of an image file held as an imaging bitmap,
// shown zoomed and scrolled, with the selection tools, the page edits, clipboard, undo copy and
// saving. It has no document: its view says which file and page to show, and it reports
// scrolling, zoom rectangles and right clicks to the view by registered messages.
//
// The page lives under a recursive lock that painting, loading and every edit take; the scan
// preview takes it too while it disposes of a page. GUI thread only.

#include "controls/selectionrecord.h"
#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/imaging/pagerender.h"
#include "platform/messages.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QLine>
#include <QPolygon>
#include <QPixmap>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

class IProgressControl;

// Fills the pixels of `bitmap` that lie outside `region` with `colour` (the bitmap has no region
// afterwards).
void FillOutsideRegion(imaging::CImgBitmap& bitmap, const QRegion& region, imaging::COLORREF colour);

class CImgViewer : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Host kinds: which high-resolution settings apply.
  enum : int { HOST_PREVIEW = 0, HOST_FILERENAME = 1, HOST_CHECKOUT = 2 };
  // Selection tools.
  enum : int { TOOL_HAND = 0, TOOL_RECT = 1, TOOL_FREEFORM = 2 };
  // Deskew-line modes.
  enum : int { LINE_OFF = 0, LINE_WAITING = 1, LINE_FOLLOWING = 2 };

  explicit CImgViewer(QWidget* parent = nullptr);
  ~CImgViewer() override;

  // Where the canvas reports (the image view); not owned.
  void SetNotifyTarget(CMessageTarget* target) { m_pNotify = target; }
  // A progress bar that long edits drive (the scan preview's), or null.
  void SetProgressControl(IProgressControl* bar) { m_pProgress = bar; }

  // ---- Page ----
  // Loads page `page` (from 1) of `path`; selections and region are dropped. True on success.
  bool LoadFile(const QString& path, int page);
  // Re-reads the stored path and page into the bitmap (the old bitmap is kept when it fails).
  bool LoadPage();
  // Shows a picture instead of a file page, at 100 %, 96 dpi. A picture that carries a device
  // pixel ratio is shown at its size in widget pixels, its own pixels landing on the screen's.
  bool SetFromBitmap(const QImage& image);
  // Drops the page (the preview's disposal; also takes the lock).
  void FreePage();

  std::recursive_mutex& Lock() { return m_lock; }
  imaging::CImgBitmap& Bitmap() { return m_bitmap; }
  const imaging::CImgBitmap& Bitmap() const { return m_bitmap; }
  bool HasPage() const { return m_bitmap.IsAllocated(); }
  QString FilePath() const { return m_strFilePath; }
  int PageNumber() const { return m_nPage; }
  int PageWidth() const { return m_nWidth; }
  int PageHeight() const { return m_nHeight; }
  int Resolution() const { return m_nResolution; }
  int BitsPerPixel() const { return m_nBitsPerPixel; }

  int m_nHostKind = HOST_PREVIEW;
  // 55 fine-line emphasis, 40 grey gradation.
  int m_nDisplayMode = imaging::DISPLAY_MODE_GRADATION;

  // ---- Zoom and scrolling ----
  // `percent` 0 fits the whole page; 1..100 scales. Unless `keepPosition`, the scroll position
  // keeps its proportion of the range (the middle when the axis did not scroll before).
  void SetZoom(int percent, bool keepPosition);
  int ZoomPercent() const { return m_nZoomPercent; }
  double ZoomFactor() const { return m_dZoom; }
  void FitToWindow();
  void UpdateScrollBars();
  // Zooms so the client rectangle `rect` fills the window (at most 100 %) and centres it.
  void ZoomToRect(const QRect& rect);
  QSize GetDisplayedSize() const;
  QRect GetVisibleImageRect() const;
  QPoint ClientToImage(const QPoint& p) const;
  QRect ClientToImage(const QRect& r) const;
  bool HasHorzBar() const { return m_bHorzBar; }
  bool HasVertBar() const { return m_bVertBar; }
  int HorzPos() const { return m_nPosX; }
  int VertPos() const { return m_nPosY; }
  int HorzRange() const { return m_nRangeX; }
  int VertRange() const { return m_nRangeY; }
  int HorzShift() const { return m_nShiftX; }
  int VertShift() const { return m_nShiftY; }
  // Moves the scroll position (clamped), scrolls the window contents and sets the bars.
  void ScrollTo(int x, int y);
  const imaging::CPageRenderer& Renderer() const { return m_renderer; }

  // ---- Selections and mouse tools ----
  void SetTool(int tool) { m_nTool = tool; }
  int Tool() const { return m_nTool; }
  void SetZoomRectMode(bool on) { m_bZoomRectMode = on; }
  bool ZoomRectMode() const { return m_bZoomRectMode; }
  // Line mode 1 waits for the first click; the line is cleared.
  void StartDeskewLine();
  void CancelDeskewLine();
  int LineMode() const { return m_nLineMode; }
  QLine DeskewLine() const { return m_line; }
  // A deskew line is drawn only while the rectangle its two ends span is not empty: a level or
  // plumb line, like a point, shows nothing.
  static bool DeskewLineShown(const QLine& line) { return line.dx() != 0 && line.dy() != 0; }
  void SetDeskewLine(const QLine& line) { m_line = line; }
  const std::vector<std::unique_ptr<rgnRec>>& Records() const { return m_records; }
  void DeleteAllRecords();
  void SelectAll();
  // Rebuilds the bitmap's region from the records.
  void BuildBitmapRegion();
  bool HasRegion() const;
  // Where the keyboard opens the popup menu, in the coordinates of the window's inside: over
  // the selection where part of it is in sight, else in the middle.
  QPoint KeyboardMenuPoint() const;
  // The canvas's menus and cursors (resources 317 to 403) are shown through these.
  int CurrentCursorId() const { return m_nCursorId; }

  // ---- Geometry edits ----
  void TurnImage(int degrees);
  // A turn by a multiple of 90 degrees that grows the page to hold it; false (after message
  // 2006) when the turned page cannot be held, the page then left as it was.
  bool RotateImage(int degrees);
  bool RotateByAngle(double degrees);
  bool DeskewByLine();
  // Measures the skew with the helper program and turns the page. False when the page cannot be
  // handed to the helper or turning fails; a helper that fails leaves the page and returns true.
  bool AutoDeskew(const QString& helperPath);
  void FitIntoSize(int targetWidth, int targetHeight, int currentWidth, int currentHeight);
  void CorrectSize(int width, int height, int dx, int dy, int contentWidth, int contentHeight);

  // ---- Pixel edits ----
  bool IsRedBlackImage();
  bool CanProcessImage();
  bool CanConvertToBlackWhite();
  bool CanConvertToWhiteRed();
  bool Despeckle(const QString& helperPath, int level);
  bool HatchSelection(int pattern);
  bool StampText(int& notFitted, int colour, const QString& filePath);
  void ConvertToBlackWhite();
  void ConvertToWhiteRed();
  // Runs the helper with its arguments and returns its result (from its result line), or
  // kVelmoraFailed when it cannot start, crashes or does not end within the time-out.
  static int RunHelper(const QString& helperPath, const QStringList& arguments);
  static constexpr int kHelperTimeoutMs = 120000;
  // The helper's time-out (tests shorten it); 0 restores the default.
  static void SetHelperTimeout(int ms);

  // ---- Clipboard, undo, save ----
  bool Cut();
  bool Copy();
  bool Paste();
  bool DeleteSelection();
  // The single undo level. The undo path is the one record of whether a copy exists: set when
  // the copy is made, emptied when Undo uses it or DropUndoCopy drops it (another page shown).
  // Saves the page as the undo copy in the work folder; false (with message 2003) on failure.
  bool SaveUndoCopy();
  bool Undo();
  void DropUndoCopy();
  bool HasUndoCopy() const { return !m_strUndoPath.isEmpty(); }
  QString UndoPath() const { return m_strUndoPath; }
  bool SaveToFile(const QString& path);

 Q_SIGNALS:
  // The page changed in place (edits, undo): thumbnails and hosts may refresh.
  void pageEdited();
  // Menu 319 was answered: 32816 or 32817; the view carries it out.
  void lineMenuCommand(int command);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct Layout {
    int sw = 0, sh = 0;      // scaled page
    int cw = 0, ch = 0;      // client without the bars that show
    bool hbar = false, vbar = false;
  };
  Layout ComputeLayout(int percent) const;
  void ApplyLayout(const Layout& l, bool setPositions);
  int BarExtent() const;
  QSize FullClientSize() const;
  QSize ScaledSize() const;
  void Notify(unsigned id, WPARAM w = 0, LPARAM l = 0);
  void AfterGeometryChange(bool refit);
  void ResetPageState();
  void UpdateCursor(Qt::KeyboardModifiers mods);
  QPolygon ScaledPolygon(const rgnRec& r) const;
  QRect ScaledRect(const QRect& page) const;
  void DrawSelections(QPainter& p);
  // Moves the painted page by (dx, dy) and repaints what does not move with it.
  void ScrollViewport(int dx, int dy);
  IProgressControl* ScopeBar() const;
  // Renders the tiles around the window while the program is idle.
  void SchedulePrefetch();
  // The rendering flags of the display mode and the host's high-resolution setting.
  int CurrentDisplayFlags() const;
  bool LoadInto(imaging::CImgBitmap& target, const QString& path, int page, bool progress);
  // After an edit: sizes from the bitmap, tiles rendered anew, bars (and the fit when `refit`).
  void PageChanged(bool refit);
  void ConvertColours(bool toBlackWhite);

  mutable std::recursive_mutex m_lock;
  QString m_strUndoPath;
  QString m_strFilePath;
  int m_nPage = 1;
  int m_nWidth = 0, m_nHeight = 0, m_nResolution = 0, m_nBitsPerPixel = 0;
  qreal m_dPageRatio = 1.0;  // pixels of the page per displayed pixel: a picture's device pixel ratio
  double m_dZoom = 1.0;
  int m_nZoomPercent = 0;

  // Mouse state.
  bool m_bZoomRectMode = false;
  bool m_bDragging = false;
  QPoint m_ptAnchor;
  int m_nPhase = 0;
  int m_nLineMode = LINE_OFF;
  QRect m_rcZoom;
  int m_nTool = TOOL_HAND;
  QLine m_line;
  int m_nCursorId = 318;

  std::vector<std::unique_ptr<rgnRec>> m_records;

  // Scrolling, in scaled pixels.
  int m_nPosX = 0, m_nPosY = 0;
  int m_nRangeX = 0, m_nRangeY = 0;
  int m_nLineX = 1, m_nLineY = 1;
  int m_nShiftX = 0, m_nShiftY = 0;
  int m_nClientW = 0, m_nClientH = 0;
  bool m_bHorzBar = false, m_bVertBar = false;
  bool m_bSettingBars = false;

  int m_bFirstPaint = 0;
  int m_nTimer = 0;
  bool m_bPrefetchScheduled = false;
  int m_nPaintFlags = 0;

  imaging::CImgBitmap m_bitmap;
  imaging::CPageRenderer m_renderer;
  CMessageTarget* m_pNotify = nullptr;
  IProgressControl* m_pProgress = nullptr;
};
