/*
 * Applies the fire, water, heavy and light checker rules to the board and drives the animations
 * that show them. The rule functions change cells at once and ask a TCityFxHost for sounds,
 * effects, state changes and delays; TMatchFxHost passes those requests on to TMetroGame. The
 * burn, storm and drill animations hand control back through script callbacks, each paired with a
 * queued TCallbackWatch, so the match still moves on when a script does not start. A host lasts
 * one step, so delayed lambdas hold the match pointer and build a new host when they need one.
 */
#include "game/city/cityeffects.h"

#include "game/match/behavior.h"
#include "game/match/board.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "engine/base/log.h"
#include "game/match/motion.h"
#include "engine/script/script.h"
#include "engine/sprite/sprite.h"

namespace {

TVec3 ScreenPoint(TBoard& board, int x, int y) {
  TVec2 p = board.CellToScreen(x, y);
  return TVec3{p.x, p.y, 0.0f};
}

void CountDestroyed(TGame* game, int color) {
  if (TCheckerGameHooks* hooks = GetCheckerHooks(game)) hooks->CountDestroyedChecker(color);
}

void PutOut(TGame* game, const TCheckerPtr& fire) {
  // No cell is written here, so callers can put a fire out in the middle of a board scan without
  // disturbing it.
  fire->ExtinguishFire(game);
  fire->Redefine("NormalChecker", game);
}

}  // namespace

str BurnAnimationFile(int side) {
  str name = "metro/anim/fire-%TARGET%-consume.xml";
  // Side 1 gives "metro/anim/fire-red-consume.xml"; every other value gives the black file.
  name.Replace("%TARGET%", side == 1 ? "red" : "black");
  return name;
}

bool FireTest(TCityFxHost& host, bool& fireFlag) {
  // Once a pass has found fires, later calls do nothing until the flag is cleared elsewhere.
  if (fireFlag) return false;
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  int w = board.GetWidth(), h = board.GetHeight();
  int side = game->GetCurrentSide();
  bool found = false;
  // Bottom row first, so that a fire moves one cell per pass. A fire going from row 3 to row 4
  // lands in a row already scanned; scanning downwards would meet it again and carry it on.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      TCheckerPtr fire = board.GetChecker(x, y);
      if (!fire || !fire->IsFire() || fire->GetColor() != side || fire->GetPlaceState() == 1) continue;
      found = true;
      // An empty pointer here means either an empty cell or no row below, which is why the next
      // test checks y + 1 < h itself.
      TCheckerPtr below = y + 1 < h ? board.GetChecker(x, y + 1) : TCheckerPtr();
      bool burns = y + 1 < h && !board.IsBlocked(x, y + 1) && !board.IsBlockedCell(x, y) &&
                   (!below || !below->IsFireproof());
      // A fire that goes out still counts as found, so the result can be true with nothing burnt.
      if (!burns) {
        PutOut(game, fire);
        continue;
      }
      // The local pointers keep both checkers alive while the cells change: the fire is briefly in
      // no cell, and the eaten checker's sprite and target are still needed below.
      board.PlaceChecker(x, y, TCheckerPtr(), true, TBoard::kPlaceKeep);
      board.PlaceChecker(x, y + 1, fire, false, TBoard::kPlaceMoved);
      if (!below) continue;  // it only falls a cell
      TVec3 at = ScreenPoint(board, x, y + 1);
      game->AwardSpecialCheckerBonus("fire", TVec2{at.x, at.y});
      host.AddFlyingSprite(side, below->GetSprite());
      // Only the local player's fires count, and only when they eat the other colour.
      if (side == game->GetPlayerId() && below->GetColor() != side) CountDestroyed(game, below->GetColor());
      host.PlayFxSound("audio/metro/sfx_flame_burns.ogg?group=1000");
      // Raised once per eaten checker. StartBurnAnimation must give each one back, or the
      // animating count stays up.
      game->Animating(true);
      if (fire->GetSprite()) fire->GetSprite()->SetVisible(false);
      host.StartBurnAnimation(BurnAnimationFile(side), below->GetTarget(), fire);
    }
  }
  // A pass without fires leaves the flag clear, so a later call scans again.
  fireFlag = found;
  return found;
}

bool StormNeeded(TCityFxHost& host, const TCheckerPtr& water) {
  TBoard& board = host.GetFxGame()->GetBoard();
  TBoardCell c = board.FindChecker(water);
  // With 8 rows, a water checker in row 6 passes (7 < 8) and one in row 7 does not. The x test
  // rejects a checker that is not on the board.
  return c.x >= 0 && c.y + 1 < board.GetHeight();
}

