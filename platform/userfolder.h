#pragma once
// Places that only the current user can write, and the user behind a local socket. Names that
// every user of a machine shares (the temporary folder) can be taken first by someone else:
// a lock, a socket or work files of this program never live there.

#include <QString>

// The user's runtime folder (XDG_RUNTIME_DIR, else Qt's per-user fallback), when it is a real
// folder owned by this user and closed to everyone else; otherwise the folder "run" in the
// program's data folder, made private. Empty only when neither can be had.
QString UserRuntimeFolder();

// True when `path` is a real folder (not a link) owned by this user with no access for anyone
// else.
bool IsFolderPrivateToUser(const QString& path);

// True when the process at the other end of the connected local socket `descriptor` runs as
// this user.
bool PeerIsThisUser(qintptr descriptor);
