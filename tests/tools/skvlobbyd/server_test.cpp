// The loopback lobby and game server as a server, over 127.0.0.1 from raw
// sockets: bad requests and frames, invented tokens and games, full games,
// hundreds of joiners, a peer that never reads, a chat flood, silent
// connections, hostile clients (a games flood, slow clients, silent game
// connections, a flooded room, name variants, a logins flood), the
// lobby's counts, and skvlobbyd ending on SIGTERM. Through all of it the
// server stays up, a real player still gets in, and the other players'
// games go on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/skvlobbyd/game_server.h"
#include "tools/skvlobbyd/http_server.h"
#include "tools/skvlobbyd/lobby_service.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

using Clock = std::chrono::steady_clock;
using loopback::Byte;
using loopback::Frame;
using loopback::String;
using loopback::TGameServer;
using loopback::TLobbyService;

int Dial(int port, int receiveBuffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Sends the bytes (then ends the sending half) and reads until the server
// closes or 3 s pass.
std::string Exchange(int port, const std::string& bytes) {
  int fd = Dial(port);
  if (fd < 0) return "(no connection)";
  SendAll(fd, bytes);
  ::shutdown(fd, SHUT_WR);
  std::string in;
  auto end = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, size_t(n));
  }
  ::close(fd);
  return in;
}

int Status(const std::string& answer) {
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

std::string Post(int port, const std::string& verb, const std::string& form) {
  return Exchange(port, "POST /" + verb + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(form.size()) +
                            "\r\n\r\n" + form);
}

std::string Attribute(const std::string& xml, const std::string& name) {
  size_t at = xml.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return xml.substr(at, xml.find('"', at) - at);
}

// A guest login; its token, or "" when refused.
std::string GuestToken(int lobbyPort, const std::string& user) {
  return Attribute(Post(lobbyPort, "login", "username=" + user + "&password=x&qr=false"), "guid");
}

// Text as a form value.
std::string FormText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// The "newgame" record of that guid in a lobby answer, or "".
std::string RecordOf(const std::string& xml, const std::string& guid) {
  size_t at = xml.find(" guid=\"" + guid + "\"");
  if (at == std::string::npos) return "";
  size_t start = xml.rfind('<', at);
  return xml.substr(start, xml.find("/>", at) + 2 - start);
}

// A game connection driven frame by frame.
struct TPeer {
  int fd = -1;
  std::string in;
  std::string refusal;  // the text of a refused join
  explicit TPeer(int port, int receiveBuffer = 0) : fd(Dial(port, receiveBuffer)) {}
  ~TPeer() { Close(); }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool Send(const std::string& bytes) { return fd >= 0 && SendAll(fd, bytes); }

  // The next frame of that command (others are skipped); false on a close
  // or after the wait.
  bool Next(uint8_t command, std::string* body, int waitMs = 3000) {
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      while (in.size() >= 2) {
        size_t n = size_t(uint8_t(in[0])) << 8 | uint8_t(in[1]);
        if (in.size() < 2 + n) break;
        std::string frame = in.substr(2, n);
        in.erase(0, 2 + n);
        if (!frame.empty() && uint8_t(frame[0]) == command) {
          *body = frame.substr(1);
          return true;
        }
      }
      if (fd < 0 || Clock::now() >= end) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return false;
      in.append(buf, size_t(got));
    }
  }
  // True once the server has closed the connection, within the wait.
  bool ClosedWithin(int waitMs) {
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[65536];
      ssize_t got = ::recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return true;
    }
    return false;
  }
  // 1 accepted, 0 refused, -1 no answer.
  int Login(const std::string& user, const std::string& token) {
    std::string body;
    if (!Send(Frame(13, String(user) + String(token))) || !Next(13, &body) || body.empty()) return -1;
    return body[0] == 1 ? 1 : 0;
  }
  // The id given, 0 when refused (the reason in `refusal`), -1 no answer.
  int Join(const std::string& guid) {
    std::string body;
    if (!Send(Frame(0, String(guid))) || !Next(1, &body) || body.size() < 8) return -1;
    if (body[5] != 1) {
      refusal = body.substr(8);
      return 0;
    }
    return uint8_t(body[0]);
  }
  // The text of the next chat or game message.
  bool Heard(uint8_t command, std::string* text, int waitMs = 3000) {
    std::string body;
    if (!Next(command, &body, waitMs) || body.size() < 3) return false;
    *text = body.substr(3);
    return true;
  }
};

// Two players of one game pass a message each way; their game goes on.
bool GameGoesOn(TPeer& a, TPeer& b, const std::string& text) {
  std::string got;
  return a.Send(Frame(7, String(text + "<"))) && b.Heard(7, &got, 2000) && got == text + "<" &&
         b.Send(Frame(7, String(text + ">"))) && a.Heard(7, &got, 2000) && got == text + ">";
}

