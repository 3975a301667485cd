#include "csvlink/csvviews.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "controls/browsefolder.h"
#include "docview/scanprefdoc.h"
#include "platform/removablemedia.h"
#include "platform/uiservices.h"

namespace {
constexpr int kStringLeaveCsvLink = 3508;
constexpr int kStringNotReady = 2516;

std::function<void(const QString&)>& OpenFileHook() {
  static std::function<void(const QString&)> hook;
  return hook;
}
std::function<void(const QString&)>& FolderOpener() {
  static std::function<void(const QString&)> opener;
  return opener;
}

}  // namespace

void SetCsvViewOpenFileHook(std::function<void(const QString& path)> hook) { OpenFileHook() = std::move(hook); }

void CsvViewDragEnter(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CsvViewDrop(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  for (const QUrl& url : urls) {
    if (url.isLocalFile() && OpenFileHook()) OpenFileHook()(url.toLocalFile());
  }
  event->acceptProposedAction();
}

bool LeaveCsvLinkage(CScanPrefDoc& doc) {
  if (AfxMessageBox(kStringLeaveCsvLink, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return false;
  doc.m_bCsvLink = 0;
  doc.ShowScanSettingsView();
  return true;
}

void OpenFolderInFileManager(const QString& folder) {
  if (FolderOpener()) {
    FolderOpener()(folder);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SetFolderOpener(std::function<void(const QString& folder)> opener) { FolderOpener() = std::move(opener); }

int CheckChosenSaveFolder(const QString& folder) {
  QString arg;
  if (const int refused = CheckRemovableSaveFolder(folder, &arg)) {
    AfxMessageBox(refused, MB_ICONSTOP, arg);
    return refused;
  }
  if (!CanWriteInFolder(folder)) {
    AfxMessageBox(kStringNotReady, MB_ICONSTOP, folder);
    return kStringNotReady;
  }
  return 0;
}
