#include "controls/dropedit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "platform/uiservices.h"
#include "settings/filehelpers.h"

namespace {
constexpr int IDS_DEVICE_NOT_READY = 2516;

QStringList LocalPaths(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  return paths;
}
}  // namespace

CDropEdit::CDropEdit(QWidget* parent) : QLineEdit(parent), m_isWritable(IsFolderWritable) {
  setAcceptDrops(true);
}

void CDropEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void CDropEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (!LocalPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
  else event->ignore();
}

void CDropEdit::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalPaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  DropPaths(paths);
}

bool CDropEdit::DropPaths(const QStringList& paths) {
  if (Scanning() || paths.isEmpty()) return false;
  QString path = paths.first();
  QString target;
  if (ResolveShortcut(&target, path, false) == 0 && !target.isEmpty()) path = target;
  if (m_isWritable && m_isWritable(path)) {
    if (m_bAccept) {
      setText(path);
      if (m_onSaveFolder) m_onSaveFolder(path);
    }
    m_bDropped = 1;
    return true;
  }
  if (m_bMessage) AfxMessageBox(IDS_DEVICE_NOT_READY, MB_OK | MB_ICONERROR, path);
  return false;
}
