/*
 * Plays a side with a TVNai searcher or with scripted columns. MyTurn requests a move and starts a
 * poll task, which looks for the answer at intervals and posts it to the game as a "@MOVE"
 * message. The task shares ownership of the searcher, so one that is replaced or released here
 * lives on until its task ends.
 */
#include "game/classic/aiplayer.h"

#include "game/match/game.h"
#include "engine/base/log.h"

TAIPlayer::TAIPlayer() {}

TAIPlayer::~TAIPlayer() { mAI.reset(); }

void TAIPlayer::SetGame(TGame* game) {
  mGame = game;
  if (!game) return;
  TBoard& board = game->GetBoard();
  mAI.reset(new TVNai(board.GetWidth(), board.GetHeight(), false));
  if (TestOpponent().seeded) {
    mAI->SeedRandom(TestOpponent().seed);
    mAI->RequestNewGame();
  }
  mAI->Start();
}

void TAIPlayer::NewGame() {
  if (mAI) mAI->RequestNewGame();
}

void TAIPlayer::OpponentMoved(int column) {
  if (mAI && mGame) mAI->RequestDrop(mGame->GetCurrentSide(), column);
}

// Skill 4 and up only changes the level sent with the next move request; the searcher's settings
// stay as they are.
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
  // A scripted move is not the searcher's own: it reads the board afresh.
  if ((mGame->IsEnhanced() || !TestOpponent().columns.empty()) && mAI) mAI->LoadBoard(mGame->GetBoard());
  ASSERT(mAI);
  if (!mAI) return;
  // A scripted move asks nothing of the searcher.
  bool scripted = !TestOpponent().columns.empty();
  if (!scripted) mAI->RequestMove(mGame->GetCurrentSide(), mSkill);
  TAIMoveTask* task = new TAIMoveTask(mGame, mAI, scripted);
  AddPollTask(task);
  task->Schedule(FirstPollDelay(), false, true, false);
  mNextIdle = GameNow() + 6000 + mRandom.RandomRange(0, 6000);
}

void TAIPlayer::OnIdle() { IdleStep(mGame, mRandom, mNextIdle); }

// The side and round are noted at the start of the turn, so that an answer coming later can be
// checked against them. The game must not be null.
TAIMoveTask::TAIMoveTask(TGame* game, const boost::shared_ptr<TVNai>& ai, bool scripted)
    : TTimedTask(PollClock()),
      mGame(game),
      mAI(ai),
      mScripted(scripted),
      mGameAlive(game->GetAliveFlag()),
      mRound(game->GetRoundFlag()),
      mSide(game->GetCurrentSide()) {}

bool TAIMoveTask::Animate() {
  // This has to come before mGame is used, as the bare pointer does not show that the game is
  // gone.
  if (!mGameAlive || *mGameAlive == 0) return false;
  if (mMove == -1) mMove = mScripted ? ScriptedColumn(mGame, -1) : mAI->GetMove();
  if (mMove >= 0) {
    if (!StillToMove(mGame, mSide, mRound, "TAIMoveTask")) return false;
    int width = mGame->GetBoard().GetWidth();
    // Reduces the move to a column: with width 8, 19 becomes 3, and a plain column such as 3 stays
    // 3.
    int column = width > 0 ? mMove % width : mMove;
    mGame->DoMsg(str::Format("@MOVE %d", column), -1);
    return false;
  }
  Schedule(kPollPeriodMs, false, true, false);
  return true;
}
