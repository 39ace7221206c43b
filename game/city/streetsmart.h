// The city game's searcher: a worker thread with a compact board that knows
// the special checkers, holes, conveyor and stop cells. It simulates the
// city rules (streetsmart_sim.cpp), scores win places and the money paid for
// runs, and picks a hand entry and a column by negamax with alpha-beta
// pruning (streetsmart_search.cpp).
//
// Like the classic searcher it shares only atomic request and result fields
// with the main thread; the thread serves them every 250 ms, or a test calls
// ServeRequests itself on a searcher built without a thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "game/match/checker.h"
#include "engine/base/random.h"
#include "engine/base/str.h"
#include "engine/base/thread.h"

class TBoard;

// What the city match hands over with its board: both money scores, the
// target and the points paid for runs of 0 to 8 cells.
struct TCityScores {
  int mPoints[2] = {0, 0};
  int mTargetScore = 40000;
  int mRunPoints[9] = {0, 0, 100, 200, 10000, 15000, 21000, 28000, 36000};
};

class TStreetSmart : public TThread {
 public:
  // One cell: byte 0 colour (bits 0-3) and kind (bits 4-7); byte 1 the
  // checker's bits; byte 2 the cell's own direction, stop and hole bits.
  struct TCell {
    uint8_t mB0;
    uint8_t mB1;
    uint8_t mB2;
    bool operator==(const TCell& o) const { return mB0 == o.mB0 && mB1 == o.mB1 && mB2 == o.mB2; }
  };
  enum { kColorDead = 3, kColorEmpty = 15 };
  static constexpr int kPlacedBit = 1, kMovedBit = 2, kFireproofBit = 4;
  static constexpr int kStopBit = 0x10, kHoleBit = 0x20;
  // Marks of a handed-over cell, only until the thread takes the board.
  static constexpr int kKeepCellBits = 0x40, kKeepDirection = 0x80;
  enum { kNoWinner = 15 };
  static constexpr int kStopValue = -2147483647;
  static constexpr int kNumToConnect = 4;

  struct TState {
    std::vector<TCell> mBoard;
    std::vector<int32_t> mScores[4];  // black, red, black backup, red backup
    int32_t mPoints[2];
    int32_t mScore[2];
    int16_t mWinner;
    int32_t mNumCheckers;
  };

  TStreetSmart(int width, int height, int aiThreshold, float aiDiagonals, bool startThread = true);
  ~TStreetSmart() override;

  // Main thread.
  bool ReportMove(int color, int kind, int column);
  void LoadFromGame(const TBoard& board, const TCityScores& scores);
  void RequestMove(int color, const int hand[4]);
  int GetMove(int* handEntry) const;
  bool IsMoveReady() const { return mMoveReady.load(std::memory_order_acquire); }
  void RequestNewGame() { mNewGameRequested.store(true, std::memory_order_release); }
  // Map edits from the match set-up; the thread applies them at its next
  // turn, before any other request.
  void MarkHole(int column, int row);
  void SetCellDirection(int column, int row, int dx, int dy);
  void SetSkill(int depth, float weight);

  // One turn of the thread: map edits, reported move, new board, move
  // choice, new match.
  void ServeRequests();
  void Run(TStopFlag* stop) override;

  // Simulation (streetsmart_sim.cpp); searcher thread.
  void PlayChecker(int color, int kind, int column, int row);
  bool ScoreLines(int color);
  void ScanLine(int column, int row, int dx, int dy);
  bool ApplyGravity();
  bool RiseHelium();
  bool MoveConveyors();
  int PushUp(int column, int row, int pushingKind);
  bool BurnDown(int color);
  void ClearCells(const std::vector<int>& cells);

  // Search (streetsmart_search.cpp); searcher thread.
  int Evaluate(int color, int depth, int alpha, int beta);
  void ChooseMove(int color);
  bool IsPlayable(int kind, int column) const;

