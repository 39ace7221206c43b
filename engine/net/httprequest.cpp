#include "engine/net/httprequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/inet/inet.h"
#include "host/win32/window.h"
#include "engine/base/log.h"

namespace {
const char kAgent[] = "tnlib";
const char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded";
constexpr DWORD kReadPiece = 32768;

// The one session of the process; a transfer that finds it gone replaces it.
std::mutex gSessionLock;
HINTERNET gSession = nullptr;

HINTERNET Session() {
  std::lock_guard<std::mutex> g(gSessionLock);
  if (!gSession) gSession = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  return gSession;
}

HINTERNET RenewSession(HINTERNET lost) {
  std::lock_guard<std::mutex> g(gSessionLock);
  if (gSession == lost) {
    InternetCloseHandle(gSession);
    gSession = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  }
  return gSession;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The transfer threads still running. A thread whose request was dropped
// runs on by itself, also past the end of main, where the objects it uses
// (the HTTP back end, the log) are destroyed under it; so the program waits
// for them at exit, a bounded time.
struct TRunning {
  std::mutex lock;
  std::condition_variable ended;
  int count = 0;
};
// Never destroyed: a thread that outlasts the wait still finds it.
TRunning& Running() {
  static TRunning* running = new TRunning;
  return *running;
}
constexpr int kExitWaitMs = 5000;

// Made with the first transfer, after the back end and the log, so that it
// goes before them.
struct TExitWait {
  ~TExitWait() {
    TRunning& r = Running();
    std::unique_lock<std::mutex> hold(r.lock);
    if (!r.ended.wait_for(hold, std::chrono::milliseconds(kExitWaitMs), [&] { return r.count == 0; }))
      LogMessage("HTTP: %d transfers still running after %d ms at exit; the program ends without them", r.count,
                 kExitWaitMs);
  }
};
}  // namespace

class THttpTransfer {
 public:
  THttpTransfer(const str& url, const str& outFile, const str& body, bool post, int flags)
      : mURL(url.c_str()), mOutFile(outFile.c_str()), mBody(body.c_str()), mFlags(flags), mPost(post) {}

  std::atomic<int> mStatus{THttpRequest::kRunning};
  std::atomic<bool> mAbandoned{false};
  std::string mText;  // the answer in memory; read by the owner once done

  void Run();

 private:
  HINTERNET OpenRequest(HINTERNET* connection);
  HINTERNET Connect(INTERNET_PORT port, const char* host, const char* what);
  int Receive(HINTERNET request);

  std::string mURL, mOutFile, mBody;
  int mFlags;
  bool mPost;
};

HINTERNET THttpTransfer::Connect(INTERNET_PORT port, const char* host, const char* what) {
  HINTERNET session = Session();
  HINTERNET c = InternetConnectA(session, host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (!c && GetLastError() == ERROR_INVALID_HANDLE)
    c = InternetConnectA(RenewSession(session), host, port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  if (!c) LogMessage("Error creating connection (%s) %d", what, (int)GetLastError());
  return c;
}

HINTERNET THttpTransfer::OpenRequest(HINTERNET* connection) {
  bool secure = StartsWith(mURL, "https:");
  if (secure || mPost) {
    std::vector<char> host(260), path(mURL.size() + 1);
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = (DWORD)host.size();
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = (DWORD)path.size();
    if (!InternetCrackUrlA(mURL.c_str(), 0, 0, &parts)) {
      LogMessage("Error creating connection (%s) %d", secure ? "HTTPS" : "POST", (int)GetLastError());
      return nullptr;
    }
    *connection = Connect(parts.nPort, host.data(), secure ? "HTTPS" : "POST");
    if (!*connection) return nullptr;
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE | (secure ? INTERNET_FLAG_SECURE : 0);
    HINTERNET r = HttpOpenRequestA(*connection, mPost ? "POST" : "GET", path.data(), nullptr, nullptr, nullptr,
                                   flags, 0);
    if (!r) return nullptr;
    BOOL sent;
    if (mPost) {
      HttpAddRequestHeadersA(r, kFormHeader, (DWORD)-1, HTTP_ADDREQ_FLAG_ADD);
      sent = HttpSendRequestA(r, nullptr, 0, mBody.data(), (DWORD)mBody.size());
    } else {
      sent = HttpSendRequestA(r, nullptr, 0, nullptr, 0);
    }
    if (!sent) {
      if (!secure) LogMessage("Error getting data from lobby: %d", (int)GetLastError());
      InternetCloseHandle(r);
      return nullptr;
    }
    return r;
  }
  DWORD cache = (mFlags & THttpRequest::kNoCacheWrite) ? INTERNET_FLAG_NO_CACHE_WRITE : 0;
  HINTERNET session = Session();
  HINTERNET r = InternetOpenUrlA(session, mURL.c_str(), nullptr, 0, cache, 0);
  if (!r && GetLastError() == ERROR_INVALID_HANDLE)
    r = InternetOpenUrlA(RenewSession(session), mURL.c_str(), nullptr, 0, cache, 0);
  if (!r) LogMessage("Error creating connection (InternetOpenUrl) %d", (int)GetLastError());
  return r;
}

int THttpTransfer::Receive(HINTERNET request) {
  // An error page is a failure, not the text that was asked for.
  DWORD code = 0, length = sizeof code;
  if (!HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length, nullptr) ||
      code < 200 || code >= 300) {
    LogMessage("HTTP request answered with status %d", (int)code);
    return THttpRequest::kFailed;
  }
  FILE* file = nullptr;
  if (!mOutFile.empty()) {
    file = std::fopen(mOutFile.c_str(), "wb");
    if (!file) return THttpRequest::kFileNotOpened;
  }
  std::vector<char> piece(kReadPiece);
  int status = THttpRequest::kRunning;
  while (status == THttpRequest::kRunning && !mAbandoned) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
      LogMessage("HTTP answer not received: %d", (int)GetLastError());
      status = THttpRequest::kFailed;
      break;
    }
    if (available == 0) {
      status = THttpRequest::kDone;
      break;
    }
    while (available > 0 && status == THttpRequest::kRunning) {
      DWORD read = 0;
      DWORD want = available < kReadPiece ? available : kReadPiece;
      if (!InternetReadFile(request, piece.data(), want, &read) || read == 0) {
        status = THttpRequest::kFailed;
        break;
      }
      if (file ? std::fwrite(piece.data(), 1, read, file) != read : false) status = THttpRequest::kFailed;
      if (!file) mText.append(piece.data(), read);
      available -= read;
    }
  }
  if (file && std::fclose(file) != 0) status = THttpRequest::kFailed;
  // A file cut short by a failure would pass for the whole answer.
  if (file && status != THttpRequest::kDone) std::remove(mOutFile.c_str());
  return status == THttpRequest::kRunning ? THttpRequest::kFailed : status;
}

