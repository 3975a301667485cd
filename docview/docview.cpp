#include "docview/docview.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <memory>

#include "docview/windowtitle.h"
#include "platform/regularfile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"

namespace {

// Texts of the framework's reports.
constexpr int kIdFailedToOpenDoc = 61697;
constexpr int kIdFailedToSaveDoc = 61698;
constexpr int kIdAskToSave = 61699;

// The File commands every document answers.
constexpr int kIdFileSave = 57603;
constexpr int kIdFileSaveAs = 57604;

std::function<QString(CDocument&)>& SavePathChooser() {
  static std::function<QString(CDocument&)> chooser;
  return chooser;
}

std::function<void(const QString&)>& RecentFileHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

}  // namespace

CView::CView(QWidget* parent) : QWidget(parent) {}

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

CDocument::CDocument(QObject* parent) : QObject(parent) {
  // A document type with a save of its own registers its handlers later, which replace these.
  OnCommand(kIdFileSave, [this] { OnFileSave(); });
  OnCommand(kIdFileSaveAs, [this] { OnFileSaveAs(); });
}

CDocument::~CDocument() {
  for (CView* view : m_views) view->m_pDocument = nullptr;
  m_views.clear();
}

void CDocument::SetTitle(const QString& title) {
  m_strTitle = title;
  for (QWidget* frame : GetFrames()) SetLiteralWindowTitle(frame, title);
}

void CDocument::SetPathName(const QString& path, bool addToRecent) {
  m_strPathName = path;
  SetTitle(QFileInfo(path).fileName());
  if (addToRecent && RecentFileHook()) RecentFileHook()(path);
}

QList<QWidget*> CDocument::GetFrames() const {
  QList<QWidget*> frames;
  for (CView* view : m_views) {
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget()) {
      if (qobject_cast<QMdiSubWindow*>(w)) {
        if (!frames.contains(w)) frames.append(w);
        break;
      }
    }
  }
  return frames;
}

void CDocument::AddView(CView* view) {
  if (!view || m_views.contains(view)) return;
  if (view->m_pDocument) view->m_pDocument->RemoveView(view);
  m_views.append(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  if (m_views.removeOne(view)) view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews(CView* sender) {
  const QList<CView*> views = m_views;
  for (CView* view : views) {
    if (view != sender) view->OnUpdate(sender);
  }
}

bool CDocument::OnNewDocument() {
  m_strPathName.clear();
  m_bModified = false;
  return true;
}

bool CDocument::OnOpenDocument(const QString& path) {
  // Only a regular file is a document: a folder or a pipe named like one is reported as a file
  // that cannot be read, and the open never waits on what the name turns out to be.
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly)) {
    ReportSaveLoadException(path, false);
    return false;
  }
  m_bModified = false;
  return true;
}

bool CDocument::OnSaveDocument(const QString& path) {
  m_bModified = false;
  return true;
}

void CDocument::OnCloseDocument() {
  // The frames are known only while the views are attached.
  const QList<QWidget*> frames = GetFrames();
  const QList<CView*> views = m_views;
  for (CView* view : views) RemoveView(view);
  if (!m_bAutoDelete) return;
  // A closed frame goes later, and its views may still run a timer or a queued call on the
  // document until then: the document goes once the last frame that deletes itself is gone.
  auto remaining = std::make_shared<int>(0);
  for (QWidget* frame : frames) {
    if (!frame->testAttribute(Qt::WA_DeleteOnClose)) continue;
    ++*remaining;
    connect(frame, &QObject::destroyed, this, [this, remaining] {
      if (--*remaining == 0) deleteLater();
    });
  }
  if (*remaining == 0) deleteLater();
}

bool CDocument::CanCloseFrame() { return SaveModified(); }

bool CDocument::SaveModified() {
  if (!IsModified()) return true;
  QString name = m_strTitle.isEmpty() ? QFileInfo(m_strPathName).fileName() : m_strTitle;
  switch (AfxMessageBox(kIdAskToSave, MB_YESNOCANCEL | MB_ICONEXCLAMATION, name)) {
    case IDYES:
      return DoFileSave();
    case IDNO:
      return true;
    default:
      return false;
  }
}

bool CDocument::DoFileSave() { return DoSave(m_strPathName); }

bool CDocument::DoSave(const QString& path) {
  QString target = path;
  if (target.isEmpty()) {
    if (!SavePathChooser()) return false;
    target = SavePathChooser()(*this);
    if (target.isEmpty()) return false;
  }
  if (!OnSaveDocument(target)) return false;
  SetPathName(target);
  return true;
}

void CDocument::ReportSaveLoadException(const QString& path, bool saving) {
  AfxMessageBox(saving ? kIdFailedToSaveDoc : kIdFailedToOpenDoc, MB_OK | MB_ICONERROR, path);
}

void CDocument::SetSavePathChooser(std::function<QString(CDocument&)> chooser) {
  SavePathChooser() = std::move(chooser);
}

void CDocument::SetRecentFileHook(std::function<void(const QString&)> hook) { RecentFileHook() = std::move(hook); }
