#include "editor/childviewtiff.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QStackedWidget>
#include <utility>

#include "controls/multisplitterwnd.h"
#include "editor/customprintdlg.h"
#include "editor/kl5tiffdoc.h"
#include "editor/viewthumbnail.h"
#include "editor/viewtiff.h"
#include "settings/appstate.h"

CChildViewTIFF::CChildViewTIFF(CKL5TIFFDoc& doc, QWidget* parent) : QMdiSubWindow(parent), m_doc(doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  OnCommand(ID_VIEW_THUMBNAILS, [this] { OnToggleThumbnails(); });
  OnUpdateCommand(ID_VIEW_THUMBNAILS, [this](CCmdUI& ui) {
    ui.Enable(!m_pPreview);
    ui.SetCheck(m_doc.m_bShowThumbnails);
  });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
  // The toolbar shows the state of the page view whose window comes to the front.
  connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
    if (m_pPageView && (now & Qt::WindowActive) && !(before & Qt::WindowActive)) {
      if (m_pThumbView) m_pThumbView->update();
      m_pPageView->UpdateToolbar();
    }
  });
}

CChildViewTIFF::~CChildViewTIFF() {
  // The base class still emits windowStateChanged, and the focus still moves, while it is being
  // destroyed, after this part of the object is gone: the handlers above must not run then.
  disconnect(this, &QMdiSubWindow::windowStateChanged, this, nullptr);
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  if (m_pPreview) disconnect(m_pPreview, nullptr, this, nullptr);
}

bool CChildViewTIFF::OnCreateClient() {
  const int thumbWidth = theAppState().m_thumbnailSize.cx;
  // The client area holds the views' splitter, and a print preview in its place while one is open.
  m_pClient = new QStackedWidget(this);
  m_pSplitter = new CMultiSplitterWnd(m_pClient);
  m_pSplitter->setObjectName(QStringLiteral("59648"));
  m_pThumbView = new CViewThumbnail(m_pSplitter);
  m_pPageView = new CViewTIFF(m_pSplitter);
  m_pSplitter->addWidget(m_pThumbView);
  m_pSplitter->addWidget(m_pPageView);
  m_pSplitter->setStretchFactor(1, 1);
  m_pSplitter->setSizes({thumbWidth + 50, std::max(2, width() - thumbWidth - 50)});
  m_pClient->addWidget(m_pSplitter);
  setWidget(m_pClient);
  m_doc.AddView(m_pThumbView);
  m_doc.AddView(m_pPageView);
  m_pActiveView = m_pPageView;
  // Alt+F4 reaches the frame from whichever view has the focus.
  for (QWidget* w : m_pSplitter->findChildren<QWidget*>()) w->installEventFilter(this);
  installEventFilter(this);
  if (!m_doc.m_bShowThumbnails) m_pSplitter->HideColumn();
  return true;
}

CView* CChildViewTIFF::GetActiveView() const { return m_pPreview ? nullptr : m_pActiveView; }

bool CChildViewTIFF::BeginPrintPreview(CMyPreviewView* preview) {
  if (!preview || m_pPreview || !m_pClient) return false;
  m_pPreview = preview;
  m_pClient->addWidget(preview);
  m_pClient->setCurrentWidget(preview);
  preview->installEventFilter(this);
  for (QWidget* w : preview->findChildren<QWidget*>()) w->installEventFilter(this);
  // A frame that goes away with its preview open takes it along.
  connect(preview, &QObject::destroyed, this, [this, preview] {
    if (m_pPreview == preview) m_pPreview = nullptr;
  });
  preview->setFocus();
  return true;
}

void CChildViewTIFF::EndPrintPreview() {
  CMyPreviewView* preview = std::exchange(m_pPreview, nullptr);
  if (!preview) return;
  m_pClient->setCurrentWidget(m_pSplitter);
  m_pClient->removeWidget(preview);
  preview->hide();
  preview->deleteLater();
  if (m_pActiveView) m_pActiveView->setFocus();
}

CMyPreviewView* CChildViewTIFF::PrintPreview() const { return m_pPreview; }

void CChildViewTIFF::OnBeforeCommand(int) {
  if (m_pPreview) return;
  if (!m_doc.m_bShowThumbnails || !m_pPageView || m_pActiveView == m_pPageView) return;
  m_pActiveView = m_pPageView;
  m_pPageView->setFocus();
}

void CChildViewTIFF::OnFocusChanged(QWidget* now) {
  if (!now || !m_pThumbView || !m_pPageView) return;
  if (m_pThumbView->isAncestorOf(now) || now == m_pThumbView) m_pActiveView = m_pThumbView;
  else if (m_pPageView->isAncestorOf(now) || now == m_pPageView) m_pActiveView = m_pPageView;
}

void CChildViewTIFF::OnToggleThumbnails() {
  m_doc.m_bShowThumbnails = !m_doc.m_bShowThumbnails;
  // The next document opens in the same state; the ones open keep theirs.
  theAppState().m_bEnableThumbView = m_doc.m_bShowThumbnails;
  if (m_doc.m_bShowThumbnails) {
    m_pSplitter->ShowColumn(theAppState().m_thumbnailSize.cx + 50);
    m_pThumbView->RestartLoader();
  } else {
    if (m_pActiveView == m_pThumbView) {
      m_pActiveView = m_pPageView;
      m_pPageView->setFocus();
    }
    m_pSplitter->HideColumn();
  }
}

bool CChildViewTIFF::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F4 && (key->modifiers() & Qt::AltModifier)) {
      // The whole program closes, as from its own window.
      if (IMainFrame* main = IMainFrame::Get())
        QMetaObject::invokeMethod(main->GetWindow(), "close", Qt::QueuedConnection);
      return true;
    }
  }
  return QMdiSubWindow::eventFilter(watched, event);
}

void CChildViewTIFF::closeEvent(QCloseEvent* event) {
  if (!m_doc.CanCloseFrame()) {
    event->ignore();
    return;
  }
  // The views go with the frame; the document closes after them.
  m_doc.OnCloseDocument();
  QMdiSubWindow::closeEvent(event);
}
