#include "editor/viewthumbnail.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "editor/kl5tiffdoc.h"
#include "editor/viewtiff.h"
#include "settings/appstate.h"

namespace {
constexpr int kGap = 8;
}

CViewThumbnail::CViewThumbnail(QWidget* parent) : CView(parent) {
  const CAppState& app = theAppState();
  m_thumbSize = QSize(app.m_thumbnailSize.cx, app.m_thumbnailSize.cy);
  m_pScroll = new QScrollArea(this);
  m_pCanvas = new QWidget;
  m_pCanvas->setAutoFillBackground(true);
  QPalette pal = m_pCanvas->palette();
  pal.setColor(QPalette::Window, CKL5Thumb::kBackground);
  m_pCanvas->setPalette(pal);
  m_pScroll->setWidget(m_pCanvas);
  m_pScroll->setWidgetResizable(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pScroll);
}

CViewThumbnail::~CViewThumbnail() {
  StopLoader();
  // A closed document has detached its views and may be gone already.
  if (GetDocument() && m_pDoc && m_pDoc->m_pThumbnailView == this) m_pDoc->m_pThumbnailView = nullptr;
}

void CViewThumbnail::OnInitialUpdate() {
  m_pDoc = dynamic_cast<CKL5TIFFDoc*>(GetDocument());
  if (!m_pDoc) return;
  m_pDoc->m_pThumbnailView = this;
  ResetItems();
}

void CViewThumbnail::OnUpdate(CView*) {
  if (m_pDoc) SetCurrentItem(m_pDoc->m_nCurrentPage - 1);
}

CKL5Thumb* CViewThumbnail::Cell(int index) const {
  return index >= 0 && index < m_cells.size() ? m_cells[index] : nullptr;
}

void CViewThumbnail::ResetItems() {
  StopLoader();
  qDeleteAll(m_cells);
  m_cells.clear();
  m_loaded.clear();
  const int pages = m_pDoc ? m_pDoc->m_nPageCount : 0;
  for (int i = 0; i < pages; ++i) {
    auto* cell = new CKL5Thumb(this, m_pCanvas);
    cell->m_nId = CKL5Thumb::kFirstCellId + i;
    cell->setObjectName(QString::number(cell->m_nId));
    m_cells.append(cell);
    m_loaded.append(false);
  }
  PlaceCells();
  if (m_pDoc) SetCurrentItem(m_pDoc->m_nCurrentPage - 1);
  RestartLoader();
}

void CViewThumbnail::PlaceCells() {
  for (int i = 0; i < m_cells.size(); ++i) {
    m_cells[i]->setGeometry(25, kGap + i * (m_thumbSize.height() + kGap), m_thumbSize.width(), m_thumbSize.height());
    m_cells[i]->show();
  }
  m_pCanvas->resize(m_thumbSize.width() + 50, kGap + int(m_cells.size()) * (m_thumbSize.height() + kGap));
}

void CViewThumbnail::SetCurrentItem(int index) {
  const int old = m_nCurrent;
  m_nCurrent = index;
  if (CKL5Thumb* c = Cell(old)) c->update();
  if (CKL5Thumb* c = Cell(index)) {
    c->update();
    m_pScroll->ensureWidgetVisible(c, 0, kGap);
  }
}

void CViewThumbnail::ReloadCurrentThumbnail() {
  CKL5Thumb* cell = Cell(m_nCurrent);
  if (!cell || !m_pDoc) return;
  cell->LoadThumbnail(m_pDoc->m_strWorkFile, m_nCurrent + 1);
  m_loaded[m_nCurrent] = true;
}

void CViewThumbnail::RefreshVisibleArea() {
  if (CKL5Thumb* c = Cell(m_nCurrent)) c->update();
}

void CViewThumbnail::RestartLoader() {
  if (!m_nLoaderTimer) m_nLoaderTimer = startTimer(10);
}

void CViewThumbnail::StopLoader() {
  if (m_nLoaderTimer) killTimer(m_nLoaderTimer);
  m_nLoaderTimer = 0;
}

void CViewThumbnail::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_nLoaderTimer) return CView::timerEvent(event);
  // The current page first, then the others in order.
  int next = (m_nCurrent >= 0 && m_nCurrent < m_loaded.size() && !m_loaded[m_nCurrent]) ? m_nCurrent : m_loaded.indexOf(false);
  if (next < 0 || !m_pDoc) {
    StopLoader();
    return;
  }
  m_loaded[next] = true;
  m_cells[next]->LoadThumbnail(m_pDoc->m_strWorkFile, next + 1);
}

void CViewThumbnail::OnThumbLButtonDown(int, const QPoint&, Qt::KeyboardModifiers) {}

void CViewThumbnail::OnThumbLButtonUp(int id, const QPoint&) {
  const int page = id - CKL5Thumb::kFirstCellId + 1;
  if (!m_pDoc || !m_pDoc->m_pPageView || page == m_pDoc->m_nCurrentPage) return;
  m_pDoc->m_pPageView->ShowPage(page);
}

void CViewThumbnail::OnThumbMouseMove(int, const QPoint&) {}
void CViewThumbnail::OnThumbRButtonUp(int, const QPoint&) {}

void CViewThumbnail::OnThumbPaint(int id, QPainter& painter) {
  if (id - CKL5Thumb::kFirstCellId != m_nCurrent) return;
  CKL5Thumb* cell = Cell(m_nCurrent);
  painter.setPen(QPen(Qt::blue, 2));
  painter.drawRect(cell->rect().adjusted(1, 1, -1, -1));
  if (m_pDoc && m_pDoc->m_pPageView) {
    const QRect frame = cell->MapPageRectToThumb(m_pDoc->m_pPageView->GetVisiblePageRect());
    painter.setPen(QPen(Qt::red, 1));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
  }
}
