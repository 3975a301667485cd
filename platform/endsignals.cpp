#include "platform/endsignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_caught = 0;
struct sigaction g_previous[std::size(kSignals)];
bool g_taken[std::size(kSignals)] = {};
bool g_installed = false;
std::atomic<bool> g_ending{false};

struct Receiver {
  std::unique_ptr<QSocketNotifier> notifier;
  std::function<void(int)> onRequest;
  bool handedOver = false;
};

Receiver& TheReceiver() {
  static auto* receiver = new Receiver;  // never destroyed: a signal may come at any time
  return *receiver;
}

void Handler(int sig) {
  const int saved = errno;
  if (g_caught == 0) g_caught = sig;
  const char byte = static_cast<char>(sig);
  // A full pipe already holds a request that wakes the loop.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

void Drain() {
  char buffer[64];
  while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

bool InstallEndSignals(std::function<void(int)> onRequest) {
  Receiver& r = TheReceiver();
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  r.onRequest = std::move(onRequest);
  r.handedOver = false;
  g_caught = 0;
  Drain();
  r.notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(r.notifier.get(), &QSocketNotifier::activated, r.notifier.get(), [] {
    Drain();
    Receiver& self = TheReceiver();
    if (self.handedOver || g_caught == 0) return;
    self.handedOver = true;
    if (self.onRequest) self.onRequest(g_caught);
  });
  if (!g_installed) {
    const std::lock_guard lock(EndSignalsDispositionMutex());
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      g_taken[i] = false;
      if (sigaction(kSignals[i], nullptr, &g_previous[i]) != 0) continue;
      const bool ignored = (g_previous[i].sa_flags & SA_SIGINFO) == 0 && g_previous[i].sa_handler == SIG_IGN;
      g_taken[i] = !ignored && sigaction(kSignals[i], &action, nullptr) == 0;
    }
    g_installed = true;
  }
  return true;
}

void UninstallEndSignals() {
  if (g_installed) {
    const std::lock_guard lock(EndSignalsDispositionMutex());
    for (size_t i = 0; i < std::size(kSignals); ++i)
      if (g_taken[i]) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
  }
  Receiver& r = TheReceiver();
  r.notifier.reset();
  r.onRequest = nullptr;
}

std::mutex& EndSignalsDispositionMutex() {
  static auto* mutex = new std::mutex;  // never destroyed: threads may still hook at the end
  return *mutex;
}

int CaughtEndSignal() { return g_caught; }

void EndAsSignalled() {
  const int sig = g_caught;
  if (sig == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  {
    const std::lock_guard lock(EndSignalsDispositionMutex());
    sigaction(sig, &action, nullptr);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached unless the signal is ignored by someone above us
}

bool IsProgramEnding() { return g_ending.load(); }
void SetProgramEnding(bool ending) { g_ending.store(ending); }
