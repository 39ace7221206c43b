// The city searcher's negamax and its choice of a hand entry and column.
#include <cstdint>
#include <cstring>

#include "engine/base/log.h"
#include "game/city/streetsmart.h"
#include "streetsmart_check.h"

namespace {
constexpr int kInfinity = 2147483647;

using streetsmart::IsLevel;
}  // namespace


bool TStreetSmart::IsPlayable(int kind, int column) const {
  const TCell& top = mCurrentState->mBoard[size_t(column)];
  if (IsHole(top)) return false;
  if (kind == Heavy || IsLevel(kind)) return true;
  return IsEmpty(top);
}

int TStreetSmart::Evaluate(int color, int depth, int alpha, int beta) {
  CHECK_AS(color == eRed || color == eBlack, "color==eRed||color==eBlack", __LINE__);
  ++mNodes;
  if (ShouldStopSearch()) return kStopValue;
  const TState& s = *mCurrentState;
  int other = (color & 1) ^ 1;
  if (s.mWinner == color) return kInfinity - mAiThreshold - mStackDepth;
  if (s.mWinner == other) return mAiThreshold + mStackDepth - kInfinity;
  if (s.mNumCheckers == mWidth * mHeight) return 0;
  mLeafDepth = depth;
  if (mStackDepth == depth) {
    float w = mWeight.load(std::memory_order_relaxed);
    float v = float(s.mScore[color]) - float(s.mScore[other]) + w * float(s.mPoints[color]) -
              w * float(s.mPoints[other]);
    return int(v);
  }

  int best = kStopValue;
  bool normalTried = false;
  const bool quietLeaves = QuietLeaves(depth, other);
  TRunMasks runs;
  if (quietLeaves) RunMasksOf(mKnown[size_t(mStackDepth)].mMasks.mSide[other], runs);
  for (int entry = 0; entry < 4; ++entry) {
    int kind = mHand[entry];
    if (mStackDepth > 3 || (mShallowRetry && (mStackDepth & 1))) {
      if (entry > 0) break;
      kind = Normal;
    } else if (kind == Normal) {
      if (normalTried) continue;
      normalTried = true;
    }
    for (int column : mColumnOrder) {
      if (!IsPlayable(kind, column)) continue;
      bool done = false;
      int v = 0;
      if (quietLeaves && kind == Normal) v = QuietLeafValue(other, column, depth, runs, &done);
      if (!done) {
        PushState();
        PlayChecker(other, kind, column, 0);
        v = Evaluate(other, depth, -beta, -alpha);
        PopState();
      }
      if (v > best) {
        best = v;
        if (v > alpha) alpha = v;
      }
      if (best > beta) return -best;
    }
    if (best > beta) break;
  }
  return -best;
}

// Whether this node's children (color's moves) are leaves whose plain
// checkers may be played quietly (see QuietPlay): then a child's value is
// found from this board, its masks as the play that made it left them, and
// its place codes, with no state of its own. Asked once per node: the board
// stays as it is while its children are tried.
bool TStreetSmart::QuietLeaves(int depth, int color) const {
  if (mStackDepth < 1 || mStackDepth + 1 != depth || !mUsePlaceCodes || mCurrentState->mWinner != kNoWinner)
    return false;
  if (size_t(mStackDepth) >= mKnown.size()) return false;
  const TKnown& k = mKnown[size_t(mStackDepth)];
  const std::vector<TCell>& board = mCurrentState->mBoard;
  if (k.mBoard.size() != board.size() ||
      std::memcmp(k.mBoard.data(), board.data(), board.size() * sizeof(TCell)) != 0)
    return false;
  return QuietBoard(k.mMasks, k.mGravityRest, k.mHeliumRest, k.mConveyorsMayMove, k.mHelium, k.mFire, color);
}

// What Evaluate would give for the leaf after color's plain checker in
// column, when QuietLeaves holds and the move is a quiet one (*done).
int TStreetSmart::QuietLeafValue(int color, int column, int depth, const TRunMasks& runs, bool* done) {
  const TKnown& k = mKnown[size_t(mStackDepth)];
  const TState& s = *mCurrentState;
  TLanding landing;
  *done = QuietLanding(k.mMasks, s.mBoard.data(), k.mHelium, color, column, 0, &runs, landing);
  if (!*done) return 0;
  // The play's scoring pass would draw its diagonals here.
  landing.paid = LandingPaid(landing, ScannedLines());
  // The leaf's own Evaluate, on the state the play would leave.
  ++mNodes;
  if (ShouldStopSearch()) return kStopValue;
  // Kept in plain locals (color's and the other side's), not in arrays.
  const int other = (color & 1) ^ 1, stackDepth = mStackDepth + 1;
  const int64_t change = LandingChange(PlaceCodes(mStackDepth), s.mBoard.data(), color, landing);
  const int32_t blackChange = int32_t(uint32_t(uint64_t(change)));
  const int32_t redChange = int32_t((change - blackChange) >> 32);
  const int32_t ownScore = s.mScore[color] + (color ? redChange : blackChange);
  const int32_t otherScore = s.mScore[other] + (color ? blackChange : redChange);
  const int32_t ownPoints = s.mPoints[color] + landing.paid, otherPoints = s.mPoints[other];
  int winner = s.mWinner;
  if (ownPoints >= mTargetScore)
    winner = color;
  else if (otherPoints >= mTargetScore)
    winner = other;
  if (winner == color) return kInfinity - mAiThreshold - stackDepth;
  if (winner == other) return mAiThreshold + stackDepth - kInfinity;
  if (s.mNumCheckers + 1 == mWidth * mHeight) return 0;
  mLeafDepth = depth;
  float w = mWeight.load(std::memory_order_relaxed);
  float v = float(ownScore) - float(otherScore) + w * float(ownPoints) - w * float(otherPoints);
  return int(v);
}

