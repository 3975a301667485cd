#include "editor/customprintdlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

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

CMyPreviewView::CMyPreviewView(QPrinter* printer, std::function<void(QPrinter*)> paint, std::function<void()> print,
                               QWidget* parent)
    : QDialog(parent), m_print(std::move(print)) {
  setWindowTitle(QStringLiteral("印刷プレビュー"));
  m_pPreview = new QPrintPreviewWidget(printer, this);
  connect(m_pPreview, &QPrintPreviewWidget::paintRequested, this, [paint](QPrinter* p) { paint(p); });
  auto* bar = new QToolBar(this);
  auto add = [&](int id, const QString& text, auto slot) {
    QAction* a = bar->addAction(text, this, slot);
    a->setObjectName(QStringLiteral("command%1").arg(id));
  };
  add(ID_PREVIEW_PRINT, QStringLiteral("印刷(&P)"), [this] { OnPreviewPrint(); });
  add(ID_PREVIEW_ZOOM_IN, QStringLiteral("拡大"), [this] { OnZoomIn(); });
  add(ID_PREVIEW_ZOOM_OUT, QStringLiteral("縮小"), [this] { OnZoomOut(); });
  bar->addAction(QStringLiteral("閉じる(&C)"), this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bar);
  layout->addWidget(m_pPreview);
  m_pPreview->fitInView();
}

void CMyPreviewView::OnZoomIn() {
  if (m_nZoomState >= 2) return;
  ++m_nZoomState;
  m_pPreview->zoomIn(2.0);
}

void CMyPreviewView::OnZoomOut() {
  if (m_nZoomState <= 0) return;
  --m_nZoomState;
  if (m_nZoomState == 0) m_pPreview->fitInView();
  else m_pPreview->zoomOut(2.0);
}

void CMyPreviewView::OnPreviewPrint() {
  accept();
  if (m_print) m_print();
}
