// A city match between the registry's game client and a scripted peer
// through the loopback game server: the handshake, moves both ways, a
// hostile peer and a dropped connection.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/base/stringtable.h"
#include "engine/text/mvec.h"
#include "engine/text/textgraphic.h"
#include "engine/window/dialog.h"
#include "online_fixture.h"
#include "support/support.h"

namespace nettest {
namespace {

class OnlineMatch : public OnlineFixture {};

TEST_F(OnlineMatch, ThePeersMatchStartsAndMovesTravelBothWays) {
  JoinPeersGame();
  PeerStartsMatch();
  EXPECT_EQ(777u, client->GetSeed());
  ASSERT_TRUE(PumpUntil([&] { return WaitingFor(0) || WaitingFor(1); }, 8000)) << match->GetMatchState();
  int before = Checkers();
  if (WaitingFor(PeerSide())) {
    peer.SendGame("@MOVE 3,0");
  } else {
    // The local move goes out on the socket and comes back through the client.
    match->SendGameMessage("@MOVE 3,0");
    ASSERT_TRUE(PumpUntil([&] { return PeerGot("@MOVE 3,0"); }));
  }
  EXPECT_TRUE(PumpUntil([&] { return Checkers() == before + 1; }, 8000));
}

// The shipped string table and fonts, as the game has them.
class WaitingLine : public OnlineFixture {
 protected:
  void SetUp() override {
    fonts = new TFontCache([](const str& name) -> FILE* {
      return std::fopen((std::string(SKV_BINARY_DIR) + "/assets/" + name.c_str()).c_str(), "rb");
    });
    TFontCache::SetCurrent(fonts);
    OnlineFixture::SetUp();
    ASSERT_TRUE(strings.Load(str((std::string(SKV_BINARY_DIR) + "/assets/strings.xml").c_str())));
    wm->SetStringTable(&strings);
  }
  void TearDown() override {
    OnlineFixture::TearDown();
    TFontCache::SetCurrent(nullptr);
    delete fonts;
  }
  TStringTable strings;
  TFontCache* fonts = nullptr;
};

// While the peer moves, "Waiting for your opponent..." stands inside the
// turn frame, clear of its ring, in the frame of either local colour (the
// shipped pictures): the match draws the frame at (x, 40), centred over the
// board, and the words from (92, 54).
TEST_F(WaitingLine, SitsInsideTheTurnFrame) {
  StartMatchWithPeer();
  ASSERT_FALSE(HasFatalFailure());
  TTextGraphic* text = match->GetWaitingText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ("Waiting for your opponent...", text->GetText().c_str());
  TRect box;
  text->GetBounds(&box);
  ASSERT_GT(box.Width(), 0);
  ASSERT_GT(box.Height(), 0);
  const TBoardLayout& layout = match->GetBoardLayout();
  float centre = layout.mX + float(layout.mBoardSize.mX) * layout.mXSpacing * 0.5f;
  for (const char* name : {"redframe", "blackframe"}) {
    SCOPED_TRACE(name);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(skvtest::ReadPngRgba(std::string(SKV_BINARY_DIR) + "/assets/common/" + name + ".png", &w, &h, &rgba));
    int frameX = int(centre - float(w) * 0.5f);
    auto alpha = [&](int sx, int sy) {
      int x = sx - frameX, y = sy - 40;
      return x < 0 || y < 0 || x >= w || y >= h ? 0 : int(rgba[size_t(y * w + x) * 4 + 3]);
    };
    // The text's box in screen pixels, two more on each side.
    int left = 92 + box.mX1 - 2, right = 92 + box.mX2 + 2, top = 54 + box.mY1 - 2, bottom = 54 + box.mY2 + 2;
    int covered = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) covered += alpha(x, y) > 48;
    EXPECT_EQ(0, covered) << "frame pixels under the text box " << left << "," << top << " - " << right << "," << bottom;
    // The ring goes round the box: above, below, left and right of it.
    auto ringFrom = [&](int x, int y, int dx, int dy) {
      for (; x >= frameX && y >= 40 && x < frameX + w && y < 40 + h; x += dx, y += dy)
        if (alpha(x, y) > 200) return true;
      return false;
    };
    int midX = (left + right) / 2, midY = (top + bottom) / 2;
    EXPECT_TRUE(ringFrom(midX, top, 0, -1)) << "no ring above the text";
    EXPECT_TRUE(ringFrom(midX, bottom, 0, 1)) << "no ring below the text";
    EXPECT_TRUE(ringFrom(left, midY, -1, 0)) << "no ring left of the text";
    EXPECT_TRUE(ringFrom(right, midY, 1, 0)) << "no ring right of the text";
  }
}

}  // namespace
}  // namespace nettest