TStreetSmart::EBand TStreetSmart::CompareWithBest(int v, int best, int threshold, int entry, int bestEntry,
                                                  int kind, int bestKind) {
  const int64_t t = threshold;
  if (int64_t(v) > int64_t(best) + t) return kBandReplace;
  if (int64_t(v) + t < int64_t(best)) return kBandDrop;
  // Within the band: prefer plain checkers, and lighter specials to a heavy.
  if (entry == bestEntry) return kBandSameEntry;
  if (kind == Normal) return kBandTakeNormal;
  if (bestKind == Heavy && (kind == ShiftLeft || kind == ShiftRight || kind == Helium || IsLevel(kind)))
    return kBandTakeLighter;
  return kBandDrop;
}

void TStreetSmart::ChooseMove(int color) {
  CHECK_AS(color == eRed || color == eBlack, "color==eRed||color==eBlack", __LINE__);
  CHECK_AS(mGameInProgress, "mGameInProgress", __LINE__);
  CHECK_AS(!mMoveRequested, "!mMoveRequested", __LINE__);
  CHECK_AS(!mMoveInProgress, "!mMoveInProgress", __LINE__);
  CHECK_AS(mSearchDepth >= 1, "mSearchDepth >= 1", __LINE__);
  color = color == eRed ? eRed : eBlack;
  int depth = mSearchDepth.load();
  if (depth < 1) depth = 1;

  // Opening: a plain checker in the centre of an empty standard board, or
  // on top of the opponent's centre checker.
  if (mWidth == 7 && mHeight == 6 && mCurrentState->mNumCheckers < 2 &&
      (mCurrentState->mNumCheckers == 0 || !IsEmpty(At(3, mHeight - 1)))) {
    for (int i = 0; i < 4; ++i)
      if (mHand[i] == Normal && IsPlayable(Normal, 3)) {
        mChosenColumn.store(3);
        mChosenEntry.store(i);
        PlayChecker(color, Normal, 3, 0);
        return;
      }
  }

  mMoveInProgress.store(true);
  mLeafDepth = depth;
  int best = kStopValue, count = 0, bestEntry = -1, bestColumn = -1;
  bool normalSeen = false;
  for (int i = 0; i < 4; ++i) {
    int kind = mHand[i];
    if (kind == Normal) {
      if (normalSeen) continue;
      normalSeen = true;
    }
    for (int c : mColumnOrder) {
      if (!IsPlayable(kind, c)) continue;
      CHECK_AS(c >= 0 && c < mWidth && mHeight > 0, "column>=0 && row>=0 && column<mWidth && row<mHeight", __LINE__);
      CHECK_AS(mStackDepth < (int)mStateStack.size(), "mStackDepth<(int)mStateStack.size()", __LINE__);
      PushState();
      PlayChecker(color, kind, c, 0);
      if (mCurrentState->mWinner == color) {
        mChosenColumn.store(c);
        mChosenEntry.store(i);
        PopState();
        PlayChecker(color, kind, c, 0);
        LogMove(color, c, kind, "AI [win!]");
        mMoveInProgress.store(false);
        return;
      }
      int v = Evaluate(color, depth, kStopValue, -best);
      switch (CompareWithBest(v, best, mAiThreshold, i, bestEntry, kind, bestEntry >= 0 ? mHand[bestEntry] : -1)) {
        case kBandReplace:
          best = v;
          count = 1;
          bestEntry = i;
          bestColumn = c;
          break;
        case kBandSameEntry:
          ++count;
          if (mRandom.Next() % uint32_t(count) == 0) bestColumn = c;
          break;
        case kBandTakeNormal:
        case kBandTakeLighter:
          bestEntry = i;
          bestColumn = c;
          count = 1;
          break;
        case kBandDrop:
          break;
      }
      PopState();
    }
  }
  mMoveInProgress.store(false);

  // Every move loses quickly (or the search was stopped): look less far and
  // let the opponent answer with plain checkers at odd plies.
  if (best < kStopValue + 50 && depth > 1) {
    mSearchDepth.store(depth - 1);
    bool wasRetry = mShallowRetry;
    mShallowRetry = true;
    ++mRetries;
    ChooseMove(color);
    mShallowRetry = wasRetry;
    mSearchDepth.store(depth);
    return;
  }
  if (bestColumn < 0) {
    LogMessage("ERROR ****  Failed to find a move for AI!");
    AssertFailed("false", streetsmart::kSource, __LINE__);
    return;
  }
  mChosenColumn.store(bestColumn);
  mChosenEntry.store(bestEntry);
  PlayChecker(color, mHand[bestEntry], bestColumn, 0);
  LogMove(color, bestColumn, mHand[bestEntry], "AI");
}
