// The HTTP stand-in's back ends: `curl` (curl/) speaks to real servers,
// `sim` (sim/) answers from a script for tests. A back end performs one
// whole request; the calls of inet.h hand its answer out piece by piece.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/types.h"

namespace host::inet {

struct TRequest {
  std::string method;  // "GET" or "POST"
  std::string url;     // http: or https: only
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string agent;
};

struct TAnswer {
  DWORD error = 0;  // 0, or the WinINet error code of a failed transfer
  long status = 0;  // the HTTP status of the final answer (after redirects)
  std::string body;  // at most the receive cap
  bool cutOff = false;  // more arrived than the cap allows
};

// What every transfer is held to.
struct TLimits {
  long connectMs = 15000;
  long totalMs = 60000;
  size_t maxBytes = 16u << 20;
};
TLimits Limits();
void SetLimits(const TLimits& limits);

// Whether a back end may follow a redirect of the request to the URL
// `to`: never from https to http, never out of http and https, and a
// request that carries a form body or credential headers only to its own
// scheme, host and port. why (may be null) says why not.
bool RedirectAllowed(const TRequest& request, const std::string& to, std::string* why = nullptr);
// The request that follows a redirect of the given status: 303, and 301 or
// 302 after a POST, ask again with GET and without the body.
TRequest RedirectedRequest(const TRequest& request, long status, const std::string& to);

class TBackend {
 public:
  virtual ~TBackend() {}
  virtual const char* Name() const = 0;
  // Called on the transfer threads, several at once.
  virtual TAnswer Perform(const TRequest& request, const TLimits& limits) = 0;
};

std::unique_ptr<TBackend> MakeCurlBackend();
std::unique_ptr<TBackend> MakeSimBackend();

// The back end in use: chosen from SKYVOLT_HOST ("sim": the sim, otherwise
// curl) unless a caller installs one; owned as host/select.h says. A
// transfer holds its back end until it ends, also past a new install.
std::shared_ptr<TBackend> GetBackend();
void InstallBackend(std::unique_ptr<TBackend> backend);  // null: choose again

}  // namespace host::inet
