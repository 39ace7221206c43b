// The classic searcher: tables, scores, rules, strengths, an exact oracle,
// and the threaded request handshake.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

#include "game/match/board.h"
#include "game/classic/vnai.h"

namespace {

// Drives the core without a thread.
std::unique_ptr<TVNai> MakeAi(int w = 7, int h = 6, unsigned seed = 1) {
  auto ai = std::make_unique<TVNai>(w, h, false);
  ai->SeedRandom(seed);
  ai->NewGame(w, h, 4);
  return ai;
}

void Play(TVNai& ai, std::initializer_list<std::pair<int, int>> drops) {
  for (auto [side, col] : drops) ASSERT_GE(ai.Drop(side, col), 0);
}

TEST(VNaiTables, WinPlaceCountFollowsTheFormula) {
  struct Case {
    int w, h, places;
  } cases[] = {{7, 6, 69}, {9, 6, 99}, {5, 5, 28}, {4, 4, 10}, {3, 6, 9}, {6, 3, 9}, {3, 3, 0}, {8, 4, 38}};
  for (const auto& c : cases) {
    auto ai = MakeAi(c.w, c.h);
    int w = c.w, h = c.h, formula = 0;
    if (w >= 4 && h >= 4)
      formula = h * (w - 3) + w * (h - 3) + 2 * (w - 3) * (h - 3);
    else if (h >= 4)
      formula = w * (h - 3);
    else if (w >= 4)
      formula = h * (w - 3);
    EXPECT_EQ(ai->GetNumWinPlaces(), c.places) << w << "x" << h;
    EXPECT_EQ(formula, c.places) << w << "x" << h;
  }
}

TEST(VNaiTables, WinPlacesAreNumberedByGroup) {
  auto ai = MakeAi();
  using Cells = std::vector<std::pair<int, int>>;
  struct Case {
    int place;
    Cells cells;
  } cases[] = {
      {0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},   // first horizontal
      {23, {{3, 5}, {4, 5}, {5, 5}, {6, 5}}},  // last horizontal
      {24, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},  // first vertical
      {44, {{6, 2}, {6, 3}, {6, 4}, {6, 5}}},  // last vertical
      {45, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},  // first rising diagonal
      {57, {{6, 0}, {5, 1}, {4, 2}, {3, 3}}},  // first falling diagonal
      {68, {{3, 2}, {2, 3}, {1, 4}, {0, 5}}},  // last falling diagonal
  };
  for (const auto& c : cases) EXPECT_EQ(ai->GetPlaceCells(c.place), c.cells) << c.place;
  EXPECT_EQ(ai->GetCellPlaces(0, 0), (std::vector<int>{0, 24, 45}));
  size_t most = 0;
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 6; ++y) {
      auto list = ai->GetCellPlaces(x, y);
      most = std::max(most, list.size());
      for (int p : list) {
        auto cells = ai->GetPlaceCells(p);
        EXPECT_NE(std::find(cells.begin(), cells.end(), std::make_pair(x, y)), cells.end());
      }
    }
  EXPECT_EQ(most, 13u);  // (3,2) and (3,3): 4 + 3 + 3 + 3
}

TEST(VNaiTables, ColumnOrderIsCentreFirst) {
  struct Case {
    int w;
    std::vector<int> order;
  } cases[] = {{7, {3, 4, 2, 5, 1, 6, 0}}, {9, {4, 5, 3, 6, 2, 7, 1, 8, 0}}, {5, {2, 3, 1, 4, 0}},
               {6, {2, 3, 1, 4, 0, 5}},    {4, {1, 2, 0, 3}},                 {1, {0}}};
  for (const auto& c : cases) EXPECT_EQ(MakeAi(c.w, 6)->GetColumnOrder(), c.order) << c.w;
}

// Sum of one side's place scores.
int SumScores(const TVNai& ai, int side) {
  int sum = 0;
  for (int p = 0; p < ai.GetNumWinPlaces(); ++p) sum += ai.GetPlaceScore(side, p);
  return sum;
}

