// The dispatch's lobby half against the loopback lobby service and the
// loopback game server: login and its refusals, the rooms, a chat room,
// new, random and named games, and a slow, dead or broken lobby.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "host/inet/backend.h"
#include "host/sock/backend.h"
#include "engine/net/lobbyclient.h"
#include "engine/net/mpdispatch.h"
#include "support/recorder.h"
#include "support/hostile_files.h"
#include "tools/skvlobbyd/game_server.h"
#include "tools/skvlobbyd/http_server.h"
#include "tools/skvlobbyd/lobby_service.h"
#include "loopturns.h"

namespace {

using Clock = std::chrono::steady_clock;
using loopback::TLobbyService;
const char kGuid[] = "0123456789abcdef0123456789abcdef";

// The dispatch with its protected state readable.
struct TTestDispatch : TMPDispatch {
  using TMPDispatch::TMPDispatch;
  int Retries() const { return mRetries; }
  bool PasswordLogin() const { return mPasswordLogin; }
  const str& Locale() const { return mLocale; }
};

// A recorder the dispatch may own and delete; the test keeps reading it
// through a pointer that stays valid until the dispatch goes.
struct TOwnedRecorder : TRecorder {
  bool Has(const std::string& event) const {
    for (const std::string& e : events)
      if (e == event) return true;
    return false;
  }
};

class LobbyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::inet::InstallBackend(host::inet::MakeCurlBackend());
    host::sock::InstallBackend(host::sock::MakePosixBackend());
    SetLobbyAnswerWait(3000);
  }
  void TearDown() override {
    SetLobbyAnswerWait(0);
    host::sock::InstallBackend(nullptr);
    host::inet::InstallBackend(nullptr);
  }

  struct TPlayer {
    std::unique_ptr<TTestDispatch> dispatch;
    TOwnedRecorder* chat;
    TOwnedRecorder* game;
    TPlayer(const std::string& settings) {
      dispatch = std::make_unique<TTestDispatch>(str(kGuid), str(settings.c_str()));
      chat = new TOwnedRecorder;
      game = new TOwnedRecorder;
      dispatch->SetChatNotify(chat);
      dispatch->SetGameNotify(game);
    }
  };

  // Runs the dispatch's poll step, as its 10 ms task does, until done or 5 s.
  static bool PollUntil(std::initializer_list<TPlayer*> players, const std::function<bool()>& done) {
    auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      for (TPlayer* p : players) p->dispatch->Update();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Each player enters the first room; true once every one is joined.
  static bool EnterTheFirstRoom(std::initializer_list<TPlayer*> players) {
    for (TPlayer* p : players) p->dispatch->ChatRoom(0);
    return PollUntil(players, [&] {
      for (TPlayer* p : players)
        if (p->dispatch->GetChatSocket()->GetState() != kMPJoined) return false;
      return true;
    });
  }

  std::unique_ptr<TPlayer> LoggedIn(const char* user) {
    auto p = std::make_unique<TPlayer>(lobby.Settings());
    EXPECT_EQ(std::string("_success_"), p->dispatch->Login(str(user), str(""), false).c_str());
    EXPECT_TRUE(PollUntil({p.get()}, [&] { return p->dispatch->GetState() == kMPDispatchRoomsKnown; }));
    return p;
  }

  hostile::TLogFolder log{"skv_lobby"};
  loopback::TGameServer gameServer;
  TLobbyService lobby{gameServer};
};

