// Board moves: placing, settling the columns (holes, stop cells, level
// checkers, ghosts), the arrow pass, full columns and full boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/match/behavior.h"
#include "board_picture.h"
#include "game/match/game.h"
#include "support/script_fixture.h"

namespace {

using Rows = std::vector<std::string>;

// A game cut down to its board and two recorders. Board changes arrive through OnCheckerPlaced and
// AwardSpecialCheckerBonus and are kept in the order they came, so a test can compare them with
// plain lists. The overrides with empty bodies do nothing, which leaves each test to call the next
// step itself.
class TMovesGame : public TGame {
 public:
  void Init(const str&) override {}
  void CheckBoard() override {}
  str GetType() override { return "test"; }
  void CreateGameWindow() override {}
  TMovesGame() {
    mIsEnhanced = true;
    mBoard.SetGame(this);
    mBoardLayout.mX = 100, mBoardLayout.mY = 50;
    // With this layout a cell's centre is 100 + 70x + 35 across and 50 + 70y + 35 down, so cell
    // (3, 4) lies at (345, 365). The expected positions in the tests, the bonus strings included,
    // follow from these numbers.
    mBoardLayout.mXSpacing = mBoardLayout.mYSpacing = 70;
  }
  void OnCheckerPlaced(int x, int y, const TCheckerPtr& c) override { placed.push_back({x, y, c}); }
  void AwardSpecialCheckerBonus(const str& kind, const TVec2& where) override {
    // The position is cut to whole numbers, so an award in the left column's third row reads
    // ghost@135,225.
    bonuses.push_back(std::string(kind.c_str()) + "@" + std::to_string(int(where.x)) + "," + std::to_string(int(where.y)));
  }
  struct Placed {
    int x, y;
    TCheckerPtr checker;
  };
  std::vector<Placed> placed;
  std::vector<std::string> bonuses;
};

// Kinds drawn one digit per cell; '.' is plain.
void SetKinds(TBoard& board, const Rows& kinds) {
  // A digit is stored as its value and a dot as 0, so a dot also wipes a kind set earlier; an
  // empty Rows changes nothing. The directions are not those of a number pad: the arrow cases use
  // 6 for right, 4 for down, 2 for left, 8 for up and 7 for up and right.
  for (int y = 0; y < int(kinds.size()); ++y)
    for (int x = 0; x < int(kinds[y].size()); ++x)
      board.GetCellFlags(x, y) = kinds[y][x] == '.' ? 0 : kinds[y][x] - '0';
}

class MovesTest : public scripttest::ScriptFixture {};

TEST_F(MovesTest, PlaceCheckerSetsStateTargetAndTellsTheGame) {
  // Modes 0 and 1 set the state to their own number. Mode 2 sets 2 but leaves a checker that is at
  // 1 as it is, and mode 3 keeps the state it finds, be it 1 or 2.
  struct Case {
    int before, mode, after;
  } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {0, 2, 2}, {1, 2, 1}, {2, 3, 2}, {1, 3, 1}, {0, 1, 1}};
  for (const auto& c : cases) {
    TMovesGame game;
    game.GetBoard().Resize(7, 6);
    TCheckerPtr checker = boardpic::MakeFor('r');
    checker->SetPlaceState(c.before);
    game.GetBoard().PlaceChecker(3, 4, checker, c.mode == 1, c.mode);
    EXPECT_EQ(checker->GetPlaceState(), c.after) << c.before << " mode " << c.mode;
    EXPECT_EQ(game.GetBoard().GetChecker(3, 4), checker);
    EXPECT_FLOAT_EQ(checker->GetTarget().x, 345.0f);
    EXPECT_FLOAT_EQ(checker->GetTarget().y, 365.0f);
    ASSERT_EQ(game.placed.size(), 1u);
    EXPECT_EQ(game.placed[0].x, 3);
    EXPECT_EQ(game.placed[0].y, 4);
  }
}

