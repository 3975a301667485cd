#include "viewer/thumbnailview.h"

#include <QContextMenuEvent>

#include "controls/readablecolor.h"
#include "settings/appstate.h"
#include "viewer/imagefileview.h"
#include "viewer/thumb.h"
#include "viewer/viewercommands.h"
#include "viewer/viewerresources.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

namespace {
constexpr int kLeft = 16;
constexpr int kTop = 24;
constexpr int kGap = 40;
}  // namespace

CThumbnailView::CThumbnailView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName(QStringLiteral("315"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setAcceptDrops(false);
}

CThumbnailView::~CThumbnailView() {
  m_bClosing = true;
  m_bReady = false;
  DeleteItems();
}

int CThumbnailView::ContentHeight() const { return (m_nThumbHeight + kGap) * ItemCount() + kTop; }

QRect CThumbnailView::CellRect(int index) const {
  return QRect(kLeft, kTop + index * (m_nThumbHeight + kGap) - verticalScrollBar()->value(), m_nThumbWidth, m_nThumbHeight);
}

bool CThumbnailView::IsItemVisible(int index) const { return CellRect(index).intersects(viewport()->rect()); }

int CThumbnailView::CellCount() const {
  int n = 0;
  for (const auto& item : m_items) n += item->cell != nullptr;
  return n;
}

void CThumbnailView::DeleteItems() {
  for (int i = 0; i < ItemCount(); ++i) DestroyCell(i);
  m_items.clear();
}

void CThumbnailView::SetThumbSize(int width, int height) {
  m_bClosing = true;
  m_nThumbWidth = width;
  m_nThumbHeight = height;
  for (int i = 0; i < ItemCount(); ++i) DestroyCell(i);
  m_nPrevRows = -1;
  RecalcLayout();
  m_bClosing = false;
  m_bReady = true;
  LoadVisibleThumbs();
  viewport()->update();
}

void CThumbnailView::Rebuild() {
  DeleteItems();
  const int pages = m_pView ? m_pView->PageCount() : 0;
  const int current = m_pView ? m_pView->CurrentPage() : 0;
  for (int i = 0; i < pages; ++i) {
    auto item = std::make_unique<CThumbInfoRec>();
    item->filePath = m_pView->FilePath();
    item->pageIndex = i;
    item->current = current == 0 ? 1 : (i == current - 1);
    m_items.push_back(std::move(item));
  }
  m_nPrevRows = -1;
  RecalcLayout();
  for (int i = 0; i < ItemCount(); ++i) CreateCell(i);
  LoadVisibleThumbs();
  viewport()->update();
}

void CThumbnailView::ReloadItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  m_items[index]->loaded = 0;
  if (m_items[index]->cell) LoadThumb(index);
}

void CThumbnailView::CreateCell(int index) {
  CThumbInfoRec& item = *m_items[index];
  if (item.cell || !IsItemVisible(index)) return;
  item.cell = new CThumb(this, kFirstCellId + index, m_pView ? m_pView->HostKind() : 0, viewport());
  item.cell->resize(m_nThumbWidth, m_nThumbHeight);
  item.cell->hide();
  PlaceCell(index);
}

void CThumbnailView::PlaceCell(int index) {
  if (!IsItemVisible(index)) return;
  CThumbInfoRec& item = *m_items[index];
  if (!item.cell) {
    CreateCell(index);
    return;
  }
  item.cell->setGeometry(CellRect(index));
  item.cell->show();
}

void CThumbnailView::DestroyCell(int index) {
  CThumbInfoRec& item = *m_items[index];
  delete item.cell;
  item.cell = nullptr;
  item.loaded = item.placed = item.spare = 0;
}

