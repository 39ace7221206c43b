// The city searcher's state, tables, score bookkeeping and thread.
#include "game/city/streetsmart.h"
#include "streetsmart_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "game/match/board.h"
#include "host/win32/guid.h"
#include "engine/base/log.h"
#include "game/match/winplaces.h"

namespace {
// Holds a board position for move searching and keeps a score for both sides over every winning
// place (a line of kNumToConnect cells). Other code leaves requests in atomics, and ServeRequests
// picks them up on the searcher's thread in a fixed order: cell edits, a reported move, a snapshot
// of the real board, a move search, a new game. Scores change by difference: SetCellColorAt
// adjusts the places through one cell, so a board and its score arrays have to move together.
// PushState and PopState give the search scratch copies above the root state. BuildTables must
// have run before scores can follow the board, because the cell-to-place lists drive that work.
const char kDashes[] = "---------------------------------------------------------------------------";
using streetsmart::kListStride;
}  // namespace


const char* TStreetSmart::KindName(int kind) {
  static const char* const kNames[eNumCheckerTypes] = {
      "Normal", "Heavy", "Shift-Left", "Shift-Right", "Helium", "Level3", "Level4",
      "Fire",   "Water", "Bomb",       "Drill",       "ColorFlip", "Ghost"};
  return (kind >= 0 && kind < eNumCheckerTypes) ? kNames[kind] : "Unknown";
}

// The order of the body matters. The places are counted first because InitState sizes the score
// arrays from that count, the generator is seeded before BuildTables draws from it, and the thread
// starts last, when the tables it reads exist. Width and height are raised to at least 1, so a
// zero or negative size still gives a board of one cell.
TStreetSmart::TStreetSmart(int width, int height, int aiThreshold, float aiDiagonals, bool startThread)
    : mWidth(std::max(width, 1)),
      mHeight(std::max(height, 1)),
      mCellEdits(size_t(std::max(width, 1) * std::max(height, 1))),
      mAiThreshold(0),
      mAiDiagonals(aiDiagonals),
      mDrawBound(double(aiDiagonals) * 4294967296.0) {
  SetThreshold(aiThreshold);
  for (auto& h : mRequestHand) h.store(Normal);
  for (auto& e : mCellEdits) e.store(0);
  mNumWinPlaces = ForEachWinPlace(mWidth, mHeight, TStreetSmart::kNumToConnect, [](int, int, int, bool) {});
  mStateStack.push_back(new TState);
  InitState(*mStateStack[0]);
  InitState(mSpareState);
  mCurrentState = mStateStack[0];
  GUID g;
  CoCreateGuid(&g);
  // Packs the 16 bytes of the GUID into four 32-bit words, so separate searchers get different
  // seeds and drop different diagonal cells in BuildTables.
  uint32_t key[4] = {g.Data1, uint32_t(g.Data2) | (uint32_t(g.Data3) << 16),
                     uint32_t(g.Data4[0]) | (uint32_t(g.Data4[1]) << 8) | (uint32_t(g.Data4[2]) << 16) |
                         (uint32_t(g.Data4[3]) << 24),
                     uint32_t(g.Data4[4]) | (uint32_t(g.Data4[5]) << 8) | (uint32_t(g.Data4[6]) << 16) |
                         (uint32_t(g.Data4[7]) << 24)};
  mRandom.SeedArray(key, 4);
  BuildTables();
  BuildLineMasks();
  BuildConveyors();
  if (startThread) Start();
}

// The thread is stopped first because it uses everything freed below. A snapshot that was handed
// over but not yet taken is still owned by mNewState and is deleted here. FreeTables reads
// mStateStack[0], so it has to run before the states are deleted.
TStreetSmart::~TStreetSmart() {
  Stop();
  delete mNewState.exchange(nullptr);
  FreeTables();
  for (TState* s : mStateStack) delete s;
  mStateStack.clear();
}

void TStreetSmart::SetThreshold(int t) {
  // The won value is 2^31-1 less the threshold: keep it well inside 32 bits.
  mAiThreshold = std::clamp(t, 0, 1 << 24);
}

void TStreetSmart::SetSkill(int depth, float weight) {
  mSearchDepth.store(depth);
  mWeight.store(weight);
}

// An entry outside the known kinds becomes Normal, so later code can index tables by kind.
void TStreetSmart::SetHand(const int hand[4]) {
  for (int i = 0; i < 4; ++i) mHand[i] = (hand[i] >= 0 && hand[i] < eNumCheckerTypes) ? hand[i] : Normal;
}

// Off the board it falls back to the first cell of the current state, so the returned reference is
// still valid storage.
TStreetSmart::TCell& TStreetSmart::GetCell(int column, int row) {
  CHECK_AS(column < mWidth && row < mHeight, "column<mWidth && row<mHeight", __LINE__);
  if (!Inside(column, row)) return mCurrentState->mBoard[0];
  return At(column, row);
}

