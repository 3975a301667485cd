#include "viewer/imagefileview.h"

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "viewer/thumbnailview.h"
#include "viewer/viewercommands.h"
#include "viewer/viewerresources.h"

#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QResizeEvent>
#include <QWheelEvent>

using namespace imaging;

namespace {
CViewerToolbarHook g_toolbarHook;

// Wait cursor for the length of an operation.
struct WaitCursor {
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};
constexpr int kStrWholePage = 309;
constexpr int kMsgEditFailed = 2006;
constexpr int kMsgStampOutside = 2058;
}  // namespace

void SetViewerToolbarHook(const CViewerToolbarHook& hook) { g_toolbarHook = hook; }
const CViewerToolbarHook& ViewerToolbarHook() { return g_toolbarHook; }

CImageFileView::CImageFileView(QWidget* parent) : QWidget(parent), m_pCanvas(new CImgViewer(this)) {
  setObjectName(QStringLiteral("384"));
  m_pCanvas->setObjectName(QStringLiteral("10000"));
  m_pCanvas->SetNotifyTarget(this);
  m_nGradation = theAppState().m_nDisplayMode ? 1 : 2;
  m_pCanvas->m_nDisplayMode = m_nGradation == 1 ? DISPLAY_MODE_FINE_LINE : DISPLAY_MODE_GRADATION;
  OnMessage(WM_IMGVIEW_CHANGEVIEWAREA, [this](WPARAM, LPARAM zoom) {
    m_nZoom = static_cast<int>(zoom);
    RedrawThumbFrame();
    ReportZoom();
    return 0;
  });
  OnMessage(WM_IMGVIEW_SCROLLBY, [this](WPARAM, LPARAM) {
    RedrawThumbFrame();
    return 0;
  });
  OnMessage(WM_IMGVIEW_RBUTTONUP, [this](WPARAM byKey, LPARAM) {
    // From the keyboard (wParam 1) the menu opens over the selection, else at the pointer.
    const QPoint at = byKey ? m_pCanvas->viewport()->mapToGlobal(m_pCanvas->KeyboardMenuPoint()) : QCursor::pos();
    if (m_bFileShown) ShowContextMenu(at);
    return 0;
  });
  connect(m_pCanvas, &CImgViewer::lineMenuCommand, this, [this](int id) { OnCommand(id); });
}

CImageFileView::~CImageFileView() = default;

void CImageFileView::SetPreviewHost(IPreviewHost* preview, const QString& installFolder, const QString& extension) {
  m_pPreview = preview;
  m_bPreview = preview != nullptr;
  m_strInstallFolder = installFolder;
  m_strExtension = extension;
  m_pCanvas->SetProgressControl(preview ? preview->ProgressBar() : nullptr);
}

void CImageFileView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_pCanvas->setGeometry(0, 0, std::max(32, width()), std::max(32, height()));
  RedrawThumbFrame();
}

void CImageFileView::wheelEvent(QWheelEvent* event) { event->accept(); }

void CImageFileView::RedrawThumbFrame() {
  if (m_pStrip) m_pStrip->RedrawCurrentThumb();
}

void CImageFileView::ClearSelectionState() { m_pCanvas->DeleteAllRecords(); }

// ---------------------------------------------------------------- loading

bool CImageFileView::OpenImageFile(const QString& displayName, const QString& path) {
  m_nRememberedZoom = m_nZoom;
  if (path.isEmpty()) return false;
  bool newFile = true;
  if (path != m_strPath || !m_bFileShown) {
    m_strDisplayName = displayName;
    m_strPath = path;
    ClearSelectionState();
  } else if (m_nCurrentPage == 1) {
    return true;
  } else {
    newFile = false;
  }
  const bool wasShown = m_bFileShown && !newFile;
  if (newFile) m_bFileShown = false;
  m_nCurrentPage = 1;
  if (!LoadFirstPage()) {
    m_bFileShown = false;
    return false;
  }
  (void)wasShown;
  if (m_pStrip) {
    if (newFile)
      m_pStrip->Rebuild();
    else
      m_pStrip->ReloadItem(0);
  }
  m_bFileShown = true;
  return true;
}

