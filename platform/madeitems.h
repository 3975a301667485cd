#pragma once
// What this program made, and the one door through which it removes what it made.
// A clean-up that knows its own by the shape of a name removes the user's things of that
// shape too (a folder ".cv-backup" in a destination folder, "p2024-myproj" in a work folder
// that is a link to the user's). So nothing is removed for its name: RemoveMade acts only on
// what carries the program's proof that it made it, follows no link, and a build check fails
// when a removal is written anywhere else.
//
// The proof:
// - an item recorded when it was made (RecordMade: CreateUniqueFile and CHeldFolder::Make
//   record theirs), whose name still leads to the very object made (device, inode, kind);
// - anything inside a folder so recorded, reached from it without following a link;
// - for a later start, the records that an ended process left in its ledger in the data folder
//   (RecordMadeForLaterStarts), where only the program writes, checked the same way.
// A folder the user may write into but not list (a shared drop folder) is no obstacle: the door
// acts in a parent it may only search, and a folder of the program's own is listable by it.

#include <QString>

#include <functional>

// Records `path`, which the caller has just created itself (a file or a folder), as made by this
// process. Its identity is taken now: a later removal acts only while the name leads to it.
void RecordMade(const QString& path);

// The same, and also in this process's ledger, so that a start after this process ended without
// removing it removes it. For what lies outside the process's own work folders: temporaries
// beside a user's file, staging folders in a destination folder.
void RecordMadeForLaterStarts(const QString& path);

// Where this process keeps its ledger of what it made for later starts: a private folder in the
// data folder, where only the program writes. Until it is told, nothing is kept for later starts.
// Each process writes one ledger there, held while the process lives (so a start never takes a
// living process's items); a ledger of a folder told before stays held, too. A library or helper
// that links a copy of this code of its own records into the same ledger as the program that
// loaded it: one process keeps one account of what it made.
void SetMadeLedgerFolder(const QString& folder);

// How the name of the mark that a folder recorded for later starts holds begins: the mark is a
// file named with this, '-' and a random token that only its ledger knows. Code that moves a
// folder's files on leaves it where it is.
extern const char kMadeMarkName[];

// The extended attribute that gives a file recorded for later starts on a file system without
// birth times the ledger's token. A file that takes a name the user keeps loses it (PublishFile).
extern const char kMadeAttribute[];

// Removes what processes that have ended recorded for later starts and never removed: each
// ledger in the ledger folder that no process holds (a regular file of this user with one link,
// named as the program names its ledgers), and of it each item whose name still leads to the
// very object recorded (a folder also holding its mark, and no living process holding the
// folder), following no link. A folder goes with its mark last, so that a removal cut short is
// finished by the next start. A record stays until its item is proven gone (its name free in a
// parent that is there), or until a later line of its ledger settles it or a folder above it: a
// ledger goes when none of its records stays, and is otherwise replaced by one of the records
// that stay. A line a kill cut short is not read, nor one longer than any record (damage). `beforeFolder` (may be
// null) runs on each such folder before it goes; false keeps the folder, and its record, for a
// later start. On a file system that gives no birth time a file's record proves too little and
// the file stays; a folder proves itself by its mark.
void RemoveLeftoversOfEndedRuns(const std::function<bool(const QString& folder)>& beforeFolder = nullptr);

// For tests: the file systems give no birth time (as ext4 with small inodes or NFS do), for the
// records taken and the items checked from now on. Process-wide.
void SetNoBirthTimesForTests(bool none);

// Runs `work` on each folder that ended processes recorded for later starts and that is still
// the very folder recorded (holding its mark, held by no living process), holding it meanwhile;
// inside it RemoveMade removes what `work` asks. Nothing else is removed, nor any ledger: what is
// left goes at the next start.
void WorkInFoldersOfEndedRuns(const std::function<bool(const QString& folder)>& work);

// Forgets the record of `path`: it took a name the user keeps and is no longer the program's
// to remove. PublishFile does this for what it publishes.
void ForgetMade(const QString& path);

// Carries the record of `from` over to `to` after a move within the program's own work.
void MoveMadeRecord(const QString& from, const QString& to);

// The door. Removes `path` when this program can prove it made it (see above). A folder goes
// with everything in it; no link is followed (a link inside a proven folder is removed as a
// link). True when nothing the program made is left at `path`: removed now, or gone already.
// False when something is there without proof (it is left as it is) or the removal failed.
[[nodiscard]] bool RemoveMade(const QString& path);

// The same for a folder that may be shared with other runs: removed only while it is empty (the
// removal itself fails on a folder that holds anything). True when it was removed or is gone.
[[nodiscard]] bool RemoveMadeIfEmpty(const QString& folder);

// Removes a file, or an empty folder, that the program keeps under a name its own records give
// exactly: a notice left for the next start, the pages a logout kept with their list (in the
// data folder, the folder that holds the ledger folder), a job set's older form (in the set's
// folder, `recordsFolder`, whose job file names it). Only a regular file of this user with one
// link, or an empty folder of this user, reached from that folder without following a link.
// True when it was removed or is gone.
[[nodiscard]] bool RemoveProgramRecord(const QString& path, const QString& recordsFolder = QString());

// Removes a file the user named for removal by a command of the user's own (not a clean-up).
// The only other way the program removes a file. True when it was removed.
[[nodiscard]] bool RemoveAtUsersWord(const QString& path);

// Cuts the file open as `fd` back to `length`, the length it had before the program appended
// to it (the caller holds the record of that append). Only what was appended goes: false, with
// nothing cut, when `fd` is no regular file or is already no longer than `length`.
[[nodiscard]] bool CutAppended(int fd, qint64 length);
