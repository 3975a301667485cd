#pragma once
// Locks and folders that a process holds for as long as it runs. The hold is an advisory lock
// (flock) on the file or folder itself, which the system drops when its process ends, however
// it ends: a folder nobody holds was left by a process that has ended, and a process number
// used again by another program cannot make a left-over look alive.

#include <QString>
#include <functional>
#include <memory>

// Takes the exclusive lock of the open file `fd` at once (flock), retried only when a signal
// came between. False when another holds it.
bool TryHold(int fd);

// An exclusive lock on one file, kept until Unlock, the object's end or the process's end.
class CHeldLock {
 public:
  CHeldLock() = default;
  ~CHeldLock();
  CHeldLock(const CHeldLock&) = delete;
  CHeldLock& operator=(const CHeldLock&) = delete;

  // Takes the lock on `path` (created with mode 0600 when missing), trying every 100 ms for at
  // most `waitMs`. False when it was not had in that time or the file cannot be opened.
  bool Lock(const QString& path, int waitMs);
  void Unlock();
  bool IsLocked() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// A new folder <parent>/<prefix><6 characters> with mode 0700, held by this process. The folder
// stays when the object goes; Remove takes it away.
class CHeldFolder {
 public:
  // nullptr when no folder can be made in `parent`. `forLaterStarts`: recorded, with its mark,
  // in this process's ledger too, so that a start after this process was killed removes it
  // (platform/madeitems.h); for folders that no start would remove otherwise.
  static std::unique_ptr<CHeldFolder> Make(const QString& parent, const QString& prefix, bool forLaterStarts = false);
  ~CHeldFolder();
  CHeldFolder(const CHeldFolder&) = delete;
  CHeldFolder& operator=(const CHeldFolder&) = delete;

  const QString& Path() const { return m_path; }
  // True while the folder under Path() is still the one made here (nobody removed or replaced it).
  bool IsIntact() const;
  // Removes the folder with everything in it (through the door: only while it is the folder made
// here), then lets go of it.
  void Remove();

 private:
  CHeldFolder(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  QString m_path;
  int m_fd;
};

// Runs `work` on `folder` when it is a real folder (not a link) of this user that no process
// holds, holding it meanwhile, so that no owner can take it and no other caller works on it at
// the same time. True when `work` ran and answered true. Being abandoned is no proof that the
// program made a folder: what a start removes it removes by its ledger (platform/madeitems.h).
bool WithAbandonedFolder(const QString& folder, const std::function<bool(const QString&)>& work);