bool Eventually(const std::function<bool()>& done, int waitMs = 3000) {
  auto end = Clock::now() + std::chrono::milliseconds(waitMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A game server with its lobby, two players already in a game of two.
class LobbyServer : public ::testing::Test {
 protected:
  static TGameServer::TSettings Small() {
    TGameServer::TSettings s;
    s.maxQueueBytes = 64 * 1024;
    return s;
  }
  static loopback::THttpServer::TSettings QuickHttp() {
    loopback::THttpServer::TSettings s;
    s.readMs = 500;
    return s;
  }
  void SetUp() override {
    lobby.AddRoom("Lounge", "room1");
    annToken = GuestToken(lobby.Port(), "ann");
    bobToken = GuestToken(lobby.Port(), "bob");
    game = Attribute(Post(lobby.Port(), "newgame", "maxplayers=2&loginguid=" + annToken), "guid");
    ASSERT_FALSE(game.empty());
    ASSERT_EQ(1, ann.Login("ann", annToken));
    ASSERT_EQ(1, bob.Login("bob", bobToken));
    ASSERT_EQ(1, ann.Join(game));
    ASSERT_EQ(2, bob.Join(game));
  }

  TGameServer server{Small()};
  TLobbyService lobby{server, QuickHttp()};
  std::string annToken, bobToken, game;
  TPeer ann{server.Port()}, bob{server.Port()};
};

TEST_F(LobbyServer, MalformedRequestsAreAnsweredAndClosedAndTheServerGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;  // 0: closed without an answer
  };
  const Case cases[] = {
      {"an empty head", "\r\n\r\n", 400},
      {"no target", "GET\r\n\r\n", 400},
      {"a target without its slash", "POST login HTTP/1.1\r\n\r\n", 400},
      {"no version", "POST /login\r\n\r\n", 400},
      {"letters for a length", "POST /login HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
      {"a 23-digit length", "POST /login HTTP/1.1\r\nContent-Length: 12345678901234567890123\r\n\r\n", 413},
      {"a negative length", "POST /login HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc", 400},
      {"two lengths", "POST /login HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"a header line without a colon", "POST /login HTTP/1.1\r\nnonsense\r\n\r\n", 400},
      {"a chunked body", "POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
      {"binary", std::string("\x00\x01\xff\xfe \x7f\r\n\r\n", 10), 400},
      {"a head that never ends", std::string(20000, 'a'), 431},
      {"a body cut short", "POST /login HTTP/1.1\r\nContent-Length: 50\r\n\r\nusername=x", 0},
      {"nothing at all", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = Exchange(lobby.Port(), c.bytes);
    EXPECT_EQ(c.status, Status(answer)) << answer.substr(0, 80);
    // The lobby still logs players in; the game of two goes on.
    EXPECT_FALSE(GuestToken(lobby.Port(), "carol").empty());
    EXPECT_TRUE(GameGoesOn(ann, bob, c.name));
  }
  // An unknown verb is answered, not served.
  EXPECT_NE(std::string::npos, Post(lobby.Port(), "../admin", "").find("Unknown request"));
  // Every connection's thread is joined once it is done.
  EXPECT_TRUE(Eventually([&] { return lobby.Threads() == 0; }));
}

TEST_F(LobbyServer, BrokenFramesCloseOnlyTheirConnection) {
  const std::string carolToken = GuestToken(lobby.Port(), "carol");
  struct Case {
    const char* name;
    bool joinFirst;
    std::string frame;
  };
  const Case cases[] = {
      {"a login whose name runs past the frame", false, Frame(13, std::string("\x00\x09" "ab", 4))},
      {"a login with bytes after the token", false, Frame(13, String("carol") + String(carolToken) + "zz")},
      {"a login without its token", false, Frame(13, String("carol"))},
      {"a keep-alive with a field", true, Frame(16, "x")},
      {"a chat line cut short", true, Frame(6, std::string("\x01\x00", 2))},
      {"a game state without its byte", true, Frame(4)},
      {"a message to one player without its text", true, Frame(9, Byte(1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPeer carol(server.Port());
    if (c.joinFirst) {
      ASSERT_EQ(1, carol.Login("carol", carolToken));
      ASSERT_EQ(1, carol.Join("room1"));
    }
    ASSERT_TRUE(carol.Send(c.frame));
    EXPECT_TRUE(carol.ClosedWithin(2000));
    EXPECT_TRUE(GameGoesOn(ann, bob, c.name));
  }
  EXPECT_TRUE(Eventually([&] { return server.Connections() == 2; }));
}

TEST_F(LobbyServer, OnlyTheLobbysTokensAndGamesAreTaken) {
  const std::string carolToken = GuestToken(lobby.Port(), "carol");
  const std::string open = Attribute(Post(lobby.Port(), "newgame", "maxplayers=4&loginguid=" + carolToken), "guid");
  struct Case {
    const char* name;
    std::string user, token, guid;
    int login;  // 1 taken, 0 refused (and the connection closed)
    int joined;  // an id, or 0: refused
  };
  const Case cases[] = {
      {"the lobby's token and room", "carol", carolToken, "room1", 1, 1},
      {"the lobby's token and game", "carol", carolToken, open, 1, 1},
      {"an invented token", "carol", "tok1x9", "room1", 0, 0},
      {"no token", "carol", "", "room1", 0, 0},
      {"another player's token", "carol", annToken, "room1", 0, 0},
      {"a token for a name never logged in", "dave", carolToken, "room1", 0, 0},
      {"an invented game", "carol", carolToken, "game999", 1, 0},
      {"an empty game id", "carol", carolToken, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPeer p(server.Port());
    ASSERT_EQ(c.login, p.Login(c.user, c.token));
    if (!c.login) {
      EXPECT_TRUE(p.ClosedWithin(2000));
      continue;
    }
    EXPECT_EQ(c.joined, p.Join(c.guid));
    if (!c.joined) {
      EXPECT_EQ("No such game", p.refusal);
    }
  }
  EXPECT_TRUE(GameGoesOn(ann, bob, "after the intruders"));
}

TEST_F(LobbyServer, AGuestCannotTakeAnAccountsName) {
  lobby.AddAccount("carol", "s3cret");
  std::string guest = Post(lobby.Port(), "login", "username=carol&password=x&qr=false");
  EXPECT_NE(std::string::npos, guest.find("Name in use")) << guest;
  EXPECT_EQ("carol2", Attribute(guest, "name"));
  EXPECT_EQ("", Attribute(guest, "guid"));
  EXPECT_EQ("", lobby.LoginGuid("carol"));
  std::string owner = Post(lobby.Port(), "login", "username=carol&password=s3cret&qr=true");
  EXPECT_EQ(lobby.LoginGuid("carol"), Attribute(owner, "guid"));
  EXPECT_EQ(32u, lobby.LoginGuid("carol").size());
}

TEST_F(LobbyServer, AGameOfTwoTakesNoThirdUntilAPlayerLeaves) {
  const std::string carolToken = GuestToken(lobby.Port(), "carol");
  TPeer carol(server.Port());
  ASSERT_EQ(1, carol.Login("carol", carolToken));
  EXPECT_EQ(0, carol.Join(game));
  EXPECT_EQ("The game is full", carol.refusal);
  EXPECT_TRUE(GameGoesOn(ann, bob, "still two"));
  // Bob goes; his place and his id are free again.
  bob.Close();
  std::string left;
  ASSERT_TRUE(ann.Next(3, &left));
  EXPECT_EQ(Byte(2), left);
  EXPECT_EQ(2, carol.Join(game));

  // The lobby refuses a third player of a named game of two; asking again
  // takes no second place.
  Post(lobby.Port(), "newgame", "name=sunset&maxplayers=2&loginguid=" + carolToken);
  const std::string daveToken = GuestToken(lobby.Port(), "dave");
  EXPECT_NE(std::string::npos, Post(lobby.Port(), "game", "name=sunset&loginguid=" + daveToken).find("guid="));
  EXPECT_NE(std::string::npos, Post(lobby.Port(), "game", "name=sunset&loginguid=" + daveToken).find("guid="));
  EXPECT_NE(std::string::npos, Post(lobby.Port(), "game", "name=sunset&loginguid=" + annToken).find("Game full"));
}

// A crowded room: a newcomer hears of every stand-in with its icon and the
// game it shows, the stand-ins hold their places (a room of their size is
// full) and the room list counts them; each player let in hears the
// server's message once it is in, and the crowd's icons are served but the
// last one's.
TEST_F(LobbyServer, ACrowdFillsItsRoomAndNewcomersHearOfItAndOfTheServersMessage) {
  server.SetGreeting("lights at nine");
  lobby.AddRoom("Harbour", "room2");
  lobby.AddRoom("Attic", "room3");
  lobby.SetRoomCapacity("room3", 2);
  lobby.AddCrowd("room2", 3);
  lobby.AddCrowd("room3", 2);
  const std::string carolToken = GuestToken(lobby.Port(), "carol");
  TPeer carol(server.Port()), dave(server.Port());
  ASSERT_EQ(1, carol.Login("carol", carolToken));
  EXPECT_EQ(0, carol.Join("room3"));
  EXPECT_EQ("The game is full", carol.refusal);
  ASSERT_EQ(1, dave.Login("carol", carolToken));
  ASSERT_EQ(4, dave.Join("room2"));
  std::vector<std::string> names, icons, data;
  for (int i = 0; i < 3; ++i) {
    std::string body;
    ASSERT_TRUE(dave.Next(2, &body)) << i;
    // id, flag, then three strings.
    size_t at = 2;
    std::vector<std::string> fields;
    for (int f = 0; f < 3 && at + 2 <= body.size(); ++f) {
      size_t n = size_t(uint8_t(body[at])) << 8 | uint8_t(body[at + 1]);
      fields.push_back(body.substr(at + 2, n));
      at += 2 + n;
    }
    ASSERT_EQ(3u, fields.size());
    EXPECT_EQ(i + 1, uint8_t(body[0]));
    names.push_back(fields[0]);
    icons.push_back(fields[1]);
    data.push_back(fields[2]);
  }
  EXPECT_EQ((std::vector<std::string>{"Ines", "Joss", "Kai"}), names);
  EXPECT_NE(std::string::npos, data[1].find("gamename=\"Joss's table\""));
  EXPECT_NE(std::string::npos, data[1].find("guid=\"crowd2\""));
  EXPECT_NE(std::string::npos, data[1].find("port=\"" + server.PortText() + "\""));
  std::string message;
  ASSERT_TRUE(dave.Next(15, &message));
  EXPECT_EQ(String("lights at nine"), message);
  // The crowd's icon is a picture; the last one's address serves nothing.
  auto get = [](const std::string& url) {
    size_t path = url.find('/', 7);
    int port = std::atoi(url.substr(url.rfind(':', path) + 1).c_str());
    return Exchange(port, "GET " + url.substr(path) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  };
  EXPECT_EQ(icons[0], icons[1]);
  const std::string icon = get(icons[0]);
  EXPECT_EQ(200, Status(icon));
  EXPECT_NE(std::string::npos, icon.find("\x89PNG"));
  EXPECT_EQ(404, Status(get(icons[2])));
  const std::string answer = Post(lobby.Port(), "lobby", "loginguid=" + carolToken);
  EXPECT_EQ("4", Attribute(RecordOf(answer, "room2"), "numplayers")) << answer;
  EXPECT_EQ("2", Attribute(RecordOf(answer, "room3"), "numplayers")) << answer;
  EXPECT_EQ("2", Attribute(RecordOf(answer, "room3"), "maxplayers")) << answer;
}

// Without a lobby: ids are unique while in use, never 0 and never a byte
// cut from a larger number, and a joiner past the last free id is refused.
TEST(LobbyGameServerIds, ThreeHundredJoinersGetUniqueIdsFromOneTo255) {
  TGameServer server;
  std::vector<std::unique_ptr<TPeer>> peers;
  std::vector<int> ids;
  for (int i = 0; i < 300; ++i) {
    peers.push_back(std::make_unique<TPeer>(server.Port()));
    ASSERT_EQ(1, peers.back()->Login("p" + std::to_string(i), "t")) << i;
    ids.push_back(peers.back()->Join("room-1"));
    ASSERT_GE(ids.back(), 0) << i;
  }
  for (int i = 0; i < 255; ++i) EXPECT_EQ(i + 1, ids[size_t(i)]);
  for (int i = 255; i < 300; ++i) {
    EXPECT_EQ(0, ids[size_t(i)]) << i;
    EXPECT_EQ("The game is full", peers[size_t(i)]->refusal);
  }
  // Two leave; the next two joiners take their ids, nobody else's.
  peers[6]->Close();
  peers[199]->Close();
  ASSERT_TRUE(Eventually([&] { return server.Connections() == 298; }));
  TPeer late1(server.Port()), late2(server.Port());
  ASSERT_EQ(1, late1.Login("late1", "t"));
  ASSERT_EQ(1, late2.Login("late2", "t"));
  EXPECT_EQ(7, late1.Join("room-1"));
  EXPECT_EQ(200, late2.Join("room-1"));
  // Another room counts from 1 of its own.
  TPeer other(server.Port());
  ASSERT_EQ(1, other.Login("other", "t"));
  EXPECT_EQ(1, other.Join("room-2"));
}

// A peer that never reads, in a room the server fills with lines of its
// own: it is dropped once its queue is full, the lines cost the server no
// more than the queues' bound, and a game elsewhere goes on meanwhile.
TEST_F(LobbyServer, APeerThatNeverReadsIsDroppedAndItsQueueStaysBounded) {
  const std::string daveToken = GuestToken(lobby.Port(), "dave");
  TPeer dave(server.Port(), 4096);
  ASSERT_EQ(1, dave.Login("dave", daveToken));
  ASSERT_EQ(1, dave.Join("room1"));

  const std::string line(4000, 'f');
  size_t most = 0;
  bool goesOn = true;
  for (int i = 0; i < 1000; ++i) {  // 4 MB
    server.SystemChat("room1", line);
    if (i % 50 == 0) {
      goesOn = goesOn && GameGoesOn(ann, bob, "move " + std::to_string(i));
      most = std::max(most, server.BufferedBytes());
    }
  }
  EXPECT_TRUE(goesOn);
  // Three connections, each with at most a queue, a journal and a frame read.
  EXPECT_LT(most, 3 * (64u * 1024 + TGameServer::kJournalBytes + 2 * 65536));
  EXPECT_TRUE(Eventually([&] {
    for (const auto& c : server.Clients())
      if (c.user == "dave") return c.dropped.find("reads too slowly") != std::string::npos;
    return false;
  }));
  EXPECT_TRUE(Eventually([&] { return server.Connections() == 2; }));
}

TEST(LobbyGameServerIdle, ASilentConnectionIsDroppedAndAKeptAliveOneStays) {
  TGameServer::TSettings s;
  s.idleMs = 300;
  s.joinMs = 700;
  TGameServer server(s);
  TPeer silent(server.Port()), mute(server.Port()), alive(server.Port()), lingering(server.Port());
  ASSERT_EQ(1, silent.Login("silent", "t"));
  ASSERT_EQ(1, silent.Join("room-1"));
  ASSERT_EQ(1, alive.Login("alive", "t"));
  ASSERT_EQ(2, alive.Join("room-1"));
  ASSERT_EQ(1, lingering.Login("lingering", "t"));
  auto start = Clock::now();
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(alive.Send(Frame(16)));
    // Kept alive, but never in a room or game.
    lingering.Send(Frame(16));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Both silent ones (joined, and never logged in) are gone, and so is the
  // one that never joined; the kept-alive one heard the joined one leave.
  EXPECT_TRUE(silent.ClosedWithin(100));
  EXPECT_TRUE(mute.ClosedWithin(100));
  EXPECT_TRUE(lingering.ClosedWithin(100));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  std::string left;
  EXPECT_TRUE(alive.Next(3, &left, 100));
  EXPECT_EQ(1, server.Connections());
  bool logged = false, lingered = false;
  for (const auto& c : server.Clients()) {
    if (c.user == "silent") logged = c.dropped == "silent for 300 ms";
    if (c.user == "lingering") lingered = c.dropped == "in no room or game after 700 ms";
  }
  EXPECT_TRUE(logged);
  EXPECT_TRUE(lingered);
}

// A player who has done nobody any harm, against a lobby under attack:
// its login at the lobby and the game server and its entering the room
// (timed), then a random game with a second newcomer that goes on.
struct TNewcomers {
  bool ok = false;
  std::chrono::milliseconds took{0};
  std::string why;
};
TNewcomers NewcomersGetIn(int lobbyPort, int gamePort, const std::string& tag) {
  TNewcomers r;
  auto fail = [&](const std::string& why) {
    r.why = why;
    return r;
  };
  const std::string first = "zoe" + tag, second = "yan" + tag;
  auto start = Clock::now();
  const std::string token = GuestToken(lobbyPort, first);
  if (token.empty()) return fail("no login at the lobby");
  TPeer room(gamePort);
  if (room.Login(first, token) != 1) return fail("no login at the game server");
  if (room.Join("room1") < 1) return fail("not in the room");
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const std::string other = GuestToken(lobbyPort, second);
  const std::string form = "maxplayers=2&filter=real" + tag + "&loginguid=";
  const std::string mine = Attribute(Post(lobbyPort, "randomgame", form + token), "guid");
  const std::string theirs = Attribute(Post(lobbyPort, "randomgame", form + other), "guid");
  if (mine.empty() || mine != theirs) return fail("no game of two from the lobby: '" + mine + "', '" + theirs + "'");
  TPeer a(gamePort), b(gamePort);
  if (a.Login(first, token) != 1 || a.Join(mine) != 1) return fail("the maker is not in its game");
  if (b.Login(second, other) != 1 || b.Join(mine) != 2) return fail("the second is not in the game");
  if (!GameGoesOn(a, b, "newcomers " + tag)) return fail("their game does not go on");
  r.ok = true;
  return r;
}

// The bound on the newcomer's login and entering the room.
constexpr std::chrono::milliseconds kWithinASecond{1000};

#define EXPECT_NEWCOMERS_GET_IN_AT(lobbyPort, gamePort, tag)                      \
  do {                                                                            \
    TNewcomers got = NewcomersGetIn(lobbyPort, gamePort, tag);                    \
    EXPECT_TRUE(got.ok) << got.why;                                               \
    EXPECT_LT(got.took, kWithinASecond) << "login and room took " << got.took.count() << " ms"; \
    std::printf("[ newcomer ] %s: login and room in %lld ms\n", tag, (long long)got.took.count()); \
  } while (0)
#define EXPECT_NEWCOMERS_GET_IN(tag) EXPECT_NEWCOMERS_GET_IN_AT(lobby.Port(), server.Port(), tag)

TEST_F(LobbyServer, AGamesFloodTakesOnlyItsShareAndGamesGoWhenNobodyIsInThem) {
  TLobbyService::TLimits limits;
  limits.maxGames = 40;
  lobby.SetLimits(limits);
  // Without a login no request makes or shows anything.
  for (int i = 0; i < 50; ++i)
    for (const char* verb : {"newgame", "randomgame", "game", "lobby"}) {
      std::string answer = Post(lobby.Port(), verb, "maxplayers=2&name=x" + std::to_string(i));
      ASSERT_NE(std::string::npos, answer.find("Not logged in")) << verb << ": " << answer;
      ASSERT_EQ(std::string::npos, answer.find("guid=")) << verb;
    }
  EXPECT_EQ(1u, lobby.Games().size());
  // One login asking again and again gets its share, then "Too many games"
  // for itself alone.
  const std::string mallory = GuestToken(lobby.Port(), "mallory");
  int made = 0, refused = 0;
  for (int i = 0; i < 100; ++i) {
    std::string answer = Post(lobby.Port(), i % 2 ? "newgame" : "randomgame",
                              "maxplayers=2&filter=f" + std::to_string(i) + "&loginguid=" + mallory);
    made += answer.find("guid=") != std::string::npos;
    refused += answer.find("Too many games") != std::string::npos;
  }
  EXPECT_EQ(limits.gamesPerLogin, made);
  EXPECT_EQ(100 - limits.gamesPerLogin, refused);
  // Many logins with their shares: the table stays within its bound, the
  // games nobody came to give way, and Ann and Bob's stays.
  for (int i = 0; i < 30; ++i) {
    const std::string token = GuestToken(lobby.Port(), "m" + std::to_string(i));
    for (int j = 0; j < limits.gamesPerLogin; ++j) Post(lobby.Port(), "newgame", "maxplayers=2&loginguid=" + token);
  }
  auto games = lobby.Games();
  EXPECT_LE(games.size(), limits.maxGames);
  EXPECT_TRUE(std::any_of(games.begin(), games.end(), [&](const TLobbyService::TGame& g) { return g.guid == game; }));
  EXPECT_NEWCOMERS_GET_IN("flood");
  EXPECT_TRUE(GameGoesOn(ann, bob, "after the games flood"));

  // Games nobody came to go after their wait; joining one then is refused.
  limits.seatMs = 400;
  lobby.SetLimits(limits);
  const std::string unjoined = Attribute(Post(lobby.Port(), "newgame", "maxplayers=2&loginguid=" + annToken), "guid");
  ASSERT_FALSE(unjoined.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(limits.seatMs + 200));
  TPeer late(server.Port());
  ASSERT_EQ(1, late.Login("ann", annToken));
  EXPECT_EQ(0, late.Join(unjoined));
  EXPECT_EQ("No such game", late.refusal);
  EXPECT_EQ(1u, lobby.Games().size());
  // The game of two goes once both have left.
  ann.Close();
  bob.Close();
  EXPECT_TRUE(Eventually([&] { return lobby.Games().empty(); }));
  const std::string after = Post(lobby.Port(), "lobby", "loginguid=" + annToken);
  EXPECT_NE(std::string::npos, after.find(" games=\"0\"")) << after;
}

TEST_F(LobbyServer, SlowRequestsHoldNoThreadAndLockNobodyOut) {
  // A lobby that gives a request its whole 2 s, and more one-byte
  // requests to it than are read at once, none ever finished.
  TGameServer games;
  TLobbyService patient{games};
  patient.AddRoom("Lounge", "room1");
  std::vector<int> slow;
  for (int i = 0; i < 600; ++i) {
    int fd = Dial(patient.Port());
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(SendAll(fd, "P"));
    slow.push_back(fd);
  }
  EXPECT_NEWCOMERS_GET_IN_AT(patient.Port(), games.Port(), "slow");
  EXPECT_TRUE(GameGoesOn(ann, bob, "among slow requests"));
  EXPECT_TRUE(Eventually([&] { return patient.Threads() == 0; }));
  for (int fd : slow) ::close(fd);
}

TEST_F(LobbyServer, SilentGameConnectionsGiveWayToARealPlayer) {
  // As many silent connections as the game server takes, and a hundred more.
  std::vector<std::unique_ptr<TPeer>> silent;
  for (int i = 0; i < 1100; ++i) {
    silent.push_back(std::make_unique<TPeer>(server.Port()));
    ASSERT_GE(silent.back()->fd, 0) << i;
  }
  ASSERT_TRUE(Eventually([&] { return server.Connections() >= 1000; }));
  EXPECT_NEWCOMERS_GET_IN("silent");
  EXPECT_TRUE(GameGoesOn(ann, bob, "among silent connections"));
  EXPECT_LE(server.Connections(), 1000);
  for (const auto& c : server.Clients()) {
    if (c.user == "ann" || c.user == "bob") {
      EXPECT_EQ("", c.dropped) << c.user;
    }
  }
}

// Chat at full speed into a room with a reader that takes what comes, as
// the game does: the flooder goes, the reader stays, games go on.
TEST_F(LobbyServer, AFlooderIsDroppedAndTheRoomsReaderStays) {
  const std::string carolToken = GuestToken(lobby.Port(), "carol");
  const std::string daveToken = GuestToken(lobby.Port(), "dave");
  TPeer carol(server.Port()), dave(server.Port());
  ASSERT_EQ(1, carol.Login("carol", carolToken));
  ASSERT_EQ(1, dave.Login("dave", daveToken));
  ASSERT_EQ(1, carol.Join("room1"));
  ASSERT_EQ(2, dave.Join("room1"));
  std::atomic<bool> reading{true};
  std::atomic<int> heard{0};
  std::thread reader([&] {
    std::string text;
    while (reading)
      if (dave.Heard(6, &text, 20)) ++heard;
  });
  const std::string line(4000, 'f');
  int sent = 0;
  while (sent < 1000 && carol.Send(Frame(6, String(line)))) ++sent;  // at most 4 MB
  EXPECT_TRUE(carol.ClosedWithin(3000));
  EXPECT_TRUE(Eventually([&] {
    for (const auto& c : server.Clients())
      if (c.user == "carol") return c.dropped.find("floods") != std::string::npos;
    return false;
  }));
  EXPECT_TRUE(GameGoesOn(ann, bob, "after the flood"));
  EXPECT_NEWCOMERS_GET_IN("flooded");
  reading = false;
  reader.join();
  EXPECT_GT(heard, 0);
  // The reader is still in the room: it hears the next one there.
  const std::string ericToken = GuestToken(lobby.Port(), "eric");
  TPeer eric(server.Port());
  ASSERT_EQ(1, eric.Login("eric", ericToken));
  ASSERT_GE(eric.Join("room1"), 1);
  ASSERT_TRUE(eric.Send(Frame(6, String("still there?"))));
  std::string text;
  bool got = false;
  while (!got && dave.Heard(6, &text, 2000)) got = text == "still there?";
  EXPECT_TRUE(got);
  for (const auto& c : server.Clients()) {
    if (c.user == "dave") {
      EXPECT_EQ("", c.dropped);
    }
  }
}

TEST_F(LobbyServer, NamesAreComparedAsTheLobbyShowsThem) {
  lobby.AddAccount("Carol", "s3cret");
  auto login = [&](const std::string& user, const std::string& password, bool account) {
    return Post(lobby.Port(), "login",
                "username=" + FormText(user) + "&password=" + FormText(password) + "&qr=" + (account ? "true" : "false"));
  };
  const std::string zed = Attribute(login("zed", "pw-one", false), "guid");
  ASSERT_FALSE(zed.empty());
  struct Case {
    const char* name;
    std::string user, password;
  };
  const Case cases[] = {
      {"an account's name in lower case", "carol", "guest-pw"},
      {"an account's name in capitals", "CAROL", "guest-pw"},
      {"an account's name after a space", " Carol", "guest-pw"},
      {"an account's name before a space", "Carol ", "guest-pw"},
      {"an account's name after a tab and a control character", std::string("\t\x01" "Carol"), "guest-pw"},
      {"a guest's name, another password", "zed", "pw-two"},
      {"a guest's name in capitals, another password", "ZED", "pw-two"},
      {"a guest's name with spaces, no password", "  zed  ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = login(c.user, c.password, false);
    EXPECT_NE(std::string::npos, answer.find("Name in use")) << answer;
    EXPECT_EQ("", Attribute(answer, "guid"));
    // The name offered instead is nobody's.
    std::string alt = Attribute(answer, "name");
    EXPECT_NE(loopback::NameKey("carol"), loopback::NameKey(alt));
    EXPECT_NE(loopback::NameKey("zed"), loopback::NameKey(alt));
    EXPECT_FALSE(Attribute(login(alt, "guest-pw", false), "guid").empty()) << alt;
  }
  // Zed keeps its token; the game server takes it for Zed's own name alone.
  EXPECT_EQ(zed, lobby.LoginGuid("zed"));
  TPeer variant(server.Port()), own(server.Port());
  EXPECT_EQ(0, variant.Login("Zed", zed));
  EXPECT_EQ(1, own.Login("zed", zed));
  // The same guest again (its own password) starts over with a new token.
  const std::string again = Attribute(login("Zed", "pw-one", false), "guid");
  EXPECT_FALSE(again.empty());
  EXPECT_NE(zed, again);
  TPeer stale(server.Port());
  EXPECT_EQ(0, stale.Login("zed", zed));
  // The account's owner logs in under its name however it is written.
  EXPECT_FALSE(Attribute(login("carol", "s3cret", true), "guid").empty());
  // No name at all, and a name longer than any the lobby shows.
  EXPECT_NE(std::string::npos, login(" \t ", "x", false).find("No name"));
  EXPECT_NE(std::string::npos, login(std::string(200, 'n'), "x", false).find("Name too long"));
  EXPECT_NEWCOMERS_GET_IN("names");
  EXPECT_TRUE(GameGoesOn(ann, bob, "after the name games"));
}

TEST_F(LobbyServer, LoginsArePrunedAndThosePlayingKeepTheirs) {
  TLobbyService::TLimits limits;
  limits.maxLogins = 50;
  limits.loginIdleMs = 600;
  lobby.SetLimits(limits);
  std::vector<std::string> tokens;
  for (int i = 0; i < 200; ++i) {
    tokens.push_back(GuestToken(lobby.Port(), "g" + std::to_string(i)));
    ASSERT_FALSE(tokens.back().empty()) << i;
  }
  EXPECT_LE(lobby.Logins(), limits.maxLogins);
  // Ann and Bob, in their game, keep theirs; the first guest's has gone.
  EXPECT_EQ(annToken, lobby.LoginGuid("ann"));
  EXPECT_EQ(bobToken, lobby.LoginGuid("bob"));
  TPeer gone(server.Port());
  EXPECT_EQ(0, gone.Login("g0", tokens[0]));
  // Logins unused for a while go; those in a game stay.
  std::this_thread::sleep_for(std::chrono::milliseconds(limits.loginIdleMs + 200));
  const std::string late = GuestToken(lobby.Port(), "late");
  EXPECT_EQ(3u, lobby.Logins());
  EXPECT_EQ(annToken, lobby.LoginGuid("ann"));
  EXPECT_NEWCOMERS_GET_IN("logins");
  EXPECT_TRUE(GameGoesOn(ann, bob, "after the logins flood"));
}

// What the lobby's screen shows: the players online, the games, and each
// room's players, as they are.
TEST_F(LobbyServer, TheLobbyCountsPlayersGamesAndEachRoomsPlayers) {
  TLobbyService::TLimits limits;
  limits.activeMs = 500;
  lobby.SetLimits(limits);
  lobby.AddRoom("Harbour", "room2");
  const std::string carolToken = GuestToken(lobby.Port(), "carol");
  const std::string daveToken = GuestToken(lobby.Port(), "dave");
  const std::string eveToken = GuestToken(lobby.Port(), "eve");
  TPeer carol(server.Port()), dave(server.Port()), eve(server.Port());
  ASSERT_EQ(1, carol.Login("carol", carolToken));
  ASSERT_EQ(1, dave.Login("dave", daveToken));
  ASSERT_EQ(1, eve.Login("eve", eveToken));
  ASSERT_EQ(1, carol.Join("room1"));
  ASSERT_EQ(2, dave.Join("room1"));
  ASSERT_EQ(1, eve.Join("room2"));
  auto rooms = [&] { return Post(lobby.Port(), "lobby", "loginguid=" + carolToken); };
  std::string answer = rooms();
  EXPECT_EQ("5", Attribute(answer, "players")) << answer;
  EXPECT_EQ("1", Attribute(answer, "games")) << answer;
  EXPECT_EQ("2", Attribute(RecordOf(answer, "room1"), "numplayers")) << answer;
  EXPECT_EQ("100", Attribute(RecordOf(answer, "room1"), "maxplayers"));
  EXPECT_EQ("1", Attribute(RecordOf(answer, "room2"), "numplayers")) << answer;
  // A new game counts at once, its maker among its players.
  const std::string made = Post(lobby.Port(), "newgame", "maxplayers=3&loginguid=" + eveToken);
  EXPECT_EQ("1", Attribute(made, "numplayers")) << made;
  EXPECT_EQ("2", Attribute(made, "games")) << made;

  // Dave leaves the room; Ann and Bob end their game and go.
  dave.Close();
  ann.Close();
  bob.Close();
  ASSERT_TRUE(Eventually([&] { return lobby.Occupants("room1") == 1 && lobby.Occupants(game) == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(limits.activeMs + 100));
  answer = rooms();
  EXPECT_EQ("1", Attribute(RecordOf(answer, "room1"), "numplayers")) << answer;
  EXPECT_EQ("1", Attribute(answer, "games")) << answer;
  // Carol and Eve are in rooms; the others neither ask nor play.
  EXPECT_EQ("2", Attribute(answer, "players")) << answer;
}

// skvlobbyd itself: a bad request leaves it up, a flood leaves its memory
// where it was and costs the flooder its connection, and SIGTERM ends it
// within a second with connections open.
class Skvlobbyd : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mPid > 0) {
      ::kill(mPid, SIGKILL);
      ::waitpid(mPid, nullptr, 0);
    }
    if (mOut >= 0) ::close(mOut);
  }
  // Starts it; the lobby's and the game server's ports from its first lines.
  bool Start(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return false;
    std::string program = std::string(SKV_BINARY_DIR) + "/tools/skvlobbyd/skvlobbyd";
    mPid = ::fork();
    if (mPid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    mOut = out[0];
    std::string text;
    // Far above a start's time on a busy machine: the bound tells a start
    // from one that never comes.
    auto end = Clock::now() + std::chrono::seconds(60);
    while (text.find("Game server: ") == std::string::npos || text.find('\n', text.find("Game server: ")) == std::string::npos) {
      pollfd p{mOut, POLLIN, 0};
      if (Clock::now() > end || (::poll(&p, 1, 50) > 0 && !ReadSome(&text))) return false;
    }
    mLobbyPort = std::atoi(text.substr(text.find("127.0.0.1:") + 10).c_str());
    mGamePort = std::atoi(text.substr(text.find("127.0.0.1:", text.find("Game server: ")) + 10).c_str());
    return mLobbyPort > 0 && mGamePort > 0;
  }
  bool ReadSome(std::string* text) {
    char buf[256];
    ssize_t n = ::read(mOut, buf, sizeof buf);
    if (n <= 0) return false;
    text->append(buf, size_t(n));
    return true;
  }
  bool Running() { return ::waitpid(mPid, nullptr, WNOHANG) == 0; }
  long RssKb() {
    std::ifstream f("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    while (std::getline(f, line))
      if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
  }
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

  pid_t mPid = -1;
  int mOut = -1;
  int mLobbyPort = 0, mGamePort = 0;
};

TEST_F(Skvlobbyd, StaysUpThroughBadRequestsAndAFloodAndEndsOnSigtermWithoutWaitingOutAHalfRequest) {
  const int gamePort = FreePort();
  // Each connection may hold a quarter megabyte unread, so what the server
  // may keep of the 8 MB flood stays well inside the bound checked below
  // however slowly Bob reads.
  ASSERT_TRUE(Start({"--game-port", std::to_string(gamePort), "--queue-bytes", "262144"}));
  EXPECT_EQ(gamePort, mGamePort);
  // The requests that ended the process before.
  for (const char* bad : {"\r\n\r\n", "POST /login HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
                          "POST /login HTTP/1.1\r\nContent-Length: 12345678901234567890123\r\n\r\n"}) {
    EXPECT_NE(0, Status(Exchange(mLobbyPort, bad))) << bad;
    ASSERT_TRUE(Running()) << bad;
  }
  // Ann floods the room with up to 8 MB of chat, Bob reads what comes and
  // Mallory nothing: Ann goes, Bob stays, and the server keeps no more.
  TPeer ann(mGamePort), bob(mGamePort), mallory(mGamePort, 4096);
  ASSERT_EQ(1, ann.Login("ann", GuestToken(mLobbyPort, "ann")));
  ASSERT_EQ(1, bob.Login("bob", GuestToken(mLobbyPort, "bob")));
  ASSERT_EQ(1, mallory.Login("mallory", GuestToken(mLobbyPort, "mallory")));
  ASSERT_EQ(1, ann.Join("room1"));
  ASSERT_EQ(2, bob.Join("room1"));
  ASSERT_EQ(3, mallory.Join("room1"));
  const long before = RssKb();
  const std::string line(8000, 'f');
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    std::string text;
    while (reading) bob.Heard(6, &text, 20);
  });
  int sent = 0;
  while (sent < 1000 && ann.Send(Frame(6, String(line)))) ++sent;
  EXPECT_LT(sent, 1000);
  EXPECT_TRUE(ann.ClosedWithin(3000));
  reading = false;
  reader.join();
  const long after = RssKb();
  // Under AddressSanitizer freed blocks wait in its quarantine, so the
  // process's size says nothing of what the server keeps; the queue bound
  // is checked there by APeerThatNeverReadsIsDroppedAndItsQueueStaysBounded.
  if (!kAddressSanitizer) {
    EXPECT_LT(after - before, 3 * 1024) << "kB before " << before << ", after " << after;
  }
  // Bob is still in the room: he hears Carol, who comes after.
  TPeer carol(mGamePort);
  ASSERT_EQ(1, carol.Login("carol", GuestToken(mLobbyPort, "carol")));
  ASSERT_GE(carol.Join("room1"), 1);
  ASSERT_TRUE(carol.Send(Frame(6, String("after the flood"))));
  std::string text;
  bool heard = false;
  while (!heard && bob.Heard(6, &text, 2000)) heard = text == "after the flood";
  EXPECT_TRUE(heard);
  EXPECT_TRUE(Running());

  // A request half sent and the game connections still open.
  int half = Dial(mLobbyPort);
  ASSERT_TRUE(SendAll(half, "POST /login HTTP/1.1\r\nContent-Length: 100\r\n\r\nuser"));
  auto start = Clock::now();
  ASSERT_EQ(0, ::kill(mPid, SIGTERM));
  int status = -1;
  while (::waitpid(mPid, &status, WNOHANG) == 0 && Clock::now() - start < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::close(half);
  // The half request was not waited out: the server ended before its read
  // time (2 s) closed it, which it says when it does.
  std::string rest;
  while (ReadSome(&rest)) {
  }
  EXPECT_EQ(rest.find("request incomplete"), std::string::npos) << rest;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  mPid = -1;
}

}  // namespace
