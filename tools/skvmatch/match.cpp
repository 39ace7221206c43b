#include "match.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "game/app/gameparts.h"
#include "game/classic/classicgame.h"
#include "game/registry/gameinfo.h"
#include "host/win32/crt.h"
#include "engine/base/log.h"
#include "game/classic/aiplayer.h"
#include "game/match/player.h"
#include "engine/script/script.h"
#include "engine/sound/soundhost.h"
#include "engine/sprite/animation.h"
#include "engine/base/stringtable.h"
#include "engine/base/task.h"
#include "engine/window/windowmanager.h"
#include "engine/window/windowscript.h"

namespace {

int32_t gNow = 10000;
int32_t FakeNow() { return gNow; }

std::string gPack;
TWindowManager* gWindows = nullptr;
TStringTable* gStrings = nullptr;
TGameInfo* gRegistry = nullptr;

str FindInPack(const str& name) {
  std::string path = gPack + "/" + name.c_str();
  if (std::ifstream(path)) return str(path.c_str());
  return str();
}

constexpr int kStepMs = 50;
// A game that has not ended after this much game time has stalled.
constexpr int32_t kGameTimeLimit = 30 * 60 * 1000;

// The searcher of a computer player, served here instead of on its thread.
TVNai* Searcher(TGame* game, int side) {
  TAIPlayer* ai = dynamic_cast<TAIPlayer*>(game->GetPlayer(side));
  return ai ? ai->GetAI().get() : nullptr;
}

}  // namespace

TGameInfo* MatchRegistry() { return gRegistry; }
TWindowManager* MatchWindows() { return gWindows; }
const std::string& MatchPackDir() { return gPack; }
void AdvanceMatchClock(int ms) { gNow += ms; }
int32_t MatchClockNow() { return gNow; }

bool StartMatchEngine(const std::string& packDir, const std::string& logDir, std::string* error) {
  std::error_code failed;
  gPack = std::filesystem::absolute(packDir, failed).string();
  if (!std::ifstream(gPack + "/classic/board.lua")) {
    *error = "no classic board layout in the pack folder " + gPack;
    return false;
  }
  // The folder and any missing parents: a fresh build has none of them.
  std::filesystem::create_directories(logDir, failed);
  // The game runs in its program's folder, where the scripts' packages and
  // the sounds are found under "assets/", and it writes its files (the log,
  // preferences, high scores) in the folder it runs in. The log folder is
  // made a program folder of its own: its "assets" is the pack, so the
  // pack's folder never changes.
  std::filesystem::path assets = std::filesystem::path(logDir) / "assets";
  if (std::filesystem::is_symlink(assets, failed)) std::filesystem::remove(assets, failed);
  if (std::filesystem::exists(assets, failed)) {
    *error = "the log folder " + logDir + " holds an \"assets\" that is not a link to the pack";
    return false;
  }
  std::filesystem::create_directory_symlink(gPack, assets, failed);
  if (failed) {
    *error = "cannot link the pack into the log folder " + logDir + ": " + failed.message();
    return false;
  }
  if (chdir(logDir.c_str()) != 0) {
    *error = "cannot work in the log folder " + logDir;
    return false;
  }
  InitLog(str("."));
  // The sounds come from the pack, not from beside the tool.
  GetStandaloneSoundHost()->mAssetsFolder = str((gPack + "/").c_str());
  SetPlatformTimeSource(&FakeNow);
  TScript::SetFileLookup(&FindInPack);
  gStrings = new TStringTable();
  gStrings->Load(str((gPack + "/strings.xml").c_str()));
  gWindows = new TWindowManager();
  gWindows->SetStringTable(gStrings);
  gWindows->SetScript(new TWindowScript());
  gWindows->CreateRoot(800, 600);
  // No platform here: the animations' scripts (a fire's burn, the drill,
  // the storm) run in the window manager's list with the other tasks, so
  // they call the match back as in the game.
  TAnimation::SetScriptTaskList(gWindows->GetMainTaskList());
  InstallGameInfoParts();
  gRegistry = new TGameInfo();
  return true;
}

void StopMatchEngine() {
  delete gRegistry;
  gRegistry = nullptr;
  delete gWindows;
  gWindows = nullptr;
  TAnimation::SetScriptTaskList(nullptr);
  delete gStrings;
  gStrings = nullptr;
  TScript::SetFileLookup(nullptr);
  SetPlatformTimeSource(nullptr);
}

TMatchGame PlayMatchGame(const TMatchOptions& options, int index, bool redStarts) {
  TMatchGame result;
  result.starter = redStarts ? eRed : eBlack;
  unsigned seed = options.seed * 7919u + unsigned(index) * 104729u + 1u;
  host::crt_srand(seed);

  TClassicGame* game = new TClassicGame();
  game->Init("single");
  // The skill dialog's part: the side that starts is the computer player
  // ChooseSkill makes; the other side, "local" to the game, becomes the
  // second computer player before its first turn.
  game->SetSkillDialogShown(true);
  int starter = result.starter;
  int second = 1 - starter;
  const std::string& starterSkill = starter == eRed ? options.redSkill : options.blackSkill;
  const std::string& secondSkill = second == eRed ? options.redSkill : options.blackSkill;
  game->ChooseSkill(str(starterSkill.c_str()), second == eRed, false);
  TAIPlayer* other = new TAIPlayer();
  game->SetPlayer(second, other);
  other->SetGame(game);
  other->SetSkill(ClassicSkillDepth(str(secondSkill.c_str()), 6), 0);

  TVNai* searchers[2] = {Searcher(game, 0), Searcher(game, 1)};
  for (int side = 0; side < 2; ++side) {
    if (!searchers[side]) continue;
    searchers[side]->Stop();
    searchers[side]->SeedRandom(seed + 31u * unsigned(side + 1));
  }

  TBoard& board = game->GetBoard();
  std::vector<bool> filled(size_t(board.GetWidth() * board.GetHeight()), false);
  int32_t start = gNow;
  while (!game->IsBusy() && gNow - start < kGameTimeLimit) {
    for (TVNai* s : searchers)
      if (s) s->ServeRequests();
    gNow += kStepMs;
    gRegistry->RunTasks();
    gWindows->GetMainTaskList()->Run(kPassUpdate);
    for (int y = 0; y < board.GetHeight(); ++y)
      for (int x = 0; x < board.GetWidth(); ++x) {
        size_t i = size_t(x + y * board.GetWidth());
        if (filled[i] || !board.IsOccupied(x, y)) continue;
        filled[i] = true;
        result.columns.push_back(x);
      }
  }
  if (game->IsBusy()) {
    result.finished = true;
    const str& label = game->GetGameOverLabel();
    if (label == "drawdlg")
      result.winner = -1;
    else
      result.winner = label == "youwindlg" ? game->GetPlayerId() : 1 - game->GetPlayerId();
  }
  delete game;
  // Tasks of the finished game end at their next step.
  gNow += kStepMs;
  gRegistry->RunTasks();
  return result;
}

std::string FormatMatchGame(int index, const TMatchGame& game) {
  std::string line = "game " + std::to_string(index + 1) + ": ";
  if (!game.finished)
    line += "stalled";
  else
    line += game.winner == eRed ? "red" : game.winner == eBlack ? "black" : "draw";
  line += " moves=" + std::to_string(game.columns.size());
  line += std::string(" first=") + (game.starter == eRed ? "red" : "black");
  line += " columns=";
  for (int c : game.columns) line += char('0' + c % 10);
  return line;
}
