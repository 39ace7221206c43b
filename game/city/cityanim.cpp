/*
 * Takes a played checker from the end of its flight to its landing and starts the match's effects.
 * PlayDropAnimation lets the behaviour drop the checker, then starts either a scripted drop, which
 * ends when the script calls ToChecker, or a plain drop motion; both lead to eStateLanded. Each of
 * these waits is paired with a TCallbackWatch, so that the match goes on if the call never comes.
 * Scripts reach the match through callbacks that TScriptCallbacks owns, and running effects are
 * kept in mEffects under text keys.
 */
#include "game/city/cityanim.h"

#include "engine/sprite/animation.h"
#include "engine/sprite/animfile.h"
#include "game/match/behavior.h"
#include "game/match/board.h"
#include "game/city/cityhelpers.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "engine/script/script.h"
#include "engine/script/scriptbind.h"
#include "engine/sprite/sprite.h"

str DropAnimationPath(const TCheckerPtr& checker) {
  TLuaTable* def = checker ? checker->GetDefinition() : nullptr;
  if (!def) return str();
  str anim = def->GetString("dropanim", str());
  // A name without ".xml" counts as no drop animation, so the checker takes the plain drop.
  if (anim.empty() || anim.find(".xml") == str::npos) return str();
  return str("metro/anim/") + TargetedName(anim, checker);
}

str TargetedName(const str& name, const TCheckerPtr& target) {
  str out = name;
  int at = out.find("%TARGET%");
  // The 8 is the length of "%TARGET%": for a colour named "red", "drop_%TARGET%.xml" becomes
  // "drop_red.xml". Without a target the name is returned unchanged.
  if (at != str::npos && target) out = out.substr(0, at) + target->GetColorName() + out.substr(at + 8);
  return out;
}

str EffectKey(const str& name, int timeMs, float x, float y) {
  // Name "fx", time 255 and point (10.7, 20) give "fxff10x20". The same script at the same time
  // and whole-pixel point gives the same key, and StartEffect then replaces the earlier effect.
  return str::Format("%s%x%dx%d", name.c_str(), (unsigned)timeMs, (int)x, (int)y);
}

void DropPlacedBonusLook(TBoard& board) {
  for (int y = 0; y < board.GetHeight(); ++y)
    for (int x = 0; x < board.GetWidth(); ++x) {
      if (!board.IsOccupied(x, y)) continue;
      TCheckerPtr c = board.GetChecker(x, y);
      if (c->GetPlaceState() != 1) continue;
      if (!c->IsKeep()) c->DropBonusLook();
      // The search ends at the first just-placed checker even when that one keeps its look; later
      // ones are not touched.
      return;
    }
}

namespace {
int gLiveCallbacks = 0;
}  // namespace

TScriptCallbacks::TCallback::TCallback() { ++gLiveCallbacks; }
TScriptCallbacks::TCallback::~TCallback() { --gLiveCallbacks; }
int TScriptCallbacks::GetLiveCount() { return gLiveCallbacks; }

