/*
 * Plays the game server's side of a framed TCP protocol on the loopback address, so that clients
 * can log in, join a room and exchange messages within one machine. One thread runs Serve: it
 * polls the sockets, gathers bytes per connection, cuts them into frames and gives each non-empty
 * one to Handle, which replies to the sender or relays through ToRoom. The scripting and journal
 * methods are called from other threads and share the client list and refusal tables with Serve
 * under mLock. A client must log in before it can join, and join before its room messages count.
 */
#include "support/loopback_game.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace loopback {

std::string Byte(uint8_t b) { return std::string(1, char(b)); }

// High byte first: 0x01020304 becomes the bytes 1, 2, 3, 4. The braces choose the list
// constructor, which keeps zero bytes.
std::string Long(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Two length bytes, high one first, then the text. Text over 65535 bytes is cut there, the most
// that the two bytes can state.
std::string String(const std::string& text) {
  size_t n = text.size() > 0xffff ? 0xffff : text.size();
  return std::string{char(n >> 8), char(n)} + text.substr(0, n);
}

// The length counts the command byte but not itself: Frame(13, Byte(1)) gives the bytes 0, 2, 13,
// 1.
std::string Frame(uint8_t command, const std::string& fields) {
  size_t n = fields.size() + 1;
  return std::string{char(n >> 8), char(n)} + char(command) + fields;
}

namespace {

// Reads the fields of a received frame; any short read makes it bad.
struct TFields {
  const std::string& body;
  // Starts past the command byte, which Serve has already passed on separately.
  size_t at = 1;
  bool bad = false;
  uint8_t ByteAt() {
    if (at + 1 > body.size()) return bad = true, 0;
    return uint8_t(body[at++]);
  }
  std::string Text() {
    if (at + 2 > body.size()) return bad = true, std::string();
    // With the body 13, 0, 3, "bob" and at = 1, n is 3 and at moves on to 6, just past the text.
    size_t n = size_t(uint8_t(body[at])) << 8 | uint8_t(body[at + 1]);
    if (at + 2 + n > body.size()) return bad = true, std::string();
    std::string t = body.substr(at + 2, n);
    at += 2 + n;
    return t;
  }
};

}  // namespace

// Port 0 lets the system choose, and getsockname then tells which one it took. A failed step
// returns before the thread starts, so the destructor has to test what exists.
TGameServer::TGameServer() {
  mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mListen, 16) != 0 ||
      ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  mPort = ntohs(a.sin_port);
  if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  mThread = std::thread([this] { Serve(); });
}

TGameServer::~TGameServer() {
  // The flag is set before the byte is written, so the loop that wakes finds it. The descriptors
  // are closed only after the join, when Serve no longer polls them.
  mStop = true;
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
  if (mThread.joinable()) mThread.join();
  for (auto& c : mClients) ::close(c->fd);
  if (mListen >= 0) ::close(mListen);
  for (int fd : mWake)
    if (fd >= 0) ::close(fd);
}

void TGameServer::Write(TClient& client, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would by default end the whole test process.
    ssize_t n = ::send(client.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;  // the reader notices the loss
    done += size_t(n);
  }
}

// The caller holds mLock. A null except leaves nobody out, but clients that have not finished
// joining are still skipped.
void TGameServer::ToRoom(const std::string& room, const std::string& bytes, const TClient* except) {
  for (auto& c : mClients)
    if (c->joined && c->seen.room == room && c.get() != except) Write(*c, bytes);
}

TGameServer::TClient* TGameServer::FindUser(const std::string& user) {
  for (auto& c : mClients)
    if (c->seen.user == user) return c.get();
  return nullptr;
}

void TGameServer::Handle(TClient& client, uint8_t command, const std::string& body) {
  // Kept before any check, command byte included, so a test also sees frames that are malformed or
  // come too early.
  client.seen.frames.push_back(body);
  TFields f{body};
  switch (command) {
    case 13: {
      std::string user = f.Text();
      std::string token = f.Text();
      if (f.bad || client.loggedIn) return;
      client.seen.user = user;
      client.seen.token = token;
      // A refused client stays connected and may try again; once accepted, further logins are
      // ignored.
      client.loggedIn = !mRefusedUsers.count(user);
      Write(client, Frame(13, Byte(client.loggedIn ? 1 : 0)));
      return;
    }
    case 0: {
      std::string room = f.Text();
      if (f.bad || !client.loggedIn || client.joined) return;
      auto refused = mRefusedRooms.find(room);
      int& next = mNextId[room];
      // Ids count from 1 in each room and are not handed back when a client leaves. A refused join
      // uses up none.
      int id = refused == mRefusedRooms.end() ? ++next : 0;
      if (refused != mRefusedRooms.end()) {
        Write(client, Frame(1, Byte(0) + Long(0) + Byte(0) + String(refused->second)));
        return;
      }
      client.seen.room = room;
      client.seen.id = id;
      Write(client, Frame(1, Byte(uint8_t(id)) + Long(uint32_t(id)) + Byte(1) + String("")));
      // The newcomer hears of everyone there; they hear of the newcomer.
      for (auto& c : mClients)
        if (c->joined && c->seen.room == room)
          Write(client, Frame(2, Byte(uint8_t(c->seen.id)) + Byte(0) + String(c->seen.user) + String("") + String("")));
      ToRoom(room, Frame(2, Byte(uint8_t(id)) + Byte(0) + String(client.seen.user) + String("") + String("")), nullptr);
      // Set last on purpose: until here both the loop and ToRoom pass over the newcomer, so it
      // gets no notice of itself.
      client.joined = true;
      return;
    }
    case 16:
      client.seen.keepAlives++;
      return;
    default:
      break;
  }
  if (!client.joined) return;
  uint8_t sender = uint8_t(client.seen.id);
  switch (command) {
    case 4: {
      uint8_t state = f.ByteAt();
      // Goes back to the sender too, unlike the chat commands below.
      if (!f.bad) ToRoom(client.seen.room, Frame(5, Byte(state)), nullptr);
      return;
    }
    case 6:
    case 7: {
      std::string text = f.Text();
      if (!f.bad) ToRoom(client.seen.room, Frame(command, Byte(sender) + String(text)), &client);
      return;
    }
    case 9: {
      uint8_t target = f.ByteAt();
      std::string text = f.Text();
      if (f.bad) return;
      for (auto& c : mClients)
        if (c->joined && c->seen.room == client.seen.room && c->seen.id == target && c.get() != &client)
          Write(*c, Frame(9, Byte(sender) + String(text)));
      return;
    }
    default:
      return;
  }
}

