// The drop and landing animation of a played checker and the match's small
// effect services: the scripted drop that hands the checker back, the
// effect keys, the clean-up of a placed checker's bonus look, and the
// call-backs that animations' scripts make into the match.
//
// Names fixed here for the city match:
// - `TScriptCallbacks` owns the call-back objects that animation scripts
//   hold ("ToChecker", "ReleaseFire", "Enable", "ToAnimState2",
//   "RestoreDrill", the storm's functions); the match keeps one per round
//   and drops it only after the animations that hold them.
// - `StartScriptedDrop` is the scripted half of the match's
//   `PlayDropAnimation`; the match does the plain drop when it answers
//   false. Every scripted drop is watched: without "ToChecker" within
//   `kDropCallbackTimeoutMs`, the watch logs it and lands the checker.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "game/match/checker.h"
#include "engine/base/str.h"

class TAnimation;
class TBoard;
class TGame;
class TScript;
class TTaskList;

constexpr int kDropCallbackTimeoutMs = 5000;
constexpr int kEffectCallbackTimeoutMs = 8000;

// The "dropanim" of a checker's definition as a file: its first
// "%TARGET%" replaced by the colour name, under "metro/anim/"; empty when
// the definition names none or names no ".xml".
str DropAnimationPath(const TCheckerPtr& checker);
// A list effect's script name for a target checker.
str TargetedName(const str& name, const TCheckerPtr& target);
// The key of a one-shot effect: name, game time (hex), x and y.
str EffectKey(const str& name, int timeMs, float x, float y);
// The first just-placed checker (rows from the top) loses its bonus look
// unless its definition keeps it.
void DropPlacedBonusLook(TBoard& board);

class TScriptCallbacks {
 public:
  // Sets the global name of the script to a function that runs the action
  // (with the first number argument, when it wants one).
  void Bind(TScript* script, const char* name, std::function<void()> action);
  void BindBool(TScript* script, const char* name, std::function<void(bool)> action);
  int GetCount() const { return (int)mCallbacks.size(); }
  // The call-backs of every match alive in this process.
  static int GetLiveCount();

 private:
  struct TCallback {
    TCallback();
    ~TCallback();
    TCallback(const TCallback&) = delete;
    TCallback& operator=(const TCallback&) = delete;
    std::function<void()> action;
    std::function<void(bool)> flagAction;
    void Call() {
      if (action) action();
    }
    void CallFlag(bool on) {
      if (flagAction) flagAction(on);
    }
  };
  std::list<std::unique_ptr<TCallback>> mCallbacks;
};

// Starts the checker's scripted drop as a child of the board animation and
// watches its "ToChecker" (tasks: where the watch runs). landed: what
// "ToChecker" does. False (nothing started) when the checker has no drop
// animation; a drop animation that does not load lands the checker at once.
bool StartScriptedDrop(TAnimation& boardAnimation, const TCheckerPtr& checker, TScriptCallbacks& callbacks,
                       TTaskList& tasks, std::function<void()> landed);

// Starts an animation file as a child of an animation; answers the child's
// script state, null (with a log line) when it did not start.
// id: where the child's id goes, when given.
TScript* SpawnAnimation(TAnimation& parent, const str& file, int x, int y, const str& entry = "DoAnim",
                        int* id = nullptr);
