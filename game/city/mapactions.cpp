/*
 * Carries out what a checker does to the board once it has come to rest, in two steps chosen by
 * the match's state. RunMapActions plays the early sounds and animations, then schedules or starts
 * what follows; RunActiveAnims changes the board and sets the next state. Their edits go through
 * the cell and row functions here, which reach the game by way of the host. The drill flag is
 * decided in the first step and read again in the second and in RestoreDrill, so the three agree
 * on whether the drill moves down. The TMetroGame methods at the end wrap the match in a temporary
 * host and forward to these functions.
 */
#include "game/city/mapactions.h"

#include <cmath>

#include "game/match/behavior.h"
#include "game/match/board.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "engine/script/script.h"
#include "engine/sprite/sprite.h"

namespace {

TVec3 CellPoint(TBoard& board, int x, int y) {
  TVec2 p = board.CellToScreen(x, y);
  return TVec3{p.x, p.y, 0.0f};
}

// Checks the bounds alone: a hole inside the board still passes.
bool OnBoard(TBoard& board, int x, int y) {
  return x >= 0 && y >= 0 && x < board.GetWidth() && y < board.GetHeight();
}

// Reads a number from the checker's definition, with 0 for a missing checker or table. The finite
// and 1e9 tests come before the cast because converting a double that does not fit an int is
// undefined. Fractions are cut, so 2.9 gives 2.
int DefinitionInt(const TCheckerPtr& checker, const char* key) {
  TLuaTable* def = checker ? checker->GetDefinition() : nullptr;
  if (!def) return 0;
  double v = def->GetNumber(key, 0.0);
  if (!std::isfinite(v) || v > 1e9 || v < -1e9) return 0;
  return (int)v;
}

// Lands a pushed checker with its own behaviour, or the plain one.
int LandChecker(TGame* game, const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) {
  if (checker->GetBehavior()) return checker->GetBehavior()->Land(checker, pusher, up);
  TCheckerBehavior plain(game);
  return plain.Land(checker, pusher, up);
}

}  // namespace

// Keeps a reference to the host, so the action must not outlive it; ApplyBoardAction builds one on
// the stack per call.
TBoardAction::TBoardAction(TCityFxHost& host, const str& pattern, const str& word, bool self)
    : TMapAction(pattern), mHost(host), mWord(word) {
  mIncludeCentre = self;
}

// Runs the word on one cell. The result of the cell operation is dropped, so a fireproof checker
// that stays put still counts as handled.
bool TBoardAction::Act(int x, int y) {
  if (mWord == "destroy")
    RemovePiece(mHost, x, y);
  else if (mWord == "flip")
    FlipColorAt(mHost, x, y);
  else if (mWord == "animate")
    ActivateChecker(mHost, x, y);
  else
    AssertFailed("false", "game/mapactions.cpp", __LINE__);
  return true;
}

// The word is separate from the pattern: RunMapActions passes "animate" to flash the same cells
// that RunActiveAnims later treats with the checker's own word. Nothing happens if the checker in
// play is not on the board.
void ApplyBoardAction(TCityFxHost& host, const str& word) {
  TCheckerPtr checker = host.GetCheckerInPlay();
  if (!checker) return;
  TBoard& board = host.GetFxGame()->GetBoard();
  TBoardCell c = board.FindChecker(checker);
  if (c.x < 0) return;
  TBoardAction action(host, checker->GetMapText(), word, checker->IsSelf());
  action.Apply(board, c.x, c.y);
}

void ActivateChecker(TCityFxHost& host, int x, int y) {
  TBoard& board = host.GetFxGame()->GetBoard();
  if (!board.IsOccupied(x, y)) return;
  host.StartFxEffect("fx/qrx_checkeractivate.lua", CellPoint(board, x, y), str());
}

bool RemovePiece(TCityFxHost& host, int x, int y) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  // Script callers pass any numbers: holes and cells off the board stay.
  if (!board.IsOccupied(x, y)) return false;
  // This pointer keeps the victim alive after its cell is emptied, since its colour is still read
  // below.
  TCheckerPtr victim = board.GetChecker(x, y);
  if (victim->IsFireproof()) return false;
  TCheckerPtr acting = host.GetCheckerInPlay();
  host.PlayCheckerAnims("mapanims", victim, acting);
  game->AwardSpecialCheckerBonus(acting ? acting->GetType() : str(), board.CellToScreen(x, y));
  game->RemoveSprite(victim->GetSprite());
  board.PlaceChecker(x, y, TCheckerPtr(), false, TBoard::kPlaceKeep);
  int local = game->GetPlayerId();
  // Counts a victim just when the local player is on turn and the checker is not of the local
  // player's colour.
  if (game->GetCurrentSide() == local && victim->GetColor() != local)
    if (TCheckerGameHooks* hooks = GetCheckerHooks(game)) hooks->CountDestroyedChecker(victim->GetColor());
  return true;
}

