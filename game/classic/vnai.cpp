#include "game/classic/vnai.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "game/match/board.h"
#include "engine/base/log.h"
#include "game/match/winplaces.h"

namespace {
constexpr int kInfinity = 2147483647;
}  // namespace

TVNai::TVNai(int width, int height, bool startThread) {
  mWidth = width;
  mHeight = height;
  NewGame(width, height, 4);
  if (startThread) Start();
}

TVNai::~TVNai() {
  // The thread reads every table; it must be gone before they are.
  Stop();
  delete mNewState.exchange(nullptr);
  if (mTablesBuilt) FreeTables();
}

void TVNai::SeedRandom(unsigned seed) {
  mRandState = seed;
  mSeeded = true;
}

// The C runtime's 15-bit linear congruence, one per searcher so that the
// two threads never share a generator.
int TVNai::Rand15() {
  mRandState = mRandState * 214013u + 2531011u;
  return int((mRandState >> 16) & 0x7fff);
}

void TVNai::ResetState(TState& s) const {
  s.mColumns.assign(size_t(mNumCells), uint8_t(kEmpty));
  s.mLowestEmpty.assign(size_t(mWidth), 0);
  s.mPlaceScore.assign(size_t(mNumWinPlaces), 1u | (1u << 16));
  s.mTotal[0] = s.mTotal[1] = mNumWinPlaces;
  s.mWinner = 2;
  s.mPlaced = 0;
  s.mBits[0] = s.mBits[1] = 0;
}

void TVNai::NewGame(int width, int height, int runLength) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (runLength < 1) runLength = 1;
  // A cell's places (at most 4 * run length) summed must fit a half of a
  // packed place score.
  if (runLength > 8) runLength = 8;
  mWidth = width;
  mHeight = height;
  mNumCells = width * height;
  kNumToConnect = runLength;
  kWinValue = 1 << runLength;
  mNumWinPlaces = ForEachWinPlace(width, height, runLength, [](int, int, int, bool) {});
  if (!mSeeded) {
    mRandState = unsigned(time(nullptr));
    mSeeded = true;
  }

  mStateStack.assign(kMaxLevels, TState());
  mStackDepth = 0;
  mCurrentState = &mStateStack[0];
  mStatesAllocated = 1;
  ResetState(mStateStack[0]);

  mListStride = 4 * runLength + 1;
  mCellPlaces.assign(size_t(mNumCells) * size_t(mListStride), -1);
  std::vector<int> fill(size_t(mNumCells), 0);
  float chance = mDiagonalChance.load();
  ForEachWinPlace(width, height, runLength, [&](int place, int col, int row, bool diagonal) {
    if (diagonal && chance < 1.0f) {
      int r = Rand15() % 10000;
      if (!(chance * 10000.0f >= float(r))) return;
    }
    int cell = col * height + row;
    if (fill[cell] < mListStride - 1) mCellPlaces[size_t(cell) * mListStride + fill[cell]++] = place;
  });

  mColumnOrder = CentreOutColumns(width);
  mTablesBuilt = true;
}

void TVNai::FreeTables() {
  mCellPlaces.clear();
  mCellPlaces.shrink_to_fit();
  for (TState& s : mStateStack) s = TState();
  mColumnOrder.clear();
  mMemo.clear();
  mMemo.shrink_to_fit();
  mMemoOn = false;
  mStatesAllocated = 0;
  mStackDepth = 0;
  mCurrentState = mStateStack.empty() ? nullptr : &mStateStack[0];
  mTablesBuilt = false;
}

namespace {
constexpr uint32_t kHalf = 0xffffu;
int32_t Half(uint32_t v, int side) { return int32_t((v >> (16 * side)) & kHalf); }
}  // namespace

void TVNai::UpdateScores(TState& s, int side, int column, int row) {
  int other = side ^ 1;
  uint32_t* scores = s.mPlaceScore.data();
  const uint32_t ownHalf = kHalf << (16 * side);
  const uint32_t win = uint32_t(kWinValue) << (16 * side);
  uint32_t sum = 0;
  bool won = false;
  // The side's score of each place doubles, the other side's goes to 0.
  for (const int32_t* p = &mCellPlaces[size_t(column * mHeight + row) * mListStride]; *p >= 0; ++p) {
    const uint32_t v = scores[*p];
    sum += v;
    const uint32_t now = (v & ownHalf) << 1;
    scores[*p] = now;
    won |= now == win;
  }
  if (won && s.mWinner == 2) s.mWinner = int16_t(side);
  s.mTotal[side] += Half(sum, side);
  s.mTotal[other] -= Half(sum, other);
}

