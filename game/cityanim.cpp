/*
 * Works out animation file paths from checker definitions and runs scripted drops, where an
 * animation's script tells when the checker has landed. StartScriptedDrop takes the path, spawns
 * the animation under the board's own, and binds "ToChecker" in its script to a watch that the
 * task list then runs. An empty string is the answer for "no animation" and for "nothing to pick".
 */
#include "cityanim.h"

#include "animation.h"
#include "board.h"
#include "cityhelpers.h"
#include "game.h"
#include "log.h"
#include "script.h"
#include "scriptbind.h"
#include "sprite.h"

// A non-empty result proves that the checker is not null, which StartScriptedDrop relies on when
// it reads the target.
str DropAnimationPath(const TCheckerPtr& checker) {
  TLuaTable* def = checker ? checker->GetDefinition() : nullptr;
  if (!def) return str();
  str anim = def->GetString("dropanim", str());
  if (anim.empty() || anim.find(".xml") == str::npos) return str();
  return str("metro/anim/") + TargetedName(anim, checker);
}

// The 8 skipped characters are the length of "%TARGET%": in "drop-%TARGET%.xml" the mark is at 5,
// so the text resumes at 13 and the colour name "red" gives "drop-red.xml". Without a target the
// mark stays in.
str TargetedName(const str& name, const TCheckerPtr& target) {
  str out = name;
  int at = out.find("%TARGET%");
  if (at != str::npos && target) out = out.substr(0, at) + target->GetColorName() + out.substr(at + 8);
  return out;
}

// The time goes in as hex and the coordinates are cut toward zero: "hit", 255, 3.9 and 7.2 give
// "hitff3x7".
str EffectKey(const str& name, int timeMs, float x, float y) {
  return str::Format("%s%x%dx%d", name.c_str(), (unsigned)timeMs, (int)x, (int)y);
}

void DropPlacedBonusLook(TBoard& board) {
  for (int y = 0; y < board.GetHeight(); ++y)
    for (int x = 0; x < board.GetWidth(); ++x) {
      if (!board.IsOccupied(x, y)) continue;
      TCheckerPtr c = board.GetChecker(x, y);
      // The first checker in place state 1 ends the scan even if it keeps its look, so at most one
      // is changed.
      if (c->GetPlaceState() != 1) continue;
      if (!c->IsKeep()) c->DropBonusLook();
      return;
    }
}

str RandomSpecialType(TGame* game, const std::vector<str>& kinds) {
  if (!game || kinds.empty()) return str();
  int i = game->RandomInt(0, (int)kinds.size() - 1);
  if (i < 0 || i >= (int)kinds.size()) i = 0;
  return kinds[i];
}

void TScriptCallbacks::Bind(TScript* script, const char* name, std::function<void()> action) {
  if (!script) return;
  mCallbacks.emplace_back(new TCallback);
  // The script gets this bare pointer while mCallbacks owns the object, so the entry must outlive
  // the script's last call.
  TCallback* cb = mCallbacks.back().get();
  cb->action = std::move(action);
  lua_State* L = script->GetState();
  LuaSetGlobalClosure(L, name, [&] { LuaBindMethod(L, cb, &TCallback::Call); });
}

void TScriptCallbacks::BindBool(TScript* script, const char* name, std::function<void(bool)> action) {
  if (!script) return;
  mCallbacks.emplace_back(new TCallback);
  TCallback* cb = mCallbacks.back().get();
  cb->flagAction = std::move(action);
  lua_State* L = script->GetState();
  LuaSetGlobalClosure(L, name, [&] { LuaBindMethod(L, cb, &TCallback::CallFlag); });
}

TScript* SpawnAnimation(TAnimation& parent, const str& file, int x, int y) {
  int id = parent.SpawnChild(file, "DoAnim", x, y, str(), str());
  TAnimation* child = id >= 0 ? parent.FindChild(id) : nullptr;
  if (!child) {
    LogMessage("Animation %s did not start", file.c_str());
    return nullptr;
  }
  return child->GetScriptObject();
}

// False means there is no drop animation and nothing was touched, so the drop is still the
// caller's to do. True means it was taken over here, even if the animation did not start.
bool StartScriptedDrop(TAnimation& boardAnimation, const TCheckerPtr& checker, TScriptCallbacks& callbacks,
                       TTaskList& tasks, std::function<void()> landed) {
  str path = DropAnimationPath(checker);
  if (path.empty()) return false;
  const TVec3& at = checker->GetTarget();
  if (TSpriteRef sprite = checker->GetSprite()) {
    sprite->SetVisible(false);
    sprite->SetPositionXYZ(at);
  }
  TScript* script = SpawnAnimation(boardAnimation, path, (int)at.x, (int)at.y);
  if (!script) {
    // Nothing would ever hand the checker back.
    if (landed) landed();
    return true;
  }
  auto* watch = new TCallbackWatch(path, "ToChecker", kDropCallbackTimeoutMs, landed);
  callbacks.Bind(script, "ToChecker", watch->GetCallback(landed));
  tasks.Add(watch);
  return true;
}
