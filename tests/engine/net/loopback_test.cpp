// The connection over real sockets, against the loopback game server.
#include "host/sock/backend.h"
#include "engine/net/mpgamesocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "support/recorder.h"
#include "support/hostile_files.h"
#include "tools/skvlobbyd/game_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// A socket bound to 127.0.0.1 with a port the system chooses, and its address.
int BindLoopback(sockaddr_in* a) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  *a = sockaddr_in{};
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof *a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(a), sizeof *a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::sock::InstallBackend(host::sock::MakePosixBackend());
    mSaved = host::sock::Limits();
    mRoom.host = "127.0.0.1";
    mRoom.port = mServer.PortText().c_str();
    mRoom.guid = "room-1";
  }
  void TearDown() override {
    host::sock::SetLimits(mSaved);
    host::sock::InstallBackend(nullptr);
  }

  struct TClient {
    TRecorder rec;
    TLogin login;
    std::unique_ptr<TMPGameSocket> socket;
    explicit TClient(const char* user) {
      login.user = user;
      socket = std::make_unique<TMPGameSocket>(&rec, &login);
    }
    bool Has(const std::string& event) const {
      for (const std::string& e : rec.events)
        if (e == event) return true;
      return false;
    }
  };

  // Polls the clients, as the dispatch's task does, until `done` or 5 s.
  bool PollUntil(std::initializer_list<TClient*> clients, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      for (TClient* c : clients) c->socket->ReadMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  void Join(TClient& c) {
    ASSERT_TRUE(c.socket->Connect(mRoom));
    ASSERT_TRUE(PollUntil({&c}, [&] { return c.socket->GetState() == kMPJoined; }));
  }

  hostile::TLogFolder mLog{"skv_loop"};
  loopback::TGameServer mServer;
  SMPGame mRoom;
  host::sock::TLimits mSaved;
};

TEST_F(LoopbackTest, TwoPlayersMeetAndTalk) {
  ASSERT_NE(0, mServer.Port());
  TClient ann("ann"), bob("bob");
  Join(ann);
  Join(bob);
  EXPECT_EQ(1, ann.socket->GetPlayerId());
  EXPECT_EQ(2, bob.socket->GetPlayerId());
  ASSERT_TRUE(PollUntil({&ann, &bob}, [&] { return ann.Has("enters 2 0 bob  ") && bob.Has("enters 1 0 ann  "); }));
  ann.rec.events.clear();
  bob.rec.events.clear();

  ann.socket->SendChatMessage("hello bob");
  ann.socket->SendGameMessage("@MOVE 3,0");
  bob.socket->SendPlayerMessage("psst", 4, 1);
  bob.socket->SendGameState(2);
  mServer.SystemChat("room-1", "server going down");
  ASSERT_TRUE(PollUntil({&ann, &bob}, [&] { return ann.rec.events.size() >= 4 && bob.rec.events.size() >= 5; }));
  // Nothing of 6, 7 and 9 comes back to its sender; game messages echo
  // locally once.
  // Senders on different connections arrive in no fixed order.
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted({"game 1 @MOVE 3,0", "game 2 psst", "state 2", "chat 0 server going down"}),
            sorted(ann.rec.events));
  EXPECT_EQ(sorted({"game 2 psst", "chat 1 hello bob", "game 1 @MOVE 3,0", "state 2", "chat 0 server going down"}),
            sorted(bob.rec.events));

  // Keep-alives reach the server while joined.
  ann.socket->GetKeepAlive()->Animate();
  ann.socket->GetKeepAlive()->Animate();
  auto seen = [&](const std::string& user) {
    for (const auto& c : mServer.Clients())
      if (c.user == user) return c;
    return loopback::TGameServer::TSeen();
  };
  auto end = Clock::now() + std::chrono::seconds(5);
  while (seen("ann").keepAlives < 2 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(2, seen("ann").keepAlives);
  EXPECT_EQ("tok-5ecret", seen("ann").token);
  EXPECT_EQ("room-1", seen("ann").room);

  // Bob goes: Ann hears it.
  bob.socket.reset();
  EXPECT_TRUE(PollUntil({&ann}, [&] { return ann.Has("leaves 2"); }));
  EXPECT_EQ(std::string::npos, mLog.Log().find("tok-5ecret"));
}

