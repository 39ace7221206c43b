// The program entry: the engine start with the game's main function.
#include "game/app/gamemain.h"
#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  SetGamePlatformFactories();
  str commandLine = BuildCommandLine(argc, argv);
  return RunEngine(nullptr, nullptr, commandLine.c_str(), SW_SHOWNORMAL, &GameMain, false);
}
