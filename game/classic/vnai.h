// The classic game's searcher: a worker thread with its own compact board
// that picks a column by depth-limited negamax with alpha-beta pruning over
// the win places (every line of four cells that could still be completed).
//
// The main thread only writes request fields and then raises a request
// flag; the thread serves the requests every 250 ms and publishes the chosen
// column before raising mMoveReady. Every field both threads touch is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/base/thread.h"

class TBoard;

class TVNai : public TThread {
 public:
  // Cell values.
  enum { kBlack = 0, kRed = 1, kEmpty = 2, kDead = 3 };
  static constexpr int kStopValue = -2147483647;
  static constexpr int kMaxLevels = 21;  // states 0..20: at most 20 plies

  // Builds the tables of an empty board; starts the thread unless the caller
  // drives the searcher itself through ServeRequests.
  TVNai(int width, int height, bool startThread = true);
  ~TVNai() override;

  // Main thread.
  void RequestDrop(int side, int column);
  void RequestMove(int side, int depth);
  int GetMove() const;
  bool IsMoveReady() const { return mMoveReady.load(std::memory_order_acquire); }
  void LoadBoard(const TBoard& board);
  void RequestNewGame() { mNewGameRequested.store(true, std::memory_order_release); }
  void SetDiagonalChance(float chance) { mDiagonalChance.store(chance); }
  float GetDiagonalChance() const { return mDiagonalChance.load(); }

  // One turn of the thread: new game, drop, new board, move, in that order.
  // Tests call it directly on a searcher built without a thread.
  void ServeRequests();
  void Run(TStopFlag* stop) override;

  // Search core; searcher thread (or a test driving it synchronously).
  void NewGame(int width, int height, int runLength);
  void FreeTables();
  int Drop(int side, int column);
  int Evaluate(int side, int depth, int alpha, int beta);
  bool ChooseMove(int side, int depth, int* column, int* row);
  // Fixes the generator (diagonal draws and tie-breaks) for repeatable runs.
  void SeedRandom(unsigned seed);

  // Inspection of the current level.
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  int GetNumWinPlaces() const { return mNumWinPlaces; }
  int GetCell(int column, int row) const;  // row 0 at the bottom
  int GetPlaceScore(int side, int place) const;
  int GetTotal(int side) const;
  int GetWinner() const;
  int GetPlaced() const;
  const std::vector<int>& GetColumnOrder() const { return mColumnOrder; }
  // The win places listed for a cell, in numbering order.
  std::vector<int> GetCellPlaces(int column, int row) const;
  // The cells of a win place as (column, row) pairs, row 0 at the bottom.
  std::vector<std::pair<int, int>> GetPlaceCells(int place) const;
  bool IsSearching() const { return mSearching.load(std::memory_order_relaxed); }
  uint64_t GetNodeCount() const { return mNodes; }
  void ResetNodeCount() { mNodes = 0; }

 private:
  struct TState {
    std::vector<uint8_t> mColumns;   // column * height + row, row 0 at the bottom
    std::vector<uint8_t> mLowestEmpty;  // per column its lowest empty row (height when none)
    // Per place both sides' scores, black's in the low half: a cell's
    // places are summed (and a side's three in a row found) in one pass.
    std::vector<uint32_t> mPlaceScore;
    int32_t mTotal[2];
    int16_t mWinner;
    int32_t mPlaced;
    // Each side's checkers, bit column * height + row, on boards of at
    // most 64 cells (the key of the memo below).
    uint64_t mBits[2];
  };

  // Subtrees already searched in this choice of a move: the same board
  // (which fixes the stack depth) searched with the same window gives the
  // same value after the same nodes, so a transposition is answered from
  // here with both, and the search and its node count stay as they were.
  struct TMemo {
    uint64_t mBits[2];
    int32_t mAlpha, mBeta;
    int32_t mValue;
    uint32_t mGeneration;  // of the choice that stored it; 0 never stored
    uint64_t mNodes;       // below the node
  };
  static constexpr int kMemoBits = 17;
  // Only nodes this many plies or more above the horizon are kept.
  static constexpr int kMemoMinPlies = 3;
  // Shallower searches have too few transpositions to pay for it.
  static constexpr int kMemoMinDepth = 6;
  bool mMemoOn = false;
  std::vector<TMemo> mMemo;
  uint32_t mMemoGeneration = 0;
  TMemo* FindMemo(int alpha, int beta);

  void ResetState(TState& s) const;
  void FindLowestEmpty(TState& s, int column) const;
  void UpdateScores(TState& s, int side, int column, int row);
  int EvaluateLeaves(int side, int alpha, int beta);
  void PushState();
  void PopState();
  int Rand15();
  bool ShouldStopSearch() const;

  // Requests and result (shared with the main thread).
  std::atomic<bool> mMoveRequested{false};
  std::atomic<bool> mMoveReady{false};
  std::atomic<bool> mDropRequested{false};
  std::atomic<bool> mNewGameRequested{false};
  std::atomic<int> mDropSide{0};
  std::atomic<int> mMoveSide{0};
  std::atomic<int> mMoveDepth{0};
  std::atomic<int> mDropColumn{-1};
  std::atomic<int> mChosenColumn{-1};
  std::atomic<TState*> mNewState{nullptr};
  std::atomic<float> mDiagonalChance{1.0f};

  int mWidth = 0;
  int mHeight = 0;
  int mNumCells = 0;
  int kNumToConnect = 4;
  int mNumWinPlaces = 0;
  int mListStride = 0;              // 4 * run length + 1 entries per cell
  std::vector<int32_t> mCellPlaces;  // (column * height + row) * stride, ended by -1
  int kWinValue = 16;
  bool mTablesBuilt = false;
  bool mSeeded = false;
  uint32_t mRandState = 1;

  std::vector<TState> mStateStack;
  TState* mCurrentState = nullptr;
  int mStackDepth = 0;
  int mStatesAllocated = 0;
  std::vector<int> mColumnOrder;

  TStopFlag* mStop = nullptr;  // set by Run; polled by the search
  std::atomic<bool> mSearching{false};
  uint64_t mNodes = 0;
};
