#include "city.h"

#include <algorithm>
#include <cstdio>

#include "game/city/citymatch.h"
#include "engine/base/cipher.h"
#include "game/registry/gameinfo.h"
#include "host/win32/crt.h"
#include "engine/base/log.h"
#include "match.h"
#include "game/city/cityhelpers.h"
#include "game/registry/metrospec.h"
#include "game/city/cityplayer.h"
#include "game/match/player.h"
#include "game/city/streetsmart.h"
#include "engine/base/task.h"
#include "engine/window/window.h"
#include "engine/window/windowmanager.h"

namespace {

TMetroSpec* gCampaign = nullptr;

// Small steps: the match's states wait 12 to 16 ms between steps.
constexpr int kCityStepMs = 4;
// The board window's sprite physics runs in fixed steps of 14 ms.
constexpr int kPhysicsMs = 14;
// A match that has not ended after this much game time, or whose turn has
// not passed for this long, has hung.
constexpr int32_t kMatchTimeLimit = 2 * 60 * 60 * 1000;
constexpr int32_t kTurnTimeLimit = 3 * 60 * 1000;
constexpr int kHandPlayerSkill = 4;

TCityPlayer* CityPlayer(TMetroGame* match, int side) { return dynamic_cast<TCityPlayer*>(match->GetPlayer(side)); }

// Runs the searcher on this thread from now on, from its own seed: its
// tables (the diagonals it leaves out) are drawn again from that seed.
void TakeOverSearcher(TCityPlayer* player, unsigned seed) {
  if (!player || !player->GetAI()) return;
  TStreetSmart& ai = *player->GetAI();
  ai.Stop();
  ai.SeedRandom(seed);
  ai.RequestNewGame();
  ai.ServeRequests();
}

// One step of everything the program would run: the searchers, the
// registry's and the main task lists, the sprites.
void Step(TMetroGame* match, int* physicsMs) {
  // The player reads a tip or a lot's introduction and closes it.
  TWindowManager* windows = MatchWindows();
  for (TModalWindow* top = windows->GetTopModal(); top && top != windows->GetRoot() &&
                                                   top->GetName().find("metro/help") == 0;
       top = windows->GetTopModal())
    windows->PopModal(top);
  for (int side = 0; side < 2; ++side)
    if (TCityPlayer* p = CityPlayer(match, side))
      if (p->GetAI()) p->GetAI()->ServeRequests();
  AdvanceMatchClock(kCityStepMs);
  MatchRegistry()->RunTasks();
  MatchWindows()->GetMainTaskList()->Run(kPassUpdate);
  for (*physicsMs += kCityStepMs; *physicsMs >= kPhysicsMs; *physicsMs -= kPhysicsMs)
    match->GetSprites().Update(kPhysicsMs * 0.001f);
}

// The set-up dealt from a generator seeded by a fresh GUID: seeded here,
// the pools and hands are filled and dealt again.
void DealSeeded(TMetroGame* match, unsigned seed) {
  match->GetRandom().Seed(seed);
  match->RedealHands();
}

TWindow* NewPlainWindow() {
  TWindow* w = new TWindow();
  MatchWindows()->GetRoot()->AddChild(w, false);
  return w;
}

void DeleteWindow(TWindow* w) {
  if (w->GetParent()) w->GetParent()->RemoveChild(w);
  MatchWindows()->DeleteWindow(w);
}

}  // namespace

int CityCallbackTimeouts() { return TCallbackWatch::GetExpiredCount(); }

bool StartCityMatches(std::string* error) {
  gCampaign = new TMetroSpec();
  std::string path = MatchPackDir() + "/metro/metrospec.xml";
  if (!gCampaign->Load(str(path.c_str()), GetCipherKeyText()) || CityCount() < 1) {
    *error = "no city campaign in " + path;
    delete gCampaign;
    gCampaign = nullptr;
    return false;
  }
  TMetroGame::SetCampaign(gCampaign);
  MatchRegistry()->SetAssetsLoaded(true);
  // Defined by the program's main script before any match starts.
  TMetroGame::RunMatchScript("kMetroSidebarWidth = 180");
  // What the main script gives the match's screens: here there is no
  // screen, so no name to size, no box to wait for and no time to pause.
  TMetroGame::RunMatchScript("function GetNameSize(name) return 14 end "
                             "function DoModal(name) end "
                             "function Pause(ms) end");
  return true;
}