namespace nettest {
namespace {

// How often a text occurs in the log.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class HostilePeer : public OnlineFixture {
 protected:
  void SetUp() override {
    OnlineFixture::SetUp();
    if (HasFatalFailure()) return;
    StartMatchWithPeer();
    if (HasFatalFailure()) return;
    // A harmless script hook, so that custom commands reach a script.
    ASSERT_TRUE(script->DoLuaString("gHooked = 0; function HandleMessage(t, s, g) gHooked = gHooked + 1 end"));
  }

  // Lets the turn come to a side: the other side's move is played.
  void TurnTo(int side) {
    if (WaitingFor(side)) return;
    int before = Checkers();
    if (side == PeerSide())
      match->SendGameMessage("@MOVE 0,0");
    else
      peer.SendGame("@MOVE 0,0");
    ASSERT_TRUE(PumpUntil([&] { return Checkers() > before && WaitingFor(side); }, 8000));
  }

  // Sends and lets it arrive (the server relays in order).
  void Hostile(const std::string& text) {
    peer.SendGame(text);
    peer.SendGame("@NOP");
    ++tried;
    int nops = Count(LogText(), "RECEIVED game message @NOP from 1");
    PumpUntil([&] { return Count(LogText(), "RECEIVED game message @NOP from 1") > nops; });
  }

