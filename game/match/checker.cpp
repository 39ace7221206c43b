/*
 * Builds checkers and runs their falling and idle effects. Checkers with a definition get their
 * sprite and flags through ReadDefinition. The idle animation and the embers of a fire live in the
 * game's effect table under keys made from the checker's address, which is how starting, stopping
 * and extinguishing find the same entries. Starting a drop or an idle animation calls
 * shared_from_this, so the checker must already be held by a shared pointer.
 */
#include "game/match/checker.h"

#include "engine/sprite/animation.h"
#include "game/match/behavior.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/sprite/luaparticlesystem.h"
#include "game/match/motion.h"
#include "engine/script/script.h"
#include "engine/sprite/sprite.h"

// Only the level fall is derived from the kind here; the fire and light flags keep their defaults,
// so kind Fire alone does not make IsFire true.
TChecker::TChecker(int color, int kind, bool fireproof)
    : mPlaceState(0),
      mColor(color),
      mLevelFall(kind == Level3 || kind == Level4),
      mFireproof(fireproof),
      mKind(kind) {}

TChecker::TChecker(int color, TLuaTable* definition, TGame* game)
    : mPlaceState(0), mColor(color), mLevelFall(false), mFireproof(false), mKind(Normal) {
  ReadDefinition(definition, game);
}

TChecker::TChecker(int color, const str& definitionName, TGame* game)
    : mPlaceState(0), mColor(color), mLevelFall(false), mFireproof(false), mKind(Normal) {
  // Without a game the table is null, which makes a plain checker.
  ReadDefinition(game ? game->GetCheckerTable(definitionName) : nullptr, game);
}

// The definition is a raw owned pointer and has to be deleted by hand; the other members release
// themselves.
TChecker::~TChecker() { DropDefinition(); }

void TChecker::SetTexture(const boost::shared_ptr<TTexture>& texture) {
  mTexture = texture;
  // A checker from the plain constructor has no sprite; the texture is then only remembered.
  if (mSprite) mSprite->SetTexture(texture);
}

void TChecker::SetOverlay(const boost::shared_ptr<TSprite>& overlay) { mOverlaySprite = overlay; }

str TChecker::GetColorName() const {
  switch (mColor) {
    case eBlack: return "black";
    case eRed: return "red";
    case eBlockColor: return mFireproof ? "rock" : "wood";
    default: return "none";
  }
}

TDropMotion* TChecker::StartDropMotion() {
  if (!mSprite) return nullptr;
  // Old forces go first, so that an earlier motion does not keep pulling at the sprite beside the
  // new one.
  mSprite->ClearForces();
  TDropMotion* motion = new TDropMotion(mSprite.get(), shared_from_this());
  if (IsSlowFall()) motion->mSpeed = TDropMotion::kSlowSpeed;
  motion->mLevel = mLevelFall;
  mSprite->AddForce(motion);
  return motion;
}

namespace {
// The address keeps the keys of living checkers apart; a checker at 0x1a2b gets "idle1a2b".
str IdleKey(const TChecker* checker) { return str::Format("idle%lx", (unsigned long)(uintptr_t)checker); }
}  // namespace

void TChecker::StartIdleAnimation(TGame* game) {
  if (mIdle.empty()) return;
  TCheckerGameHooks* hooks = GetCheckerHooks(game);
  TCheckerEffectTable* effects = hooks ? hooks->GetEffectTable() : nullptr;
  if (!effects) return;
  str key = IdleKey(this);
  TCheckerEffect& entry = (*effects)[key];
  entry.checker = shared_from_this();
  entry.animation.reset(new TAnimation);
  entry.animation->Load(str("metro/anim/") + mIdle, str(), str());
  entry.animation->RunScript("DoAnim", false);
  // Clearing the name makes a second call do nothing. It happens only after the effect table was
  // found, so a call without one can be repeated later.
  mIdle = str();
  // The embers follow the fire's sprite; their script is kept in the
  // asset map with the other effects.
  if (mType == str("fire")) StartCheckerEffect(game, key + "embers", "fx/qrx_fire_embers.lua", TVec3{}, shared_from_this());
}

void TChecker::StopIdleAnimation(TGame* game) {
  TCheckerGameHooks* hooks = GetCheckerHooks(game);
  TCheckerEffectTable* effects = hooks ? hooks->GetEffectTable() : nullptr;
  if (!effects) return;
  str key = IdleKey(this);
  // The idle entry is erased at once, while the embers entry stays in the table and is only marked
  // done.
  effects->erase(key);
  auto embers = effects->find(key + "embers");
  if (embers != effects->end() && embers->second.particles) embers->second.particles->SetDone();
}

void TChecker::ExtinguishFire(TGame* game) {
  TCheckerGameHooks* hooks = GetCheckerHooks(game);
  TCheckerEffectTable* effects = hooks ? hooks->GetEffectTable() : nullptr;
  if (!effects) return;
  str key = IdleKey(this);
  TCheckerEffect& entry = (*effects)[key];
  // A running idle animation is reused and loaded with the extinguishing one; a new object is made
  // only when the entry has none.
  if (!entry.animation) entry.animation.reset(new TAnimation);
  entry.animation->Load("metro/anim/fire-extinguish.xml", str(), str());
  entry.animation->RunScript("DoAnim", false);
  auto embers = effects->find(key + "embers");
  if (embers != effects->end() && embers->second.particles) embers->second.particles->SetDone();
}
