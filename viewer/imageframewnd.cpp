#include "viewer/imageframewnd.h"

#include "imagefiles/imaging/imgops.h"
#include "settings/appstate.h"
#include "viewer/imagefileview.h"
#include "viewer/thumbnailview.h"
#include "viewer/viewercommands.h"
#include "viewer/viewerresources.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QWheelEvent>

CImageFrameCore::CImageFrameCore(CImageFrameWnd* frame)
    : m_pFrame(frame),
      m_bThumbnailsShown(theAppState().m_bThumbViewFileNameDlg ? 1 : 0),
      m_nThumbWidth(theAppState().m_thumbnailSize.cx),
      m_nThumbHeight(theAppState().m_thumbnailSize.cy) {}

bool CImageFrameCore::CreatePanes() {
  m_pSplitter = new CMultiSplitterWnd(m_pFrame);
  m_pSplitter->setObjectName(QString::number(0xE900));
  auto* layout = new QHBoxLayout(m_pFrame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pSplitter);
  m_pThumbView = new CThumbnailView(m_pSplitter);
  m_pView = new CImageFileView(m_pSplitter);
  m_pSplitter->addWidget(m_pThumbView);
  m_pSplitter->addWidget(m_pView);
  m_pSplitter->setStretchFactor(1, 1);
  m_pSplitter->setSizes({m_nThumbWidth + 50, std::max(2, m_pFrame->width() - m_nThumbWidth - 50)});
  m_pView->SetThumbnailView(m_pThumbView);
  m_pThumbView->SetImageView(m_pView);
  m_pThumbView->SetThumbSize(m_nThumbWidth, m_nThumbHeight);
  if (!m_bThumbnailsShown) {
    m_pSplitter->HideColumn();
    m_pThumbView->SetStopped(true);
  }
  m_pView->Canvas()->setFocus();
  if (m_bThumbnailsShown) m_pThumbView->LoadVisibleThumbs();
  return true;
}

int CImageFrameCore::ShowThumbnails(bool show) {
  if (int(show) == m_bThumbnailsShown) return 1;
  m_bThumbnailsShown = show ? 1 : 0;
  if (!m_pSplitter || !m_pThumbView) return 1;
  if (show) {
    m_pSplitter->ShowColumn(m_nThumbWidth + 50);
    m_pThumbView->SetStopped(false);
  } else {
    m_pSplitter->HideColumn();
    m_pThumbView->SetStopped(true);
  }
  if (QWidget* top = m_pFrame->window()) top->update();
  return 1;
}

bool CImageFrameCore::TranslateKey(int key, Qt::KeyboardModifiers modifiers) {
  CImageFileView* view = m_pView;
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool region = view && view->Canvas()->HasRegion();
  if (ctrl && key == Qt::Key_C && region) return view->Copy(), true;
  if (ctrl && key == Qt::Key_X && region) return view->Cut(), true;
  if (ctrl && key == Qt::Key_V && view && view->CanPaste()) return view->Paste(), true;
  if (ctrl && key == Qt::Key_Z && view && view->HasUndoCopy()) return view->Undo(), true;
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    if (region) view->DeleteSelection();
    return true;
  }
  if (key == Qt::Key_Plus && (modifiers & Qt::KeypadModifier)) {
    if (view && view->CanZoomIn()) view->ZoomIn();
    return true;
  }
  if (key == Qt::Key_Minus && (modifiers & Qt::KeypadModifier)) {
    if (view && view->CanZoomOut()) view->ZoomOut();
    return true;
  }
  return false;
}

CImageFrameWnd::CImageFrameWnd(QWidget* host, const QRect& rect) : QWidget(host), m_core(this), m_pHost(host) {
  setMinimumSize(kMinimumSize);
  if (!rect.isEmpty()) setGeometry(rect);
  m_bCreated = m_core.CreatePanes();
  WatchKeys(m_core.m_pView);
  WatchKeys(m_core.m_pView->Canvas());
  WatchKeys(m_core.m_pThumbView);
  if (m_pHost) m_core.m_pView->SetOwner(dynamic_cast<CMessageTarget*>(m_pHost));
}

CImageFrameWnd::~CImageFrameWnd() = default;

void CImageFrameWnd::WatchKeys(QWidget* w) {
  if (w) w->installEventFilter(this);
}

