#include "editor/viewthumbnail.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtWidgets/qdrawutil.h>
#include <algorithm>
#include <atomic>
#include <unistd.h>

#include "controls/contextmenus.h"
#include "controls/readablecolor.h"
#include "docview/framewnd.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewtiff.h"
#include "imagefiles/imaging/pagerender.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/saveformat.h"
#include "viewer/viewerresources.h"

namespace {
enum : int { kLoaderFirstMs = 10, kLoaderMs = 200, kDragScrollMs = 100, kDragScrollZone = 16 };
// Commands of the list's own rules while it is the active view.
enum : int {
  kCmdAddPage = 32807,
  kCmdSwapPage = 32809,
  kCmdCut = 57634,
  kCmdCopy = 57635,
  kCmdPaste = 57637,
  kCmdPrint = 57607,
  kCmdPrintPreview = 57609,
};

CViewThumbnail::DragRunner& Runner() {
  static CViewThumbnail::DragRunner runner;
  return runner;
}

uint64_t NextListId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}
}  // namespace

void CViewThumbnail::SetDragRunnerForTests(DragRunner runner) { Runner() = std::move(runner); }

CViewThumbnail::CViewThumbnail(QWidget* parent) : CView(parent), m_nListId(NextListId()) {
  const CAppState& app = theAppState();
  m_thumbSize = QSize(app.m_thumbnailSize.cx, app.m_thumbnailSize.cy);
  m_pArea = new QAbstractScrollArea(this);
  m_pArea->setObjectName(QStringLiteral("315"));
  m_pArea->setFrameShape(QFrame::NoFrame);
  m_pArea->setFocusPolicy(Qt::StrongFocus);
  m_pArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_pArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QWidget* viewport = m_pArea->viewport();
  viewport->setAcceptDrops(true);
  // Painted whole in every paint; the background is not erased first.
  viewport->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport->installEventFilter(this);
  m_pArea->installEventFilter(this);
  connect(m_pArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    PlaceExistingWindows();
    m_pArea->viewport()->update();
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pArea);
  m_loader.setSingleShot(true);
  connect(&m_loader, &QTimer::timeout, this, [this] { LoaderTick(); });
  m_dragScroll.setInterval(kDragScrollMs);
  connect(&m_dragScroll, &QTimer::timeout, this, [this] { DragAutoScroll(); });
}

CViewThumbnail::~CViewThumbnail() {
  StopLoader();
  DestroyWindows();
  for (CKL5Thumb* cell : m_retired) delete cell;
  // A closed document has detached its views and may be gone already.
  if (GetDocument() && m_pDoc && m_pDoc->m_pThumbnailView == this) m_pDoc->m_pThumbnailView = nullptr;
}

CViewTIFF* CViewThumbnail::PageView() const { return GetDocument() && m_pDoc ? m_pDoc->m_pPageView : nullptr; }

void CViewThumbnail::OnInitialUpdate() {
  m_pDoc = dynamic_cast<CKL5TIFFDoc*>(GetDocument());
  if (!m_pDoc) return;
  m_pDoc->m_pThumbnailView = this;
  if (CViewTIFF* view = PageView()) m_thumbSize = view->m_thumbSize;
  ResetItems();
}

void CViewThumbnail::OnUpdate(CView*) {
  if (!m_pDoc) return;
  const int current = m_pDoc->m_nCurrentPage - 1;
  for (int i = 0; i < GetItemCount(); ++i) m_items[i].bSelected = i == current;
  MarkCurrent(current);
  if (current >= 0 && current < GetItemCount()) m_nAnchor = current;
  ScrollToCurrent();
  m_pArea->viewport()->update();
}

// ---- Items and windows ----

CThumbLayout CViewThumbnail::Layout() const {
  CThumbLayout layout;
  layout.cell = m_thumbSize;
  layout.count = GetItemCount();
  return layout;
}

int CViewThumbnail::ItemOf(int id) const {
  const int i = id - CKL5Thumb::kFirstCellId;
  return i >= 0 && i < GetItemCount() ? i : -1;
}

