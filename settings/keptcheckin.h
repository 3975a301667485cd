#pragma once
// The check-in's pages, kept where the next start looks for them. A checked-in page lives in the
// process's work folder, which goes with the process however it ends; the check-in's end would
// write it into the job's outputs. So from the moment a page is checked in it also has a name in
// a folder of the check-in's own in the data folder ("job/kept/checkin-XXXXXX/"), with a list
// that names the job and, per result row, its pages. After any end that left the check-in
// unfinished (a logout, a crash, a kill, a power cut) the next start writes them as the
// check-in's end would have written them and tells the operator once.
//
// The process that keeps a folder holds it (an advisory lock the system drops with the process):
// a start never takes the folder of a living process. The page takes its kept name through the
// publishing door (a second name of the same file where the work folder is on the same volume,
// else a copy made beside it and published), on the disk before the list names it. The list is
// written under a hidden name, synced and renamed; every file the folder holds is named in it
// before it is made: the names a next page will take are listed ahead as spares. When the
// check-in ends normally (its outputs written, or the operator gave its pages up) the list is
// marked ended first and then the pages go, through the door, once the work folder's names of
// them have gone; a start removes what an ended folder still holds.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class CCheckinjob;
class CHeldFolder;
struct tagCheckin;

struct CKeptCheckinRow {
  int csvRow = 0;
  QString saveName;
  bool multipage = false;
  bool printOnCheckout = false;
  bool colorScan = false;
  QStringList pages;  // full paths, in page order
  // Of each page, what the list recorded to know it again (see KeptPageIdentity); empty in a
  // list written before pages carried it.
  QList<QByteArray> pageIds;
  // Pages at whose name the file the keeper made no longer is (a link, a pipe, another file):
  // the row is not written from them, and they are left where they are.
  QStringList notKept;
  bool operator==(const CKeptCheckinRow&) const = default;
};

struct CKeptCheckin {
  QString folder;   // the kept folder, with a trailing slash
  QString jobPath;  // the job file of the CSV job; empty when the list is missing or unreadable
  QString outputFolder;  // where the check-in's end would have written the outputs
  int colorMode = 0;
  QList<CKeptCheckinRow> rows;
  // Pages of rows that went, named until their removal is done: a removal cut short is
  // finished by the next removal from the folder.
  QStringList gonePages;
  // Files of the folder that no row writes (pages kept for a re-check-in that may yet be
  // cancelled, names reserved for the next page): full paths, removed with the folder.
  QStringList spare;
  // Nothing in the folder is to be written (its check-in ended, or its list names no row), and
  // it could not all be removed: `stuck` holds the files it names that stayed; with none, what
  // stays is what it does not name (or it has no list).
  bool leftover = false;
  QStringList stuck;
  // What starts told of the folder and still hold true (texts of their notices), so that no
  // later start tells them again.
  QStringList told;
  // The reading start's hold of the folder: while a copy lives, no other start takes it.
  std::shared_ptr<const int> hold;
};

// The pages the check-in's end writes for `job` (done jobs and jobs waiting for a re-check-in, a
// multi-page job also while it still collects pages, its pages read again in a re-check-in
// before its earlier ones); empty when it writes none for it. `multipage`: written as one file.
QStringList CheckedInPages(const tagCheckin& job, bool* multipage);

// The kept folder of one check-in while it goes on, held by this process. Made with the first
// page kept.
class CCheckinKeeper {
 public:
  CCheckinKeeper();
  // Lets go of the folder: what it holds stays for the next start (an ended folder is removed by it).
  ~CCheckinKeeper();
  CCheckinKeeper(const CCheckinKeeper&) = delete;
  CCheckinKeeper& operator=(const CCheckinKeeper&) = delete;

  // Brings the kept folder to the checked-in pages of `jobs` (of the job file `jobPath`): each
  // page not kept yet is put on the disk under its kept name, then the list is written; a page
  // the list no longer names goes once the job list has removed its own name of it (a page read
  // again in a re-check-in keeps the earlier page until then). The rows of a job being scanned
  // stay as they were listed. Nothing is made while no job has pages. False when a page or the
  // list could not be kept (the list then names only what is on the disk).
  [[nodiscard]] bool Update(const QString& jobPath, const QString& outputFolder, int colorMode, const CCheckinjob& jobs);
  // The same with the job file, output folder and colour mode of the last call.
  [[nodiscard]] bool Update(const CCheckinjob& jobs);
  // The check-in ended: its outputs were written or the operator gave its pages up. The list is
  // marked ended, and every kept page that no other name holds goes; called again, it removes
  // what is left (the list and the folder last).
  void End();
  bool IsEnded() const { return m_ended; }
  // The kept folder (with a trailing slash); empty while none was made.
  QString Folder() const;

 private:
  bool UpdateLocked(const CCheckinjob& jobs);
  QByteArray List(bool ended) const;
  bool WriteList(bool ended);
  QString NewName(const QString& page);
  bool RemoveName(const QString& name);

  std::mutex m_mutex;
  std::unique_ptr<CHeldFolder> m_folder;
  QString m_jobPath;
  QString m_outputFolder;
  int m_colorMode = 0;
  QList<CKeptCheckinRow> m_rows;   // as the list on the disk names them; pages by the work folder's names
  QHash<QString, QString> m_names;  // work folder's name -> kept name, of every page kept
  QHash<QString, QByteArray> m_ids;  // kept name -> its KeptPageIdentity
  QStringList m_reserved;          // names listed for pages not kept yet
  QStringList m_left;              // names listed that are to go (a failed keep)
  QByteArray m_written;            // the list on the disk
  int m_next = 0;
  bool m_ended = false;
  bool m_endedUnwritten = false;  // the ended list could not be written: nothing goes
};

// What a kept folder's list records of the kept page `path` to know it again as the file the
// keeper made: its inode number and, where the file system keeps one, its birth time. Empty
// when `path` names no regular file (a link is not followed).
QByteArray KeptPageIdentity(const QString& path);

// Every kept folder that no running process holds, oldest first, each held by this process for
// as long as a copy of what is read of it lives; a link or a folder the program did not make is
// not listed. A folder with nothing to write (its check-in ended, or its list names no row: a
// kill while its first page was kept) is removed with what its list names; an empty folder
// without a list is removed. Such a folder is listed only when something of it stays
// (`leftover`).
QList<CKeptCheckin> ReadKeptCheckins();

// Removes the pages and spares the list names, the list and then the folder: the pages are in
// their files. True when the folder is gone.
[[nodiscard]] bool RemoveKeptCheckin(const CKeptCheckin& kept);

// Removes the rows of `kept` at the indexes `gone` (into kept.rows) with their pages, which are
// in their files or were given up, and leaves the other rows kept: the list first names those
// pages as going, then they are removed, then the list names the rows left with what of those
// pages stayed. Pages named as going by an earlier removal go as well. With no row left, the
// folder goes as RemoveKeptCheckin removes it. Answers the pages that were to go and stay (all
// of them when the list could not be written: nothing is removed then); empty when all went.
[[nodiscard]] QStringList RemoveKeptCheckinRows(const CKeptCheckin& kept, const QList<int>& gone);

// Records `told` as what starts told of `kept` so far (replacing what was recorded), beside the
// folder in the kept folders' own folder: a folder of another owner keeps its record too. With
// the folder gone, or nothing told, the record goes. False when it could not be written.
[[nodiscard]] bool RecordToldOfKeptCheckin(const CKeptCheckin& kept, const QStringList& told);

// <data root>/job/kept/.
QString GetKeptCheckinFolder();
