// The city searcher's choices on a fixed set of seeded positions, compared
// with a table recorded from the searcher itself: any change of behaviour
// (simulation, scoring, search order, pruning or the random draws) shows up
// as a changed row. Speed work on the searcher must leave every row as it is.
//
// To look at the rows the current code gives (for a deliberate change of the
// rules only), run with SKV_PRINT_STREETSMART_GOLDEN=1.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "game/city/streetsmart.h"

namespace {

// The field order is also the order of the braces in both tables and of the printf in ExpectRows,
// so a moved or added field has to change in all of them together. When the first move ends the
// match, column2 and entry2 stay -1 and hash2 equals hash, as in the row that starts {3, 0, {74,
// -948}.
struct GoldenRow {
  int column, entry;
  int32_t score[2], points[2];
  int winner, retries;
  // Read before the answering side searches, so it covers the first choice only. It is 0 when the
  // move was found without a search.
  uint64_t nodes;
  uint32_t hash;  // board bytes, place scores and totals after the move
  int column2, entry2;
  uint32_t hash2;  // the same after a shallow answer of the other side
};

// Each index is the seed, the board shape and the table row at once. Raising the count without
// adding rows leaves zero-filled rows that the new cases are compared with; lowering it makes the
// initialiser too long to compile.
constexpr int kNumCases = 132;

// 32-bit FNV-1a: the byte is xored in first and the product then wraps modulo 2^32, which is well
// defined for unsigned values. The result depends on the order of the bytes, so two swapped cells
// give another hash.
struct Hasher {
  uint32_t h = 2166136261u;
  void Byte(uint8_t b) { h = (h ^ b) * 16777619u; }
  // Takes the value apart by shifts, low byte first, rather than reading its memory, so the byte
  // order of the machine does not matter: 258 goes in as 2, 1, 0, 0 and -1 as four times 255.
  void Int(int32_t v) {
    for (int i = 0; i < 4; ++i) Byte(uint8_t(uint32_t(v) >> (8 * i)));
  }
};

// Feeds the state in member by member instead of as one block of memory, which keeps padding bytes
// out of the hash. A new order or an extra member here changes the hash columns of both tables
// even though the searcher is the same.
uint32_t HashState(const TStreetSmart& ai) {
  const TStreetSmart::TState& s = ai.Current();
  Hasher h;
  for (const TStreetSmart::TCell& c : s.mBoard) {
    h.Byte(c.mB0);
    h.Byte(c.mB1);
    h.Byte(c.mB2);
  }
  // Takes in the backup scores as well as the live ones, so a stale backup shows up even while the
  // totals still agree.
  for (const auto& a : s.mScores)
    for (int32_t v : a) h.Int(v);
  for (int i = 0; i < 2; ++i) {
    h.Int(s.mScore[i]);
    h.Int(s.mPoints[i]);
  }
  h.Int(s.mWinner);
  h.Int(s.mNumCheckers);
  return h.h;
}

// A dead block at the foot of a column, scored like any other change.
void PutDeadBlock(TStreetSmart& ai, int column) {
  // The change is made on a copy because UpdateState is given both the new state and the one
  // before it. Writing the colour straight into the current board would leave place scores, totals
  // and the checker count as they were.
  TStreetSmart::TState next;
  ai.InitState(next);
  ai.CopyState(next, ai.Current());
  // Cells are stored row by row from the top, so the lowest cell of column 2 on a 7 by 6 board is
  // 2 + 5 * 7 = 37.
  TStreetSmart::TCell& c = next.mBoard[size_t(column + (ai.GetHeight() - 1) * ai.GetWidth())];
  // An occupied cell or a hole is left alone and the copy is dropped. The caller has drawn the
  // column by then, so the random draws that follow are the same either way.
  if (!TStreetSmart::IsEmpty(c) || TStreetSmart::IsHole(c)) return;
  c.mB0 = TStreetSmart::kColorDead;
  ai.UpdateState(next, &ai.Current());
  ai.CopyState(ai.Current(), next);
}

// Normal fills 3 of the 15 places, so a hand slot gets it about one time in five. Draws pick by
// index modulo the length, which means that adding, removing or moving an entry deals other hands
// and changes recorded rows.
const int kHandKinds[] = {Normal, Normal, Normal, Heavy,     Helium, Bomb,  Fire,     Water,
                          ShiftLeft, ShiftRight, Level3, Level4, ColorFlip, Drill, Ghost};

// Builds case i from its own seed: board size, map cells, the moves before,
// the searcher's settings and hand; then plays the searcher's move and a
// shallow answer and records both.
GoldenRow RunCase(int i) {
  // The standard fixes the output of mt19937, and the draws are reduced by plain modulo because
  // the results of the standard distributions are left to each library. A draw added or dropped
  // below shifts those after it and so changes the position.
  std::mt19937 gen(unsigned(7000 + i));
  // Even cases are 7 wide and odd ones 9. Case 15 then becomes 10 by 6 and case 7 becomes 9 by 8,
  // and the same happens again every 16 cases.
  int width = i % 2 ? 9 : 7, height = 6;
  if (i % 16 == 15) width = 10;  // too wide for the 64-bit line masks
  if (i % 16 == 7) height = 8;
  // The divisors 5, 3 and 16 share no factor, so the thinned diagonals, the map cells and the odd
  // sizes meet in changing combinations: case 14, for one, has both half the diagonal cells and a
  // map.
  const float diagonals = i % 5 == 4 ? 0.5f : 1.0f;
  const bool map = i % 3 == 2;
  // Repeated values weight the draw: a threshold of 0 comes up in three of five cases and a target
  // of 40000 in two of eight. The small targets can be reached within a few payments, which brings
  // decided matches into the table.
  const int thresholds[] = {0, 0, 0, 40, 300};
  const float weights[] = {1.0f, 1.0f, 0.5f, 0.01f};
  const int targets[] = {40000, 40000, 25000, 12000, 10300, 600, 300, 250};
  const int threshold = thresholds[gen() % 5];
  const float weight = weights[gen() % 4];
  const int target = targets[gen() % 8];
  // Cases 0, 6, 12 and so on search to depth 6 without using up a draw; the others draw a depth
  // from 2 to 5.
  int depth = i % 6 == 0 ? 6 : 2 + int(gen() % 4);
  if (width * height > 54 && depth > 5) depth = 5;

  // Repeats until the moves before leave the match open. The generator runs on, so the next
  // attempt gets another map and other moves, while the settings drawn above stay. A new searcher
  // each time keeps anything of the rejected position from leaking into the next.
  for (;;) {
    // With false as the last argument the test serves the requests itself through ServeRequests,
    // so the order of events does not hang on a second thread.
    auto ai = std::make_unique<TStreetSmart>(width, height, threshold, diagonals, false);
    ai->SeedRandom(uint32_t(100 + i));
    // A new match rebuilds the cell lists from the seeded draws.
    ai->RequestNewGame();
    // Rebuilds the lists now, before any map cell is added. The seed has to be set by this point,
    // since with a diagonal share of 0.5 the draws settle which diagonal cells are listed.
    ai->ServeRequests();
    ai->SetTargetScore(target);
    if (map) {
      int holes = 1 + int(gen() % 3), arrows = 1 + int(gen() % 3), stops = int(gen() % 3);
      // Hole rows run from 1 to height - 1, never 0: a hole in the top cell would close its column
      // for every kind.
      for (int k = 0; k < holes; ++k) ai->MarkHole(int(gen() % unsigned(width)), 1 + int(gen() % unsigned(height - 1)));
      for (int k = 0; k < arrows; ++k) {
        int x = int(gen() % unsigned(width)), y = int(gen() % unsigned(height));
        // The sideways step is -1, 0 or 1. The vertical one is drawn only one time in three and is
        // 0 otherwise, so flat conveyors dominate; both may be 0.
        int dx = int(gen() % 3) - 1, dy = gen() % 3 == 0 ? int(gen() % 3) - 1 : 0;
        ai->SetCellDirection(x, y, dx, dy);
      }
      // Has to come before the stops and the dead block. Those are written directly to the board,
      // and PutDeadBlock must already see the holes to keep off them.
      ai->ServeRequests();
      // Stops go into row 2 or lower. The bit is or-ed in, which keeps the rest of that byte, and
      // as no place score depends on a stop, no score update is needed.
      for (int k = 0; k < stops; ++k)
        ai->GetCell(int(gen() % unsigned(width)), 2 + int(gen() % unsigned(height - 2))).mB2 |= TStreetSmart::kStopBit;
      if (gen() % 2) PutDeadBlock(*ai, int(gen() % unsigned(width)));
    }
    // From 2 to 16 attempts, the first by colour 0.
    int plies = 2 + int(gen() % 15), color = 0;
    for (int k = 0; k < plies; ++k) {
      // Draws from all kinds, not only those in kHandKinds, so the position may hold checkers that
      // no hand offers.
      int kind = int(gen() % eNumCheckerTypes);
      int column = int(gen() % unsigned(width));
      // An unplayable draw uses up an attempt but not the turn: the same colour tries again with
      // the next kind and column.
      if (!ai->IsPlayable(kind, column)) continue;
      ai->PlayChecker(color, kind, column, 0);
      color ^= 1;
      if (ai->Current().mWinner != TStreetSmart::kNoWinner) break;
    }
    // ChooseMove needs an open match, so a position already won is thrown away whole, with its
    // map.
    if (ai->Current().mWinner != TStreetSmart::kNoWinner) continue;  // draw the next position
    int hand[4];
    for (int& h : hand) h = kHandKinds[gen() % std::size(kHandKinds)];
    ai->SetHand(hand);
    ai->SetSkill(depth, weight);
    ai->ResetNodeCount();
    // Chooses the move and also plays it, so what Current() gives below is the position after the
    // move.
    ai->ChooseMove(color);
    GoldenRow row{};
    row.column = ai->GetChosenColumn();
    row.entry = ai->GetChosenEntry();
    for (int s = 0; s < 2; ++s) {
      row.score[s] = ai->Current().mScore[s];
      row.points[s] = ai->Current().mPoints[s];
    }
    row.winner = ai->Current().mWinner;
    row.retries = ai->GetRetryCount();
    row.nodes = ai->GetNodeCount();
    row.hash = HashState(*ai);
    row.column2 = row.entry2 = -1;
    // The answer is searched only in an open match. It starts from the state the first search left
    // behind, so leftovers of that search which affect the next one show up in hash2.
    if (ai->Current().mWinner == TStreetSmart::kNoWinner) {
      for (int& h : hand) h = kHandKinds[gen() % std::size(kHandKinds)];
      ai->SetHand(hand);
      // The answer is searched to depth 3 whatever depth the first move had, with the same weight
      // and a newly drawn hand.
      ai->SetSkill(3, weight);
      ai->ChooseMove(color ^ 1);
      row.column2 = ai->GetChosenColumn();
      row.entry2 = ai->GetChosenEntry();
    }
    row.hash2 = HashState(*ai);
    return row;
  }
}

// Boards crowded with conveyors: chains, conveyors facing each other or a
// hole, and on most a ring of four that never comes to rest, so that the
// passes run to their bound. Every eighth board is too wide for the masks.
constexpr int kNumConveyorCases = 24;

// Follows the same steps as RunCase, but threshold, diagonal share and weight are fixed and no new
// match is requested, so the conveyors are what varies. The seeds start at 9100 to stay clear of
// those used by RunCase.
GoldenRow RunConveyorCase(int i) {
  std::mt19937 gen(unsigned(9100 + i));
  // The test for 10 comes first and wins over the odd width: case 7 is 10 wide, case 8 is 7 and
  // case 9 is 9.
  const int width = i % 8 == 7 ? 10 : i % 2 ? 9 : 7, height = 6;
  const int depth = i % 4 == 0 ? 4 : 3;
  for (;;) {
    auto ai = std::make_unique<TStreetSmart>(width, height, 0, 1.0f, false);
    ai->SeedRandom(uint32_t(300 + i));
    // Between 6 and 17 conveyors, on 42 cells at width 7. Several may fall on the same cell.
    const int holes = int(gen() % 3), arrows = 6 + int(gen() % 12);
    for (int k = 0; k < holes; ++k) ai->MarkHole(int(gen() % unsigned(width)), 1 + int(gen() % unsigned(height - 1)));
    for (int k = 0; k < arrows; ++k) {
      int x = int(gen() % unsigned(width)), y = int(gen() % unsigned(height));
      // Both steps are drawn freely, so slanted conveyors, cells with no direction and conveyors
      // at the edge that point off the board all occur.
      ai->SetCellDirection(x, y, int(gen() % 3) - 1, int(gen() % 3) - 1);
    }
    // Leaves out cases 1, 4, 7 and so on, which gives 16 of the 24 boards a ring.
    if (i % 3 != 1) {
      // The corner stays one column and one row short of the far edges, so x + 1 and y + 1 are
      // still on the board.
      const int x = int(gen() % unsigned(width - 1)), y = int(gen() % unsigned(height - 1));
      // Rows count downward, so the four cells lead right, down, left and up. From corner (2, 3) a
      // checker goes to (3, 3), (3, 4), (2, 4) and back to (2, 3). The ring is set after the
      // random conveyors so that none of them replaces one of its directions.
      ai->SetCellDirection(x, y, 1, 0);
      ai->SetCellDirection(x + 1, y, 0, 1);
      ai->SetCellDirection(x + 1, y + 1, -1, 0);
      ai->SetCellDirection(x, y + 1, 0, -1);
    }
    ai->ServeRequests();
    int plies = 4 + int(gen() % 12), color = 0;
    for (int k = 0; k < plies; ++k) {
      // Unlike RunCase this draws from kHandKinds, so about one checker in five is a plain one.
      int kind = kHandKinds[gen() % std::size(kHandKinds)];
      int column = int(gen() % unsigned(width));
      if (!ai->IsPlayable(kind, column)) continue;
      ai->PlayChecker(color, kind, column, 0);
      color ^= 1;
      if (ai->Current().mWinner != TStreetSmart::kNoWinner) break;
    }
    if (ai->Current().mWinner != TStreetSmart::kNoWinner) continue;
    int hand[4];
    for (int& h : hand) h = kHandKinds[gen() % std::size(kHandKinds)];
    ai->SetHand(hand);
    ai->SetSkill(depth, 1.0f);
    // Clears the counter just before the search, so the recorded number belongs to this choice
    // alone.
    ai->ResetNodeCount();
    ai->ChooseMove(color);
    GoldenRow row{};
    row.column = ai->GetChosenColumn();
    row.entry = ai->GetChosenEntry();
    for (int s = 0; s < 2; ++s) {
      row.score[s] = ai->Current().mScore[s];
      row.points[s] = ai->Current().mPoints[s];
    }
    row.winner = ai->Current().mWinner;
    row.retries = ai->GetRetryCount();
    row.nodes = ai->GetNodeCount();
    row.hash = HashState(*ai);
    row.column2 = row.entry2 = -1;
    if (ai->Current().mWinner == TStreetSmart::kNoWinner) {
      for (int& h : hand) h = kHandKinds[gen() % std::size(kHandKinds)];
      ai->SetHand(hand);
      // One ply shallower than the answer in RunCase.
      ai->SetSkill(2, 1.0f);
      ai->ChooseMove(color ^ 1);
      row.column2 = ai->GetChosenColumn();
      row.entry2 = ai->GetChosenEntry();
    }
    row.hash2 = HashState(*ai);
    return row;
  }
}

// clang-format off
const GoldenRow kGolden[kNumCases] = {
    // column, entry, {score}, {points}, winner, retries, nodes, hash, column2, entry2, hash2
    {3, 1, {76, 62}, {100, 0}, 15, 0, 1297208ull, 0x0939c93eu, 3, 0, 0x3a4ac29cu},
    {1, 0, {92, -1906}, {100, 400}, 15, 0, 310ull, 0x40f30401u, 4, 3, 0x4a2aab97u},
    {2, 3, {33, -883}, {300, 1400}, 15, 0, 13075ull, 0xe005b08du, 6, 1, 0x7703dc80u},
    {4, 0, {128, 78}, {100, 0}, 15, 0, 74005ull, 0x992b0a67u, 4, 0, 0x8a61485au},
    {5, 1, {-1942, -934}, {200, 100}, 15, 0, 3793ull, 0x9b3857a8u, 5, 2, 0x8f33da99u},
    {1, 3, {81, 71}, {0, 0}, 15, 0, 335525ull, 0xc952103eu, 2, 2, 0xb786e248u},
    {3, 0, {74, -948}, {300, 0}, 0, 0, 0ull, 0xb6bb947bu, -1, -1, 0xb6bb947bu},
    {4, 3, {-1834, 120}, {400, 500}, 15, 4, 19106ull, 0x67ed05dfu, 4, 0, 0xc33798a3u},
    {2, 2, {50, 70}, {100, 100}, 15, 0, 5132ull, 0xbdbd71cdu, 2, 0, 0x6d6a28f0u},
    {6, 0, {121, 87}, {200, 100}, 15, 0, 5641ull, 0x5bd2a72cu, 6, 1, 0x185d9482u},
    {0, 2, {83, 73}, {300, 200}, 15, 0, 2361ull, 0x2bc95ce3u, 1, 2, 0x9a387c1cu},
    {4, 0, {98, 88}, {10400, 0}, 0, 0, 0ull, 0xa8bd24fau, -1, -1, 0xa8bd24fau},
    {5, 1, {76, 74}, {700, 300}, 15, 0, 472676ull, 0x046ef3cau, 6, 1, 0xba5c4c86u},
    {0, 3, {102, 100}, {100, 100}, 15, 0, 3249ull, 0x44991c87u, 1, 0, 0x189bae2cu},
    {4, 0, {-1932, 46}, {0, 200}, 15, 1, 113758ull, 0xe7148cf9u, 3, 2, 0x5dddc9a3u},
    {4, 1, {98, 124}, {0, 0}, 15, 0, 7808ull, 0x21486151u, 3, 0, 0x026bdc9eu},
    {4, 3, {61, 73}, {200, 300}, 15, 0, 114111ull, 0x7d1493b6u, 5, 1, 0x963cac68u},
    {6, 0, {-921, 85}, {300, 100}, 0, 0, 1993ull, 0x19853a67u, -1, -1, 0x19853a67u},
    {5, 0, {63, 59}, {10400, 500}, 0, 0, 83985ull, 0x5e01d19au, -1, -1, 0x5e01d19au},
    {4, 0, {103, 99}, {0, 400}, 1, 0, 0ull, 0x2b6268c3u, -1, -1, 0x2b6268c3u},
    {5, 2, {50, 38}, {0, 0}, 15, 0, 45475ull, 0xb5a306b5u, 4, 1, 0x6246bacdu},
    {6, 1, {88, 112}, {10200, 0}, 15, 0, 19956ull, 0xe428fe81u, 4, 0, 0x62709e72u},
    {3, 2, {69, -933}, {10200, 10100}, 15, 4, 5559ull, 0xac431583u, 3, 0, 0x7c273fc2u},
    {7, 2, {150, 110}, {100, 0}, 15, 0, 545ull, 0x11f5de13u, 5, 0, 0x27573495u},
    {4, 2, {63, 63}, {200, 200}, 15, 5, 34388ull, 0x237aaa7eu, 3, 0, 0x9b1b1d51u},
    {1, 0, {-1911, 115}, {0, 400}, 15, 0, 24419ull, 0x3316d072u, 4, 3, 0x035b27bfu},
    {1, 0, {-1935, 65}, {0, 10300}, 15, 0, 164ull, 0x19bee505u, 5, 0, 0x14d09115u},
    {5, 1, {106, 92}, {0, 0}, 15, 0, 27730ull, 0x9352c3a3u, 1, 0, 0xbb77f897u},
    {4, 0, {58, 70}, {200, 300}, 1, 0, 69ull, 0x457e5521u, -1, -1, 0x457e5521u},
    {7, 0, {90, 72}, {200, 100}, 15, 0, 151551ull, 0x8535be15u, 6, 1, 0xd59c46e3u},
    {2, 0, {60, 80}, {100, 300}, 15, 0, 50115ull, 0xfb9f81b3u, 3, 1, 0x1c4ad86du},
    {3, 1, {153, -2929}, {10500, 400}, 15, 0, 327ull, 0x241fb604u, 4, 2, 0x8562c189u},
    {3, 0, {-1945, 45}, {100, 0}, 15, 0, 22551ull, 0xeaa94d16u, 1, 0, 0xf081ed55u},
    {3, 3, {103, 91}, {0, 0}, 15, 0, 232369ull, 0x3ba49699u, 3, 0, 0xa7da21b1u},
    {1, 3, {44, 86}, {10300, 100}, 15, 0, 218ull, 0xb1f72e43u, 5, 1, 0x05a54442u},
    {3, 0, {72, 54}, {10900, 400}, 15, 0, 158ull, 0x7ab6765fu, 5, 0, 0xe7038d89u},
    {4, 1, {62, -922}, {10100, 200}, 0, 0, 276241ull, 0xe49b09ddu, -1, -1, 0xe49b09ddu},
    {6, 0, {101, 99}, {0, 100}, 15, 0, 245080ull, 0x633c0c85u, 3, 2, 0xa38142c2u},
    {3, 2, {78, 50}, {100, 0}, 15, 0, 33785ull, 0x955022fbu, 0, 0, 0x9b246cb6u},
    {4, 0, {163, -1859}, {400, 200}, 0, 0, 0ull, 0x6e91c0f4u, -1, -1, 0x6e91c0f4u},
    {2, 0, {66, -2944}, {400, 200}, 15, 0, 6301ull, 0xd187633du, 2, 0, 0x87c4c565u},
    {6, 3, {101, 79}, {0, 100}, 15, 0, 1747ull, 0x790be1c5u, 6, 0, 0x34315fffu},
    {0, 0, {63, 75}, {100, 0}, 15, 0, 32138ull, 0xd915adc4u, 4, 0, 0xd4a24317u},
    {0, 0, {90, 112}, {100, 200}, 15, 1, 7263ull, 0xd8f529c2u, 1, 1, 0x35104838u},
    {6, 0, {36, 58}, {300, 300}, 15, 0, 2685ull, 0x90b15fefu, 1, 1, 0x580542ccu},
    {2, 2, {120, -1908}, {400, 100}, 15, 0, 4922ull, 0xcd38379bu, 6, 2, 0x0f2ec648u},
    {3, 3, {26, 98}, {300, 400}, 15, 0, 47139ull, 0x2e808399u, 2, 3, 0xe7eac0f3u},
    {1, 3, {91, 79}, {200, 0}, 15, 0, 337270ull, 0xca5205aeu, 6, 3, 0x8698d2dcu},
    {1, 0, {70, 64}, {0, 0}, 15, 0, 85790ull, 0x78a1ac3eu, 4, 1, 0xeaaa0970u},
    {1, 2, {76, 130}, {400, 300}, 15, 0, 11587ull, 0x14fe8199u, 1, 0, 0x13123a04u},
    {3, 0, {63, -955}, {300, 200}, 15, 0, 13527ull, 0x7e2d2c1cu, 4, 3, 0x33f4eeebu},
    {6, 3, {95, 85}, {100, 300}, 15, 0, 337ull, 0x1f016895u, 4, 1, 0x64c5841fu},
    {3, 2, {78, 56}, {100, 200}, 15, 0, 273ull, 0xf439a5edu, 4, 1, 0xdbbd5e47u},
    {2, 0, {-907, 89}, {300, 700}, 15, 0, 480ull, 0xe749bd48u, 2, 0, 0x3216f236u},
    {3, 1, {57, -1913}, {10200, 400}, 0, 0, 1600ull, 0xf87ed6a7u, -1, -1, 0xf87ed6a7u},
    {7, 2, {161, 147}, {100, 0}, 15, 0, 418ull, 0x2aad9654u, 0, 1, 0x8196be7bu},
    {4, 0, {91, -1969}, {1100, 300}, 15, 0, 12232ull, 0x9bfe5b25u, 4, 0, 0x3df32dd9u},
    {7, 1, {-917, 103}, {10100, 200}, 15, 0, 513ull, 0xf18e9e1fu, 2, 0, 0x36d58da3u},
    {5, 0, {57, 79}, {100, 100}, 15, 0, 1218ull, 0x3d3df4eau, 2, 0, 0xa4376419u},
    {1, 1, {80, 98}, {100, 100}, 15, 0, 34858ull, 0x34876553u, 0, 0, 0xd63afb7bu},
    {4, 2, {53, 71}, {200, 100}, 15, 5, 104295ull, 0x44a0940eu, 3, 0, 0x9751a241u},
    {3, 0, {-883, 83}, {300, 100}, 0, 0, 244ull, 0x5824a552u, -1, -1, 0x5824a552u},
    {4, 1, {39, 39}, {200, 100}, 15, 0, 20924ull, 0xac2ea71eu, 2, 0, 0xd2e38423u},
    {5, 3, {106, 122}, {10300, 0}, 15, 0, 404ull, 0xb094fc4bu, 7, 3, 0xc5b84ca7u},
    {3, 3, {57, 71}, {100, 200}, 15, 0, 36870ull, 0x683d5f76u, 2, 3, 0xab4a4d36u},
    {4, 0, {81, 61}, {0, 300}, 1, 0, 0ull, 0x1cdd27c4u, -1, -1, 0x1cdd27c4u},
    {0, 2, {77, 57}, {0, 100}, 15, 0, 1664648ull, 0xb221ddf9u, 0, 1, 0x07bd0e85u},
    {5, 0, {79, 123}, {100, 300}, 15, 0, 2908ull, 0x7f044cdau, 7, 0, 0x504db930u},
    {3, 2, {49, 37}, {100, 100}, 15, 0, 168330ull, 0xb9fb6cb3u, 3, 0, 0xaef5784fu},
    {5, 3, {107, 87}, {300, 0}, 15, 0, 404ull, 0xd47b2264u, 5, 0, 0x49a323d1u},
    {0, 1, {69, 67}, {900, 800}, 15, 0, 98637ull, 0x5ded2a38u, 3, 0, 0x9a25d3ecu},
    {1, 1, {115, 123}, {200, 100}, 15, 0, 467584ull, 0x51078c02u, 4, 1, 0xb5c1e708u},
    {6, 1, {57, 89}, {100, 300}, 15, 0, 360465ull, 0xb8509002u, 3, 3, 0x6511bb39u},
    {7, 1, {109, 75}, {200, 0}, 15, 0, 107ull, 0xf156e61bu, 8, 1, 0x1ef3afd8u},
    {0, 1, {58, 56}, {100, 0}, 15, 0, 60111ull, 0x0a418fc0u, 0, 0, 0x7e26f1f0u},
    {0, 3, {101, 95}, {100, 100}, 15, 0, 92559ull, 0xe91e747eu, 0, 1, 0xcd0f67d3u},
    {0, 0, {76, 60}, {0, 0}, 15, 0, 38752ull, 0x6e6a9e61u, 5, 0, 0x60b09fd2u},
    {4, 0, {76, 74}, {100, 0}, 15, 0, 738ull, 0x02a045ceu, 4, 2, 0x721b23d2u},
    {1, 0, {59, 83}, {0, 300}, 1, 0, 12754ull, 0xb59ae9a0u, -1, -1, 0xb59ae9a0u},
    {4, 2, {124, 110}, {100, 0}, 15, 0, 6974ull, 0x179e9b21u, 6, 3, 0x8598ad3fu},
    {1, 0, {44, 60}, {0, 100}, 15, 0, 1696ull, 0xe87d40a7u, 4, 2, 0x2a60508cu},
    {3, 1, {121, -925}, {400, 100}, 15, 0, 6005ull, 0x3008cacau, 2, 0, 0x70622c3eu},
    {1, 0, {42, 94}, {10100, 500}, 15, 0, 5017ull, 0xb43d71b2u, 6, 1, 0x6c5c8314u},
    {1, 2, {72, 88}, {400, 400}, 15, 0, 15489ull, 0xe763bfeau, 1, 1, 0xd586d421u},
    {5, 0, {74, 68}, {100, 0}, 15, 0, 72328ull, 0x46519fc8u, 6, 1, 0x824a8d7eu},
    {2, 1, {-1904, 112}, {100, 600}, 15, 0, 8133ull, 0x46722bf7u, 5, 1, 0x5269b000u},
    {1, 2, {51, 47}, {100, 0}, 15, 0, 2513ull, 0x9cd92dc0u, 4, 3, 0xc80471bbu},
    {7, 0, {156, -1854}, {100, 300}, 15, 0, 283ull, 0xc462394du, 7, 0, 0x06e6739cu},
    {6, 0, {81, 57}, {0, 0}, 15, 0, 24873ull, 0x0bbcc036u, 5, 1, 0x29612738u},
    {5, 3, {95, 87}, {0, 0}, 15, 0, 204691ull, 0x854bb5e1u, 1, 2, 0x59d9fc98u},
    {3, 3, {70, 58}, {500, 600}, 15, 1, 488202ull, 0x2177ecaeu, 2, 1, 0x5f758431u},
    {6, 0, {107, 85}, {100, 0}, 15, 0, 1096ull, 0xf6b7c6deu, 3, 0, 0x2baf4002u},
    {0, 3, {-1956, 46}, {100, 100}, 15, 0, 57741ull, 0xe3770015u, 3, 0, 0x28628c9eu},
    {2, 1, {-1881, 77}, {300, 400}, 15, 0, 240ull, 0x51aa2e20u, 2, 0, 0xa09b233eu},
    {0, 0, {77, 59}, {400, 300}, 15, 0, 55598ull, 0xd7813dbeu, 4, 1, 0xf62cef68u},
    {1, 1, {98, 122}, {0, 100}, 15, 0, 496ull, 0xf73e121au, 8, 2, 0x1cf27b49u},
    {3, 0, {78, 54}, {500, 100}, 0, 0, 0ull, 0x2fcbe124u, -1, -1, 0x2fcbe124u},
    {7, 1, {103, 93}, {100, 0}, 15, 0, 6583ull, 0x244b2bafu, 8, 0, 0x91100d4bu},
    {2, 3, {34, 74}, {100, 200}, 15, 0, 183457ull, 0x8fcb3211u, 3, 1, 0x3015c936u},
    {3, 2, {109, 109}, {100, 300}, 1, 0, 62278ull, 0x2101474fu, -1, -1, 0x2101474fu},
    {5, 1, {-1929, 63}, {200, 10300}, 15, 0, 309ull, 0x9e93b60fu, 6, 0, 0x494e3774u},
    {7, 2, {67, 77}, {200, 200}, 15, 1, 1360ull, 0x2e535aa2u, 4, 0, 0xcb2cbf05u},
    {3, 0, {79, -1951}, {400, 200}, 0, 0, 0ull, 0xd0628484u, -1, -1, 0xd0628484u},
    {5, 3, {130, 158}, {200, 100}, 15, 2, 359055ull, 0x609b50d0u, 7, 2, 0x56c4b73eu},
    {4, 0, {57, 61}, {0, 0}, 15, 0, 108ull, 0x5ecdcb34u, 5, 0, 0xce8298bfu},
    {1, 2, {110, 82}, {0, 100}, 15, 0, 40873ull, 0xe60ad6f6u, 3, 0, 0x76720022u},
    {3, 3, {94, 48}, {100, 0}, 15, 0, 452489ull, 0x5eb81c45u, 3, 0, 0xadf03ad1u},
    {5, 2, {89, -935}, {0, 100}, 15, 0, 1227ull, 0x4435da4du, 3, 2, 0x624bbd82u},
    {3, 2, {81, 61}, {600, 0}, 15, 0, 95740ull, 0xa5cd3535u, 4, 0, 0x00dbc0bcu},
    {6, 0, {117, 87}, {300, 0}, 0, 0, 111ull, 0x5b9dc6a5u, -1, -1, 0x5b9dc6a5u},
    {4, 0, {68, 44}, {0, 0}, 15, 0, 34396ull, 0xc237c001u, 5, 3, 0x8ff7ef6eu},
    {5, 3, {111, 119}, {100, 100}, 15, 0, 139077ull, 0xdf1805f1u, 5, 0, 0x680a1dceu},
    {2, 1, {71, 59}, {0, 0}, 15, 0, 78865ull, 0xe4273067u, 1, 0, 0x74689dfeu},
    {4, 1, {78, 72}, {0, 0}, 15, 0, 7273ull, 0x024658ceu, 6, 0, 0xbe695aacu},
    {4, 0, {-1932, 80}, {400, 400}, 15, 0, 240998ull, 0x256b23beu, 1, 2, 0x4a56b245u},
    {5, 2, {127, 81}, {100, 100}, 15, 4, 386871ull, 0x03b37586u, 2, 0, 0x629a2907u},
    {1, 0, {56, 50}, {0, 100}, 15, 0, 57478ull, 0x1c4cdbc9u, 1, 3, 0xef737af5u},
    {5, 0, {-913, 91}, {200, 100}, 15, 4, 49850ull, 0x4b3a273du, 2, 0, 0x2b2d8e49u},
    {0, 1, {86, 56}, {100, 100}, 15, 0, 18678ull, 0x0815c4aau, 6, 0, 0xa3a8e3d7u},
    {7, 0, {126, 134}, {0, 0}, 15, 0, 1231243ull, 0x69f97856u, 5, 3, 0x8bbd2d27u},
    {3, 1, {100, 48}, {200, 100}, 15, 0, 119134ull, 0x4ebd15cfu, 4, 1, 0x35b2afe8u},
    {7, 1, {103, 93}, {100, 0}, 15, 0, 5618ull, 0x588a0f8du, 6, 0, 0x0aedadd1u},
    {6, 1, {49, 59}, {200, 500}, 15, 0, 2794ull, 0xa80a7a99u, 2, 0, 0xc6d8a826u},
    {2, 3, {91, 97}, {100, 10400}, 15, 0, 390215ull, 0x68093219u, 3, 3, 0x44288f80u},
    {0, 1, {80, -1938}, {400, 0}, 15, 4, 30436ull, 0xf116edf4u, 2, 0, 0xc53dbbc7u},
    {2, 0, {69, 107}, {0, 200}, 15, 0, 2066ull, 0xda538c98u, 6, 3, 0xfff0d610u},
    {5, 3, {74, 66}, {100, 0}, 15, 0, 351320ull, 0x368b57f2u, 1, 3, 0x0e0f395eu},
    {5, 2, {86, -874}, {200, 500}, 15, 0, 20657ull, 0x00e12c61u, 8, 0, 0x3b8efdf2u},
    {3, 1, {93, 29}, {400, 0}, 15, 0, 161ull, 0x23c5e3bdu, 2, 0, 0xf2d8b240u},
    {2, 2, {88, 90}, {0, 100}, 15, 0, 99745ull, 0x23a9c3cfu, 5, 2, 0x1412037eu},
    {2, 2, {70, 68}, {0, 300}, 15, 0, 105702ull, 0x6873df70u, 3, 0, 0xfde5a73fu},
    {6, 3, {102, 82}, {100, 0}, 15, 0, 125965ull, 0x92869210u, 1, 0, 0x99ed3601u},
};
// clang-format on

// clang-format off
const GoldenRow kConveyorGolden[kNumConveyorCases] = {
    // column, entry, {score}, {points}, winner, retries, nodes, hash, column2, entry2, hash2
    {1, 2, {61, 41}, {100, 100}, 15, 0, 18106ull, 0xfbfb405bu, 3, 1, 0x86575dd1u},
    {1, 0, {75, 73}, {0, 100}, 15, 0, 1099ull, 0x58700637u, 7, 1, 0x8c1bb722u},
    {3, 1, {23, 83}, {300, 600}, 15, 0, 4007ull, 0xf2d11e79u, 5, 0, 0xb203ffacu},
    {3, 1, {97, -903}, {600, 300}, 15, 0, 2561ull, 0x3aefaca2u, 8, 1, 0x073233d9u},
    {4, 3, {40, 92}, {200, 900}, 15, 0, 11336ull, 0x2b09ca00u, 2, 0, 0xf075d989u},
    {7, 0, {121, -1921}, {200, 0}, 15, 0, 2325ull, 0x5467592fu, 5, 0, 0x4b7f828bu},
    {2, 3, {71, 49}, {500, 300}, 15, 0, 1788ull, 0x139e3e2eu, 3, 1, 0x88378133u},
    {6, 2, {120, 92}, {100, 300}, 15, 0, 5023ull, 0xd46ae539u, 7, 1, 0x6715e9efu},
    {2, 1, {58, 78}, {15700, 800}, 15, 0, 18045ull, 0xce1fb141u, 4, 0, 0x57a380cau},
    {4, 0, {-1928, 82}, {300, 100}, 15, 0, 3019ull, 0x0569ebdau, 6, 2, 0xb5255069u},
    {1, 3, {77, 49}, {100, 0}, 15, 0, 2023ull, 0xbf1a1129u, 1, 1, 0x856e65deu},
    {6, 0, {77, 99}, {100, 300}, 15, 0, 3156ull, 0x9447c053u, 6, 2, 0x2211123fu},
    {2, 3, {56, -1930}, {300, 100}, 15, 0, 36585ull, 0xbe587f02u, 3, 3, 0x14855444u},
    {1, 1, {97, 73}, {300, 0}, 15, 0, 5717ull, 0xba4aec70u, 4, 1, 0x359d6d81u},
    {1, 1, {-1929, 63}, {100, 10500}, 15, 0, 4001ull, 0xab6c5cbfu, 0, 1, 0xb3e96393u},
    {3, 3, {97, 101}, {100, 100}, 15, 0, 11484ull, 0xa6ebd24fu, 7, 3, 0x7ef76ce6u},
    {1, 0, {52, -2960}, {600, 100}, 15, 0, 41376ull, 0xb88a3968u, 1, 1, 0x9e624545u},
    {4, 1, {-1895, 83}, {600, 100}, 15, 0, 6864ull, 0x823bab1du, 4, 3, 0xd3d6da0au},
    {6, 1, {-945, 71}, {600, 500}, 15, 0, 3191ull, 0xb1ee305cu, 2, 1, 0x53ac8f2cu},
    {2, 1, {94, 82}, {300, 0}, 15, 0, 9321ull, 0x5a7bd7d8u, 1, 2, 0xbedafde4u},
    {2, 1, {-957, 59}, {100, 200}, 15, 0, 113143ull, 0x66bb9d02u, 1, 2, 0x0ae49fb0u},
    {5, 1, {118, 74}, {300, 100}, 15, 0, 6414ull, 0xff6bc84du, 0, 1, 0xe12824dau},
    {5, 0, {67, 45}, {300, 400}, 15, 0, 1482ull, 0xeadd05b2u, 3, 1, 0xc4498deau},
    {1, 0, {84, 104}, {100, 100}, 15, 0, 4621ull, 0x7f6a9a18u, 3, 0, 0xc71d65abu},
};
// clang-format on

void ExpectRows(GoldenRow (*run)(int), const GoldenRow* table, int count) {
  // The variable only has to exist; an empty value or 0 counts too. In this mode the rows are
  // printed and nothing is compared.
  const bool print = std::getenv("SKV_PRINT_STREETSMART_GOLDEN") != nullptr;
  for (int i = 0; i < count; ++i) {
    // A case depends on its index alone, so it gives the same row whether the cases before it ran
    // or not.
    GoldenRow r = run(i);
    if (print) {
      // Prints a row in the syntax of the tables, ready to paste between their braces. The cast is
      // there because uint64_t may be unsigned long, which does not match %llu.
      std::printf("    {%d, %d, {%d, %d}, {%d, %d}, %d, %d, %lluull, 0x%08xu, %d, %d, 0x%08xu},\n", r.column, r.entry,
                  r.score[0], r.score[1], r.points[0], r.points[1], r.winner, r.retries,
                  (unsigned long long)r.nodes, r.hash, r.column2, r.entry2, r.hash2);
      continue;
    }
    const GoldenRow& g = table[i];
    // Adds the case number to each failure below, and that number is all it takes to rebuild the
    // position.
    SCOPED_TRACE(testing::Message() << "case " << i);
    // EXPECT rather than ASSERT, so a failing row shows all its differences. The pattern helps: if
    // only nodes differs, the same moves came from another amount of search, while an equal column
    // and entry with another hash point to the simulation or the scoring.
    EXPECT_EQ(r.column, g.column);
    EXPECT_EQ(r.entry, g.entry);
    EXPECT_EQ(r.score[0], g.score[0]);
    EXPECT_EQ(r.score[1], g.score[1]);
    EXPECT_EQ(r.points[0], g.points[0]);
    EXPECT_EQ(r.points[1], g.points[1]);
    EXPECT_EQ(r.winner, g.winner);
    EXPECT_EQ(r.retries, g.retries);
    EXPECT_EQ(r.nodes, g.nodes);
    EXPECT_EQ(r.hash, g.hash);
    EXPECT_EQ(r.column2, g.column2);
    EXPECT_EQ(r.entry2, g.entry2);
    EXPECT_EQ(r.hash2, g.hash2);
  }
}

// Each case builds its own searcher, so this test and the next share no state and can be run
// singly.
TEST(StreetSmartGolden, ChoicesMatchTheRecordedTable) { ExpectRows(RunCase, kGolden, kNumCases); }

TEST(StreetSmartGolden, ConveyorBoardsMatchTheRecordedTable) {
  ExpectRows(RunConveyorCase, kConveyorGolden, kNumConveyorCases);
}

}  // namespace
