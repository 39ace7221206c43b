/*
 * Keeps the checkers and cell flags in flat arrays and carries out the moves on them. A settling
 * or arrow move empties the old cell through PlaceChecker and then stores the checker in the new
 * one the same way, which also aims its sprite, sets its place state and tells the game.
 * CollapseColumns fills free cells through DropThroughGhosts, which leaves the landing row to the
 * checker's behaviour or sends a ghost through GhostPass. ApplyArrows follows a chain of arrow
 * cells through ShiftChecker, with a scratch bit in the flag words to end loops.
 */
#include "game/match/board.h"

#include "game/match/behavior.h"
#include "game/match/checkertask.h"
#include "host/win32/crt.h"
#include "engine/script/script.h"
#include "game/match/boardlayout.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/sprite/sprite.h"

namespace {
const char kBoardSource[] = "board";
}  // namespace

// Logs the condition in its usual text, whatever the spelling here.
#define CHECK_AS(cond, text, line) \
  do {                             \
    if (!(cond)) AssertFailed(text, kBoardSource, line); \
  } while (0)

// Only records the size. The arrays stay empty until Resize, so no cell may be used before it; the
// -1 by -1 board that TGame starts with has no cell inside.
TBoard::TBoard(int width, int height) : mWidth(width), mHeight(height), mGame(nullptr) {}

TBoard::~TBoard() = default;

void TBoard::Resize(int width, int height) {
  mWidth = width;
  mHeight = height;
  // Multiplied as size_t so that the product does not overflow an int; a zero or negative side
  // gives no cells.
  size_t cells = (width > 0 && height > 0) ? size_t(width) * size_t(height) : 0;
  mCheckers.assign(cells, TCheckerPtr());
  mCellFlags.assign(cells, 0);
  mDecorations.assign(cells, boost::shared_ptr<TSprite>());
}

// The line is the calling accessor's, so the report names the place that got the bad cell.
bool TBoard::CheckCell(int x, int y, int line) const {
  CHECK_AS(x >= 0, "x>=0", line);
  CHECK_AS(y >= 0, "y>=0", line);
  CHECK_AS(x < mWidth, "x<mWidth", line);
  CHECK_AS(y < mHeight, "y<mHeight", line);
  return Inside(x, y);
}

TCheckerPtr TBoard::GetChecker(int x, int y) const {
  if (!CheckCell(x, y, __LINE__)) return TCheckerPtr();
  return mCheckers[x + y * mWidth];
}

void TBoard::SetCellChecker(int x, int y, const TCheckerPtr& checker) {
  if (!CheckCell(x, y, __LINE__)) return;
  mCheckers[x + y * mWidth] = checker;
}

int32_t& TBoard::GetCellFlags(int x, int y) {
  if (!CheckCell(x, y, __LINE__)) {
    // Cleared on each use, so that a value written through an earlier off-board reference is not
    // read back.
    mScratchFlags = 0;
    return mScratchFlags;
  }
  return mCellFlags[x + y * mWidth];
}

int TBoard::GetCellKind(int x, int y) const {
  if (!CheckCell(x, y, __LINE__)) return kCellPlain;
  // The scratch bit can still be set from an arrow pass: flags of 0x26 give kind 6, east.
  return mCellFlags[x + y * mWidth] & ~kCellTried;
}

boost::shared_ptr<TSprite>& TBoard::GetCellDecor(int x, int y) {
  if (!CheckCell(x, y, __LINE__)) {
    mScratchDecor.reset();
    return mScratchDecor;
  }
  return mDecorations[x + y * mWidth];
}

bool TBoard::IsBlockedCell(int x, int y) const {
  if (!CheckCell(x, y, __LINE__)) return false;
  int kind = mCellFlags[x + y * mWidth] & ~kCellTried;
  return kind == kCellStop || kind == kCellNorth || kind == kCellSouth;
}

