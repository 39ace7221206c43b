// The city searcher's fast model of the city rules: placing one checker,
// settling the board, the special kinds' effects, paying and clearing runs,
// and fire.
#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "game/city/streetsmart.h"
#include "streetsmart_check.h"

namespace {

using streetsmart::IsLevel;
}  // namespace


int TStreetSmart::PushUp(int column, int row, int pushingKind) {
  CHECK_AS(pushingKind >= 0, "otherCheckerType>=0", __LINE__);
  CHECK_AS(pushingKind < eNumCheckerTypes, "otherCheckerType<eNumCheckerTypes", __LINE__);
  TCell& cell = At(column, row);
  if (IsEmpty(cell)) return 0;
  int kind = CellKind(cell);
  if (IsLevel(kind)) return IsLevel(pushingKind) ? 0 : 1;
  for (int y = row - 1; y >= 0; --y) {
    TCell& above = At(column, y);
    if (IsHole(above)) return 0;
    if (!IsEmpty(above)) {
      if (kind == Helium && IsLevel(CellKind(above))) return 0;
      if (PushUp(column, y, kind) == 1) continue;  // a level checker stays: go past it
    }
    Put(column, y);
    above.mB0 = cell.mB0;
    above.mB1 = uint8_t(cell.mB1 | kMovedBit);
    return 0;
  }
  return 0;
}

void TStreetSmart::BuildConveyors() {
  mConveyors.clear();
  mConveyorsAt.assign(64, 0);
  mConveyorCells = 0;
  mConveyorRestingBoard.clear();
  const std::vector<TCell>& board = mCurrentState->mBoard;
  for (int y = 0; y < mHeight; ++y)
    for (int x = 0; x < mWidth; ++x) {
      const TCell& c = board[size_t(x + y * mWidth)];
      const int dx = CellDx(c), dy = CellDy(c);
      if (!dx && !dy) continue;
      const int tx = x + dx, ty = y + dy;
      if (!Inside(tx, ty) || IsHole(board[size_t(tx + ty * mWidth)])) continue;
      TConveyor v{x + y * mWidth, tx + ty * mWidth, x, y, tx, ty, -1, -1};
      if (mUseMasks) {
        v.fromBit = MaskBit(x, y);
        v.toBit = MaskBit(tx, ty);
      }
      mConveyors.push_back(v);
    }
  mUseConveyorSets = mUseMasks && mConveyors.size() <= 64;
  if (!mUseConveyorSets) return;
  for (size_t i = 0; i < mConveyors.size(); ++i) {
    const TConveyor& v = mConveyors[i];
    mConveyorsAt[size_t(v.fromBit)] |= 1ull << i;
    mConveyorsAt[size_t(v.toBit)] |= 1ull << i;
    mConveyorCells |= (1ull << v.fromBit) | (1ull << v.toBit);
  }
}

bool TStreetSmart::MoveConveyors() {
  if (!mHasDirections || mConveyors.empty()) return false;
  TCell* board = mCurrentState->mBoard.data();
  const TConveyor* conveyors = mConveyors.data();
  const int n = int(mConveyors.size());
  // A loop of direction cells never comes to rest; bound the passes.
  const int passes = 2 * mWidth * mHeight;
  bool any = false;
  if (mTrack && mUseConveyorSets) {
    // Only a conveyor whose cell or target was written since it was last
    // seen idle can move. The ones a move sets going are visited in the same
    // pass when they come later in the order, as a full scan would.
    uint64_t may = mConveyorsMayMove;
    for (uint64_t m = mConveyorWritten & mConveyorCells; m; m &= m - 1)
      may |= mConveyorsAt[size_t(__builtin_ctzll(m))];
    mConveyorWritten = 0;
    for (int pass = 0; pass < passes && may; ++pass) {
      bool moved = false;
      for (uint64_t ahead = may; ahead;) {
        const int i = __builtin_ctzll(ahead);
        const TConveyor& v = conveyors[i];
        TCell& c = board[v.from];
        TCell& t = board[v.to];
        if (IsEmpty(c) || !IsEmpty(t)) {
          may &= ~(1ull << i);
        } else {
          Put(v.toX, v.toY);
          Put(v.fromX, v.fromY);
          t.mB0 = c.mB0;
          t.mB1 = uint8_t(c.mB1 | kMovedBit);
          EmptyCell(c);
          moved = true;
          may = (may | mConveyorsAt[size_t(v.fromBit)] | mConveyorsAt[size_t(v.toBit)]) & ~(1ull << i);
        }
        ahead = i < 63 ? may & (~0ull << (i + 1)) : 0;
      }
      if (!moved) break;
      any = true;
    }
    mConveyorsMayMove = may;
    mConveyorWritten = 0;  // this pass's own writes: already in the set
    return any;
  }
  // Untracked: the pass depends on the board alone, so a board seen at rest
  // before is at rest again.
  const size_t bytes = mCurrentState->mBoard.size() * sizeof(TCell);
  if (mConveyorRestingBoard.size() == mCurrentState->mBoard.size() &&
      std::memcmp(mConveyorRestingBoard.data(), board, bytes) == 0)
    return false;
  bool rests = false;
  for (int pass = 0; pass < passes; ++pass) {
    bool moved = false;
    for (int i = 0; i < n; ++i) {
      const TConveyor& v = conveyors[i];
      TCell& c = board[v.from];
      TCell& t = board[v.to];
      if (IsEmpty(c) || !IsEmpty(t)) continue;
      Put(v.toX, v.toY);
      Put(v.fromX, v.fromY);
      t.mB0 = c.mB0;
      t.mB1 = uint8_t(c.mB1 | kMovedBit);
      EmptyCell(c);
      moved = true;
    }
    if (!moved) {
      rests = true;
      break;
    }
    any = true;
  }
  if (rests) mConveyorRestingBoard = mCurrentState->mBoard;
  return any;
}

