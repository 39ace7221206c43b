/*
 * Runs timed work for checkers on the registry's game clock and finds the lists that work goes
 * into. GetCheckerHooks is the switch: a game with hooks supplies its own task list and effect
 * table, while one without falls back to its sprite layer's list and starts no effects. The tasks
 * do their work in constructor and destructor or in Animate, so their lifetime in a task list is
 * what drives them.
 */
#include "game/match/checkertask.h"

#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "engine/base/log.h"
#include "engine/platform/assetmap.h"
#include "engine/script/scriptcode.h"
#include "engine/sound/sound.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/sprite/sprite.h"

TClock* CheckerGameClock() {
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetGameClock() : nullptr;
}

TAssetMap* CheckerAssets() {
  TGameInfo* info = GetGameInfo();
  return info ? &info->GetAssets() : nullptr;
}

bool CheckerClassicGameRunning() {
  TGameInfo* info = GetGameInfo();
  return info && info->IsClassicGame();
}

TCheckerGameHooks* GetCheckerHooks(TGame* game) { return dynamic_cast<TCheckerGameHooks*>(game); }

bool StartCheckerEffect(TGame* game, const str& key, const str& script, const TVec3& at, const TCheckerPtr& follow) {
  TCheckerGameHooks* hooks = GetCheckerHooks(game);
  TCheckerEffectTable* effects = hooks ? hooks->GetEffectTable() : nullptr;
  if (!effects) return false;
  // Only a missing table gives false; a script that fails to load is logged and its entry is still
  // stored.
  boost::shared_ptr<TLuaParticleSystem> effect(new TLuaParticleSystem());
  if (!effect->Load(script)) LogMessage("Failed to load %s", script.c_str());
  if (TAssetMap* assets = CheckerAssets())
    if (boost::shared_ptr<TScriptCode> code = TScriptCode::Get(script)) assets->Load(script, code);
  TCheckerEffect& entry = (*effects)[key];
  // Clearing the entry first drops an animation left under the same key, which the assignments
  // below would not touch.
  entry = TCheckerEffect();
  entry.particles = effect;
  entry.position = at;
  entry.checker = follow;
  return true;
}

void PlayCheckerSound(const str& path) {
  TAssetMap* assets = CheckerAssets();
  if (boost::shared_ptr<TSound> sound = assets ? assets->GetSound(path) : boost::shared_ptr<TSound>())
    sound->Play(false);
}

// Takes ownership of the task: with no list to hold it, the task is deleted here, so callers must
// not use the pointer afterwards.
void AddCheckerTask(TGame* game, TTask* task) {
  if (!task) return;
  TTaskList* list = nullptr;
  if (TCheckerGameHooks* hooks = GetCheckerHooks(game)) list = hooks->GetCheckerTaskList();
  if (!list && game) list = game->GetSprites().GetTaskList();
  if (list)
    list->Add(task);
  else
    delete task;
}

CheckerTask::CheckerTask(const TCheckerPtr& checker, TGame* game)
    : TTimedTask(CheckerGameClock()), mChecker(checker), mGame(game) {
  Schedule(50, true, true, false);
}

CheckerTask::~CheckerTask() { TRACE_AT("CheckerTask::~CheckerTask", __FILE__, __LINE__); }

TAnimatingTask::TAnimatingTask(int durationMs, const TCheckerPtr& checker, TGame* game) : CheckerTask(checker, game) {
  if (mGame) mGame->Animating(true);
  // Replaces the 50 ms schedule set by the base constructor.
  Schedule(durationMs, false, true, false);
}

TAnimatingTask::~TAnimatingTask() {
  if (!mGame) return;
  if (mGame->GetAnimatingCount() > 0) mGame->Animating(false);
  // A checker thrown off the board leaves the screen with its flight.
  if (mChecker && mGame->GetBoard().FindChecker(mChecker).x == -1 && mChecker->GetSprite())
    mGame->RemoveSprite(mChecker->GetSprite());
}

TCrossFadeTask::TCrossFadeTask(const boost::shared_ptr<TSprite>& overlay) : TTimedTask(CheckerGameClock()), mSprite(overlay) {
  mStart = GetClockTime();
}

bool TCrossFadeTask::Animate() {
  if (!mSprite) return false;
  if (!mSprite->mParent) {
    mSprite->mAlpha = 0.0f;
    return false;
  }
  // Alpha falls linearly with elapsed time: 0 ms gives 1.0, 400 ms gives 0.5 and 800 ms gives 0.0.
  int32_t t = GetClockTime() - mStart;
  if (t <= 800) {
    mSprite->mAlpha = 1.0f - (float)t * 0.00125f;
    return true;
  }
  mSprite->mParent->RemoveChild(mSprite);
  mSprite.reset();
  return false;
}

TCheckerPtr TRandomPool::TakeRandom() {
  if (mItems.empty()) return TCheckerPtr();
  int last = (int)mItems.size() - 1;
  int i = mGame ? mGame->RandomInt(0, last) : 0;
  if (i < 0 || i > last) i = 0;
  TCheckerPtr item = mItems[i];
  // Filling the gap with the last item avoids shifting but changes the order: taking index 1 from
  // A, B, C, D leaves A, D, C.
  mItems[i] = mItems[last];
  mItems.pop_back();
  return item;
}

TCheckerPtr TRandomPool::TakeFirst() {
  if (mItems.empty()) return TCheckerPtr();
  TCheckerPtr item = mItems.front();
  mItems.erase(mItems.begin());
  return item;
}
