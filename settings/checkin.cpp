#include "settings/checkin.h"

#include "platform/madeitems.h"
#include "settings/joblog.h"
#include "settings/keptcheckin.h"

namespace {

void RemoveFiles(const QStringList& files) {
  for (const QString& f : files) (void)RemoveMade(f);  // what stays keeps its record: a later start removes it
}

// Drops the last scanned file of a job that has more than one; the first one always stays.
void DropLastFile(tagCheckin& job) {
  if (job.scannedFiles.size() >= 2) {
    (void)RemoveMade(job.scannedFiles.last());  // what stays keeps its record: a later start removes it
    job.scannedFiles.removeLast();
  }
}

}  // namespace

QString tagCheckin::GetLastScannedFile() const {
  return scannedFiles.isEmpty() ? QString() : scannedFiles.last();
}

CCheckinjob::CCheckinjob() = default;

CCheckinjob::~CCheckinjob() { DeleteAll(); }

tagCheckin* CCheckinjob::Add(std::unique_ptr<tagCheckin> job) {
  m_jobs.push_back(std::move(job));
  return m_jobs.back().get();
}

tagCheckin* CCheckinjob::GetJob(int index) const {
  if (index < 0 || index >= GetSize()) {
    WriteCsvJobLog(QStringLiteral("%1 (%2):").arg(QStringLiteral("Checkinjob.cpp")).arg(138));
    WriteCsvJobLog(QStringLiteral("CCheckinjob::GetJob %1").arg(index));
    return nullptr;
  }
  return m_jobs[static_cast<size_t>(index)].get();
}

void CCheckinjob::DeleteAll() {
  // Marked ended before any page goes; the kept names go once the work folder's are gone.
  if (m_keeper) m_keeper->End();
  for (const auto& job : m_jobs) {
    if (job->scannedFiles.isEmpty()) continue;
    RemoveFiles(job->scannedFiles);
    RemoveFiles(job->collectedPages);
    RemoveFiles(job->recheckinPages);
    if (!job->mergedFile.isEmpty()) {
      (void)RemoveMade(job->mergedFile);  // what stays keeps its record: a later start removes it
      job->mergedFile.clear();
    }
  }
  m_jobs.clear();
  if (m_keeper) m_keeper->End();
  m_keeper.reset();
}

bool CCheckinjob::KeepCheckedInPages(const QString& jobPath, const QString& outputFolder, int colorMode) {
  if (m_keeper && m_keeper->IsEnded()) m_keeper.reset();
  if (!m_keeper) m_keeper = std::make_unique<CCheckinKeeper>();
  return m_keeper->Update(jobPath, outputFolder, colorMode, *this);
}

void CCheckinjob::EndKeeping() {
  if (m_keeper) m_keeper->End();
}

void CCheckinjob::LeaveKeptPages() { m_keeper.reset(); }

void CCheckinjob::KeepAgain() {
  // A page not kept now is kept by the next update, the view's, which tells a failure.
  if (m_keeper && !m_keeper->IsEnded()) (void)m_keeper->Update(*this);
}

QString CCheckinjob::StartNextJob(const QString& fileName) {
  for (const auto& job : m_jobs) {
    if (job->state == JOBSTATE_NOTDONE || job->state == JOBSTATE_RECHECKIN) {
      job->state = JOBSTATE_SCANNING;
      job->scannedFiles.append(fileName);
      return job->saveName;
    }
  }
  return QString();
}


void CCheckinjob::RevertScanningJob() {
  for (const auto& job : m_jobs) {
    if (job->state != JOBSTATE_SCANNING) continue;
    job->state = job->recheckinRequested ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
    DropLastFile(*job);
    return;
  }
}

void CCheckinjob::DropLastScannedFile(int index) {
  if (index < 0 || index >= GetSize()) return;
  DropLastFile(*m_jobs[static_cast<size_t>(index)]);
  KeepAgain();
}

void CCheckinjob::DeleteJob(int index) {
  if (index < 0 || index >= GetSize()) return;
  tagCheckin& job = *m_jobs[static_cast<size_t>(index)];
  RemoveFiles(job.scannedFiles);
  RemoveFiles(job.collectedPages);
  RemoveFiles(job.recheckinPages);
  // what stays keeps its record: a later start removes it
  if (!job.mergedFile.isEmpty()) (void)RemoveMade(job.mergedFile);
  m_jobs.erase(m_jobs.begin() + index);
  KeepAgain();
}

int CCheckinjob::FindState(int state) const {
  for (int i = 0; i < GetSize(); ++i) {
    if (m_jobs[static_cast<size_t>(i)]->state == state) return i;
  }
  return -1;
}

int CCheckinjob::FindScanningJob() const { return FindState(JOBSTATE_SCANNING); }

int CCheckinjob::FindFirstNotDone(int* found) const {
  const int i = FindState(JOBSTATE_NOTDONE);
  if (found) *found = i >= 0 ? 1 : 0;
  return i;
}

int CCheckinjob::FindFirstRecheckin(int* found) const {
  const int i = FindState(JOBSTATE_RECHECKIN);
  if (found) *found = i >= 0 ? 1 : 0;
  return i;
}

int CCheckinjob::CountDoneRecheckinJobs() const {
  int n = 0;
  for (const auto& job : m_jobs)
    if (job->recheckinRequested && job->state == JOBSTATE_DONE) ++n;
  return n;
}

int CCheckinjob::HasPaletteImage(const tagCheckin& job, const std::function<bool(const QString&)>& isPalette) {
  if (job.state != JOBSTATE_DONE || !isPalette) return 0;
  QStringList files = job.multipageOpen ? job.recheckinPages : QStringList();
  files += job.scannedFiles;
  for (const QString& file : files)
    if (isPalette(file)) return 1;
  return 0;
}

