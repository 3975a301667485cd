#pragma once
// Exclusive holds on files, in the role of the system's "deny all" share mode.
//
// A hold is two things at once: an entry in a process-wide registry of held files (so that a
// second owner inside this program is refused at once, whatever spelling of the path it uses)
// and flock(LOCK_EX | LOCK_NB) on an open descriptor of the file (so that another instance of
// the program is refused too). A file is "in use" when either says so. Programs that do not
// ask for the lock are not stopped: a hold protects our own owners from one another.
//
// Holds are keyed by device and inode, so a hold follows the file across renames and two
// paths naming one file share one hold. All functions are safe to call from any thread.

#include <QString>

class CShareLock {
 public:
  CShareLock() = default;
  ~CShareLock();  // releases the hold
  CShareLock(CShareLock&& other) noexcept;
  CShareLock& operator=(CShareLock&& other) noexcept;
  CShareLock(const CShareLock&) = delete;
  CShareLock& operator=(const CShareLock&) = delete;

  // Takes the exclusive hold on the existing file `path`. False when the file cannot be
  // opened or is held already, by this process or by another; the object then holds nothing.
  // A hold the object had before is released first.
  bool Acquire(const QString& path);
  // Releases the hold (no-op without one).
  void Release();
  bool IsHeld() const { return m_fd >= 0; }
  // The path given to the successful Acquire.
  QString Path() const { return m_path; }

  // True when this object holds the file `path` names (under any spelling of it).
  bool Covers(const QString& path) const;

  // Publishes `from` as `to` (PublishFile: synced, renamed, folder synced), replacing it,
  // unless an owner other than `own` holds `to` (as IsInUse tells).
  // An existing `to` is held for the moment of the rename, so that no owner asking for the
  // hold takes it in between. When `own` holds `to`, its hold moves onto the new file in the
  // same step (the new file is held before it takes the path): after the replace the hold is
  // on the file now at the path, never on the one replaced. False, with nothing renamed and
  // every hold as it was, when another owner holds `to` or the rename fails; `heldByAnother`
  // (when given) then tells which of the two it was, as found at the moment of the rename.
  // Also false when the name was given but its folder could not be synced (the hold moved).
  static bool ReplaceUnlessHeld(const QString& from, const QString& to, CShareLock* own = nullptr,
                                bool* heldByAnother = nullptr);

  // True when some owner, in this process or another, holds `path`. A missing file is not
  // in use. A holder that reads the file it holds passes its hold as `own`: its own hold is
  // no use by another owner, while every other hold (another owner here, another process)
  // still counts.
  static bool IsInUse(const QString& path, const CShareLock* own = nullptr);

 private:
  int m_fd = -1;
  unsigned long long m_dev = 0;
  unsigned long long m_ino = 0;
  QString m_path;
};
