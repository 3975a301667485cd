#include "editor/customprintdlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "settings/appstate.h"

namespace {
CCustomPrintDlg::ModalHook& Hook() {
  static CCustomPrintDlg::ModalHook hook;
  return hook;
}
QString Num(int id) { return QString::number(id); }
}  // namespace

CCustomPrintDlg::CCustomPrintDlg(QPrinter* printer, QWidget* parent) : QPrintDialog(printer, parent) {
  setObjectName(QStringLiteral("1538"));
  auto* page = new QWidget;
  page->setWindowTitle(QStringLiteral("余白"));
  auto* group = new QGroupBox(QStringLiteral("余白"), page);
  m_pShrink = new QCheckBox(QStringLiteral("印刷可能な領域に縮小する"), group);
  m_pShrink->setObjectName(Num(IDC_SHRINK_PRINT));
  (new QVBoxLayout(group))->addWidget(m_pShrink);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  layout->addStretch();
  setOptionTabs({page});
  connect(m_pShrink, &QCheckBox::clicked, this, [this] { OnShrinkPrint(); });
}

void CCustomPrintDlg::OnInitDialog() { m_pShrink->setChecked(theAppState().m_bEnableShrinkPrint != 0); }

void CCustomPrintDlg::OnShrinkPrint() { theAppState().m_bEnableShrinkPrint = m_pShrink->isChecked() ? 1 : 0; }

int CCustomPrintDlg::DoModal() {
  OnInitDialog();
  // The hook plays the operator and sets the printer as the dialog's OK would.
  if (Hook()) return Hook()(*this);
  return exec();
}

void CCustomPrintDlg::SetModalHookForTests(ModalHook hook) { Hook() = std::move(hook); }

CPrintingDialog::CPrintingDialog(const QString& document, const QString& printer, const QString& port,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("30722"));
  setWindowTitle(QStringLiteral("印刷中"));
  auto* form = new QFormLayout;
  auto line = [&](int id, const QString& caption, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(Num(id));
    form->addRow(caption, label);
    return label;
  };
  line(IDC_PRINTING_DOCUMENT, QStringLiteral("ドキュメント :"), document);
  line(IDC_PRINTING_PRINTER, QStringLiteral("プリンター :"), printer);
  line(IDC_PRINTING_PORT, QStringLiteral("ポート :"), port);
  m_pPage = line(IDC_PRINTING_PAGE, QStringLiteral("ページ :"), QString());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { m_bCancelled = true; });
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void CPrintingDialog::SetPageText(const QString& text) { m_pPage->setText(text); }

CMyPreviewView::CMyPreviewView(std::function<void(QPrinter*, double)> paint, std::function<void()> print,
                               QWidget* parent)
    : QWidget(parent), m_pPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution)), m_print(std::move(print)) {
  setWindowTitle(QStringLiteral("印刷プレビュー"));
  m_pPreview = new QPrintPreviewWidget(m_pPrinter.get(), this);
  connect(m_pPreview, &QPrintPreviewWidget::paintRequested, this, [this, paint](QPrinter* p) {
    m_dDrawnScale = ShownScale();
    paint(p, m_dDrawnScale);
  });
  connect(m_pPreview, &QPrintPreviewWidget::previewChanged, this, [this] { FollowShownScale(); });
  auto* bar = new QToolBar(this);
  auto add = [&](int id, const QString& text, auto slot) {
    QAction* a = bar->addAction(text, this, slot);
    if (id) a->setObjectName(QStringLiteral("command%1").arg(id));
    return a;
  };
  add(ID_PREVIEW_PRINT, QStringLiteral("印刷(&P)"), [this] { OnPreviewPrint(); });
  add(ID_PREVIEW_ZOOM_IN, QStringLiteral("拡大"), [this] { OnZoomIn(); });
  add(ID_PREVIEW_ZOOM_OUT, QStringLiteral("縮小"), [this] { OnZoomOut(); });
  QAction* close = add(0, QStringLiteral("閉じる(&C)"), [this] { OnPreviewClose(); });
  close->setShortcut(Qt::Key_Escape);
  close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(close);  // Escape closes it from anywhere in the preview
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar);
  layout->addWidget(m_pPreview, 1);
  m_pPreview->fitInView();
}

// The preview widget refers to the printer: it goes first.
CMyPreviewView::~CMyPreviewView() { delete m_pPreview; }

double CMyPreviewView::ShownScale() const {
  const qreal ratio = devicePixelRatioF();
  const auto* view = m_pPreview->findChild<QGraphicsView*>();
  const qreal shown = view ? view->transform().m11() : 0;
  if (shown > 0 && !view->transform().isIdentity()) return shown * ratio;
  // Before the sheet has been fitted: the scale that fits it into the preview.
  const QSize sheet = m_pPrinter->pageLayout().fullRectPixels(m_pPrinter->resolution()).size();
  const QSize room = m_pPreview->size();
  if (sheet.isEmpty() || room.isEmpty()) return 1.0;
  return std::min(double(room.width()) / sheet.width(), double(room.height()) / sheet.height()) * ratio;
}

void CMyPreviewView::FollowShownScale() {
  if (m_bFollowPending) return;
  m_bFollowPending = true;
  QTimer::singleShot(0, this, [this] {
    m_bFollowPending = false;
    if (!m_pPreview->isVisible()) return;
    const double shown = ShownScale();
    // A few per cent either way keeps one drawing; more than that draws the page again.
    if (m_dDrawnScale > 0 && std::abs(shown / m_dDrawnScale - 1) < 0.05) return;
    m_pPreview->updatePreview();
  });
}

void CMyPreviewView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FollowShownScale();
}

void CMyPreviewView::OnZoomIn() {
  if (m_nZoomState >= 2) return;
  ++m_nZoomState;
  m_pPreview->zoomIn(2.0);
  FollowShownScale();
}

void CMyPreviewView::OnZoomOut() {
  if (m_nZoomState <= 0) return;
  --m_nZoomState;
  if (m_nZoomState == 0) m_pPreview->fitInView();
  else m_pPreview->zoomOut(2.0);
  FollowShownScale();
}

void CMyPreviewView::OnPreviewPrint() {
  // The print command runs after the preview has gone, as the menu's would.
  std::function<void()> print = m_print;
  OnPreviewClose();
  if (print) print();
}

void CMyPreviewView::OnPreviewClose() {
  std::function<void()> close = std::move(m_close);
  m_close = nullptr;
  if (close) close();
}
