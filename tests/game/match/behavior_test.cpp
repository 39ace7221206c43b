// Checker behaviours through their definitions: where each kind lands and
// how its sprite falls there on the fake clock; heavy pop-outs, level
// checkers that are passed or knocked out, helium that leaves the board.
#include <cmath>

#include "support/checker_fixture.h"

using namespace checkertest;

namespace {

using Rows = std::vector<std::string>;

// 'b'/'r' plain black/red, 'h' red heavy, 'L' red level 3, 'H' red helium,
// '#' a wood block, 'X' a hole, '.' empty.
TCheckerPtr MakeFor(TTestGame& game, char ch) {
  switch (ch) {
    case 'b': return game.Make(eBlack, "NormalChecker");
    case 'r': return game.Make(eRed, "NormalChecker");
    case 'h': return game.Make(eRed, "HeavyChecker");
    case 'L': return game.Make(eRed, "Level3Checker");
    case 'H': return game.Make(eRed, "HeliumChecker");
    case '#': return game.Make(eBlockColor, "NormalChecker");
    case 'X': return game.Make(eNoColor, "NormalChecker");
    default: return TCheckerPtr();
  }
}

// Fills the board, every sprite at rest on its cell.
void Fill(TTestGame& game, const Rows& rows) {
  for (int y = 0; y < int(rows.size()); ++y)
    for (int x = 0; x < int(rows[y].size()); ++x)
      if (TCheckerPtr c = MakeFor(game, rows[y][x])) {
        game.GetBoard().PlaceChecker(x, y, c, false, 0);
        c->GetSprite()->SetPositionXYZ(c->GetTarget());
      }
}

Rows Picture(TTestGame& game) {
  Rows rows;
  TBoard& b = game.GetBoard();
  for (int y = 0; y < b.GetHeight(); ++y) {
    std::string row;
    for (int x = 0; x < b.GetWidth(); ++x) {
      TCheckerPtr c = b.GetChecker(x, y);
      char ch = '.';
      if (c) {
        ch = c->GetColor() == eBlack ? 'b' : c->GetColor() == eBlockColor ? '#' : c->GetColor() == eNoColor ? 'X' : 'r';
        if (c->IsHeavyFall()) ch = 'h';
        if (c->IsLevelFall()) ch = 'L';
        if (c->GetKind() == Helium) ch = 'H';
      }
      row += ch;
    }
    rows.push_back(row);
  }
  return rows;
}

class BehaviorTest : public CheckerTest {};

TEST_F(BehaviorTest, EveryKindLandsAndFallsIntoItsCell) {
  struct Case {
    const char* definition;
    int row;    // landing row in column 3 over one checker
    bool slow;  // falls at the slow speed
  } cases[] = {
      {"NormalChecker", 4, false}, {"HeavyChecker", 4, false},    {"ShiftLeftChecker", 4, false},
      {"ShiftRightChecker", 4, false}, {"HeliumChecker", 4, true}, {"Level3Checker", 3, false},
      {"Level4Checker", 2, false}, {"FireChecker", 4, false},     {"WaterChecker", 4, true},
      {"BombChecker", 4, false},   {"DrillChecker", 4, false},    {"FlipChecker", 4, false},
      {"GhostChecker", 4, false},
  };
  std::map<bool, std::vector<float>> at100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    TTestGame game;
    Fill(game, {".......", ".......", ".......", ".......", ".......", "...b..."});
    TCheckerPtr checker = game.Make(eRed, c.definition);
    ASSERT_TRUE(checker->GetBehavior()->CanDrop(3));
    EXPECT_EQ(checker->GetBehavior()->Drop(3, checker, 0, 1), c.row);
    EXPECT_EQ(game.GetBoard().GetChecker(3, c.row), checker);
    EXPECT_EQ(checker->GetPlaceState(), 1);
    TSpriteRef sprite = checker->GetSprite();
    EXPECT_TRUE(InLayer(game, sprite));
    // From the centre of the row above the board to the centre of its cell.
    EXPECT_FLOAT_EQ(sprite->mPosition.y, 15.0f);
    float target = 85.0f + 70.0f * c.row;
    TDropMotion* motion = ForceOf<TDropMotion>(checker);
    ASSERT_NE(motion, nullptr);
    EXPECT_FLOAT_EQ(motion->mSpeed, c.slow ? TDropMotion::kSlowSpeed : TDropMotion::kDefaultSpeed);
    EXPECT_FALSE(motion->mLevel);
    Run(game, 98);
    float y = sprite->mPosition.y;
    EXPECT_GT(y, 15.0f);
    EXPECT_LT(y, target);
    EXPECT_FALSE(motion->IsSettled());
    at100[c.slow].push_back(y);
    Run(game, 2996);
    EXPECT_TRUE(motion->IsSettled());
    EXPECT_FLOAT_EQ(sprite->mPosition.y, target);
    EXPECT_FLOAT_EQ(sprite->mPosition.x, 345.0f);
    EXPECT_FLOAT_EQ(sprite->mVelocity.y, 0.0f);
    // Nothing else on the board moved.
    EXPECT_EQ(Picture(game)[5][3], 'b');
  }
  // Light and slow checkers are still high when the others are well down.
  for (float slow : at100[true])
    for (float fast : at100[false]) EXPECT_LT(slow, fast);
}