const TStreetSmart::TCell& TStreetSmart::GetCell(int column, int row) const {
  CHECK_AS(column < mWidth && row < mHeight, "column<mWidth && row<mHeight", __LINE__);
  if (!Inside(column, row)) return mCurrentState->mBoard[0];
  return mCurrentState->mBoard[size_t(column + row * mWidth)];
}

void TStreetSmart::InitState(TState& s) const {
  s.mBoard.assign(size_t(mWidth * mHeight), TCell{kColorEmpty, 0, 0});
  // An empty place is worth 1 (2 to the power of 0) to both sides, in the live scores (arrays 0
  // and 1) and in the backups (2 and 3). That is why each side's total starts at the number of
  // places.
  for (auto& a : s.mScores) a.assign(size_t(mNumWinPlaces), 1);
  s.mPoints[0] = s.mPoints[1] = 0;
  s.mScore[0] = s.mScore[1] = mNumWinPlaces;
  s.mWinner = kNoWinner;
  s.mNumCheckers = 0;
}

void TStreetSmart::CopyState(TState& dest, const TState& src) const {
  dest.mBoard = src.mBoard;
  dest.mNumCheckers = src.mNumCheckers;
  dest.mWinner = src.mWinner;
  for (int i = 0; i < 2; ++i) {
    dest.mScore[i] = src.mScore[i];
    dest.mPoints[i] = src.mPoints[i];
  }
  // A search copies a state at every node: plain copies when the sizes match.
  for (int i = 0; i < 4; ++i) {
    if (dest.mScores[i].size() == src.mScores[i].size())
      std::copy(src.mScores[i].begin(), src.mScores[i].end(), dest.mScores[i].begin());
    else
      dest.mScores[i] = src.mScores[i];
  }
  CHECK_AS(dest.mScore[0] < 200000, "dest->mScore[0] < 200000", __LINE__);
  CHECK_AS(dest.mScore[1] < 200000, "dest->mScore[1] < 200000", __LINE__);
}

// Makes a copy of the current state one level up and makes that copy current; PopState goes back
// to the untouched one below. States are allocated the first time a depth is reached and stay in
// the stack for reuse. The stack holds pointers, so growing it doesn't move existing states.
void TStreetSmart::PushState() {
  ++mStackDepth;
  if (mStackDepth >= int(mStateStack.size())) {
    TState* s = new TState;
    InitState(*s);
    mStateStack.push_back(s);
  }
  TState& dest = *mStateStack[size_t(mStackDepth)];
  const TState& src = *mStateStack[size_t(mStackDepth - 1)];
  if (mUsePlaceCodes && dest.mBoard.size() == src.mBoard.size()) {
    // Above the root the place codes stand for the arrays (see mPlaceCodes).
    const size_t n = size_t(mNumWinPlaces);
    // Growing can move the storage, so it comes before the pointers below are taken. A pointer
    // from PlaceCodes must not be kept across a push.
    if (mPlaceCodes.size() < mStateStack.size() * n) mPlaceCodes.resize(mStateStack.size() * n);
    // The root is kept in score arrays, not codes, so its codes are worked out afresh from the
    // board whenever the search leaves it. Deeper levels copy the codes of the level below.
    if (mStackDepth == 1)
      CodePlaces(src, PlaceCodes(0));
    std::copy(PlaceCodes(mStackDepth - 1), PlaceCodes(mStackDepth - 1) + n, PlaceCodes(mStackDepth));
    // The mScores arrays are not copied on this path, so above the root they don't describe the
    // board; only the totals and the codes do.
    std::copy(src.mBoard.begin(), src.mBoard.end(), dest.mBoard.begin());
    dest.mNumCheckers = src.mNumCheckers;
    dest.mWinner = src.mWinner;
    for (int i = 0; i < 2; ++i) {
      dest.mScore[i] = src.mScore[i];
      dest.mPoints[i] = src.mPoints[i];
    }
  } else {
    CopyState(dest, src);
  }
  mCurrentState = &dest;
}

// Undoes a level by switching back to the state below. The abandoned state stays allocated and is
// overwritten by the next push to that depth.
void TStreetSmart::PopState() {
  CHECK_AS(mStackDepth, "mStackDepth", __LINE__);
  if (mStackDepth == 0) return;
  --mStackDepth;
  mCurrentState = mStateStack[size_t(mStackDepth)];
}

