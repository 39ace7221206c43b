// Who is who in an online match against the loopback game server: the
// match's own number comes from the game connection, so the own pause,
// restart request and chat line are told from the peer's; the registry's
// online script functions answer from the same connection.
#include <gtest/gtest.h>

#include "engine/window/textwidget.h"
#include "online_fixture.h"

namespace nettest {
namespace {

class OwnNumber : public OnlineFixture {
 protected:
  void SetUp() override {
    OnlineFixture::SetUp();
    if (HasFatalFailure()) return;
    StartMatchWithPeer();
  }
  int OwnId() { return dispatch->GetGameSocket()->GetPlayerId(); }
  // The text goes out as the buttons send it and comes back on the socket.
  void SendOwn(const char* text) {
    match->SendGameMessage(text);
    ASSERT_TRUE(PumpUntil([&] { return PeerGot(text); }));
    Pump(10);
  }
  void SendPeer(const char* text) {
    peer.SendGame(text);
    peer.SendGame("@NOP");
    int nops = CountLogged("RECEIVED game message @NOP from 1");
    ASSERT_TRUE(PumpUntil([&] { return CountLogged("RECEIVED game message @NOP from 1") > nops; }));
  }
  int CountLogged(const std::string& what) {
    std::string text = LogText();
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  double Number(const char* code) {
    EXPECT_TRUE(script->DoLuaString(str("gResult = ") + code)) << code;
    return script->GetGlobalNumber("gResult");
  }
  bool Boolean(const char* code) {
    EXPECT_TRUE(script->DoLuaString(str("gResult = (") + code + ") and 1 or 0")) << code;
    return script->GetGlobalNumber("gResult") != 0;
  }
};

TEST_F(OwnNumber, TheMatchTakesItsNumberFromTheConnectionAndTellsOwnCommandsFromThePeers) {
  ASSERT_EQ(2, OwnId());
  EXPECT_EQ(2, match->OwnNumber());

  // The peer's pause changes nothing here; the own one pauses.
  SendPeer("@PAUSE");
  EXPECT_FALSE(info->IsPaused());
  SendOwn("@PAUSE");
  EXPECT_TRUE(info->IsPaused());
  info->Pause(false);

  // A restart request of the own side counts as the own one.
  SendOwn("@QRESTART");
  EXPECT_TRUE(match->IsRestartRequested(1));
  EXPECT_FALSE(match->IsRestartRequested(0));

  // Restart sends "@RESTART": the peer's restarts here too.
  SendPeer("@RESTART");
  EXPECT_FALSE(match->IsRestartRequested(1)) << "the restart clears both requests";
  EXPECT_TRUE(Logged("@RESTART"));
  EXPECT_FALSE(Logged("@RESTART from player 1 refused"));
}

// Online Play again sends "@QRESTART" on each side: the round starts again
// once both have pressed, whichever pressed first, and only then.
TEST_F(OwnNumber, PlayAgainOnBothSidesRestartsOnceWhoeverPressesFirst) {
  for (bool ownFirst : {true, false}) {
    SCOPED_TRACE(ownFirst ? "own press first" : "peer's press first");
    int restarts = CountLogged("DoMsg: @RESTART");
    if (ownFirst) SendOwn("@QRESTART"); else SendPeer("@QRESTART");
    Pump(10);
    EXPECT_EQ(restarts, CountLogged("DoMsg: @RESTART")) << "one press alone restarts nothing";
    EXPECT_TRUE(match->IsRestartRequested(ownFirst ? 1 : 0));
    if (ownFirst) SendPeer("@QRESTART"); else SendOwn("@QRESTART");
    ASSERT_TRUE(PumpUntil([&] { return CountLogged("DoMsg: @RESTART") > restarts; }));
    Pump(10);
    EXPECT_EQ(restarts + 1, CountLogged("DoMsg: @RESTART")) << "the second press restarts once";
    EXPECT_FALSE(match->IsRestartRequested(0));
    EXPECT_FALSE(match->IsRestartRequested(1));
  }
}

TEST_F(OwnNumber, LosingTheFocusLeavesTheOnlineMatchRunning) {
  info->SetGameRunning(true);
  int before = info->GetGameClock().GetTime();
  info->Activate(false);
  Advance(50);
  EXPECT_FALSE(info->IsPaused());
  EXPECT_NE(TMetroGame::eStatePaused, match->GetMatchState());
  EXPECT_GT(info->GetGameClock().GetTime(), before) << "the game clock runs on";
  info->Activate(true);
  EXPECT_NE(TMetroGame::eStatePaused, match->GetMatchState());
}

TEST_F(OwnNumber, ANewJoinGivesTheMatchTheConnectionsNewNumber) {
  // Two players hold ids 1 and 2 in another game: joining it gives 3.
  loopback::TScriptedPeer first, second;
  ASSERT_TRUE(first.Join(server.Port(), "first", "g2"));
  ASSERT_TRUE(second.Join(server.Port(), "second", "g2"));
  ASSERT_TRUE(dispatch->GetGameSocket()->Connect(Target("g2")));
  ASSERT_TRUE(PumpUntil([&] { return OwnId() == 3; }));
  EXPECT_EQ(3, match->OwnNumber());
}

TEST_F(OwnNumber, OwnChatLinesShowUnderTheOwnNameAndThePeersUnderItsName) {
  SendPeer("@PLRNAME=mallory");
  // The chat window sends the line and shows it with the socket's number.
  const char own[] = "good luck";
  dispatch->GetGameSocket()->SendChatMessage(own);
  client->OnChatMessage(own, int(sizeof own - 1), OwnId());
  peer.SendChat("you too");
  ASSERT_TRUE(PumpUntil([&] { return std::string(info->GetChatOutput().c_str()).find("you too") != std::string::npos; }));
  std::string chat = info->GetChatOutput().c_str();
  std::string ownLine = std::string(match->GetPlayerName(false).c_str()) + ": good luck<br>";
  EXPECT_NE(std::string::npos, chat.find(ownLine)) << chat;
  EXPECT_NE(std::string::npos, chat.find("mallory: you too<br>")) << chat;
  EXPECT_EQ(std::string::npos, chat.find("mallory: good luck")) << chat;
  EXPECT_EQ(std::string::npos, chat.find("SYSTEM")) << chat;
}

TEST_F(OwnNumber, TheRegistrysOnlineFunctionsAnswerFromTheConnection) {
  // The current game's "clientid" is the own id on the game server.
  EXPECT_EQ(2.0, Number("GetCurrentGame().clientid"));
  // A match in play is not over; its game-over flag makes it so.
  EXPECT_FALSE(Boolean("IsGameOver()"));
  match->SetBusy(true);
  EXPECT_TRUE(Boolean("IsGameOver()"));
  match->SetBusy(false);

  // SetChatWindow has the chat client find the menu window again; the chat
  // output goes to its "chatoutput", also under a box opened above it.
  ASSERT_TRUE(script->DoLuaString(
      "PushModal('multi/menu.lua') MakeDialog{ Window{ name='mpchatmenu', w=400, h=300, "
      "Text{ name='chatoutput', w=300, h=200, label='' } } }"));
  EXPECT_EQ(nullptr, chat->GetMenuWindow());
  ASSERT_TRUE(script->DoLuaString("SetChatWindow()"));
  TWindow* menu = chat->GetMenuWindow();
  ASSERT_NE(nullptr, menu);
  ASSERT_TRUE(script->DoLuaString("PushModal('common/okbox.lua') MakeDialog{ Text{ name='body', w=300, h=200 } }"));
  info->AppendChatOutput("hello");
  TText* menuOutput = CastToText(menu->FindChild("chatoutput"));
  ASSERT_NE(nullptr, menuOutput);
  EXPECT_STREQ("hello<br>", menuOutput->GetText().c_str());
  wm->PopModal();
  wm->PopModal();

  // Closing the match takes it out of the registry, detaches it from the
  // game client, leaves the game on the server and, outside a room, asks
  // for the room list again.
  match->CloseGame();
  // Its own list deletes the closed match.
  match = nullptr;
  EXPECT_EQ(nullptr, client->GetGame());
  EXPECT_EQ(-1, client->GetPeerId());
  EXPECT_EQ(kMPDispatchRoomsRunning, dispatch->GetState());
  EXPECT_TRUE(Boolean("IsGameOver()")) << "no game open";
  // The player has left the game on the server: the opponent hears it.
  EXPECT_EQ(kMPClosed, dispatch->GetGameSocket()->GetState());
  EXPECT_TRUE(PumpUntil([&] {
    for (const auto& f : peer.Frames())
      if (f.command == 3) return true;
    return false;
  }));
  Advance(200);
}

}  // namespace
}  // namespace nettest
