// Page view: selection, mouse tools and the page edits with their single-level undo.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "controls/contextmenus.h"
#include "controls/imagingprogress.h"
#include "controls/waitcursor.h"
#include "controls/inputangledlg.h"
#include "docview/framewnd.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/textstamp.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "viewer/pageedits.h"
#include "viewer/viewerresources.h"

using namespace imaging;

namespace {
enum : int { kMsgNoDiskSpace = 2003, kMsgEditFailed = 2006, kMsgStampOutside = 2058, kMsgPageEditFailed = 2103 };
constexpr COLORREF kWhite = 0xFFFFFF;

QString& HelperOverride() {
  static QString path;
  return path;
}

std::function<int(const QPoint&)>& LineMenu() {
  static std::function<int(const QPoint&)> menu;
  return menu;
}

// Replaces `target` by `source` (renamed over it, so the target is never missing). Both are the
// document's working copies in the process's own work folder.
bool ReplaceFile(const QString& source, const QString& target) {
  return PublishFile(source, target, PublishHow::Replace, PublishDurability::Scratch);
}
}  // namespace

QString CViewTIFF::HelperPath() {
  if (!HelperOverride().isEmpty()) return HelperOverride();
  return QDir(GetInstallPath()).filePath(QStringLiteral("velmora"));
}

void CViewTIFF::SetHelperPathForTests(const QString& path) { HelperOverride() = path; }
void CViewTIFF::SetLineMenuForTests(std::function<int(const QPoint&)> menu) { LineMenu() = std::move(menu); }

// ---- Enable rules ----

bool CViewTIFF::CanRotate() const {
  return m_pDoc && m_pDoc->m_bEditable && m_pDoc->m_pThumbnailView && m_pDoc->m_bitmap.IsAllocated();
}

bool CViewTIFF::CanDeskewManually() const { return CanRotate() && PageSize().width() <= 65500; }

bool CViewTIFF::CanProcessBitonal() const {
  if (!CanDeskewManually()) return false;
  const int bpp = m_pDoc->m_bitmap.BitsPerPixel();
  return bpp == 1 || (bpp == 8 && !IsGrayPage(m_pDoc->m_bitmap));
}

bool CViewTIFF::CanUndo() const { return !m_strDocBackupFile.isEmpty() || m_bUndoAvailable; }

// ---- Selection ----

bool CViewTIFF::HasSelection() const { return m_pDoc && ImgHasRegion(m_pDoc->m_bitmap); }

void CViewTIFF::ClearSelection() {
  m_nLineState = LINE_OFF;
  m_rcLine = QLine();
  m_regions.clear();
  if (m_pDoc) ImgFreeRegion(m_pDoc->m_bitmap);
  m_bUndoAvailable = 0;
  m_pArea->viewport()->update();
}

void CViewTIFF::ApplyRegions() {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  CImgBitmap& page = m_pDoc->m_bitmap;
  ImgFreeRegion(page);
  for (const auto& r : m_regions) {
    const int combine = !ImgHasRegion(page) ? RGN_SET : r->add ? RGN_OR : RGN_ANDNOT;
    if (r->kind == rgnRec::KIND_RECT) {
      const QRect rc = r->NormalizedRect();
      if (!rc.isEmpty()) ImgSetRectRegion(page, rc, combine);
    } else if (r->IsClosed() && r->points.size() > 3) {
      const std::vector<QPoint> outline = r->OutlinePoints();
      ImgSetPolygonRegion(page, QPolygon(QList<QPoint>(outline.begin(), outline.end())), combine);
    }
  }
}

void CViewTIFF::SelectWholePage() {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  m_regions.clear();
  auto r = std::make_unique<rgnRec>();
  const QSize page = PageSize();
  r->right = page.width();
  r->bottom = page.height();
  m_regions.push_back(std::move(r));
  ApplyRegions();
  m_pArea->viewport()->update();
}