// Builds the links both ways between cells and winning places, plus bit masks of the places when
// the board fits. It expects mGameInProgress to be false and sets it at the end, so a rebuild has
// to clear the flag first.
void TStreetSmart::BuildTables() {
  CHECK_AS(!mGameInProgress, "!mGameInProgress", __LINE__);
  CHECK_AS(mWidth >= 1 && mHeight >= 1 && kNumToConnect >= 1, "mWidth >= 1 && mHeight >= 1 && kNumToConnect >= 1", __LINE__);
  kWinValue = 16;
  mCellPlaces.assign(size_t(mWidth * mHeight) * kListStride, -1);
  mPlaceCells.assign(size_t(mNumWinPlaces) * kNumToConnect, -1);
  std::vector<int> fill(size_t(mWidth * mHeight), 0);
  std::vector<int> placeFill(size_t(mNumWinPlaces), 0);
  // Place masks in the bit layout of the simulation's masks, when it fits.
  const bool masks = (mWidth + 1) * mHeight <= 64;
  mPlaceMasks.assign(size_t(mNumWinPlaces), 0);
  ForEachWinPlace(mWidth, mHeight, TStreetSmart::kNumToConnect, [&](int place, int col, int row, bool diagonal) {
    // The position is counted before the cell can be dropped, so a dropped cell leaves -1 in its
    // own slot and the others keep theirs. RecomputePlace and CodePlaces skip those negative
    // entries.
    int k = placeFill[size_t(place)]++;
    if (diagonal && mAiDiagonals < 1.0f) {
      double u = double(mRandom.Next()) / 4294967296.0;
      // Drops single cells of diagonal places at random, which makes the searcher blind to
      // checkers there. With mAiDiagonals at 0.75, a draw of 0.8 drops the cell and a draw of 0.6
      // keeps it. At 1 or above nothing is drawn.
      if (!(u <= double(mAiDiagonals))) return;
    }
    int cell = col + row * mWidth;
    // The last slot of each cell's list is kept free, so the list still ends in the -1 that the
    // loops over it stop at.
    if (fill[size_t(cell)] < kListStride - 1) mCellPlaces[size_t(cell) * kListStride + fill[size_t(cell)]++] = place;
    mPlaceCells[size_t(place) * kNumToConnect + k] = cell;
    // With a width of 7, column 3 of row 2 is bit 3 + 2 * 8 = 19.
    if (masks) mPlaceMasks[size_t(place)] |= 1ull << (col + row * (mWidth + 1));
  });
  mUsePlaceCodes = masks;
  mPlaceCodes.assign(mStateStack.size() * size_t(mNumWinPlaces), 0);
  mColumnOrder = CentreOutColumns(mWidth);
  mGameInProgress = true;
}

// Empties the lists and returns to the root state without freeing any state. While mCellPlaces is
// empty, SetCellColorAt does nothing and GetCellPlaces returns an empty list.
void TStreetSmart::FreeTables() {
  mCellPlaces.clear();
  mPlaceCells.clear();
  mColumnOrder.clear();
  mStackDepth = 0;
  if (!mStateStack.empty()) mCurrentState = mStateStack[0];
}

std::vector<int> TStreetSmart::GetCellPlaces(int column, int row) const {
  std::vector<int> out;
  if (!Inside(column, row) || mCellPlaces.empty()) return out;
  for (const int* p = &mCellPlaces[size_t(column + row * mWidth) * kListStride]; *p >= 0; ++p) out.push_back(*p);
  return out;
}

// A side's place score follows from the board: 0 while the place holds a
// dead checker, a hole or a checker of the other side, else 2 to the power
// of its own checkers there. The backups count each side's checkers alone.
void TStreetSmart::RecomputePlace(TState& s, int place) {
  const int* cells = &mPlaceCells[size_t(place) * kNumToConnect];
  const TCell* board = s.mBoard.data();
  int blocked = 0;
  for (int k = 0; k < kNumToConnect; ++k) {
    if (cells[k] < 0) continue;
    const TCell& c = board[cells[k]];
    blocked |= (c.mB2 & kHoleBit) | (CellColor(c) == kColorDead);
  }
  const size_t p = size_t(place);
  const int32_t own[2] = {s.mScores[2][p], s.mScores[3][p]};
  for (int side = 0; side < 2; ++side) {
    // A backup of 1 means the other side has no checker in the place. With three checkers of one
    // side and none of the other, the backups are 8 and 1, so the scores are 8 and 0. One checker
    // of the other side makes the backups 8 and 2, and both scores drop to 0.
    const int32_t want = (!blocked && own[side ^ 1] == 1) ? own[side] : 0;
    s.mScore[side] += want - s.mScores[side][p];
    s.mScores[side][p] = want;
  }
}

void TStreetSmart::CodePlaces(const TState& s, uint16_t* codes) const {
  for (int p = 0; p < mNumWinPlaces; ++p) {
    int code = 0;
    for (int k = 0; k < kNumToConnect; ++k) {
      const int cell = mPlaceCells[size_t(p) * kNumToConnect + k];
      if (cell >= 0) code += PlaceCode(s.mBoard[size_t(cell)]);
    }
    codes[p] = uint16_t(code);
  }
}

void TStreetSmart::SetCellColor(TState& s, int newColor, int column, int row, int oldColor) {
  SetCellColorAt(s, newColor, column + row * mWidth, oldColor);
}

