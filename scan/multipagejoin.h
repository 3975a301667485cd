#pragma once
// Joining the pages that a scan filed in the document's page store into their multi-page
// files when the scan ends, and removing the store's records with their files.
//
// XDW records are joined by the XDW converter, TIFF records (the store keeps them when the
// profile asks for TIFF multi-page files at scan end) by appending their pages at the end of
// the file. Each output is written beside itself and replaces it only when every page is in,
// so a failed record leaves its output as it was. A failed record keeps its pages in the store
// (the next scan start removes them) and the join goes on with the next record.
//
// A page is joined only while its name still stands for the file the store filed there with
// the bytes the store wrote (its times and attributes do not count), and it is read through
// the descriptor that check opened. A page another process replaced (a file, a link, a pipe, a
// cut copy) or wrote into fails its record, in either format, with message 5142 naming the
// page, the output and the folder where the record's pages stay (5150 for a page that is no
// longer there); the replacement is neither read nor removed.
//
// Runs on the GUI thread; the main window's status bar (pane 1 text, pane 2 progress) shows
// the progress through the UI services, and `dialogBar` (may be null) is the bar of the
// "processing" dialog the caller shows.

#include <QString>
#include <QStringList>
#include <QList>
#include <utility>

class CMultipageStore;
class CShareLock;
class IProgressControl;

// A record refused for a reason its message told whole (a page that was no longer the run's or
// is gone, an output that is no TIFF to add pages to: the message names it and where the
// record's pages stay), so the caller adds nothing of free space.
constexpr int kMultipageJoinRefused = -1;

// 1 when every record was joined; 0 when one failed (its message shown: the XDW failure's, 2001
// for an output another owner holds, or 3536 for TIFF; none for an output this user may not
// write; the caller adds message 1010, which names the write permission);
// kMultipageJoinRefused when the only failures were refusals told whole (5142 a page changed,
// 5150 a page gone, 5151 an output that cannot take TIFF pages). Joined records are removed
// with their page files and reservations. `runHold` is the run's hold on an output (may be
// null): that output is the run's own, and the hold moves onto the joined file that replaces it.
//
// Each joined file is on the disk before it takes its output's name, the name is on the disk
// before any page goes, and the record's note says each step (settings/waitingpages.h), so a
// start after a kill or a power cut joins nothing twice and loses no page.
int AssembleMultipageFiles(CMultipageStore& store, IProgressControl* dialogBar = nullptr, CShareLock* runHold = nullptr);

// Removes every record with its page files, reservations and temporary folders.
void ClearMultipageLists(CMultipageStore& store);

// What JoinAbandonedPages did, for one notice of it all.
struct CAbandonedJoin {
  // A target whose pages still wait, not told before.
  struct Waiting {
    QString target;
    QString folder;  // where its pages wait
    QString text;    // the paragraph that tells it: the target, where its pages wait and why
  };
  QStringList joined;  // targets the pages were joined into
  QList<Waiting> waiting;
};

// Works through the notes that runs of ended processes left (settings/waitingpages.h), one at a
// time, and tells nothing itself:
// - a run whose join had already put the joined file at its target: its pages and note are
//   removed, nothing is told;
// - otherwise the hidden output of a join it began is removed, and its pages are joined into
//   their target, as the join at the end of a run does, when the target is what stood there
//   when the run began (the same file, unwritten, or still no file), no owner holds it, and,
//   for XDW targets, `xdwAvailable`;
// - pages that stay (the target replaced or written, held, the join failed) are listed with the
//   reason once; a failed join is not tried again.
// Only what the note shows as the run's is read or removed: its pages in the target's page
// folder under their names and of their sizes, their reservations, the join's hidden output.
// `dialogBar` (may be null) is the bar of the "processing" dialog the caller shows: its range,
// set first, covers every note, and it moves as each note is worked on and as its pages are
// joined.
CAbandonedJoin JoinAbandonedPages(bool xdwAvailable, IProgressControl* dialogBar = nullptr);

// The folder where pages filed for `target` by a run of an ended process still wait; empty when
// none do.
QString FindAbandonedPagesFolder(const QString& target);
