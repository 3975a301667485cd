#pragma once
// Appends written in place at the end of a file that is the user's (a PDF that grows by an
// update): the file must be whole again whatever happens to the writer. Before the first byte
// goes in, the file's identity and old length are noted in a record in this process's work
// folder and put on the disk; once the appended bytes are on the disk, the record goes. A
// record left in the folder of a process that has ended (one that nobody holds) stands for an
// append that was cut: the file is cut back to its old length, but only while it is still that
// file (same device and inode, not shorter than the old length, its last bytes before that
// length unchanged). That happens when the program next starts (with the clean-up of ended
// processes' work folders) and before any process appends in place again.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The record of one append. Layout (numbers little-endian):
//   0   8   magic "QZ6APND1"
//   8   8   device of the file
//   16  8   inode of the file
//   24  8   old length
//   32  4   t: number of bytes kept of the file's end (at most kTailBytes)
//   36  4   p: length of the path (the file system's bytes)
//   40  t   the file's last t bytes before the old length
//   40+t p  the file's absolute path
// A record of another size than 40 + t + p was cut while it was written: nothing had been
// appended yet.
struct CAppendRecord {
  static constexpr int kTailBytes = 64;
  static constexpr int kHeaderBytes = 40;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t oldLength = 0;
  QByteArray tail;
  QByteArray path;

  QByteArray Save() const;
  static std::optional<CAppendRecord> Load(const QByteArray& bytes);
};

// One append to the regular file open as `fd` (named `path`), at its present end.
class CInPlaceAppend {
 public:
  CInPlaceAppend(const QString& path, int fd);
  // Not committed: the file is cut back to its old length (Abandon).
  ~CInPlaceAppend();
  CInPlaceAppend(const CInPlaceAppend&) = delete;
  CInPlaceAppend& operator=(const CInPlaceAppend&) = delete;

  // Notes the file and its present length in a new record in this process's work folder and
  // puts the record on the disk. False when that could not be done: nothing may be appended.
  bool Begin();
  // The appended bytes are put on the disk, then the record is removed: the append stands.
  // False when the sync failed; the file is then cut back.
  bool Commit();
  // Cuts the file back to the length it had at Begin and removes the record.
  void Abandon();
  int64_t OldLength() const { return m_record.oldLength; }

 private:
  QString m_path;
  int m_fd;
  CAppendRecord m_record;
  QString m_recordPath;
  bool m_open = false;
};

// Settles the records in `folder`, the work folder of a process that has ended, which the
// caller holds: each file a record stands for is cut back to its old length while it is still
// that file, and the record removed. False when a file could not be cut back; its record then
// stays for a later try.
bool SettleCutAppends(const QString& folder);