CKL5Thumb* CViewThumbnail::Cell(int index) const {
  return index >= 0 && index < GetItemCount() ? m_items[index].pThumb : nullptr;
}

int CViewThumbnail::CurrentItem() const {
  for (int i = 0; i < GetItemCount(); ++i)
    if (m_items[i].bCurrent) return i;
  return -1;
}

int CViewThumbnail::ClickedItem() const { return ItemOf(m_nClickedId); }

bool CViewThumbnail::IsSelected(int index) const {
  return index >= 0 && index < GetItemCount() && m_items[index].bSelected;
}

QRect CViewThumbnail::CellViewportRect(int i) const {
  return Layout().CellRect(i).translated(0, -m_pArea->verticalScrollBar()->value());
}

bool CViewThumbnail::IsCellVisible(int i) const {
  return Layout().IsCellVisible(i, m_pArea->verticalScrollBar()->value(), m_pArea->viewport()->height());
}

void CViewThumbnail::DropWindow(thumbInfoRec& item) {
  if (item.pThumb) {
    if (m_bInPageDrag) {
      item.pThumb->hide();
      m_retired.push_back(item.pThumb);
    } else {
      delete item.pThumb;
    }
  }
  item.pThumb = nullptr;
  item.bLoaded = item.bPlaced = 0;
}

void CViewThumbnail::DestroyWindows() {
  for (thumbInfoRec& item : m_items) DropWindow(item);
}

void CViewThumbnail::ResetItems() {
  StopLoader();
  DestroyWindows();
  m_items.clear();
  ++m_nGeneration;
  const int pages = m_pDoc ? m_pDoc->m_nPageCount : 0;
  const int current = m_pDoc ? m_pDoc->m_nCurrentPage - 1 : -1;
  m_items.resize(pages);
  for (int i = 0; i < pages; ++i) {
    m_items[i].nIndex = i;
    m_items[i].strPath = m_pDoc->m_strWorkFile;
    m_items[i].bCurrent = i == current;
  }
  m_nAnchor = std::clamp(m_nAnchor, 0, std::max(0, pages - 1));
  Relayout();
  m_pArea->viewport()->update();
  RestartLoader();
}

void CViewThumbnail::Relayout() {
  const CThumbLayout layout = Layout();
  QScrollBar* bar = m_pArea->verticalScrollBar();
  const int client = m_pArea->viewport()->height();
  bar->setRange(0, std::max(0, layout.TotalHeight() - client));
  bar->setSingleStep(layout.Step());
  bar->setPageStep(layout.Step());
  if (layout.count != m_nLastRows) {
    for (thumbInfoRec& item : m_items) item.bPlaced = 0;
    m_nLastRows = layout.count;
  }
  for (int i = 0; i < GetItemCount(); ++i) {
    if (m_items[i].bPlaced) continue;
    if (IsCellVisible(i)) PlaceThumbWindow(i);
    m_items[i].bPlaced = 1;
  }
  PlaceExistingWindows();
  m_bScrollable = client < layout.TotalHeight();
}

void CViewThumbnail::CreateThumbWindow(int i) {
  thumbInfoRec& item = m_items[i];
  if (item.pThumb || !IsCellVisible(i)) return;
  auto* cell = new CKL5Thumb(this, m_pArea->viewport());
  cell->m_nId = CKL5Thumb::kFirstCellId + i;
  cell->setObjectName(QString::number(cell->m_nId));
  cell->resize(m_thumbSize);
  item.pThumb = cell;
  PlaceThumbWindow(i);
}

void CViewThumbnail::PlaceThumbWindow(int i) {
  if (!IsCellVisible(i)) return;
  if (!m_items[i].pThumb) return CreateThumbWindow(i);
  m_items[i].pThumb->setGeometry(CellViewportRect(i));
  m_items[i].pThumb->show();
}

void CViewThumbnail::PlaceExistingWindows() {
  for (int i = 0; i < GetItemCount(); ++i)
    if (m_items[i].pThumb) m_items[i].pThumb->setGeometry(CellViewportRect(i));
}