TEST_F(LobbyTest, AGuestLoginPostsTheCommonFieldsThenListsTheRooms) {
  lobby.AddRoom("Lounge", "room-1");
  lobby.AddRoom("Harbour", "room-2");
  lobby.SetCounts(12, 3);
  lobby.SetMessage("Welcome <b>all</b>");
  auto p = LoggedIn("ann");

  auto calls = lobby.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("login", calls[0].verb);
  auto& f = calls[0].params;
  EXPECT_EQ("skyvolt", f["game"]);
  EXPECT_EQ("1.0", f["game_client_version"]);
  EXPECT_EQ("3", f["game_server_version"]);
  EXPECT_EQ(kGuid, f["guid"]);
  EXPECT_EQ("en", f["locale"]);
  EXPECT_EQ("ann", f["username"]);
  EXPECT_EQ("false", f["qr"]);
  EXPECT_EQ("true", f["create"]);
  EXPECT_EQ("lobby", calls[1].verb);

  EXPECT_EQ(std::string(lobby.LoginGuid("ann")), p->dispatch->GetLoginGuid().c_str());
  // The icon is the lobby's own, so a room's icons are fetched from it.
  EXPECT_EQ(lobby.BaseUrl() + "/icons/player.png", p->dispatch->GetIconURL().c_str());
  EXPECT_FALSE(p->dispatch->PasswordLogin());
  ASSERT_EQ(2u, p->dispatch->GetRooms().size());
  const SMPGame& room = p->dispatch->GetRooms()[1];
  EXPECT_EQ(std::string("Harbour"), room.name.c_str());
  EXPECT_EQ(std::string("127.0.0.1"), room.host.c_str());
  EXPECT_EQ(gameServer.PortText(), room.port.c_str());
  EXPECT_TRUE(p->chat->Has("game -1 %LOGIN%"));
  EXPECT_TRUE(p->chat->Has("game -1 %NUMSYSTEMPLAYERS%=12"));
  EXPECT_TRUE(p->chat->Has("game -1 %NUMSYSTEMGAMES%=3"));
  EXPECT_TRUE(p->chat->Has("game -1 %MESSAGE%=Welcome <b>all</b>"));
  EXPECT_TRUE(p->chat->Has("games 2"));
  // The login token never reaches the log.
  EXPECT_EQ(std::string::npos, log.Log().find(lobby.LoginGuid("ann")));
}

