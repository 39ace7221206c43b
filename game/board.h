// The grid of one game: a checker slot, a cell flag word and a decoration
// per cell. Column 0 is at the left, row 0 at the top; checkers fall towards
// growing rows. Cell (x, y) has index x + y * width in every array.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "checker.h"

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

  TGame* GetGame() const { return mGame; }
  void SetGame(TGame* game) { mGame = game; }

 private:
  // Logs each failed bound on its own; true when the cell is on the board.
  bool CheckCell(int x, int y, int line) const;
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
