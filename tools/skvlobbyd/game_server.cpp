/*
 * Runs a TCP room server on the loopback address: one thread polls the connections, cuts their
 * bytes into length-prefixed frames and relays them among the members of a room. Data flows from
 * Read through Handle and Join or ToRoom to Write and Flush, which queues what the system does not
 * take at once. The public calls come from other threads and share the state under mLock, which
 * the serving thread releases while it waits in poll. A connection is ended in two steps: its drop
 * reason is set wherever the trouble is found, and CloseMarked closes and erases it at the end of
 * the round, so loops over mClients stay valid.
 */
#include "tools/skvlobbyd/game_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace loopback {

std::string Byte(uint8_t b) { return std::string(1, char(b)); }

// Most significant byte first: 258 becomes 00 00 01 02.
std::string Long(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A two-byte length, high byte first, then the text. Text over 65535 bytes is cut, so the prefix
// always agrees with what follows.
std::string String(const std::string& text) {
  size_t n = text.size() > 0xffff ? 0xffff : text.size();
  return std::string{char(n >> 8), char(n)} + text.substr(0, n);
}

// The length counts the command byte but not itself: Frame(13, Byte(1)) is 00 02 0d 01.
std::string Frame(uint8_t command, const std::string& fields) {
  size_t n = fields.size() + 1;
  return std::string{char(n >> 8), char(n)} + char(command) + fields;
}

namespace {

using Clock = std::chrono::steady_clock;

// The largest id a frame's byte can carry.
const int kMaxId = 255;
// Bytes read from one connection per round, so that a flood cannot starve
// the others.
const size_t kReadPerRound = 64 * 1024;
// The system's send buffer of a connection, which grows to megabytes on its
// own.
const size_t kSendBufferBytes = 64 * 1024;

// Reads the fields of a received frame; any short read makes it bad, and so
// do bytes left over after the last field.
struct TFields {
  // Only a reference, so the frame's body must outlive the reader.
  const std::string& body;
  // Starts at 1 because byte 0 of a body is the command.
  size_t at = 1;
  bool bad = false;
  uint8_t ByteAt() {
    // A short read sets bad and yields a zero, so callers can read all their fields first and test
    // Whole once at the end.
    if (at + 1 > body.size()) return bad = true, 0;
    return uint8_t(body[at++]);
  }
  std::string Text() {
    if (at + 2 > body.size()) return bad = true, std::string();
    size_t n = size_t(uint8_t(body[at])) << 8 | uint8_t(body[at + 1]);
    if (at + 2 + n > body.size()) return bad = true, std::string();
    std::string t = body.substr(at + 2, n);
    at += 2 + n;
    return t;
  }
  bool Whole() const { return !bad && at == body.size(); }
};

// Names come from the peer, so log lines show at most 40 bytes of them, with a question mark for
// anything outside printable ASCII.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s.substr(0, 40)) out += (c >= 32 && c < 127) ? c : '?';
  return out;
}

}  // namespace

TGameServer::TGameServer() : TGameServer(TSettings()) {}

// Any failure returns before the thread starts and leaves the descriptors opened so far to the
// destructor.
TGameServer::TGameServer(TSettings settings) : mSettings(std::move(settings)) {
  mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  // Lets a restarted server bind its port while connections of the previous run are still in
  // TIME_WAIT.
  if (mListen >= 0) ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(mSettings.port));
  socklen_t len = sizeof a;
  // getsockname writes the bound address back into a, so with port 0 in the settings mPort becomes
  // the port the system picked.
  if (mListen < 0 || ::bind(mListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(mListen, 128) != 0 ||
      ::getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    Log("game server: cannot listen on 127.0.0.1:" + std::to_string(mSettings.port) + ": " + std::strerror(errno));
    return;
  }
  // Both ends are non-blocking: a full pipe cannot stall a caller that wakes the server, and the
  // drain loop in Serve ends once the pipe is empty.
  if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) return;
  mPort = ntohs(a.sin_port);
  mThread = std::thread([this] { Serve(); });
}

// The order matters: set the flag, wake poll, join, and only then close. Once the thread has ended
// nothing else uses the descriptors, so the clients are walked without the lock.
TGameServer::~TGameServer() {
  mStop = true;
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
  if (mThread.joinable()) mThread.join();
  for (auto& c : mClients) ::close(c->fd);
  if (mListen >= 0) ::close(mListen);
  for (int fd : mWake)
    if (fd >= 0) ::close(fd);
}

