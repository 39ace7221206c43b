// The match screen as the program opens it, for the GL tests of the city
// match: the board window type, the city screen's windows, the registry and a
// "game screen" modal whose script only waits for messages.
#pragma once

#include "engine/window/windowmanager.h"
#include "game/city/citymatch.h"
#include "game/city/statuswindow.h"
#include "game/match/boardwindow.h"
#include "game/registry/profilemanager.h"
#include "game/registry/gameinfo.h"
#include "game/screens/decorwindows.h"
#include "support/gameinfo_parts.h"
#include "game/city/city_windows.h"

inline const char kScreenPlayer[] = "Ada";

// The registry, ready for a match to be adopted; null when the screen's
// scripts do not run.
inline TGameInfo* OpenGameScreen() {
  TWindowManager* wm = TWindowManager::Get();
  if (!wm) return nullptr;
  wm->RegisterWindowType("BoardWindow", GetBoardWindowFactory());
  RegisterCityScreenWindows();
  // The program asks for a player before any match; the players are kept
  // in this test's own data folder.
  TProfileManager::Create();
  TProfileManager::Get()->CreateNewUser(str(kScreenPlayer));
  TGameInfo* info = skvtest::NewGameInfo();
  info->SetAssetsLoaded(true);
  TModalWindow* screen = new TModalWindow();
  screen->SetName("game screen");
  wm->PushModal(screen);
  // Defined by the program's main script before any match starts.
  if (!wm->RunScriptString(screen, "kMetroSidebarWidth = 180") ||
      !wm->RunScriptString(screen, "return function() while true do WaitForMessage() end end")) {
    delete info;
    return nullptr;
  }
  return info;
}

// A single-player match of a city's lot, handed to the game screen.
inline TMetroGame* AdoptLot(TGameInfo* info, int city, int lot) {
  TMetroGame* m = new TMetroGame();
  m->SetGameDescription(str::Format("%d,%d", city, lot));
  info->AdoptGame(m, "single");
  return m;
}
