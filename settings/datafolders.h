#pragma once
// Where the program keeps its files, and how it names temporary files. Every other part asks
// these functions for a folder or a name instead of building paths of its own.
//
//   data root          <generic data location>/Quorvane/Pellaro1.0
//   log folder         <data root>/log/            job logs, driver call log
//   work folder        <data root>/log/work/<own>/ each scanned page while it is read
//   template folder    <data root>/job/template/   CSV linkage templates
//   in-progress folder <data root>/job/inprogress/ scan progress file sets
//   label folder       <data root>/job/label/
//   temporary work     <temporary folder>/QZ6WORK/<own>/ working copies, private to the user
//   ledgers            <data root>/made/              what each process made, for later starts
//
// Both work folders are shared by every process of the user; each process keeps its files in a
// folder of its own inside them ("p" + process number + a unique part, mode 0700), which it
// holds while it runs, and records as made in its ledger. A start removes only the folders that
// ended processes recorded and no running process holds.
//
// Every folder returned has been created with its parents; a creation that fails is not
// reported here, the next file operation in the folder fails instead. Folders other than the
// data root are returned with a trailing '/'.

#include <QString>
#include <atomic>

QString GetAppDataFolder();
// <data root>/made: the ledgers of what processes made for later starts (platform/madeitems.h).
QString GetMadeLedgerFolder();
QString GetLogFolder();
QString GetWorkDirectory();
QString GetTemplateFolder();
QString GetInProgressFolder();
QString GetLabelFolder();
// The name (no folder) of the next free template file in the template folder.
QString GetNewTemplatePath();
// The driver call log "daiErrorLog.log" in the log folder.
QString GetScannerErrorLogPath();
QString GetTempWorkDirectory();
// Where scanned pages cannot be written now, as a folder to name to the operator; empty when
// they can. A folder counts as writable only when it can be made (with its parents) and a file
// with content can be made in it, so no permission, a read-only volume and a full one (a quota
// included) all count.
// - UnwritableScanWorkFolder: the scan work folder (<data root>/log/work), which also stands for
//   this process's own folder in it.
// - UnwritableDataFolder: the data root when it is the one that cannot be written, else the
//   scan work folder's answer.
QString UnwritableScanWorkFolder();
QString UnwritableDataFolder();
// Removes what processes that have ended left behind and recorded as theirs in their ledgers
// in the data folder (platform/madeitems.h): their own folders in both work folders (one that a
// running process holds, this one's included, stays), staging folders and temporaries beside
// the user's files. Nothing is removed for its name and no link is followed: a work folder may
// be a link to a folder of the user's that holds other things. An append in place that such a
// process left cut is undone before its folder goes (settings/inplaceappend.h).
void RemoveAbandonedWorkFolders();
// Undoes the appends in place that processes which have ended left cut, without removing
// anything else of theirs: every writer calls it before it appends in place.
void SettleAbandonedAppends();
// Removes this process's own work folders with their files (at its end).
void RemoveOwnWorkFolders();

// A name for a new file in the temporary work folder: "btemp" + a unique part + ".tmp". The
// name is claimed and released again, so only the name is returned; callers add their own
// extension and create the file.
QString GetWorkTempFileName();
// The same in the multi-page folder of `target`: <target's folder>MULTIPAGETMP<target's name
// without extension>/.
QString GetMultipageTempFileName(const QString& target);
// <folder>/qzYYYYMMDDhhmmssmmm (local time, no extension), created with `folder`. No two calls
// in this process return the same name, and no file or folder of that name exists yet.
QString MakeTimestampFileName(const QString& folder);

// The user's setting "Settings"/"CreateTIFFMultipageOnScanEnd" (default 0), as last read by
// ReadMultipageOnScanEndSetting.
extern std::atomic<int> g_bCreateTiffMultipageOnScanEnd;
int ReadMultipageOnScanEndSetting();