TEST_F(LoopbackTest, RefusedLoginAndJoinClose) {
  mServer.RefuseLogin("mallory");
  mServer.RefuseJoin("full-room", "the room is full");
  TClient mallory("mallory"), ann("ann");
  ASSERT_TRUE(mallory.socket->Connect(mRoom));
  EXPECT_TRUE(PollUntil({&mallory}, [&] { return mallory.Has("failed 4"); }));
  mRoom.guid = "full-room";
  ASSERT_TRUE(ann.socket->Connect(mRoom));
  EXPECT_TRUE(PollUntil({&ann}, [&] { return ann.Has("failed 6"); }));
  EXPECT_EQ("Failed to join game: the room is full", ann.rec.logs.back());
}

TEST_F(LoopbackTest, AServerThatDiesEndsTheConnectionAndSendsRaiseNoSignal) {
  TClient ann("ann");
  Join(ann);
  mServer.DropAll();
  auto end = Clock::now() + std::chrono::seconds(5);
  while (mServer.Connections() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Sending into the closed connection: a failure, never SIGPIPE.
  for (int i = 0; i < 3; i++) ann.socket->SendChatMessage("anyone there?");
  ann.socket->ReadMessages();
  EXPECT_TRUE(ann.Has("lost"));
  EXPECT_TRUE(ann.Has("failed 9"));
  EXPECT_EQ(kMPClosed, ann.socket->GetState());
}

TEST_F(LoopbackTest, AClosedConnectionIsNoticedWithoutSending) {
  TClient ann("ann");
  Join(ann);
  mServer.DropAll();
  EXPECT_TRUE(PollUntil({&ann}, [&] { return ann.Has("failed 9"); }));
  EXPECT_EQ((std::vector<std::string>{"connected 1", "lost", "failed 9"}), ann.rec.events);
}

TEST_F(LoopbackTest, NobodyListeningFailsAtOnce) {
  int port = mServer.Port();
  TClient ann("ann");
  {
    // A port that was just free: nothing listens there.
    sockaddr_in a;
    int fd = BindLoopback(&a);
    ASSERT_GE(fd, 0);
    port = ntohs(a.sin_port);
    ::close(fd);
  }
  mRoom.port = std::to_string(port).c_str();
  EXPECT_FALSE(ann.socket->Connect(mRoom));
  EXPECT_EQ((std::vector<std::string>{"failed 4"}), ann.rec.events);
}

// A server whose accept queue is full never answers the connect: the
// connect time-out ends the wait.
TEST_F(LoopbackTest, AServerThatNeverAnswersTimesOut) {
  sockaddr_in a;
  int listener = BindLoopback(&a);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(0, ::listen(listener, 0));
  std::vector<int> fillers;
  for (int i = 0; i < 4; i++) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)!::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  host::sock::TLimits limits = mSaved;
  limits.connectMs = 300;
  host::sock::SetLimits(limits);
  mRoom.port = std::to_string(ntohs(a.sin_port)).c_str();
  TClient ann("ann");
  auto start = Clock::now();
  bool connected = ann.socket->Connect(mRoom);
  auto took = Clock::now() - start;
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  EXPECT_FALSE(connected);
  EXPECT_EQ((std::vector<std::string>{"failed 4"}), ann.rec.events);
  // The kernel alone would wait minutes for a full backlog: the bound, far
  // above the 300 ms asked for, tells the time-out from that wait.
  EXPECT_LT(took, std::chrono::seconds(30)) << "the time-out ends the wait";
}

}  // namespace

