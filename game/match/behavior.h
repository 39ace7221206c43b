// How a checker lands: the ordinary behaviour lets it fall to the lowest
// reachable cell of its column; a heavy checker pops out the checker at the
// top of a full column; a level checker sits at its level row and makes room
// there; a helium checker is pushed out at the top and bottom edges and is
// squeezed out under a level checker. Every other kind falls ordinarily.
//
// Names fixed here for the callers:
// - `Land` answers kLandMoved (0: the pushed checker moved or left the
//   board) or kLandPassed (1: it stays and lets the pusher pass).
// - The knock-outs pay through `TGame::AwardSpecialCheckerBonus`, count
//   through the city match's `TCheckerGameHooks` and add their
//   `TAnimatingTask` with `AddCheckerTask` (checkertask.h).
#pragma once

#include "game/match/checker.h"

class TBoard;
class TGame;
class TLuaTable;

// The ordinary fall on a board: the checker leaves its cell, then falls
// from the start row until a catching cell or a filled cell below stops
// it; placed there (animated when played, mode 1). Returns the row, or -1
// for a column off the board.
int DropOrdinary(TBoard& board, int column, const TCheckerPtr& checker, int startRow, int mode);

enum { kLandMoved = 0, kLandPassed = 1 };

class TCheckerBehavior {
 public:
  explicit TCheckerBehavior(TGame* game) : mGame(game) {}
  virtual ~TCheckerBehavior();
  virtual int Drop(int column, const TCheckerPtr& checker, int startRow, int mode);
  // Pushes the checker one cell at a time (towards row 0 when up) until it
  // finds room; one that would leave the board is knocked out.
  virtual int Land(const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up);
  // True when the column's top cell is neither occupied nor a hole.
  virtual bool CanDrop(int column);

 protected:
  TGame* mGame;  // not owned
};

class THeavyBehavior : public TCheckerBehavior {
 public:
  using TCheckerBehavior::TCheckerBehavior;
  int Drop(int column, const TCheckerPtr& checker, int startRow, int mode) override;
  bool CanDrop(int column) override;
};

class TLevelBehavior : public TCheckerBehavior {
 public:
  TLevelBehavior(TGame* game, int targetRow) : TCheckerBehavior(game), mTargetRow(targetRow) {}
  int Drop(int column, const TCheckerPtr& checker, int startRow, int mode) override;
  int Land(const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) override;
  bool CanDrop(int column) override;
  int GetTargetRow() const { return mTargetRow; }

 private:
  int32_t mTargetRow;
};

class THeliumBehavior : public TCheckerBehavior {
 public:
  using TCheckerBehavior::TCheckerBehavior;
  int Land(const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) override;
};

// The behaviour a definition table asks for ("type"); null: the ordinary.
TCheckerBehavior* CreateCheckerBehavior(TGame* game, TLuaTable* definition);
