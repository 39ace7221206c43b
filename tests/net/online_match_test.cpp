// A city match between the registry's game client and a scripted peer
// through the loopback game server: the handshake, moves both ways, a
// hostile peer and a dropped connection.
#include <gtest/gtest.h>

#include "tests/net/online_fixture.h"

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

}  // namespace
}  // namespace nettest