bool TStreetSmart::ApplyGravity() {
  // The pass depends on the board alone: a board seen to be at rest before
  // is at rest again. While a play is tracked, the same holds column by
  // column, and only the columns written since they were at rest are done.
  uint64_t columns = ~0ull;
  if (mTrack) {
    columns = ~mGravityRest;
    if ((columns & ((mWidth < 64 ? 1ull << mWidth : 0) - 1)) == 0) return false;
  } else {
    const size_t bytes = mCurrentState->mBoard.size() * sizeof(TCell);
    if (mRestingBoard.size() == mCurrentState->mBoard.size() &&
        std::memcmp(mRestingBoard.data(), mCurrentState->mBoard.data(), bytes) == 0)
      return false;
  }
  uint64_t movedColumns = 0;
  TCell* board = mCurrentState->mBoard.data();
  // A checker only ever moves within its column, so the columns may be
  // done one after the other.
  for (int x = 0; x < mWidth; ++x) {
    if (mTrack) {
      const uint64_t rest = columns >> x;
      if (!rest) break;
      x += __builtin_ctzll(rest);  // the next column to do
      if (x >= mWidth) break;
    }
    for (int y = mHeight - 2; y >= 0; --y) {
      TCell& c = board[x + y * mWidth];
      if (IsEmpty(c)) continue;
      const bool ghost = CellKind(c) == Ghost;
      // Most checkers rest on another one: look below first.
      const TCell& below = board[x + (y + 1) * mWidth];
      if (!ghost && (!IsEmpty(below) || IsHole(below))) continue;
      if (IsHole(c) || IsLevel(CellKind(c)) || IsStop(c)) continue;
      if (CellDx(c) == 0 && CellDy(c) != 0) continue;
      int target = -1;
      if (ghost) {
        // A ghost passes through the checkers below it to the lowest gap.
        for (int t = mHeight - 1; t > y; --t) {
          const TCell& under = board[x + t * mWidth];
          if (IsHole(under)) break;
          if (IsEmpty(under)) {
            target = t;
            break;
          }
        }
      } else {
        target = y + 1;
        while (target + 1 < mHeight && target < mHeight - 2 && !IsStop(board[x + target * mWidth])) {
          const TCell& next = board[x + (target + 1) * mWidth];
          if (!IsEmpty(next) || IsHole(next)) break;
          ++target;
        }
      }
      if (target < 0) continue;
      TCell& t = Put(x, target);
      Put(x, y);
      t.mB0 = c.mB0;
      t.mB1 = uint8_t(c.mB1 | kMovedBit);
      EmptyCell(c);
      movedColumns |= 1ull << (x & 63);
    }
  }
  if (mTrack)
    mGravityRest |= columns & ~movedColumns;
  else if (!movedColumns)
    mRestingBoard = mCurrentState->mBoard;
  return movedColumns != 0;
}

bool TStreetSmart::RiseHelium() {
  if (!mMayHaveHelium) return false;
  // Like gravity, the helium pass works column by column.
  uint64_t columns = ~0ull;
  if (mTrack) {
    columns = ~mHeliumRest;
    if ((columns & ((mWidth < 64 ? 1ull << mWidth : 0) - 1)) == 0) return false;
  } else if (mHeliumRestingBoard == mCurrentState->mBoard) {
    return false;  // seen at rest before
  }
  uint64_t movedColumns = 0;
  for (int x = 0; x < mWidth; ++x) {
    if (mTrack && !((columns >> x) & 1)) continue;
    for (int y = 1; y < mHeight; ++y) {
      TCell& c = At(x, y);
      if (IsEmpty(c) || CellKind(c) != Helium) continue;
      TCell& above = At(x, y - 1);
      if (IsHole(above) || IsEmpty(above)) continue;
      int k = CellKind(above);
      if (k == Helium || IsLevel(k)) continue;
      Put(x, y);
      Put(x, y - 1);
      std::swap(c.mB0, above.mB0);
      std::swap(c.mB1, above.mB1);
      above.mB1 |= kMovedBit;
      movedColumns |= 1ull << (x & 63);
    }
  }
  if (mTrack)
    mHeliumRest |= columns & ~movedColumns;
  else if (!movedColumns)
    mHeliumRestingBoard = mCurrentState->mBoard;
  return movedColumns != 0;
}

bool TStreetSmart::BurnDown(int color) {
  if (!mMayHaveFire) return false;
  // A tracked play knows where fire can be: where it was at the last sync,
  // or in a cell written since.
  const uint64_t candidates = mTrack ? mMasks.mFire | mDirty : ~0ull;
  if (!candidates) return false;
  bool found = false;
  auto burn = [&](int x, int y) {
    TCell& c = At(x, y);
    if (IsEmpty(c) || CellKind(c) != Fire || CellColor(c) != color) return;
    found = true;
    bool goesOut = y == mHeight - 1 || IsStop(c);
    if (!goesOut) {
      const TCell& below = At(x, y + 1);
      goesOut = IsHole(below) || (!IsEmpty(below) && (below.mB1 & kFireproofBit));
    }
    if (goesOut)
      Put(x, y).mB0 = uint8_t(CellColor(c) | (Normal << 4));
    else
      EmptyCell(Put(x, y + 1));
  };
  // Bottom row first, each row from the left: a fire burns the cell below
  // it, one already visited.
  if (mTrack) {
    const uint64_t row = (1ull << mWidth) - 1;  // the masks fit: mWidth < 64
    for (int y = mHeight - 1; y >= 0; --y)
      for (uint64_t m = (candidates >> MaskBit(0, y)) & row; m; m &= m - 1) burn(__builtin_ctzll(m), y);
  } else {
    for (int y = mHeight - 1; y >= 0; --y)
      for (int x = 0; x < mWidth; ++x) burn(x, y);
  }
  return found;
}

void TStreetSmart::ClearCells(const std::vector<int>& cells) {
  for (int i : cells) EmptyCell(Put(i % mWidth, i / mWidth));
}

bool TStreetSmart::DiagonalDraw() {
  if (mAiDiagonals >= 1.0f) return true;
  // draw / 2^32 <= share, without the division: both scalings are exact.
  return double(mRandom.Next()) <= mDrawBound;
}

// Feeds one line to the run scanner: a run is a stretch of one side's
// checkers; empty cells, holes and dead checkers end it, as does the edge.
void TStreetSmart::ScanLine(int column, int row, int dx, int dy) {
  const TCell* board = mCurrentState->mBoard.data();
  const int step = dx + dy * mWidth;
  int runColor = 2, runLength = 0, runStart = 0;
  bool marked = false;
  auto finish = [&]() {
    if (runLength >= 2) {
      // No table entry past 8 cells: a longer run pays as one of 8.
      if (marked || runLength >= 4) mAccum[runColor] += mRunPoints[runLength < 8 ? runLength : 8];
      if (runLength >= 4)
        for (int k = 0, i = runStart; k < runLength; ++k, i += step) mClearList[runColor].push_back(i);
    }
    runLength = 0;
    runColor = 2;
    marked = false;
  };
  for (int x = column, y = row; x >= 0 && y >= 0 && x < mWidth && y < mHeight; x += dx, y += dy) {
    int index = x + y * mWidth;
    const TCell& c = board[index];
    int color = c.mB0 & 0x0f;
    if (color > eRed || (c.mB2 & kHoleBit)) {
      if (runLength) finish();
      continue;
    }
    if (runLength && color != runColor) finish();
    if (!runLength) runStart = index;
    runColor = color;
    ++runLength;
    if (c.mB1 & kPlacedBit) marked = true;
  }
  if (runLength) finish();
}

