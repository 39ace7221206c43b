// The base of every game: the board, its layout, the scoring tables and the
// line finder. The players, the commands, the sprite layer and the game's
// task join this class with the rest of the game base; the members here keep
// their names.
//
// Names fixed here for the city match and the other callers:
// - The arrow pass is `TBoard::ApplyArrows`; `TBoard::ShiftChecker` (x, y)
//   moves one arrow cell's checker. Callers that want "one step of the
//   board's pending moves" call `ApplyArrows`.
// - A line holds at most kMaxLineCells = 9 cells (the widest board's row);
//   the scoring table is read at the run's length, 2 to 9.
// - The short-run rule: a run of 2 or 3 counts when it holds a just-placed
//   checker, or, while `mCountPlayedOnly` (the line-finder flag, true by
//   default) is false, when it holds both a moved and an old checker. Runs
//   of 4 and more always count.
// - `TLineList` gives the lines newest first.
#pragma once

#include <list>

#include "board.h"
#include "boardlayout.h"
#include "str.h"

class TLuaTable;

constexpr int kMaxLineCells = 9;

// One run that counts as a line; the first mLength cells are used.
struct TLineRecord {
  TBoardCell mCells[kMaxLineCells];
  int32_t mLength;
  int32_t mColor;
  int32_t mScore;
};
typedef std::list<TLineRecord> TLineList;

class TGame {
 public:
  TGame();
  virtual ~TGame();
  TGame(const TGame&) = delete;
  TGame& operator=(const TGame&) = delete;

  TBoard& GetBoard() { return mBoard; }
  TBoardLayout& GetBoardLayout() { return mBoardLayout; }
  bool IsEnhanced() const { return mIsEnhanced; }

  // Fills the list (newest first), sets every checker's state word to old
  // and returns the number of non-empty cells (holes included).
  int FindLines(TLineList& lines);
  void ScanLine(TLineList& lines, int x, int y, int dx, int dy);
  void AddLine(TLineList& lines, const TBoardCell* cells, int length, int color, int score);
  // The scoring table's entry for a run length; 0 without a table.
  int GetLineScore(int length) const;
  bool GetCountPlayedOnly() const { return mCountPlayedOnly; }

  // Told after the board stored a checker; nothing in the base game.
  virtual void OnCheckerPlaced(int x, int y, const TCheckerPtr& checker);
  // A special checker's bonus at a screen point; the city match pays it.
  virtual void AwardSpecialCheckerBonus(const str& kind, const TVec2& where);

 protected:
  TBoard mBoard;
  TLuaTable* mScoring = nullptr;        // not owned
  TLuaTable* mLongRunScoring = nullptr; // not owned
  TBoardLayout mBoardLayout;
  bool mIsEnhanced = false;
  bool mCountPlayedOnly = true;
};

// Walks one line of cells and keeps the runs that count.
class TLineRun {
 public:
  TLineRun(TGame* game, TLineList* lines);
  // Feeds one cell; true when this call closed a run that was kept.
  bool AddCell(const TCheckerPtr& checker, int x, int y);
  // Ends the current run; true when it was kept.
  bool Close();

 private:
  void Reset();

  TBoardCell mCells[kMaxLineCells];
  TGame* mGame;
  int32_t mCount;
  bool mHasJustPlaced;
  bool mHasMoved;
  bool mHasOld;
  int32_t mColor;
  TLineList* mLines;
  bool mCountPlayedOnly;
};