// Moves the scores and the checker count from oldColor to newColor for one cell. It doesn't write
// the board: the caller must have put the new contents there first, since blocked places are
// judged from the board or, on the faster path, from mMasks.mBlocked.
void TStreetSmart::SetCellColorAt(TState& s, int newColor, int cell, int oldColor) {
  if (mCellPlaces.empty()) return;
  const int* list = &mCellPlaces[size_t(cell) * kListStride];
  if (mBlockedKnown) {
    // The sync of a tracked play: a place's scores follow from its own
    // backups and the blocked mask, so each place is done in one go.
    int32_t* const score[2] = {s.mScores[0].data(), s.mScores[1].data()};
    int32_t* const backup[2] = {s.mScores[2].data(), s.mScores[3].data()};
    const bool oldSide = oldColor == eBlack || oldColor == eRed;
    const bool newSide = newColor == eBlack || newColor == eRed;
    int32_t total[2] = {s.mScore[0], s.mScore[1]};
    if (!oldSide && newSide) {
      // The common case, a checker arriving: its side's backup doubles (so
      // it is never 1) and the other side loses every place of the cell.
      const int k = newColor, o = newColor ^ 1;
      for (const int* p = list; *p >= 0; ++p) {
        const size_t i = size_t(*p);
        const int32_t b = backup[k][i] * 2;
        backup[k][i] = b;
        // Takes the place as open when no blocked cell lies in it and the other side has nothing
        // there. With two own checkers and an open place, the third takes the backup from 4 to 8
        // and adds 4 to the side's total.
        const bool open = !(mMasks.mBlocked & mPlaceMasks[i]) && backup[o][i] == 1;
        const int32_t want = open ? b : 0;
        total[k] += want - score[k][i];
        score[k][i] = want;
        total[o] -= score[o][i];
        score[o][i] = 0;
      }
    } else {
      for (const int* p = list; *p >= 0; ++p) {
        const size_t i = size_t(*p);
        if (oldSide) {
          // A checker leaving halves its side's backup, for example 4 to 2. Reaching 0 means the
          // backup was already 1, so the scores had lost step with the board; it is reported and
          // set back to 1, because 0 could never grow again by doubling.
          backup[oldColor][i] /= 2;
          if (backup[oldColor][i] == 0) {
            DumpBoard(s);
            AssertFailed("backup_score_array[oldColor][win_index]", streetsmart::kSource, __LINE__);
            backup[oldColor][i] = 1;
          }
        }
        if (newSide) backup[newColor][i] *= 2;
        // A dead checker changes neither backup, so its effect reaches the scores only through
        // this mask, which must already include the change.
        const bool blocked = (mMasks.mBlocked & mPlaceMasks[i]) != 0;
        const int32_t b0 = backup[0][i], b1 = backup[1][i];
        const int32_t want0 = (!blocked && b1 == 1) ? b0 : 0, want1 = (!blocked && b0 == 1) ? b1 : 0;
        total[0] += want0 - score[0][i];
        score[0][i] = want0;
        total[1] += want1 - score[1][i];
        score[1][i] = want1;
      }
    }
    s.mScore[0] = total[0];
    s.mScore[1] = total[1];
    // A change from one colour to another takes one off and adds one, leaving the count as it was.
    if (oldColor != kColorEmpty) s.mNumCheckers--;
    if (newColor != kColorEmpty) s.mNumCheckers++;
    CHECK_AS(s.mScore[eRed] < 2000, "state->mScore[eRed] < 2000", __LINE__);
    CHECK_AS(s.mScore[eBlack] < 2000, "state->mScore[eBlack] < 2000", __LINE__);
    return;
  }
  if (oldColor == eBlack || oldColor == eRed) {
    for (const int* p = list; *p >= 0; ++p) {
      int32_t& backup = s.mScores[2 + oldColor][size_t(*p)];
      backup /= 2;
      if (backup == 0) {
        DumpBoard(s);
        AssertFailed("backup_score_array[oldColor][win_index]", streetsmart::kSource, __LINE__);
        backup = 1;
      }
    }
  }
  if (oldColor != kColorEmpty) s.mNumCheckers--;
  if (newColor == eBlack || newColor == eRed)
    for (const int* p = list; *p >= 0; ++p) s.mScores[2 + newColor][size_t(*p)] *= 2;
  if (newColor != kColorEmpty) s.mNumCheckers++;
  // Runs after both backups are final, because each side's score depends on the other side's
  // backup.
  for (const int* p = list; *p >= 0; ++p) RecomputePlace(s, *p);
  CHECK_AS(s.mScore[eRed] < 2000, "state->mScore[eRed] < 2000", __LINE__);
  CHECK_AS(s.mScore[eBlack] < 2000, "state->mScore[eBlack] < 2000", __LINE__);
}

