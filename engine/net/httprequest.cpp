#include "engine/net/httprequest.h"

#include "engine/base/os/filesave.h"

#include <algorithm>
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
#include "engine/base/xml.h"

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
  THttpTransfer(const str& url, const str& outFile, const str& body, bool post, int flags,
                std::shared_ptr<THttpAnswerReader> reader, size_t keepBytes)
      : mReader(std::move(reader)), mURL(url.c_str()), mOutFile(outFile.c_str()), mBody(body.c_str()), mFlags(flags),
        mPost(post), mKeepBytes(keepBytes) {}

  std::atomic<int> mStatus{THttpRequest::kRunning};
  std::atomic<bool> mAbandoned{false};
  std::string mText;  // the answer in memory; read by the owner once done
  std::shared_ptr<THttpAnswerReader> mReader;

  void Run();
  // The next piece of the answer into piece (kReadPiece bytes); 0 at the
  // answer's end, on a failure and when abandoned, with the status set.
  DWORD NextPiece(HINTERNET request, char* piece, int* status);
  // Keeps what GetData shows of the answer.
  void Keep(const char* bytes, DWORD n);

 private:
  HINTERNET OpenRequest(HINTERNET* connection);
  HINTERNET Connect(INTERNET_PORT port, const char* host, const char* what);
  int Receive(HINTERNET request);

  std::string mURL, mOutFile, mBody;
  int mFlags;
  bool mPost;
  size_t mKeepBytes;
  DWORD mAvailable = 0;  // announced and not yet read
};

namespace {
// The answer as the reader sees it: pieces pulled from the network as the
// reader asks for bytes.
class TTransferStream : public TXmlStream {
 public:
  TTransferStream(THttpTransfer* transfer, HINTERNET request)
      : mTransfer(transfer), mRequest(request), mPiece(kReadPiece) {}
  int GetChar() override {
    if (!mPushed.empty()) {
      int c = (uint8_t)mPushed.back();
      mPushed.pop_back();
      return c;
    }
    if (mPos == mLength && !Fill()) return -1;
    return (uint8_t)mPiece[mPos++];
  }
  int UngetChar(int c) override {
    if (c < 0) return -1;
    mPushed.push_back((char)c);
    return c;
  }
  // Receives the rest of the answer, unread.
  int Finish() {
    mPushed.clear();
    while (Fill()) {
    }
    return mStatus;
  }

 private:
  bool Fill() {
    mPos = mLength = 0;
    if (mStatus != THttpRequest::kRunning) return false;
    mLength = mTransfer->NextPiece(mRequest, mPiece.data(), &mStatus);
    mTransfer->Keep(mPiece.data(), mLength);
    return mLength > 0;
  }

  THttpTransfer* mTransfer;
  HINTERNET mRequest;
  std::vector<char> mPiece;
  DWORD mPos = 0, mLength = 0;
  std::string mPushed;
  int mStatus = THttpRequest::kRunning;
};
}  // namespace

DWORD THttpTransfer::NextPiece(HINTERNET request, char* piece, int* status) {
  if (mAbandoned) {
    *status = THttpRequest::kFailed;
    return 0;
  }
  if (mAvailable == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!InternetQueryDataAvailable(request, &mAvailable, 0, 0)) {
      LogMessage("HTTP answer not received: %d", (int)GetLastError());
      *status = THttpRequest::kFailed;
      return 0;
    }
    if (mAvailable == 0) {
      *status = THttpRequest::kDone;
      return 0;
    }
  }
  DWORD read = 0;
  DWORD want = mAvailable < kReadPiece ? mAvailable : kReadPiece;
  if (!InternetReadFile(request, piece, want, &read) || read == 0) {
    *status = THttpRequest::kFailed;
    return 0;
  }
  mAvailable = read < mAvailable ? mAvailable - read : 0;
  return read;
}

void THttpTransfer::Keep(const char* bytes, DWORD n) {
  if (mText.size() < mKeepBytes) mText.append(bytes, std::min<size_t>(n, mKeepBytes - mText.size()));
}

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
  // A download goes to a new file beside the target, renamed over it once
  // whole: never written through a link planted at the target's name.
  TSaveFile out;
  bool file = !mOutFile.empty();
  if (file && !out.Open(mOutFile.c_str(), "Download")) return THttpRequest::kFileNotOpened;
  if (mReader && !file) {
    TTransferStream stream(this, request);
    mReader->Read(&stream);
    return stream.Finish();
  }
  std::vector<char> piece(kReadPiece);
  int status = THttpRequest::kRunning;
  while (status == THttpRequest::kRunning) {
    DWORD read = NextPiece(request, piece.data(), &status);
    if (read == 0) break;
    if (file ? !out.Write(piece.data(), read) : false) status = THttpRequest::kFailed;
    if (!file) mText.append(piece.data(), read);
  }
  if (file && status == THttpRequest::kDone && !out.Commit()) status = THttpRequest::kFailed;
  // A file cut short by a failure would pass for the whole answer: neither
  // it nor an earlier file of that name stays.
  if (file && status != THttpRequest::kDone) {
    out.Abandon();
    std::remove(mOutFile.c_str());
  }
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
  auto transfer = std::make_shared<THttpTransfer>(mURL, mOutFile, mBody, mPost, flags,
                                                  mMakeReader ? mMakeReader() : nullptr, mKeepBytes);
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

void THttpRequest::SetAnswerReader(THttpReaderMaker make, size_t keepBytes) {
  mMakeReader = std::move(make);
  mKeepBytes = keepBytes;
}

THttpAnswerReader* THttpRequest::GetReader() const {
  if (!mTransfer || mTransfer->mStatus != kDone) return nullptr;
  return mTransfer->mReader.get();
}

const char* THttpRequest::GetData() const {
  if (!mTransfer || mTransfer->mStatus != kDone || !mOutFile.empty()) return nullptr;
  return mTransfer->mText.c_str();
}