TEST_F(LobbyTest, LoginAnswersEndInTheirOwnWay) {
  struct Case {
    const char* name;
    std::function<void(TLobbyService&)> script;
    const char* password;
    bool account;
    const char* result;
    const char* event;  // on the chat notification
  };
  const Case cases[] = {
      {"account", [](TLobbyService& l) { l.AddAccount("ann", "pa55word"); }, "pa55word", true, "_success_", ""},
      {"wrong password", [](TLobbyService& l) { l.AddAccount("ann", "pa55word"); }, "guess", true, "_failure_",
       "failed 10"},
      {"taken name", [](TLobbyService& l) { l.TakeName("ann"); }, "", false, "ann2", ""},
      {"refused with message", [](TLobbyService& l) { l.RefuseLogins("Servers closed tonight"); }, "", false,
       "_failure_", "game -1 %ERROR%=Servers closed tonight"},
      {"refused guest", [](TLobbyService& l) { l.RefuseLogins(""); }, "", false, "_failure_", "failed 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLobbyService l{gameServer};
    l.AddRoom("Lounge", "room-1");
    c.script(l);
    TPlayer p(l.Settings());
    EXPECT_EQ(std::string(c.result), p.dispatch->Login(str("ann"), str(c.password), c.account).c_str());
    if (*c.event) {
      EXPECT_TRUE(p.chat->Has(c.event));
    }
    auto calls = l.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(c.account ? "true" : "false", calls[0].params["qr"]);
    std::string guest = p.dispatch->GetGuestPassword().c_str();
    EXPECT_EQ(*c.password ? c.password : guest, calls[0].params["password"]);
    EXPECT_NE(kGuid, calls[0].params["password"]);
    if (std::string(c.result) == "ann2") {
      EXPECT_EQ(std::string("ann2"), p.dispatch->GetUserName().c_str());
      EXPECT_EQ(kMPDispatchLoginAnswered, p.dispatch->GetState());
      EXPECT_TRUE(p.chat->events.size() == 1);  // only the login note; no failure
    }
    if (*c.password) {
      EXPECT_EQ(std::string::npos, log.Log().find(c.password));
    }
  }
}

TEST_F(LobbyTest, ARoomIsEnteredOnItsServerAndChatReachesTheOthers) {
  lobby.AddRoom("Lounge", "room-1");
  auto ann = LoggedIn("ann");
  auto bob = LoggedIn("bob");
  ASSERT_TRUE(EnterTheFirstRoom({ann.get(), bob.get()}));
  EXPECT_TRUE(ann->chat->Has("game -1 %CHATROOMNAME%=Lounge"));
  ann->dispatch->GetChatSocket()->SendChatMessage(str("hello <font>"));
  ASSERT_TRUE(PollUntil({ann.get(), bob.get()}, [&] {
    for (const std::string& e : bob->chat->events)
      if (e.find("chat ") == 0 && e.find("hello <font>") != std::string::npos) return true;
    return false;
  }));
  // The game server saw the lobby's token for each, and nothing else.
  for (const auto& c : gameServer.Clients()) EXPECT_EQ(lobby.LoginGuid(c.user), c.token);
  // Indexes outside the list do nothing.
  size_t before = ann->chat->events.size();
  ann->dispatch->ChatRoom(1);
  ann->dispatch->ChatRoom(-1);
  EXPECT_EQ(before, ann->chat->events.size());
}

// The room screen's Withdraw and Leave: the offered game's connection
// closes and the room hears the game withdrawn; leaving closes the room's
// connection and the others see the player go.
TEST_F(LobbyTest, AnOfferedGameIsWithdrawnAndTheRoomLeft) {
  lobby.AddRoom("Lounge", "room-1");
  auto ann = LoggedIn("ann");
  auto bob = LoggedIn("bob");
  ASSERT_TRUE(EnterTheFirstRoom({ann.get(), bob.get()}));
  EXPECT_FALSE(ann->dispatch->IsGameOpen());
  ann->dispatch->NewGame(str("newgame"), 2, str(""));
  ASSERT_TRUE(PollUntil({ann.get()}, [&] { return ann->dispatch->GetState() == kMPDispatchIdle; }));
  ASSERT_EQ(1u, ann->dispatch->GetGames().size());
  ASSERT_TRUE(ann->dispatch->GetGameSocket()->Connect(ann->dispatch->GetGames()[0]));
  ASSERT_TRUE(PollUntil({ann.get()}, [&] { return ann->dispatch->IsGameOpen(); }));

  const int annId = ann->dispatch->GetChatSocket()->GetPlayerId();
  const std::string withdrawn = "game " + std::to_string(annId) + " @DELETEGAME";
  ann->dispatch->CancelCode();
  EXPECT_FALSE(ann->dispatch->IsGameOpen());
  EXPECT_TRUE(ann->game->Has("failed 7"));
  ASSERT_TRUE(PollUntil({ann.get(), bob.get()}, [&] { return bob->chat->Has(withdrawn); }));
  // With no game open, a second withdraw still tells the room only.
  ann->dispatch->CancelCode();
  EXPECT_EQ(kMPJoined, ann->dispatch->GetChatSocket()->GetState());

  ann->dispatch->LeaveRoom();
  EXPECT_TRUE(ann->chat->Has("failed 7"));
  EXPECT_NE(kMPJoined, ann->dispatch->GetChatSocket()->GetState());
  ASSERT_TRUE(PollUntil({ann.get(), bob.get()}, [&] { return bob->chat->Has("leaves " + std::to_string(annId)); }));
  // Out of the room, withdrawing sends nothing and leaving again is harmless.
  size_t before = bob->chat->events.size();
  ann->dispatch->CancelCode();
  ann->dispatch->LeaveRoom();
  for (int i = 0; i < 100; ++i) {
    ann->dispatch->Update();
    bob->dispatch->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(before, bob->chat->events.size());
}

TEST_F(LobbyTest, NewRandomAndNamedGamesComeFromTheLobby) {
  lobby.AddRoom("Lounge", "room-1");
  auto ann = LoggedIn("ann");
  auto bob = LoggedIn("bob");

  ann->dispatch->NewGame(str("randomgame"), 2, str("metro"));
  EXPECT_EQ(kMPDispatchGamesRunning, ann->dispatch->GetState());
  ASSERT_TRUE(PollUntil({ann.get()}, [&] { return ann->game->Has("games 1"); }));
  EXPECT_TRUE(ann->game->Has("game -1 %TYPE%=randomgame"));
  EXPECT_EQ(kMPDispatchIdle, ann->dispatch->GetState());
  bob->dispatch->NewGame(str("randomgame"), 2, str("metro"));
  ASSERT_TRUE(PollUntil({bob.get()}, [&] { return bob->game->Has("games 1"); }));
  ASSERT_EQ(1u, lobby.Games().size());
  EXPECT_EQ(ann->dispatch->GetGames()[0].guid, bob->dispatch->GetGames()[0].guid);
  EXPECT_EQ("metro", lobby.Calls().back().params["filter"]);

  // A private game under a code, joined by its name.
  EXPECT_EQ(std::string(""), ann->dispatch->CreateGameCode(2, str("sunset")).c_str());
  EXPECT_TRUE(ann->dispatch->GetGames()[0].name == str("sunset"));
  EXPECT_EQ(std::string("sunset2"), bob->dispatch->CreateGameCode(2, str("sunset")).c_str());
  bob->dispatch->JoinGame(str("sunset"));
  ASSERT_TRUE(PollUntil({bob.get()}, [&] { return bob->dispatch->GetState() == kMPDispatchIdle; }));
  EXPECT_EQ(ann->dispatch->GetGames()[0].guid, bob->dispatch->GetGames()[0].guid);
  EXPECT_TRUE(bob->game->Has("game -1 %TYPE%=game"));
  EXPECT_TRUE(IsLobbyGameServer(*bob->dispatch, str("127.0.0.1"), str(gameServer.PortText().c_str())));

  // An unknown name is the lobby's "No such game".
  bob->game->events.clear();
  bob->dispatch->JoinGame(str("nowhere"));
  ASSERT_TRUE(PollUntil({bob.get()}, [&] { return bob->game->Has("failed 3"); }));

  // A plain new game; a verb that is not a game request posts nothing.
  size_t calls = lobby.Calls().size();
  ann->dispatch->NewGame(str("../admin"), 2, str(""));
  EXPECT_EQ(calls, lobby.Calls().size());
  ann->dispatch->NewGame(str("newgame"), 2, str("ignored"));
  ASSERT_TRUE(PollUntil({ann.get()}, [&] { return ann->dispatch->GetState() == kMPDispatchIdle; }));
  EXPECT_EQ(0u, lobby.Calls().back().params.count("filter"));
}

// A game request the lobby cannot answer (an unknown code, a dead lobby
// while the room's server stays) fails the game only: the player stays in
// the room, his lines reach the others and nobody sees him leave.
TEST_F(LobbyTest, AFailedGameRequestLeavesThePlayerInTheRoom) {
  lobby.AddRoom("Lounge", "room-1");
  auto ann = LoggedIn("ann");
  auto bob = LoggedIn("bob");
  ASSERT_TRUE(EnterTheFirstRoom({ann.get(), bob.get()}));
  const int bobId = bob->dispatch->GetChatSocket()->GetPlayerId();
  struct TCase {
    const char* what;
    std::function<void()> ask;
    const char* failure;
  } cases[] = {
      {"an unknown code", [&] { bob->dispatch->JoinGame(str("nowhere")); }, "failed 3"},
      {"a lobby that is gone", [&] {
         bob->dispatch->LoadSettings(str(TLobbyService{"127.0.0.1:1"}.Settings().c_str()));
         bob->dispatch->NewGame(str("newgame"), 2, str(""));
       }, "failed 2"},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    bob->game->events.clear();
    bob->chat->events.clear();
    c.ask();
    ASSERT_TRUE(PollUntil({ann.get(), bob.get()}, [&] { return bob->game->Has(c.failure); }));
    EXPECT_EQ(kMPDispatchIdle, bob->dispatch->GetState());
    EXPECT_EQ(kMPJoined, bob->dispatch->GetChatSocket()->GetState());
    for (const std::string& e : bob->chat->events) EXPECT_NE(0u, e.rfind("failed", 0)) << e;
    const std::string line = "still here " + std::to_string(++n);
    bob->dispatch->GetChatSocket()->SendChatMessage(str(line.c_str()));
    const std::string heard = "chat " + std::to_string(bobId) + " " + line;
    ASSERT_TRUE(PollUntil({ann.get(), bob.get()}, [&] { return ann->chat->Has(heard); }));
    EXPECT_FALSE(ann->chat->Has("leaves " + std::to_string(bobId)));
  }
}

TEST_F(LobbyTest, ADeadLobbyFailsTheLoginAndTheNextLobbyWorks) {
  std::string dead;
  {
    TLobbyService gone{"127.0.0.1:1"};
    dead = gone.Settings();
  }
  TPlayer p(dead);
  auto start = Clock::now();
  EXPECT_EQ(std::string("_failure_"), p.dispatch->Login(str("ann"), str("secret!"), true).c_str());
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  ASSERT_FALSE(p.chat->logs.empty());
  EXPECT_EQ("HTTP connection to lobby failed.", p.chat->logs.back());
  EXPECT_TRUE(p.chat->Has("failed 1"));
  EXPECT_EQ(kMPDispatchIdle, p.dispatch->GetState());
  EXPECT_EQ(std::string::npos, log.Log().find("secret!"));

  // Still usable: the same dispatch logs in once the lobby is there.
  lobby.AddRoom("Lounge", "room-1");
  p.dispatch->LoadSettings(str(lobby.Settings().c_str()));
  EXPECT_EQ(std::string("_success_"), p.dispatch->Login(str("ann"), str(""), false).c_str());
}

TEST_F(LobbyTest, ASlowLobbyTimesOutEveryWait) {
  lobby.AddRoom("Lounge", "room-1");
  auto ann = LoggedIn("ann");
  SetLobbyAnswerWait(300);
  lobby.SetDelayMs(2000);

  auto start = Clock::now();
  EXPECT_EQ(std::string("___ERRORCONNECTING___"), ann->dispatch->CreateGameCode(2, str("late")).c_str());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));

  ann->dispatch->NewGame(str("newgame"), 2, str(""));
  ASSERT_TRUE(PollUntil({ann.get()}, [&] { return ann->game->Has("failed 2"); }));
  EXPECT_NE(std::string::npos, log.Log().find("kGettingGameNames: Net connection failure"));

  start = Clock::now();
  TPlayer bob(lobby.Settings());
  EXPECT_EQ(std::string("_failure_"), bob.dispatch->Login(str("bob"), str(""), false).c_str());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(bob.chat->Has("failed 1"));

  lobby.SetDelayMs(0);
  EXPECT_EQ(std::string("_success_"), bob.dispatch->Login(str("bob"), str(""), false).c_str());
}