TEST(VNaiScores, PlaceScoresAndTotalsAfterDrops) {
  auto ai = MakeAi();
  EXPECT_EQ(ai->Drop(0, 3), 0);
  // (3,0) lies in 4 horizontal, 1 vertical and 1 place of each diagonal.
  EXPECT_EQ(ai->GetTotal(0), 69 + 7);
  EXPECT_EQ(ai->GetTotal(1), 69 - 7);
  EXPECT_EQ(ai->Drop(1, 3), 1);
  EXPECT_EQ(ai->Drop(0, 4), 0);
  struct Case {
    int place, black, red;
  } cases[] = {
      {0, 2, 0},   // (0..3,0): one black
      {1, 4, 0},   // (1..4,0): blacks in 3 and 4
      {3, 4, 0},   // (3..6,0)
      {6, 0, 2},   // (2..5,1): red at (3,1)
      {24 + 9, 0, 0},  // column 3 from row 0: black and red
      {24 + 10, 0, 2}, // column 3 from row 1: red only
      {45 + 3, 2, 0},  // rising (3,0)..(6,3)
      {5, 1, 1},   // (1..4,1) holds red (3,1)? no: (1,1),(2,1),(3,1),(4,1) -> red
  };
  cases[7] = {5, 0, 2};
  for (const auto& c : cases) {
    EXPECT_EQ(ai->GetPlaceScore(0, c.place), c.black) << c.place;
    EXPECT_EQ(ai->GetPlaceScore(1, c.place), c.red) << c.place;
  }
  EXPECT_EQ(ai->GetTotal(0), SumScores(*ai, 0));
  EXPECT_EQ(ai->GetTotal(1), SumScores(*ai, 1));
  EXPECT_EQ(ai->GetPlaced(), 3);
  EXPECT_EQ(ai->GetWinner(), 2);
  // Completing a line sets the winner once.
  Play(*ai, {{0, 2}, {0, 1}});
  EXPECT_EQ(ai->GetWinner(), 0);
  EXPECT_EQ(ai->GetPlaceScore(0, 1), 16);
}

TEST(VNaiScores, FullColumnAndBadColumnAreRefused) {
  auto ai = MakeAi();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ai->Drop(i % 2, 0), i);
  EXPECT_EQ(ai->Drop(0, 0), -1);
  EXPECT_EQ(ai->Drop(0, 7), -1);
  EXPECT_EQ(ai->Drop(0, -1), -1);
  EXPECT_EQ(ai->GetPlaced(), 6);
}

TEST(VNaiRules, OpeningRule) {
  {
    auto ai = MakeAi();
    int col = -1, row = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 10, &col, &row));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(ai->GetNodeCount(), 0u);  // no search
  }
  {
    auto ai = MakeAi();
    ai->Drop(0, 3);
    int col = -1, row = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 10, &col, &row));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(ai->GetNodeCount(), 0u);
  }
  {
    auto ai = MakeAi();
    ai->Drop(0, 0);
    int col = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 2, &col, nullptr));
    EXPECT_GT(ai->GetNodeCount(), 0u);  // searched: the rule does not apply
  }
  for (int w : {9, 5}) {
    auto ai = MakeAi(w, 6);
    int col = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 2, &col, nullptr));
    EXPECT_GT(ai->GetNodeCount(), 0u) << w;
  }
}

TEST(VNaiRules, BottomRowRuleBlocksLeftBeforeAnything) {
  struct Case {
    std::vector<int> black;  // opponent's bottom-row columns
    int expect;              // -1: the rule does not apply
  } cases[] = {
      {{2, 3}, 1}, {{2, 4}, 1}, {{1, 2}, 0}, {{0, 1}, -1}, {{2, 5}, -1}, {{4, 5}, 3}, {{1, 3, 4}, 0},
  };
  for (const auto& c : cases) {
    auto ai = MakeAi();
    // Red (the searcher) has three in column 6: a win at once in column 6.
    for (int b : c.black) ai->Drop(0, b);
    for (int i = 0; i < 3; ++i) ai->Drop(1, 6);
    int col = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 4, &col, nullptr));
    EXPECT_EQ(col, c.expect >= 0 ? c.expect : 6) << c.black[0] << "," << c.black[1];
  }
  // The target cell must be free.
  auto ai = MakeAi();
  Play(*ai, {{1, 1}, {0, 2}, {0, 3}, {1, 6}, {1, 6}, {1, 6}});
  int col = -1;
  EXPECT_TRUE(ai->ChooseMove(1, 4, &col, nullptr));
  EXPECT_EQ(col, 6);
}