bool CImageFileView::LoadFirstPage() {
  m_bOutOfMemory = false;
  bool ok;
  try {
    ok = LoadFileInfo();
  } catch (const std::bad_alloc&) {
    m_bOutOfMemory = true;
    ShowBitmapResource(387);
    return false;
  }
  if (ok) SetTool(CImgViewer::TOOL_HAND);
  return ok;
}

bool CImageFileView::LoadFileInfo() {
  WaitCursor wait;
  FILEINFO info;
  m_nPageCount = ImgFileInfo(m_strPath, info, 0) == IMG_SUCCESS ? info.pageCount : 0;
  if (m_nPageCount <= 0) m_nPageCount = 1;
  m_turnCodes.assign(m_nPageCount, 0);
  const bool shownBefore = m_bFileShown;
  if (!ShowPage(m_nCurrentPage)) return false;
  ReportPage();
  if (!shownBefore) {
    m_nZoom = 0;
    m_pCanvas->SetZoom(0, false);
    ReportZoom();
  }
  return true;
}

bool CImageFileView::ShowPage(int n) {
  if (n < 1 || n > m_nPageCount) return false;
  if (n != m_nCurrentPage) ClearSelectionState();
  const int corner = GetScrollCorner();
  if (!m_pCanvas->LoadFile(m_strPath, n)) return false;
  m_nCurrentPage = n;
  if (n - 1 < static_cast<int>(m_turnCodes.size()) && m_turnCodes[n - 1] != 0) ApplyTurnCode(m_turnCodes[n - 1], false);
  if (m_bFileShown) {
    m_nZoom = m_pCanvas->ZoomPercent();
    if (m_nZoom != 0 && corner != 0) ScrollToCorner(corner);
  }
  return true;
}

bool CImageFileView::GoToPage(int page) {
  if (page == m_nCurrentPage) return true;
  if (!m_bFileShown) ClearSelectionState();
  if (!ShowPage(page)) return false;
  ReportPage();
  if (m_pStrip) m_pStrip->OnViewUpdate();
  RedrawThumbFrame();
  return true;
}

void CImageFileView::ResetFile() {
  m_strDisplayName.clear();
  m_strPath.clear();
  m_nPageCount = 0;
  m_nCurrentPage = 0;
  SetTool(CImgViewer::TOOL_HAND);
  m_nGradation = theAppState().m_nDisplayMode ? 1 : 2;
  m_bZoomEnabled = true;
  m_bFileShown = false;
  m_turnCodes.clear();
  ClearSelectionState();
  // An undo copy belongs to the page it was taken from.
  m_pCanvas->DropUndoCopy();
}

bool CImageFileView::ShowBitmapResource(int id) {
  const QImage image = ViewerBitmap(id, m_pCanvas->devicePixelRatioF());
  ResetFile();
  if (m_pStrip) m_pStrip->Rebuild();
  if (image.isNull()) return false;
  const bool ok = m_pCanvas->SetFromBitmap(image);
  m_nZoom = 100;
  return ok;
}

void CImageFileView::ReportPage() {
  if (m_pOwner)
    SendRegisteredMessage(m_pOwner, WM_IMAGEFRAMEWND_CHANGEPAGE, static_cast<WPARAM>(m_nCurrentPage), m_nPageCount);
  else if (g_toolbarHook.setPageBox)
    g_toolbarHook.setPageBox(m_nCurrentPage);
}

void CImageFileView::ReportZoom() {
  if (m_pOwner)
    SendRegisteredMessage(m_pOwner, WM_IMAGEFRAMEWND_CHANGEZOOM, static_cast<WPARAM>(m_nZoom), 0);
  else if (g_toolbarHook.setZoomText)
    g_toolbarHook.setZoomText(m_nZoom == 0 ? LoadStringRes(kStrWholePage) : QStringLiteral("%1%").arg(m_nZoom));
}