void CViewTIFF::DrawSelectionOutline(QPainter& painter) {
  if (m_regions.empty()) return;
  QPainterPath area;
  area.setFillRule(Qt::WindingFill);
  const QPointF origin = PageOrigin();
  auto scaled = [&](const QPoint& p) { return QPointF(p) * m_dScale + origin; };
  for (const auto& r : m_regions) {
    QPainterPath shape;
    if (r->kind == rgnRec::KIND_RECT) {
      const QRect rc = r->NormalizedRect();
      if (rc.isEmpty()) continue;
      shape.addRect(QRectF(scaled(rc.topLeft()), scaled(rc.bottomRight() + QPoint(1, 1))));
    } else if (r->IsClosed()) {
      QPolygonF polygon;
      for (const QPoint& p : r->OutlinePoints()) polygon << scaled(p);
      shape.addPolygon(polygon);
      shape.closeSubpath();
    } else {
      // An outline still being drawn: a dotted red line.
      QPolygonF line;
      for (const QPoint& p : r->points) line << scaled(p);
      painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::DotLine));
      painter.drawPolyline(line);
      continue;
    }
    area = r->add ? area.united(shape) : area.subtracted(shape);
  }
  // The outline's dashes move with the phase the 500 ms timer advances.
  QPen pen(Qt::black, 1, Qt::CustomDashLine);
  pen.setDashPattern({4, 4});
  pen.setDashOffset(m_nOutlinePhase);
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1));
  painter.drawPath(area);
  painter.setPen(pen);
  painter.drawPath(area);
  painter.restore();
}

// ---- Mouse ----

void CViewTIFF::UpdateCursor(Qt::KeyboardModifiers mods) {
  int id = 401;
  if (m_nLineState != LINE_OFF || m_bZoomRectMode) id = 401;
  else if (m_nTool == TOOL_HAND) id = m_bButtonDown ? 317 : 318;
  else if (!m_regions.empty() && (mods & Qt::ShiftModifier)) id = 403;
  else if (!m_regions.empty() && (mods & Qt::ControlModifier)) id = 402;
  m_pArea->viewport()->setCursor(ViewerCursor(id));
}

namespace {
// The page view's popup menu (316): its items are enabled as the command route has them.
void BuildPageViewMenu(QMenu* menu) {
  const std::pair<const char*, int> items[] = {
      {"拡大", ID_ZOOM_IN}, {"縮小", ID_ZOOM_OUT}, {"全体表示", ID_ZOOM_FIT}, {"範囲を指定して拡大", ID_ZOOM_RECT},
      {nullptr, 0}, {"左へ90度回転", ID_ROTATE_LEFT}, {"右へ90度回転", ID_ROTATE_RIGHT}, {"180度回転", ID_ROTATE_180},
      {"自動傾き補正", ID_AUTO_DESKEW_PAGE}, {"水平線を指定して補正", ID_DESKEW_BY_LINE},
      {"角度を指定して補正", ID_DESKEW_BY_ANGLE}, {"ゴミ取り", ID_DESPECKLE}, {nullptr, 0},
      {"網掛けを実行", ID_HATCH}, {"文字入れを実行", ID_STAMP_PAGE}, {"白黒に変換", ID_CONVERT_BLACK_WHITE},
      {"白赤に変換", ID_CONVERT_WHITE_RED}, {nullptr, 0}, {"切り取り(&T)\tCtrl+X", ID_EDIT_CUT_SELECTION},
      {"コピー(&C)\tCtrl+C", ID_EDIT_COPY_SELECTION}, {"貼り付け(&P)\tCtrl+V", ID_EDIT_PASTE_SELECTION},
      {"削除(&D)\tDel", ID_DELETE_SELECTION}, {"元に戻す(&U)\tCtrl+Z", ID_EDIT_UNDO_PAGE}, {nullptr, 0},
      {"ページを追加...", ID_ADD_PAGE}, {"ページを削除...", ID_DELETE_PAGE}, {"ページを入れ替え...", ID_SWAP_PAGE},
      {nullptr, 0}, {"LPRプリント...\tCtrl+P", ID_LPR_PRINT}, {"高解像度表示", ID_HIGH_RES_DISPLAY}};
  IMainFrame* main = IMainFrame::Get();
  for (const auto& [text, id] : items) {
    if (!text) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setData(id);
    if (!main) continue;
    const CCmdUI state = main->CommandState(id);
    a->setEnabled(state.IsEnabled());
    if (state.Check()) {
      a->setCheckable(true);
      a->setChecked(*state.Check());
    }
  }
}
}  // namespace

void CViewTIFF::RegisterPopupMenu() {
  if (ContextMenuManager().HasMenu(316)) ContextMenuManager().SetBuilder(316, &BuildPageViewMenu);
}

int CViewTIFF::ShowMenu(int menuId, const QPoint& globalPos) {
  if (menuId == 319 && LineMenu()) return LineMenu()(globalPos);
  if (menuId == 316) return ContextMenuManager().ShowPopupMenu(316, globalPos, this);
  std::unique_ptr<QMenu> menu(ViewerMenu(menuId, this));
  QAction* chosen = menu->exec(globalPos);
  return chosen ? chosen->data().toInt() : 0;
}

