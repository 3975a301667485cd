// LPR: hands one file to an LPD print server with the line printer daemon protocol (RFC 1179).
//
//   LPR -S server -P queue file
//
// The server may be a host name, an IPv4 address, an IPv6 address (in brackets when a port
// follows) or any of these followed by ":port"; the port defaults to 515. The file is sent as
// one job in binary ("l") form, the control file first, then the data file; every step waits
// for the server's acknowledgement.
//
// Exit codes, so that a caller can tell the outcomes apart:
//   0 the server accepted the job
//   1 bad command line (missing argument, a server or queue name with blanks or control
//     characters)
//   2 could not connect (unknown host, connection refused, no answer in time)
//   3 the transfer broke (connection lost or timed out after it was made)
//   4 the server refused the job (a negative acknowledgement)
//   5 the file cannot be read

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

enum ExitCode { kOk = 0, kUsage = 1, kNoConnection = 2, kTransferBroke = 3, kRefused = 4, kNoFile = 5 };

constexpr int kConnectTimeoutMs = 30000;
constexpr int kIoTimeoutSec = 60;

void Usage() { std::fprintf(stderr, "usage: LPR -S server -P queue file\n"); }

// A name goes into a protocol line as it is: no blanks, no control characters.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Host and port of "host", "host:port", "[v6]" or "[v6]:port". A bare IPv6 address (more than
// one colon) has no port.
bool SplitServer(const std::string& server, std::string& host, std::string& port) {
  port = "515";
  std::string rest;
  if (!server.empty() && server[0] == '[') {
    const std::size_t close = server.find(']');
    if (close == std::string::npos) return false;
    host = server.substr(1, close - 1);
    rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      rest.erase(0, 1);
      if (rest.empty()) return false;
      port = rest;
    }
  } else {
    const std::size_t first = server.find(':');
    if (first != std::string::npos && server.find(':', first + 1) == std::string::npos) {
      host = server.substr(0, first);
      port = server.substr(first + 1);
      if (port.empty()) return false;
    } else {
      host = server;
    }
  }
  if (host.empty()) return false;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  const long value = std::strtol(port.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535;
}

// Keeps the characters that are safe in names of the control file: letters, digits, '.', '-'.
std::string SafeToken(const std::string& text, std::size_t maxLength, const char* fallback) {
  std::string out;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
      out.push_back(c);
    if (out.size() == maxLength) break;
  }
  return out.empty() ? fallback : out;
}

// A text for one control-file line: control characters become '_'.
std::string LineText(const std::string& text, std::size_t maxLength) {
  std::string out = text.substr(0, maxLength);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  }
  return out;
}

