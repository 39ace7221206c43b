// The line finder: runs in every direction on every board size, the rule
// for short runs, holes and blocks, scores and the order of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "board_picture.h"
#include "game/match/game.h"
#include "support/script_fixture.h"

namespace {

// Fills a board from rows of letters, runs FindLines on it and compares the records it returns.
// Each record holds a length, a colour, the cells in the order they were walked, and a score
// looked up by length. FindLines also changes the board, since it marks the checkers as old when
// it is done, so a second call on the same board can give a different answer. The small game class
// exists to open two settings of TGame to the tests.
class TRulesGame : public TGame {
 public:
  void Init(const str&) override {}
  void CheckBoard() override {}
  str GetType() override { return "test"; }
  void CreateGameWindow() override {}
  void SetCountPlayedOnly(bool on) { mCountPlayedOnly = on; }
  // The table stays in the caller's hands and has to live as long as the game uses it.
  void SetScoring(TLuaTable* table) { mScoring = table; }
};

// Gives text such as 2b:(0,3)(0,2). The cells are not sorted, so the direction of the walk is
// tested too: columns run upwards and rows from left to right.
std::string Describe(const TLineRecord& l) {
  std::string s = std::to_string(l.mLength) + (l.mColor == eBlack ? "b" : "r") + ":";
  for (int i = 0; i < l.mLength; ++i)
    s += "(" + std::to_string(l.mCells[i].x) + "," + std::to_string(l.mCells[i].y) + ")";
  return s;
}

// Sorts by text so that the table of cases need not depend on the order of finding, which has its
// own test.
std::vector<std::string> Sorted(const TLineList& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(Describe(l));
  std::sort(out.begin(), out.end());
  return out;
}

class LinesTest : public scripttest::ScriptFixture {};

TEST_F(LinesTest, RunsOnEveryBoardSize) {
  struct Case {
    const char* name;
    std::vector<std::string> board;
    // Four or more of a colour count even when all are old. A shorter run needs a played checker,
    // written as a capital. With this flag off, a moved checker beside old ones is enough too: qrr
    // gives a line of three, but qq alone gives none.
    bool countPlayedOnly;
    // A record holds at most nine cells, so a run of twelve is stored as its first nine. In the
    // case with four lines, the old red run of three in row 4 is absent because it does not
    // contain the played checker.
    std::vector<std::string> lines;  // sorted
    // Counts holes and blocks as well as checkers: rRXrr gives 5 and R#rrrr gives 6.
    int filled;
  } cases[] = {
      {"empty", {".......", ".......", ".......", ".......", ".......", "......."}, true, {}, 0},
      {"lone played checker", {".......", ".......", ".......", ".......", ".......", "...R..."}, true, {}, 1},
      {"column of two over two old reds",
       {".......", ".......", "B......", "b......", "r......", "r......"}, true,
       {"2b:(0,3)(0,2)"}, 4},
      {"four old in a row count", {".......", ".......", ".......", ".......", ".......", ".bbbb.."}, true,
       {"4b:(1,5)(2,5)(3,5)(4,5)"}, 4},
      {"six old in a row, one record", {".......", ".......", ".......", ".......", ".......", "rrrrrr."}, true,
       {"6r:(0,5)(1,5)(2,5)(3,5)(4,5)(5,5)"}, 6},
      {"moved and old, played only", {".......", ".......", ".......", ".......", ".......", "..qrr.."}, true, {}, 3},
      {"moved and old, any move", {".......", ".......", ".......", ".......", ".......", "..qrr.."}, false,
       {"3r:(2,5)(3,5)(4,5)"}, 3},
      {"moved without old never counts short", {".......", ".......", ".......", ".......", ".......", "..qq..."},
       false, {}, 2},
      {"a hole splits a row", {".......", ".......", ".......", ".......", ".......", "rRXrr.."}, true,
       {"2r:(0,5)(1,5)"}, 5},
      {"a block splits a row, old four still counts", {".......", ".......", ".......", ".......", ".......", "R#rrrr."},
       true, {"4r:(2,5)(3,5)(4,5)(5,5)"}, 6},
      {"colours change inside a line", {".......", ".......", ".......", ".......", ".......", "rrBbbrR"}, true,
       {"2r:(5,5)(6,5)", "3b:(2,5)(3,5)(4,5)"}, 7},
      {"four lines from one drop",
       {".......", ".......", ".......", "...r...", "..rrr..", "..rR..."}, true,
       {"2r:(2,4)(3,5)", "2r:(2,5)(3,5)", "2r:(4,4)(3,5)", "3r:(3,5)(3,4)(3,3)"}, 6},
      {"nine wide row", {".........", ".........", ".........", ".........", ".........", "bbbbbbbbb"}, true,
       {"9b:(0,5)(1,5)(2,5)(3,5)(4,5)(5,5)(6,5)(7,5)(8,5)"}, 9},
      {"a row wider than a record keeps its first nine cells", {"............", "rrrrrrrrrrrr"}, true,
       {"9r:(0,1)(1,1)(2,1)(3,1)(4,1)(5,1)(6,1)(7,1)(8,1)"}, 12},
      {"9x6 diagonal down to the left from the right edge",
       {".........", "........r", ".......r.", "......r..", ".....r...", "....X...."}, true,
       {"4r:(8,1)(7,2)(6,3)(5,4)"}, 5},
      {"5x5 both diagonals", {"r...b", ".r.b.", "..R..", ".b.r.", "b...r"}, true,
       {"5r:(0,0)(1,1)(2,2)(3,3)(4,4)"}, 9},
      {"5x5 anti-diagonal with a played checker", {"....b", "...b.", "..B..", ".b...", "r...."}, true,
       {"4b:(4,0)(3,1)(2,2)(1,3)"}, 5},
      {"5x5 column through a block", {"b....", "b....", "#....", "B....", "b...."}, true,
       {"2b:(0,4)(0,3)"}, 5},
  };
  for (const auto& c : cases) {
    TRulesGame game;
    game.SetCountPlayedOnly(c.countPlayedOnly);
    boardpic::Fill(game.GetBoard(), c.board);
    TLineList lines;
    int filled = game.FindLines(lines);
    EXPECT_EQ(Sorted(lines), c.lines) << c.name;
    EXPECT_EQ(filled, c.filled) << c.name;
  }
}

TEST_F(LinesTest, StatesAreOldAfterwardsAndHolesKeepTheirs) {
  TRulesGame game;
  boardpic::Fill(game.GetBoard(), {".....", ".....", "..X..", "#pq..", "BRbrR"});
  // Gives the hole a state by hand, so the test can see that FindLines leaves it alone while it
  // resets the others to 0.
  game.GetBoard().GetChecker(2, 2)->SetPlaceState(1);
  TLineList lines;
  game.FindLines(lines);
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 5; ++y)
      if (game.GetBoard().IsOccupied(x, y)) {
        EXPECT_EQ(game.GetBoard().GetChecker(x, y)->GetPlaceState(), 0) << x << y;
      }
  EXPECT_EQ(game.GetBoard().GetChecker(2, 2)->GetPlaceState(), 1);
  // Found again once old: nothing short is kept any more.
  lines.clear();
  // The short runs counted the first time because of their played checkers. Now all are old and no
  // run reaches four, so the list stays empty.
  game.FindLines(lines);
  EXPECT_TRUE(lines.empty());
}