void CViewThumbnail::LoadItem() {
  if (!m_pDoc || !m_pDoc->m_bShowThumbnails || m_nWorkIndex < 0 || m_nWorkIndex >= GetItemCount()) return;
  thumbInfoRec& item = m_items[m_nWorkIndex];
  if (!item.pThumb) CreateThumbWindow(m_nWorkIndex);
  if (!item.pThumb) return;
  item.pThumb->LoadThumbnail(item.strPath, item.nIndex + 1);
  item.bLoaded = 1;
}

void CViewThumbnail::UnloadItem() {
  if (m_nWorkIndex >= 0 && m_nWorkIndex < GetItemCount()) DropWindow(m_items[m_nWorkIndex]);
}

void CViewThumbnail::ReloadCurrentThumbnail() {
  const int current = CurrentItem();
  if (current < 0) return;
  m_nWorkIndex = current;
  LoadItem();
}

void CViewThumbnail::RefreshVisibleArea() {
  const int current = CurrentItem();
  if (current < 0 || !IsCellVisible(current)) return;
  if (!m_items[current].pThumb) CreateThumbWindow(current);
  if (CKL5Thumb* cell = m_items[current].pThumb) {
    // A loader tick running now gives way to the repaint.
    m_bYield = 1;
    cell->repaint();
  }
}

void CViewThumbnail::MarkCurrent(int index) {
  for (int i = 0; i < GetItemCount(); ++i) {
    thumbInfoRec& item = m_items[i];
    const int current = i == index;
    // The red rectangle belongs to the current cell only; an old one must not arm an area drag.
    if (!current) item.rcArea = QRect();
    if (item.bCurrent == current) continue;
    item.bCurrent = current;
    // Cells paint over the list opaquely, so a repaint of the list leaves them as they were:
    // the cell left drops its red rectangle, the new one gets it.
    if (item.pThumb) item.pThumb->update();
  }
}

void CViewThumbnail::SetCurrentItem(int index) {
  MarkCurrent(index);
  ScrollToCurrent();
  m_pArea->viewport()->update();
}

void CViewThumbnail::ScrollToCurrent() {
  if (!m_bScrollable) return;
  const int current = CurrentItem();
  if (current < 0) return;
  const int h = theAppState().m_thumbnailSize.cy;
  m_pArea->verticalScrollBar()->setValue(current * (h + CThumbLayout::kGap) - h - CThumbLayout::kTop);
  m_pArea->viewport()->update();
}

void CViewThumbnail::SetThumbSize(int s) {
  StopLoader();
  m_thumbSize = QSize(s, s);
  if (CViewTIFF* view = PageView()) view->m_thumbSize = m_thumbSize;
  theAppState().m_thumbnailSize.cx = theAppState().m_thumbnailSize.cy = s;
  DestroyWindows();
  Relayout();
  RestartLoader();
  m_pArea->viewport()->update();
}

// ---- Loader ----

void CViewThumbnail::RestartLoader() {
  m_bLoaderStopped = 0;
  m_loader.start(kLoaderFirstMs);
}

void CViewThumbnail::StopLoader() {
  m_bLoaderStopped = 1;
  ++m_nStops;
  m_loader.stop();
}

void CViewThumbnail::LoaderTick() {
  m_loader.stop();
  // Only a repaint during this tick makes it give way.
  m_bYield = 0;
  // A stop or new items during the tick end it.
  const int generation = m_nGeneration, stops = m_nStops;
  for (int i = 0; i < GetItemCount() && stops == m_nStops && generation == m_nGeneration; ++i) {
    // A pressed button or a repaint of the red rectangle comes first; the rest waits.
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) || m_bLeftDown || m_bYield) {
      m_bYield = 0;
      break;
    }
    const bool visible = IsCellVisible(i);
    m_nWorkIndex = i;
    if (visible && !m_items[i].bLoaded) LoadItem();
    else if (!visible && (m_items[i].bLoaded || m_items[i].pThumb)) UnloadItem();
  }
  if (!m_bLoaderStopped) m_loader.start(kLoaderMs);
}

// ---- Selection ----

