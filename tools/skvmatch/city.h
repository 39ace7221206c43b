// City matches with no display: the lot's computer opponent (side 1, red)
// against a second city player that holds the player's hand (side 0,
// black), through the real city match, its commands and its state machine
// on the fake clock. The searchers are served on the calling thread and
// every generator the match draws from is seeded, so a seed gives the same
// games.
#pragma once

#include <string>

struct TCityGame {
  int city = 0;
  int lot = 0;
  bool finished = false;  // false: the match hung
  int winner = -1;        // 0 black (the hand player), 1 red (the lot's opponent), -1 none
  int turns = 0;
  int scores[2] = {0, 0};
  int32_t gameMs = 0;  // game time the match took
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
TCityGame PlayCityGame(int city, int lot, unsigned seed, int index);
std::string FormatCityGame(int index, const TCityGame& game);