// ScanLine on the masks of a synced board: each side's runs are the
// stretches of its bits along the line (the masks leave out holes, dead
// and empty cells), found from the cells that start a pair.
void TStreetSmart::ScanLineMasks(size_t line, const uint64_t side[2], uint64_t placed) {
  const int step = mLines[line].maskStep;
  const uint64_t lineMask = mLineMasks[line];
  for (int k = 0; k < 2; ++k) {
    const uint64_t b = side[k] & lineMask;
    const uint64_t pairs = b & (b >> step);
    if (!pairs) continue;
    for (uint64_t starts = pairs & ~(b << step); starts; starts &= starts - 1) {
      const int first = __builtin_ctzll(starts);
      int length = 0;
      bool marked = false;
      for (int i = first; i < 64 && ((b >> i) & 1); i += step) {
        ++length;
        marked |= ((placed >> i) & 1) != 0;
      }
      if (marked || length >= 4) mAccum[k] += mRunPoints[length < 8 ? length : 8];
      if (length >= 4)
        for (int n = 0, i = first; n < length; ++n, i += step) mClearList[k].push_back(mCellOfBit[size_t(i)]);
    }
  }
}

// Bit of cell (x, y) in the masks of the scoring pass: rows of width + 1
// bits, the spare bit a zero border so that no line wraps.
uint64_t TStreetSmart::LineMask(int column, int row, int dx, int dy) const {
  uint64_t m = 0;
  for (int x = column, y = row; Inside(x, y); x += dx, y += dy) m |= 1ull << (x + y * (mWidth + 1));
  return m;
}

void TStreetSmart::BuildLineMasks() {
  mUseMasks = (mWidth + 1) * mHeight <= 64;
  if (!mUseMasks) return;
  mCellOfBit.assign(64, -1);
  for (int y = 0; y < mHeight; ++y)
    for (int x = 0; x < mWidth; ++x) {
      mCellOfBit[size_t(MaskBit(x, y))] = x + y * mWidth;
      mRowOfBit[MaskBit(x, y)] = uint8_t(y);
    }
  mLineMasks.clear();
  for (int c = 0; c < mWidth; ++c) {
    mLineMasks.push_back(LineMask(c, mHeight - 1, 0, -1));
    mLineMasks.push_back(LineMask(c, 0, 1, 1));
    mLineMasks.push_back(LineMask(c, 0, -1, 1));
  }
  for (int r = 0; r < mHeight; ++r) {
    mLineMasks.push_back(LineMask(0, r, 1, 0));
    mLineMasks.push_back(LineMask(0, r, 1, 1));
    mLineMasks.push_back(LineMask(mWidth - 1, r, -1, 1));
  }
  // The same lines as the scanning loops of ScoreLines, by mask index.
  mLines.clear();
  // Along the masks the step between two cells of a line is taken going
  // down (or across): runs do not depend on the way they are read.
  const int down = mWidth + 1, downRight = mWidth + 2, downLeft = mWidth;
  for (int c = 0; c < mWidth; ++c) {
    mLines.push_back({c, mHeight - 1, 0, -1, 0, down});
    mLines.push_back({c, 0, 1, 1, 1, downRight});
    mLines.push_back({c, 0, -1, 1, c >= 3 ? 2 : -1, downLeft});
  }
  for (int r = 0; r < mHeight; ++r) {
    mLines.push_back({0, r, 1, 0, 3, 1});
    mLines.push_back({0, r, 1, 1, r >= 1 ? 1 : -1, downRight});
    mLines.push_back({mWidth - 1, r, -1, 1, r >= 1 ? 2 : -1, downLeft});
  }
  mUseLineSets = mLines.size() <= 64;
  mLinesThrough.assign(64, 0);
  mColumnCells.assign(size_t(mWidth), 0);
  for (int c = 0; c < mWidth; ++c) mColumnCells[size_t(c)] = mLineMasks[size_t(3 * c)];
  for (uint8_t& d : mScannedAt) d = 0;
  mDrawnLines = 0;
  if (!mUseLineSets) return;
  for (size_t id = 0; id < mLines.size(); ++id) {
    if (mLines[id].direction < 0) continue;  // not scanned
    const int step = mLines[id].maskStep;
    const int direction = step == 1 ? 0 : step == mWidth ? 1 : step == mWidth + 1 ? 2 : 3;
    for (uint64_t m = mLineMasks[id]; m; m &= m - 1) {
      const size_t bit = size_t(__builtin_ctzll(m));
      mLinesThrough[bit] |= 1ull << id;
      mScannedAt[bit] = uint8_t(mScannedAt[bit] | (1 << direction));
      mLineAt[bit][direction] = uint8_t(id);
    }
  }
  for (int c = 3; c < mWidth; ++c) mDrawnLines |= 1ull << (3 * c + 2);
  for (int r = 1; r < mHeight; ++r) mDrawnLines |= 3ull << (3 * mWidth + 3 * r + 1);
}

uint64_t TStreetSmart::ScannedLines() {
  if (mAiDiagonals >= 1.0f) return ~0ull;
  // The draws in the order of the scanning loops: the down-left diagonals
  // from the top row, then both diagonals from each lower row's ends.
  // (As DiagonalDraw, with no branch on the draw: it is hard to foresee.)
  uint64_t lines = ~mDrawnLines;
  const double bound = mDrawBound;
  const int width = mWidth, height = mHeight;
  for (int c = 3; c < width; ++c) lines |= uint64_t(double(mRandom.Next()) <= bound) << (3 * c + 2);
  for (int r = 1; r < height; ++r) lines |= uint64_t(3 * (double(mRandom.Next()) <= bound)) << (3 * width + 3 * r + 1);
  return lines;
}

