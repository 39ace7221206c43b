/*
 * Answers HTTP requests on the loopback address, with one thread that accepts and reads and one
 * more per request that runs the handler. Serve polls the listening socket and the connections in
 * mPending; ReadSome gathers a connection's bytes and runs Parse over them until the request is
 * whole, then starts a thread for Answer. An fd belongs to mPending while it is read and to mOpen
 * while it is answered. mLock guards mOpen, mConnections and mLast; mPending needs no lock,
 * because the accepting thread alone touches it.
 */
#include "tools/skvlobbyd/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

namespace loopback {
namespace {

using Clock = std::chrono::steady_clock;

// Decides which characters a method or header name may hold. Where char is signed, bytes from 128
// up are negative and fail the first test, as does a zero byte, which strchr would otherwise find
// as the end of its list.
bool IsToken(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c <= ' ' || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
  return true;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

}  // namespace

THttpServer::THttpServer(THandler handler) : THttpServer(std::move(handler), TSettings()) {}

// When a step fails the object still exists, with port 0 and no thread; the destructor copes with
// that through its joinable and mListen checks.
THttpServer::THttpServer(THandler handler, TSettings settings)
    : mHandler(std::move(handler)), mSettings(std::move(settings)) {
  mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  if (mListen >= 0) ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(mSettings.port));
  socklen_t len = sizeof a;
  if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mListen, 64) != 0 ||
      ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    Log("lobby: cannot listen on 127.0.0.1:" + std::to_string(mSettings.port) + ": " + std::strerror(errno));
    return;
  }
  mPort = ntohs(a.sin_port);
  mThread = std::thread([this] { Serve(); });
}

// The order matters: once the accepting thread is joined nobody adds to mOpen or mConnections, so
// the shutdowns reach every open request and Reap joins every handler thread. mLock is released
// before Reap, which takes it itself.
THttpServer::~THttpServer() {
  mStop = true;
  if (mThread.joinable()) mThread.join();
  {
    // Wakes every handler that waits on its peer.
    std::lock_guard<std::mutex> g(mLock);
    for (int fd : mOpen) ::shutdown(fd, SHUT_RDWR);
  }
  Reap(true);
  if (mListen >= 0) ::close(mListen);
}

TRequest THttpServer::Last() const {
  std::lock_guard<std::mutex> g(mLock);
  return mLast;
}

int THttpServer::Threads() const {
  std::lock_guard<std::mutex> g(mLock);
  return int(mConnections.size());
}

// An empty callback would throw when called, hence the test. ReadSome logs its 503 refusal with
// mLock held, so a callback must not call Last or Threads, which would lock it again.
void THttpServer::Log(const std::string& line) const {
  if (mSettings.log) mSettings.log(line);
}

// Each header in extra must end in its own CRLF, since the blank line that closes the head is just
// one more CRLF after it.
void THttpServer::Reply(int fd, int status, const std::string& body, const std::string& extra) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n" + extra + "\r\n";
  SendAll(fd, head + body);
}

void THttpServer::SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  // The deadline moves on whenever the peer takes some bytes, so a slow but steady reader gets its
  // whole answer and a stalled one is given up.
  auto idleUntil = Clock::now() + std::chrono::seconds(2);
  while (done < bytes.size() && Clock::now() < idleUntil) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += size_t(n);
      idleUntil = Clock::now() + std::chrono::seconds(2);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return;
  }
}

// Moves finished connections out under the lock and joins them after it is released: a handler
// thread takes mLock to end its Answer, so joining with the lock held could deadlock.
void THttpServer::Reap(bool all) {
  std::list<std::unique_ptr<TConnection>> finished;
  {
    std::lock_guard<std::mutex> g(mLock);
    for (auto i = mConnections.begin(); i != mConnections.end();) {
      if (all || (*i)->done) {
        finished.push_back(std::move(*i));
        i = mConnections.erase(i);
      } else {
        ++i;
      }
    }
  }
  for (auto& c : finished) c->thread.join();
}

void THttpServer::Serve() {
  while (!mStop) {
    Reap(false);
    // Slot 0 is the listening socket and slot n the nth pending connection; the loop below
    // advances its index even when it erases, to keep the two in step.
    std::vector<pollfd> polls{{mListen, POLLIN, 0}};
    for (const TPending& p : mPending) polls.push_back({p.fd, POLLIN, 0});
    int ready = ::poll(polls.data(), polls.size(), 20);
    if (mStop) break;
    auto now = Clock::now();
    size_t at = 1;
    for (auto i = mPending.begin(); i != mPending.end(); ++at) {
      bool keep = true;
      if (ready > 0 && polls[at].revents) keep = ReadSome(*i);
      if (keep && now >= i->until) {
        if (!i->in.empty()) Log("lobby: request incomplete after " + std::to_string(mSettings.readMs) + " ms; closed");
        ::close(i->fd);
        keep = false;
      }
      i = keep ? std::next(i) : mPending.erase(i);
    }
    // Comes after the walk, because Accept changes mPending and the slots in polls would no longer
    // match.
    if (ready > 0 && (polls[0].revents & POLLIN)) Accept();
  }
  for (const TPending& p : mPending) ::close(p.fd);
  mPending.clear();
}

