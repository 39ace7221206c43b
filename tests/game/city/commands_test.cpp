// The city match's commands: the checks of a move's column, hand slot and
// flash index, the handshake of restarts and flash drops, pauses, exits and
// the end-of-match drop.
#include "support/city_fixture.h"

using namespace citytest;

namespace {

class CityCommands : public CityFixture {
 protected:
  void SetUp() override {
    CityFixture::SetUp();
    NewMatch(0, 0);
    Advance(60);
    DealPlain();
    ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
  }
};

TEST_F(CityCommands, MovesAreTakenOnlyWithAColumnSlotAndFlashIndexInRange) {
  struct Case {
    const char* text;
    bool taken;
    int column, slot;
  } cases[] = {
      {"@MOVE 3,2,0,", true, 3, 2},
      {"@MOVE 4", true, 4, 0},
      {"@MOVE 6,3", true, 6, 3},
      {"@MOVE 0,1,2,bomb", true, 0, 1},
      {"@MOVE 7", false, 0, 0},
      {"@MOVE -1,0", false, 0, 0},
      {"@MOVE 3,4", false, 0, 0},
      {"@MOVE 3,-1", false, 0, 0},
      {"@MOVE 3,1,x,", false, 0, 0},
      {"@MOVE 3,1,99999,", false, 0, 0},
      {"@MOVE", false, 0, 0},
      {"@MOVE 2147483648", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    match->SetSelectedSlotForTest(0);
    match->DoMsg(str(c.text), -1);
    EXPECT_EQ(match->IsMovePending(), c.taken);
    if (c.taken) {
      EXPECT_EQ(match->GetSelectedSlot(), c.slot);
      EXPECT_EQ(match->GetPendingMove(), c.column);
    }
    // Taken moves are left unplayed: the next case starts clean.
    match->SetMovePendingForTest(false);
  }
}

TEST_F(CityCommands, ARestartNeedsBothRequestsAndClearsThem) {
  match->SetOwnNumberForTest(0);
  match->DoMsg(str("@QRESTART"), 0);
  EXPECT_TRUE(match->IsRestartRequested(1));
  EXPECT_FALSE(match->IsRestartRequested(0));
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForMove);
  match->DoMsg(str("@QRESTART"), 1);
  // Both asked: one restart, which clears both and deals again.
  EXPECT_FALSE(match->IsRestartRequested(0));
  EXPECT_FALSE(match->IsRestartRequested(1));
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  // The Restart and Play again buttons send "@RESTART": the peer's
  // restarts this side as well.
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
  match->DoMsg(str("@RESTART"), 1);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  // A local request is a misuse: logged, and counted as the other side's.
  match->DoMsg(str("@QRESTART"), -1);
  EXPECT_TRUE(Logged("from!=-1"));
  EXPECT_TRUE(match->IsRestartRequested(0));
}

TEST_F(CityCommands, ARestartInTheEndDropReturnsToDealing) {
  match->SetState(TMetroGame::eStateDropAnimation);
  match->DoMsg(str("@RESTART"), -1);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  EXPECT_EQ(match->GetWinner(), -1);
  EXPECT_EQ(script->GetGlobalNumber("kGameClosed"), 0.0);
}

// A restart while a fire burns (the old round's burn still owed its
// second landing) leaves nothing of it: the new round's first landing
// passes the turn.
TEST_F(CityCommands, ARestartDuringABurnForgetsTheBurn) {
  match->SetFirePendingForTest(true);
  match->DoMsg(str("@RESTART"), 1);
  EXPECT_FALSE(match->IsFirePending());
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
}

TEST_F(CityCommands, AFlashDropOnlyOnTheOtherSidesTurn) {
  match->SetCheckerInPlayForTest(match->GetHandSlot(1, 0));
  match->SetPendingMoveForTest(3);
  // The local side is on turn: nothing drops.
  match->DoMsg(str("@DOFLASH"), -1);
  EXPECT_FALSE(match->GetBoard().GetChecker(3, 5));
  EXPECT_TRUE(Logged("@DOFLASH ignored"));
  match->SetCurrentSide(1);
  match->DoMsg(str("@DOFLASH"), -1);
  ASSERT_TRUE(match->GetBoard().GetChecker(3, 5));
  EXPECT_EQ(match->GetBoard().GetChecker(3, 5)->GetColor(), 1);
  // A last move off the board gives no drop.
  match->SetPendingMoveForTest(40);
  match->DoMsg(str("@DOFLASH"), -1);
  EXPECT_EQ(match->GetBoard().GetChecker(3, 4), TCheckerPtr());
}

TEST_F(CityCommands, OnlyTheOwnPauseCountsOnline) {
  delete match;
  match = nullptr;
  NewMatch(0, 0, "multi");
  Advance(60);
  match->SetOwnNumberForTest(1);
  match->DoMsg(str("@PAUSE"), 0);
  EXPECT_FALSE(info->IsPaused());
  match->DoMsg(str("@PAUSE"), 1);
  EXPECT_TRUE(info->IsPaused());
}

TEST_F(CityCommands, TheDropKnocksOffAllButBlocksAndNoneCheckers) {
  TBoard& b = match->GetBoard();
  b.PlaceChecker(4, 5, TCheckerPtr(new TChecker(0, str("NormalChecker"), match)), false, 0);
  b.PlaceChecker(5, 5, TCheckerPtr(new TChecker(4)), false, 3);
  match->DoMsg(str("@DROP"), -1);
  EXPECT_FALSE(b.GetChecker(4, 5));
  EXPECT_FALSE(b.GetChecker(0, 5));
  EXPECT_TRUE(b.GetChecker(2, 5));  // the lot's block
  EXPECT_TRUE(b.GetChecker(5, 5));  // "none"
  EXPECT_EQ(match->GetVictoryCheckers().size(), 2u);
  EXPECT_TRUE(Logged("@DROP Game state 9"));
}

TEST_F(CityCommands, TheMoveTextCarriesColumnDialerAndNoFlash) {
  match->SetSelectedSlotForTest(2);
  EXPECT_EQ(std::string(match->FormatMove(3).c_str()), "3,2,0,");
}

TEST_F(CityCommands, TheOtherPlayersNameIsTakenOnlineOnly) {
  match->SetOwnNumberForTest(0);
  match->DoMsg(str("@PLRNAME=Bea"), 1);
  EXPECT_EQ(std::string(match->GetOpponentName().c_str()), "Bea");
  match->DoMsg(str("@PLRNAME=Me"), 0);
  EXPECT_EQ(std::string(match->GetOpponentName().c_str()), "Bea");
}

}  // namespace