TEST_F(BehaviorTest, OffBoardColumnsAndLevelsAreRefusedWithoutAWrite) {
  TTestGame game;
  Fill(game, {".......", ".......", ".......", ".......", ".......", "......."});
  for (const char* def : {"NormalChecker", "HeavyChecker", "Level3Checker", "HeliumChecker"}) {
    SCOPED_TRACE(def);
    TCheckerPtr c = game.Make(eRed, def);
    EXPECT_FALSE(c->GetBehavior()->CanDrop(-1));
    EXPECT_FALSE(c->GetBehavior()->CanDrop(7));
    EXPECT_EQ(c->GetBehavior()->Drop(7, c, 0, 1), -1);
    EXPECT_EQ(c->GetBehavior()->Drop(-3, c, 0, 1), -1);
  }
  EXPECT_EQ(Picture(game), Rows(6, "......."));
  // A level beyond the board's height: the checker falls like any other.
  TCheckerPtr far = game.Make(eRed, "FarLevel");
  EXPECT_EQ(far->GetBehavior()->Drop(2, far, 0, 1), 5);
  EXPECT_TRUE(Logged("Level row -34 is not on a board of height 6"));
}

TEST_F(BehaviorTest, OrdinaryDropStopsAtStopCellsAndHoles) {
  struct Case {
    int kind;  // of cell (3, 2)
    const char* hole;
    int row;
  } cases[] = {{kCellPlain, nullptr, 5}, {kCellStop, nullptr, 2}, {kCellPlain, "hole", 3}};
  for (const Case& c : cases) {
    TTestGame game;
    game.GetBoard().GetCellFlags(3, 2) = c.kind;
    if (c.hole) Fill(game, {".......", ".......", ".......", ".......", "...X...", "......."});
    TCheckerPtr checker = game.Make(eBlack, "NormalChecker");
    EXPECT_EQ(checker->GetBehavior()->Drop(3, checker, 0, 1), c.row);
  }
}