  int tried = 0;
};

TEST_F(HostilePeer, NothingAPeerSendsOutOfPlaceChangesTheMatchOrRunsScript) {
  // Moves out of turn.
  ASSERT_NO_FATAL_FAILURE(TurnTo(1 - PeerSide()));
  int board = Checkers();
  int refused = client->GetRejectedCount();
  for (const char* move : {"@MOVE 3,0", "@MOVE 0,0,1,x"}) Hostile(move);
  EXPECT_EQ(refused + 2, client->GetRejectedCount());
  EXPECT_EQ(board, Checkers());
  EXPECT_TRUE(WaitingFor(1 - PeerSide()));

  // On the peer's turn: columns and slots off the board, and no number.
  ASSERT_NO_FATAL_FAILURE(TurnTo(PeerSide()));
  board = Checkers();
  int matchRefusedBefore = Count(LogText(), "Move refused");
  const char* badMoves[] = {"@MOVE 99,0", "@MOVE -1,0", "@MOVE 3,9", "@MOVE 3,-2", "@MOVE x", "@MOVE 2147483648,0"};
  for (const char* move : badMoves) Hostile(move);
  int matchRefused = Count(LogText(), "Move refused") - matchRefusedBefore;
  EXPECT_EQ(int(std::size(badMoves)), matchRefused);
  EXPECT_EQ(board, Checkers());
  EXPECT_TRUE(WaitingFor(PeerSide()));

  // Notes only the local side makes, and texts that are no command.
  refused = client->GetRejectedCount();
  const char* spoofed[] = {"%TYPE%=newgame", "%REJECTING%", "%INROOM%",        "%ACCEPT%",      "%REJECT%",
                           "@GAMEDESC=9,99", "@RANDOM=2",   "@SEEDED",          "@PLAYER",       "@LOSTCONNECTION",
                           "@OPPONENTLEFT",  "@WAKEUP",     "#R1:notanumber",   "hello",         "@NEWGAME=x,g:h:1",
                           "@GAMESTARTED"};
  for (const char* text : spoofed) Hostile(text);
  EXPECT_EQ(refused + int(std::size(spoofed)), client->GetRejectedCount());
  EXPECT_EQ(777u, client->GetSeed());
  EXPECT_EQ("game", std::string(client->GetType().c_str()));
  EXPECT_EQ(match, client->GetGame());
  EXPECT_EQ(1u, info->GetGames().size());

  // Mark-up and script text in the name, in commands and in chat: values only.
  Hostile("@PLRNAME=<b>Mal</b>'); gPwned = 1 --]]");
  EXPECT_EQ("<b>Mal</b>'); gPwned = 1 --]]", std::string(match->GetOpponentName().c_str()));
  int hooked = int(script->GetGlobalNumber("gHooked"));
  Hostile("@');gPwned=1;--");
  EXPECT_EQ(hooked + 1, int(script->GetGlobalNumber("gHooked")));
  peer.SendChat("<a id='x'>click</a>\"; gPwned = 1 --");
  ++tried;
  ASSERT_TRUE(PumpUntil([&] { return info->GetChatOutput().find("click") >= 0; }));
  std::string shown = info->GetChatOutput().c_str();
  // Every "<" of the player's text comes escaped: shown as a character.
  size_t tag = shown.find("<a id");
  ASSERT_NE(std::string::npos, tag) << shown;
  EXPECT_EQ('\\', shown[tag - 1]) << shown;
  EXPECT_EQ("", std::string(script->GetGlobalString("gPwned").c_str()));
  EXPECT_EQ(0.0, script->GetGlobalNumber("gPwned"));

  // An oversized command and a flood of chat.
  refused = client->GetRejectedCount();
  Hostile("@MOVE 3,0" + std::string(60000, ' '));
  EXPECT_EQ(refused + 1, client->GetRejectedCount());
  for (int i = 0; i < 500; ++i) peer.SendChat("flood " + std::to_string(i) + std::string(200, '!'));
  tried += 500;
  ASSERT_TRUE(PumpUntil([&] { return info->GetChatOutput().find("flood 499") >= 0; }, 30000));
  EXPECT_LE(info->GetChatOutput().length(), 1024 + 400);

  // The match goes on: the peer's proper move plays.
  EXPECT_TRUE(WaitingFor(PeerSide()));
  peer.SendGame("@MOVE 4,0");
  EXPECT_TRUE(PumpUntil([&] { return Checkers() == board + 1; }, 8000));
  EXPECT_EQ(match, client->GetGame());

  int rejected = client->GetRejectedCount() + matchRefused;
  std::printf("hostile peer: %d messages tried, %d refused by the game client, %d by the match, the rest shown "
              "as text or handed over as values\n",
              tried, client->GetRejectedCount(), matchRefused);
  RecordProperty("tried", tried);
  RecordProperty("rejected", rejected);
}

TEST_F(HostilePeer, AFrameLongerThanTheProtocolAllowsLeavesTheMatchStandingOrEndsIt) {
  // Straight from the server: a length that runs past everything sent.
  std::string frame = loopback::Frame(7, loopback::Byte(1) + loopback::String("@MOVE 1,0"));
  frame[0] = char(0xff);
  frame[1] = char(0xff);
  server.SendRaw("", frame + std::string(300, 'z'));
  PumpUntil([] { return false; }, 300);
  // Either the match goes on or it ended with the player told.
  if (client->GetGame()) {
    EXPECT_EQ(match, client->GetGame());
  } else {
    EXPECT_TRUE(Logged("the match ends"));
  }
}

TEST_F(HostilePeer, ADroppedConnectionEndsTheMatchWithAMessage) {
  server.DropAll();
  ASSERT_TRUE(PumpUntil([&] { return client->GetGame() == nullptr; }));
  EXPECT_TRUE(Logged("the connection to the game server was lost; the match ends"));
  EXPECT_EQ(-1, client->GetPeerId());
  TModalWindow* top = wm->GetTopModal();
  ASSERT_NE(top, nullptr);
  EXPECT_NE(nullptr, dynamic_cast<TDialog*>(top));
  EXPECT_EQ(nullptr, match);
  // The closed match goes with its next step (its list deletes it).
  Advance(200);
}

}  // namespace
}  // namespace nettest
