#include "editor/viewtiff.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "editor/kl5tiffdoc.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgops.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"

namespace {
enum : int { kStrMono = 141, kStrGrey = 142, kStrColour = 143, kStrRedBlack = 144, kStrNotEditable = 1012 };
constexpr int kPresets[] = {10, 25, 50, 75, 100};
const QColor kBackground(0x80, 0x96, 0xC0);
}  // namespace

CViewTIFF::CViewTIFF(QWidget* parent) : CView(parent) {
  m_nDisplayMode = theAppState().m_nDisplayMode ? imaging::DISPLAY_MODE_FINE_LINE : imaging::DISPLAY_MODE_GRADATION;
  m_pArea = new QAbstractScrollArea(this);
  m_pArea->viewport()->installEventFilter(this);
  m_pArea->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pArea);
  setFocusProxy(m_pArea);

  OnCommand(ID_ZOOM_FIT, [this] { SetZoom(0); });
  for (int i = 0; i < 5; ++i) OnCommand(ID_ZOOM_10 + i, [this, i] { SetZoom(kPresets[i]); });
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
}

CViewTIFF::~CViewTIFF() {
  if (GetDocument() && m_pDoc && m_pDoc->m_pPageView == this) m_pDoc->m_pPageView = nullptr;
}

void CViewTIFF::OnInitialUpdate() {
  m_pDoc = dynamic_cast<CKL5TIFFDoc*>(GetDocument());
  if (!m_pDoc) return;
  m_pDoc->m_pPageView = this;
  ReloadCurrentPage();
  if (!m_bLoadFailed) UpdateTitle();
}

void CViewTIFF::LoadPage(int n) {
  if (!m_pDoc || n <= 0 || n > m_pDoc->m_nPageCount) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_pDoc->m_nCurrentPage = static_cast<uint16_t>(n);
  m_bLoadFailed = 0;
  if (!m_pDoc->LoadCurrentPage()) m_bLoadFailed = 1;
  m_renderer.SetPage(m_pDoc->m_bitmap.IsAllocated() ? &m_pDoc->m_bitmap : nullptr);
  if (!m_bLoadFailed) {
    UpdateScrollBars();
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

QRect CViewTIFF::GetVisiblePageRect() const {
  if (m_dScale <= 0) return QRect();
  const QSize client = m_pArea->viewport()->size();
  const QPoint scroll(m_pArea->horizontalScrollBar()->value(), m_pArea->verticalScrollBar()->value());
  const QRectF shown(scroll.x() / m_dScale, scroll.y() / m_dScale, client.width() / m_dScale, client.height() / m_dScale);
  return shown.toAlignedRect().intersected(QRect(QPoint(0, 0), PageSize()));
}

void CViewTIFF::GoToPage(int n) {
  if (!m_pDoc || n < 1 || n > m_pDoc->m_nPageCount || n == m_pDoc->m_nCurrentPage) return;
  LoadPage(n);
  FitToWindow();
}

QString CViewTIFF::FormatTitle(const QString& sourcePath, int width, int height, int dpi, const QString& kind,
                               int pages, bool editable) {
  if (dpi == 0) dpi = 400;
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
  setWindowTitle(m_pDoc->GetTitle());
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
    if (HasScrollBar()) return;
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
  painter.fillRect(clip, kBackground);
  if (!m_pDoc || !m_pDoc->m_bitmap.IsAllocated()) return;
  const int flags = imaging::DisplayFlagsOf(m_nDisplayMode, theAppState().m_bDisplayHighRes != 0);
  m_renderer.Paint(painter, ScaledSize(), PageOrigin(), clip, flags);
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
        return true;
      }
      default:
        break;
    }
  }
  if (watched == m_pArea && event->type() == QEvent::KeyPress && m_pDoc) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Up: GoToPage(m_pDoc->m_nCurrentPage - 1); return true;
      case Qt::Key_Down: GoToPage(m_pDoc->m_nCurrentPage + 1); return true;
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