void CViewThumbnail::SelectItem(int index, Qt::KeyboardModifiers modifiers) {
  std::vector<int> selected(m_items.size());
  for (size_t i = 0; i < m_items.size(); ++i) selected[i] = m_items[i].bSelected;
  ApplySelectionPress(selected, m_nAnchor, index, modifiers);
  for (size_t i = 0; i < m_items.size(); ++i) m_items[i].bSelected = selected[i];
  m_pArea->viewport()->update();
}

void CViewThumbnail::ClearSelection() {
  for (thumbInfoRec& item : m_items) item.bSelected = 0;
}

// ---- Painting ----

void CViewThumbnail::OnDraw(QPainter& p) {
  const QPalette& pal = m_pArea->viewport()->palette();
  p.fillRect(m_pArea->viewport()->rect(), pal.color(QPalette::Button));
  // Frames are black on the face, and white on a dark scheme's face.
  const QColor ink = SchemeTextColor(pal, Qt::black, pal.color(QPalette::Button));
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9.6);
  p.setFont(font);
  for (int i = 0; i < GetItemCount(); ++i) {
    if (!IsCellVisible(i)) continue;
    const thumbInfoRec& item = m_items[i];
    const QRect r = CellViewportRect(i);
    auto frame = [&p, &r](int outside) {
      p.drawRect(r.adjusted(-outside, -outside, outside - 1, outside - 1));
    };
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    frame(2);
    qDrawShadeRect(&p, r.adjusted(-12, -12, 12, 12), pal, true, 1);
    const QString label = QStringLiteral("  %1  ").arg(i + 1);
    const QRect labelRect(r.left() + 2, r.top() - CThumbLayout::kLabelHeight, r.width() - 2,
                          CThumbLayout::kLabelHeight);
    const QRect textRect = p.fontMetrics().boundingRect(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    const QColor labelBack = pal.color(item.bSelected ? QPalette::Highlight : QPalette::Button);
    p.fillRect(textRect.intersected(labelRect), labelBack);
    p.setPen(SchemeTextColor(pal, pal.color(item.bSelected ? QPalette::HighlightedText : QPalette::ButtonText), labelBack));
    p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, label);
    if (item.bCurrent) {
      p.setPen(QPen(ink, 1));
      for (int outside : {2, 3, 4}) frame(outside);
    }
  }
  DrawInsertMark(p);
}

void CViewThumbnail::OnThumbPaint(int id, QPainter& painter) {
  const int i = ItemOf(id);
  CViewTIFF* view = PageView();
  if (i < 0 || !m_items[i].bCurrent || !view || !m_items[i].pThumb) return;
  m_items[i].rcArea = m_items[i].pThumb->MapPageRectToThumb(view->GetVisiblePageRect());
  painter.setPen(QPen(QColor(0xFF, 0, 0), 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(m_items[i].rcArea).adjusted(1, 1, -1, -1));
}

void CViewThumbnail::DrawInsertMark(QPainter& p) const {
  const int count = GetItemCount();
  if (m_nInsertMark <= 0 || count == 0) return;
  const int mark = std::min(m_nInsertMark, count + 1);
  const QRect first = CellViewportRect(0);
  const int left = first.left(), right = first.left() + first.width();
  const int y = mark <= count ? CellViewportRect(mark - 1).top() - 20
                              : CellViewportRect(count - 1).top() + CellViewportRect(count - 1).height() + 20;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  const QPalette& pal = m_pArea->viewport()->palette();
  p.setBrush(SchemeTextColor(pal, Qt::black, pal.color(QPalette::Button)));
  p.drawRect(left - 10, y - 1, right - left + 20, 2);
  const QPolygon leftWedge({QPoint(left - 13, y - 4), QPoint(left - 13, y + 3), QPoint(left - 10, y),
                            QPoint(left - 10, y - 1)});
  const QPolygon rightWedge({QPoint(right + 13, y - 4), QPoint(right + 13, y + 3), QPoint(right + 10, y),
                             QPoint(right + 10, y - 1)});
  p.drawPolygon(leftWedge);
  p.drawPolygon(rightWedge);
}

void CViewThumbnail::ShowInsertMark(int p) {
  if (p == m_nInsertMark) return;
  m_nInsertMark = std::max(0, p);
  m_pArea->viewport()->update();
}

// ---- Mouse on the cells ----

void CViewThumbnail::OnThumbLButtonDown(int id, const QPoint& point, Qt::KeyboardModifiers modifiers) {
  const int i = ItemOf(id);
  if (i < 0) return;
  m_bLeftDown = 1;
  m_pArea->setFocus(Qt::MouseFocusReason);
  CKL5Thumb* cell = m_items[i].pThumb;
  m_ptPress = cell ? cell->mapToGlobal(point) : QCursor::pos();
  if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) || m_items[i].bCurrent) {
    SelectItem(i, modifiers);
    m_bAreaDrag = 0;
    m_ptLast = point;
    if (m_items[i].rcArea.contains(point)) {
      m_bAreaDrag = 1;
      m_bDragArmed = 1;
      if (cell) cell->setCursor(ViewerCursor(317));
    } else if (cell) {
      cell->setCursor(Qt::ArrowCursor);
    }
    m_nClickedId = id;
    return;
  }
  m_nClickedId = id;
  if (CViewTIFF* view = PageView()) view->ShowPage(i + 1);
  else SetCurrentItem(i);
  SelectItem(i, modifiers);
}

