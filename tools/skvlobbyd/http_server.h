// A small HTTP/1.1 server on 127.0.0.1, one request per connection. One
// thread accepts and reads every connection's request without waiting on
// any of them: a connection has TSettings::readMs for its whole request,
// and when TSettings::maxPending are being read the oldest gives way to a
// newcomer, so slow or silent peers hold no thread and lock nobody out.
// A whole request gets a thread of its own for its answer, at most
// TSettings::maxConnections at once; a finished one is joined by the
// accepting thread, the rest when the server ends. Requests are read with
// checks: a request line, header lines and a Content-Length that is not
// what HTTP says get a 400 and the connection closed, and a head or body
// over its limit a 431 or 413; no request can end the server or touch
// another connection.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace loopback {

struct TRequest {
  std::string method, target, body;
  std::map<std::string, std::string> headers;  // names in lower case
};

class THttpServer {
 public:
  // What the handler writes goes out as is; it may sleep or close early.
  using THandler = std::function<void(const TRequest&, int fd, const std::atomic<bool>& stop)>;
  using TLog = std::function<void(const std::string&)>;

  struct TSettings {
    int port = 0;  // 0: the system chooses
    int maxConnections = 64;  // requests being answered
    int maxPending = 512;     // requests being read
    size_t maxHeadBytes = 16 * 1024;
    size_t maxBodyBytes = 1 << 20;
    int readMs = 2000;  // for the whole request, from its connection
    TLog log;           // bad requests and refusals; none by default
  };

  explicit THttpServer(THandler handler);
  THttpServer(THandler handler, TSettings settings);
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  int Port() const { return mPort; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
  TRequest Last() const;
  int Count() const { return mCount; }
  // Connection threads not yet joined.
  int Threads() const;

  static void Reply(int fd, int status, const std::string& body, const std::string& extra = "");
  // Gives up when the peer takes nothing for two seconds or the connection
  // is shut down (as the server does to every connection when it ends).
  static void SendAll(int fd, const std::string& bytes);

  // The request in `in`: kNeedMore until it is whole; kBad with the status
  // to answer when it breaks a rule.
  enum class TParse { kNeedMore, kDone, kBad };
  static TParse Parse(const std::string& in, const TSettings& limits, TRequest* r, int* status, std::string* why);

 private:
  struct TConnection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  struct TPending {
    int fd;
    std::string in;
    std::chrono::steady_clock::time_point until;
  };

  void Serve();
  void Accept();
  // False once the connection is done with (answered, handed on or closed).
  bool ReadSome(TPending& p);
  void Answer(int fd, const TRequest& r);
  void Log(const std::string& line) const;
  void Reap(bool all);

  THandler mHandler;
  TSettings mSettings;
  int mListen = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<int> mCount{0};
  mutable std::mutex mLock;
  TRequest mLast;
  std::set<int> mOpen;  // fds being served: shut down when the server ends
  std::list<std::unique_ptr<TConnection>> mConnections;  // the accepting thread's
  std::list<TPending> mPending;  // the accepting thread's, oldest first
  std::thread mThread;
};

}  // namespace loopback
