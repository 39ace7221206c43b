#include "game/match/player.h"

#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "host/win32/crt.h"
#include "engine/base/log.h"
#include "engine/platform/platform.h"

TClock* PollClock() {
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetGameClock() : nullptr;
}

int32_t GameNow() {
  TClock* clock = PollClock();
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
  if (now - nextIdle <= 0) return;
  nextIdle = now + random.RandomRange(2000, 6000);
  game->OnIdle();
}

int32_t FirstPollDelay() { return 500 + host::crt_rand() % 2000; }

void TPlayer::OpponentMoved(int) {}
void TPlayer::NewGame() {}
void TPlayer::SetGame(TGame* game) { mGame = game; }
void TPlayer::MarkHole(int, int) {}
void TPlayer::SetCellDirection(int, int, int, int) {}
void TPlayer::OnIdle() {}
void TPlayer::SetSkill(int, int) {}
