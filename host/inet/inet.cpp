/*
 * Serves the WinINet-style calls by keeping each session, connection and request as a tagged heap
 * object and handing finished requests to one shared back end. The agent is copied from session to
 * connection to request, the connection's host and port go into the request's URL, and Send stores
 * the back end's whole answer in the request handle. The query and read calls then work from that
 * stored answer, so a request must be sent before its status or available size can be asked for.
 * One lock guards the back end and the limits; handles have none of their own.
 */
#include "host/inet/inet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/inet/backend.h"
#include "host/select.h"
#include "host/win32/window.h"

namespace host::inet {
namespace {

enum class TKind { kSession, kConnection, kRequest };

// One record serves all three kinds. A child copies what it needs from its parent and keeps no
// pointer to it, so closing a session or connection leaves the handles made from it usable.
struct THandle {
  TKind kind;
  std::string agent;  // sessions, and what they made
  // Connections and requests: where to.
  std::string host;
  INTERNET_PORT port = 0;
  bool secure = false;
  // Requests: what to send, and the answer once sent.
  TRequest request;
  bool sent = false;
  TAnswer answer;
  // Bytes of answer.body already handed out. InternetReadFile clamps each step, so this stays at
  // or below the body's size and the unsigned subtraction of the two cannot wrap.
  size_t readPos = 0;
};

const DWORD kMagic = 0x494e4554;  // tells our handles from stray pointers
struct TTagged {
  DWORD magic = kMagic;
  THandle handle;
};

// The kind must match as well as the tag: a connection passed where a request is expected gives
// null and ERROR_INVALID_HANDLE. The result points into the handle's own object, so it is valid
// only until InternetCloseHandle.
THandle* Get(HINTERNET h, TKind kind) {
  auto* t = static_cast<TTagged*>(h);
  if (!t || t->magic != kMagic || t->handle.kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return &t->handle;
}

// Returns the address of the TTagged, not of the THandle inside it, because that is what Get and
// InternetCloseHandle cast back to. The object lives until InternetCloseHandle deletes it.
HINTERNET Make(TKind kind, const std::string& agent) {
  auto* t = new TTagged;
  t->handle.kind = kind;
  t->handle.agent = agent;
  return t;
}

std::mutex gLock;
std::shared_ptr<TBackend> gBackend;
TLimits gLimits;

// scheme://host[:port][/path...]; false for anything but http and https.
struct TUrl {
  bool secure = false;
  std::string host;
  INTERNET_PORT port = 0;  // 0: none given
  std::string path;        // with its query; "/" at least
};

bool Split(const std::string& url, TUrl* out, DWORD* error) {
  size_t colon = url.find("://");
  if (colon == std::string::npos) {
    *error = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") {
    *error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return false;
  }
  out->secure = scheme == "https";
  size_t start = colon + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) {
    // Names and passwords never travel in a URL.
    *error = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  size_t portAt = authority.rfind(':');
  if (portAt != std::string::npos && authority.find(']') == std::string::npos) {
    std::string digits = authority.substr(portAt + 1);
    // The five-digit limit comes before atoi, so the number is at most 99999 and cannot overflow.
    // Port 0 is refused because 0 in TUrl means that none was given.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(digits.c_str()) > 65535 || std::atoi(digits.c_str()) == 0) {
      *error = ERROR_INTERNET_INVALID_URL;
      return false;
    }
    out->port = (INTERNET_PORT)std::atoi(digits.c_str());
    authority.resize(portAt);
  }
  if (authority.empty()) {
    *error = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  out->host = authority;
  out->path = end == std::string::npos ? "/" : url.substr(end);
  if (out->path[0] != '/') out->path = "/" + out->path;
  return true;
}

std::string Join(bool secure, const std::string& host, INTERNET_PORT port, const std::string& path) {
  std::string url = secure ? "https://" : "http://";
  url += host;
  if (port) url += ":" + std::to_string(port);
  return url + (path.empty() || path[0] != '/' ? "/" + path : path);
}

bool Send(THandle* r) {
  TLimits limits = Limits();
  // The temporary shared_ptr keeps this back end alive until Perform returns, even if
  // InstallBackend replaces it meanwhile. gLock is not held during the transfer.
  r->answer = GetBackend()->Perform(r->request, limits);
  r->sent = true;
  r->readPos = 0;
  // Only a transport error fails the call. An HTTP status such as 404 with no error set is a
  // success, to be read with HttpQueryInfoA.
  if (r->answer.error) {
    SetLastError(r->answer.error);
    return false;
  }
  return true;
}

// Sizes are compared first because std::equal reads as many characters from b as a has. The
// unsigned char parameters keep bytes above 127 within what tolower accepts.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

bool HasCredentialHeader(const TRequest& r) {
  for (const std::string& h : r.headers) {
    std::string name = h.substr(0, h.find(':'));
    if (SameText(name, "Authorization") || SameText(name, "Proxy-Authorization") || SameText(name, "Cookie"))
      return true;
  }
  return false;
}

// On entry *length is the buffer's size with room for the terminating zero; on success it becomes
// the text's length without it, on failure the size needed. For "abc", 3 fails and becomes 4,
// while 4 succeeds and becomes 3. A null buffer just asks for the size.
bool CopyOut(const std::string& s, char* buffer, DWORD* length) {
  if (!buffer || s.size() + 1 > *length) {
    *length = (DWORD)s.size() + 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::memcpy(buffer, s.c_str(), s.size() + 1);
  *length = (DWORD)s.size();
  return true;
}
}  // namespace

// Going from https to http is refused for every request. Otherwise a GET without body or
// credential headers may go to any http or https URL, while other requests must stay on the same
// scheme, host and port. *why is written only on refusal.
bool RedirectAllowed(const TRequest& request, const std::string& to, std::string* why) {
  auto refuse = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  TUrl from, next;
  DWORD error = 0;
  if (!Split(request.url, &from, &error)) return refuse("the request's own URL is not http or https");
  if (!Split(to, &next, &error)) return refuse("it leads out of http and https");
  if (from.secure && !next.secure) return refuse("it leads from https to http");
  bool carries = !request.body.empty() || request.method != "GET" || HasCredentialHeader(request);
  if (!carries) return true;
  INTERNET_PORT fromPort = from.port ? from.port : from.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  INTERNET_PORT nextPort = next.port ? next.port : next.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  if (from.secure != next.secure || !SameText(from.host, next.host) || fromPort != nextPort)
    return refuse("the request carries a form or credentials and it leads to another scheme, host or port");
  return true;
}

// A 303, or a 301 or 302 answering a POST, turns the request into a GET without a body; other
// statuses keep method and body. The target replaces the URL whole, so it must be absolute.
// Whether the redirect may be followed is decided by RedirectAllowed, not here.
TRequest RedirectedRequest(const TRequest& request, long status, const std::string& to) {
  TRequest next = request;
  next.url = to;
  if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
    next.method = "GET";
    next.body.clear();
    // Content-Type described the body that was just dropped; the other headers travel on.
    next.headers.erase(std::remove_if(next.headers.begin(), next.headers.end(),
                                      [](const std::string& h) {
                                        return SameText(h.substr(0, h.find(':')), "Content-Type");
                                      }),
                       next.headers.end());
  }
  return next;
}

TLimits Limits() {
  std::lock_guard<std::mutex> g(gLock);
  return gLimits;
}

void SetLimits(const TLimits& limits) {
  std::lock_guard<std::mutex> g(gLock);
  gLimits = limits;
}

// The choice is made at first use, and under the lock, so two threads cannot each build a back
// end.
std::shared_ptr<TBackend> GetBackend() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gBackend) {
    // One table of the back ends, walked once.
    static const host::TBackendChoice<TBackend> kChoices[] = {
        {"sim", MakeSimBackend}, {"curl", MakeCurlBackend}};
    gBackend = host::MakeChosen(kChoices, "curl");
  }
  return gBackend;
}

