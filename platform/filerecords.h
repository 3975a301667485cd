#pragma once
// Records this process keeps about files it wrote (where the last update ended, say), each valid
// only while its file is still in the state the record was made for: the same file, size,
// modification time and status change time. Another writer, a replacement under the name or a
// cut makes it stale, and the caller then reads the file itself again.

#include "platform/filesystemname.h"

#include <QFile>
#include <QHash>
#include <QString>

#include <cstddef>
#include <mutex>
#include <optional>
#include <sys/stat.h>

// The identity and state of a file.
struct CFileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  // The status change time. Any process can set the modification time back, but this one moves
  // with every write, chmod, link and rename, and nothing sets it back: a file rewritten in
  // place, or removed and made anew on the same inode, differs in it whatever its size and
  // modification time. A state is taken once the file has its final name and permissions.
  timespec changed{};

  static CFileState FromStat(const struct stat& st) {
    return CFileState{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  static std::optional<CFileState> Of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FromStat(st);
  }
  static std::optional<CFileState> OfPath(const QString& path) {
    struct stat st {};
    if (::stat(FileSystemName(path).constData(), &st) != 0) return std::nullopt;
    return FromStat(st);
  }
  bool operator==(const CFileState& o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

template <class T>
class CFileRecords {
 public:
  // At most `capacity` files are remembered; a long session writes into many, and the oldest
  // records are worth least: they are dropped all at once when the limit is reached.
  explicit CFileRecords(qsizetype capacity) : m_capacity(capacity) {}

  // The record of `path` when the open file `fd` is still as it was recorded; a stale record
  // is dropped.
  std::optional<T> Recall(const QString& path, int fd) {
    const std::optional<CFileState> now = CFileState::Of(fd);
    std::lock_guard lock(m_mutex);
    const auto it = m_records.find(path);
    if (it == m_records.end()) return std::nullopt;
    if (!now || !(*now == it->state)) {
      m_records.erase(it);
      return std::nullopt;
    }
    return it->record;
  }

  // Records `record` for `path` in the state the open file `fd` has now.
  void Remember(const QString& path, int fd, T record) {
    const std::optional<CFileState> now = CFileState::Of(fd);
    std::lock_guard lock(m_mutex);
    if (!now) {
      m_records.remove(path);
      return;
    }
    if (m_records.size() >= m_capacity && !m_records.contains(path)) m_records.clear();
    m_records.insert(path, Entry{*now, std::move(record)});
  }

  void Forget(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_records.remove(path);
  }

 private:
  struct Entry {
    CFileState state;
    T record;
  };
  std::mutex m_mutex;
  QHash<QString, Entry> m_records;
  qsizetype m_capacity;
};