bool TBoard::IsBlocked(int x, int y) const {
  // Nothing is logged here, unlike in CheckCell, because the fall and push code probes one cell
  // past the edge on purpose. Such a cell is blocked, yet IsOccupied calls it not occupied.
  if (!Inside(x, y)) return true;
  const TCheckerPtr& c = mCheckers[x + y * mWidth];
  return c && c->GetColor() == eNoColor;
}

bool TBoard::IsOccupied(int x, int y) const {
  if (!Inside(x, y)) return false;
  const TCheckerPtr& c = mCheckers[x + y * mWidth];
  if (!c) return false;
  int color = c->GetColor();
  return color == eBlack || color == eRed || color == eBlockColor;
}

TBoardCell TBoard::FindChecker(const TCheckerPtr& checker) const {
  if (checker) {
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x)
        if (IsOccupied(x, y) && mCheckers[x + y * mWidth].get() == checker.get()) return {x, y};
  }
  return {-1, -1};
}

TVec2 TBoard::CellToScreen(int x, int y) const {
  static const TBoardLayout kNoLayout;
  const TBoardLayout& layout = mGame ? mGame->GetBoardLayout() : kNoLayout;
  return layout.CellToPixel(x, y);
}

TVec2 TBoard::GetCheckerScreenPos(const TCheckerPtr& checker) const {
  TBoardCell cell = FindChecker(checker);
  if (cell.x < 0) return TVec2(1000.0f, 0.0f);
  return CellToScreen(cell.x, cell.y);
}

void TBoard::Clear() {
  for (int x = 0; x < mWidth; ++x)
    for (int y = 0; y < mHeight; ++y)
      if (IsOccupied(x, y)) {
        // The copy keeps the checker alive once its cell is emptied, as its sprite is still needed
        // below.
        TCheckerPtr checker = mCheckers[x + y * mWidth];
        PlaceChecker(x, y, TCheckerPtr(), true, kPlaceKeep);
        // Off the screen too: a new round draws only its own checkers.
        if (mGame && checker->GetSprite()) mGame->RemoveSprite(checker->GetSprite());
      }
}

void TBoard::PlaceChecker(int x, int y, const TCheckerPtr& checker, bool animate, int mode) {
  if (!CheckCell(x, y, __LINE__)) return;
  mCheckers[x + y * mWidth] = checker;
  // Emptying a cell ends here: the game is not told, and the checker that stood there keeps its
  // sprite, target and state. Storing a checker does not clear its former cell either, so that is
  // the caller's job.
  if (!checker) return;
  // A special checker's idle animation starts with its first placing.
  if (mGame && mGame->IsEnhanced()) checker->StartIdleAnimation(mGame);
  // Checkers without a sprite (the searchers' and plain test checkers) only
  // take the cell.
  if (const boost::shared_ptr<TSprite>& sprite = checker->GetSprite()) {
    // Starts just above the column so that the checker falls in from the top; otherwise the sprite
    // sets off from where it is.
    if (animate) sprite->SetPosition(CellToScreen(x, -1));
    // The plain pull into the cell; the level damping comes only with the
    // checker's own StartDropMotion.
    sprite->ClearForces();
    TDropMotion* motion = new TDropMotion(sprite.get(), checker);
    if (checker->IsSlowFall()) motion->mSpeed = TDropMotion::kSlowSpeed;
    sprite->AddForce(motion);
    if (mGame) mGame->AddSprite(sprite);
  }
  TVec2 centre = CellToScreen(x, y);
  checker->SetTarget(TVec3{centre.x, centre.y, 0.0f});
  // A checker with state 1 that is then pushed in mode 2 keeps its 1, because TLineRun accepts a
  // short run for a just-placed checker but by default not for a moved one.
  if (mode != kPlaceKeep && !(mode == kPlaceMoved && checker->GetPlaceState() == 1)) checker->SetPlaceState(mode);
  if (mGame) mGame->OnCheckerPlaced(x, y, checker);
}

