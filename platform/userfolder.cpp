#include "platform/userfolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/safefile.h"

bool IsFolderPrivateToUser(const QString& path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(FileSystemName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString UserRuntimeFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (IsFolderPrivateToUser(runtime)) return runtime;
  const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/Quorvane/Pellaro1.0/run");
  return MakePrivateFolder(own) && IsFolderPrivateToUser(own) ? own : QString();
}

bool PeerIsThisUser(qintptr descriptor) {
  struct ucred cred {};
  socklen_t size = sizeof cred;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return false;
  return cred.uid == ::geteuid();
}
