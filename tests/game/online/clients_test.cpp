// The chat client, the game client's set-up rules, the dispatch and the
// keep-alive, against the loopback game server and a scripted peer.
#include <gtest/gtest.h>

#include "engine/window/dialog.h"
#include "online_fixture.h"

namespace nettest {
namespace {

// The period is measured on the fake clock, so a minute of idling passes without a minute of
// waiting.
class KeepAlive : public OnlineFixture {};

TEST_F(KeepAlive, AJoinedConnectionSendsOneEvery15SecondsOfTheClock) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersGame());
  TMPGameSocket* socket = dispatch->GetGameSocket();
  TMPKeepAlive* task = socket->GetKeepAlive();
  // The socket was made when the dispatch was, at the fake time of set-up.
  citytest::FakeTime() = 10000;
  // Scheduling again at fake time 10000 makes the period count from there: the first message falls
  // due at 25000, which is the step at 15000 below.
  task->Schedule(TMPKeepAlive::kPeriodMs, true, true, false);
  TTaskList list;
  list.Add(task);
  // The connection with an empty user name is taken as the tested client's. The answer -1 means
  // there is none, and no expected total equals it.
  auto sent = [&] {
    for (const auto& c : server.Clients())
      if (c.user.empty()) return c.keepAlives;
    return -1;
  };
  struct {
    // The steps sit on both sides of a due time, 14999 and 15000, to catch a message that is one
    // millisecond early or late. The total counts from the start, so 60000 / 15000 gives 4.
    int at;  // ms after the start
    int total;
  } steps[] = {{14999, 0}, {15000, 1}, {29999, 1}, {30000, 2}, {60000, 4}};
  for (const auto& s : steps) {
    while (citytest::FakeTime() < 10000 + s.at) {
      // The clock moves in steps of 500, with the last one cut short so that it stops exactly at
      // the checked moment: 14999 is reached in 29 full steps and one of 499.
      citytest::FakeTime() = std::min(citytest::FakeTime() + 500, 10000 + s.at);
      list.Run(kPassUpdate);
    }
    // Real time only here: the fixture's pump would move the fake clock.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The message travels over a real connection, so the server's count may lag behind the task.
    // The wait ends as soon as the total is reached and gives up after two seconds.
    while (sent() < s.total && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(s.total, sent()) << s.at;
  }
  // An idle connection stays: the server still holds it.
  EXPECT_EQ(kMPJoined, socket->GetState());
  EXPECT_EQ(2, server.Connections());
  // The task was obtained from the socket, so it leaves this local list before the list goes out
  // of scope.
  list.Remove(task);
}

class ChatClient : public OnlineFixture {
 protected:
  // The peer joins first and so gets id 1, which leaves id 2 for the tested client; the tests rely
  // on both numbers. A failed ASSERT leaves just this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void JoinRoom() {
    ASSERT_TRUE(peer.Join(server.Port(), "mallory", "room-1"));
    // The length leaves out the ending zero: 15 for the key with its equals sign and 6 for Lounge.
    // Sender -1 stands for the own side, which is why this note is accepted here and refused when
    // the peer sends it.
    chat->OnGameMessage("%CHATROOMNAME%=Lounge", 21, -1);
    SMPGame room = Target("room-1");
    ASSERT_TRUE(dispatch->GetChatSocket()->Connect(room));
    ASSERT_TRUE(PumpUntil([&] { return chat->GetPlayerId() == 2 && chat->GetUsers().count(1); }));
  }
  // Looks the user up afresh on each call, so a condition inside PumpUntil sees entries change or
  // vanish. It returns null once the user is gone.
  const SMPUser* User(int id) {
    auto it = chat->GetUsers().find(uint8_t(id));
    return it == chat->GetUsers().end() ? nullptr : &it->second;
  }
};