TEST_F(BehaviorTest, HeavyIntoAFullColumnPopsTheTopCheckerOut) {
  TTestGame game;
  game.SetSides(0, 0);
  Fill(game, {"...r...", "...b...", "...r...", "...b...", "...r...", "...b..."});
  TCheckerPtr top = game.GetBoard().GetChecker(3, 0);
  TCheckerPtr heavy = game.Make(eBlack, "HeavyChecker");
  ASSERT_TRUE(heavy->GetBehavior()->CanDrop(3));
  EXPECT_FALSE(game.Make(eBlack, "NormalChecker")->GetBehavior()->CanDrop(3));
  EXPECT_EQ(heavy->GetBehavior()->Drop(3, heavy, 0, 1), 0);
  EXPECT_EQ(game.GetBoard().GetChecker(3, 0), heavy);
  EXPECT_EQ(Picture(game), (Rows{"...h...", "...b...", "...r...", "...b...", "...r...", "...b..."}));
  // The red top checker belonged to the opponent of the local side.
  EXPECT_EQ(game.destroyed, std::vector<int>{eRed});
  EXPECT_EQ(game.bonuses, std::vector<std::string>{"knockoff@345,85"});
  TKnockOffMotion* flight = ForceOf<TKnockOffMotion>(top);
  ASSERT_NE(flight, nullptr);
  TSpriteRef sprite = top->GetSprite();
  EXPECT_FLOAT_EQ(sprite->mVelocity.y, -1000.0f);
  EXPECT_GE(std::fabs(sprite->mVelocity.x), 100.0f);
  EXPECT_LE(std::fabs(sprite->mVelocity.x), 350.0f);
  EXPECT_EQ(sprite->GetLayer(), 300);
  EXPECT_EQ(game.GetAnimatingCount(), 1);
  // Up first, then down to the floor line, sideways all the time.
  float x0 = sprite->mPosition.x;
  Run(game, 98);
  EXPECT_LT(sprite->mPosition.y, 85.0f);
  Run(game, 1400);
  EXPECT_TRUE(flight->IsLanded());
  EXPECT_NEAR(std::fabs(sprite->mPosition.x - x0), std::fabs(sprite->mVelocity.x) * 1.5f, 20.0f);
  EXPECT_TRUE(InLayer(game, sprite));
  Run(game, 2100);
  EXPECT_EQ(game.GetAnimatingCount(), 0);
  EXPECT_FALSE(InLayer(game, sprite));
  EXPECT_EQ(game.tasks.GetCount(), 0);
}

TEST_F(BehaviorTest, PushingDownKnocksTheLowestOutAndMovesTheRestDown) {
  TTestGame game;
  game.SetSides(1, 1);
  Fill(game, {".......", ".......", ".......", "...r...", "...b...", "...r..."});
  TBoard& board = game.GetBoard();
  TCheckerPtr e3 = board.GetChecker(3, 3), e4 = board.GetChecker(3, 4), e5 = board.GetChecker(3, 5);
  TCheckerPtr pusher = game.Make(eBlack, "NormalChecker");
  EXPECT_EQ(e3->GetBehavior()->Land(e3, pusher, false), kLandMoved);
  // The pushed checker's old cell waits for the pusher.
  board.PlaceChecker(3, 3, pusher, false, 2);
  EXPECT_EQ(board.GetChecker(3, 4), e3);
  EXPECT_EQ(board.GetChecker(3, 5), e4);
  EXPECT_EQ(board.FindChecker(e5).x, -1);
  EXPECT_EQ(game.destroyed, std::vector<int>{eRed});
  // Red is the local side here: no award.
  EXPECT_TRUE(game.bonuses.empty());
  EXPECT_EQ(e4->GetPlaceState(), 2);
}

TEST_F(BehaviorTest, LevelCheckersArePassedOrKnockedOut) {
  {
    // An ordinary checker pushed up passes over the level checker.
    TTestGame game;
    Fill(game, {".......", ".......", ".......", "...L...", "...r...", "...b..."});
    TBoard& board = game.GetBoard();
    TCheckerPtr level = board.GetChecker(3, 3), pushed = board.GetChecker(3, 4);
    EXPECT_EQ(level->GetBehavior()->Land(level, pushed, true), kLandPassed);
    EXPECT_EQ(pushed->GetBehavior()->Land(pushed, game.Make(eBlack, "NormalChecker"), true), kLandMoved);
    EXPECT_EQ(board.GetChecker(3, 2), pushed);
    EXPECT_EQ(board.GetChecker(3, 3), level);
    EXPECT_TRUE(game.destroyed.empty());
  }
  {
    // Another level checker takes the row and knocks it out.
    TTestGame game;
    game.SetSides(0, 1);
    Fill(game, {".......", ".......", ".......", "...L...", "...r...", "...b..."});
    TCheckerPtr old = game.GetBoard().GetChecker(3, 3);
    TCheckerPtr level = game.Make(eBlack, "Level3Checker");
    EXPECT_EQ(level->GetBehavior()->Drop(3, level, 0, 1), 3);
    EXPECT_EQ(game.GetBoard().GetChecker(3, 3), level);
    EXPECT_EQ(game.destroyed, std::vector<int>{eRed});
    // Red is the side to move: no award for the level knock-out.
    EXPECT_TRUE(game.bonuses.empty());
    EXPECT_NE(ForceOf<TKnockOffMotion>(old), nullptr);
    EXPECT_EQ(game.GetAnimatingCount(), 1);
    Run(game, 1512);
    EXPECT_EQ(game.GetAnimatingCount(), 0);
    EXPECT_FALSE(InLayer(game, old->GetSprite()));
  }
  // A heavy pusher knocks it out only over the bottom edge or a hole.
  struct Case {
    Rows rows;
    int answer;
  } cases[] = {
      {{".......", ".......", ".......", ".......", ".......", "...L..."}, kLandMoved},
      {{".......", ".......", ".......", ".......", "...L...", "...X..."}, kLandMoved},
      {{".......", ".......", ".......", ".......", "...L...", "...b..."}, kLandPassed},
  };
  for (const Case& c : cases) {
    TTestGame game;
    game.SetSides(0, 0);
    Fill(game, c.rows);
    TBoardCell at{3, c.rows[5][3] == 'L' ? 5 : 4};
    TCheckerPtr level = game.GetBoard().GetChecker(at.x, at.y);
    EXPECT_EQ(level->GetBehavior()->Land(level, game.Make(eBlack, "HeavyChecker"), false), c.answer);
    EXPECT_EQ(game.bonuses.size(), c.answer == kLandMoved ? 1u : 0u);
  }
}

