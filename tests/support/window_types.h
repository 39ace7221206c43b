// Fixtures that build screens without the game's main function register the
// window types they need under the names the program gives them.
#pragma once

#include "engine/window/windowmanager.h"

inline void RegisterWindowTypeForTest(const char* name, TClassId create) {
  if (TWindowManager* wm = TWindowManager::Get()) wm->RegisterWindowType(str(name), create);
}
