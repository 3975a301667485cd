#include "editor/viewtiff.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "docview/framewnd.h"
#include "docview/windowtitle.h"
#include "editor/kl5thumb.h"
#include "editor/kl5tiffdoc.h"
#include "editor/toolbarimages.h"
#include "editor/viewthumbnail.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/imgtypes.h"
#include "platform/madeitems.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "viewer/imgviewer.h"

namespace {
enum : int { kStrMono = 141, kStrGrey = 142, kStrColour = 143, kStrRedBlack = 144, kStrNotEditable = 1012 };
constexpr int kPresets[] = {10, 25, 50, 75, 100};

// The active view of the main frame, for the toolbar boxes that all page views share.
bool IsActiveView(const CView* view) {
  IMainFrame* main = IMainFrame::Get();
  return main && main->GetActiveView() == view;
}

// The toolbar shows the page view of the document the operator works in, also while another
// view of it (the thumbnail list, where a click on a cell turns the page) is the active one.
bool ToolbarShowsView(const CView* view) {
  IMainFrame* main = IMainFrame::Get();
  const CView* active = main ? main->GetActiveView() : nullptr;
  return active == view || (active && view->GetDocument() && active->GetDocument() == view->GetDocument());
}
}  // namespace

CViewTIFF::CViewTIFF(QWidget* parent) : CView(parent) {
  const CAppState& app = theAppState();
  m_thumbSize = QSize(app.m_thumbnailSize.cx, app.m_thumbnailSize.cy);
  m_nDisplayMode = app.m_nDisplayMode ? imaging::DISPLAY_MODE_FINE_LINE : imaging::DISPLAY_MODE_GRADATION;
  m_pArea = new QAbstractScrollArea(this);
  m_pArea->viewport()->installEventFilter(this);
  m_pArea->viewport()->setMouseTracking(true);
  m_pArea->viewport()->setAcceptDrops(true);
  m_pArea->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pArea);
  setFocusProxy(m_pArea);

  OnCommand(ID_ZOOM_FIT, [this] { SetZoom(0); });
  for (int i = 0; i < 5; ++i) OnCommand(ID_ZOOM_10 + i, [this, i] { SetZoom(kPresets[i]); });
  OnCommand(ID_ZOOM_RECT, [this] {
    m_rcZoomRect = QRect();
    m_bZoomRectMode = 1;
  });
  OnCommand(ID_ZOOM_IN, [this] { ZoomIn(); });
  OnUpdateCommand(ID_ZOOM_IN, [this](CCmdUI& ui) { ui.Enable(m_nZoom < 100); });
  OnCommand(ID_ZOOM_OUT, [this] { ZoomOut(); });
  OnUpdateCommand(ID_ZOOM_OUT, [this](CCmdUI& ui) { ui.Enable(HasScrollBar()); });
  auto pages = [this] { return m_pDoc ? int(m_pDoc->m_nPageCount) : 0; };
  auto current = [this] { return m_pDoc ? int(m_pDoc->m_nCurrentPage) : 0; };
  OnCommand(ID_PAGE_FIRST, [this] { GoToPage(1); });
  OnCommand(ID_PAGE_PREV, [this, current] { GoToPage(current() - 1); });
  OnCommand(ID_PAGE_NEXT, [this, current] { GoToPage(current() + 1); });
  OnCommand(ID_PAGE_LAST, [this, pages] { GoToPage(pages()); });
  auto back = [pages, current](CCmdUI& ui) { ui.Enable(pages() > 1 && current() > 1); };
  auto forward = [pages, current](CCmdUI& ui) { ui.Enable(pages() > 1 && current() < pages()); };
  OnUpdateCommand(ID_PAGE_FIRST, back);
  OnUpdateCommand(ID_PAGE_PREV, back);
  OnUpdateCommand(ID_PAGE_NEXT, forward);
  OnUpdateCommand(ID_PAGE_LAST, forward);
  OnUpdateCommand(ID_PAGE_BOX, [pages](CCmdUI& ui) { ui.Enable(pages() > 1); });
  OnUpdateCommand(ID_ZOOM_BOX, [](CCmdUI& ui) { ui.Enable(); });
  OnCommand(ID_DISPLAY_THIN_LINE, [this] {
    m_nDisplayMode = imaging::DISPLAY_MODE_FINE_LINE;
    m_pArea->viewport()->update();
  });
  OnCommand(ID_DISPLAY_GRADATION, [this] {
    m_nDisplayMode = imaging::DISPLAY_MODE_GRADATION;
    m_pArea->viewport()->update();
  });
  OnUpdateCommand(ID_DISPLAY_THIN_LINE, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_nDisplayMode == imaging::DISPLAY_MODE_FINE_LINE);
  });
  OnUpdateCommand(ID_DISPLAY_GRADATION, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_nDisplayMode == imaging::DISPLAY_MODE_GRADATION);
  });
  OnCommand(ID_SHOW_CLICKED_PAGE, [this] {
    CViewThumbnail* list = m_pDoc ? m_pDoc->m_pThumbnailView : nullptr;
    if (list && list->ClickedItem() >= 0) GoToPage(list->ClickedItem() + 1);
  });
  // Thumbnail sizes 64, 128 and 192.
  OnCommandRange(ID_THUMB_SIZE_SMALL, ID_THUMB_SIZE_LARGE, [this](int id) {
    const int size = 64 * (id - ID_THUMB_SIZE_SMALL + 1);
    if (CViewThumbnail* list = m_pDoc ? m_pDoc->m_pThumbnailView : nullptr) {
      list->SetThumbSize(size);
    } else {
      m_thumbSize = QSize(size, size);
      theAppState().m_thumbnailSize.cx = theAppState().m_thumbnailSize.cy = size;
    }
  });
  OnUpdateCommandRange(ID_THUMB_SIZE_SMALL, ID_THUMB_SIZE_LARGE, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_thumbSize.width() == 64 * (ui.m_nID - ID_THUMB_SIZE_SMALL + 1));
  });

  // Tools and edits.
  for (int tool : {TOOL_HAND, TOOL_RECT, TOOL_FREEHAND}) {
    OnCommand(ID_TOOL_HAND + tool, [this, tool] {
      m_nTool = tool;
      UpdateToolbar();
    });
    OnUpdateCommand(ID_TOOL_HAND + tool, [this, tool](CCmdUI& ui) {
      ui.Enable();
      ui.SetCheck(m_nTool == tool);
    });
  }
  OnCommand(ID_ROTATE_LEFT, [this] { RotateQuarter(270); });
  OnCommand(ID_ROTATE_RIGHT, [this] { RotateQuarter(90); });
  OnCommand(ID_ROTATE_180, [this] { RotateQuarter(180); });
  OnUpdateCommandRange(ID_ROTATE_LEFT, ID_ROTATE_180, [this](CCmdUI& ui) {
    const QSize page = PageSize();
    const bool huge = page.width() > 65500 || page.height() > 65500;
    ui.Enable(CanRotate() && !(huge && ui.m_nID != ID_ROTATE_180));
  });
  OnCommand(ID_AUTO_DESKEW_PAGE, [this] { AutoDeskew(); });
  OnCommand(ID_DESPECKLE, [this] {
    if (m_bBusy) return;
    m_bBusy = 1;
    Despeckle(m_nDespeckleLevelIndex + 1);
    m_bBusy = 0;
  });
  OnUpdateCommand(ID_AUTO_DESKEW_PAGE, [this](CCmdUI& ui) { ui.Enable(CanProcessBitonal()); });
  OnUpdateCommandRange(ID_DESPECKLE, ID_DESPECKLE_LEVEL, [this](CCmdUI& ui) { ui.Enable(CanProcessBitonal()); });
  OnCommand(ID_DESKEW_BY_LINE, [this] {
    m_nLineState = LINE_WAITING;
    m_rcLine = QLine();
  });
  OnCommand(ID_DESKEW_BY_ANGLE, [this] { OnDeskewByAngle(); });
  OnCommand(ID_MANUAL_DESKEW_MENU, [this] {
    if (const int id = ShowMenu(320, QCursor::pos())) RunCommand(id);
  });
  for (int id : {ID_MANUAL_DESKEW_MENU, ID_DESKEW_BY_LINE, ID_DESKEW_BY_ANGLE})
    OnUpdateCommand(id, [this](CCmdUI& ui) { ui.Enable(CanDeskewManually()); });
  OnCommand(ID_LINE_CANCEL, [this] {
    m_rcLine = QLine();
    m_nLineState = LINE_OFF;
    m_pArea->viewport()->update();
  });
  OnCommand(ID_LINE_EXECUTE, [this] { ExecuteDeskewLine(); });
  OnCommand(ID_HATCH, [this] { Hatch(); });
  OnUpdateCommand(ID_HATCH, [this](CCmdUI& ui) { ui.Enable(m_pDoc && m_pDoc->m_bEditable && HasSelection()); });
  OnCommandRange(ID_HATCH_FIRST, ID_HATCH_FIRST + 5, [this](int id) {
    if (m_pDoc) m_pDoc->m_nHatchPattern = id - ID_HATCH_FIRST;
    UpdateToolbar();
  });
  OnUpdateCommandRange(ID_HATCH_FIRST, ID_HATCH_FIRST + 5, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(m_pDoc && m_pDoc->m_nHatchPattern == ui.m_nID - ID_HATCH_FIRST);
  });
  const std::pair<int, int> colours[] = {{ID_STAMP_BLACK, 0}, {ID_STAMP_RED, 1}, {ID_STAMP_GREY, 2}};
  for (const auto& [id, colour] : colours) {
    OnCommand(id, [this, colour = colour] {
      if (m_pDoc) m_pDoc->m_nStampColor = colour;
      UpdateToolbar();
    });
    OnUpdateCommand(id, [this, colour = colour](CCmdUI& ui) {
      ui.Enable();
      ui.SetCheck(m_pDoc && m_pDoc->m_nStampColor == colour);
    });
  }
  OnCommand(ID_STAMP_PAGE, [this] { StampCurrentPage(); });
  OnCommand(ID_STAMP_ALL_PAGES, [this] { StampAllPages(); });
  auto editable = [this](CCmdUI& ui) { ui.Enable(m_pDoc && m_pDoc->m_bEditable); };
  OnUpdateCommand(ID_STAMP_PAGE, editable);
  OnUpdateCommand(ID_STAMP_ALL_PAGES, editable);
  OnUpdateCommand(ID_STAMP_SETTINGS, editable);
  OnCommand(ID_EDIT_UNDO_PAGE, [this] { OnEditUndo(); });
  OnUpdateCommand(ID_EDIT_UNDO_PAGE, [this](CCmdUI& ui) { ui.Enable(CanUndo()); });
  RegisterPrintCommands();
  RegisterPageCommands();
}

