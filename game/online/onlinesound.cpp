/*
 * Plays an asset by its path; without a registry or that sound it stays silent.
 */
#include "onlinesound.h"

#include "engine/sound/sound.h"
#include "game/registry/gameinfo.h"

void PlayOnlineSound(const char* path) {
  TGameInfo* info = GetGameInfo();
  if (!info) return;
  if (boost::shared_ptr<TSound> s = info->GetAssets().GetSound(path)) s->Play(false);
}