namespace {

// A game server played by hand on one connection: `script` runs on its own
// thread with the accepted socket and a flag that says when to stop.
class THandServer {
 public:
  using TScript = std::function<void(int fd, const std::atomic<bool>& stop)>;
  explicit THandServer(TScript script) {
    sockaddr_in a;
    mListen = BindLoopback(&a);
    if (mListen < 0 || ::listen(mListen, 4) != 0) return;
    mPort = ntohs(a.sin_port);
    mThread = std::thread([this, script] {
      pollfd p{mListen, POLLIN, 0};
      while (!mStop && ::poll(&p, 1, 20) <= 0) {
      }
      if (mStop) return;
      int fd = ::accept(mListen, nullptr, nullptr);
      if (fd < 0) return;
      script(fd, mStop);
      ::close(fd);
    });
  }
  ~THandServer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mListen >= 0) ::close(mListen);
  }
  int Port() const { return mPort; }

  // Reads until a whole frame of `command` has come, or the stop.
  static bool AwaitFrame(int fd, uint8_t command, const std::atomic<bool>& stop) {
    std::string in;
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char bytes[512];
      ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
      if (n <= 0) return false;
      in.append(bytes, size_t(n));
      while (in.size() >= 3) {
        size_t length = size_t(uint8_t(in[0])) << 8 | uint8_t(in[1]);
        if (in.size() < 2 + length) break;
        bool found = length > 0 && uint8_t(in[2]) == command;
        in.erase(0, 2 + length);
        if (found) return true;
      }
    }
    return false;
  }
  // Writes everything unless the stop comes first.
  static bool WriteAll(int fd, const std::string& bytes, const std::atomic<bool>& stop) {
    size_t at = 0;
    while (at < bytes.size() && !stop) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      at += size_t(n);
    }
    return at == bytes.size();
  }
  // Waits for the login and the join and answers both: player 1.
  static bool LogIn(int fd, const std::atomic<bool>& stop) {
    using namespace loopback;
    return AwaitFrame(fd, 13, stop) && WriteAll(fd, Frame(13, Byte(1)), stop) && AwaitFrame(fd, 0, stop) &&
           WriteAll(fd, Frame(1, Byte(1) + Long(1) + Byte(1) + String("")), stop);
  }

 private:
  int mListen = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A server that floods empty frames after the join: every poll takes a