CViewTIFF::~CViewTIFF() {
  // what stays keeps its record: a later start removes it
  if (!m_strUndoFile.isEmpty()) (void)RemoveMade(m_strUndoFile);
  // what stays keeps its record: a later start removes it
  if (!m_strDocBackupFile.isEmpty()) (void)RemoveMade(m_strDocBackupFile);
  // A closed document has detached its views and may be gone already.
  if (GetDocument() && m_pDoc && m_pDoc->m_pPageView == this) m_pDoc->m_pPageView = nullptr;
}

void CViewTIFF::OnInitialUpdate() {
  m_pDoc = dynamic_cast<CKL5TIFFDoc*>(GetDocument());
  if (!m_pDoc) return;
  RegisterPopupMenu();
  m_pDoc->m_pPageView = this;
  // The toolbar's boxes are shared by every page view: the active one answers them.
  if (IMainFrame* main = IMainFrame::Get()) {
    if (auto* box = qobject_cast<QLineEdit*>(main->GetToolbarControl(ID_PAGE_BOX)))
      connect(box, &QLineEdit::returnPressed, this, [this, box] {
        if (!IsActiveView(this) || !m_pDoc) return;
        const int n = std::clamp(box->text().toInt(), 1, std::max<int>(1, m_pDoc->m_nPageCount));
        if (n == m_pDoc->m_nCurrentPage) box->setText(QString::number(n));
        else GoToPage(n);
      });
    if (auto* zoom = qobject_cast<QComboBox*>(main->GetToolbarControl(ID_ZOOM_BOX))) {
      auto apply = [this, zoom] {
        if (IsActiveView(this)) SetZoom(ParseZoomText(zoom->currentText()));
      };
      connect(zoom, qOverload<int>(&QComboBox::activated), this, apply);
      if (zoom->lineEdit()) connect(zoom->lineEdit(), &QLineEdit::returnPressed, this, apply);
    }
    if (auto* level = qobject_cast<QComboBox*>(main->GetToolbarControl(ID_DESPECKLE_LEVEL)))
      connect(level, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (IsActiveView(this)) m_nDespeckleLevelIndex = std::max(0, index);
      });
  }
  InitialLoad();
  m_nStartTimer = startTimer(1);
  m_nOutlineTimer = startTimer(500);
}

