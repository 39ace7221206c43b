// The program entry: the engine start with the game's main function.
#include "gamemain.h"
#include "minivecdraw.h"
#include "mvec.h"
#include "platform.h"
#include "platformdisplay.h"
#include "platformsound.h"
#include "windowmanager.h"

int main(int argc, char** argv) {
  // The pieces in the platform's slots.
  TPlatformFactories factories;
  factories.sound = &CreatePlatformSoundManager;
  factories.display = &CreatePlatformDisplay;
  factories.windowManager = &CreatePlatformWindowManager;
  factories.windowScript = &CreatePlatformWindowScript;
  factories.fontRasteriser = &CreatePlatformFontRasteriser;
  factories.fontCache = &CreatePlatformFontCache;
  SetPlatformFactories(factories);

  str commandLine = BuildCommandLine(argc, argv);
  return RunEngine(nullptr, nullptr, commandLine.c_str(), SW_SHOWNORMAL, &GameMain, false);
}
