#pragma once
// The multi-page page store of a scan settings document. With multi-page output each scanned
// page is filed in a temporary folder beside its target ("MULTIPAGETMP" + the target's name)
// under a record that collects the pages of one output name; the records are joined into
// their multi-page files when the scan ends.
//
// Filing reserves disk space so that the join cannot run out of room: each filed page holds
// a reservation file of twice its size (the page path + ".dat"), and each record one more in
// the temporary work folder. Reservations are real allocations, and they vanish when their
// CSparseFile is destroyed. Sizes add up in 64 bits.
//
// The temporary folder lies beside the target, often in a folder others share: a page is
// known by the file the store wrote and by what it holds (its identity and a digest of its
// bytes are noted when it is filed), never by its name alone. Whatever another process puts at
// a page's name is neither read nor removed. Tools that only touch a page's attributes (a
// mode changed and put back, a rename away and back, an extended attribute set by a sync or
// backup tool) leave it the store's page.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/filerecords.h"
#include "settings/sparsefile.h"
#include "settings/waitingpages.h"

// The pages filed for one multi-page output name.
struct multipageList {
  QString outputName;       // full path of the multi-page file the record produces
  QStringList pageFiles;    // filed pages in scan order
  qint64 byteTotal = 0;     // sum of the byte sizes of the filed pages
  CSparseFile reserve;      // the record's own reservation in the temporary work folder
  // One reservation per filed page, same order and count as pageFiles (an entry is added
  // even when its reservation failed). The join at scan end releases them.
  std::vector<std::unique_ptr<CSparseFile>> pageReserves;
  // The file written for each filed page as it was when filed, same order and count as
  // pageFiles. A page without one is not the store's.
  std::vector<CFileState> pageStates;
  // The digest (PageDigest) of the bytes written for each filed page, same order and count as
  // pageFiles. A page without one is not the store's.
  std::vector<QByteArray> pageDigests;
  // The note of the filed pages that a later start reads when this process ends before the
  // join (settings/waitingpages.h); null when none could be made.
  std::unique_ptr<CWaitingPagesNote> note;

  // Opens filed page `index` for reading while its name still stands for the file the store
  // wrote there: a regular file, reached without following a link and opened without waiting
  // (a pipe at the name never blocks), the same file (device, inode, size) holding the bytes
  // written (every byte is read once to compare its digest; its times and attributes do not
  // count). The descriptor, at the page's start, which the caller owns and reads the page
  // through; -1 when the page is no longer the store's (replaced, removed, its content
  // changed) or cannot be opened.
  int OpenOwnPage(qsizetype index) const;
  // Removes filed page `index` while its name still stands for the file the store wrote, with
  // the bytes written (read again only when its state changed since it was filed); what
  // another process put at the name, or wrote into the page, stays.
  void RemoveOwnPage(qsizetype index) const;
};

// The digest a filed page is known by: of every byte readable through `fd` from its start
// (read with pread, so the descriptor's offset stays). Empty when they cannot all be read.
QByteArray PageDigest(int fd);

class CMultipageStore {
 public:
  // What filing a page needs to know of its surroundings.
  struct Context {
    int outputFormat = 0;         // of the document's own record; 3 (XDW) limits page height
    qint64 heldTargetLength = 0;  // length of the multi-page target the scan holds open, 0 if none
  };
  // The height in rows of the first page of a TIFF file, -1 when it cannot be read. Used for
  // XDW output, which cannot take pages of 65536 rows or more.
  using PageHeightReader = std::function<qint64(const QString& path)>;

  CMultipageStore() = default;
  CMultipageStore(const CMultipageStore&) = delete;
  CMultipageStore& operator=(const CMultipageStore&) = delete;

  enum class Result { Filed, NoSpace, PageTooTall, CopyFailed, ReserveFailed };

  // Files `pageFile` under `outputName` (names compared exactly): page n of a record is
  // "page-%04d.tif" in the target's temporary folder. Needs 2 x (all filed bytes + the page)
  // free on the target's volume and on the temporary folder's volume. ReserveFailed still
  // files and counts the page. A filed page, its name and its line in the record's note are on
  // the disk when this returns: a page the caller then logs as saved survives a power cut.
  Result AddPage(const QString& outputName, const QString& pageFile, const Context& context);
  // A record of the pages that a run of an ended process filed (in that order), as its note
  // gives them (the note moves into the record): the join reads them with the checks it gives
  // the pages of a run, so a page whose size or content changed since is refused.
  void AdoptWaitingPages(CAbandonedPages& waiting);
  // Page count of the last record for `outputName`; 0 when there is none.
  int FindPageCount(const QString& outputName) const;

  void SetPageHeightReader(PageHeightReader reader) { m_pageHeight = std::move(reader); }
  // Free bytes on the volume of a path (tests); null restores the system's answer.
  using FreeSpaceReader = std::function<quint64(const QString& path)>;
  void SetFreeSpaceReaderForTests(FreeSpaceReader reader) { m_freeSpace = std::move(reader); }

  std::vector<std::unique_ptr<multipageList>>& Lists() { return m_lists; }
  const std::vector<std::unique_ptr<multipageList>>& Lists() const { return m_lists; }

 private:
  multipageList* Find(const QString& outputName) const;
  std::vector<std::unique_ptr<multipageList>> m_lists;
  PageHeightReader m_pageHeight;
  FreeSpaceReader m_freeSpace;
};