// Brings the scores of s into line with its own board. On entry s holds the new board but still
// the old scores, and the reference holds the board those scores belong to. Differing cells are
// rescored one by one and copied into the reference. Without a reference, the current state is
// what was expected, and each difference is logged.
void TStreetSmart::UpdateState(TState& s, TState* reference) {
  TState& ref = reference ? *reference : *mCurrentState;
  for (int y = 0; y < mHeight; ++y)
    for (int x = 0; x < mWidth; ++x) {
      TCell& a = s.mBoard[size_t(x + y * mWidth)];
      TCell& b = ref.mBoard[size_t(x + y * mWidth)];
      // mB0 packs colour and kind, so a change of kind alone also gets past this test, but it
      // leaves the scores untouched.
      if (a.mB0 == b.mB0) continue;
      if (!reference)
        LogMessage("TStreetSmart::UpdateState: Checker changed: %d,%d from expected %s to %s", x, y,
                   DescribeCell(b).c_str(), DescribeCell(a).c_str());
      if (CellColor(a) != CellColor(b)) SetCellColor(s, CellColor(a), x, y, CellColor(b));
      b.mB0 = a.mB0;
      b.mB1 = a.mB1;
    }
}

// Applies one queued edit byte: 0x10 says the low four bits carry a direction, and 0x40 asks for a
// hole. A direction of zero with 0x10 set clears the old one.
void TStreetSmart::ApplyCellEdit(int column, int row, int edit) {
  TState& s = *mCurrentState;
  TCell& c = s.mBoard[size_t(column + row * mWidth)];
  if (edit & 0x10) {
    c.mB2 = uint8_t((c.mB2 & ~0x0f) | (edit & 0x0f));
    if (edit & 0x0f) mHasDirections = true;
  }
  if ((edit & 0x40) && !IsHole(c)) {
    // A hole holds no checker.
    int oldColor = CellColor(c);
    EmptyCell(c);
    c.mB2 |= kHoleBit;
    if (oldColor != kColorEmpty) SetCellColor(s, kColorEmpty, column, row, oldColor);
    // A cell that was already empty causes no colour change, so its places have to be rescored
    // here to be taken out of play.
    for (int p : GetCellPlaces(column, row)) RecomputePlace(s, p);
  }
  BuildConveyors();
}

// Scans the whole board again, because an edit or a snapshot may have removed the last direction
// as well as added one.
void TStreetSmart::NoteDirections() {
  mHasDirections = false;
  for (const TCell& c : mCurrentState->mBoard)
    if (c.mB2 & 0x0f) mHasDirections = true;
  BuildConveyors();
}

void TStreetSmart::MarkHole(int column, int row) {
  if (!Inside(column, row)) {
    CHECK_AS(column >= 0 && row >= 0 && column < mWidth && row < mHeight, "column>=0 && row>=0 && column<mWidth && row<mHeight", __LINE__);
    return;
  }
  // Queues the edit for the searcher's thread: 0x80 marks the byte as pending and 0x40 asks for
  // the hole. Setting bits with an OR keeps a direction already waiting for this cell. The flag is
  // raised after the byte, so a thread that sees the flag also sees the edit.
  mCellEdits[size_t(column + row * mWidth)].fetch_or(0xC0, std::memory_order_relaxed);
  mEditsPending.store(true, std::memory_order_release);
}

void TStreetSmart::SetCellDirection(int column, int row, int dx, int dy) {
  if (!Inside(column, row)) {
    CHECK_AS(column >= 0 && row >= 0 && column < mWidth && row < mHeight, "column>=0 && row>=0 && column<mWidth && row<mHeight", __LINE__);
    return;
  }
  dx = std::clamp(dx, -1, 1);
  dy = std::clamp(dy, -1, 1);
  std::atomic<uint8_t>& e = mCellEdits[size_t(column + row * mWidth)];
  uint8_t old = e.load(std::memory_order_relaxed);
  // Replaces a waiting direction but keeps a waiting hole (0x40). The loop is needed because the
  // searcher's thread may take the byte between the load and the store; a failed exchange reloads
  // old and tries again.
  while (!e.compare_exchange_weak(old, uint8_t((old & 0x40) | 0x80 | 0x10 | Direction(dx, dy)),
                                  std::memory_order_relaxed)) {
  }
  mEditsPending.store(true, std::memory_order_release);
}

