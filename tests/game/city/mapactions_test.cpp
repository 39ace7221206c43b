// Map actions through their two steps, checked on the board after the
// steps and the drill animation's call-backs.
#include <gtest/gtest.h>

#include <algorithm>

#include "fx_fixture.h"

namespace fxtest {
namespace {

// Runs the usual order for a played checker: RunMapActions starts the effects and sets the wait,
// then RunActiveAnims changes the board. The variables step and drill carry the progress from call
// to call, and host->inPlay names the checker that acts.
TEST_F(FxTest, BombRemovesItsPatternButNotRocksAndShakesThem) {
  // The bomb at (1, 4): its pattern reaches past the left edge and the
  // bottom row; a rock on its right and one above, a hole below-left.
  Put(0, 3, eRed, "NormalChecker");
  Put(1, 3, eBlockColor, "RockBlock");
  Put(2, 3, eRed, "NormalChecker");
  Put(0, 4, eRed, "NormalChecker");
  Put(2, 4, eBlockColor, "RockBlock");
  Hole(0, 5);
  Put(1, 5, eRed, "NormalChecker");
  Put(2, 5, eBlack, "NormalChecker");
  Put(3, 5, eRed, "NormalChecker");
  TCheckerPtr bomb = Put(1, 4, eBlack, "BombTest", TBoard::kPlacePlayed);
  host->inPlay = bomb;
  int step = 0;
  bool drill = false;
  RunMapActions(*host, step, drill);
  EXPECT_EQ(kFxStateActiveAnims, host->State());
  EXPECT_EQ(300, host->steps.back());
  EXPECT_EQ(7, std::count(host->calls.begin(), host->calls.end(), std::string("effect fx/qrx_checkeractivate.lua")));
  RunActiveAnims(*host, drill);
  EXPECT_EQ(kFxStateShiftTest, host->State());
  // In the row texts a dot is an empty cell, k a block, o a hole, and b and r are the two colours.
  EXPECT_EQ(".k.", Row(3).substr(0, 3));
  EXPECT_EQ(".bk", Row(4).substr(0, 3));  // the bomb itself stays without "self"
  // The red checker at x 3 lies outside the pattern and survives, and the hole at x 0 is left as
  // it was.
  EXPECT_EQ("o..r", Row(5).substr(0, 4));
  // Five checkers vanish and each pays a bonus, the bomb's own colour at (2, 5) included; the
  // destroyed count further down is one lower because it leaves that one out.
  EXPECT_EQ(5u, game->bonuses.size());
  EXPECT_EQ(Bonus("bomb", 0, 3), game->bonuses[0]);
  // Rocks right and above shake toward the bomb.
  TVec2 right = Board().CellToScreen(2, 4), up = Board().CellToScreen(1, 3);
  // Each entry is the rock's screen position and the direction of its shake. With y growing
  // downwards, 0,1 moves the upper rock down to the bomb and -1,0 moves the right one to the left.
  EXPECT_EQ((std::vector<std::string>{std::to_string(int(right.x)) + "," + std::to_string(int(right.y)) + ":-1,0",
                                      std::to_string(int(up.x)) + "," + std::to_string(int(up.y)) + ":0,1"}),
            host->stones);
  // Four red checkers of the other side count as destroyed; the own black one not.
  EXPECT_EQ(4u, game->destroyed.size());
}

TEST_F(FxTest, SelfFlagActsOnTheBombsOwnCell) {
  Put(3, 5, eRed, "NormalChecker");
  TCheckerPtr bomb = Put(4, 5, eBlack, "SelfBomb");
  host->inPlay = bomb;
  // Calling the action directly skips the waits and states of the two-step run; the neighbour and
  // the bomb itself are both gone at once.
  ApplyBoardAction(*host, "destroy");
  EXPECT_EQ(".......", Row(5));
}

TEST_F(FxTest, FlipChangesColoursButNotBlocks) {
  TCheckerPtr left = Put(2, 5, eRed, "NormalChecker");
  Put(4, 5, eBlockColor, "RockBlock");
  TCheckerPtr flip = Put(3, 5, eBlack, "FlipTest", TBoard::kPlacePlayed);
  host->inPlay = flip;
  int step = 0;
  bool drill = false;
  RunMapActions(*host, step, drill);
  RunActiveAnims(*host, drill);
  EXPECT_EQ("..bbk..", Row(5));
  // The flipped checker ends with place state 2, the same value a checker moved by a row shift has
  // in the test further down.
  EXPECT_EQ(2, left->GetPlaceState());
  EXPECT_EQ((std::vector<std::string>{Bonus("colorflip", 2, 5)}), game->bonuses);
  // A flip is refused, with no change asked of the caller, for a block, for an empty cell and for
  // a position off the board.
  EXPECT_FALSE(FlipColorAt(*host, 4, 5));
  EXPECT_FALSE(FlipColorAt(*host, 0, 0));
  EXPECT_FALSE(FlipColorAt(*host, -3, 99));
  // A checker that showed its side's logo takes the other side's look.
  left->SetImage("checkers/red_logo");
  // The first flip made this checker black, so the second turns it red again.
  EXPECT_TRUE(FlipColorAt(*host, 2, 5));
  EXPECT_EQ(eRed, left->GetColor());
  EXPECT_EQ(std::string::npos, std::string(left->GetImage().c_str()).find("_logo"));
}

// Follows the drill through its full order: RunMapActions starts the animation, ToAnimState2
// answers its first call-back, RunActiveAnims removes the checker below, and RestoreDrill puts the
// drill in its place. The flag set by the first call tells the later ones that a drill is under
// way.
TEST_F(FxTest, DrillBoresThroughAPlainCheckerAfterItsCallBacks) {
  Put(5, 5, eRed, "NormalChecker");
  Put(5, 4, eRed, "NormalChecker");
  TCheckerPtr drill = Put(5, 3, eRed, "DrillTest", TBoard::kPlacePlayed);
  host->inPlay = drill;
  int step = 0;
  bool active = false;
  RunMapActions(*host, step, active);
  EXPECT_TRUE(active);
  EXPECT_EQ(kFxStateDropAnimation, host->State());
  // The animation holds the match through this count until RestoreDrill takes it back to 0.
  EXPECT_EQ(1, game->GetAnimatingCount());
  int below = int(Board().CellToScreen(5, 4).y);
  // The last number of the call is the screen height of the cell below the drill, where the boring
  // ends.
  EXPECT_EQ("drill checkers/drill/red/drill-red.xml " + std::to_string(below), host->calls.back());
  ToAnimState2(*host);
  EXPECT_EQ(kFxStateActiveAnims, host->State());
  RunActiveAnims(*host, active);
  EXPECT_EQ(kFxStateDropAnimation, host->State());
  // The checker at y 4 is gone while the drill still stands at y 3. RestoreDrill then moves it
  // down one cell, and the checker at y 5 is not touched.
  EXPECT_EQ("...r.r", Column(5));
  RestoreDrill(*host, active);
  EXPECT_EQ(kFxStateShiftTest, host->State());
  EXPECT_EQ(0, game->GetAnimatingCount());
  EXPECT_EQ(drill, Board().GetChecker(5, 4));
  EXPECT_EQ("....rr", Column(5));
}

TEST_F(FxTest, DrillStaysWhereItCannotBore) {
  struct Case {
    const char* name;
    int y;
    void (*setup)(FxTest*);
    bool rock;
  };
  // The setup runs after the drill is placed. In the conveyor case a plain checker lies below,
  // which could otherwise be bored, so it is the south flag on the drill's own cell that stops it.
  const Case cases[] = {
      {"above a rock", 4, [](FxTest* t) { t->Put(1, 5, eBlockColor, "RockBlock"); }, true},
      {"bottom row", 5, [](FxTest*) {}, false},
      {"above a hole", 4, [](FxTest* t) { t->Hole(1, 5); }, false},
      {"in a south conveyor", 4,
       [](FxTest* t) {
         t->Put(1, 5, eRed, "NormalChecker");
         t->Board().GetCellFlags(1, 4) = kCellSouth;
       },
       false},
  };
  for (const Case& c : cases) {
    Board().Resize(7, 6);
    host->stones.clear();
    TCheckerPtr drill = Put(1, c.y, eBlack, "DrillTest");
    c.setup(this);
    std::string before = Column(1);
    host->inPlay = drill;
    int step = 0;
    // Starting from true proves that RunMapActions clears the flag. The later steps still run and
    // must leave the column alone when it is false.
    bool active = true;
    RunMapActions(*host, step, active);
    EXPECT_FALSE(active) << c.name;
    ToAnimState2(*host);
    RunActiveAnims(*host, active);
    RestoreDrill(*host, active);
    EXPECT_EQ(before, Column(1)) << c.name;
    EXPECT_EQ(drill, Board().GetChecker(1, c.y)) << c.name;
    EXPECT_EQ(c.rock ? 1u : 0u, host->stones.size()) << c.name;
    if (c.rock) {
      // The rock shakes upwards, toward the drill above it.
      EXPECT_EQ(":0,-1", host->stones[0].substr(host->stones[0].find(':'))) << c.name;
    }
  }
  EXPECT_EQ(0, game->GetAnimatingCount());
}

// The hole keeps its place and the other six cells turn one step left, the first going round to
// the end: b r o b r r b becomes r b o r r b b.
TEST_F(FxTest, RowShiftTurnsTheRowAroundItsHoles) {
  TCheckerPtr shift = Put(0, 5, eBlack, "ShiftLeftTest", TBoard::kPlacePlayed);
  Put(1, 5, eRed, "NormalChecker");
  Hole(2, 5);
  Put(3, 5, eBlack, "NormalChecker");
  Put(4, 5, eRed, "NormalChecker");
  Put(5, 5, eRed, "NormalChecker");
  Put(6, 5, eBlack, "NormalChecker");
  host->inPlay = shift;
  int step = 0;
  bool drill = false;
  float x0 = shift->GetTarget().x;
  RunMapActions(*host, step, drill);
  // The row is nudged 20 pixels to the left by the first call and back by the second, before any
  // checker changes its cell.
  EXPECT_FLOAT_EQ(x0 - 20, shift->GetTarget().x);
  EXPECT_TRUE(host->states.empty());  // the first nudge stays in its state
  RunMapActions(*host, step, drill);
  EXPECT_FLOAT_EQ(x0, shift->GetTarget().x);
  EXPECT_EQ(kFxStateActiveAnims, host->State());
  EXPECT_EQ((std::vector<int>{100, 200}), host->steps);
  RunActiveAnims(*host, drill);
  EXPECT_EQ(kFxStateAnimsDone, host->State());
  EXPECT_EQ("rborrbb", Row(5));
  EXPECT_EQ(shift, Board().GetChecker(6, 5));
  // Every moved checker pays but the one arriving in the last column.
  EXPECT_EQ(5u, game->bonuses.size());
  EXPECT_EQ(Bonus("chacha", 0, 5), game->bonuses[0]);
  // The played checker keeps place state 1 after its trip to the last column, while a checker it
  // pushed along has 2.
  EXPECT_EQ(1, shift->GetPlaceState());
  EXPECT_EQ(2, Board().GetChecker(0, 5)->GetPlaceState());
}

TEST_F(FxTest, RightShiftMovesTheLastCellToTheFirst) {
  Put(0, 5, eRed, "NormalChecker");
  TCheckerPtr shift = Put(3, 5, eBlack, "ShiftRightTest");
  Put(6, 5, eRed, "NormalChecker");
  host->inPlay = shift;
  // A direction of 1 turns the row right, empty cells included: x 0 goes to 1, x 3 to 4, and x 6
  // wraps round to 0.
  ShiftRow(*host, 5, 1);
  EXPECT_EQ("rr..b..", Row(5));
}

TEST_F(FxTest, SwapExchangesVerticalNeighbours) {
  TCheckerPtr top = Put(2, 4, eBlack, "NormalChecker");
  TCheckerPtr bottom = Put(2, 5, eRed, "NormalChecker");
  EXPECT_TRUE(SwapCheckers(*host, 2, 4, 2, 5));
  EXPECT_EQ(bottom, Board().GetChecker(2, 4));
  EXPECT_EQ(top, Board().GetChecker(2, 5));
  // With one cell off the board the swap is refused.
  EXPECT_FALSE(SwapCheckers(*host, 2, 4, 9, 9));
}

// At y 3 there is room below, so the storm starts, and the second call with the same step does not
// start another. On the bottom row no storm is started and the turn goes straight on to the active
// animations.
TEST_F(FxTest, WaterStepStartsTheStormOnce) {
  TCheckerPtr water = Put(3, 3, eBlack, "WaterTest");
  host->inPlay = water;
  int step = 0;
  bool drill = false;
  RunMapActions(*host, step, drill);
  RunMapActions(*host, step, drill);
  EXPECT_EQ(1, std::count(host->calls.begin(), host->calls.end(), std::string("storm")));
  EXPECT_TRUE(host->states.empty());  // it waits for the storm's end
  Board().Resize(7, 6);
  host->calls.clear();
  water = Put(3, 5, eBlack, "WaterTest");
  host->inPlay = water;
  // A new run has to begin at step 0, since the variable still holds the progress of the first
  // one.
  step = 0;
  RunMapActions(*host, step, drill);
  EXPECT_EQ(kFxStateActiveAnims, host->State());
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(FxTest, UnknownActionWordChangesNothing) {
  TCheckerPtr odd = Put(3, 5, eBlack, "OddWord");
  host->inPlay = odd;
  ApplyBoardAction(*host, "explode");
  EXPECT_EQ(odd, Board().GetChecker(3, 5));
  // Removing reports false both for a row off the board and for an empty cell.
  EXPECT_FALSE(RemovePiece(*host, 3, 9));
  EXPECT_FALSE(RemovePiece(*host, 0, 0));
}

}  // namespace
}  // namespace fxtest
