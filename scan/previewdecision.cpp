// The preview road of the per-page workflow: the page is shown in the preview dialog and the
// scan thread waits for the operator's decision, reading further sheets meanwhile into a queue
// that is worked off afterwards. The decision is read from the preview's channel; nothing here
// waits for the GUI thread while a sheet is being read.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>

#include <algorithm>

#include "platform/profile.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/regularfile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/previewrequests.h"
#include "scan/scanclock.h"
#include "scan/scanowner.h"
#include "scan/scanparamsnapshot.h"
#include "scan/scanprefviewport.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"
#include "settings/joblog.h"

void IScanOwner::SnapshotActiveScanParam(std::shared_ptr<CScanParamSnapshot> slot) {
  if (CScanParam* p = GetActiveScanParam()) slot->Fill(*p);
}

namespace {

// The shown page's data, which reading a further sheet overwrites.
struct ShownPage {
  QString file;
  getWindowParamRec window;
  int widthPx, heightPx, width01mm, length01mm, state;
};

}  // namespace

void CUSBKORVEL::SetPendingCount() {
  m_nPendingCount = int(m_pendingFiles.size());
  if (m_pOwnerView) m_pOwnerView->SetPendingPageCount(m_nPendingCount);
}

void CUSBKORVEL::ReadAheadOneSheet() {
  // The settings copy is asked for now and collected when the page is worked off.
  auto snapshot = std::make_shared<CScanParamSnapshot>();
  if (m_pOwnerView) m_pOwnerView->SnapshotActiveScanParam(snapshot);
  else snapshot->Fill(*m_pParam);
  if (!SetScanParams(0) || !CheckWindowParam()) return;
  App().m_bDeviceBusy = 1;
  const int read = readbanding(1);
  App().m_bDeviceBusy = 0;
  if (!read) return;
  ++m_nReadAheadSheets;
  m_pendingFiles << m_strPageFile;
  m_pendingSheetNumbers << m_nSheetsStarted;
  m_pendingWindows.push_back(m_curWindow);
  m_pendingParams.push_back(std::move(snapshot));
  SetPendingCount();
}

