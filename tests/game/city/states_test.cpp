// The state machine on the game clock: the start of a match, a whole turn,
// the timings of the waiting states, pausing, held exits, help pauses, the
// full board and the time-out.
#include "support/city_fixture.h"

using namespace citytest;

namespace {

class CityStates : public CityFixture {
 protected:
  // A single-player match of lot 0 set up and dealt, waiting for a move.
  void StartToMove() {
    NewMatch(0, 0);
    Advance(60);
    ASSERT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
    DealPlain();
    ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
  }
};

TEST_F(CityStates, TheStartGoesThroughItsStatesWithTheirTimes) {
  NewMatch(0, 0);
  Advance(40);
  ASSERT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 5000));
  int ready = EnteredAt(TMetroGame::eStateStarting);
  int intro = EnteredAt(TMetroGame::eStateLotIntro);
  int fade = EnteredAt(TMetroGame::eStateIntroFade);
  int move = EnteredAt(TMetroGame::eStateWaitingForMove);
  ASSERT_GT(ready, 0);
  // State 4 steps every 50 ms; state 5 brings the next step 16 ms on; the
  // fade lasts 1500 ms in 16 ms steps.
  EXPECT_EQ(intro - ready, 50);
  EXPECT_EQ(fade - intro, 16);
  EXPECT_GE(move - fade, 1500);
  EXPECT_LE(move - fade, 1500 + 2 * 16);
  // A single-player match sent itself "@START": side 0 is on turn.
  EXPECT_TRUE(match->IsStartReceived());
  EXPECT_EQ(match->GetCurrentSide(), 0);
  EXPECT_TRUE(match->CanMoveNow());
}

TEST_F(CityStates, AWholeTurnReachesEveryStateOfAPlainMoveAndPassesTheTurn) {
  StartToMove();
  size_t from = mStates.size();
  match->DoMsg(str("@MOVE 3,1,0,"), -1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateNewTurn, 5000) || RunTo(TMetroGame::eStateWaitingForMove, 5000));
  // 15 (landing wait) may be skipped: the drop's delayed state change sets
  // 16 as soon as the checker settles, which can come while 14 still waits.
  for (int s : {TMetroGame::eStateDropAnimation, TMetroGame::eStateFalling, TMetroGame::eStateLanding,
                TMetroGame::eStateLanded, TMetroGame::eStateShiftTest,
                TMetroGame::eStateHeliumTest, TMetroGame::eStateLandedPlain, TMetroGame::eStateCollapseTest,
                TMetroGame::eStateBattleTest, TMetroGame::eStateNoBattle, TMetroGame::eStateTurnOver})
    EXPECT_GT(EnteredAt(s, from), 0) << "state " << s;
  // The flight waits for the drop 20 ms; the drop settles in 100 ms.
  EXPECT_GE(EnteredAt(TMetroGame::eStateFalling, from) - EnteredAt(TMetroGame::eStateDropAnimation, from), 20);
  EXPECT_GE(EnteredAt(TMetroGame::eStateLanded, from) - EnteredAt(TMetroGame::eStateFalling, from), 100);
  // The checker of slot 1 fell in column 3 and the slot was refilled or
  // left empty with a log line; the turn passed to the computer.
  TCheckerPtr c = match->GetBoard().GetChecker(3, 5);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetColor(), 0);
  EXPECT_EQ(match->GetCurrentSide(), 1);
  EXPECT_TRUE(Logged("@MOVE NOTICED by 0"));
}

TEST_F(CityStates, AMoveIntoAFullColumnGoesToTheNextThatTakesIt) {
  StartToMove();
  TBoard& b = match->GetBoard();
  for (int y = 0; y < b.GetHeight(); ++y) b.PlaceChecker(6, y, TCheckerPtr(new TChecker(1)), false, 0);
  match->DoMsg(str("@MOVE 6,0"), -1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateTurnOver, 5000));
  // Column 6 was full: the search wrapped to column 0, whose bottom holds
  // the lot's initial checker.
  ASSERT_TRUE(b.GetChecker(0, 4));
  EXPECT_EQ(b.GetChecker(0, 4)->GetColor(), 0);
}

TEST_F(CityStates, WhenNoColumnTakesTheCheckerTheTurnEndsAndTheBoardIsCleared) {
  StartToMove();
  TBoard& b = match->GetBoard();
  for (int x = 0; x < b.GetWidth(); ++x)
    for (int y = 0; y < b.GetHeight(); ++y)
      if (!b.GetChecker(x, y)) b.PlaceChecker(x, y, TCheckerPtr(new TChecker(1)), false, 0);
  match->DoMsg(str("@MOVE 2"), -1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateTurnOver, 2000));
  EXPECT_TRUE(Logged("the turn ends"));
  // The "filledboard" message first, then every checker but blocks goes.
  Advance(50);
  ASSERT_NE(match->GetMessage(), nullptr);
  EXPECT_TRUE(match->IsBoardFullShown());
  Advance(60);
  EXPECT_FALSE(match->IsBoardFull());
  int left = 0;
  for (int x = 0; x < b.GetWidth(); ++x)
    for (int y = 0; y < b.GetHeight(); ++y)
      if (b.GetChecker(x, y)) {
        ++left;
        EXPECT_EQ(b.GetChecker(x, y)->GetColor(), 3);
      }
  EXPECT_EQ(left, 1);
}

