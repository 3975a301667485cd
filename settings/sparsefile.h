#pragma once
// CSparseFile: a file of a set length whose disk space stays reserved until the object lets it
// go. The multi-page page store holds one per filed page, so that the join at the end of a scan
// cannot run out of room. The blocks are really allocated (a file with a hole would reserve
// nothing), and an allocated file keeps its blocks when closed, so the object holds no open
// file: a run of thousands of pages needs no descriptor per page. Closing the object, or
// destroying it, removes the file and frees the space.

#include <QString>
#include <sys/types.h>
#include <time.h>

class CSparseFile {
 public:
  CSparseFile() = default;
  ~CSparseFile();
  CSparseFile(CSparseFile&& other) noexcept;
  CSparseFile& operator=(CSparseFile&& other) noexcept;
  CSparseFile(const CSparseFile&) = delete;
  CSparseFile& operator=(const CSparseFile&) = delete;

  // Replaces any file at `path` with a new one of `size` bytes whose space is allocated.
  // 1 on success; 0 (and no file) when it cannot be created or the space is not there. A
  // reservation the object held before is released first.
  int Reserve(const QString& path, qint64 size);
  // Removes the file, while its name still stands for it (no-op without a reservation).
  void Close();
  bool IsReserved() const { return !m_path.isEmpty(); }
  QString Path() const { return m_path; }

 private:
  QString m_path;  // empty: no reservation
  // The file made, so that one put at its name since is never taken for it: with no file held
  // open its inode number may be given to a new file, so its length and birth time count too.
  // The birth time stays when a tool only touches the file's attributes (a mode changed and
  // put back, an extended attribute), which move the status change time; that time counts
  // only where the file system keeps no birth time.
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    bool hasBirth = false;
    timespec born{};
    timespec changed{};
    bool operator==(const Identity& o) const;
  };
  Identity m_made;
};
