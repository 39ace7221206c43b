// The socket stand-in's back ends: `posix` (posix/) uses the system's TCP
// sockets, `sim` (sim/) plays scripted peers for tests. Results are the
// Winsock error codes of sock.h: 0 for success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/sock/sock.h"

namespace host::sock {

// What every connection is held to.
struct TLimits {
  int connectMs = 10000;  // a server that never answers the connect
  int sendMs = 10000;     // a server that stops taking data
};
TLimits Limits();
void SetLimits(const TLimits& limits);

class TBackend {
 public:
  virtual ~TBackend() {}
  virtual const char* Name() const = 0;
  // A new stream socket, or INVALID_SOCKET with *error set.
  virtual SOCKET Open(int* error) = 0;
  // address and port in host byte order.
  virtual int Connect(SOCKET s, uint32_t address, uint16_t port, const TLimits& limits) = 0;
  // Bytes sent (all of them), or -1 with *error set, also when the send
  // time-out ends a send that was under way.
  virtual int Send(SOCKET s, const char* data, int length, const TLimits& limits, int* error) = 0;
  // Bytes read (0: the peer closed), or -1 with *error set; never blocks.
  virtual int Receive(SOCKET s, char* buffer, int length, int* error) = 0;
  // 1 when s has something to read (or has closed), 0 when not, -1 with
  // *error set.
  virtual int WaitReadable(SOCKET s, int timeoutUs, int* error) = 0;
  virtual int Close(SOCKET s) = 0;
  // IPv4 addresses of a name, host byte order; empty with *error set.
  virtual std::vector<uint32_t> Resolve(const std::string& name, int* error) = 0;
};

std::unique_ptr<TBackend> MakePosixBackend();
std::unique_ptr<TBackend> MakeSimBackend();

// The back end in use: chosen from SKYVOLT_HOST ("sim": the sim, otherwise
// posix) unless a caller installs one; owned as host/select.h says.
TBackend* GetBackend();
void InstallBackend(std::unique_ptr<TBackend> backend);  // null: choose again

}  // namespace host::sock
