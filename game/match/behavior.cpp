/*
 * Decides where a checker comes to rest and what happens to the checkers in its way. The heavy and
 * level kinds of Drop first call LandOf when their cell is taken, which passes the push to the
 * blocking checker's own Land, and that may recurse along the column. A pushed checker is written
 * to its new cell without clearing the old one, so the pusher has to be placed after the push and
 * overwrite it. A knocked-out checker likewise keeps its slot until then, while its sprite flies
 * off and a TAnimatingTask is added for it.
 */
#include "game/match/behavior.h"

#include "engine/platform/assetmap.h"
#include "game/match/board.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/script/script.h"
#include "engine/sound/sound.h"
#include "engine/sprite/sprite.h"

namespace {
const char* const kBehaviorSource = "checkerbehavior";

bool ColumnOnBoard(const TBoard& board, int column) { return column >= 0 && column < board.GetWidth(); }

void PlaySound(const boost::shared_ptr<TSound>& sound) {
  if (sound) sound->Play(false);
}

void PlayAssetSound(const str& name) {
  if (TAssetMap* assets = CheckerAssets()) PlaySound(assets->GetSound(name));
}

// The sprite is thrown off the board upwards and sideways; the checker
// stays in its cell until something is placed there.
void ThrowOff(const TCheckerPtr& checker) {
  if (const TSpriteRef& sprite = checker->GetSprite()) {
    // Removes the pull into the cell that PlaceChecker added, which would otherwise work against
    // the throw.
    sprite->ClearForces();
    sprite->AddForce(new TKnockOffMotion(checker, true, true, -1));
  }
}

void AddAnimating(TGame* game, int ms, const TCheckerPtr& checker) { AddCheckerTask(game, new TAnimatingTask(ms, checker, game)); }

// The award goes to whoever lost a checker of the other colour.
void CountAndAward(TGame* game, const TCheckerPtr& checker, int side, const TBoardCell& cell) {
  if (TCheckerGameHooks* hooks = GetCheckerHooks(game)) hooks->CountDestroyedChecker(checker->GetColor());
  // The count above ignores the side, but a checker of the side's own colour pays no bonus.
  if (checker->GetColor() != side) game->AwardSpecialCheckerBonus("knockoff", game->GetBoard().CellToScreen(cell.x, cell.y));
}

void HeavyPopOut(TGame* game, const TCheckerPtr& checker, const TBoardCell& cell) {
  LogMessage("Checker pushed off the board from %d,%d", cell.x, cell.y);
  PlaySound(TSound::Get("audio/metro/sfx_heavy_popout.ogg?group=1000", true, -1));
  CountAndAward(game, checker, game->GetPlayerId(), cell);
  ThrowOff(checker);
  AddAnimating(game, 3500, checker);
}

void HeliumKnockOut(TGame* game, const TCheckerPtr& checker) {
  TBoardCell at = game->GetBoard().FindChecker(checker);
  LogMessage("Helium checker knocked out at %d,%d", at.x, at.y);
  CountAndAward(game, checker, game->GetPlayerId(), at);
  AddAnimating(game, 8000, checker);
  if (const TSpriteRef& sprite = checker->GetSprite()) {
    sprite->ClearForces();
    sprite->SetPriority(200);
    // No force acts on it any more: it drifts up and to the right.
    sprite->mPosition.y -= 10.0f;
    sprite->mVelocity.x = 40.0f;
    sprite->mVelocity.y = -24.0f;
  }
}

// The pushed checker's own Land, or the ordinary one for a checker without
// a behaviour.
int LandOf(TGame* game, const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) {
  // The pushed checker's kind decides the answer, not the pusher's, so the same heavy checker can
  // move an ordinary one and yet leave a level one standing.
  if (TCheckerBehavior* b = checker->GetBehavior()) return b->Land(checker, pusher, up);
  return TCheckerBehavior(game).Land(checker, pusher, up);
}
}  // namespace