TEST_F(ChatClient, PeersUserDataAndChatArriveAsTextAndTheirNotesAreRefused) {
  ASSERT_NO_FATAL_FAILURE(JoinRoom());
  EXPECT_EQ("Lounge", std::string(chat->GetRoomName().c_str()));
  EXPECT_EQ("Lounge", std::string(script->GetGlobalString("gChatRoomName").c_str()));
  // The client announced itself with its user data.
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& t : peer.GameTexts())
      if (t.rfind("@USERDATA=", 0) == 0 && t.find("inroom=") != std::string::npos) return true;
    return false;
  }));

  // The name is escaped for XML and must come out decoded, with its angle brackets as plain
  // characters.
  peer.SendGame("@USERDATA=<userdata gamename=\"&lt;b&gt;Big game\" guid=\"g9\" host=\"10.0.0.9\" port=\"4000\" inroom=\"1\"/>");
  ASSERT_TRUE(PumpUntil([&] { return User(1) && User(1)->game.guid == "g9"; }));
  EXPECT_EQ("<b>Big game", std::string(User(1)->game.name.c_str()));
  EXPECT_TRUE(User(1)->inRoom);

  // Local notes from a peer change nothing.
  struct {
    const char* text;
  } spoofed[] = {{"%LOGIN%"}, {"%ERROR%=gotcha"}, {"%CHATROOMNAME%=Pwned"}, {"%NUMSYSTEMPLAYERS%=999"},
                 {"@NEWGAME=x,g:evil.example:1"}, {"@WAKEUP"}, {"@GAMESTARTED"}, {"@OPPONENTLEFT"}};
  for (const auto& s : spoofed) peer.SendGame(s.text);
  peer.SendChat("<b>bold</b>]] gPwned = 1 --");
  // The chat line was sent last, so its arrival shows that the notes before it have been dealt
  // with and the refused ones can be counted.
  ASSERT_TRUE(PumpUntil([&] { return chat->GetChatText().find("bold") >= 0; }));
  EXPECT_EQ(int(std::size(spoofed)), chat->GetRejectedCount());
  EXPECT_FALSE(chat->IsLoginPending());
  EXPECT_EQ("", std::string(chat->GetErrorText().c_str()));
  EXPECT_EQ("Lounge", std::string(chat->GetRoomName().c_str()));
  EXPECT_EQ("", std::string(chat->GetNumPlayers().c_str()));
  EXPECT_EQ("", std::string(chat->GetUserData()->GetAttribute("guid").c_str()));
  std::string text = chat->GetChatText().c_str();
  // Each opening angle bracket from the peer gets a backslash in front, so it shows as text, while
  // the markup around the name is the client's own.
  EXPECT_EQ("<b>mallory</b>: \\<b>bold\\</b>]] gPwned = 1 --<br>", text);
  // In Lua, ]] ends a long string and -- starts a comment, so the line would set gPwned if it ever
  // ran as script. An unset global reads as 0.
  EXPECT_EQ(0.0, script->GetGlobalNumber("gPwned"));

  // The peer withdraws its game: only its entry changes.
  peer.SendGame("@DELETEGAME");
  ASSERT_TRUE(PumpUntil([&] { return User(1)->game.guid.empty(); }));

  // The peer leaves.
  peer.Close();
  EXPECT_TRUE(PumpUntil([&] { return User(1) == nullptr; }));
}

TEST_F(ChatClient, TheOwnGameIsAdvertisedSplitAtTheLastCommaAndLinesFromTheServerAreSystemLines) {
  ASSERT_NO_FATAL_FAILURE(JoinRoom());
  // The name itself holds a comma, so a split at the first one would cut it to Paris. What follows
  // the last comma is split at its colons into guid, host and port.
  const char note[] = "@NEWGAME=Paris, lot 3,g7:127.0.0.1:4321";
  chat->OnGameMessage(note, int(sizeof note - 1), -1);
  const SMPUser* own = User(2);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ("Paris, lot 3", std::string(own->game.name.c_str()));
  EXPECT_EQ("g7", std::string(own->game.guid.c_str()));
  EXPECT_EQ("127.0.0.1", std::string(own->game.host.c_str()));
  EXPECT_EQ("4321", std::string(own->game.port.c_str()));
  EXPECT_EQ("g7", std::string(chat->GetUserData()->GetAttribute("guid").c_str()));
  // The peer hears of it.
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& t : peer.GameTexts())
      if (t.find("guid=\"g7\"") != std::string::npos) return true;
    return false;
  }));
  // Withdrawn by the own side (sender -1 stands for the own id).
  chat->OnGameMessage("@DELETEGAME", 11, -1);
  EXPECT_TRUE(User(2)->game.guid.empty());
  EXPECT_EQ("", std::string(chat->GetUserData()->GetAttribute("guid").c_str()));

  server.SystemChat("room-1", "<i>maintenance</i>");
  ASSERT_TRUE(PumpUntil([&] { return chat->GetChatText().find("maintenance") >= 0; }));
  EXPECT_EQ("<b><i>SYSTEM</i></b>: \\<i>maintenance\\</i><br>", std::string(chat->GetChatText().c_str()));
}