  // State bookkeeping; searcher thread.
  void InitState(TState& s) const;
  void CopyState(TState& dest, const TState& src) const;
  void PushState();
  void PopState();
  void SetCellColor(TState& s, int newColor, int column, int row, int oldColor);
  void SetCellColorAt(TState& s, int newColor, int cell, int oldColor);  // cell: column + row * width
  void UpdateState(TState& s, TState* reference);
  void ApplyCellEdit(int column, int row, int edit);
  void DumpBoard(const TState& s) const;

  // Helpers and inspection (tests, logs, benchmarks). The setters below are
  // for a searcher driven through ServeRequests, not one with a thread.
  static int CellColor(const TCell& c) { return c.mB0 & 0x0f; }
  static int CellKind(const TCell& c) { return c.mB0 >> 4; }
  static bool IsEmpty(const TCell& c) { return CellColor(c) == kColorEmpty; }
  static bool IsHole(const TCell& c) { return (c.mB2 & kHoleBit) != 0; }
  static bool IsStop(const TCell& c) { return (c.mB2 & kStopBit) != 0; }
  static int CellDx(const TCell& c) { return Signed2(c.mB2 & 3); }
  static int CellDy(const TCell& c) { return Signed2((c.mB2 >> 2) & 3); }
  static uint8_t Direction(int dx, int dy) { return uint8_t((dx & 3) | ((dy & 3) << 2)); }
  static str DescribeCell(const TCell& c);
  static const char* KindName(int kind);

  TCell& GetCell(int column, int row);
  const TCell& GetCell(int column, int row) const;
  TState& Current() { return *mCurrentState; }
  const TState& Current() const { return *mCurrentState; }
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  int GetNumWinPlaces() const { return mNumWinPlaces; }
  int GetStackDepth() const { return mStackDepth; }
  const std::vector<int>& GetColumnOrder() const { return mColumnOrder; }
  // The listed cells of a place (index column + row * width); -1 for a cell
  // the diagonal draw left out.
  const int* GetPlaceCells(int place) const { return &mPlaceCells[size_t(place) * kNumToConnect]; }
  std::vector<int> GetCellPlaces(int column, int row) const;
  void SetHand(const int hand[4]);
  void SetTargetScore(int target) { mTargetScore = target; }
  void SetRunPoints(int n, int points) { if (n >= 0 && n < 9) mRunPoints[n] = points; }
  void SetThreshold(int t);
  void SetSearchDepth(int d) { mSearchDepth.store(d); }
  int GetSearchDepth() const { return mSearchDepth.load(); }
  void SetWeight(float w) { mWeight.store(w); }
  float GetWeight() const { return mWeight.load(); }
  void SeedRandom(uint32_t seed) { mRandom.Seed(seed); }
  int GetChosenColumn() const { return mChosenColumn.load(); }
  int GetChosenEntry() const { return mChosenEntry.load(); }
  bool IsShallowRetry() const { return mShallowRetry; }
  uint64_t GetNodeCount() const { return mNodes; }
  void ResetNodeCount() { mNodes = 0; }
  int GetRetryCount() const { return mRetries; }
  bool IsSearching() const { return mSearching.load(std::memory_order_relaxed); }

  // How a root move compares with the best so far (value band rules).
  enum EBand { kBandReplace, kBandDrop, kBandSameEntry, kBandTakeNormal, kBandTakeLighter };
  static EBand CompareWithBest(int v, int best, int threshold, int entry, int bestEntry, int kind, int bestKind);

