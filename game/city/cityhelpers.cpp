/*
 * Timed tasks poll a checker's motion or wait out a delay, act, and end themselves by returning
 * false. Animate holds the wait and DoAction the effect, so a derived task supplies only what
 * happens on arrival. Shared flags link the tasks to the match: a round flag at zero stops work
 * for a finished round, and a done flag lets either an animation's call-back or its watch act, not
 * both. The match methods at the end start spins, play checker sounds and drive the match's own
 * task list.
 */
#include "game/city/cityhelpers.h"

#include <algorithm>

#include "game/match/checkertask.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/platform/platform.h"
#include "engine/sprite/sprite.h"

str GetSoundPath(const str& name) {
  // An empty name has to stay empty, because PlayCheckerSoundKey takes an empty path to mean there
  // is nothing to play.
  if (name.empty()) return str();
  return str("audio/metro/") + name + ".ogg?group=1000";
}

TCityGameTask::TCityGameTask(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& carrier)
    : TTimedTask(nullptr), mMotion(motion), mCarrier(carrier) {
  SetClock(CheckerGameClock());
}

bool TCityGameTask::MotionArrived() const {
  if (!mMotion) return true;
  if (mCarrier) {
    const auto& forces = mCarrier->GetForces();
    // Only the pointer's value is compared here, so a motion that has already been deleted is not
    // read. This test must stay ahead of the mArrived read below.
    if (std::find(forces.begin(), forces.end(), static_cast<TSpriteForce*>(mMotion)) == forces.end()) return true;
  }
  return mMotion->mArrived;
}

bool TCityGameTask::Animate() {
  // True keeps the task scheduled for another look; once the motion has arrived, DoAction's answer
  // decides.
  if (!MotionArrived()) return true;
  return DoAction();
}

TDelayedStateChange::TDelayedStateChange(TCheckerMotion* motion, std::function<void(int)> setState, int state,
                                         const boost::shared_ptr<TSprite>& sprite,
                                         const boost::shared_ptr<int>& roundFlag)
    : TCityGameTask(motion), mRoundFlag(roundFlag), mSetState(std::move(setState)), mState(state), mSprite(sprite) {
  Schedule(100, true, true, false);
}

bool TDelayedStateChange::DoAction() {
  // The sprite goes even when the round is over; only the state change below depends on the round
  // flag, and a null flag counts as over.
  if (mSprite && mSprite->mParent) mSprite->mParent->RemoveChild(mSprite);
  if (mSetState && mRoundFlag && *mRoundFlag) mSetState(mState);
  return false;
}

float RandomSpinSpeed(int first, int second) {
  // A first draw of 0 gives 300 and 32767 gives 550; draws of 16384 and 3 give about -425, the odd
  // second draw turning the sign.
  float speed = (float)first * (1.0f / 32767.0f) * 250.0f + 300.0f;
  return (second & 1) ? -speed : speed;
}

TRandomSpin::TRandomSpin(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& sprite, int layer, int delay)
    : TCityGameTask(motion, sprite), mLayer(layer) {
  Schedule(delay, true, true, false);
}

bool TRandomSpin::DoAction() {
  if (!mCarrier) return false;
  mCarrier->SetPriority(mLayer);
  // The cosmetic draws come from the platform's 15-bit generator.
  TPlatform* platform = GetPlatform();
  // Without a platform both draws are 0, which makes the speed 300.
  int first = platform ? platform->Rand() : 0;
  int second = platform ? platform->Rand() : 0;
  mCarrier->mVelocity.x = RandomSpinSpeed(first, second);
  return false;
}

TDelayedSpriteAction::TDelayedSpriteAction(const boost::shared_ptr<TSprite>& sprite, int layer, int delay)
    : TTimedTask(CheckerGameClock()), mSprite(sprite), mLayer(layer) {
  Schedule(delay, true, true, false);
}

bool TDelayedSpriteAction::Animate() {
  if (mSprite) mSprite->SetPriority(mLayer);
  return false;
}

TDropAnimator::TDropAnimator(TCheckerMotion* flight, const boost::shared_ptr<TSprite>& carrier,
                             std::function<void()> play, const boost::shared_ptr<int>& aliveFlag)
    : TCityGameTask(flight, carrier), mPlay(std::move(play)), mAliveFlag(aliveFlag) {
  Schedule(20, true, true, false);
}

