/*
 * Plays one side of a city match by computer. Board edits and the other side's moves are passed on
 * to a searcher, which is created anew for each game. On its turn the player loads the board and
 * scores into the searcher, requests a move and leaves a timed task to poll for the answer. The
 * task posts the move as a @MOVE message, and shared flags tell it when the game or the player has
 * gone.
 */
#include "game/city/cityplayer.h"

#include "game/match/game.h"
#include "engine/base/log.h"

TCityPlayer::TCityPlayer(int aiThreshold, float aiDiagonals)
    : mAlive(new int(1)), mAiThreshold(aiThreshold), mAiDiagonals(aiDiagonals) {}

// Polling tasks hold the same counter, so it is zeroed before being released; a task that outlives
// the player reads 0 and stops.
TCityPlayer::~TCityPlayer() {
  *mAlive = 0;
  mAlive.reset();
  mAI.reset();
}

TCityRules* TCityPlayer::Rules() const { return dynamic_cast<TCityRules*>(mGame); }

// The test seed has to be in place before Start sets the searcher going.
void TCityPlayer::SetGame(TGame* game) {
  mGame = game;
  if (!game) return;
  TBoard& board = game->GetBoard();
  mAI.reset(new TStreetSmart(board.GetWidth(), board.GetHeight(), mAiThreshold, mAiDiagonals, false));
  if (TestOpponent().seeded) {
    mAI->SeedRandom(TestOpponent().seed);
    mAI->RequestNewGame();
  }
  mAI->Start();
}

void TCityPlayer::NewGame() {
  if (mAI) mAI->RequestNewGame();
}

void TCityPlayer::OpponentMoved(int column) {
  if (!mAI || !mGame) return;
  TCityRules* rules = Rules();
  // If the game offers no city rules, the move is reported as a Normal checker.
  mAI->ReportMove(mGame->GetCurrentSide(), rules ? rules->GetPlayedKind() : Normal, column);
}

void TCityPlayer::MarkHole(int column, int row) {
  if (mAI) mAI->MarkHole(column, row);
}

void TCityPlayer::SetCellDirection(int column, int row, int dx, int dy) {
  // The searcher takes map edits through its request fields, as it takes
  // holes: its thread may be reading the cells.
  if (mAI) mAI->SetCellDirection(column, row, dx, dy);
}

void TCityPlayer::SetSkill(int skill, int weight) {
  // The weight comes in thousandths: 250 becomes 0.25.
  if (mAI) mAI->SetSkill(skill, float(weight) * 0.001f);
}

void TCityPlayer::MyTurn() {
  LogMessage("TCityPlayer::MyTurn");
  ASSERT(mAI);
  if (!mAI || !mGame) return;
  TCityRules* rules = Rules();
  TCityScores scores;
  int hand[4] = {Normal, Normal, Normal, Normal};
  if (rules) {
    rules->GetCityScores(scores);
    rules->GetHandKinds(mGame->GetCurrentSide(), hand);
  }
  // The board is loaded before the request, so the search starts from the current position.
  mAI->LoadFromGame(mGame->GetBoard(), scores);
  TCityMoveTask* task = new TCityMoveTask(mGame, mAI, mAlive);
  if (!TestOpponent().columns.empty()) {
    // A scripted move asks nothing of the searcher, whose deep lots would
    // only spend the test's time.
    int entry = 0;
    while (entry < 3 && hand[entry] != Normal) ++entry;
    // The scripted move plays the first Normal checker in the hand, or entry 0 if there is none.
    task->SetScriptedEntry(hand[entry] == Normal ? entry : 0);
  } else {
    mAI->RequestMove(mGame->GetCurrentSide(), hand);
  }
  AddPollTask(task);
  task->Schedule(FirstPollDelay(), false, true, false);
  mNextIdle = GameNow() + 6000 + mRandom.RandomRange(0, 6000);
}

void TCityPlayer::OnIdle() { IdleStep(mGame, mRandom, mNextIdle); }

TCityMoveTask::TCityMoveTask(TGame* game, const boost::shared_ptr<TStreetSmart>& ai,
                             const boost::shared_ptr<int>& playerAlive)
    : TTimedTask(PollClock()),
      mGame(game),
      mAI(ai),
      mGameAlive(game->GetAliveFlag()),
      mPlayerAlive(playerAlive),
      mRound(game->GetRoundFlag()),
      mSide(game->GetCurrentSide()) {}

bool TCityMoveTask::Animate() {
  // These flags are tested before mGame is used, since the task can outlive both the game and the
  // player.
  if (!mGameAlive || *mGameAlive == 0 || !mPlayerAlive || *mPlayerAlive == 0) return false;
  if (mMove == -1) mMove = mScriptedEntry >= 0 ? ScriptedColumn(mGame, -1) : mAI->GetMove(&mHandEntry);
  if (mMove >= 0) {
    // A late answer is dropped if the side or the round has moved on.
    if (!StillToMove(mGame, mSide, mRound, "TCityMoveTask")) return false;
    int width = mGame->GetBoard().GetWidth();
    // The remainder keeps the column on the board: move 16 on a width of 7 gives column 2.
    int column = width > 0 ? mMove % width : mMove;
    if (mScriptedEntry >= 0) mHandEntry = mScriptedEntry;
    mGame->DoMsg(str::Format("@MOVE %d,%d", column, mHandEntry), -1);
    mAI->DumpBoard(mAI->Current());
    return false;
  }
  Schedule(kPollPeriodMs, false, true, false);
  return true;
}