TEST_F(CityStates, AStateChangeWhilePausedTakesEffectOnResume) {
  StartToMove();
  match->PauseGame(true);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStatePaused);
  EXPECT_TRUE(info->IsPaused());
  match->SetState(TMetroGame::eStateNewTurn);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStatePaused);
  match->PauseGame(false);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateNewTurn);
  EXPECT_FALSE(info->IsPaused());
}

TEST_F(CityStates, AnExitDuringLoadingIsHeldUntilTheMatchStarts) {
  NewMatch(0, 0);
  Advance(40);
  match->DoMsg(str("@EXIT"), -1);
  EXPECT_TRUE(match->IsExitRequested());
  EXPECT_TRUE(Logged("TRACE:TMetroGame::DoMsg game/metrogame, 783"));
  DealPlain();
  ASSERT_TRUE(RunTo(TMetroGame::eStateLotIntro, 2000));
  Advance(60);
  EXPECT_FALSE(match->IsExitRequested());
  EXPECT_TRUE(Logged("Sending mExitRequested @EXIT"));
}

TEST_F(CityStates, AQueuedScriptPausesTheStateAndTheMatchResumesIt) {
  StartToMove();
  // The help text stays open for a while: the match waits in state 40.
  TWindow* help = new TWindow();
  help->SetName(str("helptext"));
  wm->GetRoot()->AddChild(help, false);
  match->SetDelayedScriptForTest(str("gHelpShown = 1"), uint32_t(match->GetClockTime()));
  Advance(100);
  EXPECT_EQ(script->GetGlobalNumber("gHelpShown"), 1.0);
  EXPECT_EQ(match->GetScriptDue(), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateHelpPause);
  wm->GetRoot()->RemoveChild(help);
  wm->DeleteWindow(help);
  Advance(40);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForMove);
}

TEST_F(CityStates, AMatchThatNeverBecomesReadyTimesOutAfterThirtyOneWaits) {
  NewMatch(0, 0, "single", false);
  Advance(40);
  ASSERT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  Advance(31 * 500 + 600, 10);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateTimedOut);
  EXPECT_EQ(match->GetRetryCount(), 31);
}

TEST_F(CityStates, AnOnlineMatchWithoutAConnectionTimesOutAtOnce) {
  NewMatch(0, 0, "multi");
  Advance(40);
  match->DoMsg(str("@START"), -1);
  Advance(600, 10);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateTimedOut);
}

TEST_F(CityStates, LostHandsSendTheMatchBackToDeal) {
  StartToMove();
  match->ClearHandsForTest();
  // The step that found state 9 set the next one 50 ms on.
  Advance(55);
  EXPECT_EQ(match->GetMatchState(), TMetroGame::eStateWaitingForGame);
  EXPECT_TRUE(Logged("ERROR: Found NO checkers dealt in eStateWaitingForMove"));
}

}  // namespace

namespace {

// North conveyors under free cells lift a checker that falls straight back:
// the board never settles by itself.
const char* kLiftCampaign =
    "<MetroSpec cities=\"1\"><City_00 lots=\"1\"><Lot_00 bldgType=\"1\" victory=\"30000\">"
    "<Board width=\"7\" height=\"6\" map_00=\"0000000\" map_01=\"0000000\" map_02=\"0000000\" map_03=\"0008000\" map_04=\"0008000\" map_05=\"0008000\"/>"
    "<UserHand NormalChecker=\"20\"/><AIHand NormalChecker=\"20\"/></Lot_00></City_00></MetroSpec>";

class CityLift : public CityStates {
 protected:
  void SetUp() override {
    CityStates::SetUp();
    lift = NewTestCampaign(kLiftCampaign);
    TMetroGame::SetCampaign(lift);
  }
  void TearDown() override {
    delete match;
    match = nullptr;
    TMetroGame::SetCampaign(campaign);
    DeleteTestCampaign(lift);
    CityStates::TearDown();
  }
  TMetroSpec* lift = nullptr;
};

TEST_F(CityLift, AConveyorAndTheFallThatUndoEachOtherEndTheTurnAfterAFewRounds) {
  StartToMove();
  match->DoMsg(str("@MOVE 3,0"), -1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateTurnOver, 60000));
  EXPECT_TRUE(Logged("The conveyors and the fall undo each other"));
  EXPECT_EQ(match->GetSettleRounds(), TMetroGame::kMaxSettleRounds + 1);
  // The checker stays in the column; the next move starts counting afresh.
  int found = 0;
  for (int y = 0; y < 6; ++y) found += match->GetBoard().GetChecker(3, y) ? 1 : 0;
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateWaitingForMove, 10000));
  match->DoMsg(str("@MOVE 0,0"), -1);
  ASSERT_TRUE(RunTo(TMetroGame::eStateFalling, 10000));
  EXPECT_EQ(match->GetSettleRounds(), 0);
}

}  // namespace
