// Places only this user can write, and the user behind a local socket.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/userfolder.h"
#include "testsupport.h"

namespace {

class ScopedRuntime {
 public:
  explicit ScopedRuntime(const QByteArray& value) : m_old(qgetenv("XDG_RUNTIME_DIR")) {
    qputenv("XDG_RUNTIME_DIR", value);
  }
  ~ScopedRuntime() { qputenv("XDG_RUNTIME_DIR", m_old); }

 private:
  QByteArray m_old;
};

}  // namespace

// A runtime folder that others can write into (or that is a link) is not used: the program's
// own private folder stands in for it.
TEST(UserFolder, RuntimeFolderMustBeThisUsersAlone) {
  const QString good = UserRuntimeFolder();
  ASSERT_FALSE(good.isEmpty());
  EXPECT_TRUE(IsFolderPrivateToUser(good));

  const QString open = MakeTestDir(QStringLiteral("open-runtime"));
  ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
  const QString link = QDir(MakeTestDir(QStringLiteral("links"))).filePath(QStringLiteral("runtime"));
  ASSERT_TRUE(QFile::link(good, link));
  for (const QString& planted : {open, link}) {
    SCOPED_TRACE(planted.toStdString());
    ScopedRuntime runtime(QFile::encodeName(planted));
    const QString folder = UserRuntimeFolder();
    EXPECT_NE(folder, planted);
    EXPECT_TRUE(IsFolderPrivateToUser(folder)) << folder.toStdString();
  }
}

// The user at the other end of a local connection: this user for a connection of its own; a
// process of another user (only the superuser can start one here) is told apart.
TEST(UserFolder, PeerOfALocalSocketIsKnownByItsUser) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerIsThisUser(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(PeerIsThisUser(-1));
  if (::geteuid() != 0) return;

  // An abstract name needs no folder that the other user could not reach.
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "p6peer-" + std::to_string(::getpid());
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) ::_exit(3);
    char byte;
    (void)!::read(s, &byte, 1);  // until the parent has looked
    ::_exit(0);
  }
  const int peer = ::accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_FALSE(PeerIsThisUser(peer));
  ::close(peer);
  ::close(server);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