void StopCityMatches() {
  TMetroGame::SetCampaign(nullptr);
  delete gCampaign;
  gCampaign = nullptr;
}

int CityCount() { return gCampaign ? gCampaign->PlayableCities() : 0; }

int CityLotCount(int city) { return gCampaign ? gCampaign->LotCount(city) : 0; }

TCityGame PlayCityGame(int city, int lot, unsigned seed, int index) {
  TCityGame result;
  result.city = city;
  result.lot = lot;
  unsigned gameSeed = seed * 7919u + unsigned(city * 16 + lot) * 104729u + unsigned(index) * 15485863u + 1u;
  host::crt_srand(gameSeed);

  TMetroGame* match = new TMetroGame();
  match->SetGameDescription(str::Format("%d,%d", city, lot));
  match->Init(str("single"));
  TWindow* gameWindow = NewPlainWindow();
  TWindow* sideBar = NewPlainWindow();
  match->SetGameWindow(gameWindow);
  match->SetStatusWindow(sideBar);

  int physicsMs = 0;
  int32_t start = MatchClockNow();
  // The first step sets the match up from the campaign; then side 0, the
  // player's side, gets a city player of the lot's strength, its search
  // no deeper than kHandPlayerSkill (a player is no deep searcher, and the
  // last lots would take minutes a game).
  while (match->GetMatchState() == TMetroGame::eStateLoading && MatchClockNow() - start < 5000)
    Step(match, &physicsMs);
  TCityPlayer* hand = new TCityPlayer(match->GetAiThreshold(), match->GetAiDiagonals());
  match->SetPlayer(0, hand);
  hand->SetGame(match);
  hand->SetSkill(std::min(match->GetAiSkill(), kHandPlayerSkill), match->GetAi4Weight());
  TakeOverSearcher(hand, gameSeed + 31u);
  TakeOverSearcher(CityPlayer(match, 1), gameSeed + 62u);
  DealSeeded(match, gameSeed);

  int side = match->GetCurrentSide();
  int32_t turnStart = MatchClockNow();
  bool hung = false;
  while (!match->IsBusy()) {
    Step(match, &physicsMs);
    int32_t now = MatchClockNow();
    if (match->GetCurrentSide() != side) {
      side = match->GetCurrentSide();
      ++result.turns;
      turnStart = now;
    }
    if (now - start > kMatchTimeLimit || now - turnStart > kTurnTimeLimit) {
      hung = true;
      LogMessage("skvmatch: city %d lot %d hung in state %d", city, lot, match->GetMatchState());
      std::fprintf(stderr, "skvmatch: city %d lot %d hung in state %d after %d turns\n", city, lot,
                   match->GetMatchState(), result.turns);
      break;
    }
  }
  result.finished = !hung;
  result.winner = hung ? -1 : match->GetWinner();
  result.scores[0] = match->GetSideScore(0);
  result.scores[1] = match->GetSideScore(1);
  result.gameMs = MatchClockNow() - start;
  delete match;
  DeleteWindow(gameWindow);
  DeleteWindow(sideBar);
  // Tasks of the finished match end at their next step.
  AdvanceMatchClock(kCityStepMs);
  MatchRegistry()->RunTasks();
  MatchWindows()->GetMainTaskList()->Run(kPassUpdate);
  return result;
}

std::string FormatCityGame(int index, const TCityGame& game) {
  std::string line = "game " + std::to_string(index + 1) + ": city=" + std::to_string(game.city) +
                     " lot=" + std::to_string(game.lot) + " ";
  if (!game.finished)
    line += "hung";
  else
    line += game.winner == 1 ? "red" : game.winner == 0 ? "black" : "draw";
  line += " turns=" + std::to_string(game.turns);
  line += " black=" + std::to_string(game.scores[0]) + " red=" + std::to_string(game.scores[1]);
  return line;
}
