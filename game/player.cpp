/*
 * Plays the computer players' turns by polling. MyTurn requests a move from a searcher and
 * schedules a task, which asks GetMove until an answer is there and sends it to the game as
 * "@MOVE". Shared flags for the game, the round and, with TCityPlayer, the player tell a task that
 * what it serves is gone. SetGame must come before MyTurn, because it creates the searcher.
 */
#include "player.h"

#include "game.h"
#include "gameinfo.h"
#include "host/win32/crt.h"
#include "log.h"
#include "platform.h"

namespace {

TClock* GameClock() {
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetGameClock() : nullptr;
}

int32_t GameNow() {
  TClock* clock = GameClock();
  return clock ? clock->GetTime() : GetPlatformTime();
}

// Computer players' polls run in the platform's main list; a test without a
// platform runs the registry's list instead.
void AddPollTask(TTimedTask* task) {
  if (TTaskList* tasks = GetGameTaskList())
    tasks->Add(task);
  else
    delete task;
}

// A poll's answer belongs to the side and round it was asked for; after a
// restart or a turn that passed meanwhile it is dropped, never played for
// the side now to move.
bool StillToMove(TGame* game, int side, const boost::shared_ptr<int>& round, const char* who) {
  if (*round == 0) {
    LogMessage("%s: move dropped: its round has ended", who);
    return false;
  }
  if (game->GetCurrentSide() != side) {
    LogMessage("%s: move refused: side %d is not to move (side %d is)", who, side, game->GetCurrentSide());
    return false;
  }
  return true;
}

// The idle timer shared by both computer players.
void IdleStep(TGame* game, TRandom& random, int32_t& nextIdle) {
  if (!game) return;
  int32_t now = GameNow();
  // nextIdle is the time the next OnIdle is due. MyTurn moves it at least 6000 ahead, so a turn
  // does not open with an idle step.
  if (now - nextIdle <= 0) return;
  nextIdle = now + random.RandomRange(2000, 6000);
  game->OnIdle();
}

}  // namespace

// The remainder is at most 1999, so the delay is 500 to 2499 and even a ready answer waits a
// moment.
int32_t FirstPollDelay() { return 500 + host::crt_rand() % 2000; }

void TPlayer::OpponentMoved(int) {}
void TPlayer::NewGame() {}
void TPlayer::SetGame(TGame* game) { mGame = game; }
void TPlayer::MarkHole(int, int) {}
void TPlayer::SetCellDirection(int, int, int, int) {}
void TPlayer::OnIdle() {}
void TPlayer::SetSkill(int, int) {}

TAIPlayer::TAIPlayer() {}

TAIPlayer::~TAIPlayer() { mAI.reset(); }

// The searcher is built for the board's size, so each game gets a new one. A null game clears only
// the pointer and keeps the searcher.
void TAIPlayer::SetGame(TGame* game) {
  mGame = game;
  if (!game) return;
  TBoard& board = game->GetBoard();
  mAI.reset(new TVNai(board.GetWidth(), board.GetHeight()));
}

void TAIPlayer::NewGame() {
  if (mAI) mAI->RequestNewGame();
}

void TAIPlayer::OpponentMoved(int column) {
  if (mAI && mGame) mAI->RequestDrop(mGame->GetCurrentSide(), column);
}

void TAIPlayer::SetSkill(int skill, int) {
  mSkill = skill;
  if (skill < 4 && mAI) {
    mAI->SetDiagonalChance(0.5f);
    mAI->RequestNewGame();
  }
}

void TAIPlayer::MyTurn() {
  LogMessage("TAIPlayer::MyTurn");
  if (!mGame) return;
  // A game that is not enhanced is not loaded here; its searcher hears of drops through
  // OpponentMoved.
  if (mGame->IsEnhanced() && mAI) mAI->LoadBoard(mGame->GetBoard());
  ASSERT(mAI);
  if (!mAI) return;
  mAI->RequestMove(mGame->GetCurrentSide(), mSkill);
  TAIMoveTask* task = new TAIMoveTask(mGame, mAI);
  AddPollTask(task);
  task->Schedule(FirstPollDelay(), false, true, false);
  mNextIdle = GameNow() + 6000 + mRandom.RandomRange(0, 6000);
}

void TAIPlayer::OnIdle() { IdleStep(mGame, mRandom, mNextIdle); }

