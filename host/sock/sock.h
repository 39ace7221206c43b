// The Winsock calls the game-server connection makes, over a back end
// (backend.h). They live in host::sock because the C library already owns
// the global names `select`, `fd_set` and `timeval`; include this header
// before any system socket header, whose macros (htons, ...) would
// otherwise rename the declarations below.
//
// Differences a caller may rely on: `connect` gives up after the back end's
// connect time-out (WSAETIMEDOUT), `send` after its send time-out, a send to
// a closed peer fails with WSAECONNRESET instead of raising a signal, and a
// `recv` of 0 means the peer closed the connection.
#pragma once

#include <cstdint>

#include "host/win32/types.h"

namespace host::sock {

typedef uintptr_t SOCKET;
constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

constexpr int AF_INET = 2;
constexpr int SOCK_STREAM = 1;
// What inet_addr answers for text that is no dotted address.
constexpr uint32_t kAddressNone = 0xffffffffu;

// Error codes (WSAGetLastError).
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

struct in_addr {
  uint32_t s_addr;  // network byte order
};

struct sockaddr {
  uint16_t sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  int16_t sin_family;
  uint16_t sin_port;  // network byte order
  in_addr sin_addr;
  char sin_zero[8];
};

struct hostent {
  char* h_name;
  char** h_aliases;
  int16_t h_addrtype;
  int16_t h_length;
  char** h_addr_list;  // null-terminated; each entry h_length bytes
};

// The C library's FD_SETSIZE is a macro, hence another name here.
constexpr unsigned kFdSetCapacity = 64;
struct fd_set {
  unsigned fd_count;
  SOCKET fd_array[kFdSetCapacity];
};

struct timeval {
  long tv_sec;
  long tv_usec;
};

int WSAStartup(WORD version, WSADATA* data);
int WSACleanup();
int WSAGetLastError();

SOCKET socket(int family, int type, int protocol);
int connect(SOCKET s, const sockaddr* address, int length);
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* buffer, int length, int flags);
// Sets whose members are not ready are emptied; the answer counts the rest.
int select(int ignored, fd_set* readable, fd_set* writable, fd_set* failed, const timeval* timeout);
int closesocket(SOCKET s);

// The answer lives until the next call on the same thread.
hostent* gethostbyname(const char* name);
uint32_t inet_addr(const char* dotted);

uint16_t htons(uint16_t v);
uint16_t ntohs(uint16_t v);
uint32_t htonl(uint32_t v);
uint32_t ntohl(uint32_t v);

}  // namespace host::sock
