// The cell rules of the fire, water, heavy and light (helium) checkers,
// each one step of the city match's state machine.
//
// Names fixed here for the city match:
// - The effects reach the match through `TCityFxHost`, which the match
//   implements: its game, the checker in play, the state setter and the
//   next step, the animating count's release, and the visible side of an
//   effect (sounds, particle effects, the burn animation). The board rules
//   themselves live here, so that they can be checked on a plain board.
// - `FireTest`, `HeavyTest`, `LiftHelium` and `PutOutFires` are the match's
//   steps of the same names; the match's `mFireFlag` is passed in.
#pragma once

#include <boost/shared_ptr.hpp>

#include "game/match/checker.h"
#include "engine/base/displaytypes.h"
#include "engine/base/str.h"

class TDropMotion;
class TGame;
class TSprite;

// The match states these rules move to.
enum ECityFxState {
  kFxStateFalling = 13,
  kFxStateLanded = 16,
  kFxStateHeliumTest = 17,
  kFxStateMapActions = 18,
  kFxStateActiveAnims = 19,
  kFxStateAnimsDone = 20,
  kFxStateHeavyTest = 21,
  kFxStateCollapseTest = 26,
  kFxStateShiftTest = 28,
  kFxStateDropAnimation = 44,
};

class TCityFxHost {
 public:
  virtual ~TCityFxHost() {}
  virtual TGame* GetFxGame() = 0;
  virtual TCheckerPtr GetCheckerInPlay() = 0;
  // Through the state setter, which respects a pause.
  virtual void SetFxState(int state) = 0;
  // The state machine's next step after ms, once, from now.
  virtual void ScheduleFxStep(int ms) { (void)ms; }
  // The animating count drops by one, not below 0.
  virtual void ReleaseAnimating() = 0;
  // Changes the state once the drop motion has arrived.
  virtual void StateAfterDrop(TDropMotion* motion, int state) { (void)motion, (void)state; }
  // A burnt checker's sprite, removed at the next sprite upkeep.
  virtual void AddFlyingSprite(int side, const boost::shared_ptr<TSprite>& sprite) { (void)side, (void)sprite; }
  // Plays once; an empty path plays nothing.
  virtual void PlayFxSound(const str& path) { (void)path; }
  // The checker in play's sound of a definition key ("sound", "earlySound").
  virtual void PlayCheckerSoundKey(const str& key) { (void)key; }
  // A one-shot particle effect at a screen point; the key names its entry
  // (empty: the match makes one). Answers whether its script started.
  virtual bool StartFxEffect(const str& script, const TVec3& at, const str& key) {
    (void)script, (void)at, (void)key;
    return true;
  }
  // The effects of a definer's list at a target checker.
  virtual void PlayCheckerAnims(const str& list, const TCheckerPtr& target, const TCheckerPtr& definer) {
    (void)list, (void)target, (void)definer;
  }
  // The burn animation of a fire eating the checker at a point; it hands
  // the animating count back ("ReleaseFire") and shows the fire again.
  virtual void StartBurnAnimation(const str& file, const TVec3& at, const TCheckerPtr& fire) {
    (void)file, (void)at, (void)fire;
  }
  // The rain storm's script ("metro/fx/rainchecker.lua"); it calls the
  // storm's functions back.
  virtual void StartStorm(const TCheckerPtr& water) { (void)water; }
  // The drill's animation at a point; it calls "ToAnimState2" and
  // "RestoreDrill" back.
  virtual void StartDrillAnimation(const str& file, const TVec3& at) { (void)file, (void)at; }
  // A rock's shake, its "up" vector pointing toward what hit it.
  virtual void StartStoneResponse(const TVec3& at, float upX, float upY) { (void)at, (void)upX, (void)upY; }
};

// True when the current side has fires on the board (none once fireFlag is
// set); burns them down or puts them out, bottom row first.
bool FireTest(TCityFxHost& host, bool& fireFlag);
// The storm's work: every fire below the water checker in its column goes
// out. Answers how many did.
int PutOutFires(TCityFxHost& host, const TCheckerPtr& water);
// A water checker in the bottom row (or off the board) brings no storm.
bool StormNeeded(TCityFxHost& host, const TCheckerPtr& water);
// One step of the heavy checker in play sinking through its column.
void HeavyTest(TCityFxHost& host);
// One pass of light checkers rising; true when one rose.
bool LiftHelium(TCityFxHost& host);
// The burn animation's file for the side to move.
str BurnAnimationFile(int side);

class TMetroGame;

// The city match as the effects see it: made for the length of one step.
class TMatchFxHost : public TCityFxHost {
 public:
  explicit TMatchFxHost(TMetroGame* match) : mMatch(match) {}
  TGame* GetFxGame() override;
  TCheckerPtr GetCheckerInPlay() override;
  void SetFxState(int state) override;
  void ScheduleFxStep(int ms) override;
  void ReleaseAnimating() override;
  void StateAfterDrop(TDropMotion* motion, int state) override;
  void AddFlyingSprite(int side, const boost::shared_ptr<TSprite>& sprite) override;
  void PlayFxSound(const str& path) override;
  void PlayCheckerSoundKey(const str& key) override;
  bool StartFxEffect(const str& script, const TVec3& at, const str& key) override;
  void PlayCheckerAnims(const str& list, const TCheckerPtr& target, const TCheckerPtr& definer) override;
  void StartBurnAnimation(const str& file, const TVec3& at, const TCheckerPtr& fire) override;
  void StartStorm(const TCheckerPtr& water) override;
  void StartDrillAnimation(const str& file, const TVec3& at) override;
  void StartStoneResponse(const TVec3& at, float upX, float upY) override;

 private:
  TMetroGame* mMatch;  // not owned
};
