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
#include <functional>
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

class CCheckinKeeper;

class CCheckinjob {
 public:
  CCheckinjob();
  ~CCheckinjob();  // DeleteAll: a check-in that was not left to the next start ends with it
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

  // Deletes the files of job `index` (scanned, collected and re-check-in pages, the merged
  // file) and removes it; later jobs move down. Nothing for an index outside the list.
  void DeleteJob(int index);

  // The first job in state 0 or 4 becomes the scanning job and gets `fileName` appended to
  // its scannedFiles. Returns its save name, "" when no job is open.
  QString StartNextJob(const QString& fileName);
  // The scanning job goes back to 4 (re-check-in requested) or 0. Its last scanned file is
  // deleted and dropped when it has two or more; the first entry always stays.
  void RevertScanningJob();
  // Deletes and drops the last scanned file of job `index` when it has two or more; the first
  // one always stays. Nothing for an index outside the list.
  void DropLastScannedFile(int index);
  // Index of the first job in state 1; -1 when there is none.
  int FindScanningJob() const;
  // Index of the first job in state 0 (4), with `*found` 1; -1 and `*found` 0 when none.
  int FindFirstNotDone(int* found) const;
  int FindFirstRecheckin(int* found) const;
  // The jobs done again in a re-check-in: re-check-in requested and state 2.
  int CountDoneRecheckinJobs() const;
  // 1 when `job` is done and one of its files (re-check-in pages first for a multi-page job,
  // then the scanned files) is a palette image by `isPalette`, else 0.
  static int HasPaletteImage(const tagCheckin& job, const std::function<bool(const QString&)>& isPalette);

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

  // The check-in view's lists name their jobs by index (`rowJobs`, one per list row: every
  // job in a normal check-in, the jobs waiting for a re-check-in otherwise); these operations
  // touch the listed jobs only.
  //
  // A scan starts: every listed job not done becomes 0 (4 in a re-check-in); then the jobs
  // of rows above `currentRow` and of rows whose skip box is ticked become 3 when in 0 or 4.
  void PrepareScanStart(const QList<int>& rowJobs, int currentRow, const QList<bool>& skipTicked, bool recheckin);
  // The command that clears every skip: skipped listed jobs become 0.
  void ClearSkipped(const QList<int>& rowJobs);
  // The check-out view's re-check-in box of one job: ticked, a done job waits for a
  // re-check-in (4, recheckinRequested 1); unticked, it is done again (2, recheckinRequested 0).
  void RequestRecheckin(int index, bool requested);
  // A re-check-in completes: a listed multi-page job done again takes its re-check-in pages as
  // its collected pages (the old pages are deleted); a single-page job done again keeps only
  // its last scanned file (the others are deleted); a skipped multi-page job loses the pages
  // of this re-check-in. Every listed job is then done without a re-check-in request.
  void CompleteRecheckin(const QList<int>& rowJobs);
  // A re-check-in is cancelled: the pages scanned in it are deleted (a multi-page job's
  // re-check-in pages; the last scanned file of a single-page job scanned again), a job left
  // without collected pages is no longer a multi-page job, and every listed job is done
  // without a re-check-in request. Files scanned before the re-check-in stay.
  void CancelRecheckin(const QList<int>& rowJobs);

  // 1 when some job is in state 0 (state 4 in a re-check-in), else 0.
  int HasOpenJob(bool recheckin) const;

  // The checked-in pages, kept for the next start from the moment each is checked in
  // (settings/keptcheckin.h): the kept folder is brought to the pages of the jobs now, for the
  // CSV job `jobPath` whose outputs go to `outputFolder`. The list's own operations that drop or
  // replace pages bring it along. False when a page could not be kept.
  [[nodiscard]] bool KeepCheckedInPages(const QString& jobPath, const QString& outputFolder, int colorMode);
  // Whether a failure to keep the pages was told and has lasted since: told once, not at each
  // page, and told again after the keeping worked in between.
  bool m_bKeepFailureTold = false;
  // The check-in ended: its outputs were written, or the operator gave its pages up. Its kept
  // pages go (those the work folder still names once the list deletes its files).
  void EndKeeping();
  // The program ends before the check-in did: the kept folder stays as it is for the next start,
  // and nothing this list deletes reaches it.
  void LeaveKeptPages();

 private:
  // The kept folder follows a change of the pages, once it keeps any.
  void KeepAgain();
  std::unique_ptr<CCheckinKeeper> m_keeper;
  int FindState(int state) const;
  tagCheckin* Listed(const QList<int>& rowJobs, int row) const;
  std::vector<std::unique_ptr<tagCheckin>> m_jobs;
};
