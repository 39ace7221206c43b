// The bench of the checker tests: the scripted display with an assets
// folder and the fake clock (the sprite bench), a game registry, and a
// city-like test game with a checker-definition script, its own task list
// and effect table, and a board of 7 x 6 cells of 70 pixels from (100, 50).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/gameinfo_parts.h"
#include "game/match/behavior.h"
#include "game/match/checker.h"
#include "game/match/checkertask.h"
#include "game/match/game.h"
#include "game/registry/gameinfo.h"
#include "host/win32/crt.h"
#include "game/match/motion.h"
#include "engine/script/script.h"
#include "engine/sprite/sprite.h"
#include "support/sprite_fixture.h"

namespace checkertest {

// One definition per kind, as the city campaign writes them.
inline const char* kDefinitions = R"(
NormalChecker = { }
HeavyChecker = { type = "heavy", fall = "heavy", image = "heavy" }
ShiftLeftChecker = { image = "cha-cha-left", mapaction = "XcX" }
ShiftRightChecker = { image = "cha-cha-right.xml" }
HeliumChecker = { type = "helium", light = true, image = "helium" }
Level3Checker = { type = "level", fall = "level", level = 3, image = "level3" }
Level4Checker = { type = "level", fall = "level", level = 4, image = "level4" }
FireChecker = { type = "fire", image = "fire", idle = "fire-idle.xml" }
WaterChecker = { type = "water", image = "water", fall = "slow" }
BombChecker = { type = "fire", image = "bomb", volatile = true }
DrillChecker = { type = "drill", image = "drill" }
FlipChecker = { type = "flip", image = "flip", mapaction = "X\nc\nX", self = true }
GhostChecker = { type = "ghost", image = "ghost" }
BonusChecker = { image = "bonus_star", bonus = 250.9, keep = true }
HeavyVolatile = { fall = "heavy", volatile = true }
HeavyMapAction = { fall = "heavy", volatile = true, mapaction = "c" }
FarLevel = { type = "level", fall = "level", level = 40 }
RockBlock = { fireproof = true }
)";

class TTestGame : public TGame, public TCheckerGameHooks {
 public:
  explicit TTestGame(bool enhanced = true, int width = 7, int height = 6) {
    mIsEnhanced = enhanced;
    mBoard.Resize(width, height);
    mBoard.SetGame(this);
    mBoardLayout.mX = 100, mBoardLayout.mY = 50;
    mBoardLayout.mXSpacing = mBoardLayout.mYSpacing = 70;
    if (enhanced) {
      mCheckerScript = new TScript();
      mCheckerScript->DoLuaString(kDefinitions);
    }
  }
  ~TTestGame() override {
    // Checkers own tables of the script's state: they go before it does.
    tasks.DeleteAll();
    effects.clear();
    mSprites.Clear();
    mBoard.Resize(0, 0);
    delete mCheckerScript;
    mCheckerScript = nullptr;
  }
  void Init(const str&) override {}
  void CheckBoard() override {}
  str GetType() override { return "metro"; }
  void CreateGameWindow() override {}
  void AwardSpecialCheckerBonus(const str& kind, const TVec2& where) override {
    bonuses.push_back(std::string(kind.c_str()) + "@" + std::to_string(int(where.x)) + "," + std::to_string(int(where.y)));
  }
  void CountDestroyedChecker(int color) override { destroyed.push_back(color); }
  TTaskList* GetCheckerTaskList() override { return &tasks; }
  TCheckerEffectTable* GetEffectTable() override { return &effects; }

  TCheckerPtr Make(int color, const char* definition) { return TCheckerPtr(new TChecker(color, str(definition), this)); }
  void SetSides(int local, int toMove) { mPlayerId = local, mCurrentSide = toMove; }

  TTaskList tasks;
  TCheckerEffectTable effects;
  std::vector<std::string> bonuses;
  std::vector<int> destroyed;
};

class CheckerTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    host::crt_srand(12345);
    info = skvtest::NewGameInfo();
    info->GetAssets().SetAutoLoad(true);
  }
  void TearDown() override {
    delete info;
    info = nullptr;
    SpriteTest::TearDown();
  }
  // Advances the game clock in the board window's 14 ms steps: the game's
  // tasks run, then its sprites move by 0.014 s.
  void Run(TTestGame& game, int ms) {
    for (int t = 0; t < ms; t += 14) {
      host::AdvanceFakeTime(14);
      game.tasks.Run(kPassUpdate);
      game.GetSprites().Update(0.014f);
    }
  }
  bool InLayer(TTestGame& game, const TSpriteRef& sprite) {
    for (const TSpriteRef& s : game.GetSprites().GetSprites())
      if (s == sprite) return true;
    return false;
  }
  template <class T>
  static T* ForceOf(const TCheckerPtr& checker) {
    if (!checker->GetSprite() || checker->GetSprite()->GetForces().empty()) return nullptr;
    return dynamic_cast<T*>(checker->GetSprite()->GetForces().back());
  }

  TGameInfo* info = nullptr;
};

}  // namespace checkertest