TEST(VNaiRules, ImmediateWinIsTakenWithoutSearch) {
  {
    auto ai = MakeAi();
    Play(*ai, {{1, 3}, {1, 3}, {1, 3}, {0, 0}, {0, 6}, {0, 6}});
    int col = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 10, &col, nullptr));
    EXPECT_EQ(col, 3);
    EXPECT_EQ(ai->GetNodeCount(), 0u);
    EXPECT_EQ(ai->GetWinner(), 1);
  }
  {
    // Two winning columns: the first in centre-first order.
    auto ai = MakeAi();
    Play(*ai, {{1, 0}, {1, 0}, {1, 0}, {1, 5}, {1, 5}, {1, 5}, {0, 3}, {0, 6}});
    int col = -1;
    EXPECT_TRUE(ai->ChooseMove(1, 6, &col, nullptr));
    EXPECT_EQ(col, 5);
  }
}

TEST(VNaiRules, FullBoardGivesNoMove) {
  auto ai = MakeAi(4, 4);
  // A drawn 4x4 filling: columns alternate pairs so no line completes.
  int pattern[4][4] = {{0, 0, 1, 1}, {1, 1, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) ai->Drop(pattern[col][row], col);
  ASSERT_EQ(ai->GetWinner(), 2);
  int col = 42;
  EXPECT_FALSE(ai->ChooseMove(0, 4, &col, nullptr));
  EXPECT_EQ(col, 42);
  EXPECT_EQ(ai->Evaluate(0, 4, TVNai::kStopValue, 2147483647), 0);  // a drawn board
}

// Counts the diagonal cell listings (places 45..68 on 7x6).
int DiagonalListings(const TVNai& ai) {
  int n = 0;
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 6; ++y)
      for (int p : ai.GetCellPlaces(x, y)) n += p >= 45;
  return n;
}

TEST(VNaiStrength, DiagonalChanceHidesSomeDiagonalCells) {
  auto ai = MakeAi();
  EXPECT_EQ(DiagonalListings(*ai), 24 * 4);
  ai->SetDiagonalChance(0.5f);
  ai->NewGame(7, 6, 4);
  int seen = DiagonalListings(*ai);
  EXPECT_GT(seen, 24 * 4 * 3 / 10);
  EXPECT_LT(seen, 24 * 4 * 7 / 10);
  // Straight lines are never hidden.
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 6; ++y) {
      int straight = 0;
      for (int p : ai->GetCellPlaces(x, y)) straight += p < 45;
      EXPECT_EQ(straight, int(std::min({x, 3, 6 - x}) + 1 + std::min({y, 2, 5 - y}) + 1)) << x << "," << y;
    }
}

TEST(VNaiStrength, DepthDecidesHowFarAWinIsSeen) {
  // Red to move with (1,0),(2,0): only column 3 makes a bottom-row three
  // open at both ends, a win three plies ahead.
  auto setup = [](TVNai& ai) { Play(ai, {{1, 1}, {1, 2}, {0, 1}, {0, 2}}); };
  for (int depth : {3, 4, 10}) {
    auto ai = MakeAi();
    setup(*ai);
    int col = -1;
    ASSERT_TRUE(ai->ChooseMove(1, depth, &col, nullptr));
    EXPECT_EQ(col, 3) << depth;  // the only move that cannot be blocked
  }
}

// ---- Exact oracle: plain bitboard negamax over wins within n plies ----

struct Bits {
  static constexpr int W = 7, H = 6;
  uint64_t mask[2] = {0, 0};
  int height[W] = {0};
  static int Bit(int c, int r) { return c * (H + 1) + r; }
  static bool Won(uint64_t b) {
    for (int s : {1, H + 1, H, H + 2}) {
      uint64_t m = b & (b >> s);
      if (m & (m >> 2 * s)) return true;
    }
    return false;
  }
  bool CanPlay(int c) const { return height[c] < H; }
  void Play(int side, int c) { mask[side] |= 1ull << Bit(c, height[c]++); }
  void Undo(int side, int c) { mask[side] &= ~(1ull << Bit(c, --height[c])); }
  bool Full() const {
    for (int c = 0; c < W; ++c)
      if (height[c] < H) return false;
    return true;
  }
};