TEST_F(LinesTest, ListIsNewestFirstAndEachLineIsLogged) {
  TRulesGame game;
  // The played red at (2,5) makes a column and a row. The old pair on the diagonal, (2,4) and
  // (3,5), is short and leaves no record, hence two lines.
  boardpic::Fill(game.GetBoard(), {".......", ".......", ".......", ".......", "..r....", "..Rr..."});
  TLineList lines;
  game.FindLines(lines);
  ASSERT_EQ(lines.size(), 2u);
  // New records go to the front, so the list reads in the reverse order of the search.
  EXPECT_EQ(Describe(lines.front()), "2r:(2,5)(3,5)");  // the row, found last
  EXPECT_EQ(Describe(lines.back()), "2r:(2,5)(2,4)");   // the column, found first
  std::vector<std::string> log = Messages();
  EXPECT_NE(std::find(log.begin(), log.end(), "  Adding: 2:  (2,5) (3,5)"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "  Adding: 2:  (2,5) (2,4)"), log.end());
}

TEST_F(LinesTest, ScoresComeFromTheTableAtTheRunLength) {
  TScript script;
  // Lua counts from 1, so a run of two reads the second entry, 10. Fractions are cut towards zero:
  // 30.9 gives 30 and -4.7 gives -4. A nil, a text or a length past the end of the table scores 0.
  ASSERT_TRUE(script.DoLuaString("Scoring = {0, 10, 30.9, -4.7, nil, 'x', 700}"));
  // Declared outside the loop so that the table outlives each game that is given the bare pointer.
  std::unique_ptr<TLuaTable> scoring(script.GetGlobalTable("Scoring"));
  struct Case {
    // The runs of two and three use played checkers, since old ones that short would give no line
    // to score.
    std::string row;
    bool withTable;
    int length, score;
  } cases[] = {
      {"RR.......", true, 2, 10},  {"RRR......", true, 3, 30},  {"rrrr.....", true, 4, -4},
      {"rrrrr....", true, 5, 0},   {"rrrrrr...", true, 6, 0},   {"rrrrrrr..", true, 7, 700},
      {"rrrrrrrrr", true, 9, 0},   {"RR.......", false, 2, 0},  {"rrrrrrr..", false, 7, 0},
  };
  for (const auto& c : cases) {
    TRulesGame game;
    if (c.withTable) game.SetScoring(scoring.get());
    boardpic::Fill(game.GetBoard(), {".........", ".........", ".........", ".........", ".........", c.row});
    TLineList lines;
    game.FindLines(lines);
    // Stops here when there is no line, because front() on an empty list is undefined.
    ASSERT_EQ(lines.size(), 1u) << c.row;
    EXPECT_EQ(lines.front().mLength, c.length) << c.row;
    EXPECT_EQ(lines.front().mScore, c.score) << c.row;
  }
}

}  // namespace