TEST_F(ChatClient, TheChatTextKeepsItsNewestLinesWithinItsCap) {
  // With the SYSTEM prefix and the line break each entry takes 112 to 114 characters, about 45,000
  // in total, so the cap has to drop old lines.
  for (int i = 0; i < 400; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(80, '.');
    chat->OnChatMessage(line.c_str(), int(line.size()), 0);
  }
  std::string text = chat->GetChatText().c_str();
  EXPECT_LE(text.size(), size_t(TMPChatClient::kMaxChatText));
  // The text must begin with a complete prefix: trimming removes whole lines and never leaves half
  // of one at the front.
  EXPECT_EQ(0u, text.find("<b><i>SYSTEM</i></b>: line "));
  EXPECT_NE(std::string::npos, text.find("line 399."));
  EXPECT_EQ(std::string::npos, text.find("line 0."));
}

class GameClientSetUp : public OnlineFixture {};

TEST_F(GameClientSetUp, ARandomGameJoinsTheGameWithOneWaitingPlayer) {
  ASSERT_TRUE(peer.Join(server.Port(), "mallory", "waiting"));
  client->OnGameMessage("%TYPE%=randomgame", 17, -1);
  SMPGame games[2] = {Target("full"), Target("waiting")};
  // The first game offered already has two players, so simply taking the first entry would pick
  // the wrong one.
  games[0].playerCount = 2;
  client->OnGames(games, 2);
  ASSERT_TRUE(PumpUntil([&] { return client->GetPeerId() == 1; }));
  EXPECT_EQ("waiting", std::string(client->GetServerGame().guid.c_str()));
  // The peer has the lower id: it chooses the building; a wrong one is refused.
  peer.SendGame("@RANDOM=7");
  peer.SendGame("@RANDOM=1x");
  // The number 7 is refused as a choice, and 1x because of the letter after its digit. Neither may
  // create a match.
  ASSERT_TRUE(PumpUntil([&] { return client->GetRejectedCount() == 2; }));
  EXPECT_EQ(nullptr, client->GetGame());
}

TEST_F(GameClientSetUp, CommandsBeforeTheMatchAreQueuedAndIdentificationNeverReachesIt) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersGame());
  peer.SendGame("#Gsome-guid");
  peer.SendGame("@HELLO");
  ASSERT_TRUE(PumpUntil([&] { return client->GetEvents().size() == 2; }));
  EXPECT_TRUE(Logged("Queuing GameCommand"));
  // The handler has to exist before the match starts, because the queued commands are handed to it
  // at that point. It collects the texts in gSeen, each ended by a semicolon.
  ASSERT_TRUE(script->DoLuaString("gSeen = ''; function HandleMessage(t, s, g) gSeen = gSeen .. t .. ';' end"));
  ASSERT_NO_FATAL_FAILURE(PeerStartsMatch());
  EXPECT_TRUE(client->GetEvents().empty());
  std::string seen = script->GetGlobalString("gSeen").c_str();
  EXPECT_NE(std::string::npos, seen.find("@HELLO;")) << seen;
  EXPECT_EQ(std::string::npos, seen.find("#G")) << seen;
}

TEST_F(GameClientSetUp, TheHostsRejectionClosesTheJoinersConnectionAndTellsIt) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersGame());
  peer.SendGame("%REJECT%");
  ASSERT_TRUE(PumpUntil([&] { return dispatch->GetGameSocket()->GetState() != kMPJoined; }));
  // Either sign will do: the log line or a dialog on top.
  EXPECT_TRUE(Logged("Popping") || wm->GetTopModal() != nullptr);
  EXPECT_EQ(nullptr, client->GetGame());
}

