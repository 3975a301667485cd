// Filing a saved page into its multi-page output or its check-in job, and the LPR copies of
// a page.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffappend.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/madeitems.h"
#include "platform/profile.h"
#include "platform/progress.h"
#include "platform/publish.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/lprdistribution.h"
#include "scan/multipagejoin.h"
#include "scan/scanoutputformats.h"
#include "scan/scanowner.h"
#include "scan/scanprefviewport.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"

namespace {

constexpr int kMsgTempSpace = 2003;
constexpr int kMsgNoSpace = 2021;
constexpr int kMsgSplit = 2024;
constexpr int kMsgTargetHeld = 2042;
constexpr int kMsgNotWritable = 1010;  // names the write permission
constexpr int kMsgNoRoom = 3536;
constexpr int kMsgNotUpdatable = 5138;
constexpr int kMsgEarlierPagesWait = 5141;

}  // namespace

bool CUSBKORVEL::HoldMultipageTarget(const QString& target) {
  if (m_pMultipageTarget && m_pMultipageTarget->Path() == target && m_pMultipageTarget->IsHeld()) return true;
  ReleaseMultipageTarget();
  auto hold = std::make_unique<CShareLock>();
  if (!hold->Acquire(target)) return false;
  m_pMultipageTarget = std::move(hold);
  App().m_pMultipageHold = m_pMultipageTarget.get();
  m_pReserveFile = new QFile(target);
  m_pReserveFile->open(QIODevice::ReadOnly);
  App().m_pReserveFile = m_pReserveFile;
  return true;
}

void CUSBKORVEL::ReleaseMultipageTarget() {
  // Pages appended in place are on the disk with their page; whatever else the run wrote into
  // the file is put on the disk once the run lets go of it, on a worker thread: the scan does
  // not wait for the disk.
  if (m_pMultipageTarget && m_pMultipageTarget->IsHeld()) SyncToDiskLater(m_pMultipageTarget->Path());
  CShareLock* mirrored = m_pMultipageTarget.get();
  App().m_pMultipageHold.compare_exchange_strong(mirrored, nullptr);
  m_pMultipageTarget.reset();
  m_strHeldCounted.clear();
  if (App().m_pReserveFile == m_pReserveFile) App().m_pReserveFile = nullptr;
  delete m_pReserveFile;
  m_pReserveFile = nullptr;
}

void CUSBKORVEL::RememberTargetPages(const QString& target, int pages) {
  m_strCountedTarget = pages > 0 ? target : QString();
  m_nCountedTargetPages = pages > 0 ? pages : -1;
}

int CUSBKORVEL::HeldTargetPages(const QString& target) {
  if (target == m_strCountedTarget && m_nCountedTargetPages > 0) return m_nCountedTargetPages;
  if (!m_pMultipageTarget || !m_pMultipageTarget->IsHeld() || m_pMultipageTarget->Path() != target) return -1;
  const std::optional<CFileState> now = CFileState::OfPath(target);
  if (!now) return -1;
  if (target == m_strHeldCounted && *now == m_heldCountedState) return m_nHeldCountedPages;
  // The run holds the target: it is read under that hold, which is the run's own.
  const int pages = target.right(4).toLower() == QLatin1String(".xdw")
                        ? XDWCONVERTER::XdwDocumentPageCount(target, m_pMultipageTarget.get())
                        : GetImagePageCount(target);
  m_strHeldCounted = pages > 0 ? target : QString();
  m_heldCountedState = *now;
  m_nHeldCountedPages = pages > 0 ? pages : -1;
  return pages > 0 ? pages : -1;
}

int CUSBKORVEL::ShownPageNumber() {
  if (!m_pParam->multipage) return 0;
  if (m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView) {
    for (int i = 0; m_pCheckinJobs && i < m_pCheckinJobs->GetSize(); ++i) {
      const tagCheckin* job = m_pCheckinJobs->GetJob(i);
      if (job && job->state == JOBSTATE_SCANNING)
        return int((m_pOwnerView->IsRecheckinMode() ? job->recheckinPages : job->collectedPages).size()) + 1;
    }
    return 0;
  }
  if (!m_pViewPort) return 0;
  // The run's subfolder is made with the first page filed: before that, nothing is in it.
  if (m_pParam->saveToSubfolder && m_bSubfolderPending) return 1;
  const QString folder = m_pParam->saveToSubfolder ? m_pViewPort->SubfolderPath() : m_pParam->OutputFolder();
  const QString target = QDir(folder).filePath(CurrentOutputName() + m_pParam->GetExtension());
  // The sheet follows the pages the file holds and the pages kept for it until the run ends
  // (an XDW file, or a TIFF joined at the end), counted as the scan log counts them.
  const int kept = std::max(0, m_pViewPort->FindMultipagePageCount(target));
  int inFile = HeldTargetPages(target);
  if (inFile < 0 && QFileInfo(target).isFile()) {
    inFile = target.right(4).toLower() == QLatin1String(".xdw")
                 ? XDWCONVERTER::XdwDocumentPageCount(target, m_pMultipageTarget.get())
                 : GetImagePageCount(target);
  }
  return std::max(0, inFile) + kept + 1;
}