int PutOutFires(TCityFxHost& host, const TCheckerPtr& water) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  TBoardCell c = board.FindChecker(water);
  if (c.x < 0) return 0;
  int count = 0;
  for (int y = c.y + 1; y < board.GetHeight(); ++y) {
    TCheckerPtr fire = board.GetChecker(c.x, y);
    // Other checkers and gaps do not shield a fire; the scan goes on to the bottom row.
    if (!fire || !fire->IsFire()) continue;
    // The hiss plays for the first fire only, however many go out.
    if (count++ == 0) host.PlayFxSound("audio/metro/sfx_fire_ext_hiss.ogg?group=1000");
    PutOut(game, fire);
    TVec3 at = ScreenPoint(board, c.x, y);
    game->AwardSpecialCheckerBonus("water", TVec2{at.x, at.y});
    // The checker's address keeps the key unique while it lives.
    host.StartFxEffect("fx/qrx_fireextinguished_steam.lua", fire->GetTarget(),
                       str::Format("steam%x", (unsigned)(uintptr_t)fire.get()));
  }
  return count;
}

void HeavyTest(TCityFxHost& host) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  TCheckerPtr heavy = host.GetCheckerInPlay();
  // No checker in play and a checker off the board both become x = -1 and share the exit below.
  TBoardCell c = heavy ? board.FindChecker(heavy) : TBoardCell{-1, -1};
  LogMessage("eStateHeavyTest %d", game->GetClockTime());
  if (c.x < 0) {
    // Nothing to sink: the sequence ends as at the bottom.
    host.SetFxState(kFxStateCollapseTest);
    return;
  }
  int x = c.x, y = c.y, h = board.GetHeight();
  // The checker cannot leave its cell: bottom row, blocked cell below, or its own cell blocked.
  if (y + 1 >= h || board.IsBlocked(x, y + 1) || board.IsBlockedCell(x, y)) {
    heavy->ResetLayer();
    host.SetFxState(kFxStateCollapseTest);
    return;
  }
  // The heavy checker leaves its cell before the search. With it in row 2, a level checker in row
  // 3 and an ordinary one in row 4, the loop passes row 3 and lands in row 4.
  board.PlaceChecker(x, y, TCheckerPtr(), true, TBoard::kPlaceKeep);
  for (int yy = y + 1; yy < h; ++yy) {
    // The first empty cell ends this step. The state set after the drop is the heavy test again,
    // so the checker sinks on from its new cell.
    if (!board.IsOccupied(x, yy)) {
      if (heavy->GetBehavior())
        heavy->GetBehavior()->Drop(x, heavy, yy, TBoard::kPlaceMoved);
      else
        board.PlaceChecker(x, yy, heavy, false, TBoard::kPlaceMoved);
      host.SetFxState(kFxStateFalling);
      host.StateAfterDrop(heavy->StartDropMotion(), kFxStateHeavyTest);
      return;
    }
    TCheckerPtr p = board.GetChecker(x, yy);
    TVec3 at = ScreenPoint(board, x, yy);
    game->AwardSpecialCheckerBonus("heavy", TVec2{at.x, at.y});
    // A level checker is passed, not crushed, provided the cell under it is not blocked. Its
    // sprite is pushed 30 units sideways and its board cell stays as it is.
    if (p->IsLevelFall() && !board.IsBlocked(x, yy + 1)) {
      if (p->GetSprite()) p->GetSprite()->mPosition.x += 30.0f;
      LogMessage("The heavy checker passes the level checker at %d,%d", x, yy);
      host.PlayFxSound("audio/metro/sfx_heavy_pass.ogg?group=1000");
      continue;
    }
    host.StartFxEffect("fx/qrx_heavydrops_dustcloud.lua", p->GetTarget(), str());
    // A checker without a behaviour of its own gets the base landing rule from a temporary object.
    if (p->GetBehavior()) {
      p->GetBehavior()->Land(p, heavy, true);
    } else {
      TCheckerBehavior plain(game);
      plain.Land(p, heavy, true);
    }
    // Written after Land, so the heavy checker is what ends up in the crushed checker's cell.
    board.PlaceChecker(x, yy, heavy, false, TBoard::kPlaceKeep);
    host.SetFxState(kFxStateLanded);
    heavy->StartDropMotion();
    host.PlayCheckerSoundKey("sound");
    TLuaTable* def = heavy->GetDefinition();
    // The wait before the next step is the definition's "delay1" in milliseconds, or 0 without a
    // definition.
    host.ScheduleFxStep(def ? (int)def->GetNumber("delay1", 0.0) : 0);
    return;
  }
  // Only level checkers down to a hole's edge: it stays where it was.
  board.PlaceChecker(x, y, heavy, false, TBoard::kPlaceKeep);
  heavy->ResetLayer();
  host.SetFxState(kFxStateCollapseTest);
}