void CViewTIFF::MousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  const QPoint p = ClientToPage(event->position().toPoint());
  if (m_nLineState == LINE_FOLLOWING) return;
  m_bButtonDown = 1;
  if (m_nLineState == LINE_WAITING) return;
  if (m_bZoomRectMode) {
    m_rcZoomRect = QRect(p, p);
    return;
  }
  if (m_nTool == TOOL_HAND) {
    m_ptDragLast = event->position().toPoint();
    UpdateCursor(event->modifiers());
    return;
  }
  const bool keep = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
  const bool cut = (event->modifiers() & Qt::ControlModifier) && !m_regions.empty();
  if (!keep) m_regions.clear();
  auto r = std::make_unique<rgnRec>();
  r->add = cut ? 0 : 1;
  if (m_nTool == TOOL_RECT) {
    r->kind = rgnRec::KIND_RECT;
    r->left = r->right = p.x();
    r->top = r->bottom = p.y();
  } else {
    r->kind = rgnRec::KIND_FREEFORM;
    r->points.push_back(p);
  }
  m_regions.push_back(std::move(r));
  ImgFreeRegion(m_pDoc->m_bitmap);
  m_pArea->viewport()->update();
}

void CViewTIFF::MouseMove(QMouseEvent* event) {
  if (!m_pDoc) return;
  const QPoint p = ClientToPage(event->position().toPoint());
  if (m_nLineState == LINE_FOLLOWING) {
    m_rcLine.setP2(p);
    m_pArea->viewport()->update();
    return;
  }
  if (!m_bButtonDown) return;
  if (m_bZoomRectMode) {
    m_rcZoomRect.setBottomRight(p);
    m_pArea->viewport()->update();
    return;
  }
  if (m_nTool == TOOL_HAND) {
    const QPoint now = event->position().toPoint();
    const QPoint delta = m_ptDragLast - now;
    m_pArea->horizontalScrollBar()->setValue(m_pArea->horizontalScrollBar()->value() + delta.x());
    m_pArea->verticalScrollBar()->setValue(m_pArea->verticalScrollBar()->value() + delta.y());
    m_ptDragLast = now;
    if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->RefreshVisibleArea();
    return;
  }
  if (m_regions.empty()) return;
  rgnRec& r = *m_regions.back();
  if (r.kind == rgnRec::KIND_RECT) {
    r.right = p.x();
    r.bottom = p.y();
  } else {
    r.points.push_back(p);
  }
  m_pArea->viewport()->update();
}

void CViewTIFF::MouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pDoc) return;
  const QPoint p = ClientToPage(event->position().toPoint());
  const bool wasDown = m_bButtonDown;
  m_bButtonDown = 0;
  if (m_nLineState == LINE_WAITING) {
    if (!wasDown) return;
    m_rcLine = QLine(p, p);
    m_nLineState = LINE_FOLLOWING;
    return;
  }
  if (m_nLineState == LINE_FOLLOWING) {
    m_rcLine.setP2(p);
    m_pArea->viewport()->update();
    const int answer = ShowMenu(319, event->globalPosition().toPoint());
    if (answer == ID_LINE_EXECUTE) ExecuteDeskewLine();
    else RunCommand(ID_LINE_CANCEL);
    return;
  }
  if (!wasDown) return;
  if (m_bZoomRectMode) {
    m_rcZoomRect.setBottomRight(p);
    m_bZoomRectMode = 0;
    m_pArea->viewport()->update();
    ZoomToRect(m_rcZoomRect);
    return;
  }
  if (m_nTool == TOOL_HAND) {
    UpdateCursor(event->modifiers());
    return;
  }
  if (m_regions.empty()) return;
  rgnRec& r = *m_regions.back();
  const QRect page(QPoint(0, 0), PageSize());
  if (r.kind == rgnRec::KIND_RECT) {
    r.right = p.x();
    r.bottom = p.y();
    // The corners bound the rectangle as the mouse gave them: a click selects nothing.
    const QRect rc = r.NormalizedRect().intersected(page);
    if (rc.isEmpty()) {
      m_regions.pop_back();
    } else {
      r.left = rc.left();
      r.top = rc.top();
      r.right = rc.right() + 1;
      r.bottom = rc.bottom() + 1;
    }
  } else {
    if (page.contains(p)) r.points.push_back(p);
    r.points.push_back(rgnRec::kEndMarker);
    if (r.points.size() < 4) m_regions.pop_back();
  }
  ApplyRegions();
  m_pArea->viewport()->update();
}

