/*
 * Finds a checker's landing row by stepping down its column, and tells whether a column can take
 * another one.
 */
#include "behavior.h"

#include "board.h"
#include "game.h"

int DropOrdinary(TBoard& board, int column, const TCheckerPtr& checker, int startRow, int mode) {
  if (column < 0 || column >= board.GetWidth()) {
    board.GetChecker(column, startRow);  // reports the bad column
    return -1;
  }
  TBoardCell from = board.FindChecker(checker);
  // Its old cell is emptied first, so the checker cannot block its own fall.
  if (from.x >= 0) board.PlaceChecker(from.x, from.y, TCheckerPtr(), true, 3);
  int r = startRow < 0 ? 0 : startRow;
  while (r < board.GetHeight() - 1) {
    // A catching cell stops the fall in itself, a filled cell or hole in the row above: with row 5
    // filled, the checker rests in row 4.
    if (board.IsBlockedCell(column, r) || board.IsOccupied(column, r + 1) || board.IsBlocked(column, r + 1)) break;
    ++r;
  }
  board.PlaceChecker(column, r, checker, mode == 1, mode);
  return r;
}

TCheckerBehavior::~TCheckerBehavior() = default;

int TCheckerBehavior::Drop(int column, const TCheckerPtr& checker, int startRow, int mode) {
  return DropOrdinary(mGame->GetBoard(), column, checker, startRow, mode);
}

bool TCheckerBehavior::CanDrop(int column) {
  TBoard& board = mGame->GetBoard();
  if (column < 0 || column >= board.GetWidth()) return false;
  return !board.IsOccupied(column, 0) && !board.IsBlocked(column, 0);
}