bool LiftHelium(TCityFxHost& host) {
  TGame* game = host.GetFxGame();
  TBoard& board = game->GetBoard();
  int w = board.GetWidth(), h = board.GetHeight();
  if (h < 2) return false;
  bool rose = false;
  // Top row first, so a light checker climbs at most one cell per pass: going from row 3 to row 2
  // puts it in a row already handled.
  for (int r = 1; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      // Light checkers rise only by passing another checker; an empty cell above does not lift
      // them.
      if (board.IsBlocked(x, r - 1) || !board.IsOccupied(x, r) || !board.IsOccupied(x, r - 1)) continue;
      TCheckerPtr light = board.GetChecker(x, r), upper = board.GetChecker(x, r - 1);
      // Two light checkers never pass each other, which would otherwise repeat on every pass.
      if (!light->IsLight() || upper->IsLight() || upper->IsLevelFall()) continue;
      if (upper->GetBehavior()) {
        upper->GetBehavior()->Land(upper, light, false);
      } else {
        TCheckerBehavior plain(game);
        plain.Land(upper, light, false);
      }
      board.PlaceChecker(x, r - 1, light, false, TBoard::kPlaceMoved);
      TVec2 at = board.CellToScreen(x, r);
      game->AwardSpecialCheckerBonus("helium", at);
      rose = true;
    }
  }
  return rose;
}

// The match's side of the effects.

#include "engine/script/scriptbind.h"
#include "engine/sprite/animation.h"
#include "game/city/cityanim.h"
#include "game/city/cityhelpers.h"
#include "game/city/citymatch.h"
#include "engine/sprite/luaparticlesystem.h"
#include "game/city/mapactions.h"


TGame* TMatchFxHost::GetFxGame() { return mMatch; }
TCheckerPtr TMatchFxHost::GetCheckerInPlay() { return mMatch->mCheckerInPlay; }
void TMatchFxHost::SetFxState(int state) { mMatch->SetState(state); }
void TMatchFxHost::ScheduleFxStep(int ms) { mMatch->Schedule(ms < 0 ? 0 : ms, false, true, false); }

void TMatchFxHost::ReleaseAnimating() {
  // A script callback may arrive after the count has already reached 0; the test keeps it from
  // going negative.
  if (mMatch->GetAnimatingCount() > 0) mMatch->Animating(false);
}

void TMatchFxHost::StateAfterDrop(TDropMotion* motion, int state) {
  TMetroGame* match = mMatch;
  // The lambda holds the match, since this host is gone by the time the motion arrives.
  match->mTasks.Add(new TDelayedStateChange(motion, [match](int s) { match->SetState(s); }, state,
                                            boost::shared_ptr<TSprite>(), match->GetRoundFlag()));
}

void TMatchFxHost::AddFlyingSprite(int side, const boost::shared_ptr<TSprite>& sprite) {
  // The side is an array index, so anything but 0 or 1 is dropped along with a null sprite.
  if (sprite && (side == 0 || side == 1)) mMatch->mFlyingSprites[side].push_back(sprite);
}

void TMatchFxHost::PlayFxSound(const str& path) { mMatch->PlaySoundOnce(path); }

void TMatchFxHost::PlayCheckerSoundKey(const str& key) { mMatch->PlayCheckerSoundKey(key); }

bool TMatchFxHost::StartFxEffect(const str& script, const TVec3& at, const str& key) {
  TLuaParticleSystem* effect = mMatch->StartEffect(script, at.x, at.y, at.z);
  if (!effect || key.empty()) return effect != nullptr;
  // Give the entry the caller's key.
  for (auto it = mMatch->mEffects.begin(); it != mMatch->mEffects.end(); ++it)
    if (it->second.particles.get() == effect) {
      // The entry is copied before erase because erasing invalidates the iterator, which is also
      // why the loop breaks straight after. An older effect under the same key is replaced.
      TCheckerEffect entry = it->second;
      mMatch->mEffects.erase(it);
      mMatch->mEffects[key] = entry;
      break;
    }
  return true;
}

void TMatchFxHost::PlayCheckerAnims(const str& list, const TCheckerPtr& target, const TCheckerPtr& definer) {
  mMatch->PlayCheckerAnims(list, target, definer);
}