 private:
  static int Signed2(int v) { return (v & 2) ? v - 4 : v; }
  // A cell's part in the code of a place (see mPlaceCodes).
  static int PlaceCode(const TCell& c) {
    const int color = CellColor(c);
    if (IsHole(c) || color == kColorDead) return 1 << 6;
    return color == eBlack ? 1 : color == eRed ? 1 << 3 : 0;
  }
  void BuildTables();
  void FreeTables();
  void LogMove(int color, int column, int kind, const char* prefix) const;
  void RecomputePlace(TState& s, int place);
  void Settle(int& units);
  void ApplyEffect(int color, int kind);
  bool DiagonalDraw();
  void NoteDirections();
  uint64_t LineMask(int column, int row, int dx, int dy) const;
  void BuildLineMasks();
  void EmptyCell(TCell& c) { c.mB0 = mEmptyCell[0]; c.mB1 = mEmptyCell[1]; }
  bool ShouldStopSearch() const { return mStop && mStop->load(std::memory_order_relaxed) != 0; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < mWidth && y < mHeight; }
  TCell& At(int x, int y) { return mCurrentState->mBoard[size_t(x + y * mWidth)]; }

  std::atomic<float> mWeight{1.0f};
  std::atomic<int> mSearchDepth{5};
  int mWidth;
  int mHeight;
  int mStackDepth = 0;
  bool mGameInProgress = false;
  bool mShallowRetry = false;
  uint8_t mEmptyCell[2] = {kColorEmpty, 0};
  std::vector<TState*> mStateStack;
  int mNumWinPlaces = 0;
  std::vector<int> mCellPlaces;  // per cell 17 entries, ended by -1
  std::vector<int> mPlaceCells;  // per place its 4 listed cells
  std::vector<int> mColumnOrder;
  int kWinValue = 16;

  // Requests and results shared with the main thread.
  std::atomic<bool> mMoveRequested{false};
  std::atomic<int> mReportedColor{0};
  std::atomic<int> mReportedKind{0};
  std::atomic<int> mReportedColumn{0};
  std::atomic<bool> mMoveInProgress{false};
  std::atomic<bool> mAutoMoveRequested{false};
  std::atomic<bool> mMoveReady{false};
  std::atomic<int> mAutoMoveColor{0};
  std::atomic<int> mChosenColumn{-1};
  std::atomic<int> mChosenEntry{-1};
  std::atomic<bool> mNewGameRequested{false};
  std::atomic<int> mRequestHand[4];
  struct TLoad {
    TState mState;
    TCityScores mScores;
  };
  std::atomic<TLoad*> mNewState{nullptr};
  // Per cell a pending map edit (0x80 pending, 0x40 hole, 0x10 direction
  // given, low nibble the direction); mEditsPending is raised after them.
  std::vector<std::atomic<uint8_t>> mCellEdits;
  std::atomic<bool> mEditsPending{false};

  int mRunPoints[9] = {0, 0, 100, 200, 10000, 15000, 21000, 28000, 36000};
  int mTargetScore = 40000;
  TRandom mRandom;
  TState mSpareState;
  TState* mCurrentState = nullptr;
  int mHand[4] = {Normal, Normal, Normal, Normal};
  int mAiThreshold;
  float mAiDiagonals;
  double mDrawBound;  // mAiDiagonals * 2^32: a draw up to it counts a diagonal

