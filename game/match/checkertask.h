// Timed work around checkers: the base of tasks that act for a checker, the
// task that holds the game's animating count for a while, the fade-out of a
// replaced overlay, and the pool the city match deals hands from.
//
// Names fixed here for the callers:
// - The animating count moves through `TGame::Animating` (on).
// - What checkers need of the city match beyond `TGame` is the interface
//   `TCheckerGameHooks`, which the city match implements: the count of
//   destroyed checkers, its task list, and its effect table. A game without
//   it counts nothing, runs checker tasks in its sprite layer's task list
//   and shows no idle animations.
// - `CheckerGameClock`, `CheckerAssets` and `CheckerClassicGameRunning`
//   are the registry's game clock, asset map and classic-game test as
//   checkers see them; each is null/false without a registry.
#pragma once

#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "game/match/checker.h"
#include "engine/base/task.h"

class TAnimation;
class TAssetMap;
class TGame;
class TLuaParticleSystem;
class TSprite;

// One entry of the city match's effect table, keyed by name: an idle
// animation or the embers of a fire checker. The entry owns what it holds.
struct TCheckerEffect {
  TCheckerPtr checker;
  TVec3 position{};
  boost::shared_ptr<TLuaParticleSystem> particles;
  boost::shared_ptr<TAnimation> animation;
};
typedef std::map<str, TCheckerEffect> TCheckerEffectTable;

class TCheckerGameHooks {
 public:
  virtual ~TCheckerGameHooks() {}
  virtual void CountDestroyedChecker(int color) = 0;
  virtual TTaskList* GetCheckerTaskList() = 0;
  virtual TCheckerEffectTable* GetEffectTable() = 0;
  // Plays a ghost's phase animation (a path below the animation folder)
  // from one screen point to another in the board animation; the
  // animation shows the ghost's sprite again. False when none started.
  virtual bool StartGhostPhase(const TCheckerPtr& /*ghost*/, const str& /*animation*/, const TVec2& /*from*/,
                               const TVec2& /*to*/) {
    return false;
  }
};

// The game's hooks, or null for a game without them.
TCheckerGameHooks* GetCheckerHooks(TGame* game);
// Where a game's checker tasks run: the hooks' list or the sprite layer's.
void AddCheckerTask(TGame* game, TTask* task);

// A particle effect of the game's effect table under a key, at a screen
// point (or following a checker's sprite); its compiled script is kept in
// the asset map under the script's name. False without an effect table.
bool StartCheckerEffect(TGame* game, const str& key, const str& script, const TVec3& at,
                        const TCheckerPtr& follow = TCheckerPtr());
// Plays a sound of the asset map once (a missing one is logged there).
void PlayCheckerSound(const str& path);
TClock* CheckerGameClock();
TAssetMap* CheckerAssets();
bool CheckerClassicGameRunning();

// A timed task for one checker, on the game clock, every 50 ms from now.
class CheckerTask : public TTimedTask {
 public:
  CheckerTask(const TCheckerPtr& checker, TGame* game);
  ~CheckerTask() override;

 protected:
  TCheckerPtr mChecker;  // may be empty
  TGame* mGame;          // not owned
};

// Holds the game's animating count raised for a while; when it ends it
// takes the sprite of a checker that left the board out of the game.
class TAnimatingTask : public CheckerTask {
 public:
  TAnimatingTask(int durationMs, const TCheckerPtr& checker, TGame* game);
  ~TAnimatingTask() override;
  bool Animate() override { return false; }
};

// Fades a replaced overlay out over 800 ms of game time, then detaches it.
class TCrossFadeTask : public TTimedTask {
 public:
  explicit TCrossFadeTask(const boost::shared_ptr<TSprite>& overlay);
  bool Animate() override;

 private:
  boost::shared_ptr<TSprite> mSprite;
  int32_t mStart;
};

// Shared objects picked at random (with the game's generator, so both
// online peers pick alike) or in order.
class TRandomPool {
 public:
  explicit TRandomPool(TGame* game) : mGame(game) {}
  void Add(const TCheckerPtr& item) { mItems.push_back(item); }
  TCheckerPtr TakeRandom();
  TCheckerPtr TakeFirst();
  void Clear() { mItems.clear(); }
  int GetCount() const { return (int)mItems.size(); }

 private:
  std::vector<TCheckerPtr> mItems;
  TGame* mGame;  // not owned
};
