/*
 * Stores the grid in three parallel arrays that share one index, and answers questions about its
 * cells. Accessors go through CheckCell, which logs a bad position, and then give a harmless
 * default. IsBlocked and IsOccupied test the bounds silently, so a falling checker can probe
 * beyond the edge.
 */
#include "board.h"

#include "log.h"

namespace {
const char kSource[] = "board";
}  // namespace

// Logs the condition in its usual text, whatever the spelling here.
#define CHECK_AS(cond, text, line) \
  do {                             \
    if (!(cond)) AssertFailed(text, kSource, line); \
  } while (0)

// The arrays stay empty until Resize; call it before touching cells, because the bounds checks
// look only at width and height.
TBoard::TBoard(int width, int height) : mWidth(width), mHeight(height), mGame(nullptr) {}

TBoard::~TBoard() = default;

void TBoard::Resize(int width, int height) {
  mWidth = width;
  mHeight = height;
  // A width or height of zero or less gives no cells.
  size_t cells = (width > 0 && height > 0) ? size_t(width) * size_t(height) : 0;
  mCheckers.assign(cells, TCheckerPtr());
  mCellFlags.assign(cells, 0);
  mDecorations.assign(cells, boost::shared_ptr<TSprite>());
}

// The line is the caller's; (-1, -1) logs both "x>=0" and "y>=0".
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
    // Cleared on each use, so a write to an earlier bad cell does not show up later.
    mScratchFlags = 0;
    return mScratchFlags;
  }
  return mCellFlags[x + y * mWidth];
}

int TBoard::GetCellKind(int x, int y) const {
  if (!CheckCell(x, y, __LINE__)) return kCellPlain;
  // Masks the scratch bit: 0x24 becomes 4, kCellSouth.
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