void CViewTIFF::InitialLoad() {
  if (m_pDoc->m_pProgress) m_pDoc->m_pProgress->OffsetPos(1);
  ReloadCurrentPage();
  if (m_pDoc->m_pProgress) m_pDoc->m_pProgress->OffsetPos(1);
  if (m_bLoadFailed) {
    // The document has said why the page cannot be shown; the window closes once that was read.
    m_bCloseOnStart = 1;
    return;
  }
  UpdateTitle();
  // The undo copy's name is drawn once, in the document's working folder.
  QTemporaryFile undo(QDir(m_pDoc->m_strWorkDir).filePath(QStringLiteral("qz2undoXXXXXX")));
  if (undo.open()) m_strUndoFile = undo.fileName() + QStringLiteral(".tif");
  m_nTool = TOOL_HAND;
  UpdateToolbar();
}

void CViewTIFF::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_nStartTimer) {
    killTimer(m_nStartTimer);
    m_nStartTimer = 0;
    // A document whose first page could not be shown closes once its message was read.
    if (m_bCloseOnStart) {
      if (QWidget* frame = window() != this ? parentWidget() : nullptr) {
        while (frame && !frame->inherits("QMdiSubWindow")) frame = frame->parentWidget();
        if (frame) frame->close();
      }
    }
    return;
  }
  if (event->timerId() == m_nOutlineTimer) {
    if (m_bZoomRectMode) return;
    m_nOutlinePhase = (m_nOutlinePhase + 1) % 8;
    if (!m_bButtonDown && HasSelection()) {
      // Only the outline moves: its area is repainted, the page around it comes from the tiles.
      QRegion outline;
      for (const auto& r : m_regions) {
        QRect bounds;
        if (r->kind == rgnRec::KIND_RECT) bounds = r->NormalizedRect();
        else if (const std::vector<QPoint> points = r->OutlinePoints(); !points.empty())
          bounds = QPolygon(QList<QPoint>(points.begin(), points.end())).boundingRect();
        const QRectF shown(QPointF(bounds.topLeft()) * m_dScale, QPointF(bounds.bottomRight() + QPoint(1, 1)) * m_dScale);
        const QRect area = shown.toAlignedRect().translated(PageOrigin());
        // The frame's edges, two pixels wide each way.
        outline += QRegion(area.adjusted(-2, -2, 2, 2)).subtracted(QRegion(area.adjusted(2, 2, -2, -2)));
        if (r->kind != rgnRec::KIND_RECT) outline += area.adjusted(-2, -2, 2, 2);
      }
      m_pArea->viewport()->update(outline);
    }
    return;
  }
  CView::timerEvent(event);
}