int CImageFileView::TurnCode(int page) const {
  return page >= 1 && page <= static_cast<int>(m_turnCodes.size()) ? m_turnCodes[page - 1] : 0;
}

void CImageFileView::SetTool(int tool) {
  m_nTool = tool;
  m_pCanvas->SetTool(tool);
}

// ---------------------------------------------------------------- zoom

bool CImageFileView::Fits() const { return !m_pCanvas->HasHorzBar() && !m_pCanvas->HasVertBar(); }

void CImageFileView::ApplyCanvasZoom(int percent) {
  m_pCanvas->SetZoom(percent, false);
  if (percent != 0 && Fits()) m_pCanvas->SetZoom(0, false);
  m_nZoom = m_pCanvas->ZoomPercent();
}

int CImageFileView::SetZoom(int percent) {
  if (percent > 100) return -1;
  ApplyCanvasZoom(std::max(0, percent));
  ReportZoom();
  RedrawThumbFrame();
  return m_nZoom;
}

void CImageFileView::ZoomIn() {
  if (m_nZoom == 0) {
    int z = 5;
    for (; z <= 100; z += 5) {
      m_pCanvas->SetZoom(z, false);
      if (!Fits()) break;
    }
    if (z > 100) m_pCanvas->SetZoom(0, false);
    m_nZoom = m_pCanvas->ZoomPercent();
  } else if (m_nZoom < 100) {
    ApplyCanvasZoom(std::min(m_nZoom + 5, 100));
  }
  ReportZoom();
  RedrawThumbFrame();
}

void CImageFileView::ZoomOut() {
  if (m_nZoom == 0) {
    m_pCanvas->SetZoom(1, false);
    if (Fits()) m_pCanvas->SetZoom(0, false);
    m_nZoom = m_pCanvas->ZoomPercent();
  } else {
    ApplyCanvasZoom(m_nZoom - 5 <= 0 ? 0 : m_nZoom - 5);
  }
  ReportZoom();
  RedrawThumbFrame();
}

bool CImageFileView::CanZoomIn() const { return m_bFileShown && m_bZoomEnabled && m_nZoom < 100; }
bool CImageFileView::CanZoomOut() const {
  return m_bFileShown && m_bZoomEnabled && (m_pCanvas->HasHorzBar() || m_pCanvas->HasVertBar());
}

int CImageFileView::ScrollToCorner(int corner) {
  const int farX = m_pCanvas->HorzRange(), farY = m_pCanvas->VertRange();
  switch (corner) {
    case 1: m_pCanvas->ScrollTo(0, 0); break;
    case 2: m_pCanvas->ScrollTo(farX, 0); break;
    case 3: m_pCanvas->ScrollTo(0, farY); break;
    case 4: m_pCanvas->ScrollTo(farX, farY); break;
    default: break;
  }
  RedrawThumbFrame();
  return 1;
}

int CImageFileView::GetScrollCorner() const {
  auto side = [](int pos, int range) { return pos == 0 ? 0 : (pos == range ? 1 : -1); };
  const int x = side(m_pCanvas->HorzPos(), m_pCanvas->HorzRange());
  const int y = side(m_pCanvas->VertPos(), m_pCanvas->VertRange());
  if (x < 0 || y < 0) return 0;
  return 1 + x + 2 * y;
}

bool CImageFileView::GetVisibleArea(QRect* rect) const {
  if (!rect) return false;
  *rect = m_pCanvas->GetVisibleImageRect();
  return true;
}

// ---------------------------------------------------------------- turns and edits

bool CImageFileView::ApplyTurnCode(int code, bool add) {
  if (m_bTurning || code < 1 || code > 3) return false;
  const int index = m_nCurrentPage - 1;
  if (index < 0 || index >= static_cast<int>(m_turnCodes.size())) return false;
  m_bTurning = true;
  if (add) {
    m_turnCodes[index] = (m_turnCodes[index] + code) % 4;
    m_pCanvas->TurnImage(code * 90);
    if (m_pStrip) m_pStrip->RotateCurrentThumb(code * 90);
  } else {
    m_turnCodes[index] = code;
    m_pCanvas->TurnImage(code * 90);
  }
  m_bTurning = false;
  return true;
}