void CViewThumbnail::OnThumbMouseMove(int id, const QPoint& point, Qt::MouseButtons buttons) {
  const int i = ItemOf(id);
  if (i < 0) return;
  if (!(buttons & Qt::LeftButton)) {
    m_bDragArmed = 0;
    m_bLeftDown = 0;
  }
  CKL5Thumb* cell = m_items[i].pThumb;
  if (!m_bAreaDrag) {
    if (cell) {
      const bool inArea = m_items[i].bCurrent && m_items[i].rcArea.contains(point);
      cell->setCursor(inArea ? ViewerCursor(318) : QCursor(Qt::ArrowCursor));
    }
    if (m_bDragArmed) StartPageDrag(i, point);
    return;
  }
  CViewTIFF* view = PageView();
  if (view && view->m_nZoom != 0 && cell && !cell->m_rcDraw.isEmpty() && m_pDoc->m_bitmap.IsAllocated()) {
    const QSize page = imaging::ShownPageSize(m_pDoc->m_bitmap);
    const double zoomedW = double(view->m_nZoom) * page.width() / 100.0;
    const double zoomedH = double(view->m_nZoom) * page.height() / 100.0;
    const int stepX = static_cast<int>((m_ptLast.x() - point.x()) * zoomedW / cell->m_rcDraw.width() + 0.5);
    const int stepY = static_cast<int>((m_ptLast.y() - point.y()) * zoomedH / cell->m_rcDraw.height() + 0.5);
    QScrollBar* h = view->Area()->horizontalScrollBar();
    QScrollBar* v = view->Area()->verticalScrollBar();
    if (h->maximum() > 0) h->setValue(h->value() - stepX);
    if (v->maximum() > 0) v->setValue(v->value() - stepY);
    view->Area()->viewport()->update();
    RefreshVisibleArea();
  } else if (m_bDragArmed) {
    StartPageDrag(i, point);
  }
  m_ptLast = point;
}

void CViewThumbnail::OnThumbLButtonUp(int id, const QPoint& point) {
  const int i = ItemOf(id);
  m_bAreaDrag = 0;
  m_bLeftDown = 0;
  m_ptLast = point;
  if (i >= 0) {
    if (CKL5Thumb* cell = m_items[i].pThumb)
      cell->setCursor(m_items[i].rcArea.contains(point) ? ViewerCursor(318) : QCursor(Qt::ArrowCursor));
    m_nClickedId = id;
  }
  m_bDragArmed = 0;
}

void CViewThumbnail::OnThumbRButtonUp(int id, const QPoint& point) {
  const int i = ItemOf(id);
  if (i < 0) return;
  ShowCellMenu(i, m_items[i].pThumb ? m_items[i].pThumb->mapToGlobal(point) : QCursor::pos());
}