// The fields needed later are copied first, since erase destroys the client that c refers to. The
// notice goes out after it, to those who remain.
void TGameServer::Close(size_t index) {
  TClient& c = *mClients[index];
  ::close(c.fd);
  std::string room = c.seen.room;
  bool joined = c.joined;
  uint8_t id = uint8_t(c.seen.id);
  mGone.push_back(c.seen);
  mClients.erase(mClients.begin() + long(index));
  if (joined) ToRoom(room, Frame(3, Byte(id)), nullptr);
}

void TGameServer::Serve() {
  while (!mStop) {
    std::vector<pollfd> polls = {{mListen, POLLIN, 0}, {mWake[0], POLLIN, 0}};
    {
      std::lock_guard<std::mutex> hold(mLock);
      if (mDropAll) {
        for (auto& c : mClients) ::close(c->fd);
        for (auto& c : mClients) mGone.push_back(c->seen);
        mClients.clear();
        mDropAll = false;
      }
      for (auto& c : mClients) polls.push_back({c->fd, POLLIN, 0});
    }
    // Waits without mLock, so the script methods can get in meanwhile.
    if (::poll(polls.data(), polls.size(), 200) <= 0) continue;
    char drain[64];
    // The pipe does not block, so this ends once it is empty. A byte left in it would make every
    // later poll return at once.
    while (::read(mWake[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard<std::mutex> hold(mLock);
    if (polls[0].revents & POLLIN) {
      int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        mClients.push_back(std::make_unique<TClient>());
        mClients.back()->fd = fd;
      }
    }
    for (size_t p = 2; p < polls.size(); p++) {
      if (!polls[p].revents) continue;
      // Looked up by descriptor, because Close shifts the positions in mClients during this pass.
      size_t i = 0;
      while (i < mClients.size() && mClients[i]->fd != polls[p].fd) i++;
      if (i == mClients.size()) continue;
      char bytes[4096];
      ssize_t n = ::recv(polls[p].fd, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n <= 0) {
        Close(i);
        continue;
      }
      TClient& c = *mClients[i];
      c.in.append(bytes, size_t(n));
      // One read may hold several frames or part of one. From 0, 1, 16, 0, 2 the first three bytes
      // are handled and the last two wait for more.
      while (c.in.size() >= 2) {
        size_t length = size_t(uint8_t(c.in[0])) << 8 | uint8_t(c.in[1]);
        if (c.in.size() < 2 + length) break;
        std::string body = c.in.substr(2, length);
        c.in.erase(0, 2 + length);
        if (!body.empty()) Handle(c, uint8_t(body[0]), body);
      }
    }
  }
}

void TGameServer::RefuseLogin(const std::string& user) {
  std::lock_guard<std::mutex> hold(mLock);
  mRefusedUsers.insert(user);
}

void TGameServer::RefuseJoin(const std::string& guid, const std::string& why) {
  std::lock_guard<std::mutex> hold(mLock);
  mRefusedRooms[guid] = why;
}

void TGameServer::SystemChat(const std::string& guid, const std::string& text) {
  std::lock_guard<std::mutex> hold(mLock);
  ToRoom(guid, Frame(6, Byte(0) + String(text)), nullptr);
}

void TGameServer::SendRaw(const std::string& user, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(mLock);
  if (TClient* c = FindUser(user)) Write(*c, bytes);
}

void TGameServer::DropAll() {
  std::lock_guard<std::mutex> hold(mLock);
  // Only marks the wish and wakes Serve, which closes the sockets itself before its next poll;
  // Connections may still count them until then.
  mDropAll = true;
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
}

std::vector<TGameServer::TSeen> TGameServer::Clients() {
  std::lock_guard<std::mutex> hold(mLock);
  // Ended connections come first, in the order they closed, then the open ones in the order they
  // were accepted.
  std::vector<TSeen> all = mGone;
  for (auto& c : mClients) all.push_back(c->seen);
  return all;
}

int TGameServer::Connections() {
  std::lock_guard<std::mutex> hold(mLock);
  return int(mClients.size());
}

}  // namespace loopback