bool ForcedWin(Bits& b, int side, int n);

// Does side's drop into c complete a line, or keep a forced win within n
// plies whatever the other side answers?
bool MoveKeepsForcedWin(Bits& b, int side, int c, int n) {
  b.Play(side, c);
  bool win = Bits::Won(b.mask[side]);
  if (!win && n >= 3 && !b.Full()) {
    win = true;
    for (int r = 0; r < Bits::W && win; ++r) {
      if (!b.CanPlay(r)) continue;
      b.Play(side ^ 1, r);
      if (Bits::Won(b.mask[side ^ 1]) || !ForcedWin(b, side, n - 2)) win = false;
      b.Undo(side ^ 1, r);
    }
  }
  b.Undo(side, c);
  return win;
}

// Can side force a completed line of its own within n plies (its move first)?
bool ForcedWin(Bits& b, int side, int n) {
  if (n < 1) return false;
  for (int c = 0; c < Bits::W; ++c)
    if (b.CanPlay(c) && MoveKeepsForcedWin(b, side, c, n)) return true;
  return false;
}

bool BottomRowRuleApplies(const TVNai& ai, int side) {
  int other = side ^ 1, remembered = -1;
  for (int i = 0; i < 7; ++i) {
    if (ai.GetCell(i, 0) != other) continue;
    int m = remembered;
    if (m >= 0 && (i == m + 1 || i == m + 2) && m >= 1 && ai.GetCell(m - 1, 0) == TVNai::kEmpty) return true;
    remembered = i;
  }
  return false;
}

TEST(VNaiOracle, EveryForcedWinWithinTheHorizonIsFound) {
  std::mt19937 gen(20261215);
  int checked = 0, wins = 0, deep = 0;
  for (int trial = 0; trial < 4000 && deep < 100; ++trial) {
    auto ai = MakeAi(7, 6, unsigned(trial + 1));
    Bits b;
    int plies = 6 + int(gen() % 18);
    int side = 0;
    bool ok = true;
    for (int i = 0; i < plies && ok; ++i) {
      int c = int(gen() % 7);
      if (!b.CanPlay(c)) continue;
      b.Play(side, c);
      ai->Drop(side, c);
      if (Bits::Won(b.mask[side])) ok = false;
      side ^= 1;
    }
    if (!ok || b.Full() || ai->GetPlaced() < 2 || BottomRowRuleApplies(*ai, side)) continue;
    int depth = 1 + int(gen() % 9);
    ++checked;
    if (!ForcedWin(b, side, depth)) continue;
    ++wins;
    if (!ForcedWin(b, side, 1)) ++deep;  // needs look-ahead, not just a drop
    int col = -1;
    ASSERT_TRUE(ai->ChooseMove(side, depth, &col, nullptr));
    EXPECT_TRUE(MoveKeepsForcedWin(b, side, col, depth))
        << "trial " << trial << " depth " << depth << " played " << col;
  }
  EXPECT_GE(deep, 100);
  std::printf("oracle: %d positions, %d with a forced win, %d of them beyond one ply\n", checked, wins, deep);
  EXPECT_GT(checked, wins);
}

// ---- Recorded choices ----

// The choice, node count and totals after the move on seeded positions at
// each strength's depth (diagonal chance 1), against a table recorded from
// the searcher itself: speed work must leave every row as it is. To see the
// rows the current code gives, run with SKV_PRINT_VNAI_GOLDEN=1.
struct ClassicRow {
  int column;
  uint64_t nodes;
  int total[2];
};

ClassicRow RunClassicCase(int i) {
  std::mt19937 gen(unsigned(5100 + i));
  const int depths[] = {2, 4, 6, 10};
  for (;;) {
    auto ai = MakeAi(7, 6, unsigned(40 + i));
    int plies = 2 + int(gen() % 19), side = 0;
    bool ok = true;
    for (int k = 0; k < plies && ok; ++k) {
      if (ai->Drop(side, int(gen() % 7)) < 0) continue;
      ok = ai->GetWinner() == 2;
      side ^= 1;
    }
    if (!ok) continue;
    ai->ResetNodeCount();
    ClassicRow row{};
    if (!ai->ChooseMove(side, depths[i % 4], &row.column, nullptr)) row.column = -1;
    row.nodes = ai->GetNodeCount();
    row.total[0] = ai->GetTotal(0);
    row.total[1] = ai->GetTotal(1);
    return row;
  }
}