TEST_F(LobbyTest, RefreshFailuresAfterAListAreToleratedSixteenTimes) {
  lobby.AddRoom("Lounge", "room-1");
  auto p = LoggedIn("ann");
  lobby.Fail("lobby", TLobbyService::TFault::kStatus, 17, 503);
  for (int i = 1; i <= 16; ++i) {
    p->dispatch->RequestLobbyRooms(true);
    ASSERT_TRUE(PollUntil({p.get()}, [&] { return p->dispatch->GetState() != kMPDispatchRoomsRunning; }));
    ASSERT_EQ(kMPDispatchRoomsKnown, p->dispatch->GetState()) << i;
    EXPECT_EQ(i, p->dispatch->Retries());
  }
  EXPECT_EQ(1u, p->dispatch->GetRooms().size());  // the old list stays
  p->dispatch->RequestLobbyRooms(true);
  ASSERT_TRUE(PollUntil({p.get()}, [&] { return p->chat->Has("failed 2"); }));
  EXPECT_EQ(kMPDispatchIdle, p->dispatch->GetState());
}

TEST_F(LobbyTest, BrokenAndEmptyRoomListsFailTheFirstList) {
  struct Case {
    TLobbyService::TFault fault;
    const char* log;
  };
  const Case cases[] = {
      {TLobbyService::TFault::kNoLobbyElement, "Invalid response from lobby."},
      {TLobbyService::TFault::kNone, "No rooms available"},
      {TLobbyService::TFault::kStatus, ""},
      {TLobbyService::TFault::kSilent, ""},
  };
  for (const Case& c : cases) {
    TLobbyService l{gameServer};
    if (c.fault != TLobbyService::TFault::kNone) {
      l.AddRoom("Lounge", "room-1");
      l.Fail("lobby", c.fault);
    }
    TPlayer p(l.Settings());
    ASSERT_EQ(std::string("_success_"), p.dispatch->Login(str("ann"), str(""), false).c_str());
    ASSERT_TRUE(PollUntil({&p}, [&] { return p.chat->Has("failed 2"); })) << (int)c.fault;
    if (*c.log) {
      EXPECT_EQ(c.log, p.chat->logs.back());
    }
    EXPECT_TRUE(p.dispatch->GetRooms().empty());
  }
}

