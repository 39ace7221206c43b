// What map-action checkers do after they land: the cells of a pattern
// around them flash, then their checkers are removed, flipped or flashed;
// row shifts turn their row, drills bore into the checker beneath, bombs
// shake the rocks beside them.
//
// Names fixed here for the city match:
// - The steps take the match as `TCityFxHost` (cityeffects.h) and its
//   members `mMapActionStep` and `mDrillActive` by reference.
// - `ShiftRow` is the match's `ShiftChecker` (row, dir); the board's
//   `TBoard::ShiftChecker` is the arrow move.
#pragma once

#include "game/match/boardlayout.h"
#include "game/city/cityeffects.h"

// A pattern with an action word: "destroy", "flip" or "animate".
class TBoardAction : public TMapAction {
 public:
  TBoardAction(TCityFxHost& host, const str& pattern, const str& word, bool self);
  bool Act(int x, int y) override;

 private:
  TCityFxHost& mHost;
  str mWord;
};

// Lays the checker in play's pattern on its cell with the action word.
void ApplyBoardAction(TCityFxHost& host, const str& word);

// The cell operations (also script functions of the checker script).
// Coordinates off the board, holes and (for removal) fireproof checkers
// are left alone; each answers whether it changed the board.
bool RemovePiece(TCityFxHost& host, int x, int y);
bool FlipColorAt(TCityFxHost& host, int x, int y);
bool SwapCheckers(TCityFxHost& host, int x1, int y1, int x2, int y2);
// The activation flash on an occupied cell.
void ActivateChecker(TCityFxHost& host, int x, int y);

// Turns the checker in play's row by one cell (dir < 0: left); holes stay.
void ShiftRow(TCityFxHost& host, int row, int dir);
// Moves the screen points of the checker in play's row along x.
void NudgeRow(TCityFxHost& host, float offset);
// A rock at (x, y) shakes toward the angle's direction.
void StoneResponse(TCityFxHost& host, int x, int y, float angle);
// Whether the drill in play bores into the checker beneath it.
bool DrillBores(TCityFxHost& host, const TCheckerPtr& drill);

// The steps of the map-action states.
void RunMapActions(TCityFxHost& host, int& mapActionStep, bool& drillActive);
void RunActiveAnims(TCityFxHost& host, bool drillActive);
// The drill animation's call-backs.
void ToAnimState2(TCityFxHost& host);
void RestoreDrill(TCityFxHost& host, bool drillActive);