void CThumbnailView::RecalcLayout() {
  m_nRows = ItemCount();
  m_nColumns = 1;
  QScrollBar* bar = verticalScrollBar();
  bar->setRange(0, std::max(0, ContentHeight() - viewport()->height()));
  bar->setPageStep(m_nThumbHeight + kGap);
  bar->setSingleStep(m_nThumbHeight + kGap);
  if (m_nRows != m_nPrevRows || m_nColumns != m_nPrevColumns)
    for (auto& item : m_items) item->placed = 0;
  m_nPrevRows = m_nRows;
  m_nPrevColumns = m_nColumns;
  // Cells out of view are given up; the ones in view are placed (and made when missing).
  for (int i = 0; i < ItemCount(); ++i) {
    if (!IsItemVisible(i)) {
      if (m_items[i]->cell) DestroyCell(i);
      continue;
    }
    if (!m_items[i]->placed || !m_items[i]->cell) {
      PlaceCell(i);
      m_items[i]->placed = 1;
    } else {
      m_items[i]->cell->move(CellRect(i).topLeft());
    }
  }
  m_bOverflow = viewport()->height() < ContentHeight();
}

void CThumbnailView::LoadThumb(int index) {
  CThumbInfoRec& item = *m_items[index];
  if (!item.cell) CreateCell(index);
  if (!item.cell) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  item.cell->BuildThumbFile(item.filePath, item.pageIndex + 1);
  QGuiApplication::restoreOverrideCursor();
  item.loaded = 1;
}

bool CThumbnailView::LoadNextVisible() {
  if (m_bClosing || m_bStopped || !m_bReady) return false;
  if (QApplication::mouseButtons() & Qt::LeftButton) return false;
  if (m_bRedrawRequest) {
    m_bRedrawRequest = false;
    return false;
  }
  for (int i = 0; i < ItemCount(); ++i)
    if (!m_items[i]->loaded && IsItemVisible(i)) {
      LoadThumb(i);
      return true;
    }
  return false;
}

void CThumbnailView::LoadVisibleThumbs() {
  if (m_bLoadScheduled) return;
  m_bLoadScheduled = true;
  // One thumbnail per turn of the event loop: input in between is served first.
  QTimer::singleShot(0, this, [this] {
    m_bLoadScheduled = false;
    if (LoadNextVisible()) LoadVisibleThumbs();
  });
}

void CThumbnailView::LoadVisibleThumbsNow() {
  while (LoadNextVisible()) {
  }
}

void CThumbnailView::SetStopped(bool stopped) {
  m_bStopped = stopped;
  if (!stopped) LoadVisibleThumbs();
}

void CThumbnailView::RedrawCurrentThumb() {
  if (!m_bReady || !m_pView) return;
  const int n = std::min(m_pView->PageCount(), ItemCount());
  for (int i = 0; i < n; ++i) {
    if (!m_items[i]->current) continue;
    if (IsItemVisible(i)) {
      if (!m_items[i]->cell) CreateCell(i);
      m_bRedrawRequest = true;
      if (m_items[i]->cell) m_items[i]->cell->update();
    }
    break;
  }
}

void CThumbnailView::RotateCurrentThumb(int degrees) {
  if (!m_pView) return;
  const int n = m_pView->CurrentPage();
  if (n >= 1 && n <= ItemCount() && m_items[n - 1]->cell) m_items[n - 1]->cell->RotateThumb(degrees);
}

void CThumbnailView::SetCurrentItem(int index) {
  if (index < 0 || index >= ItemCount()) return;
  for (auto& item : m_items)
    if (item->current) {
      item->current = 0;
      if (item->cell) item->cell->update();
      break;
    }
  m_items[index]->current = 1;
  viewport()->update();
  if (m_pView) m_pView->GoToPage(index + 1);
}

void CThumbnailView::ScrollToCurrent() {
  if (!m_bOverflow || !m_pView) return;
  verticalScrollBar()->setValue((m_pView->CurrentPage() - 1) * (m_nThumbHeight + kGap) - m_nThumbHeight - kTop);
}

void CThumbnailView::OnViewUpdate() {
  if (!m_pView || m_items.empty()) return;
  const int index = m_pView->CurrentPage() - 1;
  if (index >= 0 && index < ItemCount() && !m_items[index]->current) {
    for (auto& item : m_items) item->current = 0;
    m_items[index]->current = 1;
  }
  ScrollToCurrent();
  viewport()->update();
  for (auto& item : m_items)
    if (item->cell) item->cell->update();
}

