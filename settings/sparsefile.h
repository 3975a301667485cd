#pragma once
// CSparseFile: a file of a set length that keeps disk space reserved while it is open. The
// multi-page page store holds one per filed page, so that the join at the end of a scan cannot
// run out of room. The blocks are really allocated (a file with a hole would reserve nothing).
// Closing the object, or destroying it, removes the file and frees the space.

#include <QString>

class CSparseFile {
 public:
  CSparseFile() = default;
  ~CSparseFile();
  CSparseFile(CSparseFile&& other) noexcept;
  CSparseFile& operator=(CSparseFile&& other) noexcept;
  CSparseFile(const CSparseFile&) = delete;
  CSparseFile& operator=(const CSparseFile&) = delete;

  // Replaces any file at `path` with a new one of `size` bytes whose space is allocated.
  // 1 on success; 0 (and no file, no handle) when it cannot be created or the space is not
  // there. A reservation the object held before is released first.
  int Reserve(const QString& path, qint64 size);
  // Closes the handle and removes the file (no-op without one).
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  QString Path() const { return m_path; }

 private:
  int m_fd = -1;
  QString m_path;
};