void TMatchFxHost::StartBurnAnimation(const str& file, const TVec3& at, const TCheckerPtr& fire) {
  TMetroGame* match = mMatch;
  auto release = [match] {
    TMatchFxHost host(match);
    host.ReleaseAnimating();
  };
  TScript* script = match->mAnimations ? SpawnAnimation(*match->mAnimations, file, (int)at.x, (int)at.y) : nullptr;
  // Queued even when no script starts, so the count raised in FireTest is still released. The
  // fallback also shows the fire again, as no script will call Enable for it.
  auto* watch = new TCallbackWatch(file, "ReleaseFire", kEffectCallbackTimeoutMs, [fire, release] {
    release();
    if (fire && fire->GetSprite()) fire->GetSprite()->SetVisible(true);
  });
  if (script) {
    TScriptCallbacks& callbacks = match->mScriptCallbacks;
    callbacks.Bind(script, "ReleaseFire", watch->GetCallback(release));
    // A weak pointer, so the script's binding does not keep a removed checker alive.
    boost::weak_ptr<TChecker> weak = fire;
    callbacks.BindBool(script, "Enable", [weak](bool on) {
      if (TCheckerPtr f = weak.lock())
        if (f->GetSprite()) f->GetSprite()->SetVisible(on);
    });
  }
  watch->SetRoundFlag(match->GetRoundFlag());
  match->mTasks.Add(watch);
}

void TMatchFxHost::StartStorm(const TCheckerPtr& water) {
  TMetroGame* match = mMatch;
  const char* file = "metro/fx/rainchecker.lua";
  auto stop = [match] {
    // These keys must match the ones given to StartCloud and StartRain below, or the weather
    // outlives the storm.
    for (const char* key : {"1rain", "2cloud"}) match->mEffects.erase(key);
    match->SetState(TMetroGame::eStateActiveAnims);
    if (!match->mPaused) match->Schedule(0, false, false, false);
  };
  // The storm's script calls the match from its first line: it is loaded
  // first, bound, and only then started.
  TAnimation* storm = nullptr;
  if (match->mAnimations) {
    int id = match->mAnimations->SpawnChild(str(file), str(), 0, 0, str(), str());
    storm = id >= 0 ? match->mAnimations->FindChild(id) : nullptr;
    if (!storm) LogMessage("Animation %s did not start", file);
  }
  TScript* script = storm ? storm->GetScriptObject() : nullptr;
  // The same stop serves as callback and as fallback: without a script the match still leaves the
  // storm state.
  auto* watch = new TCallbackWatch(file, "StopStorm", kEffectCallbackTimeoutMs, stop);
  if (script) {
    TScriptCallbacks& callbacks = match->mScriptCallbacks;
    callbacks.Bind(script, "StopStorm", watch->GetCallback(stop));
    boost::weak_ptr<TChecker> weak = water;
    auto weather = [match, weak](const char* effect, const char* key) {
      // If the water checker has gone by now, the weather call does nothing.
      if (TCheckerPtr w = weak.lock()) {
        TMatchFxHost host(match);
        host.StartFxEffect(effect, w->GetTarget(), key);
      }
    };
    callbacks.Bind(script, "StartCloud", [weather] { weather("fx/qrx_waterchecker_cloud.lua", "2cloud"); });
    callbacks.Bind(script, "StartRain", [weather] { weather("fx/qrx_waterchecker_rain.lua", "1rain"); });
    callbacks.Bind(script, "PutOutFires", [match, weak] {
      if (TCheckerPtr w = weak.lock()) {
        TMatchFxHost host(match);
        PutOutFires(host, w);
      }
    });
    storm->LoadScript(str(), str("Start"));
  }
  watch->SetRoundFlag(match->GetRoundFlag());
  match->mTasks.Add(watch);
}

void TMatchFxHost::StartDrillAnimation(const str& file, const TVec3& at) {
  TMetroGame* match = mMatch;
  auto restore = [match] {
    TMatchFxHost host(match);
    RestoreDrill(host, match->mDrillActive);
  };
  auto toState2 = [match] {
    TMatchFxHost host(match);
    ToAnimState2(host);
  };
  TScript* script = match->mAnimations ? SpawnAnimation(*match->mAnimations, file, (int)at.x, (int)at.y) : nullptr;
  // Only RestoreDrill is watched. The fallback checks the state first, so a match that has already
  // left the drop animation does not get the removal step.
  auto* watch = new TCallbackWatch(file, "RestoreDrill", kEffectCallbackTimeoutMs, [match, restore] {
    // The drill never bored on: do its removal step first when it was due.
    if (match->GetMatchState() == TMetroGame::eStateDropAnimation) restore();
  });
  if (script) {
    TScriptCallbacks& callbacks = match->mScriptCallbacks;
    callbacks.Bind(script, "ToAnimState2", toState2);
    callbacks.Bind(script, "RestoreDrill", watch->GetCallback(restore));
  }
  watch->SetRoundFlag(match->GetRoundFlag());
  match->mTasks.Add(watch);
}