// Turns a checker to the other side by 1 - color, which needs the two colours to be 0 and 1.
// Checkers of another colour are refused before that sum is made.
bool FlipColorAt(TCityFxHost& host, int x, int y) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  if (!board.IsOccupied(x, y)) return false;
  TCheckerPtr checker = board.GetChecker(x, y);
  int color = checker->GetColor();
  if (color != eBlack && color != eRed) return false;
  // A throwaway checker of the new colour supplies the overlay and texture. Its own sprite, if it
  // has one, is taken out of the game at the end.
  TCheckerPtr look(new TChecker(1 - color, str("NormalChecker"), game));
  checker->SetOverlay(look->GetOverlay());
  if (checker->GetPlaceState() != 1) checker->SetPlaceState(2);
  checker->SetColor(1 - color);
  // The face goes with the colour: a flipped checker shows its new side.
  checker->SetTexture(look->GetTexture());
  if (checker->GetImage().find("_logo") != str::npos) checker->SetImage(str());
  checker->CreateSprite();
  game->AwardSpecialCheckerBonus("colorflip", board.CellToScreen(x, y));
  if (look->GetSprite()) game->RemoveSprite(look->GetSprite());
  return true;
}

// Takes the checker at the first cell to the second. If the occupant there lets it pass, it goes
// on along the column until a cell is empty, has no colour or stops it.
bool SwapCheckers(TCityFxHost& host, int x1, int y1, int x2, int y2) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  if (!OnBoard(board, x1, y1) || !OnBoard(board, x2, y2)) {
    LogMessage("SwapCheckers: (%d,%d) and (%d,%d) are not both on the board", x1, y1, x2, y2);
    return false;
  }
  TCheckerPtr mover = board.GetChecker(x1, y1);
  TCheckerPtr target = board.GetChecker(x2, y2);
  // A move to another column must end on an empty cell. Otherwise it asserts, then goes on as if
  // the cell were empty, which skips the landing loop.
  if (target && x1 != x2) {
    AssertFailed("0", "game/mapactions.cpp", __LINE__);
    target.reset();
  }
  while (target && target->GetColor() != eNoColor) {
    if (LandChecker(game, target, mover, y1 < y2) != kLandPassed) break;
    // Keeps the direction of travel: from row 2 to row 3 a passed checker leads to row 4, from row
    // 5 to row 4 it leads to row 3.
    y2 += y2 < y1 ? -1 : 1;
    if (!OnBoard(board, x2, y2)) {
      AssertFailed("false", "game/mapactions.cpp", __LINE__);
      return false;
    }
    target = board.GetChecker(x2, y2);
  }
  board.PlaceChecker(x2, y2, mover, false, TBoard::kPlaceMoved);
  return true;
}

// Rotates the row by one open cell, with the checker pushed off one end coming back at the other.
// Needs a checker in play, whose new column earns no bonus.
void ShiftRow(TCityFxHost& host, int row, int dir) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  TCheckerPtr inPlay = host.GetCheckerInPlay();
  int w = board.GetWidth();
  if (!inPlay || row < 0 || row >= board.GetHeight() || w <= 0) return;
  TBoardCell c = board.FindChecker(inPlay);
  // The column where the checker in play arrives, wrapped at the edges: in a row 8 wide, column 7
  // with dir 1 gives 8 and so 0.
  int nx = c.x + dir;
  if (nx < 0) nx = w - 1;
  if (nx >= w) nx = 0;
  auto move = [&](const TCheckerPtr& checker, int to) {
    board.PlaceChecker(to, row, checker, false, TBoard::kPlaceMoved);
    if (checker && to != nx) game->AwardSpecialCheckerBonus("chacha", board.CellToScreen(to, row));
  };
  // The walk runs against the shift, so a cell is overwritten after its checker has been passed
  // on. Shifting A B C left starts at column 0: B goes to 0, C to 1, and A, saved in first, to 2,
  // giving B C A.
  int step = dir < 0 ? 1 : -1;
  int j = dir < 0 ? 0 : w - 1;
  while (j >= 0 && j < w && board.IsBlocked(j, row)) j += step;
  if (j < 0 || j >= w) return;  // a row of holes
  TCheckerPtr first = board.GetChecker(j, row);
  for (;;) {
    // Blocked cells are stepped over, so the neighbours of a hole trade across it: A, hole, C
    // shifted left becomes C, hole, A.
    int k = j + step;
    while (k >= 0 && k < w && board.IsBlocked(k, row)) k += step;
    if (k < 0 || k >= w) break;
    move(board.GetChecker(k, row), j);
    j = k;
  }
  move(first, j);
}