bool TDropAnimator::DoAction() {
  if (mAliveFlag && *mAliveFlag && mPlay) mPlay();
  return false;
}

TCallbackWatch::TCallbackWatch(const str& what, const str& callback, int timeoutMs, std::function<void()> fallback)
    : TTimedTask(CheckerGameClock()),
      mWhat(what),
      mCallback(callback),
      mTimeout(timeoutMs),
      mFallback(std::move(fallback)),
      mDone(new bool(false)) {
  Schedule(timeoutMs, false, true, false);
}

namespace {
int gExpiredWatches = 0;
}  // namespace

int TCallbackWatch::GetExpiredCount() { return gExpiredWatches; }

bool TCallbackWatch::Animate() {
  // A watch with no round flag set still stands in; only a flag that has dropped to zero silences
  // it.
  if (mRound && !*mRound) return false;
  // The flag is set before the fallback runs, so a call-back arriving during or after it does
  // nothing.
  if (!*mDone) {
    *mDone = true;
    mExpired = true;
    ++gExpiredWatches;
    LogMessage("%s did not call %s within %d ms; the match goes on", mWhat.c_str(), mCallback.c_str(), mTimeout);
    if (mFallback) mFallback();
  }
  return false;
}

std::function<void()> TCallbackWatch::GetCallback(std::function<void()> action) const {
  // The closure holds the shared flag and not the watch, so it can still be called after the watch
  // is deleted.
  boost::shared_ptr<bool> done = mDone;
  return [done, action]() {
    if (*done) return;
    *done = true;
    if (action) action();
  };
}

// The match's helpers.

#include "game/city/citymatch.h"
#include "game/registry/gameinfo.h"
#include "engine/script/script.h"
#include "engine/sound/sound.h"
#include "engine/platform/assetmap.h"

void TMetroGame::ClearColumnHilites() {
  // One column at a time: the flash takes -1 ("all") only for clearing the
  // hover highlight.
  for (int c = 0; c < mBoard.GetWidth(); ++c) mColumnFlash.SetHilite(c, 0, 0);
}

void TMetroGame::StartRandomSpin(TCheckerMotion* motion, const boost::shared_ptr<TSprite>& sprite, int layer,
                                 int delay) {
  TPlatform* platform = GetPlatform();
  // The task shares ownership of the sprite, which therefore lasts until the spin has been set.
  TTask* spin = new TRandomSpin(motion, sprite, layer, delay);
  if (platform)
    platform->AddTask(spin);
  else
    mTasks.Add(spin);
}

str TMetroGame::GetSoundPath(const str& name) { return ::GetSoundPath(name); }

void TMetroGame::PlayCheckerSound() { PlayCheckerSoundKey("sound"); }

void TMetroGame::PlayCheckerSoundKey(const str& key) {
  if (!mCheckerInPlay || !mCheckerInPlay->GetDefinition()) return;
  str path = ::GetSoundPath(mCheckerInPlay->GetDefinition()->GetString(key.c_str(), str()));
  if (!path.empty()) PlaySoundOnce(path);
}

TTaskListPump::TTaskListPump(TMetroGame* match) : mMatch(match), mRound(match->GetRoundFlag()) {
  Schedule(16, true, true, false);
}

THilightBlink::THilightBlink(TMetroGame* match) : mMatch(match), mRound(match->GetRoundFlag()) {
  Schedule(750, true, false, true);
}

bool THilightBlink::Animate() {
  // The flag is tested before mMatch is touched, as mMatch is a plain pointer that the task does
  // not own.
  if (!mRound || !*mRound) return false;
  mMatch->SetSidebarNames(mShowName);
  mShowName = !mShowName;
  return true;
}

bool TTaskListPump::Animate() {
  if (!mRound || !*mRound) return false;
  // A pause skips the run but still returns true, so the pump resumes by itself afterwards.
  if (!mMatch->mPaused && !mMatch->mHiddenPaused) mMatch->mTasks.Run(kPassUpdate);
  return true;
}
