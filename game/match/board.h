// The grid of one game: a checker slot, a cell flag word and a decoration
// per cell. Column 0 is at the left, row 0 at the top; checkers fall towards
// growing rows. Cell (x, y) has index x + y * width in every array.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "game/match/checker.h"
#include "engine/base/displaytypes.h"

class TGame;
class TSprite;

// Cell kinds held in the low bits of a cell flag word.
enum ECellKind {
  kCellPlain = 0,
  kCellNorthwest = 1,
  kCellWest = 2,
  kCellSouthwest = 3,
  kCellSouth = 4,
  kCellSoutheast = 5,
  kCellEast = 6,
  kCellNortheast = 7,
  kCellNorth = 8,
  kCellStop = 9,
};
// Scratch bit of the arrow pass; not part of the kind.
constexpr int32_t kCellTried = 0x20;

struct TBoardCell {
  int x;
  int y;
  bool operator==(const TBoardCell& o) const { return x == o.x && y == o.y; }
};

class TBoard {
 public:
  TBoard(int width, int height);
  virtual ~TBoard();
  TBoard(const TBoard&) = delete;
  TBoard& operator=(const TBoard&) = delete;

  // Gives the board its size; every cell empty, flags 0, no decoration.
  void Resize(int width, int height);
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }

  TCheckerPtr GetChecker(int x, int y) const;
  // Stores the checker in the cell, nothing else: no motion, no state word,
  // no notice to the game. Board moves build on it.
  void SetCellChecker(int x, int y, const TCheckerPtr& checker);
  int32_t& GetCellFlags(int x, int y);
  int GetCellKind(int x, int y) const;
  boost::shared_ptr<TSprite>& GetCellDecor(int x, int y);

  // A catching cell: kinds 4 (south), 8 (north) and 9 (stop).
  bool IsBlockedCell(int x, int y) const;
  // Outside the board, or a hole (a checker of colour 4).
  bool IsBlocked(int x, int y) const;
  // Holds a black, red or block checker.
  bool IsOccupied(int x, int y) const;
  // First occupied cell holding this very checker, rows from the top, then
  // columns from the left; (-1, -1) when none does.
  TBoardCell FindChecker(const TCheckerPtr& checker) const;

  // The screen centre of a cell through the game's layout; rows -1 and
  // the height are valid (just above and below the board).
  TVec2 CellToScreen(int x, int y) const;
  // (1000, 0) for a checker not on the board.
  TVec2 GetCheckerScreenPos(const TCheckerPtr& checker) const;
  // Empties every occupied cell; holes, flag words and decorations stay.
  void Clear();

  // Placement modes: the state word the checker gets.
  enum { kPlaceOld = 0, kPlacePlayed = 1, kPlaceMoved = 2, kPlaceKeep = 3 };
  // Stores the checker (empty: empties the cell), aims it at the cell's
  // centre, sets its state word by the mode and tells the game. A moved
  // checker that was just placed stays just placed.
  void PlaceChecker(int x, int y, const TCheckerPtr& checker, bool animate, int mode);
  // Lets the first movable checker at or above (x, y) fall into the free
  // cell below it; a ghost passes through holes and level checkers.
  bool DropThroughGhosts(int x, int y);
  // One settling pass over every column; true when a checker moved.
  bool CollapseColumns();
  // Moves an arrow cell's checker one cell along the arrow, pushing what
  // stands there first. Each cell is tried once per pass, so arrows that
  // face each other or form a cycle end without a move.
  bool ShiftChecker(int x, int y);
  // One arrow pass: the first chain that can move moves one cell.
  bool ApplyArrows();

  TGame* GetGame() const { return mGame; }
  void SetGame(TGame* game) { mGame = game; }

 private:
  // Logs each failed bound on its own; true when the cell is on the board.
  bool CheckCell(int x, int y, int line) const;
  bool GhostPass(int x, int i, const TCheckerPtr& ghost);
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight; }

  std::vector<TCheckerPtr> mCheckers;
  std::vector<int32_t> mCellFlags;
  std::vector<boost::shared_ptr<TSprite>> mDecorations;
  int32_t mWidth;
  int32_t mHeight;
  TGame* mGame;
  // What the reference accessors hand out for a cell off the board.
  int32_t mScratchFlags = 0;
  boost::shared_ptr<TSprite> mScratchDecor;
};