void THttpServer::Accept() {
  for (int n = 0; n < 256; ++n) {
    int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (int(mPending.size()) >= mSettings.maxPending) {
      // The one read longest has had its chance; the newcomer gets one.
      ::close(mPending.front().fd);
      mPending.pop_front();
      Log("lobby: " + std::to_string(mSettings.maxPending) + " requests being read; the oldest dropped");
    }
    mPending.push_back({fd, std::string(), Clock::now() + std::chrono::milliseconds(mSettings.readMs)});
  }
}

// Takes at most 4096 bytes per call, then parses all of p.in from the start. What is kept stays
// bounded, because Parse refuses an overlong head or body rather than asking for more.
bool THttpServer::ReadSome(TPending& p) {
  char buf[4096];
  ssize_t n = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    ::close(p.fd);
    return false;
  }
  p.in.append(buf, size_t(n));
  TRequest r;
  int status = 0;
  std::string why;
  switch (Parse(p.in, mSettings, &r, &status, &why)) {
    case TParse::kNeedMore: return true;
    case TParse::kBad: {
      Log("lobby: bad request (" + why + "), answered " + std::to_string(status));
      // The answer is short: sent now or never, so no peer can hold this
      // thread.
      std::string body = "<error>" + why + "</error>";
      std::string answer = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      (void)!::send(p.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::shutdown(p.fd, SHUT_RDWR);
      ::close(p.fd);
      return false;
    }
    case TParse::kDone: break;
  }
  std::lock_guard<std::mutex> g(mLock);
  if (int(mConnections.size()) >= mSettings.maxConnections) {
    // Busy: a short answer that cannot block, and the connection goes.
    static const char kBusy[] = "HTTP/1.1 503 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::send(p.fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(p.fd);
    Log("lobby: " + std::to_string(mSettings.maxConnections) + " requests being answered; one more refused");
    return false;
  }
  int fd = p.fd;
  mOpen.insert(fd);
  mConnections.push_back(std::make_unique<TConnection>());
  TConnection* c = mConnections.back().get();
  // r is copied into the thread, since this frame may end first; c stays put because the list
  // holds a pointer to it. done is set last, so Reap joins a thread that has nothing left to do.
  c->thread = std::thread([this, fd, c, r] {
    Answer(fd, r);
    c->done = true;
  });
  return false;
}

void THttpServer::Answer(int fd, const TRequest& r) {
  {
    std::lock_guard<std::mutex> g(mLock);
    mLast = r;
  }
  ++mCount;
  mHandler(r, fd, mStop);
  std::lock_guard<std::mutex> g(mLock);
  // Leaves mOpen before the close and under the same lock; otherwise the destructor could shut
  // down a number the system has already given to another socket.
  mOpen.erase(fd);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

THttpServer::TParse THttpServer::Parse(const std::string& in, const TSettings& limits, TRequest* r, int* status,
                                       std::string* why) {
  auto bad = [&](int code, const char* text) {
    *status = code;
    *why = text;
    return TParse::kBad;
  };
  size_t headEnd = in.find("\r\n\r\n");
  if (headEnd == std::string::npos) {
    if (in.size() > limits.maxHeadBytes) return bad(431, "head too long");
    return TParse::kNeedMore;
  }
  if (headEnd > limits.maxHeadBytes) return bad(431, "head too long");
  std::string head = in.substr(0, headEnd);
  size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  // Exactly two spaces are accepted: in GET /game HTTP/1.1 they sit at 3 and 9, giving a target of
  // 9 - 3 - 1 = 5 characters.
  size_t s1 = first.find(' ');
  size_t s2 = s1 == std::string::npos ? std::string::npos : first.find(' ', s1 + 1);
  if (s2 == std::string::npos || first.find(' ', s2 + 1) != std::string::npos) return bad(400, "bad request line");
  *r = TRequest();
  r->method = first.substr(0, s1);
  r->target = first.substr(s1 + 1, s2 - s1 - 1);
  std::string version = first.substr(s2 + 1);
  if (!IsToken(r->method)) return bad(400, "bad method");
  if (r->target.empty() || r->target[0] != '/') return bad(400, "bad target");
  for (char c : r->target)
    if (c <= ' ' || c >= 127) return bad(400, "bad target");
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return bad(400, "bad version");
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) return bad(400, "header line without a colon");
    std::string name = line.substr(0, colon);
    if (!IsToken(name)) return bad(400, "bad header name");
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string value = Trim(line.substr(colon + 1));
    auto seen = r->headers.find(name);
    // A repeated name keeps its last value, but two different lengths would leave the body's end
    // in doubt and are refused.
    if (seen != r->headers.end() && name == "content-length" && seen->second != value)
      return bad(400, "two Content-Lengths");
    r->headers[name] = value;
  }
  if (r->headers.count("transfer-encoding")) return bad(501, "no transfer encodings");
  size_t length = 0;
  auto cl = r->headers.find("content-length");
  if (cl != r->headers.end()) {
    const std::string& v = cl->second;
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos) return bad(400, "bad Content-Length");
    // Digit by digit, so that no length overflows.
    for (char c : v) {
      // The limit is tested after each digit: with 1048576, the text 99999999 stops at its seventh
      // digit, as 9999999, before it can grow out of range.
      length = length * 10 + size_t(c - '0');
      if (length > limits.maxBodyBytes) return bad(413, "body too long");
    }
  }
  // Cannot wrap below zero, since the four bytes found at headEnd are in the string. Bytes past
  // the body are ignored.
  if (in.size() - headEnd - 4 < length) return TParse::kNeedMore;
  r->body = in.substr(headEnd + 4, length);
  return TParse::kDone;
}

}  // namespace loopback
