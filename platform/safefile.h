#pragma once
// Writing files so that a good file is never lost: every write that replaces a document, an
// output or a settings file goes to a temporary file in the target's folder and takes the
// target's name through PublishFile (platform/publish.h), which puts the bytes on the disk,
// renames and puts the folder on the disk, so that what the caller then reports as saved (or
// removes as replaced) survives a power cut.
// A failure leaves the old file untouched.
// Also: exclusive temporary files in a private (mode 0700) work folder.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/publish.h"

class QFile;

// A replacement being written. Write through file(), then Commit(); destroying it without a
// successful Commit() removes the temporary file and leaves the target as it was.
class CAtomicFile {
 public:
  explicit CAtomicFile(const QString& targetPath);
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Creates the temporary file beside the target. False (with ErrorString()) on failure.
  [[nodiscard]] bool Open();
  // Appends bytes; false on a write failure (the replacement is then abandoned at Commit).
  [[nodiscard]] bool Write(QByteArrayView bytes);
  // The open temporary file, for writers that need a QIODevice. Valid after Open().
  QFile* file();
  // The temporary file's path (for writers that take a path, such as libtiff).
  QString TempPath() const;
  // Flushes, syncs, renames over the target and syncs the target's folder. False when
  // anything failed (after a failed folder sync the target may hold the new bytes already).
  [[nodiscard]] bool Commit();
  // The same for a file that must be new: false, with the target untouched, when it exists.
  [[nodiscard]] bool CommitNew();
  // Drops the replacement; the target stays as it was.
  void Discard();
  QString ErrorString() const;

  // Fault injection for tests: every replacement fails once this many bytes were written
  // through Write(), and every CopyFile once it copied more (negative: off). Process-wide.
  static void SetFaultAfterBytesForTests(qint64 bytes);

 private:
  bool Finish(bool replace);
  struct Impl;
  std::unique_ptr<Impl> d;
};

// Writes `bytes` as the new content of `path` through CAtomicFile.
[[nodiscard]] bool WriteFileAtomically(const QString& path, QByteArrayView bytes, QString* error = nullptr);

// Copies the file `from` to `to` through the publishing door, so that `to` never names a part
// of the copy: the bytes are streamed (a page may be hundreds of megabytes; none is held whole)
// into a new hidden file beside `to`, created exclusively and recorded for later starts, which
// then takes the name by PublishFile with `how` and `durability`. NoReplace (a copy never takes
// a name that is taken) or Replace; Durable for a name the user keeps or a later start relies
// on, Scratch for one only this run relies on (in the process's own work folder, or a hidden
// file the caller publishes durably in turn). A new `to` gets the mode an ordinary write gives
// under the umask; a replaced one keeps its mode. False, with `to` as it was and nothing left
// of the copy, when `from` is no regular file this process may read, a name is refused, the
// bytes could not all be copied or the name was not given (`errno` tells; EEXIST for a taken
// name with NoReplace). A copy is whole only when exactly the size `from` had at its start was
// read and `from` is still that file, of that size and unwritten since: a source cut, grown,
// written or replaced meanwhile fails it with EAGAIN. A Durable copy whose folder could not be
// synced answers false with the name given, as PublishFile does. `progress`, when given, hears
// the bytes copied so far after each piece of a few megabytes, on the calling thread. Every copy
// of a file the program makes goes through here: a pipe, a device or a folder at `from` is
// refused at once (EINVAL, EISDIR).
using CopyProgress = std::function<void(qint64 copied)>;
[[nodiscard]] bool CopyFile(const QString& from, const QString& to, PublishHow how = PublishHow::NoReplace,
                            PublishDurability durability = PublishDurability::Durable, const CopyProgress& progress = {});

// Gives `file`, a replacement about to take the name `target`, the permission bits of the file
// `target` names (a link's target counts); with no file there it keeps its private mode, which
// PublishFile widens to an ordinary write's. False when that failed.
[[nodiscard]] bool GiveModeFor(const QString& file, const QString& target);

// Writes all of `bytes` to the open file `fd`, going on after short writes and signals. False
// when a write failed.
[[nodiscard]] bool WriteWhole(int fd, QByteArrayView bytes);

// Reads the first `size` bytes of the open file `fd` from its start, going on after short reads
// and signals. Nothing when fewer bytes could be read.
std::optional<QByteArray> ReadWhole(int fd, qint64 size);

// Puts what was written to the file `path` on the disk (fsync). False when that failed.
[[nodiscard]] bool SyncToDisk(const QString& path);

// Puts the entries of `folder` on the disk (fsync of the folder): a name that a rename or a
// link gave a file in it lasts through a power cut only after this. Call it after the rename
// and before anything the renamed file replaces (pages, notes, another form of it) is removed.
// True as well on a file system that keeps no folder data to sync; false when the sync failed.
[[nodiscard]] bool SyncFolder(const QString& folder);

// The same on a worker thread of its own, so that the caller does not wait for the disk; the
// work is finished before the process ends. FinishSyncsToDisk waits for what was handed over.
void SyncToDiskLater(const QString& path);
void FinishSyncsToDisk();

// Makes `folder` (and its parents) and restricts it to the current user (0700).
[[nodiscard]] bool MakePrivateFolder(const QString& folder);

// Creates a new empty file in `folder` whose name is prefix + unique part + suffix, created
// exclusively so no other process can claim the same name. Returns its path or an empty
// string on failure.
[[nodiscard]] QString CreateUniqueFile(const QString& folder, const QString& prefix, const QString& suffix);

// Fault injection for tests: the volume of `folder` has no free file entries left, so no new
// file is created there or below it by CreateUniqueFile (ENOSPC) while files already there can
// still grow. An empty folder ends it. Process-wide.
void SetNoFreeEntriesForTests(const QString& folder);

// True when `path` names a regular file (a link to one counts) that this process may read.
// Decided by the file's status alone: nothing is opened, so a pipe or a device named like a
// document never blocks the caller. Every name from a log or a list is tested with this
// before it is opened.
bool IsReadableRegularFile(const QString& path);

// Fault injection for tests: `step` runs before each piece of a source that CopyFile copies,
// with the bytes copied so far (a test cuts or grows the source there). Empty: off.
void SetCopyStepForTests(std::function<void(qint64 copied)> step);