void TVNai::FindLowestEmpty(TState& s, int column) const {
  const uint8_t* col = &s.mColumns[size_t(column) * mHeight];
  int row = 0;
  while (row < mHeight && col[row] != kEmpty) ++row;
  s.mLowestEmpty[size_t(column)] = uint8_t(row);
}

int TVNai::Drop(int side, int column) {
  if (!mCurrentState || column < 0 || column >= mWidth) return -1;
  uint8_t* col = &mCurrentState->mColumns[size_t(column) * mHeight];
  if (col[mHeight - 1] != kEmpty) return -1;
  const int row = mCurrentState->mLowestEmpty[size_t(column)];
  col[row] = uint8_t(side);
  int above = row + 1;
  while (above < mHeight && col[above] != kEmpty) ++above;  // past dead cells
  mCurrentState->mLowestEmpty[size_t(column)] = uint8_t(above);
  mCurrentState->mPlaced++;
  if (mNumCells <= 64) mCurrentState->mBits[side] |= 1ull << (column * mHeight + row);
  UpdateScores(*mCurrentState, side, column, row);
  return row;
}

void TVNai::PushState() {
  TState& below = *mCurrentState;
  ++mStackDepth;
  TState& next = mStateStack[mStackDepth];
  if (mStackDepth >= mStatesAllocated) {
    next.mColumns.resize(below.mColumns.size());
    next.mLowestEmpty.resize(below.mLowestEmpty.size());
    next.mPlaceScore.resize(below.mPlaceScore.size());
    mStatesAllocated = mStackDepth + 1;
  }
  std::memcpy(next.mColumns.data(), below.mColumns.data(), below.mColumns.size());
  std::memcpy(next.mLowestEmpty.data(), below.mLowestEmpty.data(), below.mLowestEmpty.size());
  std::memcpy(next.mPlaceScore.data(), below.mPlaceScore.data(), below.mPlaceScore.size() * sizeof(uint32_t));
  next.mTotal[0] = below.mTotal[0];
  next.mTotal[1] = below.mTotal[1];
  next.mWinner = below.mWinner;
  next.mPlaced = below.mPlaced;
  next.mBits[0] = below.mBits[0];
  next.mBits[1] = below.mBits[1];
  mCurrentState = &next;
}

void TVNai::PopState() {
  --mStackDepth;
  mCurrentState = &mStateStack[mStackDepth];
}

bool TVNai::ShouldStopSearch() const {
  return mStop && mStop->load(std::memory_order_relaxed) != 0;
}

