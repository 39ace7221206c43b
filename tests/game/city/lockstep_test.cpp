// Two matches of one lot in lockstep through the loopback game server: one
// plays side 0 as its own, the other side 1 (side 0 is its remote side).
// Every move goes out on the mover's connection; the server hands it to the
// other program and the mover's own program takes its local echo. Both must
// end every move with the same board and the same scores, whatever their
// cosmetic generators drew.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/city_fixture.h"
#include "host/sock/backend.h"
#include "engine/net/mpgamesocket.h"
#include "support/recorder.h"
#include "tools/skvlobbyd/game_server.h"

using namespace citytest;

namespace {

// Special checkers in both hands, so the effects run in both programs.
const char* kLockstepCampaign =
    "<MetroSpec cities=\"1\"><City_00 lots=\"1\">"
    "<Lot_00 bldgType=\"1\" victory=\"60000\" aiSkill=\"1\">"
    "<Board width=\"7\" height=\"6\" initialCheckers=\"3,5,3,DeadRock\" map_05=\"00000.0\"/>"
    "<UserHand NormalChecker=\"12\" Fire=\"2\" Bomb=\"2\" ColorFlip=\"2\" Helium=\"2\" Heavy=\"2\"/>"
    "<AIHand NormalChecker=\"12\" Water=\"2\" Drill=\"2\" ChaChaLeft=\"2\" ChaChaRight=\"2\" Fire=\"2\"/>"
    "</Lot_00></City_00></MetroSpec>";

class CityLockstep : public CityFixture {
 protected:
  struct TSide {
    TRecorder rec;
    TLogin login;
    std::unique_ptr<TMPGameSocket> socket;
    TMetroGame* match = nullptr;
    TWindow* windows[2] = {nullptr, nullptr};
    int spriteMs = 0;
  };

  void SetUp() override {
    CityFixture::SetUp();
    host::sock::InstallBackend(host::sock::MakePosixBackend());
    lockstep = NewTestCampaign(kLockstepCampaign);
    TMetroGame::SetCampaign(lockstep);
    room.host = "127.0.0.1";
    room.port = server.PortText().c_str();
    room.guid = "room-1";
  }

  void TearDown() override {
    for (TSide* s : {&ann, &bob}) {
      delete s->match;
      s->match = nullptr;
      s->socket.reset();
    }
    TMetroGame::SetCampaign(campaign);
    DeleteTestCampaign(lockstep);
    host::sock::InstallBackend(nullptr);
    CityFixture::TearDown();
  }

  void Connect(TSide& s, const char* user) {
    s.login.user = user;
    s.socket = std::make_unique<TMPGameSocket>(&s.rec, &s.login);
    ASSERT_TRUE(s.socket->Connect(room));
    ASSERT_TRUE(Poll([&] { return s.socket->GetState() == kMPJoined; }));
  }

  // A match of the lot with its own windows, set up at its first step.
  TMetroGame* Open(TSide& s) {
    s.match = new TMetroGame();
    s.match->SetGameDescription(str("0,0"));
    s.match->Init(str("single"));
    for (TWindow*& w : s.windows) {
      w = new TWindow();
      wm->GetRoot()->AddChild(w, false);
    }
    s.match->SetGameWindow(s.windows[0]);
    s.match->SetStatusWindow(s.windows[1]);
    return s.match;
  }

  // Reads both connections and hands every game message to its match.
  void Deliver() {
    for (TSide* s : {&ann, &bob}) {
      s->socket->ReadMessages();
      for (const std::string& e : s->rec.events) {
        if (e.compare(0, 5, "game ") != 0) continue;
        size_t space = e.find(' ', 5);
        int sender = std::atoi(e.substr(5, space - 5).c_str());
        s->match->DoMsg(str(e.substr(space + 1).c_str()), sender);
        ++delivered;
      }
      s->rec.events.clear();
    }
  }