void TGameServer::Log(const std::string& line) const {
  if (mSettings.log) mSettings.log(line);
}

// The pointer is not owned. Gates are called with mLock held, so a gate must not call back into
// the server's locking methods: the mutex is not recursive.
void TGameServer::Attach(TGate* gate) {
  std::lock_guard<std::mutex> hold(mLock);
  mGates.push_back(gate);
}

// Since gates are used only under mLock, no call into this gate is running or will start once this
// returns. Call it before destroying the gate.
void TGameServer::Detach(TGate* gate) {
  std::lock_guard<std::mutex> hold(mLock);
  mGates.erase(std::remove(mGates.begin(), mGates.end(), gate), mGates.end());
}

// Only marks the connection, and the first reason wins. Callers may be in the middle of a loop
// over mClients, so erasing here would break them.
void TGameServer::Drop(TClient& client, const std::string& why) {
  if (!client.drop.empty()) return;
  client.drop = why;
  Log("game server: dropped " + (client.seen.user.empty() ? std::string("a connection") : "'" + Printable(client.seen.user) + "'") +
      ": " + why);
}

// Sends as much as the system takes now. outAt counts the bytes already sent; the rest waits until
// Serve sees POLLOUT.
void TGameServer::Flush(TClient& client) {
  while (client.outAt < client.out.size() && client.drop.empty()) {
    ssize_t n = ::send(client.fd, client.out.data() + client.outAt, client.out.size() - client.outAt,
                       MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      client.outAt += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      break;
    } else {
      client.drop = "connection lost";  // the reader notices too
      break;
    }
  }
  if (client.outAt == client.out.size()) {
    client.out.clear();
    client.outAt = 0;
    // A refused client is marked only after its last queued byte is handed over, so that it still
    // receives the refusal.
    if (client.closeWhenSent && client.drop.empty()) client.drop = "refused";
  } else if (client.outAt > (64u << 10)) {
    // The sent part is cut off only past 64 KiB, which saves moving the remaining bytes after
    // every small send.
    client.out.erase(0, client.outAt);
    client.outAt = 0;
  }
}

void TGameServer::Write(TClient& client, const std::string& bytes) {
  if (!client.drop.empty()) return;
  // Only unsent bytes count, and a queue exactly at the limit is allowed: with a limit of 1000 and
  // 900 waiting, 100 more fit and 101 drop the reader.
  if (client.out.size() - client.outAt + bytes.size() > mSettings.maxQueueBytes) {
    Drop(client, "reads too slowly (output queue over " + std::to_string(mSettings.maxQueueBytes) + " bytes)");
    return;
  }
  client.out += bytes;
  Flush(client);
}

void TGameServer::ToRoom(const std::string& room, const std::string& bytes, const TClient* except) {
  for (auto& c : mClients)
    if (c->joined && c->seen.room == room && c.get() != except) Write(*c, bytes);
}

// mClients is in order of acceptance, so of several live connections with this name the earliest
// is returned.
TGameServer::TClient* TGameServer::FindUser(const std::string& user) {
  for (auto& c : mClients)
    if (c->seen.user == user && c->drop.empty()) return c.get();
  return nullptr;
}

// Keeps the newest kJournalClients records and discards from the front.
void TGameServer::Remember(const TSeen& seen) {
  mGone.push_back(seen);
  if (mGone.size() > kJournalClients) mGone.erase(mGone.begin(), mGone.begin() + long(mGone.size() - kJournalClients));
}