// Moves target points and leaves the board cells alone. RunMapActions calls it with +20 * dir and
// then -20 * dir, so the two nudges cancel out.
void NudgeRow(TCityFxHost& host, float offset) {
  TBoard& board = host.GetFxGame()->GetBoard();
  TCheckerPtr inPlay = host.GetCheckerInPlay();
  if (!inPlay) return;
  TBoardCell c = board.FindChecker(inPlay);
  if (c.y < 0) return;
  for (int x = 0; x < board.GetWidth(); ++x) {
    if (!board.IsOccupied(x, c.y)) continue;
    TCheckerPtr checker = board.GetChecker(x, c.y);
    TVec3 target = checker->GetTarget();
    target.x += offset;
    checker->SetTarget(target);
  }
}

void StoneResponse(TCityFxHost& host, int x, int y, float angle) {
  TBoard& board = host.GetFxGame()->GetBoard();
  if (!board.IsOccupied(x, y) || !board.GetChecker(x, y)->IsFireproof()) return;
  // The angle is turned back a quarter before it becomes a direction: 0 gives (0, -1) and pi / 2
  // gives (1, 0).
  float a = angle - 3.14159265f / 2.0f;
  host.StartStoneResponse(CellPoint(board, x, y), std::cos(a), std::sin(a));
}

// True when the cell beneath holds a checker that is not fireproof and neither cell is blocked. A
// drill on the bottom row or off the board does not bore.
bool DrillBores(TCityFxHost& host, const TCheckerPtr& drill) {
  TBoard& board = host.GetFxGame()->GetBoard();
  TBoardCell c = board.FindChecker(drill);
  if (c.x < 0 || c.y + 1 >= board.GetHeight()) return false;
  if (board.IsBlocked(c.x, c.y + 1) || board.IsBlockedCell(c.x, c.y) || !board.IsOccupied(c.x, c.y + 1)) return false;
  return !board.GetChecker(c.x, c.y + 1)->IsFireproof();
}

void RunMapActions(TCityFxHost& host, int& mapActionStep, bool& drillActive) {
  TCheckerPtr checker = host.GetCheckerInPlay();
  if (!checker) {
    host.SetFxState(kFxStateShiftTest);
    return;
  }
  checker->ResetLayer();
  str type = checker->GetType();
  // A row shift takes two visits: the first nudges the row and waits, the second nudges it back
  // and hands over to RunActiveAnims, which turns the row.
  if (type == "hshift") {
    int dir = DefinitionInt(checker, "dir");
    if (mapActionStep == 0) {
      ApplyBoardAction(host, "animate");
      host.PlayCheckerSoundKey("earlySound");
      NudgeRow(host, 20.0f * dir);
      mapActionStep = 1;
      host.ScheduleFxStep(DefinitionInt(checker, "delay1"));
    } else if (mapActionStep == 1) {
      NudgeRow(host, -20.0f * dir);
      mapActionStep = 2;
      host.ScheduleFxStep(DefinitionInt(checker, "delay2"));
      host.SetFxState(kFxStateActiveAnims);
    } else {
      host.ScheduleFxStep(DefinitionInt(checker, "delay1"));
      host.SetFxState(kFxStateActiveAnims);
    }
    return;
  }
  if (type == "water") {
    // Later visits return here, so a storm that has been started is not started again.
    if (mapActionStep != 0) return;
    mapActionStep = 1;
    if (!StormNeeded(host, checker)) {
      host.SetFxState(kFxStateActiveAnims);
      return;
    }
    host.StartStorm(checker);
    host.PlayFxSound("audio/metro/sfx_water_rains.ogg?group=1000");
    return;
  }
  host.PlayCheckerSoundKey("earlySound");
  host.PlayCheckerAnims("earlyanims", checker, checker);
  if (type == "drill") {
    TVec3 at = checker->GetTarget();
    // Decided before the board changes, because RunActiveAnims empties the cell this test looks
    // at.
    drillActive = DrillBores(host, checker);
    if (drillActive) at.y += host.GetFxGame()->GetBoardLayout().mYSpacing;
    host.StartDrillAnimation(checker->GetColor() == eBlack ? "checkers/drill/black/drill-black.xml"
                                                           : "checkers/drill/red/drill-red.xml",
                             TVec3{(float)(int)at.x, (float)(int)at.y, at.z});
    // The animation stands in for the drill's sprite, which RestoreDrill shows again.
    if (checker->GetSprite()) checker->GetSprite()->SetVisible(false);
    host.GetFxGame()->Animating(true);
    host.SetFxState(kFxStateDropAnimation);
    return;
  }
  if (!checker->GetMapText().empty()) ApplyBoardAction(host, "animate");
  host.ScheduleFxStep(DefinitionInt(checker, "delay1"));
  host.SetFxState(kFxStateActiveAnims);
}

