// City matches with no display: the lot's computer opponent (side 1, red)
// against a second city player that holds the player's hand (side 0,
// black), through the real city match, its commands and its state machine
// on the fake clock. The searchers are served on the calling thread and
// every generator the match draws from is seeded, so a seed gives the same
// games.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Who plays the player's side.
enum class TCityPlayerKind {
  // Plain four in a row, two moves deep in even games and three in odd
  // ones; blind to money: it sees a won match only when one move ends it.
  kNewcomer,
  // Values runs and money as the lot's computer does, four moves deep.
  kSeasoned,
};
// "newcomer" or "seasoned"; false for any other name.
bool ParseCityPlayerKind(const std::string& name, TCityPlayerKind* kind);
const char* CityPlayerKindName(TCityPlayerKind kind);

struct TCityGame {
  int city = 0;
  int lot = 0;
  bool finished = false;  // false: the match hung
  int winner = -1;        // 0 black (the hand player), 1 red (the lot's opponent), -1 none
  int turns = 0;
  int scores[2] = {0, 0};
  int32_t gameMs = 0;  // game time the match took
  int callbackTimeouts = 0;  // animation call-backs the match stood in for
  bool crashed = false;      // the game's process ended without a result
};

// One game to play: a lot and the game's number on it.
struct TCityPlay {
  int city, lot, game;
};

// Reads the pack's campaign for the matches; false with a message when it
// cannot. Needs StartMatchEngine first.
bool StartCityMatches(std::string* error);
void StopCityMatches();
// The animation call-backs (a burn's ReleaseFire, the drill's, the storm's)
// that never came in the matches played so far: the match stood in for them.
int CityCallbackTimeouts();
int CityCount();
int CityLotCount(int city);
TCityGame PlayCityGame(int city, int lot, unsigned seed, int index, TCityPlayerKind kind);
// Plays each game in a process of its own, forked from this one once the
// campaign is read, at most jobs at a time: a game never sees what another
// left behind, so its result depends on its seed alone, whatever the number
// of jobs. done gets the games in the order of plays, as soon as each one
// and all before it are over. A game's log lines join this process's log
// in that order.
std::vector<TCityGame> PlayCityGames(const std::vector<TCityPlay>& plays, unsigned seed, TCityPlayerKind kind,
                                     int jobs, const std::function<void(size_t, const TCityGame&)>& done);
std::string FormatCityGame(int index, const TCityGame& game);