int CUSBKORVEL::PreviewDecision() {
  IPreviewRequests* preview = m_pPreview;
  if (!preview || !m_pOwnerView) return DirectSave();
  const bool checkin = m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView;

  Status(61292);
  if (!checkin && m_pViewPort) {
    if (IProgressControl* bar = m_pOwnerView->OwnerProgressBar()) bar->SetPos(0);
    m_strPreviewName = CurrentOutputName();
  }
  preview->SetShownFileName(m_strPreviewName);
  preview->SetShownPageNumber(ShownPageNumber());

  for (;;) {
    // ---- Show and wait ----
    preview->ResetDecision();
    App().m_bPageInProgress = 1;
    preview->ShowForDecision(m_pSheetParam && m_pSheetParam->colorMode == 5);
    if (CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("performanceTest"), 0) != 0) {
      QFile f(QDir(GetAppDataFolder()).filePath(QStringLiteral("scanToPreview.txt")));
      if (OpenAppendFile(f)) {
        const QTime t = QTime::currentTime();
        const QString line = QStringLiteral("%1:%2:%3, %4\n")
                                 .arg(t.hour(), 2, 10, QLatin1Char('0'))
                                 .arg(t.minute(), 2, 10, QLatin1Char('0'))
                                 .arg(t.second(), 2, 10, QLatin1Char('0'))
                                 .arg(Clock().Ticks() - m_clockScanStart);
        f.write(line.toLocal8Bit());
      }
    }
    const ShownPage shown{m_strPageFile,     m_curWindow,       m_nPageWidthPx, m_nPageHeightPx,
                          m_nPageWidth01mm, m_nPageLength01mm, m_nPageState};
    int readAhead = 1;
    bool lost = false;
    while (!preview->Decided()) {
      // A stop from the owner view or a dialog that is gone ends the wait: nobody can decide.
      if (!Scanning() || preview->Lost()) {
        lost = true;
        break;
      }
      if (readAhead) {
        if (WaitReadyAndScanOnce(&readAhead)) {
          if (App().m_bAutoSavePreview && preview->IsShown()) {
            m_pOwnerView->HandBackFromPreview();
            preview->RequestSave();
            m_pOwnerView->BringMainWindowToFront();
          }
          ReadAheadOneSheet();
          // Straight on to the next sheet: the wait for it looks at the decision between its
          // polls, and a pause here would only hold a fast scanner up.
          continue;
        }
        Clock().Sleep(100);
      } else {
        Clock().Sleep(500);
        preview->DisableReread();
      }
    }
    m_strPageFile = shown.file;
    m_curWindow = shown.window;
    m_nPageWidthPx = shown.widthPx;
    m_nPageHeightPx = shown.heightPx;
    m_nPageWidth01mm = shown.width01mm;
    m_nPageLength01mm = shown.length01mm;
    m_nPageState = shown.state;

    m_pOwnerView->HandBackFromPreview();
    App().m_bPageInProgress = 0;
    if (m_pViewPort) {
      // The row number box may hold anything the operator typed: only a row of the names counts.
      bool ok = false;
      const int box = m_pViewPort->StartNumberText().trimmed().toInt(&ok);
      if (ok) m_pViewPort->SetCurrentRow(std::clamp(box - 1, 0, std::max(0, m_pParam->nameCount - 1)));
      m_pOwnerView->LockRowControls();
    }
    int deskew = 0, despeckle = 0, index = 0;
    preview->AppliedCorrections(&deskew, &despeckle, &index);
    if (despeckle) m_strDespeckleSize = QStringLiteral("%1x%1").arg(index + 1);
    if (deskew) m_strDeskewResult = LoadStringRes(61426);

    const int decision = lost ? 300 : preview->Decision();
    switch (decision) {
      case 1: {
        if (m_pViewPort && !m_pParam->multipage) {
          const QString target =
              QDir(OutputFolder()).filePath(m_pViewPort->FileNameListText(m_pParam->currentRow, 1) + m_pParam->GetExtension());
          const bool held = std::any_of(m_heldFiles.begin(), m_heldFiles.end(),
                                        [&](const auto& h) { return h->IsHeld() && h->Path() == target; });
          if (held) {
            AfxMessageBox(FormatStringRes(2519, QDir::toNativeSeparators(target)), MB_OK | MB_ICONERROR);
            continue;
          }
        }
        Status(61295);
        bool writeBackFailed = false;
        if (preview->IsModified()) {
          int w = 0, h = 0;
          if (preview->SaveToFile(m_strPageFile, &w, &h)) {
            m_nPageWidthPx = m_curWindow.widthPx = w;
            m_nPageHeightPx = m_curWindow.heightPx = h;
          } else {
            // The page file still holds the page as read: that page is saved.
            writeBackFailed = true;
            AfxMessageBox(61501, MB_OK | MB_ICONEXCLAMATION);
          }
        }
        m_pOwnerView->HidePreview();
        const int result = SaveAndFile(true, writeBackFailed);
        if (result == 2) return FinishPreview();
        return result;
      }
      case 2:
        if (!m_pendingFiles.isEmpty()) {
          AfxMessageBox(2041, MB_OK | MB_ICONERROR);
          m_nPageState = PAGE_RESCAN_REFUSED;
          preview->EnableControls(true);
          continue;
        }
        StorePageSettings(*m_pParam);
        m_nPageState = PAGE_RESCAN_REQUESTED;
        preview->EnableControls(false);
        if (checkin && m_pCheckinJobs) m_pCheckinJobs->RevertScanningJob();
        FinishPreview();
        // The sheet is read again into a new page file.
        if (!checkin) (void)RemoveMade(m_strPageFile);  // what stays keeps its record: a later start removes it
        return 1;
      case 4:
        m_nPageState = PAGE_SAVE_CANCELLED;
        if (checkin) {
          const CScanParam* active = m_pOwnerView->GetActiveScanParam();
          if (active && active->multipage) {
            AfxMessageBox(2045, MB_OK);
            continue;
          }
          if (!m_pOwnerView->SkipCurrentJob()) StopRun();
          if (m_pCheckinJobs) m_pCheckinJobs->RevertScanningJob();
          m_pOwnerView->HidePreview();
          m_pOwnerView->BringMainWindowToFront();
          return FinishPreview();
        }
        m_pOwnerView->HidePreview();
        m_pOwnerView->BringMainWindowToFront();
        (void)RemoveMade(m_strPageFile);  // what stays keeps its record: a later start removes it
        Advance(false);
        return FinishPreview();
      case 300:
        m_pOwnerView->HidePreview();
        m_pOwnerView->BringMainWindowToFront();
        // The shown page is not saved: it is reported with the sheets read ahead, under the name
        // it showed (the operator's edit of it is in the list by now), and those take the names
        // after it.
        m_bShownSheetDropped = true;
        m_nDroppedShownSheet = m_nPageSheetNumber;
        m_strDroppedShownName = checkin ? (m_strPreviewName.isEmpty() ? QString() : m_strPreviewName + m_pParam->GetExtension())
                                        : UnsavedSheetName(0, m_pParam->currentRow);
        // The shown page was not filed: its row stays the one the next page takes, as the row
        // number box shows it.
        m_nUnsavedFromRow = m_pParam->currentRow + 1;
        // The preview keeps the page it shows in memory; its file is no longer needed.
        (void)RemoveMade(m_strPageFile);  // what stays keeps its record: a later start removes it
        m_nPageState = PAGE_STOPPED_FROM_PREVIEW;
        m_nEndReason = 1117;
        StopRun();
        return 0;
      default:
        return FinishPreview();
    }
  }
}