void TGameServer::Join(TClient& client, const std::string& room) {
  auto refuse = [&](const std::string& why) {
    Log("game server: '" + Printable(client.seen.user) + "' may not join '" + Printable(room) + "': " + why);
    // Id 0 tells the client it was refused, since player ids start at 1. The connection stays open
    // and may ask for another room.
    Write(client, Frame(1, Byte(0) + Long(0) + Byte(0) + String(why)));
  };
  auto refused = mRefusedRooms.find(room);
  if (refused != mRefusedRooms.end()) return refuse(refused->second);
  int capacity = kMaxId;
  // Without gates any room name is accepted, up to 255 players. With gates the largest capacity
  // any of them reports applies, and zero or less from all of them means there is no such room.
  if (!mGates.empty()) {
    capacity = 0;
    for (TGate* g : mGates) capacity = std::max(capacity, g->Capacity(room));
    if (capacity <= 0) return refuse("No such game");
  }
  std::set<int>& used = mIds[room];
  if (int(used.size()) >= std::min(capacity, kMaxId)) {
    if (used.empty()) mIds.erase(room);
    return refuse("The game is full");
  }
  // The set is sorted, so the first gap is the lowest free id: with 1, 2 and 4 taken the loop
  // stops at 4 and id is 3.
  int id = 1;
  for (int taken : used) {
    if (taken != id) break;
    ++id;
  }
  used.insert(id);
  client.seen.room = room;
  client.seen.id = id;
  // The lobby counts the player in before the player hears it is in.
  for (TGate* g : mGates) g->Joined(room, client.seen.user);
  Write(client, Frame(1, Byte(uint8_t(id)) + Long(uint32_t(id)) + Byte(1) + String("")));
  // The newcomer hears of everyone there; they hear of the newcomer.
  for (auto& c : mClients)
    if (c->joined && c->seen.room == room && c->drop.empty())
      Write(client, Frame(2, Byte(uint8_t(c->seen.id)) + Byte(0) + String(c->seen.user) + String("") + String("")));
  auto standIns = mStandIns.find(room);
  if (standIns != mStandIns.end())
    for (const TStandIn& s : standIns->second)
      Write(client, Frame(2, Byte(uint8_t(s.id)) + Byte(0) + String(s.user) + String(s.iconUrl) + String(s.userData)));
  // No exception is needed for the newcomer: its joined flag is still false, so ToRoom passes it
  // by.
  ToRoom(room, Frame(2, Byte(uint8_t(id)) + Byte(0) + String(client.seen.user) + String("") + String("")), nullptr);
  // Set even when one of the writes above dropped the client, because CloseMarked releases the id
  // and tells the gates only for joined clients.
  client.joined = true;
  if (!mGreeting.empty()) Write(client, Frame(15, String(mGreeting)));
}

// Clearing the flag first makes each Joined be answered by at most one Left.
void TGameServer::Gone(TClient& client) {
  if (!client.joined) return;
  client.joined = false;
  for (TGate* g : mGates) g->Left(client.seen.room, client.seen.user);
}

void TGameServer::Handle(TClient& client, uint8_t command, const std::string& body) {
  client.seen.frames.push_back(body);
  client.journalBytes += body.size();
  // The oldest frames go first. A body larger than kJournalBytes is itself discarded, which leaves
  // the journal empty.
  while (client.journalBytes > kJournalBytes && !client.seen.frames.empty()) {
    client.journalBytes -= client.seen.frames.front().size();
    client.seen.frames.erase(client.seen.frames.begin());
  }
  TFields f{body};
  auto broken = [&] { Drop(client, "a broken frame (command " + std::to_string(command) + ")"); };
  switch (command) {
    case 13: {
      std::string user = f.Text();
      std::string token = f.Text();
      if (!f.Whole()) return broken();
      // A second login is ignored, but only after its form was checked, so a malformed one still
      // drops the connection.
      if (client.loggedIn) return;
      client.seen.user = user;
      client.seen.token = token;
      bool ok = !mRefusedUsers.count(user);
      if (ok && !mGates.empty()) {
        ok = false;
        // One gate that admits the user is enough; the gates after it are not asked.
        for (TGate* g : mGates) ok = ok || g->Admits(user, token);
        if (!ok) Log("game server: '" + Printable(user) + "' came with a token the lobby did not issue");
      }
      client.loggedIn = ok;
      // Names mean a player only when a lobby vouches for them: then a
      // player's newest connections stay and its oldest give way.
      if (ok && !mGates.empty()) {
        // Each pass drops the oldest other connection until fewer than connectionsPerUser remain.
        // With a limit of 2 and two others, the older one goes and the new one takes its place. A
        // marked connection is no longer counted, so the loop moves on.
        for (;;) {
          TClient* oldest = nullptr;
          int same = 0;
          for (auto& c : mClients)
            if (c.get() != &client && c->loggedIn && c->drop.empty() && c->seen.user == user) {
              ++same;
              if (!oldest || c->accepted < oldest->accepted) oldest = c.get();
            }
          if (same < mSettings.connectionsPerUser) break;
          Drop(*oldest, "replaced by a newer connection of the same player");
        }
      }
      Write(client, Frame(13, Byte(ok ? 1 : 0)));
      // A refused login has nothing more to say.
      if (!ok) client.closeWhenSent = true;
      // Write has already tried to send before closeWhenSent was set. If everything went out, no
      // later Flush would mark the client, so it is done here.
      if (!ok && client.out.empty() && client.drop.empty()) client.drop = "refused";
      return;
    }
    case 0: {
      std::string room = f.Text();
      if (!f.Whole()) return broken();
      // A join before login, or from a client already in a room, is ignored without an answer.
      if (!client.loggedIn || client.joined) return;
      return Join(client, room);
    }
    case 16:
      if (body.size() != 1) return broken();
      client.seen.keepAlives++;
      return;
    default:
      break;
  }
  // The commands below need a room. From anyone else they are ignored and the connection stays.
  if (!client.joined) return;
  uint8_t sender = uint8_t(client.seen.id);
  switch (command) {
    case 4: {
      uint8_t state = f.ByteAt();
      if (!f.Whole()) return broken();
      // Goes to the whole room, the sender included, and carries no sender id.
      ToRoom(client.seen.room, Frame(5, Byte(state)), nullptr);
      return;
    }
    case 6:
    case 7: {
      std::string text = f.Text();
      if (!f.Whole()) return broken();
      // The id comes from the server's own record rather than the frame, so a client cannot speak
      // under another's id.
      ToRoom(client.seen.room, Frame(command, Byte(sender) + String(text)), &client);
      return;
    }
    case 9: {
      uint8_t target = f.ByteAt();
      std::string text = f.Text();
      if (!f.Whole()) return broken();
      for (auto& c : mClients)
        if (c->joined && c->seen.room == client.seen.room && c->seen.id == target && c.get() != &client)
          Write(*c, Frame(9, Byte(sender) + String(text)));
      return;
    }
    default:
      return;
  }
}

