#include "host/win32/terminate.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace host {
namespace {

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
int gWake[2] = {-1, -1};

// Async-signal-safe only: an atomic store and a write to the pipe.
void OnSignal(int sig) {
  int saved = errno;
  int expected = 0;
  gSignal.compare_exchange_strong(expected, sig);
  if (gWake[1] >= 0) {
    char c = 1;
    ssize_t n = ::write(gWake[1], &c, 1);
    (void)n;
  }
  errno = saved;
}

// Sleeps until a signal came, then gives the program its grace to end by
// itself; a program still running after it is ended here, without the
// exit handlers that could wait on the thread that blocks it.
void Watch() {
  for (;;) {
    pollfd p{gWake[0], POLLIN, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    char c;
    if (::read(gWake[0], &c, 1) <= 0) return;
    if (gSignal.load() != 0) break;
  }
  ::usleep(kTerminationGraceMs * 1000);
  ::_exit(128 + gSignal.load());
}

}  // namespace

void InstallTerminationHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) {
      gWake[0] = gWake[1] = -1;
    } else {
      // The reading end blocks in poll only.
      std::thread(Watch).detach();
    }
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  });
}

bool TerminationRequested() { return gSignal.load() != 0; }

}  // namespace host