  // Whether any cell of the board has a direction (else conveyors are idle).
  bool mHasDirections = false;
  // The conveyor cells in row-major order, the order the passes visit them:
  // each a cell with a direction whose target is on the board and no hole.
  // Directions and holes only change through map edits and new boards, so
  // NoteDirections and ApplyCellEdit rebuild it.
  struct TConveyor {
    int from, to;  // cell indices
    int fromX, fromY, toX, toY;
    int fromBit, toBit;  // their mask bits (-1 without the masks)
  };
  std::vector<TConveyor> mConveyors;
  // Per mask bit the conveyors from or into that cell: the ones a write
  // there may set moving.
  std::vector<uint64_t> mConveyorsAt;
  uint64_t mConveyorCells = 0;  // mask bits of every conveyor's two cells
  bool mUseConveyorSets = false;
  // While a play is tracked: the conveyors that may move (every other one
  // has an empty cell or a full target), and the cells written since that
  // set was brought up to date (Put marks them).
  uint64_t mConveyorsMayMove = 0;
  uint64_t mConveyorWritten = 0;
  // The last board on which a conveyor pass moved nothing (untracked passes).
  std::vector<TCell> mConveyorRestingBoard;
  void BuildConveyors();
  // The last board on which a gravity (helium) pass moved nothing; for the
  // passes that run untracked (see mTrack below).
  std::vector<TCell> mRestingBoard;
  std::vector<TCell> mHeliumRestingBoard;
  // Cleared by PlayChecker while the board has no helium or fire checker;
  // they may stay raised after such a checker has gone.
  bool mMayHaveHelium = true;
  bool mMayHaveFire = true;
  // Cell masks of the scanned lines, when the board fits in 64 bits.
  bool mUseMasks = false;
  std::vector<uint64_t> mLineMasks;
  std::vector<int> mCellOfBit;  // mask bit -> cell index (-1 for the spare bits)
  // The scanned lines by their place in the scanning order, and per mask bit
  // the scanned lines through that cell, when they fit in 64 bits.
  struct TLine {
    int x, y, dx, dy, direction;  // direction -1: a line the scoring pass leaves out
    int maskStep;
  };
  std::vector<TLine> mLines;
  std::vector<uint64_t> mLinesThrough;
  // Per mask bit the directions (across, down-left, down, down-right) whose
  // line through it is scanned, and its row; per column its cells.
  uint8_t mScannedAt[64] = {};
  uint8_t mRowOfBit[64] = {};
  std::vector<uint64_t> mColumnCells;
  // Per mask bit and direction (as in mScannedAt) the scanned line through it.
  uint8_t mLineAt[64][4] = {};
  // The scanned lines that the scoring pass draws for when not every
  // diagonal counts; ScannedLines makes one pass's draws, in the order of
  // its scanning loops, and gives the lines it scans.
  uint64_t mDrawnLines = 0;
  uint64_t ScannedLines();
  bool mUseLineSets = false;