void CThumbnailView::OnHighResThumbs() {
  CAppState& app = theAppState();
  const int kind = m_pView ? m_pView->HostKind() : 0;
  if (kind == 1) app.m_bDisplayHighResFileRenameThumb = !app.m_bDisplayHighResFileRenameThumb;
  else if (kind == 2) app.m_bDisplayHighResCheckoutThumb = !app.m_bDisplayHighResCheckoutThumb;
  else return;
  SetThumbSize(m_nThumbWidth, m_nThumbHeight);
}

bool CThumbnailView::OnCommand(int id) {
  switch (id) {
    case ID_THUMB_SHOWPAGE: SetCurrentItem(m_nClickedId - kFirstCellId); return true;
    case ID_THUMB_SMALL: SetThumbSize(64, 64); return true;
    case ID_THUMB_MEDIUM: SetThumbSize(128, 128); return true;
    case ID_THUMB_LARGE: SetThumbSize(192, 192); return true;
    case ID_THUMB_HIGHRES: OnHighResThumbs(); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- painting and scrolling

void CThumbnailView::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  const QColor face = palette().color(QPalette::Button);
  p.fillRect(event->rect(), face);
  // Page numbers and frames are black on the face, and white on a dark scheme's face.
  const QColor ink = SchemeTextColor(palette(), Qt::black, face);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9.6);
  p.setFont(font);
  for (int i = 0; i < ItemCount(); ++i) {
    const QRect cell = CellRect(i);
    if (!cell.intersects(viewport()->rect())) continue;
    p.setPen(ink);
    p.setBrush(Qt::NoBrush);
    p.drawRect(cell.adjusted(-2, -2, 1, 1));
    const QRect etched = cell.adjusted(-12, -12, 12, 12);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(etched.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(etched.adjusted(1, 1, 0, 0));
    p.setPen(ink);
    p.drawText(QRect(cell.left() + 2, cell.top() - 20, cell.width() - 2, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QString::number(i + 1));
    if (m_items[i]->current) p.drawRect(cell.adjusted(-3, -3, 2, 2));
  }
  if (!m_bClosing) LoadVisibleThumbs();
}

void CThumbnailView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  RecalcLayout();
  LoadVisibleThumbs();
}

void CThumbnailView::scrollContentsBy(int, int) {
  RecalcLayout();
  LoadVisibleThumbs();
  viewport()->update();
}

void CThumbnailView::wheelEvent(QWheelEvent* event) {
  // Shift turns the wheel to the horizontal bar; the strip has none, so a Shift turn moves nothing
  // rather than falling back to the vertical bar.
  const bool horizontal = event->modifiers() & Qt::ShiftModifier;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const Qt::ScrollBarPolicy policy = horizontal ? horizontalScrollBarPolicy() : verticalScrollBarPolicy();
  event->accept();
  if (policy == Qt::ScrollBarAlwaysOff || bar->maximum() == bar->minimum()) return;
  // Some platforms hand a Shift turn over as a horizontal one.
  const int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
  const int lines = QApplication::wheelScrollLines();
  int distance;
  if (lines < 0) {
    distance = delta > 0 ? -bar->pageStep() : bar->pageStep();
  } else {
    distance = static_cast<int>(int64_t(-delta) * lines / 120) * bar->singleStep();
    distance = std::min(distance, bar->pageStep());
  }
  bar->setValue(bar->value() + distance);
}

// ---------------------------------------------------------------- the cells' mouse

void CThumbnailView::OnThumbPaint(int cellId, QPainter& painter) {
  const int index = IndexOf(cellId);
  if (index < 0 || index >= ItemCount() || !m_items[index]->current || !m_pView) return;
  CThumb* cell = m_items[index]->cell;
  if (!cell) return;
  QRect visible;
  m_pView->GetVisibleArea(&visible);
  const QRect frame = cell->MapImageRectToCell(visible);
  m_items[index]->frame = frame;
  painter.save();
  painter.setPen(QPen(QColor(255, 0, 0), 2, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame);
  painter.restore();
}

void CThumbnailView::OnThumbLButtonDown(int cellId, const QPoint& point, Qt::KeyboardModifiers mods) {
  const int index = IndexOf(cellId);
  if (index < 0 || index >= ItemCount()) return;
  m_nClickedId = cellId;
  if (!m_items[index]->current) {
    SetCurrentItem(index);
    return;
  }
  m_nMouseState = 0;
  m_ptLast = point;
  if (m_items[index]->frame.contains(point) && m_pView && m_pView->Zoom() != 0) {
    m_nMouseState = 1;
    if (m_items[index]->cell) m_items[index]->cell->setCursor(ViewerCursor(317));
  } else {
    m_nMouseState = 2;
    if (m_items[index]->cell) m_items[index]->cell->setCursor(Qt::ArrowCursor);
  }
  (void)mods;
}

void CThumbnailView::OnThumbMouseMove(int cellId, const QPoint& point) {
  const int index = IndexOf(cellId);
  if (index < 0 || index >= ItemCount()) return;
  CThumb* cell = m_items[index]->cell;
  if (m_nMouseState == 1 && cell) {
    const QPoint delta = m_ptLast - point;
    DragFrameScroll(cell->DrawnRect(), delta);
    cell->repaint();
    m_ptLast = point;
  } else if (m_nMouseState == 0 && cell) {
    cell->setCursor(m_items[index]->current && m_items[index]->frame.contains(point) ? ViewerCursor(318)
                                                                                    : QCursor(Qt::ArrowCursor));
  }
}

void CThumbnailView::OnThumbLButtonUp(int cellId, const QPoint& point) {
  m_nMouseState = 0;
  m_ptLast = point;
  m_nClickedId = cellId;
  const int index = IndexOf(cellId);
  if (index >= 0 && index < ItemCount() && m_items[index]->cell)
    m_items[index]->cell->setCursor(m_items[index]->frame.contains(point) ? ViewerCursor(318) : QCursor(Qt::ArrowCursor));
}

void CThumbnailView::DragFrameScroll(const QRect& drawn, const QPoint& delta) {
  if (!m_pView || drawn.isEmpty()) return;
  CImgViewer* canvas = m_pView->Canvas();
  const int percent = canvas->ZoomPercent();
  if (percent == 0) return;
  const QSize shown = canvas->GetDisplayedSize();
  const int sw = static_cast<int>(double(percent) * shown.width() / 100);
  const int sh = static_cast<int>(double(percent) * shown.height() / 100);
  const int dx = static_cast<int>(double(sw) / drawn.width() * delta.x() + 0.5);
  const int dy = static_cast<int>(double(sh) / drawn.height() * delta.y() + 0.5);
  canvas->ScrollTo(canvas->HorzPos() - dx, canvas->VertPos() - dy);
}

void CThumbnailView::contextMenuEvent(QContextMenuEvent* event) {
  // The mouse asks on a cell's right button; this is the Menu key or Shift+F10: the current
  // page's menu, over its cell.
  if (event->reason() != QContextMenuEvent::Keyboard || m_items.empty()) return event->ignore();
  event->accept();
  int index = 0;
  for (int i = 0; i < ItemCount(); ++i)
    if (m_items[i]->current) index = i;
  const QRect cell = CellRect(index) & viewport()->rect();
  OnThumbRButtonUp(kFirstCellId + index, viewport()->mapToGlobal(cell.isEmpty() ? viewport()->rect().center() : cell.center()));
}

void CThumbnailView::OnThumbRButtonUp(int cellId, const QPoint& globalPoint) {
  m_nClickedId = cellId;
  QMenu* menu = ViewerMenu(318, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (QAction* a = FindMenuCommand(menu, m_nThumbWidth == 64 ? ID_THUMB_SMALL : m_nThumbWidth == 192 ? ID_THUMB_LARGE : ID_THUMB_MEDIUM))
    a->setChecked(true);
  const int kind = m_pView ? m_pView->HostKind() : 0;
  const CAppState& app = theAppState();
  if (QAction* a = FindMenuCommand(menu, ID_THUMB_HIGHRES))
    a->setChecked((kind == 1 && app.m_bDisplayHighResFileRenameThumb) || (kind == 2 && app.m_bDisplayHighResCheckoutThumb));
  connect(menu, &QMenu::triggered, this, [this](QAction* a) { OnCommand(a->data().toInt()); });
  menu->popup(globalPoint);
}
