// Fire, water, heavy and helium on a real board of checkers made from
// their definitions.
#include <gtest/gtest.h>

#include <algorithm>

#include "fx_fixture.h"

namespace fxtest {
namespace {

// Columns read from the top row down, with a dot for an empty cell. The fire leaves row 3, takes
// the victim's place in row 4 and stays black, while the red in row 5 is untouched: "....br".
TEST_F(FxTest, FireBurnsThroughTheCheckerBeneath) {
  TCheckerPtr fire = Put(2, 3, eBlack, "FireChecker");
  TCheckerPtr victim = Put(2, 4, eRed, "NormalChecker");
  Put(2, 5, eRed, "NormalChecker");
  bool flag = false;
  EXPECT_TRUE(FireTest(*host, flag));
  EXPECT_TRUE(flag);
  EXPECT_EQ("....br", Column(2));
  EXPECT_EQ(fire, Board().GetChecker(2, 4));
  EXPECT_EQ(2, fire->GetPlaceState());
  EXPECT_EQ((std::vector<std::string>{Bonus("fire", 2, 4)}), game->bonuses);
  EXPECT_EQ((std::vector<int>{eRed}), game->destroyed);
  EXPECT_EQ(1, game->GetAnimatingCount());
  EXPECT_EQ((std::vector<std::string>{"flying 0", "sound audio/metro/sfx_flame_burns.ogg?group=1000",
                                      "burn metro/anim/fire-black-consume.xml"}),
            host->calls);
  // Once per turn.
  EXPECT_FALSE(FireTest(*host, flag));
  // The burn animation's "ReleaseFire" lets the match go on; never below 0.
  host->ReleaseAnimating();
  // The burn counted one animation, so this second release finds the count at 0 already and must
  // leave it there.
  host->ReleaseAnimating();
  EXPECT_EQ(0, game->GetAnimatingCount());
}

TEST_F(FxTest, FireThatCannotBurnGoesOut) {
  struct Case {
    const char* name;
    int y;
    // The set-up is a plain function pointer, so its lambdas cannot capture the test and are
    // handed it instead. They reach Put, Hole and Board through a base-class pointer, which works
    // only while those members are public in FxTest.
    void (*setup)(FxTest*);
  };
  const Case cases[] = {
      {"over a rock", 3, [](FxTest* t) { t->Put(2, 4, eBlockColor, "RockBlock"); }},
      {"bottom row", 5, [](FxTest*) {}},
      {"over a hole", 3, [](FxTest* t) { t->Hole(2, 4); }},
      {"in a stop cell", 3, [](FxTest* t) { t->Board().GetCellFlags(2, 3) = kCellStop; }},
  };
  for (const Case& c : cases) {
    Board().Resize(7, 6);
    game->bonuses.clear();
    TCheckerPtr fire = Put(2, c.y, eRed, "FireChecker");
    // The obstacle goes in after the resize, onto the board this case will use.
    c.setup(this);
    // The fire is red, so the turn has to be red's: a fire of the side that is not to move is left
    // alone.
    game->SetSides(0, 1);
    // The flag is the once-per-turn mark that FireTest sets, so each case needs a fresh one or its
    // fire would not be tested.
    bool flag = false;
    EXPECT_TRUE(FireTest(*host, flag)) << c.name;
    EXPECT_EQ(fire, Board().GetChecker(2, c.y)) << c.name;
    EXPECT_FALSE(fire->IsFire()) << c.name;
    EXPECT_EQ(eRed, fire->GetColor()) << c.name;
    EXPECT_TRUE(game->bonuses.empty()) << c.name;
  }
}

// With black to move, only the settled black fire acts, and it drops a single cell per call, from
// row 2 to row 3. The red fire belongs to the other side and the third has only just been played.
// Falling burns nothing, so there is no bonus and no animation to wait for.
TEST_F(FxTest, FireFallsIntoEmptyCellsAndLeavesOtherFiresAlone) {
  TCheckerPtr mine = Put(1, 2, eBlack, "FireChecker");
  TCheckerPtr theirs = Put(3, 2, eRed, "FireChecker");
  TCheckerPtr fresh = Put(5, 2, eBlack, "FireChecker", TBoard::kPlacePlayed);
  bool flag = false;
  EXPECT_TRUE(FireTest(*host, flag));
  EXPECT_EQ(mine, Board().GetChecker(1, 3));
  EXPECT_EQ(theirs, Board().GetChecker(3, 2));
  EXPECT_EQ(fresh, Board().GetChecker(5, 2));
  EXPECT_TRUE(theirs->IsFire());
  EXPECT_TRUE(game->bonuses.empty());
  EXPECT_EQ(0, game->GetAnimatingCount());
}

TEST_F(FxTest, TwoFiresInAColumnBurnBottomUp) {
  TCheckerPtr upper = Put(0, 2, eBlack, "FireChecker");
  Put(0, 3, eRed, "NormalChecker");
  TCheckerPtr lower = Put(0, 4, eBlack, "FireChecker");
  Put(0, 5, eRed, "NormalChecker");
  bool flag = false;
  EXPECT_TRUE(FireTest(*host, flag));
  EXPECT_EQ(lower, Board().GetChecker(0, 5));
  EXPECT_EQ(upper, Board().GetChecker(0, 3));
  // The order of the bonuses shows the order of the work: the lower fire burns row 5 before the
  // upper one burns row 3. Each burn adds one to the animating count.
  EXPECT_EQ((std::vector<std::string>{Bonus("fire", 0, 5), Bonus("fire", 0, 3)}), game->bonuses);
  EXPECT_EQ(2, game->GetAnimatingCount());
}

TEST_F(FxTest, FireBonusGoesToTheSideToMoveWhenNotLocal) {
  game->SetSides(0, 1);
  Put(4, 4, eRed, "FireChecker");
  Put(4, 5, eBlack, "NormalChecker");
  bool flag = false;
  EXPECT_TRUE(FireTest(*host, flag));
  // The animation's name takes the colour of the fire, not that of the checker it burns.
  EXPECT_EQ("burn metro/anim/fire-red-consume.xml", host->calls.back());
  EXPECT_TRUE(game->destroyed.empty());  // the other side's turn counts nothing
}

TEST_F(FxTest, WaterPutsOutEveryFireBelowIt) {
  TCheckerPtr water = Put(3, 1, eBlack, "WaterTest");
  TCheckerPtr a = Put(3, 2, eRed, "FireChecker");
  Put(3, 3, eRed, "NormalChecker");
  TCheckerPtr b = Put(3, 4, eBlack, "FireChecker");
  Put(3, 5, eRed, "NormalChecker");
  TCheckerPtr aside = Put(4, 5, eRed, "FireChecker");
  EXPECT_TRUE(StormNeeded(*host, water));
  EXPECT_EQ(2, PutOutFires(*host, water));
  EXPECT_FALSE(a->IsFire());
  EXPECT_FALSE(b->IsFire());
  EXPECT_TRUE(aside->IsFire());
  // Fires that are put out keep their cells and colours. From row 1 down these are the water, the
  // first former fire, a red, the second former fire and a red.
  EXPECT_EQ(".brrbr", Column(3));
  EXPECT_EQ((std::vector<std::string>{Bonus("water", 3, 2), Bonus("water", 3, 4)}), game->bonuses);
  // The hiss plays once for the whole storm, whereas the steam effect below appears once for each
  // fire put out.
  EXPECT_EQ(1, std::count(host->calls.begin(), host->calls.end(),
                          std::string("sound audio/metro/sfx_fire_ext_hiss.ogg?group=1000")));
  EXPECT_EQ(2, std::count(host->calls.begin(), host->calls.end(),
                          std::string("effect fx/qrx_fireextinguished_steam.lua")));
  // In the bottom row the water has no cell beneath it, so no storm is called for.
  TCheckerPtr low = Put(0, 5, eRed, "WaterTest");
  EXPECT_FALSE(StormNeeded(*host, low));
}

TEST_F(FxTest, HeavySinksOneCellPerLandingToTheBottom) {
  for (int y = 2; y < 6; ++y) Put(1, y, eRed, "NormalChecker");
  TCheckerPtr heavy = Put(1, 1, eBlack, "HeavyChecker", TBoard::kPlacePlayed);
  host->inPlay = heavy;
  int landings = 0;
  // The guard ends the loop if the state never leaves landed. Four passes each swap the heavy
  // checker with the red below it, and the fifth finds it on the bottom and moves on to the
  // collapse test.
  for (int guard = 0; guard < 10; ++guard) {
    HeavyTest(*host);
    if (host->State() != kFxStateLanded) break;
    ++landings;
  }
  EXPECT_EQ(kFxStateCollapseTest, host->State());
  EXPECT_EQ(4, landings);
  EXPECT_EQ(heavy, Board().GetChecker(1, 5));
  EXPECT_EQ(".rrrrb", Column(1));
  EXPECT_EQ(4u, game->bonuses.size());
  // A heavy bonus names the cell the checker sinks into: it starts in row 1, so the first is row 2
  // and the fourth row 5.
  EXPECT_EQ(Bonus("heavy", 1, 2), game->bonuses[0]);
  EXPECT_EQ(Bonus("heavy", 1, 5), game->bonuses[3]);
  EXPECT_EQ(kLandedPlain, heavy->GetLandedState());
}

TEST_F(FxTest, HeavyPassesALevelCheckerAndFallsIntoRoom) {
  TCheckerPtr level = Put(2, 3, eRed, "Level3Checker");
  TCheckerPtr heavy = Put(2, 2, eBlack, "HeavyChecker");
  host->inPlay = heavy;
  float x0 = level->GetSprite() ? level->GetSprite()->mPosition.x : 0;
  // One call takes the heavy checker from row 2 past the level checker in row 3 and, as rows 4 and
  // 5 are empty, on to the bottom. The level checker keeps its cell and only its sprite shifts, 30
  // to the right.
  HeavyTest(*host);
  EXPECT_EQ(kFxStateFalling, host->State());
  EXPECT_EQ("after-drop 21", host->calls.back());
  EXPECT_EQ(heavy, Board().GetChecker(2, 5));
  EXPECT_EQ(level, Board().GetChecker(2, 3));
  if (level->GetSprite()) {
    EXPECT_FLOAT_EQ(x0 + 30, level->GetSprite()->mPosition.x);
  }
  // A level checker over a hole is sunk past: its behaviour knocks it off.
  Board().Resize(7, 6);
  game->bonuses.clear();
  Hole(4, 5);
  TCheckerPtr lowLevel = Put(4, 4, eRed, "Level3Checker");
  TCheckerPtr heavy2 = Put(4, 3, eBlack, "HeavyChecker");
  host->inPlay = heavy2;
  HeavyTest(*host);
  EXPECT_EQ(kFxStateLanded, host->State());
  EXPECT_EQ(heavy2, Board().GetChecker(4, 4));
  // The heavy checker now holds row 4 above the hole, shown as "o", and the level checker is gone
  // from the column.
  EXPECT_EQ("....bo", Column(4));
  EXPECT_EQ(Bonus("heavy", 4, 4), game->bonuses.front());
}

TEST_F(FxTest, HeliumClimbsThroughTheStackOnePassEach) {
  for (int y = 2; y < 5; ++y) Put(0, y, eRed, "NormalChecker");
  TCheckerPtr light = Put(0, 5, eBlack, "HeliumChecker");
  int passes = 0;
  while (LiftHelium(*host) && passes < 10) ++passes;
  // Each pass swaps the helium checker with the one above it, from row 5 to 4, 3 and 2. The fourth
  // call finds nothing left to pass and returns false, so it stays on top of the stack and does
  // not rise into the empty rows.
  EXPECT_EQ(3, passes);
  EXPECT_EQ(light, Board().GetChecker(0, 2));
  EXPECT_EQ("..brrr", Column(0));
  EXPECT_EQ(3u, game->bonuses.size());
  // The helium bonus names the cell the checker leaves, unlike the heavy one, which names the cell
  // it enters.
  EXPECT_EQ(Bonus("helium", 0, 5), game->bonuses[0]);
  // Under a level checker it stays.
  Put(3, 4, eRed, "Level3Checker");
  TCheckerPtr stuck = Put(3, 5, eBlack, "HeliumChecker");
  // The call covers the whole board, so false also means that the helium checker already on top in
  // column 0 has nothing more to do.
  EXPECT_FALSE(LiftHelium(*host));
  EXPECT_EQ(stuck, Board().GetChecker(3, 5));
}

}  // namespace
}  // namespace fxtest
