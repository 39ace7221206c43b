// The sides of a game: the human at this machine, the online opponent and
// the two computer players with their move polls. Moves never go through a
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

#include <boost/shared_ptr.hpp>

#include "random.h"
#include "streetsmart.h"
#include "task.h"
#include "vnai.h"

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

// The classic computer player over the classic searcher.
class TAIPlayer : public TPlayer {
 public:
  TAIPlayer();
  ~TAIPlayer() override;

  void MyTurn() override;
  void OpponentMoved(int column) override;
  void NewGame() override;
  void SetGame(TGame* game) override;
  void OnIdle() override;
  void SetSkill(int skill, int weight) override;
  bool IsHuman() override { return false; }

  const boost::shared_ptr<TVNai>& GetAI() const { return mAI; }
  int GetSkill() const { return mSkill; }
  int32_t GetNextIdleTime() const { return mNextIdle; }

 private:
  boost::shared_ptr<TVNai> mAI;
  TRandom mRandom;
  int32_t mNextIdle = 0;
  int32_t mSkill = 10;
};

// Looks for the classic searcher's answer and plays it.
class TAIMoveTask : public TTimedTask {
 public:
  TAIMoveTask(TGame* game, const boost::shared_ptr<TVNai>& ai);
  bool Animate() override;

 private:
  TGame* mGame;
  boost::shared_ptr<TVNai> mAI;
  boost::shared_ptr<int> mGameAlive;
  boost::shared_ptr<int> mRound;
  int32_t mSide;
  int32_t mMove = -1;
};

// What the city player asks of the city match.
class TCityRules {
 public:
  virtual ~TCityRules() {}
  // The special kinds of the 4 hand checkers of a side.
  virtual void GetHandKinds(int side, int kinds[4]) = 0;
  // The special kind of the checker being played.
  virtual int GetPlayedKind() = 0;
  // Both money scores, the target and the points paid by run length.
  virtual void GetCityScores(TCityScores& scores) = 0;
};

// The city computer player over the city searcher.
class TCityPlayer : public TPlayer {
 public:
  TCityPlayer(int aiThreshold, float aiDiagonals);
  ~TCityPlayer() override;

  void MyTurn() override;
  void OpponentMoved(int column) override;
  void NewGame() override;
  void SetGame(TGame* game) override;
  void MarkHole(int column, int row) override;
  void SetCellDirection(int column, int row, int dx, int dy) override;
  void OnIdle() override;
  void SetSkill(int skill, int weight) override;
  bool IsHuman() override { return false; }

  const boost::shared_ptr<TStreetSmart>& GetAI() const { return mAI; }
  boost::shared_ptr<int> GetAliveFlag() const { return mAlive; }

 private:
  TCityRules* Rules() const;

  boost::shared_ptr<TStreetSmart> mAI;
  boost::shared_ptr<int> mAlive;
  int32_t mAiThreshold;
  float mAiDiagonals;
  TRandom mRandom;
  int32_t mNextIdle = 0;
};

// Looks for the city searcher's answer and plays it.
class TCityMoveTask : public TTimedTask {
 public:
  TCityMoveTask(TGame* game, const boost::shared_ptr<TStreetSmart>& ai, const boost::shared_ptr<int>& playerAlive);
  bool Animate() override;

 private:
  TGame* mGame;
  boost::shared_ptr<TStreetSmart> mAI;
  boost::shared_ptr<int> mGameAlive;
  boost::shared_ptr<int> mPlayerAlive;
  boost::shared_ptr<int> mRound;
  int32_t mSide;
  int32_t mMove = -1;
  int32_t mHandEntry = 0;
};
