#include "city.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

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
// How deep the player's side looks ahead: a seasoned player four moves, a
// newcomer two or three.
constexpr int kSeasonedDepth = 4;
constexpr int kNewcomerDepths[2] = {2, 3};

struct TPlayerSettings {
  int depth, ai4weight, threshold;
  float diagonals;
};

// Both kinds play their best move (no band of near-equal moves to pick
// from) and see every diagonal: the lot's handicaps are the computer's.
TPlayerSettings PlayerSettings(TCityPlayerKind kind, const TMetroGame& match, int index) {
  if (kind == TCityPlayerKind::kNewcomer) return {kNewcomerDepths[index % 2], 0, 0, 1.0f};
  return {kSeasonedDepth, match.GetAi4Weight(), 0, 1.0f};
}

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

bool ParseCityPlayerKind(const std::string& name, TCityPlayerKind* kind) {
  if (name == "newcomer")
    *kind = TCityPlayerKind::kNewcomer;
  else if (name == "seasoned")
    *kind = TCityPlayerKind::kSeasoned;
  else
    return false;
  return true;
}

const char* CityPlayerKindName(TCityPlayerKind kind) {
  return kind == TCityPlayerKind::kNewcomer ? "newcomer" : "seasoned";
}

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

TCityGame PlayCityGame(int city, int lot, unsigned seed, int index, TCityPlayerKind kind) {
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
  // player's side, gets a city player of the chosen kind.
  while (match->GetMatchState() == TMetroGame::eStateLoading && MatchClockNow() - start < 5000)
    Step(match, &physicsMs);
  TPlayerSettings settings = PlayerSettings(kind, *match, index);
  TCityPlayer* hand = new TCityPlayer(settings.threshold, settings.diagonals);
  match->SetPlayer(0, hand);
  hand->SetGame(match);
  hand->SetSkill(settings.depth, settings.ai4weight);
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
  result.callbackTimeouts = CityCallbackTimeouts();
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
  if (game.crashed)
    line += "crashed";
  else if (!game.finished)
    line += "hung";
  else
    line += game.winner == 1 ? "red" : game.winner == 0 ? "black" : "draw";
  line += " turns=" + std::to_string(game.turns);
  line += " black=" + std::to_string(game.scores[0]) + " red=" + std::to_string(game.scores[1]);
  return line;
}

namespace {

struct TRunning {
  size_t index;
  int fd;
};

std::string GameLogFolder(size_t index) { return "game-log-" + std::to_string(index); }

// The game's own log joins this process's log, line by line, and its
// folder goes.
void TakeGameLog(size_t index, const TCityPlay& play) {
  std::string folder = GameLogFolder(index);
  std::ifstream in(folder + "/logfile.txt");
  LogMessage("skvmatch: the log of city %d lot %d game %d", play.city, play.lot, play.game + 1);
  for (std::string line; std::getline(in, line);) LogMessage("| %s", line.c_str());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The result a game's process wrote, or a crashed game when it wrote none.
TCityGame ReadResult(int fd, const TCityPlay& play) {
  TCityGame game;
  size_t got = 0;
  char* at = reinterpret_cast<char*>(&game);
  while (got < sizeof game) {
    ssize_t n = read(fd, at + got, sizeof game - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got == sizeof game) return game;
  TCityGame crashed;
  crashed.city = play.city;
  crashed.lot = play.lot;
  crashed.crashed = true;
  return crashed;
}

}  // namespace

std::vector<TCityGame> PlayCityGames(const std::vector<TCityPlay>& plays, unsigned seed, TCityPlayerKind kind,
                                     int jobs, const std::function<void(size_t, const TCityGame&)>& done) {
  std::vector<TCityGame> games(plays.size());
  std::vector<bool> over(plays.size(), false);
  std::map<pid_t, TRunning> running;
  // The later cities' opponents search deeper: their games start first, so
  // that no long game is left running alone at the end.
  std::vector<size_t> order(plays.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return plays[a].city > plays[b].city; });
  size_t started = 0, reported = 0;
  jobs = std::max(jobs, 1);
  while (reported < plays.size()) {
    while (started < plays.size() && int(running.size()) < jobs) {
      size_t next = order[started];
      int pipeFds[2];
      if (pipe(pipeFds) != 0) break;
      // Nothing buffered may be written twice, once by the child.
      std::fflush(nullptr);
      pid_t pid = fork();
      if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        break;
      }
      if (pid == 0) {
        close(pipeFds[0]);
        InitLog(str(GameLogFolder(next).c_str()));
        TCityGame game = PlayCityGame(plays[next].city, plays[next].lot, seed, plays[next].game, kind);
        const char* at = reinterpret_cast<const char*>(&game);
        for (size_t sent = 0; sent < sizeof game;) {
          ssize_t n = write(pipeFds[1], at + sent, sizeof game - sent);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          sent += size_t(n);
        }
        _exit(0);
      }
      close(pipeFds[1]);
      running[pid] = {next, pipeFds[0]};
      ++started;
    }
    if (running.empty()) {
      // No process could be started: the rest are played here, in turn.
      std::fprintf(stderr, "skvmatch: cannot start a game's process; playing the rest in this one\n");
      for (; started < plays.size(); ++started) {
        size_t next = order[started];
        games[next] = PlayCityGame(plays[next].city, plays[next].lot, seed, plays[next].game, kind);
        over[next] = true;
      }
    } else {
      int status = 0;
      pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0 && errno == EINTR) continue;
      auto it = running.find(pid);
      if (it == running.end()) continue;
      size_t index = it->second.index;
      games[index] = ReadResult(it->second.fd, plays[index]);
      running.erase(it);
      over[index] = true;
      TakeGameLog(index, plays[index]);
    }
    for (; reported < plays.size() && over[reported]; ++reported) done(reported, games[reported]);
  }
  return games;
}