TEST_F(LobbyTest, HostileRecordsAreLeftOutOfTheLists) {
  lobby.AnswerRaw("lobby",
                  "<lobby>"
                  "<newgame gameserver=\"127.0.0.1:" + gameServer.PortText() + "\" guid=\"r1\" name=\"Good\"/>"
                  "<newgame gameserver=\"127.0.0.1:99999\" guid=\"r2\" name=\"Port\"/>"
                  "<newgame gameserver=\"a;b:80\" guid=\"r3\" name=\"Host\"/>"
                  "<newgame gameserver=\"nohost\" guid=\"r4\" name=\"Colon\"/>"
                  "<newgame guid=\"r5\" name=\"Missing\" numplayers=\"-3\"/>"
                  "<newgame gameserver=\"localhost:80\" guid=\"r6\" name=\"Other\" numplayers=\"x\" maxplayers=\"7\"/>"
                  "</lobby>");
  TPlayer p(lobby.Settings());
  ASSERT_EQ(std::string("_success_"), p.dispatch->Login(str("ann"), str(""), false).c_str());
  ASSERT_TRUE(PollUntil({&p}, [&] { return p.dispatch->GetState() == kMPDispatchRoomsKnown; }));
  ASSERT_EQ(2u, p.dispatch->GetRooms().size());
  EXPECT_TRUE(p.dispatch->GetRooms()[1].name == str("Other"));
  EXPECT_EQ(0, p.dispatch->GetRooms()[1].playerCount);
  EXPECT_EQ(7, p.dispatch->GetRooms()[1].maxPlayers);
  EXPECT_TRUE(IsLobbyGameServer(*p.dispatch, str("localhost"), str("80")));
  EXPECT_FALSE(IsLobbyGameServer(*p.dispatch, str("localhost"), str("81")));
  EXPECT_FALSE(IsLobbyGameServer(*p.dispatch, str("evil.example"), str("80")));
  EXPECT_NE(std::string::npos, log.Log().find("4 games left out"));
}