constexpr int kNumClassicCases = 48;
// clang-format off
const ClassicRow kClassicGolden[kNumClassicCases] = {
    {6, 50ull, {65, 57}},
    {3, 244ull, {78, 74}},
    {3, 1789ull, {56, 66}},
    {3, 0ull, {80, 54}},
    {2, 27ull, {58, 54}},
    {3, 174ull, {54, 60}},
    {3, 6286ull, {76, 62}},
    {4, 192572ull, {72, 52}},
    {3, 21ull, {81, 49}},
    {3, 201ull, {76, 54}},
    {2, 2702ull, {73, 59}},
    {0, 11430680ull, {50, 56}},
    {1, 44ull, {53, 63}},
    {4, 258ull, {74, 62}},
    {0, 7183ull, {54, 64}},
    {3, 82162ull, {57, 77}},
    {5, 32ull, {72, 62}},
    {2, 421ull, {50, 70}},
    {5, 6654ull, {44, 62}},
    {0, 0ull, {75, 57}},
    {5, 38ull, {72, 66}},
    {2, 0ull, {66, 64}},
    {2, 2939ull, {69, 55}},
    {3, 0ull, {44, 60}},
    {2, 32ull, {59, 79}},
    {5, 597ull, {47, 35}},
    {3, 3984ull, {66, 70}},
    {0, 0ull, {67, 67}},
    {2, 26ull, {59, 57}},
    {6, 311ull, {73, 57}},
    {4, 1280ull, {47, 97}},
    {2, 2210304ull, {64, 62}},
    {4, 26ull, {60, 52}},
    {1, 410ull, {48, 66}},
    {3, 6006ull, {83, 57}},
    {2, 0ull, {66, 56}},
    {0, 0ull, {71, 65}},
    {3, 172ull, {73, 61}},
    {4, 2553ull, {48, 76}},
    {2, 607345ull, {47, 45}},
    {3, 0ull, {67, 65}},
    {0, 0ull, {60, 64}},
    {3, 4505ull, {73, 59}},
    {4, 273045ull, {79, 59}},
    {2, 32ull, {74, 56}},
    {3, 341ull, {84, 62}},
    {3, 3985ull, {62, 66}},
    {4, 329359ull, {75, 63}},
};
// clang-format on

TEST(VNaiGolden, ChoicesMatchTheRecordedTable) {
  const bool print = std::getenv("SKV_PRINT_VNAI_GOLDEN") != nullptr;
  for (int i = 0; i < kNumClassicCases; ++i) {
    const ClassicRow r = RunClassicCase(i);
    if (print) {
      std::printf("    {%d, %lluull, {%d, %d}},\n", r.column, (unsigned long long)r.nodes, r.total[0], r.total[1]);
      continue;
    }
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(r.column, kClassicGolden[i].column);
    EXPECT_EQ(r.nodes, kClassicGolden[i].nodes);
    EXPECT_EQ(r.total[0], kClassicGolden[i].total[0]);
    EXPECT_EQ(r.total[1], kClassicGolden[i].total[1]);
  }
}

// A deep choice keeps what it searched; a later search of a board it met,
// here a new game replayed to one of the choice's first replies, must give
// what a fresh searcher gives, value and node count alike.
TEST(VNaiGolden, SearchAfterADeepChoiceMatchesAFreshSearcher) {
  const std::initializer_list<std::pair<int, int>> board = {{0, 3}, {1, 3}, {0, 2}, {1, 4}};
  auto used = MakeAi();
  Play(*used, board);
  int column = -1;
  ASSERT_TRUE(used->ChooseMove(0, 10, &column, nullptr));
  used->NewGame(7, 6, 4);
  auto fresh = MakeAi();
  for (TVNai* ai : {used.get(), fresh.get()}) {
    Play(*ai, board);
    ASSERT_GE(ai->Drop(0, 3), 0);
    ai->ResetNodeCount();
  }
  for (int depth : {4, 6}) {
    SCOPED_TRACE(depth);
    EXPECT_EQ(used->Evaluate(0, depth, TVNai::kStopValue, -TVNai::kStopValue),
              fresh->Evaluate(0, depth, TVNai::kStopValue, -TVNai::kStopValue));
    EXPECT_EQ(used->GetNodeCount(), fresh->GetNodeCount());
  }
}