void TMatchFxHost::StartStoneResponse(const TVec3& at, float upX, float upY) {
  LogMessage("Stone response at %d,%d", (int)at.x, (int)at.y);
  TLuaParticleSystem* effect = mMatch->StartEffect("fx/qrx_stone_response.lua", at.x, at.y, at.z);
  // The direction is passed as script globals, so an effect without a script just plays without
  // it.
  if (effect && effect->mScript) {
    effect->mScript->SetGlobalNumber("kUpX", upX);
    effect->mScript->SetGlobalNumber("kUpY", upY);
  }
}

// The checker script lives and dies with the match, so its functions hold
// the match itself.
void TMetroGame::BindCheckerScriptFunctions() {
  if (!mCheckerScript) return;
  lua_State* L = mCheckerScript->GetState();
  // The lambdas borrow the local L by reference, so they are valid only during these calls.
  LuaSetGlobalClosure(L, "RemovePiece", [&] { LuaBindMethod(L, this, &TMetroGame::ScriptRemovePiece); });
  LuaSetGlobalClosure(L, "FlipColorAt", [&] { LuaBindMethod(L, this, &TMetroGame::ScriptFlipColorAt); });
  LuaSetGlobalClosure(L, "SwapCheckers", [&] { LuaBindMethod(L, this, &TMetroGame::ScriptSwapCheckers); });
}

void TMetroGame::ScriptRemovePiece(int x, int y) {
  TMatchFxHost host(this);
  RemovePiece(host, x, y);
}

void TMetroGame::ScriptFlipColorAt(int x, int y) {
  TMatchFxHost host(this);
  FlipColorAt(host, x, y);
}

void TMetroGame::ScriptSwapCheckers(int x1, int y1, int x2, int y2) {
  TMatchFxHost host(this);
  SwapCheckers(host, x1, y1, x2, y2);
}

void TMetroGame::ScriptSetChildOffset(int id, float x, float y) {
  if (mAnimations) mAnimations->SetChildOffset(id, x, y);
}

bool TMetroGame::StartGhostPhase(const TCheckerPtr& ghost, const str& animation, const TVec2& from, const TVec2& to) {
  // False means no animation is running and nothing was bound, so the caller must not wait for
  // one.
  if (!mAnimations || !ghost) return false;
  int id = -1;
  TScript* script = SpawnAnimation(*mAnimations, animation, (int)from.x, (int)from.y, "DoAnim", &id);
  if (!script) return false;
  LogMessage("Ghost phase: %s from %d,%d to %d,%d", animation.c_str(), (int)from.x, (int)from.y, (int)to.x, (int)to.y);
  // The child's id and the slide's two ends, as whole pixels.
  script->SetGlobalNumber("id", id);
  script->SetGlobalNumber("xSrcPosition", (int)from.x);
  script->SetGlobalNumber("ySrcPosition", (int)from.y);
  script->SetGlobalNumber("xDstPosition", (int)to.x);
  script->SetGlobalNumber("yDstPosition", (int)to.y);
  lua_State* L = script->GetState();
  LuaSetGlobalClosure(L, "SetChildOffset", [&] { LuaBindMethod(L, this, &TMetroGame::ScriptSetChildOffset); });
  boost::weak_ptr<TChecker> weak = ghost;
  mScriptCallbacks.BindBool(script, "Enable", [weak](bool on) {
    if (TCheckerPtr g = weak.lock())
      if (g->GetSprite()) g->GetSprite()->SetVisible(on);
  });
  return true;
}

bool TMetroGame::FireTest() {
  TMatchFxHost host(this);
  // The leading :: is needed because the member of the same name hides the free function. The flag
  // goes by reference and is updated in the match.
  return ::FireTest(host, mFireFlag);
}

bool TMetroGame::LiftHelium() {
  TMatchFxHost host(this);
  return ::LiftHelium(host);
}

void TMetroGame::HeavyTest() {
  TMatchFxHost host(this);
  ::HeavyTest(host);
}
