// The city computer player over the city searcher, and its poll.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/base/random.h"
#include "engine/base/task.h"
#include "game/city/streetsmart.h"
#include "game/match/player.h"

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
  // A test's scripted opponent plays this hand entry (TestOpponent).
  void SetScriptedEntry(int entry) { mScriptedEntry = entry; }

 private:
  TGame* mGame;
  boost::shared_ptr<TStreetSmart> mAI;
  boost::shared_ptr<int> mGameAlive;
  boost::shared_ptr<int> mPlayerAlive;
  int32_t mScriptedEntry = -1;
  boost::shared_ptr<int> mRound;
  int32_t mSide;
  int32_t mMove = -1;
  int32_t mHandEntry = 0;
};
