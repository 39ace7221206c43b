#include "game/match/player.h"

#include <cstdlib>
#include <cstring>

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

TTestOpponent ParseTestOpponent(const char* v) {
  TTestOpponent t;
  if (!v || !*v) return t;
  const char* p = v;
  bool bad = false;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    char* end = nullptr;
    if (strncmp(p, "seed=", 5) == 0) {
      unsigned long seed = p[5] >= '0' && p[5] <= '9' ? strtoul(p + 5, &end, 10) : 0;
      if (!end || seed > 0xffffffffUL) {
        bad = true;
        break;
      }
      t.seeded = true;
      t.seed = uint32_t(seed);
      p = end;
    } else if (strncmp(p, "columns=", 8) == 0) {
      p += 8;
      for (;;) {
        long c = *p >= '0' && *p <= '9' ? strtol(p, &end, 10) : -1;
        if (c < 0 || c > 63) {
          bad = true;
          break;
        }
        t.columns.push_back(int(c));
        p = end;
        if (*p != ',') break;
        ++p;
      }
    } else {
      bad = true;
    }
    if (bad) break;
    if (*p && *p != ' ') {
      bad = true;
      break;
    }
  }
  if (bad) {
    // Half a script is no fixed opponent: the variable is dropped whole and
    // the log says so (a test that looks for the opponent's lines fails).
    LogMessage("SKYVOLT_TEST_OPPONENT '%s' not understood: the computer plays as ever", v);
    return TTestOpponent();
  }
  if (!t.columns.empty() && !t.seeded) {
    t.seeded = true;
    t.seed = 1;
  }
  return t;
}

const TTestOpponent& TestOpponent() {
  static const TTestOpponent opponent = [] {
    TTestOpponent t = ParseTestOpponent(std::getenv("SKYVOLT_TEST_OPPONENT"));
    if (t.seeded)
      LogMessage("Test opponent: seed %u, %d scripted columns", unsigned(t.seed), int(t.columns.size()));
    return t;
  }();
  return opponent;
}

int ScriptedColumn(TGame* game, int searched) {
  const std::vector<int>& columns = TestOpponent().columns;
  if (columns.empty() || !game) return searched;
  static size_t next = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    int column = columns[(next + k) % columns.size()];
    if (column < game->GetBoard().GetWidth() && game->CanDropInColumn(column)) {
      next = (next + k + 1) % columns.size();
      if (searched >= 0)
        LogMessage("Test opponent: column %d in place of %d", column, searched);
      else
        LogMessage("Test opponent: column %d", column);
      return column;
    }
  }
  if (searched >= 0) {
    LogMessage("Test opponent: no scripted column takes a checker, the searcher's %d stands", searched);
    return searched;
  }
  // No search was made: the first column that takes a checker.
  for (int column = 0; column < game->GetBoard().GetWidth(); ++column)
    if (game->CanDropInColumn(column)) {
      LogMessage("Test opponent: column %d, no scripted column takes a checker", column);
      return column;
    }
  LogMessage("Test opponent: no column takes a checker");
  return 0;
}