void CViewTIFF::LoadPage(int n) {
  if (!m_pDoc || n <= 0 || n > m_pDoc->m_nPageCount) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (n != m_pDoc->m_nCurrentPage) ClearSelection();
  m_pDoc->m_nCurrentPage = static_cast<uint16_t>(n);
  m_bLoadFailed = 0;
  if (!m_pDoc->LoadCurrentPage()) m_bLoadFailed = 1;
  m_renderer.SetPage(m_pDoc->m_bitmap.IsAllocated() ? &m_pDoc->m_bitmap : nullptr);
  if (!m_bLoadFailed) {
    UpdateScrollBars();
    UpdateToolbar();
    m_pDoc->UpdateAllViews(this);
    UpdateTitle();
  }
  QApplication::restoreOverrideCursor();
}

void CViewTIFF::ReloadCurrentPage() {
  if (!m_pDoc) return;
  LoadPage(m_pDoc->m_nCurrentPage);
  FitToWindow();
}

void CViewTIFF::ShowPage(int n) { GoToPage(n); }

void CViewTIFF::GoToPage(int n) {
  if (!m_pDoc || n < 1 || n > m_pDoc->m_nPageCount || n == m_pDoc->m_nCurrentPage) return;
  ClearSelection();
  LoadPage(n);
  FitToWindow();
}