int ConnectTo(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    std::fprintf(stderr, "LPR: %s: %s\n", host.c_str(), ::gai_strerror(rc));
    return -1;
  }
  int fd = -1;
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) continue;
    int err = 0;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, kConnectTimeoutMs);
        socklen_t len = sizeof err;
        if (ready == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (ready == 0) err = ETIMEDOUT;
        if (ready < 0) err = errno;
      }
    }
    if (err != 0) {
      std::fprintf(stderr, "LPR: cannot connect to %s port %s: %s\n", host.c_str(), port.c_str(),
                   std::strerror(err));
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{kIoTimeoutSec, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const std::string& text) { return SendAll(fd, text.data(), text.size()); }

// Waits for the one-byte acknowledgement: kOk for a zero byte, kRefused for any other byte
// (the server's explanation, if any, goes to standard error), kTransferBroke when the
// connection closed or timed out.
int ReadAck(int fd, const char* step) {
  char ack = 0;
  ssize_t n;
  do {
    n = ::recv(fd, &ack, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n != 1) {
    std::fprintf(stderr, "LPR: connection lost while waiting for the answer to %s\n", step);
    return kTransferBroke;
  }
  if (ack == 0) return kOk;
  char text[512];
  const ssize_t more = ::recv(fd, text, sizeof text - 1, MSG_DONTWAIT);
  text[more > 0 ? more : 0] = '\0';
  std::fprintf(stderr, "LPR: the server refused %s (%d)%s%s\n", step, static_cast<unsigned char>(ack),
               more > 0 ? ": " : "", text);
  return kRefused;
}

// Sends a command line and waits for its acknowledgement; a failed send is a broken transfer.
int Command(int fd, const std::string& line, const char* step) {
  if (!SendAll(fd, line)) {
    std::fprintf(stderr, "LPR: connection lost while sending %s\n", step);
    return kTransferBroke;
  }
  return ReadAck(fd, step);
}

int SendJob(int fd, const std::string& queue, int file, long long size, const std::string& baseName) {
  char hostBuf[256] = {};
  ::gethostname(hostBuf, sizeof hostBuf - 1);
  const std::string host = SafeToken(hostBuf, 31, "localhost");
  const passwd* pw = ::getpwuid(::getuid());
  const std::string user = SafeToken(pw ? pw->pw_name : "", 31, "user");
  char number[8];
  std::snprintf(number, sizeof number, "%03d",
                static_cast<int>((static_cast<unsigned>(::getpid()) + static_cast<unsigned>(std::time(nullptr))) % 1000));
  const std::string dataName = std::string("dfA") + number + host;
  const std::string controlName = std::string("cfA") + number + host;
  const std::string title = LineText(baseName, 99);

  const std::string control = "H" + host + "\nP" + user + "\nJ" + title + "\nl" + dataName + "\nU" + dataName +
                              "\nN" + title + "\n";

  int rc = Command(fd, "\x02" + queue + "\n", "the print queue");
  if (rc != kOk) return rc;
  rc = Command(fd, "\x02" + std::to_string(control.size()) + " " + controlName + "\n", "the control file");
  if (rc != kOk) return rc;
  if (!SendAll(fd, control.c_str(), control.size() + 1)) return kTransferBroke;  // with its NUL
  rc = ReadAck(fd, "the control file");
  if (rc != kOk) return rc;
  rc = Command(fd, "\x03" + std::to_string(size) + " " + dataName + "\n", "the data file");
  if (rc != kOk) return rc;

  std::vector<char> buffer(1 << 16);
  long long left = size;
  while (left > 0) {
    const ssize_t n = ::read(file, buffer.data(),
                             static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(buffer.size()))));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "LPR: the file could not be read to its end\n");
      return kNoFile;
    }
    if (!SendAll(fd, buffer.data(), static_cast<std::size_t>(n))) {
      std::fprintf(stderr, "LPR: connection lost while sending the data file\n");
      return kTransferBroke;
    }
    left -= n;
  }
  if (!SendAll(fd, "", 1)) return kTransferBroke;
  return ReadAck(fd, "the data file");
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, queue, path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "-S" || arg == "-P") && i + 1 < argc) {
      (arg == "-S" ? server : queue) = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && path.empty()) {
      path = arg;
    } else {
      Usage();
      return kUsage;
    }
  }
  if (server.empty() || queue.empty() || path.empty()) {
    Usage();
    return kUsage;
  }
  std::string host, port;
  if (!IsPlainName(server) || !IsPlainName(queue) || !SplitServer(server, host, port)) {
    std::fprintf(stderr, "LPR: server and queue names must not hold blanks or control characters\n");
    return kUsage;
  }

  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "LPR: cannot read %s\n", path.c_str());
    return kNoFile;
  }
  ::signal(SIGPIPE, SIG_IGN);

  const int fd = ConnectTo(host, port);
  if (fd < 0) return kNoConnection;
  const std::size_t slash = path.find_last_of('/');
  const int rc = SendJob(fd, queue, file, static_cast<long long>(st.st_size),
                         slash == std::string::npos ? path : path.substr(slash + 1));
  ::close(fd);
  ::close(file);
  return rc;
}