namespace {
// The checker's own behaviour, or the ordinary fall for checkers without.
void DropWithBehavior(TBoard& board, int x, const TCheckerPtr& checker, int row) {
  if (TCheckerBehavior* behavior = checker->GetBehavior())
    behavior->Drop(x, checker, row, TBoard::kPlaceMoved);
  else
    DropOrdinary(board, x, checker, row, TBoard::kPlaceMoved);
}
}  // namespace

bool TBoard::DropThroughGhosts(int x, int y) {
  if (!CheckCell(x, y, __LINE__)) return false;
  bool passed = false;
  // Walks up from y. Once a hole or level checker has been met, passed is true and only a ghost
  // may still come down; other checkers are skipped.
  for (int i = y; i >= 0; --i) {
    // A catching cell holds its own checker and everything above it, ghosts included.
    if (IsBlockedCell(x, i)) return false;
    if (IsBlocked(x, i)) {
      passed = true;
      continue;
    }
    TCheckerPtr checker = mCheckers[x + i * mWidth];
    if (!checker) continue;
    if (checker->IsLevelFall()) {
      passed = true;
      continue;
    }
    // A checker on an arrow cell directly above a catching cell stays put. The height test keeps
    // IsBlockedCell from logging a row below the board.
    if (GetCellKind(x, i) != kCellPlain && i + 1 < mHeight && IsBlockedCell(x, i + 1)) return false;
    if (!passed) {
      PlaceChecker(x, i, TCheckerPtr(), true, kPlaceKeep);
      DropWithBehavior(*this, x, checker, i);
      return true;
    }
    if (checker->IsGhost()) return GhostPass(x, i, checker);
  }
  return false;
}

bool TBoard::GhostPass(int x, int i, const TCheckerPtr& ghost) {
  // Searches from the bottom for the lowest free row. At height 7, with the ghost in row 2, a hole
  // in row 3, rows 4 and 5 free and row 6 filled, r ends at 5, and the one filled cell crossed,
  // row 3, pays one bonus.
  int r = mHeight - 1;
  while (r > i && (IsBlocked(x, r) || IsOccupied(x, r))) --r;
  // Nothing free below the ghost: it stays where it is.
  if (r <= i) return false;
  LogMessage("Ghost checker passes from %d,%d down to row %d", x, i, r);
  PlaceChecker(x, i, TCheckerPtr(), true, kPlaceKeep);
  TVec2 from = CellToScreen(x, i + 1);
  // Where the ghost's sprite was headed: the centre of its old cell.
  TVec3 was = ghost->GetTarget();
  // The drop gives the ghost a new target, so the old one has to be read before it.
  DropWithBehavior(*this, x, ghost, r);
  PlayCheckerSound("audio/metro/sfx_ghost_slide_thru.ogg?group=1000");
  StartCheckerEffect(mGame, str::Format("ghost%lx", (unsigned long)(uintptr_t)ghost.get()), "fx/qrx_ghost_passthrough.lua",
                     TVec3{from.x, from.y, 0.0f});
  // The phase animation shows the ghost's slide and then the ghost again.
  if (const boost::shared_ptr<TSprite>& sprite = ghost->GetSprite()) {
    // Hidden only while the phase animation stands in for it. If that cannot be started the sprite
    // is shown again at once, or the ghost would stay invisible.
    sprite->SetVisible(false);
    TLuaTable* def = ghost->GetDefinition();
    str anim = def ? def->GetString("phaseanim", str()) : str();
    int at = anim.find("%TARGET%");
    // Replaces the first marker only, which is 8 characters long: with the colour name red,
    // a_%TARGET%_b becomes a_red_b.
    if (at != str::npos) anim = anim.substr(0, at) + ghost->GetColorName() + anim.substr(at + 8);
    TCheckerGameHooks* hooks = GetCheckerHooks(mGame);
    TVec2 source{was.x, was.y + (mGame ? mGame->GetBoardLayout().mYSpacing : 0.0f)};
    if (anim.empty() || !hooks || !hooks->StartGhostPhase(ghost, str("metro/anim/") + anim, source, CellToScreen(x, r)))
      sprite->SetVisible(true);
  }
  for (int j = i + 1; j < r; ++j)
    if ((IsOccupied(x, j) || IsBlocked(x, j)) && mGame) mGame->AwardSpecialCheckerBonus("ghost", CellToScreen(x, j));
  return true;
}

