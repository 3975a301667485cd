#pragma once
// The image view of the embedded viewer: the right-hand pane of the image frame that owns the
// canvas. It shows one image file at a time by path, pages through it keeping zoom and scroll
// corner, keeps a view-only quarter turn per page, routes the viewer commands to the canvas and
// reports page, zoom and right clicks to its owner by registered messages.

#include "platform/messages.h"
#include "viewer/imgviewer.h"
#include "viewer/viewerhost.h"

#include <QString>
#include <QWidget>
#include <vector>

class CThumbnailView;

class CImageFileView : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  explicit CImageFileView(QWidget* parent = nullptr);
  ~CImageFileView() override;
  QObject* MessageObject() override { return this; }

  // ---- Host fields, written before loading ----
  void SetHostKind(int kind) { m_pCanvas->m_nHostKind = kind; }
  int HostKind() const { return m_pCanvas->m_nHostKind; }
  void SetOwner(CMessageTarget* owner) { m_pOwner = owner; }
  CMessageTarget* Owner() const { return m_pOwner; }
  // The scan preview: flag, installation folder (the helper lives there), dialog, extension.
  void SetPreviewHost(IPreviewHost* preview, const QString& installFolder, const QString& extension);
  IPreviewHost* PreviewHost() const { return m_pPreview; }
  void SetOutputExtension(const QString& ext) { m_strExtension = ext; }
  void SetThumbnailView(CThumbnailView* strip) { m_pStrip = strip; }
  CThumbnailView* ThumbnailView() const { return m_pStrip; }

  // ---- Operations ----
  // Shows page 1 of `path`. The same path again at page 1 changes nothing; at another page it
  // reloads page 1 without rebuilding the strip. False for an empty path or an unreadable file.
  bool OpenImageFile(const QString& displayName, const QString& path);
  // Shows bitmap 386, 387, 385 or 395 instead of a file.
  bool ShowBitmapResource(int id);
  bool GoToPage(int page);
  // 0 whole page, 1..100; above 100 returns -1 and changes nothing. A zoom at which the page
  // fits becomes 0.
  int SetZoom(int percent);
  void ZoomIn();
  void ZoomOut();
  bool CanZoomIn() const;
  bool CanZoomOut() const;
  int ScrollToCorner(int corner);
  int GetScrollCorner() const;
  bool RotateImage(int code);
  bool AutoDeskew();
  bool Despeckle(int level);
  bool Undo();
  bool Copy();
  bool Cut();
  bool Paste();
  bool DeleteSelection();
  bool CanPaste() const;
  bool GetVisibleArea(QRect* rect) const;
  // View-only turn by `code` quarter turns: added to the page's code, or (re-apply) stored.
  bool ApplyTurnCode(int code, bool add);
  void ResetFile();

  // The view's commands (menus, toolbar, the frame's routing). True when handled.
  bool OnCommand(int id);
  // Enable and check state of a command; false when the view does not answer for it.
  bool OnUpdateCommand(int id, bool& enabled, bool& checked) const;

  // ---- State the hosts read ----
  CImgViewer* Canvas() const { return m_pCanvas; }
  QString FilePath() const { return m_strPath; }
  QString DisplayName() const { return m_strDisplayName; }
  int PageCount() const { return m_nPageCount; }
  int CurrentPage() const { return m_nCurrentPage; }
  int Zoom() const { return m_nZoom; }
  bool ZoomEnabled() const { return m_bZoomEnabled; }
  void SetZoomEnabled(bool on) { m_bZoomEnabled = on; }
  bool HasFile() const { return m_bFileShown; }
  int TurnCode(int page) const;
  bool TurnInProgress() const { return m_bTurning; }
  // The canvas keeps the record: set by its undo copy, cleared by undo and by ResetFile.
  bool HasUndoCopy() const { return m_pCanvas->HasUndoCopy(); }
  int Gradation() const { return m_nGradation; }
  int Tool() const { return m_nTool; }
  void SetTool(int tool);
  bool IsPreview() const { return m_bPreview; }
  // Two option flags that every view starts with set; the check-out view clears both after
  // making its frame.
  void SetOptionFlags(int first, int second) { m_nOptionFlags[0] = first, m_nOptionFlags[1] = second; }
  int OptionFlag(int index) const { return index == 0 || index == 1 ? m_nOptionFlags[index] : 0; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool LoadFirstPage();
  bool LoadFileInfo();
  bool ShowPage(int n);
  void ReportPage();
  void ReportZoom();
  bool Fits() const;
  void ApplyCanvasZoom(int percent);
  void RedrawThumbFrame();
  void ClearSelectionState();
  void ShowContextMenu(const QPoint& at);
  void TurnViewOnly(int code);
  bool Backup();
  QString HelperPath() const;

  CImgViewer* m_pCanvas;
  bool m_bPreview = false;
  QString m_strInstallFolder;
  IPreviewHost* m_pPreview = nullptr;
  QString m_strExtension;
  QString m_strDisplayName;
  QString m_strPath;
  int m_nPageCount = 0;
  int m_nCurrentPage = 0;
  int m_nTool = 0;
  int m_nGradation = 2;
  int m_nZoom = 0;
  bool m_bZoomEnabled = true;
  bool m_bTurning = false;
  CMessageTarget* m_pOwner = nullptr;
  CThumbnailView* m_pStrip = nullptr;
  bool m_bOutOfMemory = false;
  int m_nRememberedZoom = 0;
  int m_nCorner = 0;
  bool m_bFileShown = false;
  std::vector<int> m_turnCodes;
  int m_nOptionFlags[2] = {1, 1};
};
