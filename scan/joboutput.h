#pragma once
// The output of the CSV linkage's jobs: the check-in job list built from a scan job's result
// list, and, when the operator checks out, every finished job's output written into the job's
// output folder under its save name, its result file(s), its LPR copies and its "完了" mark.
//
// These are the scan settings document's routines; they take the document's parts (its scan
// job, its check-in job list and its output routines). They run on the GUI thread. Progress
// shows in the main window's status bar through the UI services.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "settings/keptcheckin.h"

class CAppState;
class CCheckinjob;
class CScanOutputFormats;
class CScanjob;

// Empties `jobs` and adds one job per result row whose status cell is exactly "未実施".
void BuildCheckinList(const CScanjob& scanjob, CCheckinjob& jobs);

// What a check-out run did with one job of its list.
enum class EJobOutput {
  NotWritten,      // not done, skipped, or behind a failure
  Written,         // its output published and its row marked "完了"
  KeptByAnswer,    // the operator kept the existing file ("いいえ"): the job's pages are given up
  KeptUnanswered,  // the question went unanswered while the program ends: the pages stay kept
  Failed,          // told
};

// Writes the outputs of the done jobs (see the file comment). A job whose existing output
// file stays is not written: its row keeps "未実施", no result line names that file and no LPR
// copy is queued. 1 when every done job was written or kept by the operator's answer (also
// when none was done); 0 when there are no jobs, after a failure (message shown; the jobs
// before it stay written and marked, later ones are not written), or when a question went
// unanswered because the program ends (nothing told: the caller keeps the pages). Then the
// scan job's files are written back, so its result list on disk says "完了" for every job
// written (message 3025 when that fails; the result stays). `outcomes`, when given, gets one
// entry per job of `jobs`.
[[nodiscard]] int SaveJobResults(CScanjob& scanjob, CCheckinjob& jobs, CScanOutputFormats& formats, CAppState& app,
                                 QList<EJobOutput>* outcomes = nullptr);

// The collected pages of a multi-page job into `dest` (XDW by the converter, TIFF and PDF by
// appending), after the overwrite decision. 1 written; kOutputKeptByAnswer or
// kOutputKeptUnanswered when the existing file stays; 0 failed or refused because another
// owner holds `dest` (message 2001) or this user may not write it (message 1010), an existing
// `dest` staying as it was.
int SaveJobFile(CScanOutputFormats& formats, const QStringList& pages, const QString& dest);

// A private copy of `file` queued for LPR server slot 0 with the shown name `shownName`;
// nothing is queued when the copy fails or no server is configured.
void QueueLprCopy(CAppState& app, const QString& file, const QString& shownName);

// What the start tells about the check-in pages that earlier ends kept: what it did (pages
// written, or given up by the operator's answer or by a later check-in of the same row), and
// what still waits in a kept folder and why, or stays there though it was to go. Only `done`
// stays true for a later start to tell: what waits is found again by the start that tells it.
// What waits is told once: `waiting` holds only what no start told before.
struct CKeptCheckinNotice {
  QStringList done;
  QStringList waiting;
  // The kept folders whose record of what was told changes, held, each with everything that
  // holds true of it now (told now or before).
  QList<QPair<CKeptCheckin, QStringList>> told;
};

// The check-in pages that a session's end kept (settings/keptcheckin), written as the check-in's
// own end writes them. Of a row kept more than once (the operator checked it in again after a
// start could not write it) only the latest check-in is written. Each row still "未実施" in its
// job's result list is written into the job's output folder and marked "完了"; the kept pages of
// a row go once its output is written, or when the operator keeps the existing file ("いいえ"),
// or when the row was already "完了" (its file holds that or a later check-in). Every other row
// stays kept with its pages; a kept folder goes when no row is left in it.
CKeptCheckinNotice FinishKeptCheckins(CAppState& app);

// Records what `notice` told of the kept folders, once it is up (or when it tells nothing of
// them), so that later starts tell only what changes.
void RememberKeptCheckinNotice(const CKeptCheckinNotice& notice);
