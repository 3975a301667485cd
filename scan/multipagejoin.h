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
// page, the output and the folder where the record's pages stay; the replacement is neither
// read nor removed.
//
// Runs on the GUI thread; the main window's status bar (pane 1 text, pane 2 progress) shows
// the progress through the UI services, and `dialogBar` (may be null) is the bar of the
// "processing" dialog the caller shows.

#include <QString>
#include <QStringList>
#include <utility>

class CMultipageStore;
class CShareLock;
class IProgressControl;

// A record refused on a page that was no longer the run's: message 5142 told it whole (the
// page, the output and where the pages stay), so the caller adds nothing of free space.
constexpr int kMultipageJoinRefused = -1;

// 1 when every record was joined; 0 when one failed (its message shown: the XDW failure's, or
// 3536 for TIFF; the caller adds message 1010); kMultipageJoinRefused when the only failures
// were refused pages. Joined records are removed with their page files and reservations.
// `runHold` is the run's hold on an output (may be null): that output is the run's own, and
// the hold moves onto the joined file that replaces it. An output another owner holds is not
// joined (message 2001).
int AssembleMultipageFiles(CMultipageStore& store, IProgressControl* dialogBar = nullptr, CShareLock* runHold = nullptr);

// Removes every record with its page files, reservations and temporary folders.
void ClearMultipageLists(CMultipageStore& store);

// What JoinAbandonedPages did: the targets joined, and the targets whose pages still wait,
// each with the folder they wait in, that the operator has not been told of yet.
struct CAbandonedJoin {
  QStringList joined;
  QList<std::pair<QString, QString>> waiting;
};

// Joins the pages that runs of ended processes left for their join (settings/waitingpages.h)
// into their targets, as the join at the end of a run does, each while its target is free (no
// owner holds it) and, for XDW targets, `xdwAvailable`. A record whose join fails tells its
// failure and is not tried again; its pages, and those of a target not free, stay where they
// are. Nothing is removed but the pages of a record joined and the notes of records whose
// pages are all gone. `dialogBar` (may be null) is the bar of the "processing" dialog the caller
// shows: its range, set first, covers every note, and it moves as each note is worked on and as
// its pages are joined.
CAbandonedJoin JoinAbandonedPages(bool xdwAvailable, IProgressControl* dialogBar = nullptr);

// The folder where pages filed for `target` by a run of an ended process still wait; empty when
// none do.
QString FindAbandonedPagesFolder(const QString& target);
