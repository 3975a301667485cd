#pragma once
// Appends written in place at the end of a file that is the user's (a PDF that grows by an
// update): the file must be whole again whatever happens to the writer. Before the first byte
// goes in, the file's identity and old length are noted in a record in this process's work
// folder and put on the disk; the append then starts with a marker of its own, a PDF comment
// line with a value that is new for each append, and once the appended bytes are on the disk
// the record goes. A record left in the folder of a process that has ended (one that nobody
// holds) stands for an append that may have been cut. Its file is cut back to the old length
// only where nothing but that append can have written past it: the file is still that file
// (same device and inode, its last bytes before the old length unchanged), the marker stands
// at the old length (or zeros do, where a power cut kept the file's new length but not the
// bytes written there), and no whole update lies past the old length (neither the append
// itself, done, nor another writer's behind it, whatever follows that update). An append puts
// its update's closing lines on the disk only after all its other bytes, so those lines stand
// for a whole append even after a power cut. In every other case the record goes and the file
// stays as it is. That happens when the program next starts (with the clean-up of ended
// processes' work folders) and before any process appends in place again.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The record of one append. Layout (numbers little-endian):
//   0   8   magic "QZ6APND2"
//   8   8   device of the file
//   16  8   inode of the file
//   24  8   old length
//   32  16  the value of the append's marker
//   48  4   t: number of bytes kept of the file's end: min(old length, kTailBytes)
//   52  4   p: length of the path (the file system's bytes)
//   56  t   the file's last t bytes before the old length
//   56+t p  the file's absolute path
// A record of another size than 56 + t + p was cut while it was written: nothing had been
// appended yet. Load takes only what Save can have written: the exact layout, the whole tail,
// an old length that a PDF can have and an absolute path.
struct CAppendRecord {
  static constexpr int kTailBytes = 64;
  static constexpr int kMarkerValueBytes = 16;
  static constexpr int kHeaderBytes = 56;
  // The shortest file an append may grow: a PDF holds at least its header line and "%%EOF".
  static constexpr int64_t kMinOldLength = 14;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t oldLength = 0;
  QByteArray markerValue;  // kMarkerValueBytes
  QByteArray tail;
  QByteArray path;

  QByteArray Save() const;
  static std::optional<CAppendRecord> Load(const QByteArray& bytes);
  // The bytes the append writes first, at the old length: a comment line of its own (after an
  // end of line when the file does not end with one).
  QByteArray Marker() const;
};

// One append to the regular file open as `fd` (named `path`), at its present end.
class CInPlaceAppend {
 public:
  CInPlaceAppend(const QString& path, int fd);
  // Not committed: the file is cut back to its old length (Abandon).
  ~CInPlaceAppend();
  CInPlaceAppend(const CInPlaceAppend&) = delete;
  CInPlaceAppend& operator=(const CInPlaceAppend&) = delete;

  // Notes the file and its present length in a new record in this process's work folder, puts
  // the record on the disk and writes the marker at the file's end. False when that could not
  // be done (or the file is shorter than a PDF can be): nothing may be appended, and the file
  // is as it was. The caller's bytes go from DataStart on.
  bool Begin();
  // Puts the bytes appended so far on the disk. False when that failed; the file is then cut
  // back.
  bool Sync();
  // The appended bytes are put on the disk, then the record is removed: the append stands.
  // False when the sync failed; the file is then cut back.
  bool Commit();
  // Cuts the file back to the length it had at Begin and removes the record.
  void Abandon();
  int64_t OldLength() const { return m_record.oldLength; }
  int64_t DataStart() const { return m_record.oldLength + m_record.Marker().size(); }

 private:
  QString m_path;
  int m_fd;
  CAppendRecord m_record;
  QString m_recordPath;
  bool m_open = false;
};

// Settles the records in `folder`, the work folder of a process that has ended, which the
// caller holds: each file a record stands for is cut back to its old length where only the cut
// append can have written past it (see above), and the record removed. Anything in the
// record's place that Save did not write (a link, another layout, a record naming a folder or
// a file that is no longer the one appended to) is removed and its file left alone. False when
// a file that needs cutting back could not be cut back now; its record then stays for a later
// try.
bool SettleCutAppends(const QString& folder);