// Side and round are noted at the time of the request, so that StillToMove can compare them when
// the answer comes.
TAIMoveTask::TAIMoveTask(TGame* game, const boost::shared_ptr<TVNai>& ai)
    : TTimedTask(GameClock()),
      mGame(game),
      mAI(ai),
      mGameAlive(game->GetAliveFlag()),
      mRound(game->GetRoundFlag()),
      mSide(game->GetCurrentSide()) {}

bool TAIMoveTask::Animate() {
  // Comes first, because mGame may not be touched once its flag is 0.
  if (!mGameAlive || *mGameAlive == 0) return false;
  if (mMove == -1) mMove = mAI->GetMove();
  if (mMove >= 0) {
    if (!StillToMove(mGame, mSide, mRound, "TAIMoveTask")) return false;
    int width = mGame->GetBoard().GetWidth();
    // The answer is a cell index and the game wants a column: on a board 7 wide, 23 gives column
    // 2.
    int column = width > 0 ? mMove % width : mMove;
    mGame->DoMsg(str::Format("@MOVE %d", column), -1);
    return false;
  }
  // No answer yet, so the task asks again after the poll period.
  Schedule(kPollPeriodMs, false, true, false);
  return true;
}

TCityPlayer::TCityPlayer(int aiThreshold, float aiDiagonals)
    : mAlive(new int(1)), mAiThreshold(aiThreshold), mAiDiagonals(aiDiagonals) {}

// The flag is set to 0 before this share is dropped; tasks still scheduled hold their own share
// and read the 0 there.
TCityPlayer::~TCityPlayer() {
  *mAlive = 0;
  mAlive.reset();
  mAI.reset();
}

// Gives null for a game without city rules, and also while mGame is null; the callers then fall
// back to Normal pieces.
TCityRules* TCityPlayer::Rules() const { return dynamic_cast<TCityRules*>(mGame); }

void TCityPlayer::SetGame(TGame* game) {
  mGame = game;
  if (!game) return;
  TBoard& board = game->GetBoard();
  mAI.reset(new TStreetSmart(board.GetWidth(), board.GetHeight(), mAiThreshold, mAiDiagonals));
}

void TCityPlayer::NewGame() {
  if (mAI) mAI->RequestNewGame();
}

void TCityPlayer::OpponentMoved(int column) {
  if (!mAI || !mGame) return;
  TCityRules* rules = Rules();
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
  // Board and scores have to be loaded before the request, since the move is sought on them.
  mAI->LoadFromGame(mGame->GetBoard(), scores);
  mAI->RequestMove(mGame->GetCurrentSide(), hand);
  TCityMoveTask* task = new TCityMoveTask(mGame, mAI, mAlive);
  AddPollTask(task);
  task->Schedule(FirstPollDelay(), false, true, false);
  mNextIdle = GameNow() + 6000 + mRandom.RandomRange(0, 6000);
}

void TCityPlayer::OnIdle() { IdleStep(mGame, mRandom, mNextIdle); }

TCityMoveTask::TCityMoveTask(TGame* game, const boost::shared_ptr<TStreetSmart>& ai,
                             const boost::shared_ptr<int>& playerAlive)
    : TTimedTask(GameClock()),
      mGame(game),
      mAI(ai),
      mGameAlive(game->GetAliveFlag()),
      mPlayerAlive(playerAlive),
      mRound(game->GetRoundFlag()),
      mSide(game->GetCurrentSide()) {}

bool TCityMoveTask::Animate() {
  // The player's flag is tested too, as the player can be destroyed while its task is still
  // scheduled.
  if (!mGameAlive || *mGameAlive == 0 || !mPlayerAlive || *mPlayerAlive == 0) return false;
  if (mMove == -1) mMove = mAI->GetMove(&mHandEntry);
  if (mMove >= 0) {
    if (!StillToMove(mGame, mSide, mRound, "TCityMoveTask")) return false;
    int width = mGame->GetBoard().GetWidth();
    int column = width > 0 ? mMove % width : mMove;
    // GetMove has filled mHandEntry along with the move: cell 23 on a board 7 wide with entry 1
    // sends "@MOVE 2,1".
    mGame->DoMsg(str::Format("@MOVE %d,%d", column, mHandEntry), -1);
    // mAI is the task's own share, so it can still be used if the move made the player drop its
    // searcher.
    mAI->DumpBoard(mAI->Current());
    return false;
  }
  Schedule(kPollPeriodMs, false, true, false);
  return true;
}
