#pragma once
// The check-in job record of the CSV linkage and the document's list of them.
//
// One record per result-list row still to be scanned: the row, its save name, its state and
// the page files made for it. Records are never stored; what persists of a job is the status
// cell of its result-list row. The list owns its records; a record owns only its strings, and
// destroying one deletes no file: the files named by a record are deleted by the list's
// operations below (and by the check-out commands).

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

enum : int {
  JOBSTATE_NOTDONE = 0,    // not yet scanned
  JOBSTATE_SCANNING = 1,   // the page now being read belongs to this job
  JOBSTATE_DONE = 2,       // scanned
  JOBSTATE_SKIPPED = 3,    // passed over by the operator or at the start of a scan
  JOBSTATE_RECHECKIN = 4,  // waiting to be scanned again in a re-check-in
};

struct tagCheckin {
  int csvRow = 0;              // index of the row in the result list, from 0
  int multipageOpen = 0;       // pages are being collected for one multi-page output
  int printOnCheckout = 0;     // send the output to the LPR queues when it is written
  int recheckinRequested = 0;  // to be scanned again in a re-check-in
  int colorScan = 0;           // the last completed page was read in grey or full colour
  // The creator sets the state; a record starts as not done rather than undefined.
  int state = JOBSTATE_NOTDONE;
  QString saveName;
  QStringList scannedFiles;    // one entry each time the job became the scanning job
  QStringList collectedPages;  // pages of a multi-page job, in page order
  QStringList recheckinPages;  // pages of a multi-page job saved during a re-check-in
  QString previewFile;         // merged file shown by the check-out view
  QString mergedFile;          // merged file as recorded when built; deleted with the job

  // The job's single-page output: the last entry of scannedFiles, "" when there is none.
  QString GetLastScannedFile() const;
};

class CCheckinjob {
 public:
  CCheckinjob() = default;
  ~CCheckinjob();  // DeleteAll
  CCheckinjob(const CCheckinjob&) = delete;
  CCheckinjob& operator=(const CCheckinjob&) = delete;

  // Appends a record (the list takes it over) and returns it.
  tagCheckin* Add(std::unique_ptr<tagCheckin> job);
  int GetSize() const { return static_cast<int>(m_jobs.size()); }
  // The job at `index`; null (with a line in the CSV job log) when there is none.
  tagCheckin* GetJob(int index) const;

  // Deletes the page files and the merged file of every job that was ever started, then
  // every record.
  void DeleteAll();

  // The first job in state 0 or 4 becomes the scanning job and gets `fileName` appended to
  // its scannedFiles. Returns its save name, "" when no job is open.
  QString StartNextJob(const QString& fileName);
  // The scanning job goes back to 4 (re-check-in requested) or 0. Its last scanned file is
  // deleted and dropped when it has two or more; the first entry always stays.
  void RevertScanningJob();
  // Index of the first job in state 1; 0 when there is none.
  int FindScanningJob() const;

  // The record side of the check-in view's completion of the page being scanned: the
  // scanning job becomes done, or with multi-page settings stays open for further pages
  // (state 0, or 4 with recheckinRequested in a re-check-in) with multipageOpen set.
  // `colorScan` records whether the page was read in grey or colour. Returns 1 when a job
  // remains to be scanned, else 0 (also when no job was scanning).
  int CompleteScanningJob(bool multipage, bool recheckin, bool colorScan);
  // The operator skips the scanning job: state 3. In a re-check-in the pages scanned for it
  // are dropped (a multi-page job's recheckinPages deleted and emptied, another job's last
  // scanned file as by RevertScanningJob). Returns 1 when a job remains, else 0.
  int SkipScanningJob(bool recheckin);
  // Multi-page collecting ends for `job`: state 2. With a single collected page the job
  // becomes a single-page job (the page moves to scannedFiles, both page lists are emptied
  // and multipageOpen cleared).
  static void EndCollecting(tagCheckin& job);

  // A scan starts in the check-in view: every job not done becomes 0 (4 in a re-check-in);
  // then the jobs above `startIndex` and those whose skip box is ticked (`skipTicked`, by
  // index) become 3.
  void PrepareScanStart(int startIndex, const QList<bool>& skipTicked, bool recheckin);
  // The check-in view's command that clears the ticked skip boxes: 3 becomes 0.
  void ClearSkipped();
  // The check-out view's re-check-in box of one job: ticked, a done job waits for a
  // re-check-in (4, recheckinRequested 1); unticked, it is done again (2, recheckinRequested 0).
  void RequestRecheckin(int index, bool requested);
  // A re-check-in ends. Completed: the re-check-in pages of a multi-page job replace its
  // collected pages (whose files are deleted). Cancelled: the re-check-in pages are deleted,
  // and a job left without collected pages is no longer a multi-page job. Either way every
  // job is done again without a re-check-in request.
  void EndRecheckin(bool completed);

  // 1 when some job is in state 0 (state 4 in a re-check-in), else 0.
  int HasOpenJob(bool recheckin) const;

 private:
  std::vector<std::unique_ptr<tagCheckin>> m_jobs;
};
