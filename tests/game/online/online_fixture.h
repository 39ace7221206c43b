// A city match and the registry's online clients against the loopback game
// server, with a scripted peer on the other side: the registry, window
// manager and match run on the city tests' fake clock, the network on real
// sockets.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "support/city_fixture.h"
#include "host/sock/backend.h"
#include "game/online/mpchatclient.h"
#include "engine/net/mpdispatch.h"
#include "game/online/mpgameclient.h"
#include "engine/net/mpgamesocket.h"
#include "tools/skvlobbyd/game_server.h"
#include "support/scripted_peer.h"

namespace nettest {

class OnlineFixture : public citytest::CityFixture {
 protected:
  void SetUp() override {
    host::sock::InstallBackend(host::sock::MakePosixBackend());
    citytest::CityFixture::SetUp();
    info->SetMode("multi");
    dispatch = info->GetDispatch();
    client = info->GetGameClient();
    chat = info->GetChatClient();
  }
  void TearDown() override {
    // The registry's list holds the match the client made; the fixture
    // deletes it.
    if (!match && client && client->GetGame()) match = dynamic_cast<TMetroGame*>(client->GetGame());
    citytest::CityFixture::TearDown();
    host::sock::InstallBackend(nullptr);
  }

  SMPGame Target(const char* guid) {
    SMPGame g;
    g.host = "127.0.0.1";
    g.port = server.PortText().c_str();
    g.guid = guid;
    g.name = "test game";
    g.playerCount = 1;
    g.maxPlayers = 2;
    return g;
  }

  // The loop: the dispatch's poll and the peer's reads on real time, the
  // match's lists on the fake clock, until done or 5 s of real time.
  bool PumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      Pump(10);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void Pump(int fakeMs) {
    dispatch->Update();
    // A match the client let go is closed: its own list deletes it.
    if (match && client->GetGame() != match) match = nullptr;
    peer.Poll();
    TEvent idle;
    idle.mType = kEventIdle;
    wm->HandleEvent(idle);
    Advance(fakeMs);
  }

  // The client joins the game the peer stands in as the joiner ("game").
  void JoinPeersGame(const char* guid = "g1") {
    ASSERT_TRUE(peer.Join(server.Port(), "mallory", guid));
    ASSERT_EQ(1, peer.Id());
    client->OnGameMessage("%TYPE%=game", 11, -1);
    SMPGame g = Target(guid);
    client->OnGames(&g, 1);
    ASSERT_TRUE(PumpUntil([&] { return client->GetPlayerId() == 2 && client->GetPeerId() == 1; }));
  }

  // The peer, as the host, describes and seeds the match and accepts.
  void PeerStartsMatch() {
    peer.SendGame("@GAMEDESC=0,0");
    peer.SendGame("#R1:777");
    peer.SendGame("%ACCEPT%");
    ASSERT_TRUE(PumpUntil([&] { return client->GetGame() != nullptr; }));
    match = dynamic_cast<TMetroGame*>(client->GetGame());
    ASSERT_NE(match, nullptr);
    // The match's screen is made of plain windows here, as in the city tests.
    GivePlainWindows();
  }

  // The fixture's usual start: the peer's game joined, its match begun and
  // waiting for the first move of either side.
  void StartMatchWithPeer() {
    JoinPeersGame();
    if (HasFatalFailure()) return;
    PeerStartsMatch();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return WaitingFor(0) || WaitingFor(1); }, 8000));
  }

  bool PeerGot(const std::string& text) {
    for (const std::string& t : peer.GameTexts())
      if (t == text) return true;
    return false;
  }

  int PeerSide() { return 1 - (match->GetPlayerId() & 1); }
  bool WaitingFor(int side) {
    return match->GetMatchState() == TMetroGame::eStateWaitingForMove && (match->GetCurrentSide() & 1) == side &&
           !match->IsMovePending();
  }
  int Checkers() {
    TBoard& b = match->GetBoard();
    int n = 0;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        if (b.GetChecker(x, y)) ++n;
    return n;
  }

  loopback::TGameServer server;
  loopback::TScriptedPeer peer;
  TMPDispatch* dispatch = nullptr;
  TMPGameClient* client = nullptr;
  TMPChatClient* chat = nullptr;
};

}  // namespace nettest