// bounded share, returns, and the next poll goes on where it stopped, so
// that the line the server sends after the flood still arrives.
TEST_F(LoopbackTest, AFloodOfEmptyFramesIsReadInBoundedTurns) {
  const auto floodFor = std::chrono::milliseconds(1500);
  std::atomic<long> sentFrames{0};
  THandServer server([&](int fd, const std::atomic<bool>& stop) {
    if (!THandServer::LogIn(fd, stop)) return;
    const std::string batch(8192, '\0');  // 4096 empty frames
    auto end = Clock::now() + floodFor;
    while (Clock::now() < end && !stop)
      if (THandServer::WriteAll(fd, batch, stop)) sentFrames += long(batch.size() / 2);
    THandServer::WriteAll(fd, loopback::Frame(6, loopback::Byte(0) + loopback::String("flood over")), stop);
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  ASSERT_NE(0, server.Port());
  mRoom.port = std::to_string(server.Port()).c_str();
  TClient ann("ann");
  Join(ann);

  int calls = 0, boundedCalls = 0, mostFrames = 0;
  // The call that read the join may have read the first of the flood.
  long readFrames = ann.socket->GetLastReadFrames() - 1;
  auto slowest = Clock::duration::zero();
  auto end = Clock::now() + floodFor + std::chrono::seconds(60);
  while (!ann.Has("chat 0 flood over") && Clock::now() < end) {
    auto start = Clock::now();
    int bounded = ann.socket->GetBoundedReads();
    ann.socket->ReadMessages();
    slowest = std::max(slowest, Clock::now() - start);
    ++calls;
    boundedCalls += ann.socket->GetBoundedReads() - bounded;
    mostFrames = std::max(mostFrames, ann.socket->GetLastReadFrames());
    readFrames += ann.socket->GetLastReadFrames();
    // The rest of the game's turn.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_TRUE(ann.Has("chat 0 flood over")) << "read " << readFrames << " of " << sentFrames << " frames in " << calls
                                            << " calls";
  EXPECT_EQ(kMPJoined, ann.socket->GetState());
  EXPECT_LE(mostFrames, TMPGameSocket::kMaxFramesPerRead);
  EXPECT_GT(boundedCalls, 0) << "the flood outran single calls";
  EXPECT_GE(readFrames, sentFrames.load()) << "every frame is read, over as many calls as it takes";
  // Many turns came round while the flood lasted.
  EXPECT_GT(calls, 20);
  // Generous: a call that looped over the whole flood would take seconds.
  EXPECT_LT(slowest, std::chrono::milliseconds(500));
  std::string log = mLog.Log();
  EXPECT_EQ(1u, Count(log, "Empty frame skipped"));
  EXPECT_EQ(1u, Count(log, "sends more than one turn reads"));
}

// A server that floods frames a joined client never gets (kinds 0 and 1)
// or of a kind nobody knows, each with bytes the kind does not read: the
// log keeps a few lines of each kind, then counts, and says how many it
// left out when the connection ends. What the log held before stays.
TEST_F(LoopbackTest, AFloodOfOddFramesIsCountedNotLogged) {
  const int kFrames = 3000;
  struct TCase {
    uint8_t kind;
    const char* line;  // what one frame of the kind logs
  } cases[] = {
      {0, "ASSERT(0) FAILED!! src/mpgamesocket, 258"},
      {1, "ASSERT(0) FAILED!! src/mpgamesocket, 257"},
      {77, "Received unknown command 77"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.kind));
    size_t logStart = mLog.Log().size();
    THandServer server([&](int fd, const std::atomic<bool>& stop) {
      if (!THandServer::LogIn(fd, stop)) return;
      std::string flood;
      for (int i = 0; i < kFrames; ++i) flood += loopback::Frame(c.kind, loopback::Long(0x41424344));
      THandServer::WriteAll(fd, flood, stop);
      THandServer::WriteAll(fd, loopback::Frame(6, loopback::Byte(0) + loopback::String("flood over")), stop);
      // The server ends the connection; what the client still sends is
      // read, so that the end is a plain one and nothing sent is lost.
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_NE(0, server.Port());
    mRoom.port = std::to_string(server.Port()).c_str();
    TClient ann("ann");
    Join(ann);
    ASSERT_TRUE(PollUntil({&ann}, [&] { return ann.Has("chat 0 flood over"); }));
    // The player leaves the game: the connection ends.
    ann.socket->Close();
    std::string log = mLog.Log().substr(logStart);
    size_t kept = size_t(TMPGameSocket::kOddFramesLogged);
    EXPECT_EQ(kept, Count(log, c.line));
    EXPECT_EQ(kept, Count(log, "Avail After"));
    EXPECT_EQ(kept, Count(log, "Remainder of buffer in hex"));
    std::string left = std::to_string(kFrames - TMPGameSocket::kOddFramesLogged);
    EXPECT_EQ(1u, Count(log, "Game server: " + left + " frames of kind " + std::to_string(c.kind) + " were not logged"));
    EXPECT_EQ(1u,
              Count(log, "Game server: " + left + " broken frames of kind " + std::to_string(c.kind) + " were not logged"));
    // A few dozen lines (the dumps take two each), not thousands.
    EXPECT_LT(Count(log, "\n"), 80u) << log.substr(0, 4000);
  }
}

// A server that stops answering halfway through login or join: after the
// answer time-out the connection counts as lost and is closed.
TEST_F(LoopbackTest, ASilentServerDuringLoginOrJoinIsTakenAsLost) {
  struct TCase {
    const char* name;
    bool answerLogin;
    const char* logLine;
  } cases[] = {
      {"no answer to the login", false, "has not answered the login"},
      {"no answer to the join", true, "has not answered the join"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THandServer server([&](int fd, const std::atomic<bool>& stop) {
      if (THandServer::AwaitFrame(fd, 13, stop) && c.answerLogin)
        THandServer::WriteAll(fd, loopback::Frame(13, loopback::Byte(1)), stop);
      while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    mRoom.port = std::to_string(server.Port()).c_str();
    TClient ann("ann");
    ann.socket->SetAnswerTimeoutMs(300);
    ASSERT_TRUE(ann.socket->Connect(mRoom));
    auto start = Clock::now();
    EXPECT_TRUE(PollUntil({&ann}, [&] { return ann.Has("failed 9"); }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250)) << "not before the time-out";
    ASSERT_GE(ann.rec.events.size(), 2u);
    EXPECT_EQ("lost", ann.rec.events[ann.rec.events.size() - 2]);
    EXPECT_EQ(kMPClosed, ann.socket->GetState());
    EXPECT_NE(std::string::npos, mLog.Log().find(c.logLine));
  }
}

}  // namespace