int CCheckinjob::CompleteScanningJob(bool multipage, bool recheckin, bool colorScan) {
  for (const auto& job : m_jobs) {
    if (job->state != JOBSTATE_SCANNING) continue;
    job->colorScan = colorScan ? 1 : 0;
    if (multipage) {
      job->multipageOpen = 1;
      if (recheckin) {
        job->recheckinRequested = 1;
        job->state = JOBSTATE_RECHECKIN;
      } else {
        job->state = JOBSTATE_NOTDONE;
      }
    } else {
      if (recheckin) job->multipageOpen = 0;
      job->state = JOBSTATE_DONE;
    }
    break;
  }
  KeepAgain();
  return HasOpenJob(recheckin);
}

int CCheckinjob::SkipScanningJob(bool recheckin) {
  for (const auto& job : m_jobs) {
    if (job->state != JOBSTATE_SCANNING) continue;
    if (recheckin) {
      if (job->multipageOpen) {
        RemoveFiles(job->recheckinPages);
        job->recheckinPages.clear();
      } else {
        DropLastFile(*job);
      }
    }
    job->state = JOBSTATE_SKIPPED;
    break;
  }
  KeepAgain();
  return HasOpenJob(recheckin);
}

void CCheckinjob::EndCollecting(tagCheckin& job) {
  if (job.collectedPages.size() == 1) {
    job.scannedFiles.append(job.collectedPages.first());
    job.collectedPages.clear();
    job.recheckinPages.clear();
    job.multipageOpen = 0;
  }
  job.state = JOBSTATE_DONE;
}

int CCheckinjob::HasOpenJob(bool recheckin) const {
  const int open = recheckin ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
  for (const auto& job : m_jobs) {
    if (job->state == open) return 1;
  }
  return 0;
}

tagCheckin* CCheckinjob::Listed(const QList<int>& rowJobs, int row) const {
  const int index = rowJobs.value(row, -1);
  return index >= 0 && index < GetSize() ? m_jobs[static_cast<size_t>(index)].get() : nullptr;
}

void CCheckinjob::PrepareScanStart(const QList<int>& rowJobs, int currentRow, const QList<bool>& skipTicked,
                                   bool recheckin) {
  const int open = recheckin ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
  for (int row = 0; row < rowJobs.size(); ++row) {
    tagCheckin* job = Listed(rowJobs, row);
    if (!job) continue;
    if (job->state != JOBSTATE_DONE) job->state = open;
    const bool waiting = job->state == JOBSTATE_NOTDONE || job->state == JOBSTATE_RECHECKIN;
    if (waiting && (row < currentRow || skipTicked.value(row, false))) job->state = JOBSTATE_SKIPPED;
  }
}

void CCheckinjob::ClearSkipped(const QList<int>& rowJobs) {
  for (int row = 0; row < rowJobs.size(); ++row) {
    tagCheckin* job = Listed(rowJobs, row);
    if (job && job->state == JOBSTATE_SKIPPED) job->state = JOBSTATE_NOTDONE;
  }
}

void CCheckinjob::RequestRecheckin(int index, bool requested) {
  if (index < 0 || index >= GetSize()) return;
  tagCheckin& job = *m_jobs[static_cast<size_t>(index)];
  if (requested && job.state == JOBSTATE_DONE) {
    job.state = JOBSTATE_RECHECKIN;
    job.recheckinRequested = 1;
  } else if (!requested && job.state == JOBSTATE_RECHECKIN) {
    job.state = JOBSTATE_DONE;
    job.recheckinRequested = 0;
  }
}

void CCheckinjob::CompleteRecheckin(const QList<int>& rowJobs) {
  for (int row = 0; row < rowJobs.size(); ++row) {
    tagCheckin* job = Listed(rowJobs, row);
    if (!job) continue;
    if (job->state == JOBSTATE_DONE && job->multipageOpen) {
      // Pages read again replace the old ones; a job done without new pages keeps its own.
      if (!job->recheckinPages.isEmpty()) {
        RemoveFiles(job->collectedPages);
        job->collectedPages = job->recheckinPages;
      }
      job->recheckinPages.clear();
    } else if (job->state == JOBSTATE_DONE) {
      const QString last = job->GetLastScannedFile();
      for (const QString& file : job->scannedFiles)
        if (file != last) (void)RemoveMade(file);  // what stays keeps its record: a later start removes it
      job->scannedFiles = last.isEmpty() ? QStringList() : QStringList{last};
    } else if (job->state == JOBSTATE_SKIPPED && job->multipageOpen) {
      RemoveFiles(job->recheckinPages);
      job->recheckinPages.clear();
    }
    // A skipped single-page job lost the page read for it when it was skipped; what is left
    // is its output from before the re-check-in.
    job->state = JOBSTATE_DONE;
    job->recheckinRequested = 0;
  }
  KeepAgain();
}

void CCheckinjob::CancelRecheckin(const QList<int>& rowJobs) {
  for (int row = 0; row < rowJobs.size(); ++row) {
    tagCheckin* job = Listed(rowJobs, row);
    if (!job) continue;
    if (job->multipageOpen) {
      // The page store took the re-check-in pages out of the scanned files already.
      RemoveFiles(job->recheckinPages);
      job->recheckinPages.clear();
      if (job->collectedPages.isEmpty()) job->multipageOpen = 0;
    } else if (job->state == JOBSTATE_DONE || job->state == JOBSTATE_SCANNING) {
      // Only a job read again in this re-check-in has a page of it as its last file.
      DropLastFile(*job);
    }
    job->state = JOBSTATE_DONE;
    job->recheckinRequested = 0;
  }
  KeepAgain();
}
