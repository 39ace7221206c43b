// The board model: cells, kinds, blocking, finding checkers, bad cells.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "game/match/board.h"
#include "engine/base/log.h"

namespace {

// Each test builds its own board, calls Resize before touching a cell, writes checkers with
// SetCellChecker or flags through the reference from GetCellFlags, then checks what the queries
// answer. The checkers differ only in colour, which is enough to tell holes, blocks and pieces
// apart.
TCheckerPtr Make(int color, int kind = Normal) { return TCheckerPtr(new TChecker(color, kind)); }

TEST(Board, FreshBoardIsEmpty) {
  // Built with -1 by -1, so the 7 by 6 read back below can only come from Resize.
  TBoard board(-1, -1);
  board.Resize(7, 6);
  EXPECT_EQ(board.GetWidth(), 7);
  EXPECT_EQ(board.GetHeight(), 6);
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 6; ++y) {
      EXPECT_FALSE(board.GetChecker(x, y));
      EXPECT_FALSE(board.IsOccupied(x, y));
      EXPECT_FALSE(board.IsBlocked(x, y));
      EXPECT_EQ(board.GetCellKind(x, y), 0);
      EXPECT_FALSE(board.GetCellDecor(x, y));
    }
}

TEST(Board, BlockedAndOccupied) {
  TBoard board(7, 6);
  board.Resize(7, 6);
  board.SetCellChecker(0, 0, Make(eNoColor));
  board.SetCellChecker(1, 0, Make(eBlockColor));
  board.SetCellChecker(2, 0, Make(eRed));
  // Blocked and occupied are not opposites: off-board cells and holes are blocked but unoccupied,
  // blocks and pieces are the reverse, and an empty cell is neither.
  struct Case {
    int x, y;
    bool blocked, occupied;
  } cases[] = {{-1, 0, true, false}, {7, 0, true, false}, {0, -1, true, false}, {0, 6, true, false},
               {0, 0, true, false},  {1, 0, false, true}, {2, 0, false, true},  {3, 0, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(board.IsBlocked(c.x, c.y), c.blocked) << c.x << "," << c.y;
    EXPECT_EQ(board.IsOccupied(c.x, c.y), c.occupied) << c.x << "," << c.y;
  }
}

TEST(Board, CellKindsAndCatchingCells) {
  TBoard board(7, 6);
  board.Resize(7, 6);
  // The kind leaves out the 0x20 bit, so 0x24 gives kind 4. Catching depends on the whole kind: 6
  // contains bit 4 yet does not catch.
  struct Case {
    int32_t flags;
    int kind;
    bool catching;
  } cases[] = {{0, 0, false}, {0x20, 0, false}, {0x24, 4, true}, {8, 8, true},
               {9, 9, true},  {6, 6, false},    {1 | 0x20, 1, false}};
  for (const auto& c : cases) {
    board.GetCellFlags(3, 3) = c.flags;
    EXPECT_EQ(board.GetCellKind(3, 3), c.kind) << c.flags;
    EXPECT_EQ(board.IsBlockedCell(3, 3), c.catching) << c.flags;
  }
}

TEST(Board, FindCheckerScansRowsFromTheTop) {
  TBoard board(7, 6);
  board.Resize(7, 6);
  TCheckerPtr a = Make(eBlack), hole = Make(eNoColor);
  // One checker sits in three cells to expose the scan order: row 1 wins over row 4, then column 2
  // over column 5.
  board.SetCellChecker(5, 4, a);
  board.SetCellChecker(2, 4, a);
  board.SetCellChecker(6, 1, a);
  board.SetCellChecker(0, 0, hole);
  EXPECT_EQ(board.FindChecker(a), (TBoardCell{6, 1}));
  board.SetCellChecker(6, 1, TCheckerPtr());
  EXPECT_EQ(board.FindChecker(a), (TBoardCell{2, 4}));
  // A hole is not found even though it is on the board, and a null pointer must not match an empty
  // cell.
  EXPECT_EQ(board.FindChecker(hole), (TBoardCell{-1, -1}));
  EXPECT_EQ(board.FindChecker(Make(eRed)), (TBoardCell{-1, -1}));
  EXPECT_EQ(board.FindChecker(TCheckerPtr()), (TBoardCell{-1, -1}));
}

TEST(Board, CellsOffTheBoardLogAndAnswerNeutrally) {
  // The log must be open before the bad calls, because their messages are read back from its file.
  InitLog(str((::testing::TempDir() + "skv_board_log").c_str()));
  TBoard board(7, 6);
  board.Resize(7, 6);
  EXPECT_FALSE(board.GetChecker(7, 0));
  EXPECT_EQ(board.GetCellKind(0, -1), 0);
  EXPECT_FALSE(board.IsBlockedCell(-1, -1));
  board.GetCellFlags(9, 9) = 5;  // lands in scratch, not on the board
  // Reads 0 straight after 5 was written, so scratch must not carry a value between calls.
  EXPECT_EQ(board.GetCellFlags(9, 9), 0);
  board.SetCellChecker(0, 6, Make(eRed));
  for (int x = 0; x < 7; ++x)
    for (int y = 0; y < 6; ++y) EXPECT_FALSE(board.IsOccupied(x, y));
  std::ifstream in(GetLogPath().c_str());
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // For example, column 7 trips the width check and row 6 the height check.
  for (const char* line : {"ASSERT(x<mWidth) FAILED!! board", "ASSERT(y>=0) FAILED!! board",
                           "ASSERT(x>=0) FAILED!! board", "ASSERT(y<mHeight) FAILED!! board"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(Board, ResizeReplacesEverything) {
  TBoard board(7, 6);
  board.Resize(7, 6);
  board.SetCellChecker(1, 1, Make(eRed));
  board.GetCellFlags(1, 1) = 9;
  board.Resize(9, 6);
  EXPECT_EQ(board.GetWidth(), 9);
  EXPECT_FALSE(board.GetChecker(1, 1));
  EXPECT_EQ(board.GetCellFlags(1, 1), 0);
  // Cell (8, 5) is the new last corner; at the old width of 7 it would be blocked.
  EXPECT_FALSE(board.IsBlocked(8, 5));
}

}  // namespace
