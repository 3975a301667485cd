#pragma once
// The embedded image frame: a child window that hosts create inside one of their own rectangles
// (the scan preview, the file-name edit tool, the check-out view). It holds a hideable splitter
// with the thumbnail strip on the left and the image view on the right, turns a few keys into
// viewer operations and answers the viewer commands that reach it.

#include "controls/multisplitterwnd.h"
#include "docview/cmdtarget.h"

#include <QWidget>

class CImageFileView;
class CImageFrameWnd;
class CThumbnailView;

class CImageFrameCore {
 public:
  explicit CImageFrameCore(CImageFrameWnd* frame);
  virtual ~CImageFrameCore() = default;

  // Makes the splitter, the view and the strip; false when any of them cannot be made.
  bool CreatePanes();
  // Shows or hides the thumbnail column; 1 in every case.
  int ShowThumbnails(bool show);
  // Carries out the frame's keys; true when the key was consumed.
  bool TranslateKey(int key, Qt::KeyboardModifiers modifiers);

  CImageFrameWnd* m_pFrame;
  CImageFileView* m_pView = nullptr;
  CThumbnailView* m_pThumbView = nullptr;
  int m_bThumbnailsShown;
  int m_nReserved = 1;
  CMultiSplitterWnd* m_pSplitter = nullptr;
  int m_nThumbWidth;
  int m_nThumbHeight;
};

class CImageFrameWnd : public QWidget, public CCmdTarget {
  Q_OBJECT
 public:
  // Creates the frame as a child of `host` over `rect` (host coordinates), with its panes.
  explicit CImageFrameWnd(QWidget* host, const QRect& rect = QRect());
  ~CImageFrameWnd() override;

  bool IsCreated() const { return m_bCreated; }
  CImageFrameCore& Core() { return m_core; }
  CImageFileView* ImageView() const { return m_core.m_pView; }
  CThumbnailView* ThumbnailView() const { return m_core.m_pThumbView; }
  QWidget* HostWindow() const { return m_pHost; }

  // The frame's own commands (the view's win where both answer; see OnCommand of the view).
  bool OnCommand(int id);
  bool OnUpdateCommand(int id, bool& enabled, bool& checked) const;

  // A host puts the frame on its command route: the viewer's commands run here.
  bool HasCommandHandler(int id) const override;
  bool RunCommand(int id) override;
  bool UpdateCommand(CCmdUI& ui) override;

  // The main frame's image-editing toolbar, used when the view has no owner: the zoom combo's
  // choice (0 whole page, 10, 25, 50, 75, 100), a number typed into it, and a page number typed
  // into the page box (kept within 1..page count).
  void OnZoomComboSelChange(int index);
  void OnZoomComboEdited(const QString& text);
  void OnPageBoxEdited(const QString& text);

  static constexpr QSize kMinimumSize{300, 200};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  friend class CImageFrameCore;
  void WatchKeys(QWidget* w);

  CImageFrameCore m_core;
  QWidget* m_pHost;
  bool m_bCreated = false;
};