bool CImageFrameWnd::eventFilter(QObject* watched, QEvent* event) {
  // The frame sees the keys before the view and the canvas do.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (m_core.TranslateKey(key->key(), key->modifiers())) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void CImageFrameWnd::wheelEvent(QWheelEvent* event) {
  if (m_core.m_pThumbView) m_core.m_pThumbView->RedrawCurrentThumb();
  event->accept();
}

bool CImageFrameWnd::OnCommand(int id) {
  CImageFileView* view = m_core.m_pView;
  if (view && view->OnCommand(id)) return true;
  switch (id) {
    case ID_TOOL_HAND: case ID_TOOL_RECT: {
      const int tool = id - ID_TOOL_HAND;
      if (view && view->Tool() != tool) view->SetTool(tool);
      const CViewerToolbarHook& hook = ViewerToolbarHook();
      if (hook.checkButton) {
        hook.checkButton(ID_TOOL_HAND, tool == 0);
        hook.checkButton(ID_TOOL_RECT, tool == 1);
      }
      return true;
    }
    case ID_SHOW_THUMBNAILS: m_core.ShowThumbnails(!m_core.m_bThumbnailsShown); return true;
    case ID_THUMB_SMALL: case ID_THUMB_MEDIUM: case ID_THUMB_LARGE:
      if (m_core.m_pThumbView) m_core.m_pThumbView->OnCommand(id);
      return true;
    case ID_AUTO_DESKEW: if (view) view->AutoDeskew(); return true;
    case ID_DESPECKLE:
      if (view) {
        const CViewerToolbarHook& hook = ViewerToolbarHook();
        const int index = hook.despeckleSizeIndex ? hook.despeckleSizeIndex() : 0;
        view->Despeckle(std::max(0, index) + 1);
      }
      return true;
    case ID_DESKEW_LINE: if (view) view->Canvas()->StartDeskewLine(); return true;
    default: return false;
  }
}

bool CImageFrameWnd::OnUpdateCommand(int id, bool& enabled, bool& checked) const {
  CImageFileView* view = m_core.m_pView;
  if (view && view->OnUpdateCommand(id, enabled, checked)) return true;
  enabled = true;
  checked = false;
  const bool file = view && view->HasFile();
  const int pages = view ? view->PageCount() : 0;
  const bool region = view && view->Canvas()->HasRegion();
  const bool canEdit = theAppState().m_bCanEditImage != 0;
  switch (id) {
    case ID_TOOL_HAND: case ID_TOOL_RECT:
      checked = view && view->Tool() == id - ID_TOOL_HAND;
      if (id == ID_TOOL_RECT) enabled = canEdit && view && view->Canvas()->BitsPerPixel() == 1;
      return true;
    case ID_SHOW_THUMBNAILS: checked = m_core.m_bThumbnailsShown; return true;
    case ID_THUMB_SMALL: case ID_THUMB_MEDIUM: case ID_THUMB_LARGE: {
      const int w = m_core.m_pThumbView ? m_core.m_pThumbView->ThumbSize().width() : 0;
      checked = w == (id == ID_THUMB_SMALL ? 64 : id == ID_THUMB_MEDIUM ? 128 : 192);
      return true;
    }
    case ID_DISPLAY_FINE: case ID_DISPLAY_GRAY:
      checked = view && view->Gradation() == (id == ID_DISPLAY_FINE ? 1 : 2);
      return true;
    case ID_PAGE_FIRST: case ID_PAGE_PREV: case ID_PAGE_BOX: case ID_PAGE_NEXT: case ID_PAGE_LAST:
      enabled = pages > 1;
      return true;
    case ID_ZOOM_IN: enabled = view && view->CanZoomIn(); return true;
    case ID_ZOOM_OUT: enabled = view && view->CanZoomOut(); return true;
    case ID_ZOOM_RECT: enabled = file; return true;
    case ID_EDIT_COPY: case ID_EDIT_DELETE: case ID_EDIT_CUT: enabled = region; return true;
    case ID_EDIT_PASTE: enabled = view && view->CanPaste(); return true;
    case ID_EDIT_UNDO: enabled = view && view->HasUndoCopy(); return true;
    case ID_PAGE_INSERT: enabled = canEdit && pages < 65535; return true;
    case ID_PAGE_DELETE: case ID_PAGE_EXTRACT: enabled = canEdit && pages > 1; return true;
    default: break;
  }
  if (id >= 32200 && id <= 32812) {
    if (!view) {
      enabled = m_core.m_pThumbView != nullptr;
      return true;
    }
    const CImgViewer* canvas = view->Canvas();
    const QSize shown = canvas->GetDisplayedSize();
    enabled = canEdit;
    if ((id == ID_TOOL_RECT || (id >= ID_TURN_LEFT && id <= ID_AUTO_DESKEW) || id == ID_DESPECKLE || id == ID_DESPECKLE_SIZE) &&
        canvas->BitsPerPixel() != 1)
      enabled = false;
    if (((id >= ID_AUTO_DESKEW && id <= ID_DESPECKLE_SIZE) || id == ID_DESKEW_LINE || id == ID_DESKEW_ANGLE) && shown.width() > 65500)
      enabled = false;
    if ((id == ID_TURN_LEFT || id == ID_TURN_RIGHT) && (shown.width() > 65500 || shown.height() > 65500)) enabled = false;
    return true;
  }
  return false;
}