TEST_F(LobbyTest, AnAbuseReportIsOneEscapedElement) {
  auto p = std::make_unique<TPlayer>(lobby.Settings());
  EXPECT_TRUE(p->dispatch->SendAbuse(str("ann"), str("mal\"lory"), str("chat"), str("said <script> & more")));
  auto calls = lobby.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("issue", calls[0].verb);
  const std::string& msg = calls[0].params["msg"];
  EXPECT_NE(std::string::npos, msg.find("<abuse")) << msg;
  EXPECT_NE(std::string::npos, msg.find("&lt;script&gt; &amp; more")) << msg;
  EXPECT_EQ(std::string::npos, msg.find("mal\"lory")) << msg;
  lobby.Fail("issue", TLobbyService::TFault::kStatus);
  EXPECT_FALSE(p->dispatch->SendAbuse(str("ann"), str("x"), str("chat"), str("again")));
}

// The game code and the abuse report let the main loop turn while the
// lobby answers: each turn polls, as the script does, and runs the poll
// step; a Cancel ends the code's wait at once.
TEST_F(LobbyTest, TheGameCodeAndTheAbuseReportWaitWithoutHoldingTheLoop) {
  lobby.AddRoom("Lounge", "room-1");
  auto ann = LoggedIn("ann");
  lobby.SetDelayMs(400);

  ann->dispatch->StartGameCode(2, str("harbour"));
  EXPECT_TRUE(ann->dispatch->GameCodePending());
  // The room list's refresh waits while the code request runs.
  size_t calls = lobby.Calls().size();
  ann->dispatch->RequestLobbyRooms(true);
  TLoopTurns loop;
  loop.Run([&] {
    ann->dispatch->Update();
    return !ann->dispatch->GameCodePending();
  }, 5000);
  ASSERT_TRUE(loop.done);
  EXPECT_GE(loop.turns, 10) << "frames kept coming while the lobby answered";
  EXPECT_LT(loop.longestMs, 100.0);
  EXPECT_STREQ("", ann->dispatch->GameCodeResult().c_str());
  EXPECT_TRUE(ann->game->Has("games 1"));
  EXPECT_EQ(kMPDispatchIdle, ann->dispatch->GetState());
  EXPECT_EQ(calls + 1, lobby.Calls().size()) << "no refresh went out meanwhile";
  EXPECT_TRUE(ann->dispatch->GetGames()[0].name == str("harbour"));

  // The same code again: the lobby's suggestion comes back, no game.
  auto bob = LoggedIn("bob");
  lobby.SetDelayMs(400);
  bob->dispatch->StartGameCode(2, str("harbour"));
  ASSERT_TRUE(PollUntil({bob.get()}, [&] { return !bob->dispatch->GameCodePending(); }));
  EXPECT_STREQ("harbour2", bob->dispatch->GameCodeResult().c_str());
  EXPECT_FALSE(bob->game->Has("games 1"));

  // Cancelled while the lobby answers: at once, and nothing follows.
  bob->dispatch->StartGameCode(2, str("cove"));
  bob->dispatch->Update();
  auto start = Clock::now();
  bob->dispatch->CancelGameCode();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(bob->dispatch->GameCodePending());
  EXPECT_STREQ("___ERRORCONNECTING___", bob->dispatch->GameCodeResult().c_str());
  EXPECT_EQ(kMPDispatchRoomsKnown, bob->dispatch->GetState());
  EXPECT_FALSE(bob->dispatch->GameIsPrivate());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  for (int i = 0; i < 5; ++i) bob->dispatch->Update();
  EXPECT_FALSE(bob->game->Has("games 1"));
  EXPECT_FALSE(bob->game->Has("failed 2"));

  // The report travels beside the room list's refresh, neither stopping
  // the other.
  bob->dispatch->StartAbuse(str("bob"), str("ann"), str("language"), str("rude words"));
  bob->dispatch->RequestLobbyRooms(true);
  TLoopTurns report;
  report.Run([&] {
    bob->dispatch->Update();
    return !bob->dispatch->AbusePending() && bob->dispatch->GetState() == kMPDispatchRoomsKnown;
  }, 5000);
  ASSERT_TRUE(report.done);
  EXPECT_GE(report.turns, 10);
  EXPECT_TRUE(bob->dispatch->AbuseResult());
  auto reports = lobby.Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ("bob", reports[0].from);
  EXPECT_NE(std::string::npos, reports[0].msg.find("abuser=\"ann\"")) << reports[0].msg;
  EXPECT_NE(std::string::npos, reports[0].msg.find("rude words")) << reports[0].msg;
}