QRect CViewTIFF::GetVisiblePageRect() const {
  if (m_dScale <= 0) return QRect();
  const QSize client = m_pArea->viewport()->size();
  const QPoint scroll(m_pArea->horizontalScrollBar()->value(), m_pArea->verticalScrollBar()->value());
  const QRectF shown(scroll.x() / m_dScale, scroll.y() / m_dScale, client.width() / m_dScale, client.height() / m_dScale);
  return shown.toAlignedRect().intersected(QRect(QPoint(0, 0), PageSize()));
}

QString CViewTIFF::FormatTitle(const QString& sourcePath, int width, int height, int dpi, const QString& kind,
                               int pages, bool editable) {
  dpi = imaging::ShownResolution(dpi);
  QString title = QFileInfo(sourcePath).fileName() +
                  QString::asprintf(" (%.1f x %.1fmm)@%ddpi ", width * 25.4 / dpi, height * 25.4 / dpi, dpi) + kind +
                  QString::asprintf(" %dpage", pages);
  if (!editable) title += LoadStringRes(kStrNotEditable);
  return title;
}

void CViewTIFF::UpdateTitle() {
  if (!m_pDoc) return;
  int kind = kStrColour;
  if (m_pDoc->m_nBitsPerPixel == 1) {
    kind = kStrMono;
  } else if (m_pDoc->m_nBitsPerPixel == 8) {
    kind = m_pDoc->m_bitmap.IsAllocated() && IsGrayPage(m_pDoc->m_bitmap) ? kStrGrey : kStrRedBlack;
  }
  m_pDoc->SetTitle(FormatTitle(m_pDoc->GetSourcePath(), m_pDoc->m_nWidth, m_pDoc->m_nHeight, m_pDoc->m_nResolution,
                               LoadStringRes(kind), m_pDoc->m_nPageCount, m_pDoc->m_bEditable != 0));
  SetLiteralWindowTitle(this, m_pDoc->GetTitle());
}

void CViewTIFF::UpdateToolbar() {
  if (!ToolbarShowsView(this) || !m_pDoc) return;
  IMainFrame* main = IMainFrame::Get();
  if (auto* box = qobject_cast<QLineEdit*>(main->GetToolbarControl(ID_PAGE_BOX)))
    box->setText(QString::number(m_pDoc->m_nCurrentPage));
  if (auto* zoom = qobject_cast<QComboBox*>(main->GetToolbarControl(ID_ZOOM_BOX))) {
    QSignalBlocker block(zoom);
    if (m_nZoom == 0) zoom->setCurrentIndex(0);
    else zoom->setEditText(QStringLiteral("%1%").arg(m_nZoom));
  }
  if (auto* level = qobject_cast<QComboBox*>(main->GetToolbarControl(ID_DESPECKLE_LEVEL))) {
    QSignalBlocker block(level);
    level->setCurrentIndex(m_nDespeckleLevelIndex);
  }
  // The two choice buttons show what their next click does.
  if (auto* hatch = qobject_cast<QAbstractButton*>(main->GetToolbarControl(ID_HATCH)))
    hatch->setIcon(QPixmap::fromImage(ToolbarImage(TOOLBAR_IMAGE_HATCH_FIRST + m_pDoc->m_nHatchPattern)));
  if (auto* stamp = qobject_cast<QAbstractButton*>(main->GetToolbarControl(ID_STAMP_PAGE)))
    stamp->setIcon(QPixmap::fromImage(ToolbarImage(TOOLBAR_IMAGE_STAMP_FIRST + m_pDoc->m_nStampColor)));
  main->UpdateCommandStates();
}