  // While PlayChecker runs on a board that fits the masks, the passes know
  // what changed: every write goes through Put, which marks the cell and
  // forgets what was known of its column. The sync with the snapshot then
  // visits only the marked cells, and the gravity and helium passes only
  // the columns that may move (both passes work column by column).
  bool mTrack = false;
  uint64_t mDirty = 0;        // cells written since the last sync
  uint8_t mOldB0[64] = {};    // per written cell its byte 0 at the last sync
  struct TMasks {
    uint64_t mSide[2];  // each side's checkers (no holes)
    uint64_t mPlaced;   // cells with the placed bit
    uint64_t mFire;     // fire checkers
    uint64_t mBlocked;  // holes and dead checkers: they take a place out of play
    uint64_t mFilled;   // checkers and holes: the cells a falling checker stops above
    uint64_t mStop;     // stop cells (no play changes them)
  };
  TMasks mMasks{};  // the board as the last sync left it
  // Set while the sync scores its cells: mMasks.mBlocked then already
  // covers every written cell, and SetCellColor need not read the cells.
  bool mBlockedKnown = false;
  std::vector<uint64_t> mPlaceMasks;  // per place its listed cells
  // A state above the root of a board that fits the masks keeps its totals
  // but not its place arrays: per place one code of its checkers instead
  // (bits 0-2 black's, 3-5 red's, 6-8 the holes and dead checkers), one
  // row of codes per stack depth. A side's place score follows from the
  // code alone, so a play there changes the codes of the places through
  // each cell it changed and the totals by what their scores change. The
  // root's row is taken from its board at each PushState from the root.
  bool mUsePlaceCodes = false;
  std::vector<uint16_t> mPlaceCodes;
  uint16_t* PlaceCodes(int depth) { return &mPlaceCodes[size_t(depth) * size_t(mNumWinPlaces)]; }
  void CodePlaces(const TState& s, uint16_t* codes) const;
  void ChangePlaceCodes(TState& s, int cell, int oldCode, int newCode);
  // The change of both totals (black's in the low half) when a checker of
  // color arrives in an empty cell.
  int64_t ArrivalChange(const uint16_t* codes, int cell, int color) const;
  static void AddPlaceChange(int32_t score[2], int64_t change) {
    const int32_t black = int32_t(uint32_t(uint64_t(change)));
    score[0] += black;
    score[1] += int32_t((change - black) >> 32);
  }
  uint64_t mGravityRest = 0;  // columns a gravity pass leaves as they are
  uint64_t mHeliumRest = 0;   // columns a helium pass leaves as they are
  // What a play left at each stack depth; the next play on that board (a
  // child's, after PushState) starts from it once the boards compare equal.
  struct TKnown {
    std::vector<TCell> mBoard;
    TMasks mMasks;
    uint64_t mGravityRest, mHeliumRest, mConveyorsMayMove;
    bool mHelium, mFire;
  };
  std::vector<TKnown> mKnown;
  // Plays at this stack depth or deeper are leaves of the search: what they
  // leave is never played on, so it is not kept.
  int mLeafDepth = 1 << 30;
  void BeginPlay(int kind);
  struct TLanding {
    int column, y;  // where the checker lands
    int sink;       // helium checkers it sinks through
    int cell;       // where it ends
    int bit;        // and its mask bit
    int32_t pays[4];  // what the run through it pays along each direction (as in mScannedAt)
    int32_t paid;   // what the runs through it pay on the lines scanned
  };
  int32_t LandingPaid(const TLanding& landing, uint64_t lines) const;
  // burns: null when the other side's fire must not be on the board, else
  // raised when it may be there (and burns in the play's FinishPlay).
  bool QuietBoard(const TMasks& masks, uint64_t gravityRest, uint64_t heliumRest, uint64_t conveyors, bool helium,
                  bool fire, int color, bool* burns = nullptr) const;
  struct TRunMasks {
    uint64_t two[4], three[4], four[4];
  };
  void RunMasksOf(uint64_t own, TRunMasks& runs) const;
  void RunMasksAt(uint64_t own, int bit, TRunMasks& runs) const;
  // runs: the run masks of color's checkers on this board, or null.
  bool QuietLanding(const TMasks& masks, const TCell* board, bool helium, int color, int column, int row,
                    const TRunMasks* runs, TLanding& landing) const;
  bool QuietPlay(int color, int column, int row, bool* burns);
  void FinishPlay(int color);
  // The change of both totals by a quiet landing, from the codes before it.
  int64_t LandingChange(uint16_t* codes, const TCell* board, int color, const TLanding& landing) const;
  bool QuietLeaves(int depth, int color) const;
  int QuietLeafValue(int color, int column, int depth, const TRunMasks& runs, bool* done);
  void EndPlay();
  void SyncWithSnapshot();
  void ScanMasks(TMasks& masks) const;
  void ScanLineMasks(size_t line, const uint64_t side[2], uint64_t placed);
  void NoteCell(int bitIndex, const TCell& c);
  int MaskBit(int x, int y) const { return x + y * (mWidth + 1); }
  TCell& Put(int x, int y) {
    if (mTrack) {
      const int b = MaskBit(x, y);
      if (!((mDirty >> b) & 1)) {
        mDirty |= 1ull << b;
        mOldB0[b] = At(x, y).mB0;  // what the snapshot would hold
      }
      mGravityRest &= ~(1ull << x);
      mHeliumRest &= ~(1ull << x);
      mConveyorWritten |= 1ull << b;
    }
    return At(x, y);
  }
  // Lists and accumulators of one scoring pass.
  std::vector<int> mClearList[2];
  int32_t mAccum[2] = {0, 0};

  TStopFlag* mStop = nullptr;
  std::atomic<bool> mSearching{false};
  uint64_t mNodes = 0;
  int mRetries = 0;
};