TEST_F(GameClientSetUp, AfterRejectingTheJoinerItsDepartureShowsNothing) {
  // This side hosts: the peer joins it.
  client->OnGameMessage("%TYPE%=newgame", 14, -1);
  client->OnGameMessage("@GAMEDESC=0,1", 13, -1);
  EXPECT_EQ("0,1", std::string(client->GetGameDesc().c_str()));
  SMPGame g = Target("hosted");
  client->OnGames(&g, 1);
  ASSERT_TRUE(PumpUntil([&] { return client->GetPlayerId() == 1; }));
  ASSERT_TRUE(peer.Join(server.Port(), "mallory", "hosted"));
  ASSERT_TRUE(PumpUntil([&] { return client->GetPeerId() == 2 && PeerGot("@GAMEDESC=0,1"); }));
  // Refusing the joiner sets a mark that lasts until it has left. The mark keeps the departure
  // quiet, with no new dialog and no queued event, and must then be cleared so that a later
  // opponent's departure is not swallowed.
  dispatch->DoAccept(false);
  EXPECT_TRUE(client->IsRejecting());
  size_t modals = wm->GetModals().size();
  peer.Close();
  ASSERT_TRUE(PumpUntil([&] { return client->GetPeerId() == -1; }));
  EXPECT_FALSE(client->IsRejecting());
  EXPECT_EQ(modals, wm->GetModals().size());
  EXPECT_FALSE(Logged("Queuing OnClientLeaves"));
  for (const SMPQueuedEvent& e : client->GetEvents()) EXPECT_NE(SMPQueuedEvent::kClientLeaves, e.kind);
}

class Dispatch : public OnlineFixture {};

TEST_F(Dispatch, FailureReasonsFollowTheRequestState) {
  // Several states share a reason: 3, 4 and 8 give 2, while 0, 5 and 7 give 11.
  struct {
    int state, reason;
  } table[] = {{0, 11}, {1, 1}, {2, 5}, {3, 2}, {4, 2}, {5, 11}, {6, 3}, {8, 2}, {9, 10}, {7, 11}};
  for (const auto& row : table) {
    dispatch->SetState(row.state);
    EXPECT_EQ(row.reason, dispatch->GetFailureReason()) << row.state;
  }
  // Puts the state back to 0, since the last row of the table leaves it at 7.
  dispatch->SetState(0);
}

TEST_F(Dispatch, TheStandByNotifierOnlyLogs) {
  TMPDispatch lone("guid", "");
  TMPNotify* standBy = lone.GetChatNotify();
  // A dispatch without a chat client hands out the shared stand-by object instead of null, so
  // callers can notify it without a check.
  EXPECT_EQ(TMPDispatch::NullNotify(), standBy);
  EXPECT_EQ(nullptr, lone.GetChatSocket());
  standBy->OnGames(nullptr, 0);
  standBy->OnGameState(3);
  EXPECT_TRUE(Logged("Error: MPNotifyNULL::OnGames called"));
  SMPGame a;
  a.playerCount = 1;
  a.maxPlayers = 2;
  SMPGame b = a;
  EXPECT_EQ(1, b.playerCount);
  EXPECT_EQ(2, b.maxPlayers);
}

TEST_F(Dispatch, TheGuestPasswordIsASecretOfItsOwnAndLasts) {
  // The text lives outside the store, so it survives the first dispatch and can be handed to the
  // second, as a file would across two starts.
  struct TMemory : TMPSecretStore {
    std::string* kept;
    explicit TMemory(std::string* k) : kept(k) {}
    str Load() override { return kept->c_str(); }
    void Save(const str& s) override { *kept = s.c_str(); }
  };
  std::string kept;
  str first;
  {
    // The store is empty at first, so asking for the password has to create one and save it at
    // once; the comparison with kept proves the saving.
    TMPDispatch one("4f2a9c1e:77:1:abc", "");
    one.SetSecretStore(new TMemory(&kept));
    first = one.GetGuestPassword();
  }
  EXPECT_EQ(64, first.length());
  EXPECT_EQ(std::string::npos, std::string(first.c_str()).find("4f2a9c1e"));
  EXPECT_EQ(kept, first.c_str());
  // A new start reads the same one back.
  TMPDispatch two("4f2a9c1e:77:1:abc", "");
  two.SetSecretStore(new TMemory(&kept));
  EXPECT_EQ(first, two.GetGuestPassword());
  // The registry's dispatch keeps it in the secret store (none runs here):
  // never in the preferences.
  str registry = dispatch->GetGuestPassword();
  EXPECT_EQ(64, registry.length());
  EXPECT_EQ(pm->GetPrefs()->GetString("mpGuestSecret", "", -1), str(""));
  EXPECT_NE(first, registry);
}