// A report from nobody logged in is answered, but not kept.
TEST_F(LobbyTest, OnlyALoggedInPlayersReportIsKept) {
  auto p = std::make_unique<TPlayer>(lobby.Settings());
  p->dispatch->SendAbuse(str("x"), str("y"), str("chat"), str("z"));
  EXPECT_TRUE(lobby.Reports().empty());
}

TEST(LobbySettings, TheLocaleIsEnglishUntilTheSettingsSayOtherwise) {
  TTestDispatch d(str(kGuid), str(""));
  EXPECT_TRUE(d.Locale() == str("en"));
  d.LoadSettings(str("<settings><lobbyserver>http://x</lobbyserver><locale>de</locale></settings>"));
  EXPECT_TRUE(d.Locale() == str("de"));
  EXPECT_TRUE(d.GetServerURL(false) == str("http://x/"));
  EXPECT_TRUE(d.GetServerURL(true) == str("/"));
  d.LoadSettings(str("<other/>"));
  EXPECT_TRUE(d.Locale() == str(""));
}

TEST(LobbySettings, GameServerValuesAreCheckedBeforeUse) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"127.0.0.1:4000", true}, {"games.example.org:1", true}, {"h:65535", true}, {"h:65536", false},
               {"h:0", false}, {":80", false}, {"h:", false}, {"h:8a", false}, {"h h:80", false},
               {"h:80:81", false}, {"", false}};
  for (const Case& c : cases) {
    str host, port;
    EXPECT_EQ(c.ok, SplitGameServer(str(c.text), &host, &port)) << c.text;
  }
}

}  // namespace

