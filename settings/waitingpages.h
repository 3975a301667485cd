#pragma once
// Notes of the pages a multi-page record keeps for its join at the end of a run. Each record
// that files pages beside its target writes one note in the data folder ("job/multipage/"):
// the target, what stood at the target when the record began, and every page as it is filed.
// The process that files holds the note (an advisory lock the system drops with the process)
// and removes it when the record's pages are joined or removed. A note nobody holds belongs to a
// run whose process ended before its join was done (killed, a power cut): its pages still wait
// beside the target, and the note says for which file, into which file and in which order.
//
// The join writes the joined file under a hidden name beside the target, notes that name before
// the file is made, notes the written file's identity before it takes the target's name, and
// notes "joined" once it stands there, before any page goes: a later start knows the hidden
// file as the run's own, and knows pages already joined from pages still waiting.
//
// Every line is on the disk when the call that adds it returns: a page told as saved is in its
// note after a power cut. A line cut by a power cut (no end of line) was never confirmed and is
// not read.
//
// Names of any bytes are kept: each path is written percent-encoded, one a line; a page's is
// followed by the hex digest of the bytes the run wrote and their count. A page's reservation is
// the page's path + ".dat", twice the page's size.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

// The identity of the file at a name, as a note keeps it: which file (its inode and, where the
// file system keeps it, its birth time), how long, and when its bytes or its status last changed.
struct CNotedFile {
  enum Kind { Absent, Regular, Other, Unknown };
  Kind kind = Unknown;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool hasBirth = false;
  timespec born{};

  // What `path` names now, a link not followed.
  static CNotedFile At(const QString& path);
  // The same file, neither written nor replaced since. With `withChange` its status change time
  // counts too, but where both have a birth time a file whose attributes alone a tool touched
  // (its mode changed and put back, an extended attribute) is still the same.
  bool Matches(const CNotedFile& now, bool withChange) const;
};

// A held note of pages. The process that files them holds the note of each of its records; a
// start holds the notes it works on.
class CWaitingPagesNote {
 public:
  // A new held note for `target`, with what stands at the target now; null when none can be
  // made (the record goes on without).
  static std::unique_ptr<CWaitingPagesNote> Start(const QString& target);
  // Lets go of the note; the note stays for a later start to find.
  ~CWaitingPagesNote();
  CWaitingPagesNote(const CWaitingPagesNote&) = delete;
  CWaitingPagesNote& operator=(const CWaitingPagesNote&) = delete;

  // Each adds its line behind those before and returns once it is on the disk (told and failed
  // only once written); false when it could not be written.
  // The page filed at `page`, with the digest and the count of the bytes written.
  bool AddPage(const QString& page, const QByteArray& digest, qint64 size);
  // The hidden name the join is about to write the joined file under.
  bool NotePartial(const QString& path);
  // The joined file under its hidden name, complete and on the disk, about to take the target's
  // name (`written`: its identity, which must hold its birth time: false otherwise, noting
  // nothing, and a later start then proves no join by it).
  bool NoteOutput(const CNotedFile& written);
  // The joined file stands at the target: the pages may go.
  bool NoteJoined();
  bool NoteTold();
  bool NoteFailed();
  // Removes the note: its pages were joined or removed.
  void Remove();
  const QString& Path() const { return m_path; }

 private:
  friend class CAbandonedPages;
  CWaitingPagesNote(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  bool Add(const QByteArray& line, bool durable = true);
  QString m_path;
  int m_fd;
};

// A note that no running process holds, as read, held by this object while it lives.
class CAbandonedPages {
 public:
  QString target;
  CNotedFile before;      // what stood at the target when the record began (Unknown: not noted)
  QStringList pages;      // in the order they were filed
  std::vector<QByteArray> digests;  // of the bytes written for each page, same order
  std::vector<qint64> sizes;        // of each page, same order (-1: not noted)
  QString partial;        // the hidden name of the join's output; empty when no join began
  CNotedFile output;      // the join's output before it took the target's name (Unknown: none)
  bool joined = false;    // the note says the joined file stood at the target (proves nothing alone)
  bool told = false;      // the operator was told where they wait
  bool joinFailed = false;  // a join was tried and failed (and told its failure)

  // The folder the run files the target's pages in, beside the target.
  QString Folder() const;
  // The join's output of the run stands at the target: the run joined its pages. Proven only by
  // the identity the note recorded of the file its join wrote, birth time included.
  bool OutputStands() const;
  // When the note was begun, where the file system keeps it.
  bool hasNoteBirth = false;
  timespec noteBorn{};
  void MarkTold();
  void MarkJoinFailed();
  void MarkJoined();
  // Removes the note (its pages were joined, or none is left).
  void Remove();
  // The held note, for the record that joins its pages (given back with GiveBack).
  std::unique_ptr<CWaitingPagesNote> TakeNote() { return std::move(m_note); }
  void GiveBack(std::unique_ptr<CWaitingPagesNote> note) { m_note = std::move(note); }

  // The note at `path` when no running process holds it and it reads as a note of this program
  // (a regular file of this user with one link, every page in its target's page folder under a
  // page's name); null otherwise, and the note stays as it is. A page named twice is one page.
  static std::unique_ptr<CAbandonedPages> Take(const QString& path);

 private:
  std::unique_ptr<CWaitingPagesNote> m_note;
};

// The folder a run files the pages of `target` in: "MULTIPAGETMP" + its name without extension,
// beside it (not made).
QString MultipagePagesFolder(const QString& target);

// Calls `visit` with every note that no running process holds, oldest first, one at a time: each
// is held while `visit` runs and let go before the next is read. `target` non-empty: only the
// notes of that file.
// `listed` (may be null) is called before each note in the folder is read, held or not: the
// note's index and how many there are (for a progress bar over them).
void ForEachAbandonedNote(const std::function<void(CAbandonedPages&)>& visit, const QString& target = QString(),
                          const std::function<void(int index, int count)>& listed = nullptr);

// The folder of the notes: <data root>/job/multipage/.
QString GetWaitingPagesFolder();