int TVNai::Evaluate(int side, int depth, int alpha, int beta) {
  ++mNodes;
  if (ShouldStopSearch()) return kStopValue;
  const TState& s = *mCurrentState;
  int other = side ^ 1;
  if (s.mWinner == side) return kInfinity - mStackDepth;
  if (s.mWinner == other) return mStackDepth - kInfinity;
  if (s.mPlaced == mNumCells) return 0;
  if (mStackDepth == depth) return s.mTotal[side] - s.mTotal[other];

  int best = kStopValue;
  if (mStackDepth + 1 == depth) return -EvaluateLeaves(side, alpha, beta);
  TMemo* memo = nullptr;
  if (mMemoOn && depth - mStackDepth >= kMemoMinPlies) {
    memo = FindMemo(alpha, beta);
    if (memo->mGeneration == mMemoGeneration && memo->mBits[0] == s.mBits[0] && memo->mBits[1] == s.mBits[1] &&
        memo->mAlpha == alpha && memo->mBeta == beta) {
      mNodes += memo->mNodes;
      return memo->mValue;
    }
  }
  const uint64_t nodesBefore = mNodes;
  const int memoAlpha = alpha, memoBeta = beta;
  // Each reply is played on this level's state and taken back after its
  // search, instead of on a copy one level up: only the places through its
  // cell change, and their old scores are kept here.
  TState& st = *mCurrentState;
  uint32_t* scores = st.mPlaceScore.data();
  uint32_t saved[4 * 8 + 1];
  const uint32_t ownHalf = kHalf << (16 * other);
  const uint32_t win = uint32_t(kWinValue) << (16 * other);
  for (int column : mColumnOrder) {
    uint8_t* col = &st.mColumns[size_t(column) * mHeight];
    if (col[mHeight - 1] != kEmpty) continue;
    // Drop, with what it changes kept.
    const int row = st.mLowestEmpty[size_t(column)];
    col[row] = uint8_t(other);
    int above = row + 1;
    while (above < mHeight && col[above] != kEmpty) ++above;  // past dead cells
    st.mLowestEmpty[size_t(column)] = uint8_t(above);
    st.mPlaced++;
    const uint64_t bitsBefore = st.mBits[other];
    if (mNumCells <= 64) st.mBits[other] |= 1ull << (column * mHeight + row);
    const int32_t total0 = st.mTotal[0], total1 = st.mTotal[1];
    const int16_t winner = st.mWinner;
    const int32_t* places = &mCellPlaces[size_t(column * mHeight + row) * mListStride];
    uint32_t sum = 0;
    bool won = false;
    int n = 0;
    for (const int32_t* q = places; *q >= 0; ++q) {
      const uint32_t v = scores[*q];
      saved[n++] = v;
      sum += v;
      const uint32_t now = (v & ownHalf) << 1;
      scores[*q] = now;
      won |= now == win;
    }
    if (won && st.mWinner == 2) st.mWinner = int16_t(other);
    st.mTotal[other] += Half(sum, other);
    st.mTotal[side] -= Half(sum, side);

    ++mStackDepth;
    int v = Evaluate(other, depth, -beta, -alpha);
    --mStackDepth;

    // Taken back.
    for (int k = 0; k < n; ++k) scores[places[k]] = saved[k];
    st.mTotal[0] = total0;
    st.mTotal[1] = total1;
    st.mWinner = winner;
    st.mPlaced--;
    st.mBits[other] = bitsBefore;
    st.mLowestEmpty[size_t(column)] = uint8_t(row);
    col[row] = uint8_t(kEmpty);

    if (v > best) {
      best = v;
      if (v > alpha) alpha = v;
    }
    if (best > beta) break;
  }
  // A stopped search gives no value worth keeping.
  if (memo && !ShouldStopSearch())
    *memo = {{st.mBits[0], st.mBits[1]}, memoAlpha, memoBeta, -best, mMemoGeneration, mNodes - nodesBefore};
  return -best;
}

TVNai::TMemo* TVNai::FindMemo(int alpha, int beta) {
  const TState& s = *mCurrentState;
  uint64_t h = s.mBits[0] * 0x9e3779b97f4a7c15ull;
  h ^= (s.mBits[1] + 0x632be59bd9b4e019ull) * 0xc2b2ae3d27d4eb4full;
  h ^= (uint64_t(uint32_t(alpha)) << 32 | uint32_t(beta)) * 0x165667b19e3779f9ull;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  return &mMemo[size_t(h >> (64 - kMemoBits))];
}

// The last ply before the horizon: each reply's value follows from the
// totals and the places through its cell, so no state is copied for it.
// Gives the same values, node count and cut-offs as pushing a level. Every
// table is read through a local: the loop stores nothing, so the compiler
// keeps them in registers.
int TVNai::EvaluateLeaves(int side, int alpha, int beta) {
  const TState& s = *mCurrentState;
  const int mover = side ^ 1;
  const int won = kInfinity - (mStackDepth + 1);
  const uint32_t* scores = s.mPlaceScore.data();
  const uint8_t* cells = s.mColumns.data();
  const uint8_t* lowest = s.mLowestEmpty.data();
  const int32_t* cellPlaces = mCellPlaces.data();
  const int height = mHeight, stride = mListStride;
  const bool lastCell = s.mPlaced + 1 == mNumCells;
  const int base = s.mTotal[mover] - s.mTotal[side];
  const int moverShift = 16 * mover, sideShift = 16 * side;
  const TStopFlag* stop = mStop;
  // A mover's place at half the win value (three of four) is a win.
  const uint32_t three = uint32_t(kWinValue / 2) << moverShift;
  int best = kStopValue;
  uint64_t nodes = 0;
  for (const int column : mColumnOrder) {
    const int cell = column * height;
    if (cells[cell + height - 1] != kEmpty) continue;
    ++nodes;
    int v;
    if (stop && stop->load(std::memory_order_relaxed) != 0) {
      v = kStopValue;
    } else {
      // Place scores are 0 or powers of two below the win value, so the
      // bit of three in a row is set in the mover's half only by a place
      // that holds three.
      uint32_t sum = 0, any = 0;
      const int32_t* places = cellPlaces + (cell + lowest[column]) * stride;
      for (; *places >= 0; ++places) {
        const uint32_t score = scores[*places];
        sum += score;
        any |= score;
      }
      if (any & three)
        v = won;
      else if (lastCell)
        v = 0;
      else
        // The mover's total gains its half of the sum, the side's loses its own.
        v = base + int32_t((sum >> moverShift) & kHalf) + int32_t((sum >> sideShift) & kHalf);
    }
    if (v > best) {
      best = v;
      if (v > alpha) alpha = v;
    }
    if (best > beta) break;
  }
  mNodes += nodes;
  return best;
}