void TStreetSmart::NoteCell(int bitIndex, const TCell& c) {
  const uint64_t bit = 1ull << bitIndex;
  const int cc = CellColor(c);
  const bool hole = IsHole(c);
  mMasks.mSide[0] &= ~bit;
  mMasks.mSide[1] &= ~bit;
  if (cc <= eRed && !hole) mMasks.mSide[cc] |= bit;
  mMasks.mPlaced = (c.mB1 & kPlacedBit) ? mMasks.mPlaced | bit : mMasks.mPlaced & ~bit;
  mMasks.mFire = (cc != kColorEmpty && CellKind(c) == Fire) ? mMasks.mFire | bit : mMasks.mFire & ~bit;
  mMasks.mBlocked = (hole || cc == kColorDead) ? mMasks.mBlocked | bit : mMasks.mBlocked & ~bit;
  mMasks.mFilled = (hole || cc != kColorEmpty) ? mMasks.mFilled | bit : mMasks.mFilled & ~bit;
}

void TStreetSmart::ScanMasks(TMasks& masks) const {
  masks = TMasks{};
  const TCell* board = mCurrentState->mBoard.data();
  for (int y = 0; y < mHeight; ++y)
    for (int x = 0; x < mWidth; ++x) {
      const TCell& c = board[x + y * mWidth];
      const int cc = CellColor(c);
      const uint64_t bit = 1ull << MaskBit(x, y);
      if (cc <= eRed && !IsHole(c)) masks.mSide[cc] |= bit;
      if (c.mB1 & kPlacedBit) masks.mPlaced |= bit;
      if (cc != kColorEmpty && CellKind(c) == Fire) masks.mFire |= bit;
      if (IsHole(c) || cc == kColorDead) masks.mBlocked |= bit;
      if (IsHole(c) || cc != kColorEmpty) masks.mFilled |= bit;
      if (IsStop(c)) masks.mStop |= bit;
    }
}

bool TStreetSmart::ScoreLines(int color) {
  CHECK_AS(color == eRed || color == eBlack, "color==eRed||color==eBlack", __LINE__);
  color &= 1;
  TState& s = *mCurrentState;
  if (s.mWinner != kNoWinner) return false;
  mAccum[0] = mAccum[1] = 0;
  mClearList[0].clear();
  mClearList[1].clear();
  // A line can pay or clear only when it holds two of a side's checkers in
  // a row, and then only with the placed checker or a run of four: lines
  // without either are not scanned at all.
  uint64_t pairs[4] = {~0ull, ~0ull, ~0ull, ~0ull}, quads[4] = {~0ull, ~0ull, ~0ull, ~0ull}, placed = ~0ull;
  uint64_t side[2] = {0, 0};
  if (mUseMasks) {
    // A tracked play has the masks of the board as the last sync left it,
    // and the callers sync just before.
    TMasks scanned;
    if (!mTrack) ScanMasks(scanned);
    const TMasks& masks = mTrack ? mMasks : scanned;
    side[0] = masks.mSide[0];
    side[1] = masks.mSide[1];
    placed = masks.mPlaced;
    auto find = [&](int d, int step) {
      const uint64_t p0 = side[0] & (side[0] >> step), p1 = side[1] & (side[1] >> step);
      pairs[d] = p0 | p1;
      quads[d] = (p0 & (p0 >> 2 * step)) | (p1 & (p1 >> 2 * step));
    };
    find(0, mWidth + 1);  // vertical
    find(1, mWidth + 2);  // down-right
    find(2, mWidth);      // down-left
    find(3, 1);           // across
  }
  auto matters = [&](size_t line, int d) {
    if (!mUseMasks) return true;
    uint64_t m = mLineMasks[line];
    return (pairs[d] & m) && ((quads[d] & m) || (placed & m));
  };
  if (mUseLineSets) {
    // Only the lines through a placed checker or the start of a run of four
    // can matter; those of them drawn this time are scanned in the usual
    // order. (The order of the scans changes neither the points nor the
    // cells cleared.)
    const uint64_t scanned = ScannedLines();
    uint64_t starts = placed | quads[0] | quads[1] | quads[2] | quads[3], lines = 0;
    for (; starts; starts &= starts - 1) lines |= mLinesThrough[size_t(__builtin_ctzll(starts))];
    for (lines &= scanned; lines; lines &= lines - 1) {
      const size_t id = size_t(__builtin_ctzll(lines));
      const TLine& l = mLines[id];
      if (matters(id, l.direction)) ScanLineMasks(id, side, placed);
    }
  } else {
    for (int c = 0; c < mWidth; ++c) {
      if (matters(size_t(3 * c), 0)) ScanLine(c, mHeight - 1, 0, -1);
      if (matters(size_t(3 * c + 1), 1)) ScanLine(c, 0, 1, 1);
      if (c >= 3 && DiagonalDraw() && matters(size_t(3 * c + 2), 2)) ScanLine(c, 0, -1, 1);
    }
    const size_t rows = size_t(3 * mWidth);
    for (int r = 0; r < mHeight; ++r) {
      if (matters(rows + size_t(3 * r), 3)) ScanLine(0, r, 1, 0);
      if (r >= 1 && DiagonalDraw()) {
        if (matters(rows + size_t(3 * r + 1), 1)) ScanLine(0, r, 1, 1);
        if (matters(rows + size_t(3 * r + 2), 2)) ScanLine(mWidth - 1, r, -1, 1);
      }
    }
  }
  s.mPoints[0] += mAccum[0];
  s.mPoints[1] += mAccum[1];
  bool result = false;
  if (!mClearList[color].empty()) {
    ClearCells(mClearList[color]);
    result = true;
  }
  if (s.mPoints[color] >= mTargetScore) {
    s.mWinner = int16_t(color);
    return false;
  }
  int other = color ^ 1;
  if (!result && !mClearList[other].empty()) {
    ClearCells(mClearList[other]);
    result = true;
  }
  if (s.mPoints[other] >= mTargetScore) {
    s.mWinner = int16_t(other);
    return false;
  }
  return result;
}

void TStreetSmart::Settle(int& units) {
  for (;;) {
    bool moved = MoveConveyors();
    while (moved && units > 0) {
      --units;
      if (units <= 0) break;
      moved = MoveConveyors();
    }
    if (ApplyGravity() && units > 0) {
      --units;
      if (units > 0) continue;
    }
    break;
  }
  bool rose = RiseHelium();
  while (rose && units > 0) {
    --units;
    if (units <= 0) break;
    rose = RiseHelium();
  }
}