void TGameServer::CloseMarked() {
  // A leaver's notice can overflow another's queue: repeat until none is left.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < mClients.size(); ++i) {
      if (mClients[i]->drop.empty()) continue;
      // Taken out of the list before anyone is told, so ToRoom cannot reach it, while its record
      // stays alive for the steps below.
      std::unique_ptr<TClient> c = std::move(mClients[i]);
      mClients.erase(mClients.begin() + long(i));
      ::close(c->fd);
      // These two are ordinary endings and are not recorded as drops.
      if (c->drop != "closed by the peer" && c->drop != "refused") c->seen.dropped = c->drop;
      Remember(c->seen);
      if (c->joined) {
        Gone(*c);
        auto ids = mIds.find(c->seen.room);
        if (ids != mIds.end()) {
          ids->second.erase(c->seen.id);
          if (ids->second.empty()) mIds.erase(ids);
        }
        ToRoom(c->seen.room, Frame(3, Byte(uint8_t(c->seen.id))), nullptr);
      }
      // The scan restarts after each removal: the indices have shifted, and the notice may have
      // marked a client that was already passed.
      again = true;
      break;
    }
  }
}

void TGameServer::Accept() {
  for (;;) {
    int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // When every place is taken, the connection that has done least the
    // longest gives way: one that never logged in before one that did, and
    // never one in a room or game.
    int live = 0;
    TClient* idlest = nullptr;
    for (auto& c : mClients) {
      // Marked connections are about to go and hold no place, so marking one below makes room at
      // once, though its descriptor stays open until CloseMarked.
      if (!c->drop.empty()) continue;
      ++live;
      if (c->joined) continue;
      if (!idlest || (idlest->loggedIn && !c->loggedIn) ||
          (idlest->loggedIn == c->loggedIn && c->accepted < idlest->accepted))
        idlest = c.get();
    }
    if (live >= mSettings.maxConnections) {
      if (!idlest) {
        ::close(fd);
        Log("game server: " + std::to_string(mSettings.maxConnections) + " connections in rooms and games; one more refused");
        continue;
      }
      Drop(*idlest, "gave way to a newcomer (" + std::to_string(mSettings.maxConnections) + " connections open)");
    }
    // What the system holds for a slow reader counts against it too.
    int buffer = int(kSendBufferBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    mClients.push_back(std::make_unique<TClient>());
    TClient& c = *mClients.back();
    c.fd = fd;
    // The silence and join deadlines and the refill of the budget all count from acceptance.
    c.heard = c.accepted = c.budgetAt = Clock::now();
    c.budget = Burst();
  }
}

// A sender's burst fits four times in a reader's queue, so that a reader
// keeping up is never dropped for one sender's burst.
double TGameServer::Burst() const {
  // With a burst setting of 100000 and a queue limit of 200000, the burst is 50000.
  return double(std::min(mSettings.floodBurstBytes, mSettings.maxQueueBytes / 4));
}

// The budget refills with time, capped at Burst. At 1000 bytes a second with 500 left, two seconds
// bring it to 2500; reading 2600 then leaves -100 and drops the client.
bool TGameServer::Spend(TClient& c, size_t bytes) {
  auto now = Clock::now();
  double seconds = std::chrono::duration<double>(now - c.budgetAt).count();
  c.budgetAt = now;
  c.budget = std::min(Burst(), c.budget + seconds * double(mSettings.floodBytesPerSecond));
  c.budget -= double(bytes);
  if (c.budget >= 0) return true;
  Drop(c, "floods the server (over " + std::to_string(mSettings.floodBytesPerSecond) + " bytes a second)");
  return false;
}

void TGameServer::Read(TClient& c) {
  size_t got = 0;
  while (got < kReadPerRound && c.drop.empty()) {
    char bytes[8192];
    ssize_t n = ::recv(c.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    // Zero is the peer's orderly close; other errors are treated the same way.
    if (n <= 0) {
      c.drop = "closed by the peer";
      break;
    }
    got += size_t(n);
    // A flooder's bytes reach nobody: the readers it would swamp stay.
    if (!Spend(c, size_t(n))) break;
    c.heard = Clock::now();
    c.in.append(bytes, size_t(n));
    // A frame holds at most 65535 bytes, so what waits here stays small.
    size_t at = 0;
    while (c.in.size() - at >= 2 && c.drop.empty()) {
      size_t length = size_t(uint8_t(c.in[at])) << 8 | uint8_t(c.in[at + 1]);
      // An incomplete frame stays in c.in until a later read brings the rest.
      if (c.in.size() - at < 2 + length) break;
      std::string body = c.in.substr(at + 2, length);
      at += 2 + length;
      // An empty frame has no command and is skipped, though its bytes still count as a sign of
      // life and against the budget.
      if (!body.empty()) Handle(c, uint8_t(body[0]), body);
    }
    // Erased once after the loop, so many small frames in one read do not each shift the buffer.
    c.in.erase(0, at);
  }
}

void TGameServer::Serve() {
  while (!mStop) {
    // The first two entries are fixed, so the client at polled[i] belongs to polls[i + 2].
    std::vector<pollfd> polls = {{mListen, POLLIN, 0}, {mWake[0], POLLIN, 0}};
    std::vector<TClient*> polled;
    {
      std::lock_guard<std::mutex> hold(mLock);
      // Done on this thread, before the list is built, so poll never waits on a descriptor that
      // has been closed.
      if (mDropAll) {
        for (auto& c : mClients) ::close(c->fd);
        for (auto& c : mClients) {
          Remember(c->seen);
          Gone(*c);
        }
        mClients.clear();
        mIds.clear();
        mDropAll = false;
      }
      for (auto& c : mClients) {
        // POLLOUT is asked for only while bytes wait; an idle socket is nearly always writable and
        // would make poll return at once.
        polls.push_back({c->fd, short(POLLIN | (c->outAt < c->out.size() ? POLLOUT : 0)), 0});
        polled.push_back(c.get());
      }
    }
    // Waits without the lock so the public calls can get in. The 100 ms limit lets the deadlines
    // below be checked even when nothing arrives.
    int ready = ::poll(polls.data(), polls.size(), 100);
    if (mStop) break;
    char drain[64];
    while (::read(mWake[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard<std::mutex> hold(mLock);
    if (ready > 0) {
      // Only those still there: DropAll may have come in between.
      std::set<TClient*> live;
      for (auto& c : mClients) live.insert(c.get());
      for (size_t p = 2; p < polls.size(); p++) {
        TClient* c = polled[p - 2];
        if (!polls[p].revents || !live.count(c) || !c->drop.empty()) continue;
        if (polls[p].revents & POLLOUT) Flush(*c);
        if (polls[p].revents & (POLLIN | POLLHUP | POLLERR)) Read(*c);
      }
      if (polls[0].revents & POLLIN) Accept();
    }
    auto now = Clock::now();
    for (auto& c : mClients) {
      // Any received bytes renew heard, but the join deadline runs from acceptance, so keep-alives
      // alone do not hold a place.
      if (now - c->heard > std::chrono::milliseconds(mSettings.idleMs))
        Drop(*c, "silent for " + std::to_string(mSettings.idleMs) + " ms");
      else if (!c->joined && now - c->accepted > std::chrono::milliseconds(mSettings.joinMs))
        Drop(*c, "in no room or game after " + std::to_string(mSettings.joinMs) + " ms");
    }
    CloseMarked();
  }
}

// Affects later logins only; a user already logged in stays.
void TGameServer::RefuseLogin(const std::string& user) {
  std::lock_guard<std::mutex> hold(mLock);
  mRefusedUsers.insert(user);
}

// The reason is sent to each client that tries to join. A second call for the same room replaces
// it.
void TGameServer::RefuseJoin(const std::string& guid, const std::string& why) {
  std::lock_guard<std::mutex> hold(mLock);
  mRefusedRooms[guid] = why;
}

// Sender 0 marks the text as the server's, since no player has that id.
void TGameServer::SystemChat(const std::string& guid, const std::string& text) {
  std::lock_guard<std::mutex> hold(mLock);
  ToRoom(guid, Frame(6, Byte(0) + String(text)), nullptr);
  // A poll already waiting does not watch for POLLOUT on a queue that has just begun to fill, so
  // it is woken to build its list anew.
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
}

// The bytes go out as given, with no frame put around them. If nobody has that name, nothing is
// sent.
void TGameServer::SendRaw(const std::string& user, const std::string& bytes) {
  std::lock_guard<std::mutex> hold(mLock);
  if (TClient* c = FindUser(user)) Write(*c, bytes);
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
}

void TGameServer::AddStandIn(const std::string& room, const std::string& user, const std::string& iconUrl,
                             const std::string& userData) {
  std::lock_guard<std::mutex> hold(mLock);
  std::set<int>& used = mIds[room];
  int id = 1;
  for (int taken : used) {
    if (taken != id) break;
    ++id;
  }
  if (id > kMaxId) return Log("game server: no id left for the stand-in '" + Printable(user) + "'");
  used.insert(id);
  mStandIns[room].push_back({id, user, iconUrl, userData});
  for (TGate* g : mGates) g->Joined(room, user);
  // Those already there hear of it as of any newcomer.
  ToRoom(room, Frame(2, Byte(uint8_t(id)) + Byte(0) + String(user) + String(iconUrl) + String(userData)), nullptr);
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
}

// Reaches those who join from now on; an empty text turns the greeting off.
void TGameServer::SetGreeting(const std::string& text) {
  std::lock_guard<std::mutex> hold(mLock);
  mGreeting = text;
}

void TGameServer::SetIdleMs(int ms) {
  std::lock_guard<std::mutex> hold(mLock);
  mSettings.idleMs = ms;
}

// Only leaves the request; Serve does the closing at the start of its next round, so connections
// may still be open when this returns.
void TGameServer::DropAll() {
  std::lock_guard<std::mutex> hold(mLock);
  mDropAll = true;
  if (mWake[1] >= 0) (void)!::write(mWake[1], "x", 1);
}

// Ended connections come first, then the live ones, all as copies the caller may keep.
std::vector<TGameServer::TSeen> TGameServer::Clients() {
  std::lock_guard<std::mutex> hold(mLock);
  std::vector<TSeen> all = mGone;
  for (auto& c : mClients) all.push_back(c->seen);
  return all;
}

int TGameServer::Connections() {
  std::lock_guard<std::mutex> hold(mLock);
  return int(mClients.size());
}

size_t TGameServer::BufferedBytes() {
  std::lock_guard<std::mutex> hold(mLock);
  size_t n = 0;
  // Uses the strings' capacity rather than their size, so memory still held after a queue has
  // drained is counted.
  for (auto& c : mClients) n += c->in.capacity() + c->out.capacity() + c->journalBytes;
  return n;
}

}  // namespace loopback