void CImageFileView::TurnViewOnly(int code) { ApplyTurnCode(code, true); }

bool CImageFileView::RotateImage(int code) {
  if (code < 1 || code > 3) return false;
  WaitCursor wait;
  return m_pCanvas->RotateImage(code * 90);
}

QString CImageFileView::HelperPath() const { return QDir(m_strInstallFolder).filePath(QStringLiteral("velmora")); }

bool CImageFileView::AutoDeskew() {
  WaitCursor wait;
  return m_pCanvas->AutoDeskew(HelperPath());
}

bool CImageFileView::Despeckle(int level) {
  WaitCursor wait;
  return m_pCanvas->Despeckle(HelperPath(), level);
}

bool CImageFileView::Undo() {
  if (!HasUndoCopy()) return false;
  if (!m_pCanvas->Undo()) return false;
  if (m_pPreview) m_pPreview->UpdateToolButtons();
  return true;
}

bool CImageFileView::Backup() { return !m_pPreview || m_pPreview->BackupForUndo(); }

bool CImageFileView::Copy() {
  WaitCursor wait;
  return m_pCanvas->Copy();
}

bool CImageFileView::Cut() {
  WaitCursor wait;
  if (!Backup()) return false;
  return m_pCanvas->Cut();
}

bool CImageFileView::Paste() {
  WaitCursor wait;
  if (!Backup()) return false;
  return m_pCanvas->Paste();
}

bool CImageFileView::DeleteSelection() {
  WaitCursor wait;
  if (!Backup()) return false;
  return m_pCanvas->DeleteSelection();
}

bool CImageFileView::CanPaste() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasImage() && m_pCanvas->HasRegion();
}

// ---------------------------------------------------------------- commands

