// The sides of a game: the human at this machine and the online opponent;
// the computer players live with their modes (game/classic/aiplayer.h,
// game/city/cityplayer.h) and share the poll helpers below. Moves never go through a
// player: a human's move is a click, a remote move a command from the game
// server, and a computer player's move a "@MOVE" its poll hands to DoMsg.
//
// Decisions fixed here:
// - The city match answers the city player's questions (its hand, the
//   checker in play, the scores) through `TCityRules`, which it implements.
// - The first look of a poll comes 500 to 2499 ms after MyTurn, drawn from
//   the engine's 15-bit generator (`TPlatform::Rand`, 0..32767), never from
//   the C library's wider range.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "engine/base/random.h"
#include "engine/base/task.h"

class TGame;

class TPlayer {
 public:
  TPlayer() {}
  virtual ~TPlayer() {}
  TPlayer(const TPlayer&) = delete;
  TPlayer& operator=(const TPlayer&) = delete;

  virtual void MyTurn() = 0;
  virtual void OpponentMoved(int column);
  virtual void NewGame();
  virtual void SetGame(TGame* game);
  virtual void MarkHole(int column, int row);
  virtual void SetCellDirection(int column, int row, int dx, int dy);
  virtual void OnIdle();
  virtual void SetSkill(int skill, int weight);
  virtual bool IsHuman() = 0;

  TGame* GetGame() const { return mGame; }

 protected:
  TGame* mGame = nullptr;  // not owned
};

// The human at this machine: the moves come from clicks.
class TLocalPlayer : public TPlayer {
 public:
  void MyTurn() override {}
  bool IsHuman() override { return true; }
};

// The online opponent: the moves arrive as commands from the game server.
class TRemotePlayer : public TPlayer {
 public:
  void MyTurn() override {}
  bool IsHuman() override { return true; }
};

// The delay before a computer player's first look at its searcher.
int32_t FirstPollDelay();
constexpr int32_t kPollPeriodMs = 250;

// What both computer players share: the game's time, the list their polls
// run in, the check that a poll's answer is still wanted, the idle timer.
class TClock;
TClock* PollClock();
int32_t GameNow();
void AddPollTask(TTimedTask* task);
bool StillToMove(TGame* game, int side, const boost::shared_ptr<int>& round, const char* who);
void IdleStep(TGame* game, TRandom& random, int32_t& nextIdle);

// A real-program test's fixed opponent, from the environment variable
// SKYVOLT_TEST_OPPONENT, read once: "seed=S" starts every generator a match
// and its computer player draw from at S (the searchers stop at a depth, not
// a time, so one seed gives the same moves however loaded the machine);
// "columns=A,B,..." makes the computer play those columns in turn, passing
// one that takes no checker, with a plain checker where its hand holds one
// (seed 1 unless a seed is named too). Words apart by spaces. Unset or
// empty: the game plays as ever.
struct TTestOpponent {
  bool seeded = false;
  uint32_t seed = 0;
  std::vector<int> columns;
};
const TTestOpponent& TestOpponent();
// The variable's value read; a value it cannot read whole gives no opponent.
TTestOpponent ParseTestOpponent(const char* value);
// The column the script plays in place of the searcher's; `searched` when
// no script is set or none of its columns takes a checker (with no search,
// `searched` -1: the first column that takes one).
int ScriptedColumn(TGame* game, int searched);