void RunActiveAnims(TCityFxHost& host, bool drillActive) {
  TCheckerPtr checker = host.GetCheckerInPlay();
  if (!checker) {
    host.SetFxState(kFxStateShiftTest);
    return;
  }
  TBoard& board = host.GetFxGame()->GetBoard();
  TBoardCell c = board.FindChecker(checker);
  host.PlayCheckerSoundKey("sound");
  host.PlayCheckerAnims("activeanims", checker, checker);
  str type = checker->GetType();
  if (type != "drill") {
    if (checker->GetSprite()) checker->GetSprite()->SetVisible(true);
  } else if (c.y == board.GetHeight() - 1) {
    // With no cell beneath, RemovePiece has no victim to play these animations for, so the drill
    // plays them on itself.
    host.PlayCheckerAnims("mapanims", checker, checker);
  }
  if (checker->HasHangTime()) host.ScheduleFxStep(500);
  if (type == "hshift") {
    ShiftRow(host, c.y, DefinitionInt(checker, "dir"));
    host.SetFxState(kFxStateAnimsDone);
    return;
  }
  if (type == "drill") {
    if (drillActive)
      RemovePiece(host, c.x, c.y + 1);
    else
      StoneResponse(host, c.x, c.y + 1, 0.0f);
    host.SetFxState(kFxStateDropAnimation);
    return;
  }
  str word = checker->GetMapAction();
  if (!word.empty()) {
    if (type == "bomb") {
      // The angles point back at the bomb: the left neighbour's pi / 2 gives (1, 0), the right
      // one's -pi / 2 gives (-1, 0). This runs before the action word changes the cells.
      const float pi = 3.14159265f;
      StoneResponse(host, c.x - 1, c.y, pi / 2);
      StoneResponse(host, c.x + 1, c.y, -pi / 2);
      StoneResponse(host, c.x, c.y - 1, pi);
      StoneResponse(host, c.x, c.y + 1, 0.0f);
    }
    ApplyBoardAction(host, word);
  }
  host.SetFxState(kFxStateShiftTest);
}

void ToAnimState2(TCityFxHost& host) {
  LogMessage("ToAnimState2");
  host.SetFxState(kFxStateActiveAnims);
  host.ScheduleFxStep(0);
}

// Ends the drill animation. The drill moves down one row just when it bored and the cell beneath
// is now empty; otherwise it is placed again where it stood.
void RestoreDrill(TCityFxHost& host, bool drillActive) {
  LogMessage("RestoreDrill");
  TCheckerPtr drill = host.GetCheckerInPlay();
  if (!drill) return;
  TBoard& board = host.GetFxGame()->GetBoard();
  if (drill->GetType() == "drill") {
    TBoardCell c = board.FindChecker(drill);
    if (c.x >= 0) {
      if (drillActive && c.y + 1 < board.GetHeight() && !board.IsOccupied(c.x, c.y + 1)) {
        TVec2 below = board.CellToScreen(c.x, c.y + 1);
        if (drill->GetSprite()) drill->GetSprite()->SetPosition(below);
        // The old cell is emptied first so that the drill does not stand in two cells.
        board.PlaceChecker(c.x, c.y, TCheckerPtr(), false, TBoard::kPlaceKeep);
        board.PlaceChecker(c.x, c.y + 1, drill, false, TBoard::kPlaceKeep);
      } else {
        board.PlaceChecker(c.x, c.y, drill, false, TBoard::kPlaceKeep);
      }
    }
    if (drill->GetSprite()) drill->GetSprite()->SetVisible(true);
  }
  host.ReleaseAnimating();
  host.SetFxState(kFxStateShiftTest);
}

// The match's steps.

#include "game/city/citymatch.h"

void TMetroGame::RunMapActions() {
  // The host lasts for this call, while the step and the drill flag live in the match and carry
  // over to the next one. The leading :: picks the free function over this method of the same
  // name.
  TMatchFxHost host(this);
  ::RunMapActions(host, mMapActionStep, mDrillActive);
}

void TMetroGame::RunActiveAnims() {
  TMatchFxHost host(this);
  ::RunActiveAnims(host, mDrillActive);
}

void TMetroGame::ShiftChecker(int row, int dir) {
  TMatchFxHost host(this);
  ShiftRow(host, row, dir);
}

void TMetroGame::NudgeRow(float offset) {
  TMatchFxHost host(this);
  ::NudgeRow(host, offset);
}

void TMetroGame::StoneResponse(int x, int y, float angle) {
  TMatchFxHost host(this);
  ::StoneResponse(host, x, y, angle);
}

void TMetroGame::ToShiftState() { SetState(eStateShiftTest); }