TEST_F(MovesTest, ScreenPositionsAndClear) {
  TMovesGame game;
  TBoard& board = game.GetBoard();
  boardpic::Fill(board, {".....", ".....", "..X..", ".#r..", "bRbr."});
  board.GetCellFlags(1, 4) = kCellEast;
  TCheckerPtr red = board.GetChecker(2, 3);
  TVec2 at = board.GetCheckerScreenPos(red);
  EXPECT_FLOAT_EQ(at.x, 275.0f);
  EXPECT_FLOAT_EQ(at.y, 295.0f);
  // Cells just outside the board get a position from the same sum: row -1 gives 50 - 70 + 35 = 15
  // and row 5 gives 50 + 350 + 35 = 435.
  TVec2 above = board.CellToScreen(0, -1), below = board.CellToScreen(4, 5);
  EXPECT_FLOAT_EQ(above.y, 15.0f);
  EXPECT_FLOAT_EQ(below.x, 415.0f);
  EXPECT_FLOAT_EQ(below.y, 435.0f);
  // A checker that is not on the board is answered with the fixed point (1000, 0), not with an
  // error. The red checker gets the same answer once Clear has removed it.
  TVec2 gone = board.GetCheckerScreenPos(boardpic::MakeFor('r'));
  EXPECT_FLOAT_EQ(gone.x, 1000.0f);
  EXPECT_FLOAT_EQ(gone.y, 0.0f);
  // Clear removes the checkers but must keep the hole and the arrow under the checker at (1, 4),
  // since both belong to the cell.
  board.Clear();
  EXPECT_EQ(boardpic::Colors(board), (Rows{".....", ".....", "..X..", ".....", "....."}));
  EXPECT_EQ(board.GetCellKind(1, 4), kCellEast);
  EXPECT_FLOAT_EQ(board.GetCheckerScreenPos(red).x, 1000.0f);
}

TEST_F(MovesTest, CollapseSettlesColumns) {
  // The pictures in after show colours, so a ghost or a level checker that has come to rest reads
  // as r there. The bonuses are compared in order, and an empty list means that no award may be
  // given.
  struct Case {
    const char* name;
    Rows board, kinds, after;
    std::vector<std::string> bonuses;
  } cases[] = {
      {"gaps close from the bottom", {"r..", "b..", "...", "r..", "...", "..."}, {}, {"...", "...", "...", "r..", "b..", "r.."}, {}},
      {"a catching cell holds what is above it",
       {"r.b", "...", ".r.", "...", "...", "..."}, {"...", "...", ".9.", "...", "..4", "..."},
       {"...", "...", ".r.", "...", "..b", "r.."}, {}},
      {"an arrow's checker above a catching cell stays", {"r..", "...", "..."}, {"6..", "9..", "..."},
       {"r..", "...", "..."}, {}},
      {"a hole holds an ordinary checker", {"...", "r..", "X..", "..."}, {}, {"...", "r..", "X..", "..."}, {}},
      {"a level checker floats and holds what is above it", {"b..", "l..", "...", "..."}, {}, {"b..", "r..", "...", "..."}, {}},
      {"a ghost passes a hole", {"...", "g..", "X..", "..."}, {}, {"...", "...", "X..", "r.."}, {"ghost@135,225"}},
      {"a ghost passes a level checker and a hole",
       {"g..", "l..", "X..", "...", "b.."}, {}, {"...", "r..", "X..", "r..", "b.."}, {"ghost@135,155", "ghost@135,225"}},
      {"9x6 bottom row", {"r........", ".........", ".........", ".........", ".........", "........."}, {},
       {".........", ".........", ".........", ".........", ".........", "r........"}, {}},
      {"5x5 bottom row", {"....b", ".....", ".....", ".....", "....."}, {}, {".....", ".....", ".....", ".....", "....b"}, {}},
  };
  for (const auto& c : cases) {
    TMovesGame game;
    TBoard& board = game.GetBoard();
    boardpic::Fill(board, c.board);
    SetKinds(board, c.kinds);
    // The limit turns a board that never comes to rest into a failed case instead of an endless
    // loop.
    int passes = 0;
    while (board.CollapseColumns() && passes < 50) ++passes;
    EXPECT_LT(passes, 50) << c.name;
    EXPECT_EQ(boardpic::Colors(board), c.after) << c.name;
    // There is one award for each thing passed, at the centre of its cell. The ghost above a level
    // checker and a hole gets one at y 155 for row 1 and one at y 225 for row 2, then lands in row
    // 3.
    EXPECT_EQ(game.bonuses, c.bonuses) << c.name;
  }
}