// Queues a move that was really played, and returns false without queuing it when the column is
// off the board. An unknown kind is played as Normal, and any colour other than red counts as
// black.
bool TStreetSmart::ReportMove(int color, int kind, int column) {
  CHECK_AS(column >= 0, "column>=0", __LINE__);
  CHECK_AS(column < mWidth, "column<mWidth", __LINE__);
  // Simulating a move off the board would write outside it.
  if (column < 0 || column >= mWidth) return false;
  if (kind < 0 || kind >= eNumCheckerTypes) {
    LogMessage("TStreetSmart::ReportMove: unknown checker kind %d taken as Normal", kind);
    kind = Normal;
  }
  color = (color == eRed) ? eRed : eBlack;
  // There is room for one reported move, so this waits until the previous one has been played. If
  // the thread isn't running nobody would clear the flag, so it doesn't wait and the earlier move
  // is overwritten.
  while (mMoveRequested.load(std::memory_order_acquire) && IsRunning())
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  LogMessage("%s", kDashes);
  LogMessage("Playing %s %s checker in column %d", color == eBlack ? "Black" : "Red", KindName(kind), column);
  LogMessage("%s", kDashes);
  mReportedColor.store(color, std::memory_order_relaxed);
  mReportedKind.store(kind, std::memory_order_relaxed);
  mReportedColumn.store(column, std::memory_order_relaxed);
  // Stored last, with release order, so the thread that sees the flag also sees the colour, kind
  // and column.
  mMoveRequested.store(true, std::memory_order_release);
  return true;
}

// Turns the game's board into a snapshot and hands it over; ServeRequests merges it into the
// searcher's state and deletes it. Only the board, points and winner matter here, since the place
// scores are rebuilt from the searcher's own during the merge.
void TStreetSmart::LoadFromGame(const TBoard& board, const TCityScores& scores) {
  CHECK_AS(!mAutoMoveRequested, "!mAutoMoveRequested", __LINE__);
  CHECK_AS(!mMoveInProgress, "!mMoveInProgress", __LINE__);
  // A running thread may be reading the previous snapshot, so it must be done with it before
  // another one takes its place.
  while (mNewState.load(std::memory_order_acquire) && IsRunning())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Filled in a state of its own, never in the simulation's snapshot, so the
  // thread may be busy meanwhile.
  TLoad* load = new TLoad;
  TState& s = load->mState;
  InitState(s);
  int w = std::min(mWidth, board.GetWidth());
  int h = std::min(mHeight, board.GetHeight());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TCell& c = s.mBoard[size_t(x + y * mWidth)];
      if (board.IsOccupied(x, y)) {
        TCheckerPtr checker = board.GetChecker(x, y);
        int color = checker->GetColor() == eBlockColor ? kColorDead : checker->GetColor();
        int kind = std::clamp(checker->GetKind(), 0, eNumCheckerTypes - 1);
        // Colour goes in the low four bits and kind in the high four: colour 1 with kind 7 gives
        // 0x71.
        c.mB0 = uint8_t((color & 0x0f) | (kind << 4));
        c.mB1 = uint8_t((c.mB1 & ~kFireproofBit) | (checker->IsFireproof() ? kFireproofBit : 0));
        c.mB2 &= uint8_t(~kHoleBit);
        s.mNumCheckers++;
      } else {
        EmptyCell(c);
        if (board.IsBlocked(x, y))
          c.mB2 |= kHoleBit;
        else
          c.mB2 &= uint8_t(~kHoleBit);
      }
      int flags = const_cast<TBoard&>(board).GetCellFlags(x, y);
      if (flags == 0) {
        c.mB2 |= kKeepCellBits;  // the searcher's own direction and stop bits stay
      } else {
        static const int kDirs[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
        // With bit 0x20 removed, 1 to 8 pick a step from the table, 9 is a stop, and other values
        // clear the direction. Flags of 0x24 leave 4, which is the step (0, 1).
        int kind = flags & ~0x20;
        if (kind == 9) {
          // The stop replaces the searcher's own stop bit, while kKeepDirection tells the merge to
          // keep the direction the searcher already had.
          c.mB2 |= kStopBit | kKeepDirection;
        } else {
          int dx = 0, dy = 0;
          if (kind >= 1 && kind <= 8) {
            dx = kDirs[kind][0];
            dy = kDirs[kind][1];
          }
          c.mB2 = uint8_t((c.mB2 & ~0x0f) | Direction(dx, dy));
        }
      }
    }
  load->mScores = scores;
  s.mPoints[0] = scores.mPoints[0];
  s.mPoints[1] = scores.mPoints[1];
  if (s.mPoints[0] >= scores.mTargetScore)
    s.mWinner = 0;
  else if (s.mPoints[1] >= scores.mTargetScore)
    s.mWinner = 1;
  else
    s.mWinner = kNoWinner;
  // Ownership passes to mNewState. A snapshot still waiting there, which can happen when no thread
  // is running, is replaced and deleted.
  delete mNewState.exchange(load, std::memory_order_acq_rel);
}

void TStreetSmart::RequestMove(int color, const int hand[4]) {
  for (int i = 0; i < 4; ++i) mRequestHand[i].store(hand[i], std::memory_order_relaxed);
  mAutoMoveColor.store(color, std::memory_order_relaxed);
  // The answer to an earlier request must never be taken for this one.
  mMoveReady.store(false, std::memory_order_relaxed);
  // Raised last, so the thread finds the hand and the colour in place and the old answer already
  // withdrawn.
  mAutoMoveRequested.store(true, std::memory_order_release);
}

