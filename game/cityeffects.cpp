/*
 * Carries out what fire, water, heavy and light checkers do to the board. The passes move or
 * replace checkers in the cells, report bonuses to the game, and leave sounds, sprites and effects
 * to the host. HeavyTest also drives the host's effect state: after a fall it asks to be run
 * again, until the checker lands on another or can sink no further. Rows count downward, so y + 1
 * is the cell below.
 */
#include "cityeffects.h"

#include "behavior.h"
#include "board.h"
#include "checkertask.h"
#include "game.h"
#include "log.h"
#include "motion.h"
#include "script.h"
#include "sprite.h"

namespace {

TVec3 ScreenPoint(TBoard& board, int x, int y) {
  TVec2 p = board.CellToScreen(x, y);
  return TVec3{p.x, p.y, 0.0f};
}

void CountDestroyed(TGame* game, int color) {
  if (TCheckerGameHooks* hooks = GetCheckerHooks(game)) hooks->CountDestroyedChecker(color);
}

void PutOut(TGame* game, const TCheckerPtr& fire) {
  fire->ExtinguishFire(game);
  fire->Redefine("NormalChecker", game);
}

}  // namespace

str BurnAnimationFile(int side) {
  str name = "metro/anim/fire-%TARGET%-consume.xml";
  name.Replace("%TARGET%", side == 1 ? "red" : "black");
  return name;
}

// A set fireFlag turns the call into a no-op, and a pass that finds a fire sets it, so it has to
// be cleared before fires can step again. The result is also true when the fires found were merely
// put out.
bool FireTest(TCityFxHost& host, bool& fireFlag) {
  if (fireFlag) return false;
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  int w = board.GetWidth(), h = board.GetHeight();
  int side = game->GetCurrentSide();
  bool found = false;
  // Going from the bottom row up moves a fire one cell per pass: one that goes from row 3 to 4 is
  // not met again, because row 2 comes next. The other direction could carry it down the whole
  // column at once.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      TCheckerPtr fire = board.GetChecker(x, y);
      if (!fire || !fire->IsFire() || fire->GetColor() != side || fire->GetPlaceState() == 1) continue;
      found = true;
      TCheckerPtr below = y + 1 < h ? board.GetChecker(x, y + 1) : TCheckerPtr();
      bool burns = y + 1 < h && !board.IsBlocked(x, y + 1) && !board.IsBlockedCell(x, y) &&
                   (!below || !below->IsFireproof());
      // A fire that cannot go down does not wait for a later pass: on the bottom row, at a blocked
      // cell or above a fireproof checker it becomes a normal checker.
      if (!burns) {
        PutOut(game, fire);
        continue;
      }
      board.PlaceChecker(x, y, TCheckerPtr(), true, TBoard::kPlaceKeep);
      board.PlaceChecker(x, y + 1, fire, false, TBoard::kPlaceMoved);
      if (!below) continue;  // it only falls a cell
      TVec3 at = ScreenPoint(board, x, y + 1);
      game->AwardSpecialCheckerBonus("fire", TVec2{at.x, at.y});
      // The fire already holds this checker's cell, so its sprite, colour and target are reached
      // through the pointer taken before the moves.
      host.AddFlyingSprite(side, below->GetSprite());
      if (side == game->GetPlayerId() && below->GetColor() != side) CountDestroyed(game, below->GetColor());
      host.PlayFxSound("audio/metro/sfx_flame_burns.ogg?group=1000");
      game->Animating(true);
      if (fire->GetSprite()) fire->GetSprite()->SetVisible(false);
      host.StartBurnAnimation(BurnAnimationFile(side), below->GetTarget(), fire);
    }
  }
  fireFlag = found;
  return found;
}

// Tells only that the water is on the board and above the bottom row; there need not be a fire
// under it.
bool StormNeeded(TCityFxHost& host, const TCheckerPtr& water) {
  TBoard& board = host.GetFxGame()->GetBoard();
  TBoardCell c = board.FindChecker(water);
  return c.x >= 0 && c.y + 1 < board.GetHeight();
}

// Searches the whole column below the water, past other checkers and for fires of either colour.
// The result is the number put out, 0 also when the water is not on the board.
int PutOutFires(TCityFxHost& host, const TCheckerPtr& water) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  TBoardCell c = board.FindChecker(water);
  if (c.x < 0) return 0;
  int count = 0;
  for (int y = c.y + 1; y < board.GetHeight(); ++y) {
    TCheckerPtr fire = board.GetChecker(c.x, y);
    if (!fire || !fire->IsFire()) continue;
    if (count++ == 0) host.PlayFxSound("audio/metro/sfx_fire_ext_hiss.ogg?group=1000");
    PutOut(game, fire);
    TVec3 at = ScreenPoint(board, c.x, y);
    game->AwardSpecialCheckerBonus("water", TVec2{at.x, at.y});
    // The checker's address keeps the key unique while it lives.
    host.StartFxEffect("fx/qrx_fireextinguished_steam.lua", fire->GetTarget(),
                       str::Format("steam%x", (unsigned)(uintptr_t)fire.get()));
  }
  return count;
}