void THttpTransfer::Run() {
  HINTERNET connection = nullptr;
  HINTERNET request = OpenRequest(&connection);
  if (!request && GetLastError() == ERROR_HTTP_REDIRECT_FAILED)
    LogMessage("HTTP redirect not followed: a form or credentials go only to the server they were sent to, and "
               "nothing goes from https to http");
  int status = request ? Receive(request) : THttpRequest::kFailed;
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  mStatus = status;
}

str EscapeURLValue(const str& text) {
  static const char kEscaped[] = " \"#$%&+,/:;<=>?@[\\]^`{|}";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = text.c_str(); *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (std::strchr(kEscaped, c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return str(out.c_str());
}

THttpRequest::THttpRequest() : mURL(""), mOutFile(""), mBody(""), mFirstParam(true), mPost(false) {}

THttpRequest::~THttpRequest() { Abandon(); }

void THttpRequest::Abandon() {
  if (mTransfer) mTransfer->mAbandoned = true;
  mTransfer.reset();
}

void THttpRequest::SetURL(const str& url, bool post, const char* outFile) {
  Session();
  mURL = url;
  mOutFile = outFile ? outFile : "";
  mPost = post;
  mBody = "";
  mFirstParam = true;
  Abandon();
}

void THttpRequest::AddParam(const str& name, const str& value) {
  str& to = mPost ? mBody : mURL;
  if (mPost) {
    if (!mFirstParam) to += "&";
  } else {
    to += mFirstParam ? "?" : "&";
  }
  to += name + "=" + EscapeURLValue(value);
  mFirstParam = false;
}

void THttpRequest::AddIntParam(const str& name, int value) { AddParam(name, str::Format("%d", value)); }

void THttpRequest::Start(int flags) {
  Abandon();
  auto transfer = std::make_shared<THttpTransfer>(mURL, mOutFile, mBody, mPost, flags);
  mTransfer = transfer;
  static TExitWait exitWait;
  TRunning& running = Running();
  {
    std::lock_guard<std::mutex> hold(running.lock);
    running.count++;
  }
  std::thread([transfer, &running] {
    transfer->Run();
    std::lock_guard<std::mutex> hold(running.lock);
    running.count--;
    running.ended.notify_all();
  }).detach();
}

int THttpRequest::GetStatus() const { return mTransfer ? mTransfer->mStatus.load() : kFailed; }

const char* THttpRequest::GetData() const {
  if (!mTransfer || mTransfer->mStatus != kDone || !mOutFile.empty()) return nullptr;
  return mTransfer->mText.c_str();
}