// ---- Undo ----

int CViewTIFF::SaveUndoCopy() {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return 0;
  // After any page edit, undo gives back only the page.
  if (!m_strDocBackupFile.isEmpty()) {
    (void)RemoveMade(m_strDocBackupFile);  // what stays keeps its record: a later start removes it
    m_strDocBackupFile.clear();
  }
  if (m_strUndoFile.isEmpty()) m_strUndoFile = GetWorkTempFileName() + QStringLiteral(".tif");
  (void)RemoveMade(m_strUndoFile);  // what stays keeps its record: a later start removes it
  m_bUndoAvailable = 0;
  bool ok;
  {
    CImagingProgress scope(nullptr, static_cast<int>(m_pDoc->m_bitmap.Height()), false);
    ok = pageedits::SaveExactCopy(m_pDoc->m_bitmap, m_strUndoFile, CImagingProgress::SaveRowsCallback);
  }
  if (!ok) {
    (void)RemoveMade(m_strUndoFile);  // what stays keeps its record: a later start removes it
    AfxMessageBox(kMsgNoDiskSpace, MB_OK | MB_ICONERROR);
    return 0;
  }
  m_bUndoAvailable = 1;
  m_pDoc->SetModifiedFlag();
  return 1;
}

void CViewTIFF::CommitPage() {
  if (!m_pDoc) return;
  ImgFreeRegion(m_pDoc->m_bitmap);
  m_pDoc->SaveCurrentPage();
  ApplyRegions();
  UpdateTitle();
}

void CViewTIFF::PageEdited(bool sizeChanged) {
  CImgBitmap& page = m_pDoc->m_bitmap;
  const QSize shown = ShownPageSize(page);
  m_pDoc->m_nWidth = shown.width();
  m_pDoc->m_nHeight = shown.height();
  m_pDoc->m_nBitsPerPixel = page.BitsPerPixel();
  m_renderer.SetPage(&page);
  if (sizeChanged) {
    if (m_nZoom == 0) UpdateScrollBars();
    else ApplyZoom();
  }
  m_pArea->viewport()->update();
}

