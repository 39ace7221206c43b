// The engine's sound manager in the platform's sound slot.
#pragma once

#include "engine/platform/platformslots.h"

class TSoundManager;

// A new sound manager for the platform's factory; it also becomes the sound
// code's host (window, screen-saver flag, file opening through the platform).
TPlatformSound* CreatePlatformSoundManager();
// The manager behind the platform's slot, or null.
TSoundManager* GetPlatformSoundManager();