namespace {

// A lobby on 127.0.0.1 whose login answer comes as the case says: in small
// pieces over a second and a half, or 15 MB at once. It ends its answer by
// itself, and at once when the server stops.
class LobbyAnswerTest : public LobbyTest {
 protected:
  struct TAnswer {
    std::string body;
    int pieces = 1;
    int pieceMs = 0;
  };
  void Serve(const TAnswer& answer) {
    mAnswer = answer;
    mServer = std::make_unique<loopback::THttpServer>(
        [this](const loopback::TRequest&, int fd, const std::atomic<bool>& stop) {
          const std::string& body = mAnswer.body;
          loopback::THttpServer::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
          size_t piece = (body.size() + mAnswer.pieces - 1) / mAnswer.pieces;
          for (size_t at = 0; at < body.size() && !stop; at += piece) {
            loopback::THttpServer::SendAll(fd, body.substr(at, piece));
            std::this_thread::sleep_for(std::chrono::milliseconds(mAnswer.pieceMs));
          }
        });
    std::string base = mServer->Url("");
    mSettings = "<settings><loginserver>" + base + "</loginserver><lobbyserver>" + base +
                "</lobbyserver><game>skyvolt</game></settings>";
  }

  TAnswer mAnswer;
  std::unique_ptr<loopback::THttpServer> mServer;
  std::string mSettings;
};

// While the lobby answers, the main loop turns as ever: each turn polls the
// login and runs the dispatch's poll step, and none takes long.
TEST_F(LobbyAnswerTest, ASlowOrHugeLoginAnswerNeverHoldsUpTheMainLoop) {
  std::string huge = "<lobby><login guid=\"g-1\" icon_url=\"\"/>";
  while (huge.size() < 15u * 1024 * 1024)
    huge += "<newgame gameserver=\"127.0.0.1:4000\" guid=\"0123456789abcdef\" name=\"a room\" numplayers=\"1\" "
            "maxplayers=\"2\"/>\n";
  huge += "</lobby>";
  struct Case {
    const char* name;
    TAnswer answer;
    int minTurns;
  } cases[] = {
      {"drip-fed", {"<lobby><login guid=\"g-1\" icon_url=\"http://i/a.png\"/></lobby>", 15, 100}, 20},
      {"15 MB", {huge, 1, 0}, 3},
  };
  // 15 MB take a while on a busy machine; the wait is not what is tested.
  SetLobbyAnswerWait(60000);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Serve(k.answer);
    TPlayer p(mSettings);
    p.dispatch->StartLogin(str("ann"), str(""), false);
    str result;
    TLoopTurns loop;
    loop.Run([&] {
      result = p.dispatch->LoginResult();
      p.dispatch->Update();
      return !result.empty();
    });
    ASSERT_TRUE(loop.done);
    EXPECT_STREQ("_success_", result.c_str());
    EXPECT_STREQ("g-1", p.dispatch->GetLoginGuid().c_str());
    EXPECT_LT(loop.longestMs, 100.0) << loop.turns << " turns, the longest " << loop.longestClockMs << " ms on the clock";
    EXPECT_GE(loop.turns, k.minTurns) << "frames kept coming while the answer arrived";
    mServer.reset();
  }
}

// The player leaves while the lobby is still answering: the login ends at
// once, reports nothing, and its answer is never read.
TEST_F(LobbyAnswerTest, ALeftLoginEndsAtOnce) {
  Serve({"<lobby><login guid=\"g-1\" icon_url=\"\"/></lobby>", 20, 100});
  TPlayer p(mSettings);
  p.dispatch->StartLogin(str("ann"), str(""), false);
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ("", p.dispatch->LoginResult().c_str());
    p.dispatch->Update();
  }
  p.dispatch->CancelLogin();
  EXPECT_STREQ("_failure_", p.dispatch->LoginResult().c_str());
  EXPECT_EQ(kMPDispatchIdle, p.dispatch->GetState());
  EXPECT_TRUE(p.chat->logs.empty());
  EXPECT_FALSE(p.chat->Has("failed 1"));
  EXPECT_STREQ("", p.dispatch->GetLoginGuid().c_str());
}

}  // namespace