// Returns -1 until an answer is ready. The acquire load pairs with the release store at the end of
// the search, so the column and hand entry read here belong to a finished search.
int TStreetSmart::GetMove(int* handEntry) const {
  CHECK_AS(handEntry, "handEntry", __LINE__);
  if (!mMoveReady.load(std::memory_order_acquire)) return -1;
  if (handEntry) *handEntry = mChosenEntry.load(std::memory_order_relaxed);
  return mChosenColumn.load(std::memory_order_relaxed);
}

// One pass over the waiting requests. A reported move is played before a snapshot is merged, so
// the snapshot is compared with a board that already includes that move, and the search comes
// after both.
void TStreetSmart::ServeRequests() {
  // The flag is taken before the bytes are read, so an edit arriving during the scan raises it
  // again and is picked up by a later pass. A byte already taken reads as 0 and is skipped.
  if (mEditsPending.exchange(false, std::memory_order_acquire)) {
    for (int y = 0; y < mHeight; ++y)
      for (int x = 0; x < mWidth; ++x) {
        uint8_t e = mCellEdits[size_t(x + y * mWidth)].exchange(0, std::memory_order_relaxed);
        if (e & 0x80) ApplyCellEdit(x, y, e);
      }
    NoteDirections();
  }
  if (mMoveRequested.load(std::memory_order_acquire)) {
    PlayChecker(mReportedColor.load(std::memory_order_relaxed), mReportedKind.load(std::memory_order_relaxed),
                mReportedColumn.load(std::memory_order_relaxed), 0);
    DumpBoard(*mCurrentState);
    // Cleared only after the move has been played, because a waiting ReportMove overwrites the
    // three fields as soon as it sees false.
    mMoveRequested.store(false, std::memory_order_release);
  }
  if (TLoad* load = mNewState.load(std::memory_order_acquire)) {
    TState& fresh = load->mState;
    TState& cur = *mCurrentState;
    // The snapshot starts with the searcher's scores, which belong to the old board; UpdateState
    // then corrects them for the cells that differ.
    for (int i = 0; i < 4; ++i) fresh.mScores[i] = cur.mScores[i];
    // The scores are re-done from the searcher's own totals, cell by cell.
    fresh.mScore[0] = cur.mScore[0];
    fresh.mScore[1] = cur.mScore[1];
    // Replaces the count made while loading: UpdateState adds and removes checkers as it goes, so
    // it must start from the old count.
    fresh.mNumCheckers = cur.mNumCheckers;
    for (size_t i = 0; i < fresh.mBoard.size(); ++i) {
      uint8_t& b2 = fresh.mBoard[i].mB2;
      const uint8_t own = cur.mBoard[i].mB2;
      // The keep bits are only messages from LoadFromGame. Both branches drop them while filling
      // in the searcher's own direction, and in the first case its stop bit too. Hole bits come
      // from the snapshot.
      if (b2 & kKeepCellBits)
        b2 = uint8_t((b2 & kHoleBit) | (own & (kStopBit | 0x0f)));
      else if (b2 & kKeepDirection)
        b2 = uint8_t((b2 & (kHoleBit | kStopBit)) | (own & 0x0f));
    }
    UpdateState(fresh, nullptr);
    // Holes the searcher did not know of take their places out of play.
    for (int i = 0; i < mWidth * mHeight; ++i)
      if (IsHole(fresh.mBoard[size_t(i)]) != IsHole(cur.mBoard[size_t(i)]))
        for (int p : GetCellPlaces(i % mWidth, i / mWidth)) RecomputePlace(fresh, p);
    CopyState(cur, fresh);
    NoteDirections();
    mTargetScore = load->mScores.mTargetScore;
    for (int i = 0; i < 9; ++i) mRunPoints[i] = load->mScores.mRunPoints[i];
    // The settling pass must be scored like any other change of the board.
    CopyState(mSpareState, cur);
    ApplyGravity();
    UpdateState(cur, &mSpareState);
    // Emptying the slot lets a waiting LoadFromGame go on. The merged snapshot is then freed
    // through the local pointer, so one stored in the meantime is not touched.
    mNewState.store(nullptr, std::memory_order_release);
    delete load;
  }
  if (mAutoMoveRequested.load(std::memory_order_acquire)) {
    mMoveReady.store(false, std::memory_order_relaxed);
    int hand[4];
    for (int i = 0; i < 4; ++i) hand[i] = mRequestHand[i].load(std::memory_order_relaxed);
    SetHand(hand);
    mSearching.store(true, std::memory_order_relaxed);
    ChooseMove(mAutoMoveColor.load(std::memory_order_relaxed));
    mSearching.store(false, std::memory_order_relaxed);
    mAutoMoveRequested.store(false, std::memory_order_relaxed);
    // Published after the search has finished and its request has been cleared; GetMove reads the
    // answer once it sees this.
    mMoveReady.store(true, std::memory_order_release);
  }
  if (mNewGameRequested.exchange(false, std::memory_order_acquire)) {
    // BuildTables expects this to be false. FreeTables also returns to the root state, so the
    // InitState below clears the root and not a search level. The rebuild draws the dropped
    // diagonal cells again.
    mGameInProgress = false;
    FreeTables();
    BuildTables();
    InitState(*mCurrentState);
    NoteDirections();
  }
}