TEST_F(Dispatch, ScriptFunctionsCheckTheirArguments) {
  // A wrong type is a script error, a missing string reads as empty.
  EXPECT_FALSE(script->DoLuaString("ChatRoom('x')"));
  // A number is not accepted where a boolean is expected, although Lua itself would treat 1 as
  // true.
  EXPECT_FALSE(script->DoLuaString("DoAccept(1)"));
  EXPECT_TRUE(script->DoLuaString("gPrivate = GameIsPrivate()"));
  EXPECT_TRUE(script->DoLuaString("ChatRoom(5)"));
  EXPECT_TRUE(script->DoLuaString("RequestLobbyRooms(true)"));
  for (const char* name : {"Login", "DoAccept", "ChatRoom", "NewGame", "GameIsPrivate", "SendAbuse", "ResetPrivateGame",
                           "CreateGameCode", "JoinGame", "RequestLobbyRooms", "AbortGame"}) {
    // An unregistered name is nil in Lua, so its type is not 'function' and the assert makes the
    // script call fail for that name.
    std::string code = std::string("assert(type(") + name + ") == 'function')";
    EXPECT_TRUE(script->DoLuaString(code.c_str())) << name;
  }
}

TEST_F(Dispatch, AbortingAGameClosesItsConnectionAndTellsTheRoom) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersGame());
  dispatch->AbortGame();
  // The close may still be under way or already finished when this line runs, so both results
  // count.
  EXPECT_EQ(kMPClosing == dispatch->GetGameSocket()->GetState() || !dispatch->GetGameSocket()->HasSocket(), true);
  EXPECT_TRUE(Logged("User aborted game"));
  // The peer hears the player leave.
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& f : peer.Frames())
      if (f.command == 3) return true;
    return false;
  }));
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

TEST_F(ChatClient, TheRoomListCarriesRoomNamesAsTextAndEachButtonOnlyItsIndex) {
  SMPGame rooms[2];
  // The quote and bracket would end a string argument and its call if the name were pasted into a
  // link's script. The link must carry the index, as in room0, and show the name as text.
  rooms[0].name = "<b>Lobby</b>'); gPwned = 1 --";
  rooms[0].playerCount = 3;
  rooms[0].maxPlayers = 50;
  rooms[1].name = "Quiet";
  TStringTable strings;
  ASSERT_TRUE(strings.Load(str((std::string(SKV_BINARY_DIR) + "/assets/strings.xml").c_str())));
  wm->SetStringTable(&strings);
  chat->OnGameMessage("%NUMSYSTEMPLAYERS%=12", 21, -1);
  chat->OnGames(rooms, 2);
  std::string list = script->GetGlobalString("gRoomList").c_str();
  EXPECT_NE(std::string::npos, list.find("<a id='room0' ")) << list;
  EXPECT_NE(std::string::npos, list.find("\\<b>Lobby\\</b>'); gPwned = 1 --")) << list;
  EXPECT_NE(std::string::npos, list.find("<a id='room1' ")) << list;
  EXPECT_EQ("12", std::string(script->GetGlobalString("gNumPlayers").c_str()));
  EXPECT_TRUE(script->DoLuaString("assert(table.getn(gRoomButtons) == 2)"));
  EXPECT_EQ(0.0, script->GetGlobalNumber("gPwned"));
  EXPECT_NE(std::string::npos, list.find(" (3 of 50)")) << list;
  // The table is a local of this test, so the window manager must let go of it before it is
  // destroyed.
  wm->SetStringTable(nullptr);
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

TEST_F(KeepAlive, TheChatTickKeepsTheGameInUseEvery30Seconds) {
  ASSERT_NO_FATAL_FAILURE(JoinPeersGame());
  chat->OnTick();
  // The condition is never true, so this just pumps for 100 ms and gives an unwanted @NOP time to
  // reach the peer.
  PumpUntil([] { return false; }, 100);
  EXPECT_FALSE(PeerGot("@NOP"));
  // One millisecond more than the interval, so the next tick is due whether or not the exact limit
  // counts.
  citytest::FakeTime() += TMPChatClient::kNopIntervalMs + 1;
  chat->OnTick();
  EXPECT_TRUE(PumpUntil([&] { return PeerGot("@NOP"); }));
}

}  // namespace
}  // namespace nettest
