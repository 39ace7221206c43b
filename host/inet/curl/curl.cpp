// The real back end: one libcurl easy transfer per request.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "host/inet/backend.h"
#include "host/inet/inet.h"

namespace host::inet {
namespace {

struct TSink {
  std::string* body;
  size_t maxBytes;
  bool cutOff = false;
};

size_t Receive(char* bytes, size_t size, size_t count, void* user) {
  auto* sink = static_cast<TSink*>(user);
  size_t n = size * count;
  size_t room = sink->maxBytes - sink->body->size();
  if (n > room) {
    // Keep what fits, then stop the transfer: nothing past the cap is held.
    sink->body->append(bytes, room);
    sink->cutOff = true;
    return 0;
  }
  sink->body->append(bytes, n);
  return n;
}

DWORD ErrorOf(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SEC_INVALID_CERT;
    case CURLE_WRITE_ERROR: return ERROR_INTERNET_ANSWER_TOO_LARGE;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return ERROR_INTERNET_CONNECTION_RESET;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

class TCurlBackend : public TBackend {
 public:
  TCurlBackend() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }
  const char* Name() const override { return "curl"; }

  // Redirects are followed here, one transfer at a time, so that each one
  // is checked before anything is sent to where it leads (libcurl's own
  // following would re-post a form to any host it is sent to).
  TAnswer Perform(const TRequest& request, const TLimits& limits) override {
    auto start = std::chrono::steady_clock::now();
    TRequest current = request;
    for (int hop = 0;; ++hop) {
      long spent = (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                       .count();
      TAnswer answer;
      if (spent >= limits.totalMs) {
        answer.error = ERROR_INTERNET_TIMEOUT;
        return answer;
      }
      std::string location;
      answer = PerformOnce(current, limits, limits.totalMs - spent, &location);
      bool redirect = answer.status == 301 || answer.status == 302 || answer.status == 303 ||
                      answer.status == 307 || answer.status == 308;
      if (answer.error || !redirect || location.empty()) return answer;
      answer.body.clear();
      answer.cutOff = false;
      if (!IsWebUrl(location)) {
        answer.error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        return answer;
      }
      if (hop >= kMaxRedirects || !RedirectAllowed(current, location)) {
        answer.error = ERROR_HTTP_REDIRECT_FAILED;
        return answer;
      }
      current = RedirectedRequest(current, answer.status, location);
    }
  }

 private:
  static constexpr int kMaxRedirects = 10;

  // http and https only, also where a redirect leads.
  static bool IsWebUrl(const std::string& url) {
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme) c = (char)std::tolower((unsigned char)c);
    return scheme == "http" || scheme == "https";
  }

  // One transfer without following redirects; location gets where a
  // redirect answer points (resolved against the request's URL).
  TAnswer PerformOnce(const TRequest& request, const TLimits& limits, long totalMs, std::string* location) {
    TAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) {
      answer.error = ERROR_INTERNET_INTERNAL_ERROR;
      return answer;
    }
    TSink sink{&answer.body, limits.maxBytes};
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = curl_slist_append(headers, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(limits.connectMs, totalMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs on worker threads
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (request.method == "POST") {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)request.body.size());
      curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char* next = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next) *location = next;
    answer.status = status;
    answer.cutOff = sink.cutOff;
    // A cut-off answer hands out what fit, then fails when read further.
    answer.error = sink.cutOff ? 0 : ErrorOf(code);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
  }
};
}  // namespace

std::unique_ptr<TBackend> MakeCurlBackend() { return std::make_unique<TCurlBackend>(); }

}  // namespace host::inet