int DropOrdinary(TBoard& board, int column, const TCheckerPtr& checker, int startRow, int mode) {
  if (!ColumnOnBoard(board, column)) {
    board.GetChecker(column, startRow);  // reports the bad column
    return -1;
  }
  TBoardCell from = board.FindChecker(checker);
  // The old cell is emptied before the fall is measured; otherwise a checker dropped again from
  // higher up would be stopped by itself.
  if (from.x >= 0) board.PlaceChecker(from.x, from.y, TCheckerPtr(), true, 3);
  int r = startRow < 0 ? 0 : startRow;
  // On a board of height 7 with rows 5 and 6 filled, a start at row 0 ends at row 4, while a
  // catching cell at row 2 would end it there. The start row itself is not tested for a checker,
  // so the caller must have dealt with one standing there.
  while (r < board.GetHeight() - 1) {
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

int TCheckerBehavior::Land(const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) {
  TBoard& board = mGame->GetBoard();
  TBoardCell at = board.FindChecker(checker);
  if (at.x < 0) return kLandMoved;
  // The recursion moves the far end first. With ordinary checkers in rows 1 to 3 and a push up on
  // row 3, the one in row 1 goes to row 0, then the other two follow, and row 3 is left for the
  // pusher.
  for (;;) {
    int next = up ? at.y - 1 : at.y + 1;
    // IsBlocked is true for a hole and also for a row off the board, so either one pops the
    // checker out.
    if (board.IsBlocked(at.x, next)) {
      HeavyPopOut(mGame, checker, at);
      return kLandMoved;
    }
    at.y = next;
    TCheckerPtr there = board.GetChecker(at.x, at.y);
    // The pusher's own cell counts as room, because the pusher is on its way to another one.
    if (!board.IsOccupied(at.x, at.y) || there == pusher) break;
    int answer = LandOf(mGame, there, checker, up);
    // The blocker stays where it is, so the search goes on behind it and the checker jumps over.
    if (answer == kLandPassed) continue;
    if (answer == 2) AssertFailed("0", kBehaviorSource, __LINE__);
    break;
  }
  board.PlaceChecker(at.x, at.y, checker, false, TBoard::kPlaceMoved);
  return kLandMoved;
}

bool TCheckerBehavior::CanDrop(int column) {
  TBoard& board = mGame->GetBoard();
  if (!ColumnOnBoard(board, column)) return false;
  return !board.IsOccupied(column, 0) && !board.IsBlocked(column, 0);
}

int THeavyBehavior::Drop(int column, const TCheckerPtr& checker, int startRow, int mode) {
  TBoard& board = mGame->GetBoard();
  // In a full column with a start at row 0, the top checker has nowhere to go and pops out;
  // DropOrdinary then stops at row 0, because row 1 is filled, and replaces it. An empty start
  // cell needs no push.
  if (ColumnOnBoard(board, column) && startRow >= 0 && startRow < board.GetHeight() && board.IsOccupied(column, startRow)) {
    TCheckerPtr top = board.GetChecker(column, startRow);
    if (top != checker) LandOf(mGame, top, checker, true);
  }
  return DropOrdinary(board, column, checker, startRow, mode);
}

// A full column takes a heavy checker: it pops the top one out.
bool THeavyBehavior::CanDrop(int column) { return ColumnOnBoard(mGame->GetBoard(), column); }

int TLevelBehavior::Drop(int column, const TCheckerPtr& checker, int startRow, int mode) {
  TBoard& board = mGame->GetBoard();
  if (!ColumnOnBoard(board, column)) return DropOrdinary(board, column, checker, startRow, mode);
  if (mTargetRow < 0 || mTargetRow >= board.GetHeight()) {
    // A level the board does not have: the checker falls like any other.
    LogMessage("Level row %d is not on a board of height %d", mTargetRow, board.GetHeight());
    return DropOrdinary(board, column, checker, startRow, mode);
  }
  TCheckerPtr there = board.GetChecker(column, mTargetRow);
  if (there && there != checker && board.IsOccupied(column, mTargetRow)) LandOf(mGame, there, checker, true);
  // Looked up only after the push, because the pushed checker may have taken this one's old cell.
  // A level checker moving from row 3 to row 4 can push the one in row 4 up into row 3; clearing a
  // position read earlier would delete that checker.
  TBoardCell from = board.FindChecker(checker);
  if (from.x >= 0 && !(from.x == column && from.y == mTargetRow)) board.PlaceChecker(from.x, from.y, TCheckerPtr(), true, 3);
  board.PlaceChecker(column, mTargetRow, checker, mode == 1, mode);
  return mTargetRow;
}

int TLevelBehavior::Land(const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) {
  (void)up;
  TBoard& board = mGame->GetBoard();
  TBoardCell at = board.FindChecker(checker);
  // Another level checker knocks this one out wherever it stands; a heavy one does so only when a
  // hole or the board's edge lies directly below. With any other pusher, or none, it stays and is
  // passed.
  bool knocked = pusher && (pusher->IsLevelFall() || (pusher->IsHeavyFall() && board.IsBlocked(at.x, at.y + 1)));
  if (!knocked) return kLandPassed;
  LogMessage("Level checker knocked out at %d,%d", at.x, at.y);
  CountAndAward(mGame, checker, mGame->GetCurrentSide(), at);
  ThrowOff(checker);
  AddAnimating(mGame, 1500, checker);
  // Turns the row back into the level number: on a board of height 7, row 4 gives level 3.
  PlayAssetSound(str::Format("audio/metro/level%dbump.ogg?group=1000", board.GetHeight() - mTargetRow));
  return kLandMoved;
}

// Drop pushes away what stands at the target row, so a filled column is accepted too.
bool TLevelBehavior::CanDrop(int column) { return ColumnOnBoard(mGame->GetBoard(), column); }

int THeliumBehavior::Land(const TCheckerPtr& checker, const TCheckerPtr& pusher, bool up) {
  TBoard& board = mGame->GetBoard();
  TBoardCell at = board.FindChecker(checker);
  if (at.x < 0) return kLandMoved;
  if ((at.y == 0 && up) || (at.y == board.GetHeight() - 1 && !up)) {
    HeliumKnockOut(mGame, checker);
    return kLandMoved;
  }
  if (up) {
    // The edge test above has already returned for row 0, so this read stays on the board.
    TCheckerPtr above = board.GetChecker(at.x, at.y - 1);
    if (above && above->IsLevelFall()) {
      LogMessage("Helium checker squeezed out under the level checker at %d,%d", at.x, at.y - 1);
      PlayAssetSound("audio/metro/sfx_helium_squeeze.ogg?group=1000");
      HeliumKnockOut(mGame, checker);
      return kLandMoved;
    }
  }
  return TCheckerBehavior::Land(checker, pusher, up);
}

TCheckerBehavior* CreateCheckerBehavior(TGame* game, TLuaTable* definition) {
  if (!game || !game->IsEnhanced()) AssertFailed("basicGame->IsEnhanced()", "checker", __LINE__);
  str type = definition ? definition->GetString("type", str()) : str();
  if (type == str("heavy")) return new THeavyBehavior(game);
  if (type == str("helium")) return new THeliumBehavior(game);
  if (type == str("level")) {
    int height = game ? game->GetBoard().GetHeight() : 0;
    double level = definition->GetNumber("level", 0.0);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined; NaN fails the test as well and gives 0.
    int n = (level > -1e6 && level < 1e6) ? (int)level : 0;
    // Levels count from the bottom: at height 7, level 1 is row 6 and level 7 is row 0. Level 0
    // gives row 7, which is off the board, so Drop lets that checker fall like an ordinary one.
    return new TLevelBehavior(game, height - n);
  }
  return new TCheckerBehavior(game);
}