void CViewThumbnail::ShowCellMenu(int i, const QPoint& global) {
  m_nClickedId = CKL5Thumb::kFirstCellId + i;
  CViewTIFF* view = PageView();
  if (!view) return;
  // The items show the page view's states: sizes and the quality switch checked.
  const int command = ContextMenuManager().ShowPopupMenu(318, global, this, [view](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || a->menu()) continue;
      CCmdUI ui(a->data().toInt());
      if (!view->UpdateCommand(ui)) continue;
      a->setEnabled(ui.IsEnabled());
      if (ui.Check()) {
        a->setCheckable(true);
        a->setChecked(*ui.Check());
      }
    }
  });
  if (command) RouteCommand({view, m_pDoc}, command);
}

// ---- Page drag ----

QPixmap CViewThumbnail::DragPixmap(int index, int count) const {
  const CKL5Thumb* cell = Cell(index);
  if (!cell || cell->m_thumbImage.isNull()) return QPixmap();
  QImage image = cell->m_thumbImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (count > 1) {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect badge(0, 0, 32, 28);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0, 0, 0x80));
    p.drawEllipse(badge);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(28);
    font.setBold(true);
    font.setItalic(true);
    p.setFont(font);
    const QString text = QString::number(count);
    p.setPen(Qt::black);
    p.drawText(badge.translated(0, 2), Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.drawText(badge.translated(-1, -1), Qt::AlignCenter, text);
  }
  return QPixmap::fromImage(image);
}

void CViewThumbnail::StartPageDrag(int index, const QPoint& point) {
  CKL5Thumb* cell = Cell(index);
  if (!cell || !m_pDoc || !m_bLeftDown) return;
  const QPoint moved = cell->mapToGlobal(point) - m_ptPress;
  const int threshold = std::max(1, (PageView() ? PageView()->m_thumbSize.width() : m_thumbSize.width()) / 4);
  if (std::abs(moved.x()) < threshold && std::abs(moved.y()) < threshold) return;

  CPageDragData data;
  data.processId = ::getpid();
  data.listId = m_nListId;
  data.path = m_pDoc->m_strWorkFile;
  for (const thumbInfoRec& item : m_items) data.flags.push_back(item.bSelected);
  const int count = static_cast<int>(data.Pages().size());

  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kPageDragMimeType), data.Encode());
  QPointer<CViewThumbnail> self(this);
  QDrag drag(this);
  drag.setMimeData(mime);
  const QPixmap pixmap = DragPixmap(index, count);
  if (!pixmap.isNull()) {
    drag.setPixmap(pixmap);
    drag.setHotSpot(QPoint(pixmap.width() / 2, pixmap.height() / 2));
  }
  m_bDragArmed = 0;
  m_bInPageDrag = 1;
  if (Runner()) Runner()(&drag);
  else drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  if (!self) return;
  m_bInPageDrag = 0;
  m_bAreaDrag = 0;
  m_bLeftDown = 0;
  // The button was released inside the drag.
  m_bDragArmed = 0;
  for (CKL5Thumb* retired : m_retired) retired->deleteLater();
  m_retired.clear();
}

// ---- Drops ----

Qt::DropAction CViewThumbnail::DropEffect(const QMimeData* data, const QObject* source) const {
  if (!m_pDoc || !m_pDoc->m_bEditable || m_pDoc->GetFileType() == 3 || !data) return Qt::IgnoreAction;
  if (data->hasFormat(QString::fromLatin1(kPageDragMimeType))) {
    const auto pages = CPageDragData::FromMime(data);
    if (!pages) return Qt::IgnoreAction;
    const bool own = source ? source == this : pages->listId == m_nListId;
    return own ? Qt::MoveAction : Qt::CopyAction;
  }
  for (const QString& file : DroppedLocalFiles(data))
    if (IsSupportedImageFile(file)) return Qt::CopyAction;
  return Qt::IgnoreAction;
}

int CViewThumbnail::GetDropPosition(const QPoint& viewportPoint) const {
  const int scroll = m_pArea->verticalScrollBar()->value();
  return Layout().DropPosition(viewportPoint + QPoint(0, scroll), scroll + m_pArea->viewport()->height());
}

