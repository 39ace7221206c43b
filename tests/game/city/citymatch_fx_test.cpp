// The effects, map actions and scoring through the city match's own
// members, on a match with a board and a checker script of its own.
#include <gtest/gtest.h>

#include "game/city/cityanim.h"
#include "game/city/citymatch.h"
#include "fx_fixture.h"
#include "engine/script/script.h"

namespace fxtest {
namespace {

// Runs the city match's own rules without a window or a loaded level: the constructor builds a 7
// by 6 board and a checker script with small scoring tables, and the tests place checkers and call
// the match's steps directly. Nothing advances by itself, so a test that needs time to pass moves
// the fake clock and runs the checker task list by hand. The fixture creates a new match for each
// test and deletes it before the base fixture is torn down.
class TTestMatch : public TMetroGame {
 public:
  TTestMatch() {
    mBoard.Resize(7, 6);
    mBoard.SetGame(this);
    mBoardLayout.mX = 100, mBoardLayout.mY = 50;
    mBoardLayout.mXSpacing = mBoardLayout.mYSpacing = 70;
    mCheckerScript = new TScript();
    mCheckerScript->DoLuaString(checkertest::kDefinitions);
    mCheckerScript->DoLuaString(kFxDefinitions);
    mCheckerScript->DoLuaString("Scoring = { [2] = 100, [3] = 300, fire = 500 }\nVNScoring = { 1000, 2000 }\n");
    mScoring = mCheckerScript->GetGlobalTable("Scoring");
    mLongRunScoring = mCheckerScript->GetGlobalTable("VNScoring");
    mActive = true;
  }
  // The window pointer goes first, since it may hold the address of a plain int that must not be
  // used as a window. Tasks, effects, sprites and checkers are dropped while the match still
  // exists, and the table pointers are nulled after deletion so that none is left dangling.
  ~TTestMatch() override {
    mGameWindow = nullptr;
    GetCheckerTaskList()->DeleteAll();
    GetEffectTable()->clear();
    SetCheckerInPlayForTest(TCheckerPtr());
    mSprites.Clear();
    mBoard.Resize(0, 0);
    delete mScoring;
    delete mLongRunScoring;
    mScoring = mLongRunScoring = nullptr;
  }
  // Bonuses are paid only where they can be shown; the window itself is
  // never used by the payment.
  void PretendWindow(bool on) { mGameWindow = on ? reinterpret_cast<TWindow*>(&mWindowStandIn) : nullptr; }
  int mWindowStandIn = 0;
  // Changes the live Lua table, so the match sees the new value through the table it already
  // holds. The key is written as a field name, which suits "chacha" but not a number such as 2.
  void Scoring(const char* key, int value) {
    mCheckerScript->DoLuaString(str::Format("Scoring.%s = %d", key, value));
  }
  TCheckerPtr Put(int x, int y, int color, const char* def, int mode = TBoard::kPlaceOld) {
    TCheckerPtr c(new TChecker(color, str(def), this));
    mBoard.PlaceChecker(x, y, c, false, mode);
    return c;
  }
};

class MatchFxTest : public checkertest::CheckerTest {
 protected:
  void SetUp() override {
    CheckerTest::SetUp();
    match = new TTestMatch;
  }
  void TearDown() override {
    delete match;
    CheckerTest::TearDown();
  }
  TTestMatch* match = nullptr;
};

TEST_F(MatchFxTest, FireBurnsAndItsAnimationIsWatched) {
  match->SetCurrentSide(0);
  match->Put(2, 4, eBlack, "FireChecker");
  match->Put(2, 5, eRed, "NormalChecker");
  EXPECT_TRUE(match->FireTest());
  EXPECT_TRUE(match->GetFireFlag());
  // The burnt red checker is gone and its cell now holds a black one.
  EXPECT_EQ(eBlack, match->GetBoard().GetChecker(2, 5)->GetColor());
  EXPECT_EQ(1, match->GetDestroyed());
  EXPECT_EQ(1u, match->GetFlyingSpriteCount(0));
  EXPECT_EQ(1, match->GetAnimatingCount());
  EXPECT_FALSE(match->FireTest());  // once per turn
  // Whether the burn animation calls back or not, the count comes down.
  for (int t = 0; t < kEffectCallbackTimeoutMs + 200; t += 20) {
    host::AdvanceFakeTime(20);
    match->GetCheckerTaskList()->Run(kPassUpdate);
  }
  EXPECT_EQ(0, match->GetAnimatingCount());
}

TEST_F(MatchFxTest, HeliumAndRowShiftThroughTheMatch) {
  match->Put(0, 4, eRed, "NormalChecker");
  TCheckerPtr light = match->Put(0, 5, eBlack, "HeliumChecker");
  EXPECT_TRUE(match->LiftHelium());
  // Row 5 is the bottom row: the helium checker has changed places with the red one above it.
  EXPECT_EQ(light, match->GetBoard().GetChecker(0, 4));
  TCheckerPtr shift = match->Put(3, 5, eBlack, "ShiftRightTest", TBoard::kPlacePlayed);
  match->SetCheckerInPlayForTest(shift);
  // Row 5 moves one column to the right, taking the played checker from column 3 to 4 and the red
  // one from 0 to 1.
  match->ShiftChecker(5, 1);
  EXPECT_EQ(shift, match->GetBoard().GetChecker(4, 5));
  EXPECT_EQ(eRed, match->GetBoard().GetChecker(1, 5)->GetColor());  // the red one moved right
}

TEST_F(MatchFxTest, BombStepsThroughTheMatchStates) {
  match->Put(3, 4, eRed, "NormalChecker");
  match->Put(4, 5, eRed, "NormalChecker");
  TCheckerPtr bomb = match->Put(3, 5, eBlack, "BombTest", TBoard::kPlacePlayed);
  match->SetCheckerInPlayForTest(bomb);
  match->RunMapActions();
  EXPECT_EQ(TMetroGame::eStateActiveAnims, match->GetMatchState());
  // The bomb works in two steps: the map actions only lead to the animation state, and after this
  // call the neighbours above and to the right are gone while the bomb keeps its cell.
  match->RunActiveAnims();
  EXPECT_EQ(TMetroGame::eStateShiftTest, match->GetMatchState());
  EXPECT_FALSE(match->GetBoard().GetChecker(3, 4));
  EXPECT_FALSE(match->GetBoard().GetChecker(4, 5));
  EXPECT_EQ(bomb, match->GetBoard().GetChecker(3, 5));
}

TEST_F(MatchFxTest, ScoresWinnerAndSkillBonus) {
  struct Case { int victory, loser, winnerScore; };
  for (Case c : {Case{40000, 12000, 40500}, Case{49, 10, 60}, Case{1, 0, 1}}) {
    match->ResetGame();
    // The target is set after each reset and before any points, because the scores added next are
    // measured against it.
    match->SetVictoryForTest(c.victory);
    match->SetPlayerId(0);
    match->AddScore(1, c.loser);
    match->AddScore(0, c.winnerScore);
    EXPECT_EQ(0, match->GetWinner());
    match->AwardSkillBonus();
    EXPECT_EQ(TMetroGame::eStateSkillBonus, match->GetMatchState());
    EXPECT_EQ(c.victory - c.loser, match->GetSkillBonusTotal());
    // The whole bonus is already in the side's score before the countdown starts: 40500 + 40000 -
    // 12000 = 68500. The steps below only bring the counted total up to the same 28000.
    EXPECT_EQ(c.winnerScore + c.victory - c.loser, match->GetSideScore(0));
    int steps = 0;
    // The limit of 200 steps turns a countdown that never ends into a failed test instead of a
    // hang.
    while (match->GetMatchState() == TMetroGame::eStateSkillBonus && steps < 200) {
      match->FinishSkillBonus();
      ++steps;
    }
    EXPECT_EQ(TMetroGame::eStateGameOver, match->GetMatchState()) << c.victory;
    EXPECT_EQ(c.victory - c.loser, match->GetScoreAdderTotal("skillbonus"));
  }
  EXPECT_EQ(100, match->GetRunScore(2));
  EXPECT_EQ(1000 + 2000 + 2000 + 2000, match->GetRunScore(4));
}

TEST_F(MatchFxTest, SpecialBonusesGoToTheRightSide) {
  match->ResetGame();
  // Set far above the points paid here, so no payment reaches the target.
  match->SetVictoryForTest(100000);
  match->SetPlayerId(0);
  match->SetCurrentSide(1);
  TVec2 at{100, 100};
  // No window: nothing is paid.
  match->AwardSpecialCheckerBonus("fire", at);
  EXPECT_EQ(0, match->GetSideScore(1));
  match->PretendWindow(true);
  // Fire pays the side to move, whatever the checker in play.
  match->SetCheckerInPlayForTest(match->Put(0, 5, eBlack, "NormalChecker"));
  match->AwardSpecialCheckerBonus("fire", at);
  EXPECT_EQ(500, match->GetSideScore(1));
  // Side 1 received the 500, but the local player is side 0, and the bonus total stays at 0.
  EXPECT_EQ(0, match->GetScoreAdderTotal("specialcheckerbonus"));
  // Other kinds pay the checker in play's colour; a kind worth 0 pays nothing.
  match->Scoring("chacha", 250);
  match->AwardSpecialCheckerBonus("chacha", at);
  // A kind with no entry in the table is worth 0, so the score stays at 250.
  match->AwardSpecialCheckerBonus("unknown", at);
  EXPECT_EQ(250, match->GetSideScore(0));
  EXPECT_EQ(250, match->GetScoreAdderTotal("specialcheckerbonus"));
}

TEST_F(MatchFxTest, ShownScoreFollowsTheLocalSide) {
  match->ResetGame();
  match->SetVictoryForTest(100000);
  match->SetPlayerId(1);
  match->AddScore(1, 100);
  match->AddScore(0, 5000);
  // Going from 0 to 100 takes the shown score 31 steps; the loop allows 40 ms for each and one
  // step to spare. The other side's 5000 must not show.
  for (int t = 0; t < 31 * 40 + 40; t += 20) {
    host::AdvanceFakeTime(20);
    match->GetCheckerTaskList()->Run(kPassUpdate);
  }
  EXPECT_EQ(100, match->GetScore());
}

}  // namespace
}  // namespace fxtest
