#include "csvlink/csvviews.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <cstdio>

#include "controls/browsefolder.h"
#include "controls/listctrl.h"
#include "docview/scanprefdoc.h"
#include "imagefiles/tiffuty.h"
#include "platform/endsignals.h"
#include "platform/removablemedia.h"
#include "platform/uiservices.h"
#include "scan/joboutput.h"
#include "scan/scanoutputformats.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/keptcheckin.h"
#include "settings/scanjob.h"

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
std::function<bool(const QString&)>& PaletteTest() {
  static std::function<bool(const QString&)> test;
  return test;
}

QPixmap ResultImage(bool multi) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  if (multi) painter.drawRect(5, 1, 9, 11);
  painter.drawRect(2, 4, 9, 11);
  return pixmap;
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
  // The operator gives the check-in's pages up.
  if (doc.m_pCheckinjob) doc.m_pCheckinjob->EndKeeping();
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

bool IsPaletteImageFile(const QString& path) {
  if (PaletteTest()) return PaletteTest()(path);
  int bits = 0;
  int palette = 0;
  CTIFFUty::IsGrayOrColorTIFF(path, &bits, &palette);
  return palette != 0;
}

void SetPaletteImageTest(std::function<bool(const QString&)> test) { PaletteTest() = std::move(test); }

CImageList* NewResultImageList() {
  auto* images = new CImageList(QSize(16, 16));
  images->Add(QPixmap());
  images->Add(ResultImage(false));
  images->Add(ResultImage(true));
  return images;
}

int WriteCheckoutOutputs(CScanPrefDoc& doc, IProgressControl* progress) {
  if (!doc.m_pScanjob || !doc.m_pCheckinjob) return 0;
  CScanOutputFormats formats;
  formats.m_pProgress = progress;
  formats.m_nColorMode = doc.GetActiveScanParam().colorMode;
  const int written = SaveJobResults(*doc.m_pScanjob, *doc.m_pCheckinjob, formats, theAppState());
  // The pages are in their files: the kept ones are no longer needed. After a failure they stay,
  // for the check-out tried again or the next start.
  if (written == 1) doc.m_pCheckinjob->EndKeeping();
  return written;
}

bool KeepCheckinPagesOf(CScanPrefDoc& doc) {
  if (!doc.m_pScanjob || !doc.m_pCheckinjob) return true;
  if (doc.m_pCheckinjob->KeepCheckedInPages(doc.m_pScanjob->m_jobPath, doc.m_pScanjob->GetOutputFolder(),
                                            doc.GetActiveScanParam().colorMode)) {
    doc.m_pCheckinjob->m_bKeepFailureTold = false;
    return true;
  }
  std::fprintf(stderr, "Pellaro6: the checked-in pages of %s could not all be kept for the next start.\n",
               qPrintable(QDir::toNativeSeparators(doc.m_pScanjob->m_jobPath)));
  // Without a word the operator would count on pages that a crash or a logout loses.
  if (!doc.m_pCheckinjob->m_bKeepFailureTold && !IsProgramEnding()) {
    doc.m_pCheckinjob->m_bKeepFailureTold = true;
    UIServices().ShowNotice(QStringLiteral("チェックインしたページを %1 に保管できませんでした。\n"
                                           "チェックインは続けられますが、チェックアウトの前にプログラムが終了すると、"
                                           "チェックイン済みのページが失われることがあります。")
                                .arg(QDir::toNativeSeparators(GetKeptCheckinFolder())),
                            MB_ICONWARNING);
  }
  return false;
}