bool TBoard::CollapseColumns() {
  // Rows are taken from the bottom up so that a whole stack can settle in one pass: with row 6
  // free and ordinary checkers in rows 4 and 5, the lower one falls to 6, which frees row 5 for
  // the other. Row 0 has nothing above it to fall.
  bool moved = false;
  for (int c = 0; c < mWidth; ++c)
    for (int r = mHeight - 1; r >= 1; --r)
      if (!IsBlocked(c, r) && !IsOccupied(c, r) && DropThroughGhosts(c, r - 1)) moved = true;
  return moved;
}

namespace {
// Rows grow downwards, so a dy of -1 points north. Both tables below are read at kind - 1 and must
// keep the order of ECellKind: kind 6 reads entry 5, {1, 0}, east.
struct TArrow {
  int dx, dy;
};
// Directions of the kinds 1 to 8.
const TArrow kArrows[] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
const char* const kArrowNames[] = {"northwest", "west", "southwest", "south", "southeast", "east", "northeast", "north"};
}  // namespace

bool TBoard::ShiftChecker(int x, int y) {
  if (!CheckCell(x, y, __LINE__)) return false;
  int32_t& flags = mCellFlags[x + y * mWidth];
  if ((flags & kCellTried) || IsBlocked(x, y)) return false;
  int kind = flags & ~kCellTried;
  // Marked before the chain is followed: a chain that comes back here
  // (facing arrows, a cycle) stops instead of recursing for ever.
  flags |= kCellTried;
  // Plain cells (0) and stop cells (9) have no arrow, so a checker standing on one ends the chain
  // and those behind it cannot move.
  if (kind < kCellNorthwest || kind > kCellNorth) return false;
  const TArrow& a = kArrows[kind - 1];
  int tx = x + a.dx, ty = y + a.dy;
  if (IsBlocked(tx, ty)) return false;
  // The cell ahead has to be cleared first. With east arrows and checkers at columns 0 and 1 and
  // column 2 free, the call for 0 recurses into 1, which moves to 2, and then 0 moves to 1.
  if (IsOccupied(tx, ty) && !ShiftChecker(tx, ty)) return false;
  TCheckerPtr checker = mCheckers[x + y * mWidth];
  PlaceChecker(x, y, TCheckerPtr(), true, kPlaceKeep);
  PlaceChecker(tx, ty, checker, false, kPlaceMoved);
  // The belt's two effects at the cell the checker left.
  TVec2 at = CellToScreen(x, y);
  for (const char* speed : {"slow", "fast"})
    StartCheckerEffect(mGame, str::Format("arrow%d", host::crt_rand()),
                       str::Format("fx/qrx_arrow%s_%s.lua", kArrowNames[kind - 1], speed), TVec3{at.x, at.y, 0.0f});
  return true;
}

bool TBoard::ApplyArrows() {
  // Bits left from the previous pass would make ShiftChecker refuse those cells.
  for (int32_t& flags : mCellFlags) flags &= ~kCellTried;
  for (int y = 0; y < mHeight; ++y)
    for (int x = 0; x < mWidth; ++x)
      if (GetCellKind(x, y) != kCellPlain && IsOccupied(x, y) && ShiftChecker(x, y)) {
        PlayCheckerSound("audio/metro/sfx_arrow_hop.ogg?group=1000");
        // Ends after the first chain that moved, so the other arrows wait for a further call.
        return true;
      }
  return false;
}