TEST_F(MovesTest, AGhostWithNothingFreeBelowStays) {
  TMovesGame game;
  TBoard& board = game.GetBoard();
  boardpic::Fill(board, {"g..", "X..", "b.."});
  TCheckerPtr ghost = board.GetChecker(0, 0);
  // The row given is that of the hole, with the ghost right above it. The bottom cell is taken, so
  // there is nowhere to come out: the ghost stays and the hole earns no bonus.
  EXPECT_FALSE(board.DropThroughGhosts(0, 1));
  EXPECT_EQ(board.GetChecker(0, 0), ghost);
  EXPECT_TRUE(game.bonuses.empty());
}

TEST_F(MovesTest, SettledCheckersAreMovedUnlessJustPlaced) {
  TMovesGame game;
  TBoard& board = game.GetBoard();
  boardpic::Fill(board, {"R..", "r..", "...", "..."});
  TCheckerPtr played = board.GetChecker(0, 0), old = board.GetChecker(0, 1);
  while (board.CollapseColumns()) {
  }
  EXPECT_EQ(board.GetChecker(0, 3), old);
  EXPECT_EQ(board.GetChecker(0, 2), played);
  // A move marks a settled checker with 2 but leaves the 1 of one just placed, the same rule as
  // mode 2 in the placing test.
  EXPECT_EQ(old->GetPlaceState(), 2);
  EXPECT_EQ(played->GetPlaceState(), 1);
}

TEST_F(MovesTest, FullColumnsAndFullBoardsStay) {
  Rows full = {"rbrbrbr", "brbrbrb", "rbrbrbr", "brbrbrb", "rbrbrbr", "brbrbrb"};
  TMovesGame game;
  TBoard& board = game.GetBoard();
  boardpic::Fill(board, full);
  EXPECT_FALSE(board.CollapseColumns());
  EXPECT_FALSE(board.ApplyArrows());
  EXPECT_EQ(boardpic::Colors(board), full);
  TCheckerBehavior ordinary(&game);
  for (int x = 0; x < 7; ++x) EXPECT_FALSE(ordinary.CanDrop(x)) << x;
  // Freeing the top cell alone opens the column, although the five cells below it stay full.
  board.SetCellChecker(4, 0, TCheckerPtr());
  EXPECT_TRUE(ordinary.CanDrop(4));
  EXPECT_FALSE(ordinary.CanDrop(7));
  EXPECT_FALSE(ordinary.CanDrop(-1));
}

TEST_F(MovesTest, DropsLandOnTheLowestReachableCell) {
  // Rows count from the top, so 3 is the floor of a four-row board. A hole in row 3 stops the
  // checker at row 2, and the 8 in row 1 catches it there although rows 2 and 3 are free.
  struct Case {
    Rows board, kinds;
    int column, row;
  } cases[] = {
      {{"....", "....", "....", "...."}, {}, 1, 3},
      {{"....", "....", ".b..", ".r.."}, {}, 1, 1},
      {{"....", "....", "....", ".X.."}, {}, 1, 2},
      {{"....", "....", "....", "...."}, {"....", ".8..", "....", "...."}, 1, 1},
      {{".....", ".....", ".....", ".....", "....."}, {}, 4, 4},
  };
  for (const auto& c : cases) {
    TMovesGame game;
    boardpic::Fill(game.GetBoard(), c.board);
    SetKinds(game.GetBoard(), c.kinds);
    TCheckerBehavior ordinary(&game);
    TCheckerPtr checker = boardpic::MakeFor('b');
    EXPECT_EQ(ordinary.Drop(c.column, checker, 0, 1), c.row);
    EXPECT_EQ(game.GetBoard().GetChecker(c.column, c.row), checker);
    EXPECT_EQ(checker->GetPlaceState(), 1);
  }
}

