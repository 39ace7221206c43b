// A small HTTP/1.1 server on 127.0.0.1 with a port the system chooses,
// started by the test itself. Each connection has a thread of its own;
// every loop is bounded and every thread ends with the server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct TRequest {
  std::string method, target, body;
  std::map<std::string, std::string> headers;  // names in lower case
};

class THttpServer {
 public:
  // What the handler writes goes out as is; it may sleep or close early.
  using THandler = std::function<void(const TRequest&, int fd, const std::atomic<bool>& stop)>;

  explicit THttpServer(THandler handler) : mHandler(std::move(handler)) {
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (mListen < 0 || ::bind(mListen, (sockaddr*)&a, sizeof a) != 0 || ::listen(mListen, 8) != 0 ||
        ::getsockname(mListen, (sockaddr*)&a, &len) != 0)
      return;
    mPort = ntohs(a.sin_port);
    mThread = std::thread([this] { Serve(); });
  }
  ~THttpServer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    for (std::thread& t : mConnections) t.join();
    if (mListen >= 0) ::close(mListen);
  }

  int Port() const { return mPort; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }
  TRequest Last() const {
    std::lock_guard<std::mutex> g(mLock);
    return mLast;
  }
  int Count() const { return mCount; }

  static void Reply(int fd, int status, const std::string& body, const std::string& extra = "") {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n";
    SendAll(fd, head + body);
  }
  static void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += (size_t)n;
    }
  }

 private:
  void Serve() {
    while (!mStop) {
      pollfd p{mListen, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) mConnections.emplace_back([this, fd] { Answer(fd); });
    }
  }

  void Answer(int fd) {
    TRequest r;
    if (ReadRequest(fd, &r)) {
      {
        std::lock_guard<std::mutex> g(mLock);
        mLast = r;
      }
      ++mCount;
      mHandler(r, fd, mStop);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  // Reads for at most two seconds and 1 MB.
  bool ReadRequest(int fd, TRequest* r) {
    std::string in;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t headEnd = std::string::npos, need = 0;
    while (!mStop && std::chrono::steady_clock::now() < until && in.size() < (1u << 20)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, (size_t)n);
      if (headEnd == std::string::npos) {
        headEnd = in.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        ParseHead(in.substr(0, headEnd), r);
        auto cl = r->headers.find("content-length");
        need = headEnd + 4 + (cl == r->headers.end() ? 0 : std::stoul(cl->second));
      }
      if (in.size() >= need) {
        r->body = in.substr(headEnd + 4, need - headEnd - 4);
        return true;
      }
    }
    return false;
  }

  static void ParseHead(const std::string& head, TRequest* r) {
    size_t lineEnd = head.find("\r\n");
    std::string first = head.substr(0, lineEnd);
    size_t s1 = first.find(' '), s2 = first.find(' ', s1 + 1);
    r->method = first.substr(0, s1);
    r->target = first.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = (char)std::tolower((unsigned char)c);
        size_t v = line.find_first_not_of(' ', colon + 1);
        r->headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      if (end == std::string::npos) break;
      pos = end + 2;
    }
  }

  THandler mHandler;
  int mListen = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<int> mCount{0};
  mutable std::mutex mLock;
  TRequest mLast;
  std::vector<std::thread> mConnections;  // touched by the accepting thread only
  std::thread mThread;
};

}  // namespace loopback