bool TVNai::ChooseMove(int side, int depth, int* columnOut, int* rowOut) {
  if (!mTablesBuilt || !mCurrentState) return false;
  side %= 2;
  if (side < 0) side += 2;
  int other = side ^ 1;
  // Depth 0 would search to the end of the board and overrun the stack.
  if (depth < 1) depth = 1;
  if (depth > kMaxLevels - 1) depth = kMaxLevels - 1;

  auto play = [&](int column) {
    int row = Drop(side, column);
    if (columnOut) *columnOut = column;
    if (rowOut) *rowOut = row;
    return true;
  };
  const TState& s = *mCurrentState;
  auto bottom = [&](int column) { return s.mColumns[size_t(column) * mHeight]; };

  // Opening: the centre, or on top of the opponent's centre checker.
  if (mWidth == 7 && mHeight == 6 && kNumToConnect == 4 && s.mPlaced < 2 &&
      (s.mPlaced == 0 || bottom(3) != kEmpty) && s.mColumns[size_t(3) * mHeight + mHeight - 1] == kEmpty)
    return play(3);

  // Two of the opponent's checkers one or two apart on the bottom row: close
  // the left end before anything else.
  int remembered = -1;
  for (int i = 0; i < mWidth; ++i) {
    if (bottom(i) != other) continue;
    int m = remembered;
    if (m >= 0 && (i == m + 1 || i == m + 2) && m - 1 >= 0 && bottom(m - 1) == kEmpty) return play(m - 1);
    remembered = i;
  }

  // A new generation forgets the subtrees of every earlier choice.
  mMemoOn = mNumCells <= 64 && depth >= kMemoMinDepth;
  if (mMemoOn) {
    if (mMemo.empty()) mMemo.assign(size_t(1) << kMemoBits, TMemo{});
    if (++mMemoGeneration == 0) {
      std::fill(mMemo.begin(), mMemo.end(), TMemo{});
      mMemoGeneration = 1;
    }
  }
  int best = kStopValue, count = 0, chosen = -1;
  for (int c : mColumnOrder) {
    PushState();
    if (Drop(side, c) < 0) {
      PopState();
      continue;
    }
    if (mCurrentState->mWinner == side) {
      PopState();
      chosen = c;
      break;
    }
    int v = Evaluate(side, depth, kStopValue, -best);
    if (v > best) {
      best = v;
      count = 1;
      chosen = c;
    } else if (v == best) {
      ++count;
      int r = Rand15();
      if ((r >> 4) % count == 0) chosen = c;
    }
    PopState();
  }
  // The memo holds this choice's depth and root: no other search may read it.
  mMemoOn = false;
  if (chosen < 0) return false;
  return play(chosen);
}

void TVNai::RequestDrop(int side, int column) {
  mDropSide.store(side, std::memory_order_relaxed);
  mDropColumn.store(column, std::memory_order_relaxed);
  mDropRequested.store(true, std::memory_order_release);
}

void TVNai::RequestMove(int side, int depth) {
  mMoveSide.store(side, std::memory_order_relaxed);
  mMoveDepth.store(depth, std::memory_order_relaxed);
  mMoveReady.store(false, std::memory_order_relaxed);
  mMoveRequested.store(true, std::memory_order_release);
}

int TVNai::GetMove() const {
  if (!mMoveReady.load(std::memory_order_acquire)) return -1;
  return mChosenColumn.load(std::memory_order_relaxed);
}