// ---- Zoom ----

QSize CViewTIFF::PageSize() const {
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return QSize(1, 1);
  return imaging::ShownPageSize(m_pDoc->m_bitmap);
}

QSize CViewTIFF::ScaledSize() const {
  const QSize page = PageSize();
  // Pages reach hundreds of thousands of pixels: the product is taken in double.
  return QSize(std::max(1, static_cast<int>(page.width() * m_dScale)),
               std::max(1, static_cast<int>(page.height() * m_dScale)));
}

void CViewTIFF::UpdateScrollBars() {
  const QSize page = PageSize();
  const QSize client = m_pArea->viewport()->size();
  if (m_nZoom == 0) {
    m_dScale = std::min(double(client.width()) / page.width(), double(client.height()) / page.height());
    if (m_dScale <= 0) m_dScale = 1.0;
  } else {
    m_dScale = m_nZoom / 100.0;
  }
  const QSize scaled = ScaledSize();
  QScrollBar* h = m_pArea->horizontalScrollBar();
  QScrollBar* v = m_pArea->verticalScrollBar();
  h->setRange(0, std::max(0, scaled.width() - client.width()));
  v->setRange(0, std::max(0, scaled.height() - client.height()));
  // Page step a tenth of the scaled page, line step a tenth of that.
  h->setPageStep(std::max(1, scaled.width() / 10));
  v->setPageStep(std::max(1, scaled.height() / 10));
  h->setSingleStep(std::max(1, scaled.width() / 100));
  v->setSingleStep(std::max(1, scaled.height() / 100));
  m_pArea->viewport()->update();
}

bool CViewTIFF::HasScrollBar() const {
  return m_pArea->horizontalScrollBar()->maximum() > 0 || m_pArea->verticalScrollBar()->maximum() > 0;
}

QPoint CViewTIFF::PageOrigin() const {
  return QPoint(-m_pArea->horizontalScrollBar()->value(), -m_pArea->verticalScrollBar()->value());
}

QPoint CViewTIFF::ClientToPage(const QPoint& point) const {
  const double s = m_dScale > 0 ? m_dScale : 1.0;
  const QPoint p = point - PageOrigin();
  return QPoint(static_cast<int>(std::floor(p.x() / s)), static_cast<int>(std::floor(p.y() / s)));
}

void CViewTIFF::ApplyZoom() {
  // The point of the page in the middle of the window stays there.
  const QSize client = m_pArea->viewport()->size();
  const double oldScale = m_dScale > 0 ? m_dScale : 1.0;
  const QPointF centre((m_pArea->horizontalScrollBar()->value() + client.width() / 2.0) / oldScale,
                       (m_pArea->verticalScrollBar()->value() + client.height() / 2.0) / oldScale);
  UpdateScrollBars();
  m_pArea->horizontalScrollBar()->setValue(static_cast<int>(centre.x() * m_dScale - client.width() / 2.0));
  m_pArea->verticalScrollBar()->setValue(static_cast<int>(centre.y() * m_dScale - client.height() / 2.0));
}