// The thread's loop: pause, then serve whatever is waiting, until the stop flag is set or the
// pause reports that it should end. mStop is valid only while this runs, as the flag belongs to
// the caller.
void TStreetSmart::Run(TStopFlag* stop) {
  mStop = stop;
  while (!stop->load()) {
    if (Pause(250)) break;
    ServeRequests();
  }
  mStop = nullptr;
}


str TStreetSmart::DescribeCell(const TCell& c) {
  if (IsEmpty(c)) return str("empty");
  std::string out;
  int color = CellColor(c);
  out += color == eBlack ? "black " : color == eRed ? "red " : "dead ";
  if (c.mB1 & kFireproofBit) out += "fireproof ";
  static const char* const kCellNames[eNumCheckerTypes] = {
      "Normal", "Heavy", "ShiftLeft", "ShiftRight", "Helium", "Level3", "Level4",
      "Fire",   "Water", "Bomb",      "Drill",      "ColorFlip", "Ghost"};
  int kind = CellKind(c);
  // The kind field has four bits and can hold values past the last known kind, so it is checked
  // before it is used as an index.
  out += (kind < eNumCheckerTypes) ? kCellNames[kind] : "Unknown";
  return str(out.c_str());
}

void TStreetSmart::LogMove(int color, int column, int kind, const char* prefix) const {
  LogMessage("%s", kDashes);
  LogMessage("%s Playing %s %s checker in column %d", prefix, color == eBlack ? "Black" : "Red", KindName(kind),
             column);
  LogMessage("%s", kDashes);
}

// Logs the board as text without changing it. Each cell shows colour, kind and then one mark for
// stop, hole or direction; the strip on the right stars the cells that have kPlacedBit set.
void TStreetSmart::DumpBoard(const TState& s) const {
  static const char kKindMarks[eNumCheckerTypes + 1] = " ALRH34FW*D\0G";
  std::string line = "##";
  char buf[32];
  for (int x = 0; x < mWidth; ++x) {
    snprintf(buf, sizeof buf, "  %d ", x);
    line += buf;
  }
  LogMessage("%s", line.c_str());
  for (int y = 0; y < mHeight; ++y) {
    snprintf(buf, sizeof buf, "%d ", y);
    line = buf;
    for (int x = 0; x < mWidth; ++x) {
      const TCell& c = s.mBoard[size_t(x + y * mWidth)];
      line += "|";
      int color = CellColor(c);
      if (IsEmpty(c)) {
        line += "  ";
      } else {
        line += color == eBlack ? "b" : color == eRed ? "r" : "@";
        int kind = CellKind(c);
        // ColorFlip's mark is a zero character, which would end the logged line early, so it is
        // skipped.
        if (kind != ColorFlip && kind < eNumCheckerTypes) line += kKindMarks[kind];
      }
      if (IsStop(c))
        line += "x";
      else if (IsHole(c))
        line += "X";
      else if (CellDx(c) || CellDy(c))
        line += char('5' + CellDx(c) - 3 * CellDy(c));
      else
        line += " ";
    }
    line += "| ";
    for (int x = 0; x < mWidth; ++x) line += (s.mBoard[size_t(x + y * mWidth)].mB1 & kPlacedBit) ? "*|" : " |";
    LogMessage("%s", line.c_str());
  }
  LogMessage("Points      ===  Black: %d   Red: %d", s.mPoints[0], s.mPoints[1]);
  float wgt = mWeight.load();
  // The value is the lead in place scores plus the weighted lead in points. With scores 30 and 20,
  // points 100 and 60 and a weight of 0.5, black gets 10 + 20 = 30 and red gets -30.
  int vb = int(float(s.mScore[0] - s.mScore[1]) + wgt * float(s.mPoints[0] - s.mPoints[1]));
  int vr = int(float(s.mScore[1] - s.mScore[0]) + wgt * float(s.mPoints[1] - s.mPoints[0]));
  LogMessage("Board Value ===  Black: %d (%d)   Red: %d (%d)", s.mScore[0], vb, s.mScore[1], vr);
  CHECK_AS(mCurrentState->mScore[0] < 200000, "mCurrentState->mScore[0] < 200000", __LINE__);
  CHECK_AS(mCurrentState->mScore[1] < 200000, "mCurrentState->mScore[1] < 200000", __LINE__);
}