void TVNai::LoadBoard(const TBoard& board) {
  // Built completely before it is published.
  TState* s = new TState;
  ResetState(*s);
  int w = std::min(mWidth, board.GetWidth());
  int h = std::min(mHeight, board.GetHeight());
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      int row = mHeight - 1 - y;
      uint8_t& cell = s->mColumns[size_t(x) * mHeight + row];
      if (!board.IsOccupied(x, y)) {
        cell = board.IsBlocked(x, y) ? uint8_t(kDead) : uint8_t(kEmpty);
        continue;
      }
      int color = board.GetChecker(x, y)->GetColor();
      if (color != eBlack && color != eRed) {
        // A block piece belongs to nobody: a dead cell to this searcher.
        cell = kDead;
        continue;
      }
      cell = uint8_t(color);
      UpdateScores(*s, color, x, row);
      s->mPlaced++;
      if (mNumCells <= 64) s->mBits[color] |= 1ull << (x * mHeight + row);
    }
  for (int x = 0; x < mWidth; ++x) FindLowestEmpty(*s, x);
  delete mNewState.exchange(s, std::memory_order_acq_rel);
}

void TVNai::ServeRequests() {
  // A new game comes first: served after a move of the same turn it would
  // wipe that move from the searcher's board.
  if (mNewGameRequested.exchange(false, std::memory_order_acquire)) {
    if (mTablesBuilt) FreeTables();
    NewGame(mWidth, mHeight, kNumToConnect);
  }
  if (mDropRequested.exchange(false, std::memory_order_acquire)) {
    int column = mDropColumn.load(std::memory_order_relaxed);
    int side = mDropSide.load(std::memory_order_relaxed) % 2;
    if (side < 0) side += 2;
    if (column >= 0 && column < mWidth) Drop(side, column);
  }
  if (TState* s = mNewState.exchange(nullptr, std::memory_order_acq_rel)) {
    TState& cur = *mCurrentState;
    cur.mColumns = s->mColumns;
    cur.mLowestEmpty = s->mLowestEmpty;
    cur.mPlaceScore = s->mPlaceScore;
    cur.mTotal[0] = s->mTotal[0];
    cur.mTotal[1] = s->mTotal[1];
    cur.mPlaced = s->mPlaced;
    cur.mBits[0] = s->mBits[0];
    cur.mBits[1] = s->mBits[1];
    cur.mWinner = 2;
    delete s;
  }
  if (mMoveRequested.exchange(false, std::memory_order_acquire)) {
    int column = mChosenColumn.load(std::memory_order_relaxed);
    mSearching.store(true, std::memory_order_relaxed);
    ChooseMove(mMoveSide.load(std::memory_order_relaxed), mMoveDepth.load(std::memory_order_relaxed), &column,
               nullptr);
    mSearching.store(false, std::memory_order_relaxed);
    mChosenColumn.store(column, std::memory_order_relaxed);
    LogMessage("Moving to col %d", column);
    mMoveReady.store(true, std::memory_order_release);
  }
}

void TVNai::Run(TStopFlag* stop) {
  mStop = stop;
  while (!stop->load()) {
    if (Pause(250)) break;
    ServeRequests();
  }
  mStop = nullptr;
}

int TVNai::GetCell(int column, int row) const {
  if (!mCurrentState || column < 0 || row < 0 || column >= mWidth || row >= mHeight) return kDead;
  return mCurrentState->mColumns[size_t(column) * mHeight + row];
}

int TVNai::GetPlaceScore(int side, int place) const {
  if (!mCurrentState || place < 0 || place >= mNumWinPlaces) return 0;
  return Half(mCurrentState->mPlaceScore[size_t(place)], side & 1);
}

int TVNai::GetTotal(int side) const { return mCurrentState ? mCurrentState->mTotal[side & 1] : 0; }
int TVNai::GetWinner() const { return mCurrentState ? mCurrentState->mWinner : 2; }
int TVNai::GetPlaced() const { return mCurrentState ? mCurrentState->mPlaced : 0; }

std::vector<int> TVNai::GetCellPlaces(int column, int row) const {
  std::vector<int> out;
  if (!mTablesBuilt || column < 0 || row < 0 || column >= mWidth || row >= mHeight) return out;
  for (const int32_t* p = &mCellPlaces[size_t(column * mHeight + row) * mListStride]; *p >= 0; ++p)
    out.push_back(*p);
  return out;
}

std::vector<std::pair<int, int>> TVNai::GetPlaceCells(int place) const {
  std::vector<std::pair<int, int>> out;
  ForEachWinPlace(mWidth, mHeight, kNumToConnect, [&](int p, int col, int row, bool) {
    if (p == place) out.emplace_back(col, row);
  });
  return out;
}