bool CViewThumbnail::Drop(const QMimeData* data, const QPoint& viewportPoint, const QObject* source) {
  m_bAreaDrag = 0;
  m_dragScroll.stop();
  ShowInsertMark(0);
  const Qt::DropAction effect = DropEffect(data, source);
  if (effect == Qt::IgnoreAction) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool handled;
  if (const auto pages = CPageDragData::FromMime(data)) handled = DropPages(*pages, viewportPoint, effect);
  else handled = DropFiles(DroppedLocalFiles(data), viewportPoint);
  QApplication::restoreOverrideCursor();
  return handled;
}

CViewThumbnail::PageOps CViewThumbnail::Ops() const {
  PageOps ops = m_ops;
  // Without replacements the drop works on this list's page view; each operation looks the view
  // up again, as an earlier one may have rebuilt the document's windows.
  if (!ops.movePages)
    ops.movePages = [this](const std::vector<int>& pages, int insertBefore) {
      CViewTIFF* view = PageView();
      return view ? view->MovePages(pages, insertBefore) : 0;
    };
  if (!ops.copyPagesFrom)
    ops.copyPagesFrom = [this](const QString& path, const std::vector<int>& pages, int insertBefore) {
      CViewTIFF* view = PageView();
      return view ? view->CopyPagesFrom(path, pages, insertBefore) : 0;
    };
  if (!ops.insertFiles)
    ops.insertFiles = [this](const QStringList& files, int insertBefore) {
      CViewTIFF* view = PageView();
      return view ? view->InsertFiles(files, insertBefore) : 0;
    };
  return ops;
}

bool CViewThumbnail::DropPages(const CPageDragData& data, const QPoint& viewportPoint, Qt::DropAction effect) {
  const int p = GetDropPosition(viewportPoint);
  const std::vector<int> pages = data.Pages();
  if (p <= 0 || pages.empty()) return false;
  m_nAnchor = p - 1;
  ClearSelection();
  const PageOps ops = Ops();
  if (effect == Qt::MoveAction) {
    // Flags of another document's list would name pages this one may not have.
    if (static_cast<int>(data.flags.size()) != GetItemCount() || !ops.movePages) return false;
    ops.movePages(pages, p);
  } else {
    if (!ops.copyPagesFrom) return false;
    ops.copyPagesFrom(data.path, pages, p);
  }
  return true;
}

bool CViewThumbnail::DropFiles(const QStringList& files, const QPoint& viewportPoint) {
  const int p = GetDropPosition(viewportPoint);
  if (p < 1) return false;
  const PageOps ops = Ops();
  if (!ops.insertFiles) return false;
  // Every file goes in at the same position: the last one's pages end up first.
  for (const QString& file : files)
    if (IsSupportedImageFile(file)) ops.insertFiles(QStringList{file}, p);
  ScrollToCurrent();
  m_pArea->viewport()->update();
  return true;
}

void CViewThumbnail::DragAutoScroll() {
  QScrollBar* bar = m_pArea->verticalScrollBar();
  const int y = m_ptDragOver.y();
  const int step = std::max(1, Layout().Step() / 4);
  if (y < kDragScrollZone) bar->setValue(bar->value() - step);
  else if (y >= m_pArea->viewport()->height() - kDragScrollZone) bar->setValue(bar->value() + step);
  else m_dragScroll.stop();
}

// ---- Events ----