void TStreetSmart::ApplyEffect(int color, int kind) {
  switch (kind) {
    case ShiftLeft: case ShiftRight: case Water: case Bomb: case Drill: case ColorFlip: break;
    default: return;  // no effect: no need to find the checker
  }
  int ex = -1, ey = -1;
  if (mTrack) {
    // Only a cell with the bit at the last sync or written since can have it.
    for (uint64_t m = mMasks.mPlaced | mDirty; m && ex < 0; m &= m - 1) {
      int i = mCellOfBit[size_t(__builtin_ctzll(m))];
      if (mCurrentState->mBoard[size_t(i)].mB1 & kPlacedBit) {
        ex = i % mWidth;
        ey = i / mWidth;
      }
    }
  } else {
    for (int y = 0; y < mHeight && ex < 0; ++y)
      for (int x = 0; x < mWidth; ++x)
        if (At(x, y).mB1 & kPlacedBit) {
          ex = x;
          ey = y;
          break;
        }
  }
  if (ex < 0) return;
  switch (kind) {
    case ShiftLeft:
    case ShiftRight: {
      int cols[64];
      int n = 0;
      for (int x = 0; x < mWidth && n < 64; ++x)
        if (!IsHole(At(x, ey))) cols[n++] = x;
      if (n < 2) return;
      for (int i = 0; i < n; ++i) Put(cols[i], ey);
      if (kind == ShiftLeft) {
        TCell first = At(cols[0], ey);
        for (int i = 0; i + 1 < n; ++i) {
          At(cols[i], ey).mB0 = At(cols[i + 1], ey).mB0;
          At(cols[i], ey).mB1 = At(cols[i + 1], ey).mB1;
        }
        At(cols[n - 1], ey).mB0 = first.mB0;
        At(cols[n - 1], ey).mB1 = first.mB1;
      } else {
        TCell last = At(cols[n - 1], ey);
        for (int i = n - 1; i > 0; --i) {
          At(cols[i], ey).mB0 = At(cols[i - 1], ey).mB0;
          At(cols[i], ey).mB1 = At(cols[i - 1], ey).mB1;
        }
        At(cols[0], ey).mB0 = last.mB0;
        At(cols[0], ey).mB1 = last.mB1;
      }
      break;
    }
    case Water:
      for (int y = ey + 1; y < mHeight; ++y) {
        TCell& c = At(ex, y);
        if (!IsEmpty(c) && CellKind(c) == Fire) {
          Put(ex, y);
          c.mB0 = uint8_t(CellColor(c) | (Normal << 4));
          if (mStackDepth == 0) LogMessage("AI Putting out fire at %d,%d", ex, y);
        }
      }
      break;
    case Bomb: {
      static const int kAround[5][2] = {{0, 0}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}};
      int own = 0;
      for (const auto& d : kAround) {
        int x = ex + d[0], y = ey + d[1];
        if (!Inside(x, y)) continue;
        TCell& c = At(x, y);
        if (IsHole(c) || (!IsEmpty(c) && (c.mB1 & kFireproofBit))) continue;
        if (!IsEmpty(c) && CellColor(c) == color) ++own;
        EmptyCell(Put(x, y));
      }
      if (own > 1) mCurrentState->mScore[color] -= 1000 * own;
      break;
    }
    case Drill: {
      if (IsStop(At(ex, ey)) || ey + 1 >= mHeight) break;
      TCell& c = At(ex, ey + 1);
      if (IsHole(c) || (!IsEmpty(c) && (c.mB1 & kFireproofBit))) break;
      if (!IsEmpty(c) && CellColor(c) == color) mCurrentState->mScore[color] -= 1000;
      EmptyCell(Put(ex, ey + 1));
      break;
    }
    case ColorFlip: {
      static const int kAround[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
      for (const auto& d : kAround) {
        int x = ex + d[0], y = ey + d[1];
        if (!Inside(x, y)) continue;
        TCell& c = At(x, y);
        int cc = CellColor(c);
        if (IsHole(c) || (cc != eBlack && cc != eRed)) continue;
        Put(x, y);
        c.mB0 = uint8_t((c.mB0 & 0xf0) | (cc ^ 1));
        c.mB1 |= kMovedBit;
      }
      break;
    }
    default:
      break;
  }
}

void TStreetSmart::PlayChecker(int color, int kind, int column, int row) {
  CHECK_AS(column >= 0, "column>=0", __LINE__);
  CHECK_AS(column < mWidth, "column<mWidth", __LINE__);
  CHECK_AS(mCurrentState, "mCurrentState", __LINE__);
  CHECK_AS(row >= 0, "row>=0", __LINE__);
  CHECK_AS(row < mHeight, "row<mHeight", __LINE__);
  CHECK_AS(color < 3, "color<3", __LINE__);
  CHECK_AS(kind < eNumCheckerTypes, "type<eNumCheckerTypes", __LINE__);
  CHECK_AS(color >= 0, "color>=0", __LINE__);
  if (!Inside(column, row) || color < 0 || color > 1 || kind < 0 || kind >= eNumCheckerTypes) return;

  BeginPlay(kind);
  bool burns = false;
  if (kind == Normal && QuietPlay(color, column, row, &burns)) {
    if (burns) {
      FinishPlay(color);
      return;
    }
    EndPlay();
    mMayHaveHelium = mMayHaveFire = true;
    return;
  }
  // A tracked play keeps the old bytes of the cells it writes instead.
  if (!mTrack) mSpareState.mBoard = mCurrentState->mBoard;

  int y = row;
  bool place = true;
  if (kind == Heavy) {
    while (y + 1 < mHeight && !IsHole(At(column, y + 1))) ++y;
    if (y != 0) PushUp(column, y, Heavy);
  } else if (IsLevel(kind)) {
    y = std::max(0, mHeight - (kind == Level3 ? 3 : 4));
    if (IsHole(At(column, y)))
      place = false;  // a hole takes no checker
    else if (!IsEmpty(At(column, y)))
      PushUp(column, y, kind);
  } else {
    while (!IsStop(At(column, y)) && y + 1 < mHeight && IsEmpty(At(column, y + 1)) && !IsHole(At(column, y + 1)))
      ++y;
  }
  if (place) {
    const uint64_t restBefore = mGravityRest;
    TCell& c = Put(column, y);
    c.mB0 = uint8_t(color | (kind << 4));
    c.mB1 = kPlacedBit;
    // A checker that fell into place rests, and the checkers that rested
    // above it still do: its column is as much at rest as before. (A ghost
    // looks past what lies below it, and heavy and level checkers push.)
    if (mTrack && kind != Heavy && !IsLevel(kind) && kind != Ghost) mGravityRest |= restBefore & (1ull << column);
  }

  int units = 10;
  bool first = true;
  for (;;) {
    Settle(units);
    if (first) {
      first = false;
      ApplyEffect(color, kind);
      continue;
    }
    // The snapshot only serves as the board to compare with: after
    // UpdateState its colours and kinds equal the current board's.
    SyncWithSnapshot();
    bool again = false;
    if (ScoreLines(color) && units > 0) {
      --units;
      if (units > 0) {
        SyncWithSnapshot();
        again = true;
      }
    }
    // The snapshot's own bits are never looked at: only the board's go.
    if (mTrack) {
      for (uint64_t m = mMasks.mPlaced | mDirty; m; m &= m - 1)
        mCurrentState->mBoard[size_t(mCellOfBit[size_t(__builtin_ctzll(m))])].mB1 &= uint8_t(~kPlacedBit);
      mMasks.mPlaced = 0;
    } else {
      for (TCell& c : mCurrentState->mBoard) c.mB1 &= uint8_t(~kPlacedBit);
    }
    if (again) continue;
    if (ApplyGravity() && units >= 2) {
      --units;
      continue;
    }
    break;
  }
  FinishPlay(color);
}