int CUSBKORVEL::BuildMultipageOnScanEnd() {
  if (!m_pParam->multipage) return 1;
  // The count carried from the last filing holds only until this one changes the file.
  const QString counted = m_strCountedTarget;
  const int countedPages = m_nCountedTargetPages;
  RememberTargetPages(QString(), -1);
  m_bFilingRefused = false;
  if (m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView) {
    if (!m_pCheckinJobs) return 1;
    // Only a job that is being scanned takes the page.
    tagCheckin* job = nullptr;
    for (int i = 0; i < m_pCheckinJobs->GetSize() && !job; ++i) {
      tagCheckin* j = m_pCheckinJobs->GetJob(i);
      if (j && j->state == JOBSTATE_SCANNING) job = j;
    }
    if (!job) return 1;
    if (m_pOwnerView->IsRecheckinMode()) {
      job->recheckinPages << m_strPageFile;
      if (!job->scannedFiles.isEmpty()) job->scannedFiles.removeLast();
    } else {
      job->collectedPages << m_strPageFile;
    }
    return 1;
  }
  if (!m_pViewPort) return 1;

  const QString folder = OutputFolder();
  const QString extension = m_pParam->GetExtension();
  const QString target = PathInFolderWithMessage(folder, CurrentOutputName() + extension);
  if (target.isEmpty()) {
    // A name that would be written elsewhere than its folder (told): the page is in no file.
    m_nPageState = PAGE_SAVE_CANCELLED;
    m_nEndReason = 1118;
    return 0;
  }
  const bool pdf = target.contains(QLatin1String(".pdf"));
  const bool xdw = !pdf && target.contains(QLatin1String(".xdw"));
  IProgressControl* bar = m_pOwnerView ? m_pOwnerView->OwnerProgressBar() : nullptr;

  // Another output name: the hold moves to its file (when it exists yet).
  if (m_pMultipageTarget && m_pMultipageTarget->Path() != target) {
    ReleaseMultipageTarget();
    if (QFileInfo::exists(target)) HoldMultipageTarget(target);
  }

  auto failed = [this]() {
    m_nPageState = PAGE_SAVE_CANCELLED;
    m_nEndReason = 1118;
    return 0;
  };
  // A target that another owner holds is never written behind its back (the run's own hold on
  // it is no other owner's): the page is in no file, as when the run could not start on it.
  if (CShareLock::IsInUse(target, m_pMultipageTarget.get())) {
    AfxMessageBox(kMsgTargetHeld, MB_OK | MB_ICONERROR);
    return failed();
  }
  // A file this user may not write (another user's, in a shared folder) takes no page, before
  // the pages kept for it would be logged as saved. It stays so for the whole run: the page is
  // refused as a refused save is, and the run goes on with the next name.
  if (!MayReplace(target)) {
    AfxMessageBox(kMsgNotWritable, MB_OK | MB_ICONERROR);
    m_bFilingRefused = true;
    return failed();
  }

  // Pages kept for the join at scan end are logged as saved when they are filed: a folder that
  // cannot take the joined file (gone, read-only, no free file entries) refuses them now, not
  // after the log said they were saved.
  const bool kept = xdw || (!pdf && CProfile::GetInt(ProfileScope::User, QStringLiteral("Settings"),
                                                    QStringLiteral("CreateTIFFMultipageOnScanEnd"), 0));
  if (kept && !IsFolderWritable(QFileInfo(target).absolutePath())) {
    if (xdw) AfxMessageBox(kMsgNoSpace, MB_OK | MB_ICONERROR);
    else AfxMessageBox(kMsgNoRoom, MB_OK);
    return failed();
  }
  // Pages that a run of an ended process filed for this file before its join still wait: this
  // run's pages go into the file without them, and the operator learns where they are.
  if (kept && m_pViewPort->FindMultipagePageCount(target) == 0) {
    const QString waiting = FindAbandonedPagesFolder(target);
    if (!waiting.isEmpty()) UIServices().ShowNotice(LoadStringRes(kMsgEarlierPagesWait).arg(target, waiting), MB_ICONWARNING);
  }
  if (xdw) {
    QString text;
    int code = 0;
    if (m_pViewPort->AddPageToMultipage(target, m_strPageFile, &text, &code)) return 1;
    TellXdwFailure(code);
    return failed();
  }
  if (kept) {
    QString text;
    int code = 0;
    if (m_pViewPort->AddPageToMultipage(target, m_strPageFile, &text, &code)) return 1;
    AfxMessageBox(LoadStringRes(kMsgNoRoom) + text, MB_OK);
    return failed();
  }

  const bool exists = QFileInfo(target).isFile();
  if (exists && qint64(GetFileSize64(target) + GetFileSize64(m_strPageFile)) > m_nMultipageLimit)
    return SplitMultipage(folder, extension, pdf);

  int ok = 0;
  if (!exists) {
    // The first page makes the file; nothing else may see it half-written.
    ok = StartMultipageFile(target, pdf);
  } else {
    // The page is logged as saved next: it is on the disk first.
    const int rc = pdf ? AppendImagePages(bar, m_strPageFile, target)
                       : AppendTiffPagesInPlace(target, m_strPageFile, TiffAppendSync::Durable);
    ok = rc == 1;
    // A PDF that cannot take an update (damaged, encrypted) is no matter of free space.
    if (rc == kPdfNotUpdatable) AfxMessageBox(kMsgNotUpdatable, MB_OK | MB_ICONERROR, target);
    else if (!ok) AfxMessageBox(kMsgNoRoom, MB_OK | MB_ICONERROR);
  }
  if (!ok) return failed();
  const int added = exists && counted == target && countedPages > 0 ? GetImagePageCount(m_strPageFile) : 0;
  RememberTargetPages(target, added > 0 ? countedPages + added : GetImagePageCount(target));
  HoldMultipageTarget(target);
  return 1;
}