TEST_F(BehaviorTest, HeliumLeavesTheBoardAtTheEdgesAndUnderALevelChecker) {
  struct Case {
    Rows rows;
    int row;
    bool up;
  } cases[] = {
      {{"...H...", ".......", ".......", ".......", ".......", "......."}, 0, true},
      {{".......", ".......", ".......", ".......", ".......", "...H..."}, 5, false},
      {{".......", ".......", "...L...", "...H...", ".......", "......."}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    TTestGame game;
    game.SetSides(0, 0);
    Fill(game, c.rows);
    TCheckerPtr helium = game.GetBoard().GetChecker(3, c.row);
    TSpriteRef sprite = helium->GetSprite();
    float y0 = sprite->mPosition.y;
    TCheckerPtr pusher = game.Make(eBlack, "NormalChecker");
    EXPECT_EQ(helium->GetBehavior()->Land(helium, pusher, c.up), kLandMoved);
    // The pusher takes the cell, as the city match places it.
    game.GetBoard().PlaceChecker(3, c.row, pusher, false, 2);
    EXPECT_EQ(game.destroyed, std::vector<int>{eRed});
    EXPECT_EQ(game.bonuses, std::vector<std::string>{"knockoff@345," + std::to_string(85 + 70 * c.row)});
    EXPECT_TRUE(sprite->GetForces().empty());
    EXPECT_EQ(sprite->GetLayer(), 200);
    EXPECT_FLOAT_EQ(sprite->mPosition.y, y0 - 10.0f);
    // A slow drift up and to the right, removed after 8 seconds.
    Run(game, 994);
    EXPECT_NEAR(sprite->mPosition.x, 345.0f + 40.0f, 1.0f);
    EXPECT_NEAR(sprite->mPosition.y, y0 - 10.0f - 24.0f, 1.0f);
    EXPECT_TRUE(InLayer(game, sprite));
    Run(game, 7014);
    EXPECT_FALSE(InLayer(game, sprite));
  }
  // Pushed up with room above: it moves like any checker.
  TTestGame game;
  Fill(game, {".......", ".......", ".......", "...H...", ".......", "......."});
  TCheckerPtr helium = game.GetBoard().GetChecker(3, 3);
  EXPECT_EQ(helium->GetBehavior()->Land(helium, game.Make(eBlack, "NormalChecker"), true), kLandMoved);
  EXPECT_EQ(game.GetBoard().GetChecker(3, 2), helium);
  EXPECT_TRUE(game.destroyed.empty());
}

TEST_F(BehaviorTest, BehavioursOutsideACityMatchAreStillMadeButLogged) {
  TTestGame classic(false);
  TCheckerBehavior* b = CreateCheckerBehavior(&classic, nullptr);
  EXPECT_TRUE(Logged("basicGame->IsEnhanced()"));
  ASSERT_NE(b, nullptr);
  delete b;
}

}  // namespace