// Makes one step of the sinking. From row 2, with a passable level checker in row 3 and row 4
// empty, the heavy checker goes past 3 and drops to 4, and the next step starts from row 4.
void HeavyTest(TCityFxHost& host) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  TCheckerPtr heavy = host.GetCheckerInPlay();
  TBoardCell c = heavy ? board.FindChecker(heavy) : TBoardCell{-1, -1};
  LogMessage("eStateHeavyTest %d", game->GetClockTime());
  if (c.x < 0) {
    // Nothing to sink: the sequence ends as at the bottom.
    host.SetFxState(kFxStateCollapseTest);
    return;
  }
  int x = c.x, y = c.y, h = board.GetHeight();
  if (y + 1 >= h || board.IsBlocked(x, y + 1) || board.IsBlockedCell(x, y)) {
    heavy->ResetLayer();
    host.SetFxState(kFxStateCollapseTest);
    return;
  }
  // The checker is off the board during the search, so each way out below has to put it back.
  board.PlaceChecker(x, y, TCheckerPtr(), true, TBoard::kPlaceKeep);
  for (int yy = y + 1; yy < h; ++yy) {
    if (!board.IsOccupied(x, yy)) {
      if (heavy->GetBehavior())
        heavy->GetBehavior()->Drop(x, heavy, yy, TBoard::kPlaceMoved);
      else
        board.PlaceChecker(x, yy, heavy, false, TBoard::kPlaceMoved);
      host.SetFxState(kFxStateFalling);
      host.StateAfterDrop(heavy->StartDropMotion(), kFxStateHeavyTest);
      return;
    }
    TCheckerPtr p = board.GetChecker(x, yy);
    TVec3 at = ScreenPoint(board, x, yy);
    game->AwardSpecialCheckerBonus("heavy", TVec2{at.x, at.y});
    // A level checker lets the heavy one by only if the cell under it is not blocked. It keeps its
    // own cell; just its sprite is shifted aside.
    if (p->IsLevelFall() && !board.IsBlocked(x, yy + 1)) {
      if (p->GetSprite()) p->GetSprite()->mPosition.x += 30.0f;
      host.PlayFxSound("audio/metro/sfx_heavy_pass.ogg?group=1000");
      continue;
    }
    host.StartFxEffect("fx/qrx_heavydrops_dustcloud.lua", p->GetTarget(), str());
    // Land runs while p still holds its cell, before the heavy checker is placed over it.
    if (p->GetBehavior()) {
      p->GetBehavior()->Land(p, heavy, true);
    } else {
      TCheckerBehavior plain(game);
      plain.Land(p, heavy, true);
    }
    board.PlaceChecker(x, yy, heavy, false, TBoard::kPlaceKeep);
    host.SetFxState(kFxStateLanded);
    heavy->StartDropMotion();
    host.PlayCheckerSoundKey("sound");
    TLuaTable* def = heavy->GetDefinition();
    host.ScheduleFxStep(def ? (int)def->GetNumber("delay1", 0.0) : 0);
    return;
  }
  // Only level checkers down to a hole's edge: it stays where it was.
  board.PlaceChecker(x, y, heavy, false, TBoard::kPlaceKeep);
  heavy->ResetLayer();
  host.SetFxState(kFxStateCollapseTest);
}

bool LiftHelium(TCityFxHost& host) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  int w = board.GetWidth(), h = board.GetHeight();
  if (h < 2) return false;
  bool rose = false;
  // Going down the rows limits a checker to one row per call: after a rise from row 4 to 3 the
  // loop goes on with row 5 against row 4. Row 0 is left out as it has nothing above it.
  for (int r = 1; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      // Both cells must be occupied: a light checker rises by trading against the one above, not
      // into an empty cell.
      if (board.IsBlocked(x, r - 1) || !board.IsOccupied(x, r) || !board.IsOccupied(x, r - 1)) continue;
      TCheckerPtr light = board.GetChecker(x, r), upper = board.GetChecker(x, r - 1);
      if (!light->IsLight() || upper->IsLight() || upper->IsLevelFall()) continue;
      if (upper->GetBehavior()) {
        upper->GetBehavior()->Land(upper, light, false);
      } else {
        TCheckerBehavior plain(game);
        plain.Land(upper, light, false);
      }
      board.PlaceChecker(x, r - 1, light, false, TBoard::kPlaceMoved);
      // The bonus point is the cell the checker left, not the one it reached.
      TVec2 at = board.CellToScreen(x, r);
      game->AwardSpecialCheckerBonus("helium", at);
      rose = true;
    }
  }
  return rose;
}
