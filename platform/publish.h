#pragma once
// The one door through which a file takes a name that the user sees or the program relies on.
// A name given by a bare rename lasts through a power cut only once the file's bytes and its
// folder are on the disk; a caller that says "saved" (or ends with 0) before then may have told
// of a file that a power cut brings back as the old one, or as an empty one. So every rename or
// link of the program goes through PublishFile: it puts the data on the disk, gives the name and
// puts the folder on the disk, and only then answers true. A build check fails when a rename or
// a link is written anywhere else.
//
// A file that takes a new name with Durable gets the permissions an ordinary write there gives
// (0666 less the user's umask, or what the folder's default ACL gives) when it still has the
// private ones of a temporary (mode 0600); a replacement keeps what its writer gave it.
//
// It also refuses to replace a file the user may not write: the folder's write permission lets
// a rename take any name in it, but a file write-protected against this user (another user's
// output in a shared scan folder) is not the user's to replace.

#include <QByteArray>
#include <QString>

enum class PublishHow {
  Replace,    // takes the name, replacing a file that has it (rename)
  NoReplace,  // takes the name only while it is free (renameat2 RENAME_NOREPLACE, or link + unlink)
  Link,       // gives the file a second name, only while that name is free; `from` keeps its name
  // Makes `to` a symbolic link whose text is `from`, only while `to` is free (a name of the
  // program's own that stands for a file on another volume); nothing of `from` is synced.
  SymbolicLink,
};

enum class PublishDurability {
  // The name is one the user sees or a later start relies on: the data and the folder are synced.
  Durable,
  // A name only this run relies on, inside the process's own private work folder, which no
  // start keeps: nothing is synced, since nothing of it must outlast a power cut.
  Scratch,
};

// Gives the file `from` the name `to`. Durable: syncs `from`'s data, renames (or links) and syncs
// `to`'s folder before it returns. False, with `errno` set and `from` left as it was, when the
// name was not given: `to` exists and How is NoReplace or Link (EEXIST), `to` is a file this user
// may not write (EACCES), or the rename failed. True means the name is given; with Durable also
// that it is on the disk (a failed folder sync answers false, although the name may be given).
// `from` is no longer the program's to remove once a Durable publish gave it a name.
[[nodiscard]] bool PublishFile(const QString& from, const QString& to, PublishHow how,
                 PublishDurability durability = PublishDurability::Durable);
// The same for paths given as the file system's bytes (names that are no valid text).
[[nodiscard]] bool PublishFileNative(const QByteArray& from, const QByteArray& to, PublishHow how,
                       PublishDurability durability = PublishDurability::Durable);

// True when a file at `path` may be replaced by this user: nothing is there, or it is a file this
// user may write. False for a file write-protected against this user. Callers ask this before any
// question about replacing, so that the user hears first that the file cannot be replaced at all;
// PublishFile asks it again at the rename.
bool MayReplace(const QString& path);
