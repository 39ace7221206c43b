// How a checker lands: the ordinary behaviour lets it fall to the lowest
// reachable cell of its column. The special behaviours derive from it.
#pragma once

#include "checker.h"

class TBoard;
class TGame;

// The ordinary fall on a board: the checker leaves its cell, then falls
// from the start row until a catching cell or a filled cell below stops
// it; placed there (animated when played, mode 1). Returns the row.
int DropOrdinary(TBoard& board, int column, const TCheckerPtr& checker, int startRow, int mode);

class TCheckerBehavior {
 public:
  explicit TCheckerBehavior(TGame* game) : mGame(game) {}
  virtual ~TCheckerBehavior();
  virtual int Drop(int column, const TCheckerPtr& checker, int startRow, int mode);
  // True when the column's top cell is neither occupied nor a hole.
  virtual bool CanDrop(int column);

 protected:
  TGame* mGame;  // not owned
};