QString CUSBKORVEL::UnsavedSheetName(int index, int firstRow) const {
  const CScanParam& p = *m_pParam;
  if (m_pViewPort) {
    const int row = firstRow + index;
    if (row < 0 || row >= p.nameCount) return QString();
    const QString name = m_pViewPort->FileNameListText(row, p.multipage ? 2 : 1);
    return name.isEmpty() ? QString() : name + p.GetExtension();
  }
  if (!m_pCheckinJobs || !m_pOwnerView || m_pOwnerView->OwnerKind() != IScanOwner::Kind::CheckinView) return QString();
  // The jobs still waiting take the sheets in list order; a multi-page job takes them all.
  int waiting = 0;
  for (int i = 0; i < m_pCheckinJobs->GetSize(); ++i) {
    const tagCheckin* job = m_pCheckinJobs->GetJob(i);
    if (!job) continue;
    const bool takes = p.multipage ? job->state == JOBSTATE_SCANNING || job->state == JOBSTATE_NOTDONE ||
                                         job->state == JOBSTATE_RECHECKIN
                                   : job->state == JOBSTATE_NOTDONE || job->state == JOBSTATE_RECHECKIN;
    if (!takes) continue;
    if (p.multipage || waiting++ == index) return job->saveName + p.GetExtension();
  }
  return QString();
}

void CUSBKORVEL::ReportUnsavedSheets(int firstRow) {
  QList<QPair<int, QString>> sheets;  // number in the run, output name
  if (m_bShownSheetDropped) sheets.append({m_nDroppedShownSheet, m_strDroppedShownName});
  for (int i = 0; i < m_pendingFiles.size(); ++i) sheets.append({m_pendingSheetNumbers.value(i, 0), UnsavedSheetName(i, firstRow)});
  if (sheets.isEmpty()) return;
  // The work files are deleted with the stop: the log names the sheets, not the files.
  for (const auto& [number, name] : sheets)
    WriteJobLog(QStringLiteral("Sheet not saved: sheet %1 of the run, ").arg(number) +
                (name.isEmpty() ? QStringLiteral("no name left") : QStringLiteral("name ") + name));
  AfxMessageBox(FormatStringRes(61500, QString::number(sheets.size())), MB_OK | MB_ICONEXCLAMATION);
}
