// The city searcher: simulation per checker kind, scoring passes, move
// generation and choice rules, the score invariant and the handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "game/match/board.h"
#include "game/city/streetsmart.h"

namespace {

using TCell = TStreetSmart::TCell;
using Picture = std::vector<std::string>;

// Pictures: one string per row from the top, two characters per cell:
// colour ('.' empty, 'X' hole, 'b' black, 'r' red, '@' dead; upper case
// 'B', 'R', '#' fireproof) and kind (' ' Normal, then the marks below).
const char kKinds[] = " ALRH34FW*DCG";

// The fixed seed makes random picks between equal moves repeat from run to run. With the last
// argument false a test decides itself, by calling ServeRequests, when requests are handled.
std::unique_ptr<TStreetSmart> MakeAi(int w = 7, int h = 6, int threshold = 0, float diagonals = 1.0f) {
  auto ai = std::make_unique<TStreetSmart>(w, h, threshold, diagonals, false);
  ai->SeedRandom(7);
  return ai;
}

// Replaces colours, kinds and fireproof bits but leaves mB2 alone, so conveyors set before the
// call survive it. The scores are carried over from whatever was on the board, which lets a test
// load one picture after another into the same searcher.
void Load(TStreetSmart& ai, const Picture& rows) {
  ASSERT_EQ(int(rows.size()), ai.GetHeight());
  TStreetSmart::TState next;
  ai.InitState(next);
  ai.CopyState(next, ai.Current());
  std::vector<std::pair<int, int>> holes;
  for (int y = 0; y < ai.GetHeight(); ++y) {
    // Two characters per cell, so a row of a 7 wide board must have exactly 14; a shorter one
    // would be read past its end below.
    ASSERT_EQ(int(rows[size_t(y)].size()), 2 * ai.GetWidth()) << rows[size_t(y)];
    for (int x = 0; x < ai.GetWidth(); ++x) {
      char c = rows[size_t(y)][size_t(2 * x)], k = rows[size_t(y)][size_t(2 * x + 1)];
      TCell& cell = next.mBoard[size_t(x + y * ai.GetWidth())];
      // Clears a fireproof bit left by an earlier picture.
      cell.mB1 = 0;
      int color = TStreetSmart::kColorEmpty;
      switch (c) {
        case 'b': case 'B': color = eBlack; break;
        case 'r': case 'R': color = eRed; break;
        case '@': case '#': color = TStreetSmart::kColorDead; break;
        case 'X': holes.emplace_back(x, y); break;
        default: break;
      }
      int kind = int(std::string(kKinds).find(k));
      // For an unknown mark find gives npos, which becomes -1 as an int and is caught on the next
      // line before it is shifted into the cell.
      ASSERT_GE(kind, 0) << k;
      // The colour sits in the low four bits and the kind above it. The kind is the mark's index
      // in kKinds, so that string must follow the order of the checker kinds: "rF" gives 1 | 7 <<
      // 4 = 0x71. An empty cell gets no kind.
      cell.mB0 = uint8_t(color | (color == TStreetSmart::kColorEmpty ? 0 : kind << 4));
      if (c == 'B' || c == 'R' || c == '#') cell.mB1 = TStreetSmart::kFireproofBit;
    }
  }
  // Brings scores and count of the copy in line with its new board; only then does it replace the
  // current state.
  ai.UpdateState(next, &ai.Current());
  ai.CopyState(ai.Current(), next);
  // Holes follow once the picture is in place, since ApplyCellEdit takes no state and works on the
  // searcher's own board.
  for (auto [x, y] : holes) ai.ApplyCellEdit(x, y, 0xC0);
}

// The reverse of Load, so a result can be compared with a picture string by string. Stops,
// conveyors and scores are not drawn and need checks of their own.
Picture Render(const TStreetSmart& ai) {
  Picture out;
  for (int y = 0; y < ai.GetHeight(); ++y) {
    std::string row;
    for (int x = 0; x < ai.GetWidth(); ++x) {
      const TCell& c = ai.Current().mBoard[size_t(x + y * ai.GetWidth())];
      bool fp = c.mB1 & TStreetSmart::kFireproofBit;
      // Asked before the colour, because a hole is drawn as such whatever colour bits its cell
      // holds.
      if (TStreetSmart::IsHole(c)) {
        row += "X ";
        continue;
      }
      switch (TStreetSmart::CellColor(c)) {
        case eBlack: row += fp ? 'B' : 'b'; break;
        case eRed: row += fp ? 'R' : 'r'; break;
        case TStreetSmart::kColorDead: row += fp ? '#' : '@'; break;
        // This continue belongs to the loop over x, not to the switch: the two characters are
        // complete and no kind mark may follow.
        default: row += ". "; continue;
      }
      row += kKinds[TStreetSmart::CellKind(c)];
    }
    out.push_back(row);
  }
  return out;
}

// Every place score, backup, total and count recomputed from the board.
void ExpectScoresMatchBoard(const TStreetSmart& ai, int penalty0 = 0, int penalty1 = 0) {
  const auto& s = ai.Current();
  int sum[2] = {0, 0}, checkers = 0;
  // Counts every cell that is not empty, dead blocks included.
  for (const TCell& c : s.mBoard) checkers += !TStreetSmart::IsEmpty(c);
  EXPECT_EQ(s.mNumCheckers, checkers);
  for (int p = 0; p < ai.GetNumWinPlaces(); ++p) {
    const int* cells = ai.GetPlaceCells(p);
    int count[2] = {0, 0};
    bool blocked = false;
    for (int k = 0; k < 4; ++k) {
      // A negative entry is a diagonal cell hidden by the diagonal share. It neither counts nor
      // blocks, so a place with three listed cells reaches at most 1 << 3 = 8.
      if (cells[k] < 0) continue;
      const TCell& c = s.mBoard[size_t(cells[k])];
      int color = TStreetSmart::CellColor(c);
      if (TStreetSmart::IsHole(c) || color == TStreetSmart::kColorDead) blocked = true;
      if (color == eBlack || color == eRed) count[color]++;
    }
    for (int side = 0; side < 2; ++side) {
      // A place is worth 1 << n to a side with n checkers in it, provided the other side has none
      // and nothing blocks it. Two black alone give 4 to black and 0 to red; one of each gives 0
      // to both, while the backups stay at 2 and 2. An empty place gives 1 to each side.
      int want = (blocked || count[side ^ 1]) ? 0 : 1 << count[side];
      // ASSERT leaves this helper at the first wrong place instead of reporting dozens. It does
      // not end the calling test, which has to look at HasFatalFailure if it wants to stop.
      ASSERT_EQ(s.mScores[side][size_t(p)], want) << "place " << p << " side " << side;
      ASSERT_EQ(s.mScores[2 + side][size_t(p)], 1 << count[side]) << "backup of place " << p;
      sum[side] += want;
    }
  }
  // Costs of bombs and drills are taken from the total only, never from a place, so the caller
  // passes in what has added up. With no cost and an empty 7 by 6 board both totals are 69, one
  // per place.
  EXPECT_EQ(s.mScore[0], sum[0] - penalty0);
  EXPECT_EQ(s.mScore[1], sum[1] - penalty1);
}

// An empty row of a 7 wide board. It must stay above kSimCases, because both are built at start-up
// in the order they stand in this file.
const std::string E = ". . . . . . . ";

// One move on one board. Index 0 is black and 1 is red; points are the totals after the move,
// counted from zero, and penalty is what the move costs a side beyond its place scores.
struct SimCase {
  const char* name;
  Picture before;
  std::vector<std::pair<int, int>> stops;
  std::vector<std::tuple<int, int, int, int>> arrows;  // x, y, dx, dy
  int color, kind, column;
  Picture after;
  int points[2];
  int penalty[2];
};

// Where points are paid, two in line with the new checker give 100, three give 200 and four give
// 10000. In the case of the four formed by the fall, black fills the lowest row at column 0 and
// its four is cleared; the three red above drop beside the red at column 4 and make a second four,
// so each side gets 10000 and the board ends empty.
const SimCase kSimCases[] = {
    {"normal lands at the bottom", {E, E, E, E, E, E}, {}, {}, eBlack, Normal, 2,
     {E, E, E, E, E, ". . b . . . . "}, {0, 0}, {0, 0}},
    {"normal lands on a checker", {E, E, E, E, E, ". . . r . . . "}, {}, {}, eBlack, Normal, 3,
     {E, E, E, E, ". . . b . . . ", ". . . r . . . "}, {0, 0}, {0, 0}},
    {"heavy in a full column pushes up and loses the top",
     {"b . . . . . . ", "r . . . . . . ", "b . . . . . . ", "r . . . . . . ", "b . . . . . . ", "r . . . . . . "},
     {}, {}, eRed, Heavy, 0,
     {"r . . . . . . ", "b . . . . . . ", "r . . . . . . ", "b . . . . . . ", "r . . . . . . ", "rA. . . . . . "},
     {0, 100}, {0, 0}},
    {"level3 stays on the third row from the bottom", {E, E, E, E, E, E}, {}, {}, eRed, Level3, 2,
     {E, E, E, ". . r3. . . . ", E, E}, {0, 0}, {0, 0}},
    {"level4 stays on the fourth row from the bottom", {E, E, E, E, E, E}, {}, {}, eRed, Level4, 2,
     {E, E, ". . r4. . . . ", E, E, E}, {0, 0}, {0, 0}},
    {"level pushes a checker in its row up", {E, E, E, ". . b . . . . ", ". . b . . . . ", ". . b . . . . "}, {},
     {}, eRed, Level3, 2, {E, E, ". . b . . . . ", ". . r3. . . . ", ". . b . . . . ", ". . b . . . . "}, {0, 0},
     {0, 0}},
    {"helium stays on top of its column", {E, E, E, E, E, ". r . . . . . "}, {}, {}, eBlack, Helium, 1,
     {E, E, E, E, ". bH. . . . . ", ". r . . . . . "}, {0, 0}, {0, 0}},
    {"a checker dropped on helium ends below it", {E, E, E, E, ". bH. . . . . ", ". r . . . . . "}, {}, {}, eRed,
     Normal, 1, {E, E, E, ". bH. . . . . ", ". r . . . . . ", ". r . . . . . "}, {0, 100}, {0, 0}},
    {"shift left rotates the row", {E, E, E, E, E, "b r . . . . . "}, {}, {}, eRed, ShiftLeft, 3,
     {E, E, E, E, E, "r . rL. . . b "}, {0, 0}, {0, 0}},
    {"shift right skips holes", {E, E, E, E, E, "b X . . . . . "}, {}, {}, eBlack, ShiftRight, 6,
     {E, E, E, E, E, "bRX b . . . . "}, {0, 0}, {0, 0}},
    {"fire of the other side burns the checker below", {E, E, E, E, "rF. . . . . . ", "b . . . . . . "}, {}, {},
     eBlack, Normal, 6, {E, E, E, E, E, "rF. . . . . b "}, {0, 0}, {0, 0}},
    {"fire goes out on a fireproof checker", {E, E, E, E, "rF. . . . . . ", "B . . . . . . "}, {}, {}, eBlack,
     Normal, 6, {E, E, E, E, "r . . . . . . ", "B . . . . . b "}, {0, 0}, {0, 0}},
    {"fire goes out on the lowest row", {E, E, E, E, E, "rF. . . . . . "}, {}, {}, eBlack, Normal, 6,
     {E, E, E, E, E, "r . . . . . b "}, {0, 0}, {0, 0}},
    {"fire goes out above a hole", {E, E, E, E, "rF. . . . . . ", "X . . . . . . "}, {}, {}, eBlack, Normal, 6,
     {E, E, E, E, "r . . . . . . ", "X . . . . . b "}, {0, 0}, {0, 0}},
    {"the mover's own fire does not burn", {E, E, E, E, "bF. . . . . . ", "r . . . . . . "}, {}, {}, eBlack, Normal,
     6, {E, E, E, E, "bF. . . . . . ", "r . . . . . b "}, {0, 0}, {0, 0}},
    {"water puts out the fire below", {E, E, E, E, E, "rF. . . . . . "}, {}, {}, eBlack, Water, 0,
     {E, E, E, E, "bW. . . . . . ", "r . . . . . . "}, {0, 0}, {0, 0}},
    {"bomb beside its own colour costs 1000 a checker", {E, E, E, E, E, ". . b . . . . "}, {}, {}, eBlack, Bomb, 3,
     {E, E, E, E, E, E}, {0, 0}, {2000, 0}},
    {"bomb among the other colour costs nothing", {E, E, E, E, E, ". . r . r . . "}, {}, {}, eBlack, Bomb, 3,
     {E, E, E, E, E, E}, {0, 0}, {0, 0}},
    {"bomb spares fireproof checkers", {E, E, E, E, E, ". . R . . . . "}, {}, {}, eBlack, Bomb, 3,
     {E, E, E, E, E, ". . R . . . . "}, {0, 0}, {0, 0}},
    {"drill bores through its own colour", {E, E, E, E, E, ". . b . . . . "}, {}, {}, eBlack, Drill, 2,
     {E, E, E, E, E, ". . bD. . . . "}, {0, 0}, {1000, 0}},
    {"drill spares a fireproof checker", {E, E, E, E, E, ". . R . . . . "}, {}, {}, eBlack, Drill, 2,
     {E, E, E, E, ". . bD. . . . ", ". . R . . . . "}, {0, 0}, {0, 0}},
    {"drill on a stop cell does nothing", {E, E, E, E, E, ". . r . . . . "}, {{2, 4}}, {}, eBlack, Drill, 2,
     {E, E, E, E, ". . bD. . . . ", ". . r . . . . "}, {0, 0}, {0, 0}},
    {"colour flip turns its neighbours", {E, E, E, E, E, ". . r . b . . "}, {}, {}, eBlack, ColorFlip, 3,
     {E, E, E, E, E, ". . b bCr . . "}, {100, 0}, {0, 0}},
    {"ghost passes through to the lowest gap", {E, E, E, "b . . . . . . ", E, "b . . . . . . "}, {{0, 3}}, {},
     eBlack, Ghost, 0, {E, E, E, "b . . . . . . ", "bG. . . . . . ", "b . . . . . . "}, {200, 0}, {0, 0}},
    {"ghost stays when a hole comes first", {E, E, E, "b . . . . . . ", E, "X . . . . . . "}, {{0, 3}}, {},
     eBlack, Ghost, 0, {E, E, "bG. . . . . . ", "b . . . . . . ", E, "X . . . . . . "}, {100, 0}, {0, 0}},
    {"conveyor cells carry a checker on", {E, E, E, E, E, E}, {}, {{0, 5, 1, 0}, {1, 5, 1, 0}}, eBlack, Normal, 0,
     {E, E, E, E, E, ". . b . . . . "}, {0, 0}, {0, 0}},
    {"a stop cell catches a falling checker", {E, E, E, E, E, E}, {{2, 2}}, {}, eRed, Normal, 2,
     {E, E, ". . r . . . . ", E, E, E}, {0, 0}, {0, 0}},
    {"a hole ends the fall above it", {E, E, E, E, E, ". . X . . . . "}, {}, {}, eRed, Normal, 2,
     {E, E, E, E, ". . r . . . . ", ". . X . . . . "}, {0, 0}, {0, 0}},
    {"three with the new checker pays once", {E, E, ". . . . . . r ", ". . . . . . r ", ". . . . . . r ",
                                              ". . b . b . r "},
     {}, {}, eBlack, Normal, 3, {E, E, E, E, E, ". . b b b . . "}, {200, 10000}, {0, 0}},
    {"four are paid and cleared, a fallen three is not paid", {E, E, E, E, "r r r . . . . ", "b b b . . . . "}, {},
     {}, eBlack, Normal, 3, {E, E, E, E, E, "r r r . . . . "}, {10000, 0}, {0, 0}},
    {"a four formed by the fall is paid and cleared", {E, E, E, E, ". r r r . . . ", ". b b b r . . "}, {}, {},
     eBlack, Normal, 0, {E, E, E, E, E, E}, {10000, 10000}, {0, 0}},
    {"dead checkers end runs", {E, E, E, E, E, "b b @ . . . . "}, {}, {}, eBlack, Normal, 3,
     {E, E, E, E, E, "b b @ b . . . "}, {0, 0}, {0, 0}},
};

// GoogleTest finds this by argument type and uses it to print the parameter; without it the struct
// would be shown as raw bytes.
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class SimulationTest : public ::testing::TestWithParam<SimCase> {};

TEST_P(SimulationTest, PlaysOneChecker) {
  const SimCase& c = GetParam();
  auto ai = MakeAi();
  Load(*ai, c.before);
  // Stops and conveyors have no sign in the pictures, so they are added to the loaded board here.
  for (auto [x, y] : c.stops) ai->GetCell(x, y).mB2 |= TStreetSmart::kStopBit;
  for (auto [x, y, dx, dy] : c.arrows) ai->ApplyCellEdit(x, y, 0x10 | TStreetSmart::Direction(dx, dy));
  // Checked before the move too, so that a wrong score from loading is not blamed on the move.
  ExpectScoresMatchBoard(*ai);
  ai->PlayChecker(c.color, c.kind, c.column, 0);
  EXPECT_EQ(Render(*ai), c.after);
  EXPECT_EQ(ai->Current().mPoints[0], c.points[0]);
  EXPECT_EQ(ai->Current().mPoints[1], c.points[1]);
  ExpectScoresMatchBoard(*ai, c.penalty[0], c.penalty[1]);
  // Render does not draw this bit, so a mark left on a cell after the move would go unnoticed in
  // the picture comparison.
  for (const TCell& cell : ai->Current().mBoard) EXPECT_FALSE(cell.mB1 & TStreetSmart::kPlacedBit);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, so two cases may not differ in punctuation alone. The cast matters because isalnum is
// undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<SimCase>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += isalnum(uint8_t(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimulationTest, ::testing::ValuesIn(kSimCases), CaseName);

TEST(StreetSmartTables, WinPlacesAndCellLists) {
  struct Case {
    int w, h, places;
  } cases[] = {{7, 6, 69}, {5, 5, 28}, {9, 6, 99}, {3, 6, 9}, {6, 3, 9}, {3, 3, 0}};
  for (const auto& c : cases) {
    auto ai = MakeAi(c.w, c.h);
    // Fours number (w-3)h across, w(h-3) upright and 2(w-3)(h-3) slanted, where a factor below
    // zero counts as none. For 7 by 6 that is 24 + 21 + 24 = 69, for 3 by 6 only the 9 upright
    // ones remain, and a 3 by 3 board has no place at all.
    EXPECT_EQ(ai->GetNumWinPlaces(), c.places);
    // A cell can be first, second, third or fourth in a line of each of the four directions, hence
    // at most 16 places.
    for (int x = 0; x < c.w; ++x)
      for (int y = 0; y < c.h; ++y) EXPECT_LE(ai->GetCellPlaces(x, y).size(), 16u);
  }
  // Centre first, then outward with the right neighbour before the left one. The search tries
  // columns in this order, so it also settles which of several winning columns is found first.
  EXPECT_EQ(MakeAi(7, 6)->GetColumnOrder(), (std::vector<int>{3, 4, 2, 5, 1, 6, 0}));
  EXPECT_EQ(MakeAi(9, 6)->GetColumnOrder(), (std::vector<int>{4, 5, 3, 6, 2, 7, 1, 8, 0}));
}

TEST(StreetSmartTables, DiagonalChanceHidesDiagonalCells) {
  auto full = MakeAi(7, 6, 0, 1.0f);
  auto half = MakeAi(7, 6, 0, 0.5f);
  int listed[2] = {0, 0};
  // The 24 level and 21 upright places come first, so 45 to 68 are the slanted ones, with 24 * 4 =
  // 96 cells between them.
  for (int p = 45; p < 69; ++p)
    for (int k = 0; k < 4; ++k) {
      listed[0] += full->GetPlaceCells(p)[k] >= 0;
      listed[1] += half->GetPlaceCells(p)[k] >= 0;
    }
  EXPECT_EQ(listed[0], 96);
  // About 48 cells are expected at a share of one half. The limits of 28 and 67 are wide enough
  // that another seed should still pass.
  EXPECT_GT(listed[1], 96 * 3 / 10);
  EXPECT_LT(listed[1], 96 * 7 / 10);
  // The share thins diagonals only; the level and upright places keep all four cells.
  for (int p = 0; p < 45; ++p)
    for (int k = 0; k < 4; ++k) EXPECT_GE(half->GetPlaceCells(p)[k], 0);
}

TEST(StreetSmartScores, DeadAndHoleCellsTakePlacesOutOfPlay) {
  auto ai = MakeAi();
  Load(*ai, {E, E, E, E, E, ". . . b . . . "});
  // The checker lies in 7 places: four level, one upright and two slanted. Each is worth 2 to
  // black instead of 1, so the total is 69 + 7 = 76. With a dead block in the same cell those
  // places fall to 0 and the total is 62.
  int before = ai->Current().mScore[eBlack];
  Load(*ai, {E, E, E, E, E, ". . . @ . . . "});
  ExpectScoresMatchBoard(*ai);
  EXPECT_LT(ai->Current().mScore[eBlack], before);
  // Putting the checker back must give exactly the old total, so places closed by the dead block
  // have to open again with their right value.
  Load(*ai, {E, E, E, E, E, ". . . b . . . "});
  ExpectScoresMatchBoard(*ai);
  EXPECT_EQ(ai->Current().mScore[eBlack], before);
  // A hole removes every place through it from both totals.
  ai->MarkHole(0, 0);
  // The hole is only requested by MarkHole and reaches the board and the scores here.
  ai->ServeRequests();
  ExpectScoresMatchBoard(*ai);
  EXPECT_TRUE(TStreetSmart::IsHole(ai->GetCell(0, 0)));
  for (int p : ai->GetCellPlaces(0, 0)) {
    EXPECT_EQ(ai->Current().mScores[0][size_t(p)], 0);
    EXPECT_EQ(ai->Current().mScores[1][size_t(p)], 0);
  }
}

TEST(StreetSmartScores, InvariantAfterRandomMoves) {
  // Widths alternate between 7 and 9, and every third trial lists only about half the diagonal
  // cells, so the incremental scores are also tried on places with hidden cells.
  for (int trial = 0; trial < 300; ++trial) {
    int w = trial % 2 ? 9 : 7;
    auto ai = MakeAi(w, 6, 0, trial % 3 ? 1.0f : 0.5f);
    std::mt19937 gen{unsigned(trial)};
    // Some map cells: holes, stops, arrows, and a few dead blocks.
    for (int i = 0; i < 3; ++i) ai->MarkHole(int(gen() % unsigned(w)), 1 + int(gen() % 5));
    for (int i = 0; i < 2; ++i) ai->SetCellDirection(int(gen() % unsigned(w)), int(gen() % 6), int(gen() % 3) - 1, 0);
    ai->ServeRequests();
    ai->GetCell(int(gen() % unsigned(w)), 3).mB2 |= TStreetSmart::kStopBit;
    // Runs over the whole match, because the totals keep carrying the cost of each earlier bomb
    // and drill.
    int penalty[2] = {0, 0};
    for (int move = 0; move < 40; ++move) {
      // The colour follows the move number even when a draw is skipped: if move 3 is unplayable,
      // moves 2 and 4 are both played by colour 0.
      int color = move % 2;
      int kind = int(gen() % eNumCheckerTypes);
      int column = int(gen() % unsigned(w));
      if (!ai->IsPlayable(kind, column)) continue;
      int sBefore[2] = {ai->Current().mScore[0], ai->Current().mScore[1]};
      int sumBefore[2] = {0, 0};
      for (int p = 0; p < ai->GetNumWinPlaces(); ++p)
        for (int s = 0; s < 2; ++s) sumBefore[s] += ai->Current().mScores[s][size_t(p)];
      SCOPED_TRACE(testing::Message() << "trial " << trial << " move " << move << " kind " << kind);
      ai->PlayChecker(color, kind, column, 0);
      int sumAfter[2] = {0, 0};
      for (int p = 0; p < ai->GetNumWinPlaces(); ++p)
        for (int s = 0; s < 2; ++s) sumAfter[s] += ai->Current().mScores[s][size_t(p)];
      // Only bombs and drills cost points beyond the place scores.
      for (int s = 0; s < 2; ++s) {
        // Compares how far the place scores moved with how far the total moved. If the places lose
        // 10 and the total loses 1010, the cost is -10 + 1010 = 1000.
        int cost = (sumAfter[s] - sumBefore[s]) - (ai->Current().mScore[s] - sBefore[s]);
        // Any other kind must move the total by just what its places changed; a difference here
        // means the running total has drifted.
        if (kind != Bomb && kind != Drill) {
          EXPECT_EQ(cost, 0);
        }
        penalty[s] += cost;
      }
      ExpectScoresMatchBoard(*ai, penalty[0], penalty[1]);
      // A failed ASSERT in the helper only left the helper. Going on would repeat the same wrong
      // score for each later move.
      if (HasFatalFailure()) return;
      if (ai->Current().mWinner != TStreetSmart::kNoWinner) break;
    }
  }
}

// Column 0 is full, which still admits the kinds that push their way in, such as Heavy and the
// levels, but not Normal or Ghost. Column 2 has a hole in its top cell, and that shuts out even a
// heavy.
TEST(StreetSmartMoves, PlayableColumns) {
  auto ai = MakeAi();
  Load(*ai, {"b . X . . . . ", "r . . . . . . ", "b . . . . . . ", "r . . . . . . ", "b . . . . . . ",
             "r . . . . . . "});
  struct Case {
    int kind, column;
    bool playable;
  } cases[] = {{Normal, 0, false}, {Heavy, 0, true},  {Level3, 0, true}, {Level4, 0, true}, {Ghost, 0, false},
               {Normal, 1, true},  {Heavy, 2, false}, {Normal, 2, false}, {Bomb, 3, true}};
  for (const auto& c : cases) EXPECT_EQ(ai->IsPlayable(c.kind, c.column), c.playable) << c.kind << "@" << c.column;
}

// The node count stands in for the list of moves. The first two boards hold a checker away from
// the centre column so that the opening rule does not answer without a search.
TEST(StreetSmartMoves, HandByColumnGeneration) {
  struct Case {
    std::vector<int> hand;
    Picture board;
    uint64_t rootMoves;
  } cases[] = {
      {{Normal, Normal, Heavy, Normal}, {E, E, E, E, E, "b . . . . . . "}, 14},  // duplicate Normal tried once
      {{Normal, Fire, Heavy, Bomb}, {E, E, E, E, E, "b . . . . . . "}, 28},
      {{Normal, Heavy, Normal, Normal},
       {"b . . . . . X ", "r . . . . . . ", "b . . . . . . ", "r . . . . . . ", "b . . . . . . ", "r . . . . . . "},
       5 + 6},  // full column 0 takes only the heavy, the hole column nothing
  };
  for (const auto& c : cases) {
    auto ai = MakeAi(7, 6, 0);
    Load(*ai, c.board);
    ai->SetHand(c.hand.data());
    ai->SetSearchDepth(1);
    ai->ChooseMove(eRed);
    // At depth 1 every root move is one leaf.
    EXPECT_EQ(ai->GetNodeCount(), c.rootMoves);
  }
  // Below stack depth 3 only one plain checker per column is tried.
  auto ai = MakeAi(7, 6, 0);
  int hand[4] = {Heavy, Bomb, Fire, Normal};
  ai->SetHand(hand);
  Load(*ai, {E, E, E, E, E, "b r . . . . . "});
  // Raises the stack by hand to depth 4, so that Evaluate works as it would deep inside a search
  // without one having to be run.
  for (int i = 0; i < 4; ++i) ai->PushState();
  ai->Evaluate(eBlack, 5, TStreetSmart::kStopValue, 2147483647);
  // One node for the position itself and one for each of the 7 columns: of the four kinds in the
  // hand only the Normal in the last slot is played.
  EXPECT_EQ(ai->GetNodeCount(), 1u + 7u);
  ai->ResetNodeCount();
  // One level less is enough to bring back the full hand, so the count becomes 1 + 4 * 7 = 29. The
  // limit passed drops from 5 to 4 along with the stack, which keeps the search one ply deep.
  ai->PopState();  // stack depth 3: the whole hand
  ai->Evaluate(eBlack, 4, TStreetSmart::kStopValue, 2147483647);
  EXPECT_EQ(ai->GetNodeCount(), 1u + 4 * 7u);
}

// Above the root a plain checker may be played in one go; on a conveyor's
// cell that must give what the settling passes give at the root, moving or
// not, and leave the next play as much to do.
TEST(StreetSmartMoves, ConveyorLandingsAboveTheRootMatchTheRoot) {
  struct Case {
    const char* what;
    int column;
  } cases[] = {{"start of a conveyor into a full cell", 1},
               {"start of a conveyor into an empty cell", 3},
               {"target of two idle conveyors", 4}};
  // Bottom row: (1,5) and (3,5) carry to the right, (5,5) to the left.
  auto make = [] {
    // The conveyors are set before the picture because Load leaves direction bits alone. Both
    // searchers are built by this one function and so start out equal.
    auto ai = MakeAi();
    ai->SetCellDirection(1, 5, 1, 0);
    ai->SetCellDirection(3, 5, 1, 0);
    ai->SetCellDirection(5, 5, -1, 0);
    ai->ServeRequests();
    Load(*ai, {E, E, E, E, "r . . . . . . ", "b . r . . . . "});
    return ai;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto root = make(), above = make();
    // The first play, at the root of both, leaves what the next one starts from.
    root->PlayChecker(eRed, Normal, 6, 0);
    above->PlayChecker(eRed, Normal, 6, 0);
    // The tested landing comes first and is followed by two more plays beside it, which would
    // expose anything the first one left unsettled.
    const int moves[3][2] = {{eBlack, c.column}, {eRed, 4}, {eBlack, 5}};
    for (const auto& m : moves) {
      root->PlayChecker(m[0], Normal, m[1], 0);
      // One more level for each move and no pop between them, so this searcher climbs the stack
      // while the other stays at the root. Current() then gives the newest level.
      above->PushState();
      above->PlayChecker(m[0], Normal, m[1], 0);
      const auto &a = root->Current(), &b = above->Current();
      for (size_t i = 0; i < a.mBoard.size(); ++i) EXPECT_EQ(a.mBoard[i].mB0, b.mBoard[i].mB0) << "cell " << i;
      for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(a.mScore[side], b.mScore[side]);
        EXPECT_EQ(a.mPoints[side], b.mPoints[side]);
      }
      EXPECT_EQ(a.mNumCheckers, b.mNumCheckers);
    }
  }
}

// Each row gives the new value, the best so far, the half width of the band and then entries and
// kinds. With best 10 and width 5, values from 5 to 15 fall inside the band, where the kind
// decides; 16 replaces the best outright and 4 is dropped.
TEST(StreetSmartChoice, BandRules) {
  using B = TStreetSmart;
  struct Case {
    int v, best, t, entry, bestEntry, kind, bestKind;
    B::EBand want;
  } cases[] = {
      {11, 10, 0, 1, 0, Heavy, Normal, B::kBandReplace},       // better always replaces with t 0
      {10, 10, 0, 0, 0, Heavy, Heavy, B::kBandSameEntry},       // equal, same entry: random pick
      {10, 10, 0, 1, 0, Normal, Heavy, B::kBandTakeNormal},     // equal, a plain checker
      {10, 10, 0, 1, 0, Helium, Heavy, B::kBandTakeLighter},    // helium over heavy
      {10, 10, 0, 1, 0, Heavy, Helium, B::kBandDrop},           // not the reverse
      {10, 10, 0, 1, 0, ShiftLeft, Heavy, B::kBandTakeLighter},
      {10, 10, 0, 1, 0, Level4, Heavy, B::kBandTakeLighter},
      {10, 10, 0, 1, 0, Bomb, Heavy, B::kBandDrop},
      {9, 10, 0, 1, 0, Normal, Heavy, B::kBandDrop},             // worse
      {15, 10, 5, 1, 0, Heavy, Normal, B::kBandDrop},             // top of the band, a heavy
      {16, 10, 5, 1, 0, Heavy, Normal, B::kBandReplace},
      {5, 10, 5, 1, 0, Normal, Heavy, B::kBandTakeNormal},       // lower edge of the band
      {4, 10, 5, 1, 0, Normal, Heavy, B::kBandDrop},
      {B::kStopValue, B::kStopValue, 3, 0, -1, Normal, -1, B::kBandTakeNormal},  // a stopped search
      {2147483647 - 10, B::kStopValue, 1 << 24, 0, -1, Heavy, -1, B::kBandReplace},
  };
  for (const auto& c : cases)
    EXPECT_EQ(B::CompareWithBest(c.v, c.best, c.t, c.entry, c.bestEntry, c.kind, c.bestKind), c.want)
        << c.v << " vs " << c.best << " t " << c.t;
}

// The band is so wide that values cannot decide, which leaves the preference between kinds. The
// board is 9 wide to stay out of reach of the opening rule.
TEST(StreetSmartChoice, PlainCheckerPreferredWithinTheBand) {
  struct Case {
    std::vector<int> hand;
    int entry;
  } cases[] = {{{Heavy, Normal, Bomb, Fire}, 1}, {{Heavy, Helium, Helium, Bomb}, 1}, {{Helium, Heavy, Bomb, Fire}, 0}};
  for (const auto& c : cases) {
    auto ai = MakeAi(9, 6, 1 << 20);  // every move within the band
    ai->SetHand(c.hand.data());
    ai->SetSearchDepth(2);
    ai->ChooseMove(eBlack);
    EXPECT_EQ(ai->GetChosenEntry(), c.entry) << c.hand[0];
  }
}

TEST(StreetSmartChoice, OpeningRule) {
  {
    // The Normal is in slot 2, so the rule has to look for it in the hand rather than take the
    // first slot. A node count of 0 shows that nothing was searched.
    auto ai = MakeAi();
    int hand[4] = {Heavy, Bomb, Normal, Normal};
    ai->SetHand(hand);
    ai->ChooseMove(eRed);
    EXPECT_EQ(ai->GetChosenColumn(), 3);
    EXPECT_EQ(ai->GetChosenEntry(), 2);
    EXPECT_EQ(ai->GetNodeCount(), 0u);
    EXPECT_EQ(Render(*ai)[5], ". . . r . . . ");
  }
  {
    // The rule also covers the second move of a match: with the only checker at the foot of the
    // centre column, the reply goes on top of it.
    auto ai = MakeAi();
    Load(*ai, {E, E, E, E, E, ". . . b . . . "});
    int hand[4] = {Normal, Normal, Normal, Normal};
    ai->SetHand(hand);
    ai->ChooseMove(eRed);
    EXPECT_EQ(ai->GetChosenColumn(), 3);
    EXPECT_EQ(ai->GetNodeCount(), 0u);
  }
  // Two ways to miss the rule, a hand without a Normal and a checker off the centre. The 9 wide
  // board further down is a third, although it is empty and the hand is all Normal.
  struct Case {
    int w;
    std::vector<int> hand;
    Picture board;
  } searched[] = {
      {7, {Heavy, Bomb, Fire, Water}, {E, E, E, E, E, E}},          // no Normal entry
      {7, {Normal, Normal, Normal, Normal}, {E, E, E, E, E, "b . . . . . . "}},  // checker elsewhere
  };
  for (const auto& c : searched) {
    auto ai = MakeAi(c.w, 6);
    Load(*ai, c.board);
    ai->SetHand(c.hand.data());
    ai->SetSearchDepth(2);
    ai->ChooseMove(eRed);
    EXPECT_GT(ai->GetNodeCount(), 0u);
  }
  auto wide = MakeAi(9, 6);
  int hand[4] = {Normal, Normal, Normal, Normal};
  wide->SetHand(hand);
  wide->SetSearchDepth(2);
  wide->ChooseMove(eRed);
  EXPECT_GT(wide->GetNodeCount(), 0u);
}

// Filling the gap in column 3 makes a run of three for 200 points, exactly the target. The heavy
// and both normals can do it; the win is found before any search, so the order in which moves are
// tried decides.
TEST(StreetSmartChoice, ImmediateWinTakenFirst) {
  auto ai = MakeAi();
  Load(*ai, {E, E, E, E, E, ". . b . b . r "});
  ai->SetTargetScore(200);
  int hand[4] = {Heavy, Normal, Normal, Bomb};
  ai->SetHand(hand);
  ai->SetSearchDepth(6);
  ai->ChooseMove(eBlack);
  // Entry order first, then centre-first columns: the heavy in column 3.
  EXPECT_EQ(ai->GetChosenEntry(), 0);
  EXPECT_EQ(ai->GetChosenColumn(), 3);
  EXPECT_EQ(ai->GetNodeCount(), 0u);
  EXPECT_EQ(ai->Current().mWinner, eBlack);
}

TEST(StreetSmartChoice, ShallowerRetryWhenEveryMoveLoses) {
  auto ai = MakeAi(7, 6, 2);
  // Red pays 100 for any run of two it makes, enough to win: whatever black
  // plays, red wins on the next ply.
  Load(*ai, {E, E, E, E, E, "r r . r . r r "});
  ai->SetTargetScore(100);
  ai->SetRunPoints(2, 100);
  int hand[4] = {Normal, Heavy, Normal, Normal};
  ai->SetHand(hand);
  ai->SetSearchDepth(3);
  ai->ChooseMove(eBlack);
  EXPECT_EQ(ai->GetRetryCount(), 2);  // depth 3, then 2, then 1
  // The retries search less deeply, but the depth that was set must be back afterwards, or the
  // next move would be searched too shallowly.
  EXPECT_EQ(ai->GetSearchDepth(), 3);
  EXPECT_FALSE(ai->IsShallowRetry());
  // Losing everywhere is no reason to pass: after the last retry a move is still made.
  EXPECT_GE(ai->GetChosenColumn(), 0);
  ExpectScoresMatchBoard(*ai);
}

TEST(StreetSmartChoice, NoPlayableColumnKeepsThePreviousMove) {
  auto ai = MakeAi();
  int hand[4] = {Normal, Normal, Normal, Normal};
  ai->RequestMove(eBlack, hand);
  ai->ServeRequests();
  int entry = -1;
  EXPECT_EQ(ai->GetMove(&entry), 3);
  // A hole in each top cell closes every column. The second request then has nothing to choose
  // from and leaves the first answer, column 3 with entry 0, to be read again.
  for (int x = 0; x < 7; ++x) ai->MarkHole(x, 0);
  ai->RequestMove(eRed, hand);
  ai->ServeRequests();
  EXPECT_EQ(ai->GetMove(&entry), 3);
  EXPECT_EQ(entry, 0);
}

TEST(StreetSmartRequests, NewRequestHidesTheOldAnswer) {
  auto ai = MakeAi();
  int hand[4] = {Normal, Normal, Normal, Normal};
  ai->RequestMove(eBlack, hand);
  ai->ServeRequests();
  int entry = -1;
  ASSERT_GE(ai->GetMove(&entry), 0);
  // Until the searcher has served the new request there is no answer.
  ai->RequestMove(eRed, hand);
  // Neither query may give the old column here, since the caller would play it as the answer to
  // the new request.
  EXPECT_FALSE(ai->IsMoveReady());
  EXPECT_EQ(ai->GetMove(&entry), -1);
  ai->ServeRequests();
  EXPECT_GE(ai->GetMove(&entry), 0);
}

TEST(StreetSmartRequests, ReportLoadAndMoveInOneTurn) {
  auto ai = MakeAi(9, 6);
  ai->SetSearchDepth(2);
  // The return value tells whether the report was taken. Columns run from 0 to 8 on this board, so
  // 9 is refused and must not disturb the first report.
  ASSERT_TRUE(ai->ReportMove(eBlack, Normal, 4));
  EXPECT_FALSE(ai->ReportMove(eBlack, Normal, 9));  // off the board
  ai->ServeRequests();
  EXPECT_EQ(TStreetSmart::CellColor(ai->GetCell(4, 5)), eBlack);

  // The game's board differs: a red checker the searcher did not see, and a
  // floating black one that the takeover's gravity pass settles.
  ai->SetCellDirection(1, 1, 0, -1);
  ai->ServeRequests();
  TBoard board(9, 6);
  board.Resize(9, 6);
  board.SetCellChecker(4, 5, TCheckerPtr(new TChecker(eBlack)));
  board.SetCellChecker(0, 5, TCheckerPtr(new TChecker(eRed, Fire, true)));
  board.SetCellChecker(8, 4, TCheckerPtr(new TChecker(eBlack)));
  // A checker without a colour is how the game's board expresses a hole, as the check on cell (2,
  // 5) shows.
  board.SetCellChecker(2, 5, TCheckerPtr(new TChecker(eNoColor)));
  // Of the game's cell flags, 9 arrives as a stop and 6 as a conveyor to the right. The added 0x20
  // must not turn up in the top two bits of mB2.
  board.GetCellFlags(6, 5) = 9;
  board.GetCellFlags(7, 0) = 6 | 0x20;
  TCityScores scores;
  scores.mPoints[eRed] = 300;
  scores.mTargetScore = 50000;
  ai->LoadFromGame(board, scores);
  int hand[4] = {Normal, Bomb, Normal, Heavy};
  // Asked for in the same turn as the takeover, so one ServeRequests has to load the board first
  // and search afterwards; the other order would choose on the old position.
  ai->RequestMove(eRed, hand);
  ai->ServeRequests();
  EXPECT_TRUE(ai->IsMoveReady());
  int entry = -1;
  int column = ai->GetMove(&entry);
  EXPECT_GE(column, 0);
  // Entry 2 is a second Normal and is never tried, so it cannot be the answer.
  EXPECT_TRUE(entry == 0 || entry == 1 || entry == 3);
  ExpectScoresMatchBoard(*ai, 0, 0);
  const TCell& fire = ai->GetCell(0, 5);
  EXPECT_EQ(TStreetSmart::CellKind(fire), Fire);
  EXPECT_TRUE(fire.mB1 & TStreetSmart::kFireproofBit);
  EXPECT_TRUE(TStreetSmart::IsHole(ai->GetCell(2, 5)));
  EXPECT_TRUE(TStreetSmart::IsStop(ai->GetCell(6, 5)));
  EXPECT_EQ(TStreetSmart::CellDx(ai->GetCell(7, 0)), 1);
  EXPECT_EQ(ai->GetCell(7, 0).mB2 & 0xc0, 0);
  EXPECT_EQ(TStreetSmart::CellDy(ai->GetCell(1, 1)), -1);  // the searcher's own arrow stays
  // It was handed over one row higher with nothing below it. Until it settles, the search would be
  // working on a board that the rules do not allow.
  EXPECT_EQ(TStreetSmart::CellColor(ai->GetCell(8, 5)), eBlack);  // settled
  // At least 300 rather than exactly, because the move just played may have earned red more.
  EXPECT_GE(ai->Current().mPoints[eRed], 300);
}

TEST(StreetSmartRequests, NewMatchEmptiesTheBoard) {
  auto ai = MakeAi();
  // Left waiting on purpose: when the new match is served in the same turn, this report must not
  // leave a checker on the empty board.
  ai->ReportMove(eBlack, Heavy, 2);
  ai->RequestNewGame();
  ai->ServeRequests();
  for (const TCell& c : ai->Current().mBoard) EXPECT_TRUE(TStreetSmart::IsEmpty(c));
  ExpectScoresMatchBoard(*ai);
}

// The last constructor argument is left out here, so the searcher works on its own thread and no
// test code calls ServeRequests.
TEST(StreetSmartThreaded, RequestPollReportAndStopWhileSearching) {
  auto ai = std::make_unique<TStreetSmart>(9, 6, 0, 1.0f);
  ai->SetSkill(2, 0.001f);
  ai->ReportMove(eBlack, Normal, 4);
  ai->ReportMove(eBlack, Heavy, 3);  // waits until the first report is taken
  int hand[4] = {Normal, Helium, Bomb, Normal};
  // Polls for up to 3000 rounds of 10 ms, about 30 seconds, before giving up. GetMove writes the
  // entry into hand[0], so the request inside the loop uses a hand of its own.
  for (int i = 0; i < 3000 && ai->GetMove(&hand[0]) < 0; ++i) {
    if (i == 0) {
      // Gives the searcher time to play both reports before the board is loaded, so the takeover
      // meets a board that already has checkers on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      TBoard board(9, 6);
      board.Resize(9, 6);
      board.SetCellChecker(4, 5, TCheckerPtr(new TChecker(eBlack, Heavy)));
      board.SetCellChecker(3, 5, TCheckerPtr(new TChecker(eBlack)));
      ai->LoadFromGame(board, TCityScores());
      int h[4] = {Normal, Helium, Bomb, Normal};
      ai->RequestMove(eRed, h);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int entry = -1;
  EXPECT_GE(ai->GetMove(&entry), 0);
  // A search too deep to finish: destroying the searcher stops it.
  auto deep = std::make_unique<TStreetSmart>(9, 6, 0, 1.0f);
  deep->SetSkill(12, 1.0f);
  int h[4] = {Heavy, Helium, Bomb, Fire};
  deep->RequestMove(eBlack, h);
  // Waits up to about 15 seconds for the search to begin. Destroying the searcher any earlier
  // would only test the stopping of an idle thread.
  for (int i = 0; i < 3000 && !deep->IsSearching(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(deep->IsSearching());
  // Has to return while the search is still running. If the search ignored the stop, the test
  // would hang here instead of failing.
  deep.reset();
}

}  // namespace