// The end of every play of color's but a quiet one: the other side's fire
// burns, and the board settles again.
void TStreetSmart::FinishPlay(int color) {
  if (BurnDown(color ^ 1)) {
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 4 && MoveConveyors(); ++k) {
      }
      if (!ApplyGravity()) break;
    }
    for (int i = 0; i < 4 && RiseHelium(); ++i) {
    }
  }
  SyncWithSnapshot();
  EndPlay();
  mMayHaveHelium = mMayHaveFire = true;
}

// Most plays in a search drop a plain checker onto a settled board where
// nothing else stirs: then the checker lands, the runs through it are paid
// (none of them as long as four) and that is all. Such a play is done in
// one go, with the outcome of the passes it would run; any other play is
// left to the passes. QuietBoard looks at the board (its masks, what is
// known to rest and what may be on it), QuietLanding at the one move. The
// scoring pass's diagonal draws are still made (ScannedLines), once the
// play is known to be quiet, and decide which of its runs pay. The other
// side's fire burns only after the scoring: with it on the board the
// landing is still quiet, and FinishPlay does the rest.
bool TStreetSmart::QuietBoard(const TMasks& masks, uint64_t gravityRest, uint64_t heliumRest, uint64_t conveyors,
                              bool helium, bool fire, int color, bool* burns) const {
  if (!mUseLineSets) return false;
  if (3 * (mWidth + 2) >= 64) return false;                // the run masks shift by three steps
  // Every column at rest, for gravity and (when it runs) helium; no conveyor
  // that may move and no fire that may burn (after a play only the other
  // side's fire burns).
  const uint64_t columns = (mWidth < 64 ? 1ull << mWidth : 0) - 1;
  if ((gravityRest & columns) != columns) return false;
  if (helium && (heliumRest & columns) != columns) return false;
  if (mHasDirections && conveyors) return false;
  if (fire && (masks.mFire & ~masks.mSide[color])) {
    if (!burns) return false;
    *burns = true;
  }
  // No run of four anywhere: one can then only pass through the new checker.
  const int steps[4] = {1, mWidth, mWidth + 1, mWidth + 2};
  for (int step : steps)
    for (int k = 0; k < 2; ++k) {
      const uint64_t pairs = masks.mSide[k] & (masks.mSide[k] >> step);
      if (pairs & (pairs >> 2 * step)) return false;
    }
  return true;
}

// Per direction the empty cells where a checker of the side would join a
// run of at least two, three and four of its cells (a line's cells are a
// fixed step apart in the masks, and the zero bit at the end of each row
// ends a run at the edge of the board).
void TStreetSmart::RunMasksOf(uint64_t own, TRunMasks& runs) const {
  const int steps[4] = {1, mWidth, mWidth + 1, mWidth + 2};
  for (int d = 0; d < 4; ++d) {
    const int s = steps[d];
    const uint64_t a1 = own >> s, a2 = a1 & (own >> 2 * s), a3 = a2 & (own >> 3 * s);
    const uint64_t b1 = own << s, b2 = b1 & (own << 2 * s), b3 = b2 & (own << 3 * s);
    runs.two[d] = a1 | b1;
    runs.three[d] = a2 | b2 | (a1 & b1);
    runs.four[d] = a3 | b3 | (a2 & b1) | (a1 & b2);
  }
}

// RunMasksOf for the one cell of the bit: only that bit of each mask is set
// as it would be there.
void TStreetSmart::RunMasksAt(uint64_t own, int bit, TRunMasks& runs) const {
  const int steps[4] = {1, mWidth, mWidth + 1, mWidth + 2};
  auto has = [own](int i) -> uint64_t { return i >= 0 && i < 64 ? (own >> i) & 1 : 0; };
  for (int d = 0; d < 4; ++d) {
    const int s = steps[d];
    const uint64_t a1 = has(bit + s), a2 = a1 & has(bit + 2 * s), a3 = a2 & has(bit + 3 * s);
    const uint64_t b1 = has(bit - s), b2 = b1 & has(bit - 2 * s), b3 = b2 & has(bit - 3 * s);
    runs.two[d] = (a1 | b1) << bit;
    runs.three[d] = (a2 | b2 | (a1 & b1)) << bit;
    runs.four[d] = (a3 | b3 | (a2 & b1) | (a1 & b2)) << bit;
  }
}

