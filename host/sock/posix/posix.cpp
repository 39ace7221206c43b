// TCP over the system's sockets. Sockets are non-blocking throughout, so
// that connect and send can be bounded by the limits; sends never raise
// SIGPIPE.
#include "host/sock/backend.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace host::sock {
namespace {

// Takes the number as an argument instead of reading errno, so Connect can also pass it the error
// that SO_ERROR reports.
int MapErrno(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    // A closed or unknown descriptor gets the same answer as one that is no socket, which is also
    // what the methods return when Fd refuses a handle.
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same value here
    case EINPROGRESS: case EALREADY: return WSAEINPROGRESS;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // With MSG_NOSIGNAL a send to a closed peer ends in EPIPE; callers see it as the reset that
    // sock.h promises.
    case ECONNRESET: case EPIPE: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: case EHOSTDOWN: return WSAEHOSTUNREACH;
    default: return WSAEINVAL;
  }
}

// SOCKET is unsigned and pointer-sized, so a plain cast could turn a large value into some other
// valid descriptor. INVALID_SOCKET is above the limit and gives -1, which the methods answer with
// WSAENOTSOCK.
int Fd(SOCKET s) { return s > SOCKET(0x7fffffff) ? -1 : int(s); }

// Waits for `events` until the deadline; 1 ready, 0 time-out, -1 errno.
int WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew on each pass, so interruptions cannot stretch the wait:
    // with 100 ms allowed and a signal after 30, the next poll gets about 70. A deadline already
    // past still polls once, with 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int ms = left.count() < 0 ? 0 : (int)left.count();
    pollfd p = {fd, events, 0};
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Holds no state of its own: the SOCKET is the descriptor itself, and each time limit arrives with
// the call. The leading :: on system calls matters, because a bare socket or connect would find
// the function of that name in sock.h, which itself goes through the back end.
class TPosix : public TBackend {
 public:
  const char* Name() const override { return "posix"; }

  SOCKET Open(int* error) override {
    // The non-blocking flag is what lets Connect and Send return early and wait in WaitFor under a
    // deadline; a blocking socket could hold them past it.
    int fd = ::socket(PF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = MapErrno(errno);
      return INVALID_SOCKET;
    }
    return SOCKET(fd);
  }

  int Connect(SOCKET s, uint32_t address, uint16_t port, const TLimits& limits) override {
    int fd = Fd(s);
    if (fd < 0) return WSAENOTSOCK;
    ::sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = PF_INET;
    to.sin_port = ::htons(port);
    to.sin_addr.s_addr = ::htonl(address);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.connectMs);
    if (::connect(fd, reinterpret_cast<::sockaddr*>(&to), sizeof to) == 0) return 0;
    // An interrupted connect carries on in the background like one in progress, so both are waited
    // for and connect is not called again.
    if (errno != EINPROGRESS && errno != EINTR) return MapErrno(errno);
    int r = WaitFor(fd, POLLOUT, deadline);
    if (r < 0) return MapErrno(errno);
    // The descriptor stays open after a time-out; closing it is left to the caller.
    if (r == 0) return WSAETIMEDOUT;
    // Poll reports the socket ready when the attempt has failed as well as when it succeeded.
    // SO_ERROR tells them apart: 0 means connected, otherwise it holds the reason, such as
    // ECONNREFUSED.
    int soError = 0;
    socklen_t len = sizeof soError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) < 0) return MapErrno(errno);
    return soError ? MapErrno(soError) : 0;
  }

  int Send(SOCKET s, const char* data, int length, const TLimits& limits, int* error) override {
    int fd = Fd(s);
    if (fd < 0) {
      *error = WSAENOTSOCK;
      return -1;
    }
    // One deadline covers the whole send, not each piece: with sendMs 10000, a peer that takes a
    // little data every few seconds does not renew the time when the buffer fills again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.sendMs);
    int sent = 0;
    while (sent < length) {
      ssize_t n = ::send(fd, data + sent, size_t(length - sent), MSG_NOSIGNAL);
      if (n > 0) {
        sent += int(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        *error = MapErrno(errno);
        return sent ? sent : -1;
      }
      // Reached when the socket's send buffer is full; once there is room the loop tries again
      // from data + sent.
      int r = WaitFor(fd, POLLOUT, deadline);
      if (r <= 0) {
        // Part of a frame went out and the rest never will: the stream
        // is broken, so this is a failure, not a short send.
        *error = r == 0 ? WSAETIMEDOUT : MapErrno(errno);
        return -1;
      }
    }
    return sent;
  }

  int Receive(SOCKET s, char* buffer, int length, int* error) override {
    int fd = Fd(s);
    if (fd < 0) {
      *error = WSAENOTSOCK;
      return -1;
    }
    for (;;) {
      ssize_t n = ::recv(fd, buffer, size_t(length), MSG_DONTWAIT);
      if (n >= 0) return int(n);
      // Only an interruption is retried. An empty queue leaves as WSAEWOULDBLOCK, so the caller
      // can tell it from the 0 of a closed peer.
      if (errno == EINTR) continue;
      *error = MapErrno(errno);
      return -1;
    }
  }

  int WaitReadable(SOCKET s, int timeoutUs, int* error) override {
    int fd = Fd(s);
    if (fd < 0) {
      *error = WSAENOTSOCK;
      return -1;
    }
    // poll counts in milliseconds; a wait below one rounds up to one.
    int ms = timeoutUs <= 0 ? 0 : (timeoutUs + 999) / 1000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int r = WaitFor(fd, POLLIN, deadline);
    if (r < 0) {
      *error = MapErrno(errno);
      return -1;
    }
    // Errors and hang-ups also make poll return 1; the Receive that follows then reports what
    // happened.
    return r > 0 ? 1 : 0;
  }

  int Close(SOCKET s) override {
    int fd = Fd(s);
    if (fd < 0) return WSAENOTSOCK;
    // Not repeated after EINTR: on Linux the descriptor is already released, and a second close
    // could hit one that was just opened under the same number.
    return ::close(fd) == 0 ? 0 : MapErrno(errno);
  }

  std::vector<uint32_t> Resolve(const std::string& name, int* error) override {
    std::vector<uint32_t> out;
    ::addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = PF_INET;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    ::addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
      *error = WSAHOST_NOT_FOUND;
      return out;
    }
    for (::addrinfo* a = found; a; a = a->ai_next)
      if (a->ai_family == PF_INET)
        out.push_back(::ntohl(reinterpret_cast<::sockaddr_in*>(a->ai_addr)->sin_addr.s_addr));
    ::freeaddrinfo(found);
    if (out.empty()) *error = WSAHOST_NOT_FOUND;
    return out;
  }
};

}  // namespace

std::unique_ptr<TBackend> MakePosixBackend() { return std::make_unique<TPosix>(); }

}  // namespace host::sock