  bool Poll(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      for (TSide* s : {&ann, &bob})
        if (s->socket) s->socket->ReadMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Both matches on the fake clock, their sprites in 14 ms steps.
  void Step(int ms) {
    for (int t = 0; t < ms; ++t) {
      FakeTime() += 1;
      info->GetTasks().Run(kPassUpdate);
      wm->GetMainTaskList()->Run(kPassUpdate);
      for (TSide* s : {&ann, &bob})
        for (++s->spriteMs; s->spriteMs >= 14; s->spriteMs -= 14) s->match->GetSprites().Update(0.014f);
    }
  }

  bool BothWaitForMove(int limitMs) {
    for (int t = 0; t < limitMs; t += 10) {
      if (ann.match->GetMatchState() == TMetroGame::eStateWaitingForMove &&
          bob.match->GetMatchState() == TMetroGame::eStateWaitingForMove)
        return true;
      if (ann.match->IsBusy() || bob.match->IsBusy()) return false;
      Step(10);
    }
    return false;
  }

  // The board as text: colour and type of every cell, row by row.
  static std::string Board(TMetroGame* m) {
    std::string out;
    TBoard& b = m->GetBoard();
    for (int y = 0; y < b.GetHeight(); ++y) {
      for (int x = 0; x < b.GetWidth(); ++x) {
        TCheckerPtr c = b.GetChecker(x, y);
        out += c ? std::to_string(c->GetColor()) + c->GetType().c_str() : std::string("-");
        out += ' ';
      }
      out += '\n';
    }
    return out;
  }

  TMetroSpec* lockstep = nullptr;
  loopback::TGameServer server;
  SMPGame room;
  TSide ann, bob;
  int delivered = 0;
};

TEST_F(CityLockstep, TwoProgramsFedTheSameMovesKeepTheSameBoardAndScores) {
  Connect(ann, "ann");
  Connect(bob, "bob");
  Open(ann);
  Open(bob);
  Step(60);
  ASSERT_EQ(ann.match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  ASSERT_EQ(bob.match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  // The moves come only from the connection; the shared seed deals both
  // programs the same hands. Bob's program plays side 1.
  bob.match->DoMsg(str("@PLAYER"), -1);
  for (TSide* s : {&ann, &bob}) {
    TPlayer* none = new TLocalPlayer();
    s->match->SetPlayer(1, none);
    none->SetGame(s->match);
    s->match->SetOwnNumberForTest(s->socket->GetPlayerId());
    s->match->GetRandom().Seed(4242);
    s->match->RedealHands();
  }
  EXPECT_EQ(bob.match->GetPlayerId(), 1);
  EXPECT_EQ(ann.match->GetPlayerId(), 0);

  const int columns[] = {3, 2, 4, 1, 5, 0, 6, 3, 2, 4, 6, 1};
  int moves = 0;
  for (; moves < 40; ++moves) {
    if (!BothWaitForMove(60000)) break;
    int side = ann.match->GetCurrentSide();
    ASSERT_EQ(side, bob.match->GetCurrentSide()) << "move " << moves;
    TSide& mover = side == 0 ? ann : bob;
    str move = str::Format("@MOVE %d,%d", columns[moves % 12], (moves * 3 + side) % kHandSlots);
    mover.socket->SendGameMessage(move);
    int before = delivered;
    // The other program's copy and the mover's local echo.
    ASSERT_TRUE(Poll([&] {
      Deliver();
      return delivered >= before + 2;
    })) << "move " << moves;
    // Each program settles the move in its own time.
    for (int t = 0; t < 60000 && (ann.match->GetCurrentSide() == side || bob.match->GetCurrentSide() == side) &&
                    !ann.match->IsBusy() && !bob.match->IsBusy();
         t += 10)
      Step(10);
    // Compared at rest: the next turn's fire test may already burn in one.
    BothWaitForMove(60000);
    ASSERT_EQ(Board(ann.match), Board(bob.match)) << "after move " << moves << ": " << move.c_str();
    ASSERT_EQ(ann.match->GetSideScore(0), bob.match->GetSideScore(0)) << "after move " << moves;
    ASSERT_EQ(ann.match->GetSideScore(1), bob.match->GetSideScore(1)) << "after move " << moves;
    if (ann.match->IsBusy() || bob.match->IsBusy()) break;
  }
  EXPECT_GE(moves, 20);
  EXPECT_EQ(ann.match->IsBusy(), bob.match->IsBusy());
  EXPECT_EQ(ann.match->GetWinner(), bob.match->GetWinner());
  // Lines were scored on the way: the comparison saw more than empty play.
  EXPECT_GT(ann.match->GetSideScore(0) + ann.match->GetSideScore(1), 0);
}

}  // namespace