TEST_F(MovesTest, ArrowPasses) {
  // A pass moves a checker one cell along its arrow, and a chain has to begin at its far end. With
  // r and b on two right arrows, b goes to the free third cell first and r then takes its place;
  // starting with r would find b still in the way.
  struct Case {
    const char* name;
    Rows board, kinds;
    std::vector<Rows> passes;  // the board after each pass that moved
    bool turnsOn = false;      // a loop with room goes round for ever
  } cases[] = {
      {"a chain moves from its far end", {"rb.", "..."}, {"66.", "..."}, {{".rb", "..."}}},
      {"off the board", {"..r", "b.."}, {"..6", "2.."}, {}},
      {"into a hole", {"rX.", "..."}, {"6..", "..."}, {}},
      {"facing arrows", {"rb.", "..."}, {"62.", "..."}, {}},
      {"a full cycle", {"rb.", "br."}, {"64.", "82."}, {}},
      {"a cycle with a free cell turns", {"rb.", ".r."}, {"64.", "82."}, {{".r.", "rb."}, {"r..", "br."}}, true},
      {"a conveyor carries a checker to its end", {"r...", "...."}, {"666.", "...."},
       {{".r..", "...."}, {"..r.", "...."}, {"...r", "...."}}},
      {"diagonals and verticals", {"....", "....", ".r.."}, {"....", "....", ".7.."}, {{"....", "..r.", "...."}}},
  };
  for (const auto& c : cases) {
    TMovesGame game;
    TBoard& board = game.GetBoard();
    boardpic::Fill(board, c.board);
    SetKinds(board, c.kinds);
    // With no passes listed, the first call must already return false. The full cycle is such a
    // case: without a free cell nothing can make the first move.
    for (const Rows& expected : c.passes) {
      ASSERT_TRUE(board.ApplyArrows()) << c.name;
      EXPECT_EQ(boardpic::Colors(board), expected) << c.name;
    }
    // A turning cycle has no resting position, so the closing checks cannot apply to it.
    if (c.turnsOn) continue;
    EXPECT_FALSE(board.ApplyArrows()) << c.name;
    EXPECT_EQ(boardpic::Colors(board), c.passes.empty() ? c.board : c.passes.back()) << c.name;
  }
}

TEST_F(MovesTest, ShiftedCheckersAreMoved) {
  TMovesGame game;
  TBoard& board = game.GetBoard();
  boardpic::Fill(board, {"rR.", "..."});
  SetKinds(board, {"66.", "..."});
  TCheckerPtr old = board.GetChecker(0, 0), played = board.GetChecker(1, 0);
  ASSERT_TRUE(board.ApplyArrows());
  EXPECT_EQ(board.GetChecker(1, 0), old);
  EXPECT_EQ(board.GetChecker(2, 0), played);
  EXPECT_EQ(old->GetPlaceState(), 2);
  EXPECT_EQ(played->GetPlaceState(), 1);
}

TEST_F(MovesTest, CellsOffTheBoardAreRefused) {
  TMovesGame game;
  TBoard& board = game.GetBoard();
  boardpic::Fill(board, {"...", "...", "..."});
  TCheckerPtr checker = boardpic::MakeFor('r');
  // Column 3 and row -1 each lie one step outside this 3x3 board, on opposite sides.
  board.PlaceChecker(3, 0, checker, true, 1);
  board.PlaceChecker(0, -1, checker, true, 1);
  EXPECT_FALSE(board.DropThroughGhosts(-1, 2));
  EXPECT_FALSE(board.DropThroughGhosts(0, 3));
  EXPECT_FALSE(board.ShiftChecker(3, 3));
  TCheckerBehavior ordinary(&game);
  EXPECT_EQ(ordinary.Drop(5, checker, 0, 1), -1);
  EXPECT_TRUE(game.placed.empty());
  EXPECT_EQ(board.FindChecker(checker), (TBoardCell{-1, -1}));
  EXPECT_EQ(boardpic::Colors(board), (Rows{"...", "...", "..."}));
  // At least one refusal must leave an assertion message; the test does not tie the number of
  // messages to the number of calls.
  int asserts = 0;
  for (const std::string& m : Messages())
    if (m.find("FAILED!! board") != std::string::npos) ++asserts;
  EXPECT_GT(asserts, 0);
}

}  // namespace