// ---- The request handshake ----

TEST(VNaiRequests, ServedInOneTurnSynchronously) {
  auto ai = MakeAi();
  ai->RequestDrop(0, 3);
  ai->RequestMove(1, 4);
  EXPECT_EQ(ai->GetMove(), -1);
  ai->ServeRequests();
  EXPECT_TRUE(ai->IsMoveReady());
  EXPECT_EQ(ai->GetMove(), 3);  // on top of the centre checker
  EXPECT_EQ(ai->GetPlaced(), 2);
  // Column outside the board is ignored.
  ai->RequestDrop(0, 9);
  ai->ServeRequests();
  EXPECT_EQ(ai->GetPlaced(), 2);
  EXPECT_EQ(ai->GetMove(), 3);  // stays ready until the next request
}

TEST(VNaiRequests, EasySkillNewGameKeepsTheFirstMove) {
  // The easy player lowers the diagonal chance and asks for a new game in
  // the same turn as its first move: the move must survive the new game.
  auto ai = MakeAi();
  ai->Drop(0, 2);
  // "Easy": depth 2, diagonals seen with chance one half.
  ai->SetDiagonalChance(0.5f);
  ai->RequestNewGame();
  ai->RequestMove(0, 2);
  ai->ServeRequests();
  EXPECT_EQ(ai->GetMove(), 3);
  EXPECT_EQ(ai->GetPlaced(), 1);
  EXPECT_EQ(ai->GetCell(3, 0), 0);
  EXPECT_EQ(ai->GetCell(2, 0), TVNai::kEmpty);  // the old game is gone
  // The opponent's reply lands on the board that holds that move.
  ai->RequestDrop(1, 3);
  ai->RequestMove(0, 2);
  ai->ServeRequests();
  EXPECT_EQ(ai->GetPlaced(), 3);
  EXPECT_EQ(ai->GetCell(3, 1), 1);
}

TEST(VNaiRequests, LoadBoardFlipsRowsAndMakesHolesDead) {
  TBoard board(7, 6);
  board.Resize(7, 6);
  board.SetCellChecker(3, 5, boost::shared_ptr<TChecker>(new TChecker(eBlack)));
  board.SetCellChecker(3, 4, boost::shared_ptr<TChecker>(new TChecker(eRed)));
  board.SetCellChecker(0, 0, boost::shared_ptr<TChecker>(new TChecker(eNoColor)));
  auto ai = MakeAi();
  ai->Drop(0, 6);
  ai->LoadBoard(board);
  ai->ServeRequests();
  EXPECT_EQ(ai->GetCell(3, 0), 0);
  EXPECT_EQ(ai->GetCell(3, 1), 1);
  EXPECT_EQ(ai->GetCell(0, 5), TVNai::kDead);
  EXPECT_EQ(ai->GetCell(6, 0), TVNai::kEmpty);
  EXPECT_EQ(ai->GetPlaced(), 2);
  EXPECT_EQ(ai->GetTotal(0), SumScores(*ai, 0));
  EXPECT_EQ(ai->GetTotal(1), SumScores(*ai, 1));
  EXPECT_EQ(ai->GetWinner(), 2);
}

TEST(VNaiThreaded, RequestPollReportAndStopWhileSearching) {
  auto ai = std::make_unique<TVNai>(7, 6);
  ai->RequestDrop(0, 3);
  ai->RequestMove(1, 4);
  int move = -1;
  for (int i = 0; i < 3000 && move < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    move = ai->GetMove();
  }
  EXPECT_EQ(move, 3);
  // A search too deep to finish: destroying the searcher stops it.
  auto deep = std::make_unique<TVNai>(9, 6);
  deep->RequestMove(0, 20);
  for (int i = 0; i < 3000 && !deep->IsSearching(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(deep->IsSearching());
  deep.reset();
  ai.reset();
}

}  // namespace