bool IsViewerCommand(int id) {
  static const int ranges[][2] = {
      {ID_ZOOM_FIT, ID_ZOOM_RECT}, {ID_TOOL_HAND, ID_TOOL_RECT}, {ID_ZOOM_IN, ID_ZOOM_OUT},
      {ID_PAGE_FIRST, ID_PAGE_LAST}, {ID_TURN_LEFT, ID_HATCH}, {ID_SHOW_THUMBNAILS, ID_SHOW_THUMBNAILS},
      {ID_DISPLAY_FINE, ID_LINE_EXECUTE}, {ID_STAMP_TEXT, ID_STAMP_SETTINGS}, {ID_PATTERN_FIRST, ID_PATTERN_LAST},
      {ID_TEXT_BLACK, ID_TEXT_BLACK}, {ID_TEXT_RED, ID_TEXT_RED}, {ID_TEXT_GRAY, ID_TEXT_GRAY},
      {ID_TO_BLACKWHITE, ID_TO_WHITERED}, {ID_HIGHRES_DISPLAY, ID_HIGHRES_DISPLAY}, {ID_THUMB_HIGHRES, ID_THUMB_HIGHRES},
      {ID_FILE_PRINT_SETUP, ID_FILE_PRINT_SETUP}, {ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_PREVIEW},
      {ID_EDIT_COPY, ID_EDIT_COPY}, {ID_EDIT_CUT, ID_EDIT_CUT}, {ID_EDIT_PASTE, ID_EDIT_PASTE}, {ID_EDIT_UNDO, ID_EDIT_UNDO},
  };
  for (const auto& r : ranges)
    if (id >= r[0] && id <= r[1]) return id != ID_PAGE_BOX && id != ID_ZOOM_COMBO;
  return false;
}

bool CImageFrameWnd::HasCommandHandler(int id) const { return IsViewerCommand(id); }

bool CImageFrameWnd::RunCommand(int id) {
  if (!IsViewerCommand(id)) return false;
  OnCommand(id);
  return true;
}

bool CImageFrameWnd::UpdateCommand(CCmdUI& ui) {
  if (!IsViewerCommand(ui.m_nID)) return false;
  bool enabled = true, checked = false;
  const bool answered = OnUpdateCommand(ui.m_nID, enabled, checked);
  ui.Enable(enabled);
  if (answered) ui.SetCheck(checked);
  return true;
}

void CImageFrameWnd::OnZoomComboSelChange(int index) {
  static const int presets[] = {0, 10, 25, 50, 75, 100};
  if (index >= 0 && index < 6 && m_core.m_pView) m_core.m_pView->SetZoom(presets[index]);
}

void CImageFrameWnd::OnZoomComboEdited(const QString& text) {
  bool ok = false;
  const int n = QString(text).remove(u'%').trimmed().toInt(&ok);
  if (!ok || n < 0 || !m_core.m_pView) return;
  m_core.m_pView->SetZoom(std::min(n, 100));
}

void CImageFrameWnd::OnPageBoxEdited(const QString& text) {
  CImageFileView* view = m_core.m_pView;
  if (!view) return;
  const int n = std::clamp(text.trimmed().toInt(), 1, std::max(1, view->PageCount()));
  if (n == view->CurrentPage()) {
    if (ViewerToolbarHook().setPageBox) ViewerToolbarHook().setPageBox(n);
    return;
  }
  view->GoToPage(n);
}
