// The bench of the city board tests: the checker bench with the dead
// checkers a board map makes, and a player that records what it is told.
#pragma once

#include <string>
#include <vector>

#include "support/checker_fixture.h"
#include "game/match/player.h"

namespace cityboardtest {

inline const char* kDeadDefinitions = R"(
DeadWood = { type = "deadwood" }
DeadRock = { type = "deadrock", fireproof = true }
DeadWoodHelium = { type = "deadwoodhelium", light = true }
DeadRockHelium = { type = "deadrockhelium", light = true, fireproof = true }
DeadWoodLevel3 = { type = "dwl3", fall = "level", level = 3 }
DeadWoodLevel4 = { type = "dwl4", fall = "level", level = 4 }
DeadRockLevel3 = { type = "drl3", fall = "level", level = 3, fireproof = true }
DeadRockLevel4 = { type = "drl4", fall = "level", level = 4, fireproof = true }
)";

// Records the conveyor and hole notices, tagged with its side.
class TRecordingPlayer : public TPlayer {
 public:
  TRecordingPlayer(int side, std::vector<std::string>* log) : mSide(side), mLog(log) {}
  void MyTurn() override {}
  bool IsHuman() override { return false; }
  void MarkHole(int x, int y) override { Note("hole", x, y); }
  void SetCellDirection(int x, int y, int dx, int dy) override {
    Note("dir", x, y);
    mLog->back() += " " + std::to_string(dx) + "," + std::to_string(dy);
  }

 private:
  void Note(const char* what, int x, int y) {
    mLog->push_back(std::to_string(mSide) + " " + what + " " + std::to_string(x) + "," + std::to_string(y));
  }
  int mSide;
  std::vector<std::string>* mLog;
};

class CityBoardTest : public checkertest::CheckerTest {
 protected:
  // A city-like game with the dead-checker definitions.
  checkertest::TTestGame* NewGame(int width = 7, int height = 6) {
    auto* game = new checkertest::TTestGame(true, width, height);
    game->GetCheckerScript()->DoLuaString(kDeadDefinitions);
    return game;
  }
};

}  // namespace cityboardtest