bool CImageFileView::OnCommand(int id) {
  CAppState& app = theAppState();
  switch (id) {
    case ID_ZOOM_IN: ZoomIn(); return true;
    case ID_ZOOM_OUT: ZoomOut(); return true;
    case ID_ZOOM_FIT: case ID_ZOOM_10: case ID_ZOOM_25: case ID_ZOOM_50: case ID_ZOOM_75: case ID_ZOOM_100: {
      static const int presets[] = {0, 10, 25, 50, 75, 100};
      SetZoom(presets[id - ID_ZOOM_FIT]);
      return true;
    }
    case ID_ZOOM_RECT:
      m_pCanvas->viewport()->setCursor(Qt::CrossCursor);
      m_pCanvas->SetZoomRectMode(true);
      return true;
    case ID_PAGE_FIRST: GoToPage(1); return true;
    case ID_PAGE_PREV: if (m_nCurrentPage > 1) GoToPage(m_nCurrentPage - 1); return true;
    case ID_PAGE_NEXT: if (m_nCurrentPage < m_nPageCount) GoToPage(m_nCurrentPage + 1); return true;
    case ID_PAGE_LAST: GoToPage(m_nPageCount); return true;
    case ID_TURN_LEFT: case ID_TURN_RIGHT: case ID_TURN_180: {
      const int code = id == ID_TURN_LEFT ? 3 : id == ID_TURN_RIGHT ? 1 : 2;
      if (m_bPreview) {
        if (!Backup()) return true;
        WaitCursor wait;
        m_pCanvas->RotateImage(code * 90);
      } else {
        TurnViewOnly(code);
      }
      return true;
    }
    case ID_EDIT_DELETE: DeleteSelection(); return true;
    case ID_EDIT_COPY: Copy(); return true;
    case ID_EDIT_CUT: Cut(); return true;
    case ID_EDIT_PASTE: Paste(); return true;
    case ID_EDIT_UNDO: Undo(); return true;
    case ID_AUTO_DESKEW:
      if (m_bPreview && Backup()) AutoDeskew();
      return true;
    case ID_DESPECKLE:
      if (m_bPreview && Backup()) Despeckle(m_pPreview->DespeckleSizeIndex() + 1);
      return true;
    case ID_MANUAL_DESKEW: {
      QMenu* menu = ViewerMenu(320, this);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      connect(menu, &QMenu::triggered, this, [this](QAction* a) { OnCommand(a->data().toInt()); });
      menu->popup(QCursor::pos());
      return true;
    }
    case ID_DESKEW_LINE: m_pCanvas->StartDeskewLine(); return true;
    case ID_DESKEW_ANGLE:
      if (m_bPreview) m_pPreview->OnDeskewByAngle();
      return true;
    case ID_LINE_CANCEL: m_pCanvas->CancelDeskewLine(); return true;
    case ID_LINE_EXECUTE:
      if (m_bPreview && Backup()) {
        WaitCursor wait;
        m_pCanvas->DeskewByLine();
      } else {
        m_pCanvas->CancelDeskewLine();
      }
      return true;
    case ID_DISPLAY_FINE: case ID_DISPLAY_GRAY:
      m_nGradation = id == ID_DISPLAY_FINE ? 1 : 2;
      m_pCanvas->m_nDisplayMode = m_nGradation == 1 ? DISPLAY_MODE_FINE_LINE : DISPLAY_MODE_GRADATION;
      m_pCanvas->viewport()->update();
      return true;
    case ID_STAMP_TEXT:
      if (m_bPreview && Backup()) {
        int notFitted = 0;
        const bool ok = m_pCanvas->StampText(notFitted, m_pPreview->TextColour(), m_pPreview->SaveName());
        if (notFitted) {
          AfxMessageBox(kMsgStampOutside, MB_OK);
        } else if (!ok) {
          AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONSTOP);
          Undo();
        }
      }
      return true;
    case ID_HATCH:
      if (m_bPreview && Backup()) m_pCanvas->HatchSelection(m_pPreview->HatchPattern());
      return true;
    case ID_STAMP_SETTINGS:
      if (m_bPreview) m_pPreview->OnStampSettings();
      return true;
    case ID_TO_BLACKWHITE: case ID_TO_WHITERED:
      if (m_bPreview && !Backup()) return true;
      if (id == ID_TO_BLACKWHITE) m_pCanvas->ConvertToBlackWhite();
      else m_pCanvas->ConvertToWhiteRed();
      return true;
    case ID_HIGHRES_DISPLAY: {
      int* flag = HostKind() == CImgViewer::HOST_FILERENAME ? &app.m_bDisplayHighResFileRename
                  : HostKind() == CImgViewer::HOST_CHECKOUT ? &app.m_bDisplayHighResCheckout
                                                            : &app.m_bDisplayHighResPreview;
      *flag = !*flag;
      m_pCanvas->viewport()->update();
      return true;
    }
    case ID_THUMB_HIGHRES:
      if (m_pStrip) m_pStrip->OnHighResThumbs();
      return true;
    case ID_PAGE_INSERT: case ID_PAGE_DELETE: case ID_PAGE_EXTRACT: case ID_CMD_32813:
    case ID_FILE_PRINT_SETUP: case ID_FILE_PRINT_PREVIEW:
      return true;
    default: break;
  }
  if (id >= ID_PATTERN_FIRST && id <= ID_PATTERN_LAST) {
    if (m_bPreview) m_pPreview->SetHatchPattern(id - ID_PATTERN_FIRST);
    return true;
  }
  if (id == ID_TEXT_BLACK || id == ID_TEXT_RED || id == ID_TEXT_GRAY) {
    if (m_bPreview) m_pPreview->SetTextColour((id - ID_TEXT_BLACK) / 2);
    return true;
  }
  return false;
}

