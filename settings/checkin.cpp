#include "settings/checkin.h"

#include <QFile>

#include "settings/joblog.h"

namespace {

void RemoveFiles(const QStringList& files) {
  for (const QString& f : files) QFile::remove(f);
}

}  // namespace

QString tagCheckin::GetLastScannedFile() const {
  return scannedFiles.isEmpty() ? QString() : scannedFiles.last();
}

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
  for (const auto& job : m_jobs) {
    if (job->scannedFiles.isEmpty()) continue;
    RemoveFiles(job->scannedFiles);
    RemoveFiles(job->collectedPages);
    RemoveFiles(job->recheckinPages);
    if (!job->mergedFile.isEmpty()) {
      QFile::remove(job->mergedFile);
      job->mergedFile.clear();
    }
  }
  m_jobs.clear();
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

namespace {

// Drops the last scanned file of a job that has more than one; the first one always stays.
void DropLastScannedFile(tagCheckin& job) {
  if (job.scannedFiles.size() >= 2) {
    QFile::remove(job.scannedFiles.last());
    job.scannedFiles.removeLast();
  }
}

}  // namespace

void CCheckinjob::RevertScanningJob() {
  for (const auto& job : m_jobs) {
    if (job->state != JOBSTATE_SCANNING) continue;
    job->state = job->recheckinRequested ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
    DropLastScannedFile(*job);
    return;
  }
}

int CCheckinjob::FindScanningJob() const {
  for (int i = 0; i < GetSize(); ++i) {
    if (m_jobs[static_cast<size_t>(i)]->state == JOBSTATE_SCANNING) return i;
  }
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
        DropLastScannedFile(*job);
      }
    }
    job->state = JOBSTATE_SKIPPED;
    break;
  }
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

void CCheckinjob::PrepareScanStart(int startIndex, const QList<bool>& skipTicked, bool recheckin) {
  for (int i = 0; i < GetSize(); ++i) {
    tagCheckin& job = *m_jobs[static_cast<size_t>(i)];
    if (job.state == JOBSTATE_DONE) continue;
    job.state = recheckin ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
    if (i < startIndex || skipTicked.value(i, false)) job.state = JOBSTATE_SKIPPED;
  }
}

void CCheckinjob::ClearSkipped() {
  for (const auto& job : m_jobs) {
    if (job->state == JOBSTATE_SKIPPED) job->state = JOBSTATE_NOTDONE;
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

void CCheckinjob::EndRecheckin(bool completed) {
  for (const auto& job : m_jobs) {
    if (completed && !job->recheckinPages.isEmpty()) {
      RemoveFiles(job->collectedPages);
      job->collectedPages = job->recheckinPages;
    } else if (!completed) {
      RemoveFiles(job->recheckinPages);
      if (job->collectedPages.isEmpty()) job->multipageOpen = 0;
    }
    job->recheckinPages.clear();
    job->recheckinRequested = 0;
    job->state = JOBSTATE_DONE;
  }
}