bool CViewThumbnail::eventFilter(QObject* watched, QEvent* event) {
  QWidget* viewport = m_pArea->viewport();
  if (watched == viewport) {
    switch (event->type()) {
      case QEvent::Paint: {
        QPainter p(viewport);
        OnDraw(p);
        return true;
      }
      case QEvent::Resize:
        Relayout();
        return false;
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return true;
        m_pArea->setFocus(Qt::MouseFocusReason);
        m_bAreaDrag = 0;
        if (!(mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) ClearSelection();
        viewport->update();
        return true;
      }
      case QEvent::MouseButtonRelease:
        m_bDragArmed = 0;
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction effect = DropEffect(drag->mimeData(), drag->source());
        if (effect == Qt::IgnoreAction) {
          drag->ignore();
          ShowInsertMark(0);
          return true;
        }
        drag->setDropAction(effect);
        drag->accept();
        m_ptDragOver = drag->position().toPoint();
        ShowInsertMark(GetDropPosition(m_ptDragOver));
        const bool nearEdge =
            m_ptDragOver.y() < kDragScrollZone || m_ptDragOver.y() >= viewport->height() - kDragScrollZone;
        if (nearEdge && !m_dragScroll.isActive()) m_dragScroll.start();
        return true;
      }
      case QEvent::DragLeave:
        m_dragScroll.stop();
        ShowInsertMark(0);
        return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const Qt::DropAction effect = DropEffect(drop->mimeData(), drop->source());
        if (Drop(drop->mimeData(), drop->position().toPoint(), drop->source())) {
          drop->setDropAction(effect);
          drop->accept();
        } else {
          drop->ignore();
        }
        return true;
      }
      default:
        break;
    }
  }
  if (watched == m_pArea && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    // From the keyboard the menu is the current page's, over its cell.
    event->accept();
    if (const int i = CurrentItem(); i >= 0) {
      const QRect cell = CellViewportRect(i) & viewport->rect();
      ShowCellMenu(i, viewport->mapToGlobal(cell.isEmpty() ? viewport->rect().center() : cell.center()));
    }
    return true;
  }
  if (watched == m_pArea && event->type() == QEvent::KeyPress) {
    // The page view's keys work from the list too.
    auto* key = static_cast<QKeyEvent*>(event);
    const bool keypad = key->modifiers() & Qt::KeypadModifier;
    const bool forward = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_A ||
                         (keypad && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus));
    if (forward && PageView()) {
      QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
      QCoreApplication::sendEvent(PageView()->Area(), &copy);
      return true;
    }
  }
  if (watched == m_pArea && event->type() == QEvent::FocusIn) {
    viewport->update();
    if (CViewTIFF* view = PageView()) view->UpdateToolbar();
  }
  return CView::eventFilter(watched, event);
}

// ---- Commands ----

bool CViewThumbnail::HasCommandHandler(int id) const {
  CViewTIFF* view = PageView();
  return view && view->HasCommandHandler(id);
}

bool CViewThumbnail::RunCommand(int id) {
  CViewTIFF* view = PageView();
  return view && view->RunCommand(id);
}

bool CViewThumbnail::UpdateCommand(CCmdUI& ui) {
  CViewTIFF* view = PageView();
  if (!view || !m_pDoc) return false;
  const int id = ui.m_nID;
  const bool editable = m_pDoc->m_bEditable;
  const bool many = m_pDoc->m_nPageCount > 1;
  if (id == ID_ZOOM_IN || id == ID_ZOOM_OUT) return view->UpdateCommand(ui);
  if (id == ID_ZOOM_BOX || (id >= ID_ZOOM_FIT && id <= ID_ZOOM_100) || id == kCmdPrint ||
      id == kCmdPrintPreview || id == ID_HIGH_RES_THUMBNAILS) {
    view->UpdateCommand(ui);  // check marks
    ui.Enable();
  } else if (id >= ID_PAGE_FIRST && id <= ID_PAGE_LAST) {
    ui.Enable(many);
  } else if (id == kCmdAddPage) {
    ui.Enable(editable);
  } else if (id == ID_DELETE_PAGE || id == kCmdSwapPage) {
    ui.Enable(editable && many);
  } else if (id == kCmdCut || id == kCmdCopy || id == ID_EDIT_UNDO_PAGE || id == ID_DELETE_SELECTION) {
    ui.Enable(editable && view->HasSelection());
  } else if (id == kCmdPaste) {
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ui.Enable(clip && clip->hasImage() && view->HasSelection());
  } else if (view->UpdateCommand(ui)) {
    // The page view's own rule.
  } else if (id >= ID_TOOL_HAND && id <= ID_DESKEW_BY_ANGLE) {
    ui.Enable(editable && view->HasCommandHandler(id));
  } else {
    return false;
  }
  return true;
}