bool TStreetSmart::QuietLanding(const TMasks& masks, const TCell* board, bool helium, int color, int column, int row,
                                const TRunMasks* runs, TLanding& landing) const {
  // The fall, as PlayChecker's: down from row to the first stop cell, the
  // bottom row or the cell above a checker or a hole.
  const int down = mWidth + 1;
  const uint64_t below = (masks.mStop | (masks.mFilled >> down) | (1ull << MaskBit(column, mHeight - 1))) &
                         mColumnCells[size_t(column)] & ~((1ull << MaskBit(column, row)) - 1);
  const int top = __builtin_ctzll(below);
  if ((masks.mFilled >> top) & 1) return false;  // a full column or a hole at the top
  const int y = mRowOfBit[top];
  // Helium checkers right below rise through it, one after the other in one
  // helium pass, and it ends up under them; the column then rests again.
  int sink = 0;
  uint64_t side[2] = {masks.mSide[0], masks.mSide[1]};
  if (helium) {
    for (int r = y + 1; r < mHeight; ++r) {
      const TCell& under = board[column + r * mWidth];
      if (IsEmpty(under) || CellKind(under) != Helium) break;
      if (CellColor(under) > eRed) return false;  // a dead one would move its block as well
      const uint64_t from = 1ull << MaskBit(column, r), to = from >> down;
      const int k = CellColor(under);
      side[k] = (side[k] & ~from) | to;
      side[k ^ 1] &= ~from;
      ++sink;
    }
  }
  const int bit = top + sink * down;
  side[color] |= 1ull << bit;
  side[color ^ 1] &= ~(1ull << bit);
  const uint64_t changed = ((2ull << bit) - 1) & ~((1ull << top) - 1) & mColumnCells[size_t(column)];
  if (mHasDirections && (mConveyorCells & changed)) {
    // Every conveyor rests (QuietBoard): a checker landing on a conveyor's
    // cell sets one going only from its start and into an empty target; one
    // into the cell finds its target filled. Risen helium checkers are left
    // to the passes, which see the boards in between.
    if (sink || !mUseConveyorSets) return false;
    for (uint64_t m = mConveyorsAt[size_t(bit)]; m; m &= m - 1) {
      const TConveyor& v = mConveyors[size_t(__builtin_ctzll(m))];
      if (v.fromBit == bit && IsEmpty(board[v.to])) return false;
    }
  }
  if (sink) {
    // The risen checkers may make a run of four anywhere along them.
    const int steps[4] = {1, mWidth, mWidth + 1, mWidth + 2};
    for (int step : steps)
      for (int k = 0; k < 2; ++k) {
        const uint64_t pairs = side[k] & (side[k] >> step);
        if (pairs & (pairs >> 2 * step)) return false;
      }
  }
  // The runs through the new checker along the scanned lines.
  TRunMasks own;
  if (!runs || sink) {
    RunMasksAt(side[color], bit, own);
    runs = &own;
  }
  // A line the scoring pass may leave out (by its draw) must not hold a run
  // of four either: the draws come after this choice.
  for (int d = 0; d < 4; ++d) {
    landing.pays[d] = 0;
    if (!((mScannedAt[bit] >> d) & 1)) continue;
    if ((runs->four[d] >> bit) & 1) return false;
    if ((runs->three[d] >> bit) & 1)
      landing.pays[d] = mRunPoints[3];
    else if ((runs->two[d] >> bit) & 1)
      landing.pays[d] = mRunPoints[2];
  }
  landing.column = column;
  landing.y = y;
  landing.sink = sink;
  landing.cell = column + (y + sink) * mWidth;
  landing.bit = bit;
  return true;
}

int32_t TStreetSmart::LandingPaid(const TLanding& landing, uint64_t lines) const {
  int32_t paid = 0;
  for (int d = 0; d < 4; ++d)
    if ((lines >> mLineAt[landing.bit][d]) & 1) paid += landing.pays[d];
  return paid;
}

bool TStreetSmart::QuietPlay(int color, int column, int row, bool* burns) {
  if (!mTrack || mStackDepth == 0 || mCurrentState->mWinner != kNoWinner) return false;
  if (!QuietBoard(mMasks, mGravityRest, mHeliumRest, mConveyorsMayMove, mMayHaveHelium, mMayHaveFire, color, burns))
    return false;
  TLanding landing;
  if (!QuietLanding(mMasks, mCurrentState->mBoard.data(), mMayHaveHelium, color, column, row, nullptr, landing))
    return false;
  landing.paid = LandingPaid(landing, ScannedLines());
  TState& s = *mCurrentState;
  const uint64_t gravityRest = mGravityRest, heliumRest = mHeliumRest;
  // The risen helium checkers, each a row up, and the new one under them.
  for (int j = 0; j < landing.sink; ++j) {
    TCell& to = Put(column, landing.y + j);
    const TCell& from = At(column, landing.y + j + 1);
    to.mB0 = from.mB0;
    to.mB1 = uint8_t(from.mB1 | kMovedBit);
  }
  TCell& c = Put(column, landing.y + landing.sink);
  c.mB0 = uint8_t(color | (Normal << 4));
  c.mB1 = 0;  // placed, and the bit gone after the scoring
  mGravityRest = gravityRest;
  // The conveyor pass would find the ones at the landing cell idle.
  if (mHasDirections && mUseConveyorSets) mConveyorWritten = 0;
  // The helium pass would find the column at rest again; without helium it
  // does not look.
  if (mMayHaveHelium) mHeliumRest = heliumRest;
  SyncWithSnapshot();
  s.mPoints[color] += landing.paid;
  if (s.mPoints[color] >= mTargetScore)
    s.mWinner = int16_t(color);
  else if (s.mPoints[color ^ 1] >= mTargetScore)
    s.mWinner = int16_t(color ^ 1);
  return true;
}

void TStreetSmart::BeginPlay(int kind) {
  mTrack = mUseMasks;
  mDirty = 0;
  // Nothing in one play makes a helium or fire checker but the placement,
  // so what is known of the board spares the helium and fire passes their
  // scans; the flags may stay raised after such a checker has gone.
  bool helium = kind == Helium, fire = kind == Fire;
  const size_t level = size_t(mStackDepth > 0 ? mStackDepth - 1 : 0);
  const std::vector<TCell>& board = mCurrentState->mBoard;
  if (mTrack && level < mKnown.size() && mKnown[level].mBoard.size() == board.size() &&
      std::memcmp(mKnown[level].mBoard.data(), board.data(), board.size() * sizeof(TCell)) == 0) {
    const TKnown& k = mKnown[level];
    mMasks = k.mMasks;
    mGravityRest = k.mGravityRest;
    mHeliumRest = k.mHeliumRest;
    mConveyorsMayMove = k.mConveyorsMayMove;
    helium |= k.mHelium;
    fire |= k.mFire;
  } else {
    for (const TCell& c : board) {
      if (IsEmpty(c)) continue;
      helium |= CellKind(c) == Helium;
      fire |= CellKind(c) == Fire;
    }
    if (mTrack) ScanMasks(mMasks);
    mGravityRest = mHeliumRest = 0;
    mConveyorsMayMove = mConveyors.size() >= 64 ? ~0ull : (1ull << mConveyors.size()) - 1;
  }
  mConveyorWritten = 0;
  mMayHaveHelium = helium;
  mMayHaveFire = fire;
}