// Null makes the next GetBackend choose again.
void InstallBackend(std::unique_ptr<TBackend> backend) {
  std::lock_guard<std::mutex> g(gLock);
  gBackend = std::move(backend);
}

}  // namespace host::inet

using namespace host::inet;

HINTERNET InternetOpenA(const char* agent, DWORD, const char*, const char*, DWORD) {
  return Make(TKind::kSession, agent ? agent : "");
}

// Checks the tag directly instead of through Get, since a handle of any kind may be closed here.
BOOL InternetCloseHandle(HINTERNET handle) {
  auto* t = static_cast<TTagged*>(handle);
  if (!t || t->magic != kMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  t->magic = 0;
  delete t;
  return TRUE;
}

BOOL InternetCrackUrlA(const char* url, DWORD length, DWORD, URL_COMPONENTSA* parts) {
  if (!url || !parts) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return FALSE;
  }
  TUrl u;
  DWORD error = 0;
  if (!Split(length ? std::string(url, length) : std::string(url), &u, &error)) {
    SetLastError(error);
    return FALSE;
  }
  parts->nPort = u.port ? u.port : u.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  return CopyOut(u.host, parts->lpszHostName, &parts->dwHostNameLength) &&
         CopyOut(u.path, parts->lpszUrlPath, &parts->dwUrlPathLength);
}

HINTERNET InternetConnectA(HINTERNET session, const char* host, INTERNET_PORT port, const char*, const char*,
                           DWORD, DWORD, uintptr_t) {
  THandle* s = Get(session, TKind::kSession);
  if (!s) return nullptr;
  if (!host || !*host) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  HINTERNET h = Make(TKind::kConnection, s->agent);
  THandle* c = Get(h, TKind::kConnection);
  c->host = host;
  c->port = port;
  return h;
}

HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* path, const char*, const char*,
                           const char**, DWORD flags, uintptr_t) {
  THandle* c = Get(connection, TKind::kConnection);
  if (!c) return nullptr;
  HINTERNET h = Make(TKind::kRequest, c->agent);
  THandle* r = Get(h, TKind::kRequest);
  r->request.method = verb && *verb ? verb : "GET";
  r->request.agent = c->agent;
  bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT standard = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  r->request.url = Join(secure, c->host, c->port == standard ? 0 : c->port, path ? path : "/");
  return h;
}

// A length of (DWORD)-1 means zero-terminated text. "A: 1\r\nB: 2\r\n" adds two lines; empty ones
// are skipped. Lines are appended, so an earlier header of the same name stays.
BOOL HttpAddRequestHeadersA(HINTERNET request, const char* headers, DWORD length, DWORD) {
  THandle* r = Get(request, TKind::kRequest);
  if (!r || !headers) return FALSE;
  std::string all = length == (DWORD)-1 ? std::string(headers) : std::string(headers, length);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find("\r\n", pos);
    std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty()) r->request.headers.push_back(line);
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return TRUE;
}

BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength) {
  THandle* r = Get(request, TKind::kRequest);
  if (!r) return FALSE;
  if (headers) HttpAddRequestHeadersA(request, headers, headersLength, HTTP_ADDREQ_FLAG_ADD);
  // The body is replaced, unlike the headers, which add up. The explicit length keeps zero bytes
  // inside the data.
  r->request.body.assign(optional ? static_cast<const char*>(optional) : "", optional ? optionalLength : 0);
  return Send(r) ? TRUE : FALSE;
}

HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char* headers, DWORD headersLength, DWORD,
                           uintptr_t) {
  THandle* s = Get(session, TKind::kSession);
  if (!s) return nullptr;
  TUrl u;
  DWORD error = 0;
  // Split only validates here; the request keeps the URL as given. With a null url error is still
  // 0, hence the fallback code below.
  if (!url || !Split(url, &u, &error)) {
    SetLastError(error ? error : ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  HINTERNET h = Make(TKind::kRequest, s->agent);
  THandle* r = Get(h, TKind::kRequest);
  r->request.method = "GET";
  r->request.agent = s->agent;
  r->request.url = url;
  if (headers) HttpAddRequestHeadersA(h, headers, headersLength, HTTP_ADDREQ_FLAG_ADD);
  if (!Send(r)) {
    // Saved across the close so that the caller sees why the send failed.
    DWORD e = GetLastError();
    InternetCloseHandle(h);
    SetLastError(e);
    return nullptr;
  }
  return h;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD level, void* buffer, DWORD* length, DWORD*) {
  THandle* r = Get(request, TKind::kRequest);
  if (!r || !buffer || !length) return FALSE;
  if (!r->sent || (level & ~HTTP_QUERY_FLAG_NUMBER) != HTTP_QUERY_STATUS_CODE) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return FALSE;
  }
  if (level & HTTP_QUERY_FLAG_NUMBER) {
    if (*length < sizeof(DWORD)) {
      *length = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    *static_cast<DWORD*>(buffer) = (DWORD)r->answer.status;
    *length = sizeof(DWORD);
    return TRUE;
  }
  // As text, status 200 needs a buffer of 4 and sets *length to 3.
  return CopyOut(std::to_string(r->answer.status), static_cast<char*>(buffer), length) ? TRUE : FALSE;
}

BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD, uintptr_t) {
  THandle* r = Get(request, TKind::kRequest);
  if (!r || !available) return FALSE;
  if (!r->sent) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return FALSE;
  }
  size_t left = r->answer.body.size() - r->readPos;
  // Without this, an answer cut at the cap would report 0 bytes left, just like one that ended
  // normally.
  if (left == 0 && r->answer.cutOff) {
    // Everything up to the cap was handed out: the rest is refused.
    SetLastError(ERROR_INTERNET_ANSWER_TOO_LARGE);
    return FALSE;
  }
  *available = (DWORD)std::min<size_t>(left, 0x7fffffff);
  return TRUE;
}

// The end of the body is TRUE with *read 0: ten bytes read four at a time give 4, 4, 2, 0.
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read) {
  THandle* r = Get(request, TKind::kRequest);
  if (!r || !read || (!buffer && toRead)) return FALSE;
  size_t n = std::min<size_t>(toRead, r->answer.body.size() - r->readPos);
  // buffer may be null when toRead is 0, so memcpy is skipped then.
  if (n) std::memcpy(buffer, r->answer.body.data() + r->readPos, n);
  r->readPos += n;
  *read = (DWORD)n;
  return TRUE;
}
