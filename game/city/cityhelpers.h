// Small timed helpers of the city match: tasks that wait for a checker's
// motion, the sideways spin of a checker swept off the board, a delayed
// layer change, and the watch on an animation's call-back.
//
// Names fixed here for the city match:
// - `TCityGameTask` is the match's motion-watching task base
//   (`TMetroGameTask`); `TDelayedStateChange`, `TRandomSpin`,
//   `TDelayedSpriteAction` and `TDropAnimator` are its helper tasks.
// - `TCallbackWatch`: every animation that must call the match back gets
//   one; when the call-back has not come within its time, a log line says
//   so and the watch does what the call-back would have done, once. A
//   call-back that comes later is then ignored.
#pragma once

#include <functional>

#include <boost/shared_ptr.hpp>

#include "engine/base/str.h"
#include "engine/base/task.h"

class TCheckerMotion;
class TSprite;
class TMetroGame;

// "audio/metro/<name>.ogg?group=1000"; empty for an empty name.
str GetSoundPath(const str& name);

// A task on the game clock that waits for a motion's arrival, then acts.
// With the sprite that carries the motion, a motion that has left the
// sprite (a new motion replaced it) counts as arrived instead of being read
// after it is gone.
class TCityGameTask : public TTimedTask {
 public:
  explicit TCityGameTask(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& carrier = {});
  bool Animate() override;
  // Answers whether the task goes on.
  virtual bool DoAction() = 0;

 protected:
  bool MotionArrived() const;

  TCheckerMotion* mMotion;  // not owned; may be null
  boost::shared_ptr<TSprite> mCarrier;
};

// Once the motion has arrived: the sprite leaves its parent and, while the
// round lasts, the match changes its state. Looks every 100 ms.
class TDelayedStateChange : public TCityGameTask {
 public:
  TDelayedStateChange(TCheckerMotion* motion, std::function<void(int)> setState, int state,
                      const boost::shared_ptr<TSprite>& sprite, const boost::shared_ptr<int>& roundFlag);
  bool DoAction() override;

 private:
  boost::shared_ptr<int> mRoundFlag;
  std::function<void(int)> mSetState;
  int mState;
  boost::shared_ptr<TSprite> mSprite;
};

// The sideways speed of a spin from two draws of the 15-bit generator:
// 300 to 550, negative when the second draw is odd.
float RandomSpinSpeed(int first, int second);

// Once a swept-off checker's motion has arrived and the delay has passed:
// its layer changes and it spins off sideways.
class TRandomSpin : public TCityGameTask {
 public:
  TRandomSpin(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& sprite, int layer, int delay);
  bool DoAction() override;

 private:
  int mLayer;
};

// The sprite's layer changes after a delay on the game clock.
class TDelayedSpriteAction : public TTimedTask {
 public:
  TDelayedSpriteAction(const boost::shared_ptr<TSprite>& sprite, int layer, int delay);
  bool Animate() override;

 private:
  boost::shared_ptr<TSprite> mSprite;
  int mLayer;
};

// Plays the drop once the flight to the column has ended, while the round
// lasts; every 20 ms.
class TDropAnimator : public TCityGameTask {
 public:
  TDropAnimator(TCheckerMotion* flight, const boost::shared_ptr<TSprite>& carrier, std::function<void()> play,
                const boost::shared_ptr<int>& aliveFlag);
  bool DoAction() override;

 private:
  std::function<void()> mPlay;
  boost::shared_ptr<int> mAliveFlag;
};

// Runs the match's own tasks every 16 ms of the platform clock while the
// match is neither paused nor hidden; ends with the round that made it.
class TTaskListPump : public TTimedTask {
 public:
  explicit TTaskListPump(TMetroGame* match);
  bool Animate() override;

 private:
  TMetroGame* mMatch;
  boost::shared_ptr<int> mRound;
};

// Alternates the about-to-win texts with the names every 750 ms of the
// platform clock; ends with the round that made it.
class THilightBlink : public TTimedTask {
 public:
  explicit THilightBlink(TMetroGame* match);
  bool Animate() override;

 private:
  TMetroGame* mMatch;
  boost::shared_ptr<int> mRound;
  bool mShowName = false;
};

// Watches one call-back of an animation on the game clock.
class TCallbackWatch : public TTimedTask {
 public:
  // what: the animation; callback: the name of its call-back; fallback:
  // what the call-back does.
  TCallbackWatch(const str& what, const str& callback, int timeoutMs, std::function<void()> fallback);
  bool Animate() override;
  // The call-back to hand the animation: runs the action once unless the
  // watch has already stood in for it.
  std::function<void()> GetCallback(std::function<void()> action) const;
  bool HasExpired() const { return mExpired; }
  // How many watches of this process stood in for a call-back that never
  // came (the match tool reports it).
  static int GetExpiredCount();
  // Stands in only while that round lasts.
  void SetRoundFlag(const boost::shared_ptr<int>& round) { mRound = round; }

 private:
  str mWhat;
  str mCallback;
  int mTimeout;
  std::function<void()> mFallback;
  boost::shared_ptr<bool> mDone;
  boost::shared_ptr<int> mRound;
  bool mExpired = false;
};
