// Classic games between two computer players with no display: the real
// classic game, its players and their polls, on a fake clock. The searchers
// are served on the calling thread so that a seed gives the same games.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TMatchGame {
  int winner = -1;  // 0 black, 1 red, -1 a draw
  int starter = 0;  // the side that moved first
  std::vector<int> columns;
  bool finished = false;  // false: the game stopped without a result
};

struct TMatchOptions {
  std::string redSkill = "hard";
  std::string blackSkill = "easy";
  int games = 1;
  unsigned seed = 1;
  std::string packDir;
};

// Sets up the engine pieces the game needs (log folder, fake clock, window
// manager and script, registry); false with a message when it cannot.
bool StartMatchEngine(const std::string& packDir, const std::string& logDir, std::string* error);
void StopMatchEngine();
// One game; red starts when redStarts.
TMatchGame PlayMatchGame(const TMatchOptions& options, int index, bool redStarts);
// The line printed for a game.
std::string FormatMatchGame(int index, const TMatchGame& game);

// The engine pieces StartMatchEngine set up, for the city mode.
class TGameInfo;
class TWindowManager;
TGameInfo* MatchRegistry();
TWindowManager* MatchWindows();
const std::string& MatchPackDir();
// Moves the fake clock on by ms; the time now.
void AdvanceMatchClock(int ms);
int32_t MatchClockNow();