void TScriptCallbacks::Bind(TScript* script, const char* name, std::function<void()> action) {
  if (!script) return;
  // The script is bound to the raw address of this object. Each one has its own heap allocation,
  // so adding more does not move it, but it must outlive the script's use of the function.
  mCallbacks.emplace_back(new TCallback);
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

TScript* SpawnAnimation(TAnimation& parent, const str& file, int x, int y, const str& entry, int* childId) {
  int id = parent.SpawnChild(file, entry, x, y, str(), str());
  // The id is stored before the child is checked, so the caller may receive a negative id together
  // with a null result.
  if (childId) *childId = id;
  TAnimation* child = id >= 0 ? parent.FindChild(id) : nullptr;
  if (!child) {
    LogMessage("Animation %s did not start", file.c_str());
    return nullptr;
  }
  // Without its pictures (no display, as in the match tool, or a missing
  // sheet) the description's script still runs: it is what calls the match
  // back, and the match must not wait for a call that never comes.
  if (!child->GetTexture() && file.find(".xml") != str::npos) {
    TAnimDescription description;
    str path = TScript::FindFile(file);
    if (!path.empty() && ReadAnimXmlFile(path, file, &description) && !description.mScript.empty()) {
      LogMessage("Animation %s has no pictures here; its script runs without them", file.c_str());
      child->LoadScript(description.mScript, entry);
    }
  }
  return child->GetScriptObject();
}

bool StartScriptedDrop(TAnimation& boardAnimation, const TCheckerPtr& checker, TScriptCallbacks& callbacks,
                       TTaskList& tasks, std::function<void()> landed) {
  str path = DropAnimationPath(checker);
  if (path.empty()) return false;
  const TVec3& at = checker->GetTarget();
  if (TSpriteRef sprite = checker->GetSprite()) {
    // The child animation shows the drop in the sprite's place. The sprite waits, hidden, on its
    // target until OnCheckerLanded makes it visible again.
    sprite->SetVisible(false);
    sprite->SetPositionXYZ(at);
  }
  TScript* script = SpawnAnimation(boardAnimation, path, (int)at.x, (int)at.y);
  if (!script) {
    // Nothing would ever hand the checker back.
    if (landed) landed();
    // True although nothing is playing: the checker has already been landed, and false would make
    // the caller start the plain drop as well.
    return true;
  }
  // The script is given the watch's wrapper instead of landed itself, so the watch knows whether
  // the call came and lands the checker only if it did not.
  auto* watch = new TCallbackWatch(path, "ToChecker", kDropCallbackTimeoutMs, landed);
  callbacks.Bind(script, "ToChecker", watch->GetCallback(landed));
  tasks.Add(watch);
  return true;
}

// The match's drop and effect services.

#include "game/match/checkertask.h"
#include "game/city/citymatch.h"
#include "game/city/cityeffects.h"
#include "game/registry/gameinfo.h"
#include "engine/sprite/luaparticlesystem.h"
#include "game/match/motion.h"

#include "host/win32/crt.h"

int TMetroGame::DropChecker(int column, const TCheckerPtr& checker, int extra) {
  // -1 means that nothing was dropped, for want of a checker or of a behaviour.
  if (!checker || !checker->GetBehavior()) return -1;
  return checker->GetBehavior()->Drop(column, checker, 0, extra);
}

void TMetroGame::AddDropAnimator(TCheckerMotion* flight) {
  // Without a checker in play, or without its sprite, the animator gets an empty carrier.
  TSpriteRef carrier = mCheckerInPlay ? mCheckerInPlay->GetSprite() : TSpriteRef();
  // A flight whose sprite never arrives (nothing moves it) drops all the
  // same after a while, once.
  auto play = [this] { PlayDropAnimation(); };
  auto* watch = new TCallbackWatch("the flight to the column", "its arrival", kDropCallbackTimeoutMs, play);
  watch->SetRoundFlag(GetRoundFlag());
  mTasks.Add(new TDropAnimator(flight, carrier, watch->GetCallback(play), GetAliveFlag()));
  mTasks.Add(watch);
}

void TMetroGame::PlayDropAnimation() {
  mMapActionStep = 0;
  SetState(eStateFalling);
  TCheckerPtr checker = mCheckerInPlay;
  if (!checker || !checker->GetBehavior()) {
    // Nothing to drop: the landing step finds no checker and goes on.
    SetState(eStateLanded);
    return;
  }
  // The row is used only for the log line below; both kinds of drop work from the checker itself.
  int row = checker->GetBehavior()->Drop(mPendingMove, checker, 0, 1);
  if (TSpriteRef sprite = checker->GetSprite()) {
    // Sideways speed left over from the flight would carry the checker out of its column as it
    // falls.
    sprite->mVelocity.x = 0;
    // The checker flew in above the board; once falling it goes back
    // between the building's back and front.
    mTasks.Add(new TDelayedSpriteAction(sprite, 100, 100));
  }
  bool scripted = mAnimations && StartScriptedDrop(*mAnimations, checker, mScriptCallbacks, mTasks,
                                                   [this] { OnCheckerLanded(); });
  // Reached without a board animation too, since scripted is then false.
  if (!scripted) {
    TDropMotion* motion = checker->StartDropMotion();
    LogMessage("Playing checker at (%d,%d), type %s", mPendingMove, row, checker->GetType().c_str());
    // A drop whose sprite never settles (nothing moves the sprites) lands
    // after a while all the same.
    TMetroGame* match = this;
    auto landed = [match] { match->SetState(eStateLanded); };
    auto* watch = new TCallbackWatch("the drop motion", "its arrival", kDropCallbackTimeoutMs, landed);
    std::function<void()> once = watch->GetCallback(landed);
    // The motion's end and the watch's timeout share one wrapped callback, so the landing state is
    // set by whichever comes first.
    mTasks.Add(new TDelayedStateChange(motion, [once](int) { once(); }, eStateLanded, boost::shared_ptr<TSprite>(),
                                       GetRoundFlag()));
    watch->SetRoundFlag(GetRoundFlag());
    mTasks.Add(watch);
    Schedule(50, false, true, false);
  }
  ShowRefilledSlot(mSelectedSlot);
}

void TMetroGame::OnCheckerLanded() {
  // Undoes the hiding done by StartScriptedDrop; the checker or its sprite may be gone by now, so
  // both are checked.
  if (mCheckerInPlay && mCheckerInPlay->GetSprite()) mCheckerInPlay->GetSprite()->SetVisible(true);
  SetState(eStateLanded);
}

void TMetroGame::DropPlacedBonusLook() { ::DropPlacedBonusLook(mBoard); }

void TMetroGame::ActivateChecker(int x, int y) {
  if (!mBoard.IsOccupied(x, y)) return;
  TVec2 p = mBoard.CellToScreen(x, y);
  StartEffect("fx/qrx_checkeractivate.lua", p.x, p.y, 0.0f);
}

TLuaParticleSystem* TMetroGame::StartEffect(const str& script, float x, float y, float z) {
  boost::shared_ptr<TLuaParticleSystem> effect(new TLuaParticleSystem());
  // A failed load is only logged: the entry is still stored and the caller still gets a non-null
  // pointer.
  if (!effect->Load(script)) LogMessage("Failed to load %s", script.c_str());
  str key = EffectKey(script, GetClockTime(), x, y);
  TCheckerEffect& entry = mEffects[key];
  // An entry already under this key is reset first, so none of its old fields carry over.
  entry = TCheckerEffect();
  entry.particles = effect;
  entry.position = TVec3{x, y, z};
  // The map entry keeps the effect alive, so the caller must not delete this pointer or use it
  // once the entry is gone.
  return effect.get();
}

void TMetroGame::PlayCheckerAnims(const str& list, const TCheckerPtr& target, const TCheckerPtr& definer) {
  if (!target || !definer || !definer->GetDefinition()) return;
  // The list comes from the definer's definition, while the colour name and the position come from
  // the target.
  std::unique_ptr<TLuaTable> effects(definer->GetDefinition()->GetTable(list.c_str()));
  if (!effects) return;
  // A sprite may still be moving, so its current position is preferred; the target point serves a
  // checker without a sprite.
  const TVec3 at = target->GetSprite() ? target->GetSprite()->mPosition : target->GetTarget();
  for (int i = 1;; ++i) {
    str value = effects->GetStringAt(i, str());
    // The list counts from 1 and ends at the first missing or empty entry: with 1, 2 and 4 filled,
    // only two effects start.
    if (value.empty()) break;
    str name = TargetedName(value, target);
    // The key only has to differ between effects: the C library's draw.
    str key = str::Format("anim%d", host::crt_rand());
    boost::shared_ptr<TLuaParticleSystem> effect(new TLuaParticleSystem());
    if (!effect->Load(name)) {
      LogMessage("Failed to load %s", name.c_str());
      // One effect that does not load is skipped and the rest of the list still plays.
      continue;
    }
    TCheckerEffect& entry = mEffects[key];
    entry = TCheckerEffect();
    entry.particles = effect;
    entry.position = at;
  }
}