void TStreetSmart::EndPlay() {
  if (!mTrack) return;
  mTrack = false;
  if (mStackDepth >= mLeafDepth) return;
  if (mKnown.size() <= size_t(mStackDepth)) mKnown.resize(size_t(mStackDepth) + 1);
  TKnown& k = mKnown[size_t(mStackDepth)];
  k.mBoard = mCurrentState->mBoard;
  k.mMasks = mMasks;
  k.mGravityRest = mGravityRest;
  k.mHeliumRest = mHeliumRest;
  uint64_t may = mConveyorsMayMove;
  for (uint64_t m = mConveyorWritten & mConveyorCells; m; m &= m - 1) may |= mConveyorsAt[size_t(__builtin_ctzll(m))];
  k.mConveyorsMayMove = may;
  k.mHelium = mMayHaveHelium;
  k.mFire = mMayHaveFire;
}

// UpdateState against the snapshot, for a tracked play: only the written
// cells can differ from it, visited in the same order as the full scan,
// and their bytes at the last sync stand for the snapshot.
void TStreetSmart::SyncWithSnapshot() {
  if (!mTrack) {
    UpdateState(*mCurrentState, &mSpareState);
    return;
  }
  TState& s = *mCurrentState;
  if (mUsePlaceCodes && mStackDepth > 0) {
    for (uint64_t m = mDirty; m; m &= m - 1) {
      const int bitIndex = __builtin_ctzll(m);
      const int i = mCellOfBit[size_t(bitIndex)];
      const TCell& c = s.mBoard[size_t(i)];
      NoteCell(bitIndex, c);
      const int newColor = CellColor(c), oldColor = mOldB0[bitIndex] & 0x0f;
      if (newColor == oldColor) continue;
      s.mNumCheckers += (newColor != kColorEmpty) - (oldColor != kColorEmpty);
      TCell old = c;
      old.mB0 = mOldB0[bitIndex];
      ChangePlaceCodes(s, i, PlaceCode(old), PlaceCode(c));
    }
    mDirty = 0;
    CHECK_AS(s.mScore[eRed] < 2000, "state->mScore[eRed] < 2000", __LINE__);
    CHECK_AS(s.mScore[eBlack] < 2000, "state->mScore[eBlack] < 2000", __LINE__);
    return;
  }
  // The masks first, so that the place scores see the whole new board.
  for (uint64_t m = mDirty; m; m &= m - 1) {
    const int bitIndex = __builtin_ctzll(m);
    NoteCell(bitIndex, s.mBoard[size_t(mCellOfBit[size_t(bitIndex)])]);
  }
  mBlockedKnown = true;
  for (uint64_t m = mDirty; m; m &= m - 1) {
    const int bitIndex = __builtin_ctzll(m);
    const int i = mCellOfBit[size_t(bitIndex)];
    const int newColor = CellColor(s.mBoard[size_t(i)]), oldColor = mOldB0[bitIndex] & 0x0f;
    if (newColor != oldColor) SetCellColorAt(s, newColor, i, oldColor);
  }
  mBlockedKnown = false;
  mDirty = 0;
}

namespace {
// Both sides' scores of a place by its code, black's in the low half.
struct TPlaceValues {
  int64_t v[512];
  constexpr TPlaceValues() : v() {
    for (int code = 0; code < 512; ++code) {
      const int black = code & 7, red = (code >> 3) & 7;
      if (code >> 6 || (black && red) || black > 4 || red > 4) continue;
      v[code] = int64_t(red ? 0 : 1 << black) + (int64_t(black ? 0 : 1 << red) << 32);
    }
  }
};
constexpr TPlaceValues kPlaceValues;

// The same for a checker of either side arriving in one of the place's cells.
struct TArrivals {
  int64_t v[2][512];
  constexpr TArrivals() : v() {
    const TPlaceValues values;
    for (int code = 0; code + 8 < 512; ++code) {
      v[0][code] = values.v[code + 1] - values.v[code];
      v[1][code] = values.v[code + 8] - values.v[code];
    }
  }
};
constexpr TArrivals kArrivals;
}  // namespace

void TStreetSmart::ChangePlaceCodes(TState& s, int cell, int oldCode, int newCode) {
  if (oldCode == newCode) return;
  uint16_t* codes = PlaceCodes(mStackDepth);
  const int step = newCode - oldCode;
  const int* list = &mCellPlaces[size_t(cell) * streetsmart::kListStride];
  int64_t change = 0;
  if (step == 1 || step == 8) {
    // A checker arriving in an empty cell, the common case: one look-up a place.
    const int64_t* arrive = kArrivals.v[step >> 3];
    for (const int* p = list; *p >= 0; ++p) {
      const int was = codes[*p];
      codes[*p] = uint16_t(was + step);
      change += arrive[was];
    }
  } else {
    for (const int* p = list; *p >= 0; ++p) {
      const int was = codes[*p], now = was + step;
      codes[*p] = uint16_t(now);
      change += kPlaceValues.v[now] - kPlaceValues.v[was];
    }
  }
  AddPlaceChange(s.mScore, change);
}

int64_t TStreetSmart::ArrivalChange(const uint16_t* codes, int cell, int color) const {
  const int64_t* arrive = kArrivals.v[color];
  int64_t change = 0;
  for (const int* p = &mCellPlaces[size_t(cell) * streetsmart::kListStride]; *p >= 0; ++p) change += arrive[codes[*p]];
  return change;
}

int64_t TStreetSmart::LandingChange(uint16_t* codes, const TCell* board, int color, const TLanding& landing) const {
  if (!landing.sink) return ArrivalChange(codes, landing.cell, color);
  // Several cells of one column change, and places down the column hold
  // more than one of them: the codes are changed one cell after the other
  // and put back after.
  int cells[64], steps[64], n = 0;
  int64_t change = 0;
  for (int j = 0; j <= landing.sink; ++j) {
    const int cell = landing.column + (landing.y + j) * mWidth;
    const int now = j < landing.sink ? PlaceCode(board[cell + mWidth]) : PlaceCode(TCell{uint8_t(color), 0, 0});
    const int step = now - PlaceCode(board[cell]);
    if (!step) continue;
    for (const int* p = &mCellPlaces[size_t(cell) * streetsmart::kListStride]; *p >= 0; ++p) {
      change += kPlaceValues.v[codes[*p] + step] - kPlaceValues.v[codes[*p]];
      codes[*p] = uint16_t(codes[*p] + step);
    }
    cells[n] = cell;
    steps[n++] = step;
  }
  while (n--)
    for (const int* p = &mCellPlaces[size_t(cells[n]) * streetsmart::kListStride]; *p >= 0; ++p)
      codes[*p] = uint16_t(codes[*p] - steps[n]);
  return change;
}
