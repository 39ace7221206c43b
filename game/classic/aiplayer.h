// The classic computer player over the classic searcher, and its poll.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "engine/base/random.h"
#include "engine/base/task.h"
#include "game/classic/vnai.h"
#include "game/match/player.h"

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
  // scripted: the test opponent's column (TestOpponent), no search.
  TAIMoveTask(TGame* game, const boost::shared_ptr<TVNai>& ai, bool scripted = false);
  bool Animate() override;

 private:
  TGame* mGame;
  boost::shared_ptr<TVNai> mAI;
  bool mScripted;
  boost::shared_ptr<int> mGameAlive;
  boost::shared_ptr<int> mRound;
  int32_t mSide;
  int32_t mMove = -1;
};
