#pragma once
// The output of the CSV linkage's jobs: the check-in job list built from a scan job's result
// list, and, when the operator checks out, every finished job's output written into the job's
// output folder under its save name, its result file(s), its LPR copies and its "完了" mark.
//
// These are the scan settings document's routines; they take the document's parts (its scan
// job, its check-in job list and its output routines). They run on the GUI thread. Progress
// shows in the main window's status bar through the UI services.

#include <QString>
#include <QStringList>

class CAppState;
class CCheckinjob;
class CScanOutputFormats;
class CScanjob;

// Empties `jobs` and adds one job per result row whose status cell is exactly "未実施".
void BuildCheckinList(const CScanjob& scanjob, CCheckinjob& jobs);

// Writes the outputs of the done jobs (see the file comment). 1 when every done job was
// written (also when none was done); 0 when there are no jobs or after a failure (message
// shown; the jobs before it stay written and marked, later ones are not written). Then the
// scan job's files are written back, so its result list on disk says "完了" for every job
// written (message 3025 when that fails; the result stays).
int SaveJobResults(CScanjob& scanjob, CCheckinjob& jobs, CScanOutputFormats& formats, CAppState& app);

// The collected pages of a multi-page job into `dest` (XDW by the converter, TIFF and PDF by
// appending), after the overwrite decision. 1 written or kept; 0 failed or refused because
// another owner holds `dest` (message 2001), an existing `dest` staying as it was.
int SaveJobFile(CScanOutputFormats& formats, const QStringList& pages, const QString& dest);

// A private copy of `file` queued for LPR server slot 0 with the shown name `shownName`;
// nothing is queued when the copy fails or no server is configured.
void QueueLprCopy(CAppState& app, const QString& file, const QString& shownName);

// The check-in pages that a session's end kept (settings/keptcheckin), written as the check-in's
// own end writes them: each kept row still undone in its job's result list is written into the
// job's output folder and marked "完了", and the kept pages go once every row is written. One
// paragraph per kept job for the start's notice: what was written where, or where the pages
// still wait and why.
QStringList FinishKeptCheckins(CAppState& app);
