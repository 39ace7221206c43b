/*
 * Checks the arguments of the Winsock-style calls, turns addresses and ports to host byte order
 * and passes the work to the one back end in use. The back end hands errors back as values; the
 * calls here store them in a per-thread last error and return the Winsock failure value. The back
 * end is made on first use, and it and the limits are shared by all threads under gLock, which is
 * released before a socket operation starts.
 */
#include "host/sock/sock.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/select.h"
#include "host/sock/backend.h"

namespace host::sock {
namespace {

std::mutex gLock;
std::unique_ptr<TBackend> gBackend;
TLimits gLimits;
// One per thread, so a failure elsewhere cannot overwrite it before WSAGetLastError is called.
// Success does not clear it; it means something only right after a failed call.
thread_local int tLastError = 0;

int Fail(int error) {
  tLastError = error;
  return SOCKET_ERROR;
}

const TBackendChoice<TBackend> kBackends[] = {
    {"sim", MakeSimBackend},
    {"posix", MakePosixBackend},
};

}  // namespace

TLimits Limits() {
  std::lock_guard<std::mutex> hold(gLock);
  return gLimits;
}

void SetLimits(const TLimits& limits) {
  std::lock_guard<std::mutex> hold(gLock);
  gLimits = limits;
}

TBackend* GetBackend() {
  std::lock_guard<std::mutex> hold(gLock);
  // Also makes the new choice after InstallBackend(nullptr), since that only empties the pointer.
  // The pointer returned is good until the next install.
  if (!gBackend) gBackend = MakeChosen(kBackends, "posix");
  return gBackend.get();
}

void InstallBackend(std::unique_ptr<TBackend> backend) {
  std::lock_guard<std::mutex> hold(gLock);
  // The old back end is destroyed here with gLock held, so its destructor must not call GetBackend
  // or Limits: the mutex is not recursive.
  gBackend = std::move(backend);
}

int WSAStartup(WORD version, WSADATA* data) {
  if (data) {
    data->wVersion = version;
    data->wHighVersion = 0x0202;
  }
  return 0;
}

int WSACleanup() { return 0; }

int WSAGetLastError() { return tLastError; }

SOCKET socket(int family, int type, int protocol) {
  // Refused before a back end is asked, so neither back end has to check the kind of socket;
  // protocol may be 0 or 6.
  if (family != AF_INET || type != SOCK_STREAM || (protocol != 0 && protocol != 6)) {
    tLastError = WSAEAFNOSUPPORT;
    return INVALID_SOCKET;
  }
  int error = 0;
  SOCKET s = GetBackend()->Open(&error);
  if (s == INVALID_SOCKET) tLastError = error;
  return s;
}

int connect(SOCKET s, const sockaddr* address, int length) {
  if (!address || length < (int)sizeof(sockaddr_in)) return Fail(WSAEFAULT);
  sockaddr_in in;
  // Copied rather than cast, so the caller's buffer needs no particular alignment; the length
  // check above keeps the copy inside it.
  std::memcpy(&in, address, sizeof in);
  if (in.sin_family != AF_INET) return Fail(WSAEAFNOSUPPORT);
  int error = GetBackend()->Connect(s, ntohl(in.sin_addr.s_addr), ntohs(in.sin_port), Limits());
  return error ? Fail(error) : 0;
}

int send(SOCKET s, const char* data, int length, int flags) {
  (void)flags;
  // A null pointer is accepted only together with length 0.
  if (length < 0 || (!data && length)) return Fail(WSAEFAULT);
  int error = 0;
  int sent = GetBackend()->Send(s, data, length, Limits(), &error);
  return sent < 0 ? Fail(error) : sent;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  (void)flags;
  if (length < 0 || (!buffer && length)) return Fail(WSAEFAULT);
  int error = 0;
  int got = GetBackend()->Receive(s, buffer, length, &error);
  return got < 0 ? Fail(error) : got;
}

// Only readability is ever asked for; the other sets come back empty.
int select(int ignored, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* timeout) {
  (void)ignored;
  if (writable) writable->fd_count = 0;
  if (failed) failed->fd_count = 0;
  if (!readable || readable->fd_count == 0) return 0;
  if (readable->fd_count > kFdSetCapacity) return Fail(WSAEINVAL);
  // A null timeout waits one second. Otherwise the parts are added up in microseconds: 1 s and
  // 500000 us give 1500000.
  long us = timeout ? timeout->tv_sec * 1000000L + timeout->tv_usec : 1000000L;
  if (us < 0) return Fail(WSAEINVAL);
  unsigned ready = 0;
  for (unsigned i = 0; i < readable->fd_count; i++) {
    int error = 0;
    // The whole wait goes to the first socket; the others are only polled.
    int r = GetBackend()->WaitReadable(readable->fd_array[i], i == 0 ? (int)us : 0, &error);
    if (r < 0) return Fail(error);
    // Packs the ready sockets to the front in place; ready never passes i, so no unread entry is
    // overwritten. From {100, 101, 102} with only 101 ready, the first entry becomes 101 and the
    // count 1.
    if (r > 0) readable->fd_array[ready++] = readable->fd_array[i];
  }
  readable->fd_count = ready;
  return (int)ready;
}

int closesocket(SOCKET s) {
  int error = GetBackend()->Close(s);
  return error ? Fail(error) : 0;
}

hostent* gethostbyname(const char* name) {
  // The answer points into these per-thread objects, so the caller frees nothing. They are changed
  // only once a lookup has succeeded.
  thread_local hostent tHost;
  thread_local std::string tName;
  thread_local std::vector<uint32_t> tAddresses;
  thread_local std::vector<char*> tList;
  thread_local char* tNoAliases[1] = {nullptr};
  if (!name) {
    tLastError = WSAEFAULT;
    return nullptr;
  }
  int error = 0;
  std::vector<uint32_t> found = GetBackend()->Resolve(name, &error);
  if (found.empty()) {
    tLastError = error ? error : WSAHOST_NOT_FOUND;
    return nullptr;
  }
  tName = name;
  tAddresses.clear();
  for (uint32_t a : found) tAddresses.push_back(htonl(a));
  tList.clear();
  // Pointers are taken only after tAddresses is complete, because growing the vector could move
  // its elements and leave earlier pointers dangling.
  for (uint32_t& a : tAddresses) tList.push_back(reinterpret_cast<char*>(&a));
  tList.push_back(nullptr);
  tHost.h_name = tName.data();
  tHost.h_aliases = tNoAliases;
  tHost.h_addrtype = AF_INET;
  tHost.h_length = 4;
  tHost.h_addr_list = tList.data();
  return &tHost;
}

// "a.b.c.d" only, each part 0..255 in decimal; kAddressNone otherwise.
uint32_t inet_addr(const char* dotted) {
  if (!dotted) return kAddressNone;
  uint32_t value = 0;
  const char* p = dotted;
  for (int part = 0; part < 4; part++) {
    if (part && *p++ != '.') return kAddressNone;
    if (*p < '0' || *p > '9') return kAddressNone;
    unsigned n = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + unsigned(*p++ - '0');
      // Checked at each digit, so n cannot overflow on a long run of digits, and "0001" is refused
      // although its value would fit.
      if (++digits > 3 || n > 255) return kAddressNone;
    }
    value = (value << 8) | n;
  }
  if (*p) return kAddressNone;
  return htonl(value);
}

uint16_t htons(uint16_t v) {
  // Shifts pick the bytes by value, so the high byte comes first in memory whatever the host's own
  // order. On a little-endian host 0x1234 returns as 0x3412.
  const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  uint16_t out;
  std::memcpy(&out, b, 2);
  return out;
}

uint16_t ntohs(uint16_t v) { return htons(v); }

uint32_t htonl(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  uint32_t out;
  std::memcpy(&out, b, 4);
  return out;
}

// The same conversion serves both ways: it either swaps the bytes or leaves them, and doing it
// twice restores the value.
uint32_t ntohl(uint32_t v) { return htonl(v); }

}  // namespace host::sock