void CViewTIFF::FitToWindow() {
  m_nZoom = 0;
  UpdateScrollBars();
  UpdateToolbar();
  if (m_pDoc && m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->RefreshVisibleArea();
}

void CViewTIFF::SetZoom(int zoom) {
  m_nZoom = static_cast<int16_t>(std::clamp(zoom, 0, 100));
  if (m_nZoom == 0) {
    FitToWindow();
    return;
  }
  ApplyZoom();
  // A zoom at which the whole page fits is shown as the fit view.
  if (!HasScrollBar()) FitToWindow();
  UpdateToolbar();
  if (m_pDoc && m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->RefreshVisibleArea();
}

void CViewTIFF::ZoomIn() {
  if (m_nZoom >= 100) return;
  if (m_nZoom > 0) {
    SetZoom(std::min(100, m_nZoom + 5));
    return;
  }
  // From the fit view: the first 5 % step that needs a scroll bar.
  for (int z = 5; z <= 95; z += 5) {
    m_nZoom = static_cast<int16_t>(z);
    ApplyZoom();
    if (HasScrollBar()) {
      SetZoom(z);
      return;
    }
  }
  SetZoom(100);
}

void CViewTIFF::ZoomOut() {
  if (m_nZoom <= 0) return;
  if (m_nZoom < 6) {
    FitToWindow();
    return;
  }
  SetZoom(m_nZoom - 5);
}

void CViewTIFF::ZoomToRect(const QRect& pageRect) {
  const QRect r = pageRect.normalized();
  if (std::max(r.width(), r.height()) * m_dScale <= 9) {
    ZoomIn();
    return;
  }
  const QSize client = m_pArea->viewport()->size();
  const double scale = std::min({double(client.width() + 1) / r.width(), double(client.height() + 1) / r.height(), 1.0});
  m_nZoom = static_cast<int16_t>(std::max(1, static_cast<int>(scale * 100)));
  UpdateScrollBars();
  const QPointF centre = QRectF(r).center();
  m_pArea->horizontalScrollBar()->setValue(static_cast<int>(centre.x() * m_dScale - client.width() / 2.0));
  m_pArea->verticalScrollBar()->setValue(static_cast<int>(centre.y() * m_dScale - client.height() / 2.0));
  UpdateToolbar();
  if (m_pDoc && m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->RefreshVisibleArea();
}

int CViewTIFF::ParseZoomText(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i].isDigit()) ++i;
  bool ok = false;
  const int value = text.left(std::min<qsizetype>(i, 4)).toInt(&ok);
  if (!ok) return i > 0 ? 100 : 0;
  return std::clamp(value, 0, 100);
}

// ---- Events ----

void CViewTIFF::PaintViewport(QPaintEvent* event) {
  QPainter painter(m_pArea->viewport());
  const QRect clip = event->rect();
  painter.fillRect(clip, CKL5Thumb::kBackground);
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  const int flags = imaging::DisplayFlagsOf(m_nDisplayMode, theAppState().m_bDisplayHighRes != 0);
  m_renderer.Paint(painter, ScaledSize(), PageOrigin(), clip, flags, m_pArea->viewport()->devicePixelRatioF());
  DrawSelectionOutline(painter);
  if (CImgViewer::DeskewLineShown(m_rcLine)) {
    painter.setPen(QPen(QColor(255, 0, 0), 1));
    painter.drawLine(QPointF(m_rcLine.p1()) * m_dScale + PageOrigin(), QPointF(m_rcLine.p2()) * m_dScale + PageOrigin());
  }
  if (m_bZoomRectMode && m_bButtonDown && !m_rcZoomRect.isNull()) {
    const QRectF band(QPointF(m_rcZoomRect.topLeft()) * m_dScale, QPointF(m_rcZoomRect.bottomRight()) * m_dScale);
    DrawTrackerRect(painter, band.toRect().normalized().translated(PageOrigin()));
  }
}

void CViewTIFF::OnContextMenu(const QPoint& globalPos) {
  const int id = ShowMenu(316, globalPos);
  IMainFrame* main = IMainFrame::Get();
  if (id && !(main && main->GetActiveView() == this && main->ExecuteCommand(id))) RouteCommand({this, m_pDoc}, id);
}

void CViewTIFF::contextMenuEvent(QContextMenuEvent* event) {
  // The Menu key or Shift+F10 on the page (the mouse asks through the window's inside).
  if (event->reason() != QContextMenuEvent::Keyboard) return CView::contextMenuEvent(event);
  event->accept();
  OnContextMenu(m_pArea->viewport()->mapToGlobal(KeyboardMenuPoint()));
}

QPoint CViewTIFF::KeyboardMenuPoint() const {
  // Over the selection where part of it is in sight, else in the middle of the window.
  const QRect client = m_pArea->viewport()->rect();
  QRect selection;
  for (const auto& r : m_regions) {
    if (r->kind == rgnRec::KIND_RECT) selection |= r->NormalizedRect();
    else if (const std::vector<QPoint> points = r->OutlinePoints(); !points.empty())
      selection |= QPolygon(QList<QPoint>(points.begin(), points.end())).boundingRect();
  }
  if (!selection.isEmpty()) {
    const QRectF shown(QPointF(selection.topLeft()) * m_dScale, QPointF(selection.bottomRight() + QPoint(1, 1)) * m_dScale);
    const QRect inSight = shown.toAlignedRect().translated(PageOrigin()) & client;
    if (!inSight.isEmpty()) return inSight.center();
  }
  return client.center();
}

bool CViewTIFF::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pArea->viewport()) {
    switch (event->type()) {
      case QEvent::Paint:
        PaintViewport(static_cast<QPaintEvent*>(event));
        return true;
      case QEvent::Resize:
        UpdateScrollBars();
        return false;
      case QEvent::MouseButtonPress:
        MousePress(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseMove:
        MouseMove(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::MouseButtonRelease:
        MouseRelease(static_cast<QMouseEvent*>(event));
        return true;
      case QEvent::ContextMenu:
        OnContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (OnDragOver(drag->mimeData())) {
          drag->setDropAction(Qt::CopyAction);
          drag->accept();
        } else {
          drag->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        OnDrop(drop->mimeData());
        return true;
      }
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        if (wheel->modifiers() & Qt::ControlModifier) {
          if (delta > 0) SetZoom(std::min(100, m_nZoom + 5));
          else if (delta < 0) SetZoom(std::max(1, m_nZoom - 5));
          return true;
        }
        if (m_nZoom == 0) return true;
        QScrollBar* bar = (wheel->modifiers() & Qt::ShiftModifier) ? m_pArea->horizontalScrollBar()
                                                                    : m_pArea->verticalScrollBar();
        if (bar->maximum() > 0) bar->setValue(bar->value() - delta);
        if (m_pDoc && m_pDoc->m_pThumbnailView) m_pDoc->m_pThumbnailView->RefreshVisibleArea();
        return true;
      }
      default:
        break;
    }
  }
  if (watched == m_pArea && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && m_pDoc) {
    auto* key = static_cast<QKeyEvent*>(event);
    UpdateCursor(key->modifiers());
    if (event->type() == QEvent::KeyRelease) return CView::eventFilter(watched, event);
    switch (key->key()) {
      case Qt::Key_Up: GoToPage(m_pDoc->m_nCurrentPage - 1); return true;
      case Qt::Key_Down: GoToPage(m_pDoc->m_nCurrentPage + 1); return true;
      case Qt::Key_A: SelectWholePage(); return true;
      case Qt::Key_Backspace:
      case Qt::Key_Delete:
        if (IMainFrame* main = IMainFrame::Get()) main->ExecuteCommand(ID_DELETE_SELECTION);
        return true;
      case Qt::Key_Plus:
        if (key->modifiers() & Qt::KeypadModifier) { ZoomIn(); return true; }
        break;
      case Qt::Key_Minus:
        if (key->modifiers() & Qt::KeypadModifier) { ZoomOut(); return true; }
        break;
      default: break;
    }
  }
  return CView::eventFilter(watched, event);
}