int CUSBKORVEL::StartMultipageFile(const QString& target, bool pdf) {
  IProgressControl* bar = m_pOwnerView ? m_pOwnerView->OwnerProgressBar() : nullptr;
  bool told = false;  // the PDF conversion tells its own failures
  const int ok = WriteBesideAndReplace(target, [&](const QString& temp) {
    if (!pdf) return LinkOrCopyPageFile(m_strPageFile, bar, temp);
    const int converted = ConvertImageFile(m_strPageFile, bar, temp) == 1 ? 1 : 0;
    told = converted != 1;
    return converted;
  });
  // Otherwise no file beside the target could be made, the page could not be put in it, or
  // it could not take the target's name: the page is in no file all the same.
  if (ok != 1 && !told) AfxMessageBox(kMsgNoRoom, MB_OK | MB_ICONERROR);
  return ok == 1 ? 1 : 0;
}

int CUSBKORVEL::SplitMultipage(const QString& folder, const QString& extension, bool pdf) {
  CScanParam& p = *m_pParam;
  const int row = std::max(0, std::min(p.currentRow, p.nameCount - 1));
  const QString old = m_pViewPort->FileNameListText(row, 2);
  QString base = old;
  int n = 1;
  if (old.size() > 3 && old.at(old.size() - 3) == u'-') {
    base = old.left(old.size() - 3);
    bool digits = false;
    const int last = old.right(2).toInt(&digits);
    n = (digits && old.at(old.size() - 1).isDigit() && old.at(old.size() - 2).isDigit() ? last : 0) + 1;
  }
  QString name = base + QString::asprintf("-%02d", n);
  while (QFileInfo::exists(QDir(folder).filePath(name + extension))) {
    ++n;
    name = name.left(name.size() - 3) + QString::asprintf("-%02d", n);
  }
  for (int r = std::max(0, p.currentRow - 1); r < p.nameCount; ++r)
    if (m_pViewPort->FileNameListText(r, 2) == old) m_pViewPort->SetFileNameListText(r, 2, name);

  const QString target = QDir(folder).filePath(name + extension);
  ReleaseMultipageTarget();
  if (!StartMultipageFile(target, pdf)) {
    // The page is in no file: the filing fails (told).
    m_nPageState = PAGE_SAVE_CANCELLED;
    m_nEndReason = 1118;
    return 0;
  }
  RememberTargetPages(target, GetImagePageCount(target));
  HoldMultipageTarget(target);
  AfxMessageBox(kMsgSplit, MB_OK, name);
  return 1;
}

void CUSBKORVEL::QueueLprPrint() {
  if (m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView) return;
  if (!m_pParam->lprPrint || (m_nPageState != PAGE_COMPLETE && m_nPageState != PAGE_READ_ERROR)) return;
  const QString shown = QDir(OutputFolder()).filePath(CurrentOutputName() + m_pParam->GetExtension());
  if (quint64(GetFileSize32(m_strPageFile)) > GetTempFolderFreeSpace()) {
    AfxMessageBox(kMsgTempSpace, MB_OK | MB_ICONERROR);
  } else {
    App().m_bLprPause = 1;
    ftpQueryList job;
    job.SetShownName(shown);
    job.nPage = int16_t(GetImagePageCount(m_strPageFile));
    job.bAllPages = 0;
    if (job.SetFile(m_strPageFile)) {
      QueueLprCopies(App(), m_pParam->lpr, uint32_t(m_nPageWidth01mm), uint32_t(m_nPageLength01mm), job);
    }
    App().m_bLprPause = 0;
  }
  (void)RemoveMade(m_strPageFile);  // what stays keeps its record: a later start removes it
}