void CViewTIFF::OnEditUndo() {
  if (!m_pDoc) return;
  if (!m_strDocBackupFile.isEmpty()) {
    RestoreDocumentBackup();
    return;
  }
  if (!m_bUndoAvailable) return;
  // Loaded beside the page: a copy that cannot be read leaves the page as it is.
  CImgBitmap loaded;
  if (ImgLoadFile(m_strUndoFile, loaded, 0, 0, nullptr, 1) != IMG_SUCCESS) return;
  m_pDoc->m_bitmap = std::move(loaded);
  (void)RemoveMade(m_strUndoFile);  // what stays keeps its record: a later start removes it
  m_bUndoAvailable = 0;
  PageEdited(true);
  ApplyRegions();
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

void CViewTIFF::RestoreDocumentBackup() {
  const QString backup = m_strDocBackupFile;
  m_strDocBackupFile.clear();
  if (!ReplaceFile(backup, m_pDoc->m_strWorkFile)) {
    (void)RemoveMade(backup);  // what stays keeps its record: a later start removes it
    AfxMessageBox(kMsgNoDiskSpace, MB_OK | MB_ICONERROR);
    return;
  }
  m_bUndoAvailable = 0;
  m_pDoc->SetModifiedFlag();
  ReloadCurrentPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ResetItems();
}

// ---- Geometry edits ----

void CViewTIFF::RotateRegions(int degrees) {
  // Sizes before the turn.
  const int W = (degrees == 180) ? m_pDoc->m_bitmap.Width() : m_pDoc->m_bitmap.Height();
  const int H = (degrees == 180) ? m_pDoc->m_bitmap.Height() : m_pDoc->m_bitmap.Width();
  for (const auto& r : m_regions) {
    if (r->kind != rgnRec::KIND_RECT) continue;
    const QRect rc = r->NormalizedRect();
    if (rc.isEmpty()) continue;
    const int l = rc.left(), t = rc.top(), right = rc.right() + 1, b = rc.bottom() + 1;
    QRect turned;
    if (degrees == 90) turned = QRect(QPoint(H - b, l), QPoint(H - t - 1, right - 1));
    else if (degrees == 180) turned = QRect(QPoint(W - right, H - b), QPoint(W - l - 1, H - t - 1));
    else turned = QRect(QPoint(t, W - right), QPoint(b - 1, W - l - 1));
    r->left = turned.left();
    r->top = turned.top();
    r->right = turned.right() + 1;
    r->bottom = turned.bottom() + 1;
  }
}

void CViewTIFF::RotateQuarter(int degrees) {
  if (m_bBusy || !m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  const CWaitCursor wait;
  if (!SaveUndoCopy()) return;
  m_bBusy = 1;
  int rc;
  {
    CImagingProgress scope(nullptr, 100, true);
    rc = ImgRotateRight(m_pDoc->m_bitmap, degrees);
  }
  m_bBusy = 0;
  if (rc != IMG_SUCCESS) {
    AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
    return;
  }
  RotateRegions(degrees);
  PageEdited(true);
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

void CViewTIFF::RotateByTypedAngle(double degrees) {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated() || degrees == 0) return;
  const CWaitCursor wait;
  if (!SaveUndoCopy()) return;
  if (degrees < 0) degrees += 360;
  int rc;
  {
    CImagingProgress scope(nullptr, 100, true);
    rc = ImgRotate(m_pDoc->m_bitmap, static_cast<int>(degrees * 100), 0, kWhite);
  }
  if (rc != IMG_SUCCESS) AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
  PageEdited(false);
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

void CViewTIFF::OnDeskewByAngle() {
  CInputAngleDlg dialog(this);
  dialog.m_strAngle = QStringLiteral("0.00");
  if (dialog.exec() != QDialog::Accepted) return;
  RotateByTypedAngle(dialog.m_strAngle.toDouble());
}

void CViewTIFF::ExecuteDeskewLine() {
  const QLine line = m_rcLine;
  m_rcLine = QLine();
  m_nLineState = LINE_OFF;
  m_pArea->viewport()->update();
  // A line without length has no angle; a vertical one would need an infinite slope.
  if (line.dx() == 0) return;
  double angle = std::atan(double(line.dy()) / line.dx()) * -180 / 3.141592654;
  if (angle < 0) angle += 360;
  if (angle == 0) return;
  RotateByTypedAngle(angle);
}

void CViewTIFF::AutoDeskew() {
  if (m_bBusy || !m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  m_bBusy = 1;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto done = [this] {
    QApplication::restoreOverrideCursor();
    m_bBusy = 0;
  };
  if (!SaveUndoCopy()) return done();
  CImgBitmap& page = m_pDoc->m_bitmap;
  const int resolution = ShownResolution(m_pDoc->m_nResolution);
  const int band = static_cast<int>(theAppState().m_nTrimImageFrameWidth * double(resolution) / 25.4);
  pageedits::CSkewMeasure skew;
  {
    // The copies the helper measures are written with the bar moving.
    CImagingProgress scope(nullptr, 100, true);
    skew = pageedits::MeasureSkew(HelperPath(), GetWorkTempFileName() + QStringLiteral(".trimed.tif"),
                                  QSize(int(page.Width()), int(page.Height())), band,
                                  [&page](const QRect& whiten, const QString& path) {
                                    return SaveBitonalTiffInRect(whiten, path, page) == 1;
                                  });
  }
  if (skew.status == pageedits::CSkewMeasure::BandNotWritten) {
    AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
    return done();
  }
  if (skew.status == pageedits::CSkewMeasure::Usable) {
    int rc;
    {
      CImagingProgress scope(nullptr, 100, true);
      rc = ImgRotate(page, static_cast<int>(skew.angle * 100), 0, kWhite);
    }
    if (rc != IMG_SUCCESS) {
      AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
      return done();
    }
  }
  PageEdited(false);
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
  done();
}

// ---- Pixel edits ----

void CViewTIFF::Despeckle(int level) {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  const CWaitCursor wait;
  if (!SaveUndoCopy()) return;
  bool changed;
  {
    // The work files are written and read back with the bar moving.
    CImagingProgress scope(nullptr, 100, true);
    changed = pageedits::DespecklePage(m_pDoc->m_bitmap, HelperPath(), level, m_strUndoFile, &CViewTIFF::ChangeColorRes);
  }
  if (!changed) {
    // The undo copy holds the page as it still is.
    AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
    return;
  }
  PageEdited(false);
  ApplyRegions();
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

int CViewTIFF::ChangeColorRes(CImgBitmap& bitmap, int bitsPerPixel, const std::vector<RGBQUAD>* palette) {
  CImagingProgress scope(nullptr, static_cast<int>(std::min<uint32_t>(bitmap.Height(), INT32_MAX)), false);
  int lines = 0;
  return ImgColorRes(bitmap, bitsPerPixel, 16, palette,
                     [&lines](int rows) { return CImagingProgress::CumulativeProgressCallback(rows, &lines); });
}

int CViewTIFF::ChangePageColorRes(int bitsPerPixel, const std::vector<RGBQUAD>* palette) {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return 0;
  if (ChangeColorRes(m_pDoc->m_bitmap, bitsPerPixel, palette) != IMG_SUCCESS) return 0;
  m_pDoc->m_nBitsPerPixel = m_pDoc->m_bitmap.BitsPerPixel();
  return 1;
}

void CViewTIFF::Hatch() {
  if (!HasSelection() || !SaveUndoCopy()) return;
  const int depth = m_pDoc->m_bitmap.BitsPerPixel();
  // A red pattern may change the page's depth first.
  const int rc = pageedits::HatchPage(m_pDoc->m_bitmap, m_pDoc->m_nHatchPattern, &CViewTIFF::ChangeColorRes);
  if (rc != IMG_SUCCESS) {
    AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
    if (m_pDoc->m_bitmap.BitsPerPixel() != depth) OnEditUndo();
    return;
  }
  PageEdited(false);
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

void CViewTIFF::StampCurrentPage() {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated() || !SaveUndoCopy()) return;
  const int depth = m_pDoc->m_bitmap.BitsPerPixel();
  const TextStampInput input{QDateTime::currentDateTime(), StringPatternRec::FromImage(theAppState().m_patternRecViewer)};
  // Laid out for the resolution the title shows, also for a page whose file states none.
  const TextStampResult result =
      DrawTextStamp(m_pDoc->m_bitmap, input, QFileInfo(m_pDoc->GetSourcePath()).fileName(), m_pDoc->m_nStampColor,
                    ShownResolution(m_pDoc->m_nResolution), &CViewTIFF::ChangeColorRes);
  if (result != TextStampResult::Drawn) {
    if (result == TextStampResult::NotFitted) AfxMessageBox(kMsgStampOutside, MB_OK | MB_ICONERROR);
    else AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
    if (m_pDoc->m_bitmap.BitsPerPixel() != depth) OnEditUndo();
    ApplyRegions();
    m_pArea->viewport()->update();
    return;
  }
  PageEdited(false);
  CommitPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ReloadCurrentThumbnail();
}

void CViewTIFF::StampAllPages() {
  if (!m_pDoc || m_pDoc->m_strWorkFile.isEmpty()) return;
  // what stays keeps its record: a later start removes it
  if (!m_strDocBackupFile.isEmpty()) (void)RemoveMade(m_strDocBackupFile);
  m_strDocBackupFile = GetWorkTempFileName();
  (void)RemoveMade(m_strDocBackupFile);  // what stays keeps its record: a later start removes it
  // A copy for this run alone, in the work folder.
  if (!CopyFile(m_pDoc->m_strWorkFile, m_strDocBackupFile, PublishHow::NoReplace, PublishDurability::Scratch)) {
    (void)RemoveMade(m_strDocBackupFile);  // what stays keeps its record: a later start removes it
    m_strDocBackupFile.clear();
    AfxMessageBox(kMsgNoDiskSpace, MB_OK | MB_ICONERROR);
    return;
  }
  StampRunFailure failure = StampRunFailure::None;
  const int ok =
      StampTextOnAllPages(nullptr, m_pDoc->m_strWorkFile, m_pDoc->GetSourcePath(), m_pDoc->m_nStampColor, &failure);
  if (!ok) {
    const QString backup = m_strDocBackupFile;
    m_strDocBackupFile.clear();
    // what stays keeps its record: a later start removes it
    if (!ReplaceFile(backup, m_pDoc->m_strWorkFile)) (void)RemoveMade(backup);
    // A page the stamp did not fit has had its message. A page that could not be held is told
    // as the one-page stamp tells it; only a file that failed points at the work disk.
    if (failure == StampRunFailure::NoMemory) AfxMessageBox(kMsgEditFailed, MB_OK | MB_ICONERROR);
    else if (failure != StampRunFailure::NotFitted) AfxMessageBox(kMsgPageEditFailed, MB_OK | MB_ICONERROR);
    return;
  }
  m_bUndoAvailable = 0;
  m_pDoc->SetModifiedFlag();
  ReloadCurrentPage();
  if (m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->ResetItems();
}