bool CImageFileView::OnUpdateCommand(int id, bool& enabled, bool& checked) const {
  checked = false;
  enabled = true;
  if (id >= ID_PATTERN_FIRST && id <= ID_PATTERN_LAST) {
    enabled = m_bPreview;
    checked = m_bPreview && m_pPreview->HatchPattern() == id - ID_PATTERN_FIRST;
    return true;
  }
  if (id == ID_TEXT_BLACK || id == ID_TEXT_RED || id == ID_TEXT_GRAY) {
    enabled = m_bPreview;
    checked = m_bPreview && m_pPreview->TextColour() == (id - ID_TEXT_BLACK) / 2;
    return true;
  }
  return false;
}

void CImageFileView::ShowContextMenu(const QPoint& at) {
  if (m_pOwner) SendRegisteredMessage(m_pOwner, WM_IMGVIEW_RBUTTONUP, 0, 0);
  QMenu* menu = ViewerMenu(m_bPreview ? 379 : 380, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool region = m_pCanvas->HasRegion();
  auto enable = [&](int command, bool on) {
    if (QAction* a = FindMenuCommand(menu, command)) a->setEnabled(on);
  };
  auto check = [&](int command, bool on) {
    if (QAction* a = FindMenuCommand(menu, command)) a->setChecked(on);
  };
  enable(ID_ZOOM_IN, m_nZoom < 100);
  enable(ID_ZOOM_OUT, m_nZoom != 0);
  const QList<QAction*> top = menu->actions();
  if (m_nPageCount <= 1 && top.size() > 8) top[8]->setEnabled(false);
  check(ID_DISPLAY_FINE, m_nGradation == 1);
  check(ID_DISPLAY_GRAY, m_nGradation == 2);
  enable(ID_EDIT_UNDO, HasUndoCopy());
  enable(ID_EDIT_COPY, region);
  enable(ID_EDIT_CUT, region);
  enable(ID_EDIT_DELETE, region);
  enable(ID_EDIT_PASTE, CanPaste());
  if (m_bPreview) {
    const CAppState& app = theAppState();
    const bool xdwRestricted = m_strExtension.contains(QStringLiteral(".xdw")) && !app.m_bXdwDecoderOk;
    enable(ID_HATCH, region && !(xdwRestricted && m_pPreview->HatchPattern() > 2));
    for (int i = ID_PATTERN_FIRST; i <= ID_PATTERN_LAST; ++i) check(i, m_pPreview->HatchPattern() == i - ID_PATTERN_FIRST);
    enable(ID_STAMP_TEXT, !(xdwRestricted && m_pPreview->TextColour() == 1));
    check(ID_TEXT_BLACK, m_pPreview->TextColour() == 0);
    check(ID_TEXT_RED, m_pPreview->TextColour() == 1);
    check(ID_TEXT_GRAY, m_pPreview->TextColour() == 2);
    enable(ID_TO_BLACKWHITE, region && m_pCanvas->CanConvertToBlackWhite());
    enable(ID_TO_WHITERED, region && m_pCanvas->CanConvertToWhiteRed() && !xdwRestricted);
    enable(ID_AUTO_DESKEW, m_pCanvas->CanProcessImage());
    enable(ID_DESPECKLE, m_pCanvas->CanProcessImage());
  }
  const QSize shown = m_pCanvas->GetDisplayedSize();
  const bool small = shown.width() <= 65500 && shown.height() <= 65500;
  enable(ID_TURN_LEFT, small);
  enable(ID_TURN_RIGHT, small);
  const CAppState& app = theAppState();
  check(ID_HIGHRES_DISPLAY, HostKind() == CImgViewer::HOST_FILERENAME ? app.m_bDisplayHighResFileRename
                            : HostKind() == CImgViewer::HOST_CHECKOUT ? app.m_bDisplayHighResCheckout
                                                                      : app.m_bDisplayHighResPreview);
  connect(menu, &QMenu::triggered, this, [this](QAction* a) { OnCommand(a->data().toInt()); });
  menu->popup(at);
}
