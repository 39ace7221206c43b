// The registry as the program makes it, for every fixture that makes one:
// game/app's parts (game types, online clients, script functions) are
// installed before it.
#pragma once

#include "game/app/gameparts.h"
#include "game/registry/gameinfo.h"

namespace skvtest {

inline TGameInfo* NewGameInfo() {
  InstallGameInfoParts();
  return new TGameInfo();
}

}  // namespace skvtest
