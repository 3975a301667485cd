#pragma once
// Notes of the pages a multi-page record keeps for its join at the end of a run. Each record
// that files pages beside its target writes one note in the data folder ("job/multipage/"):
// the target and every page as it is filed. The process that files holds the note (an
// advisory lock the system drops with the process) and removes it when the record's pages are
// joined or removed. A note nobody holds belongs to a run whose process ended before its join
// (killed, a power cut): its pages still wait beside the target, and the note says for which
// file and in which order.
//
// Names of any bytes are kept: each path is written percent-encoded, one a line, a page's
// followed by a space and the hex digest of the bytes the run wrote.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The note of one record of this process, held while it lives.
class CWaitingPagesNote {
 public:
  // A new held note for `target`; null when none can be made (the record goes on without).
  static std::unique_ptr<CWaitingPagesNote> Start(const QString& target);
  // Lets go of the note; the note stays for a later start to find.
  ~CWaitingPagesNote();
  CWaitingPagesNote(const CWaitingPagesNote&) = delete;
  CWaitingPagesNote& operator=(const CWaitingPagesNote&) = delete;

  // Notes the page filed at `page`, with the digest of the bytes written, behind those noted
  // before.
  void AddPage(const QString& page, const QByteArray& digest);
  // Removes the note: its pages were joined or removed.
  void Remove();
  const QString& Path() const { return m_path; }

 private:
  CWaitingPagesNote(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  QString m_path;
  int m_fd;
};

// A note that no running process holds, held by this object while it lives.
class CAbandonedPages {
 public:
  ~CAbandonedPages();
  CAbandonedPages(const CAbandonedPages&) = delete;
  CAbandonedPages& operator=(const CAbandonedPages&) = delete;

  QString target;
  QStringList pages;      // in the order they were filed
  std::vector<QByteArray> digests;  // of the bytes written for each page, same order (empty: none noted)
  bool told = false;      // the operator was told where they wait
  bool joinFailed = false;  // a join was tried and failed (and told its failure)

  // The folder the pages wait in.
  QString Folder() const;
  void MarkTold();
  void MarkJoinFailed();
  // Removes the note (its pages were joined, or none is left).
  void Remove();

 private:
  friend std::vector<std::unique_ptr<CAbandonedPages>> TakeAbandonedPages(const QString& target);
  CAbandonedPages(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  void Append(const char* line);
  QString m_path;
  int m_fd;
};

// The notes that no running process holds, oldest first, each held by the returned object
// (so no other start works on it meanwhile). `target` non-empty: only the notes of that file.
std::vector<std::unique_ptr<CAbandonedPages>> TakeAbandonedPages(const QString& target = QString());

// The folder of the notes: <data root>/job/multipage/.
QString GetWaitingPagesFolder();
