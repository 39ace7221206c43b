// The online clients' notices (chat, a player coming or going) play from
// the registry's assets.
#pragma once

void PlayOnlineSound(const char* path);
