// The checker bench's city-like game with a recording match host.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "support/checker_fixture.h"
#include "game/city/cityeffects.h"
#include "game/city/mapactions.h"

namespace fxtest {

// A pattern's last line is not searched for its centre: one-line patterns
// with a centre end in a line break.
inline const char* kFxDefinitions = R"(
BombTest = { type = "bomb", map = "XXX\nXcX\nXXX", mapaction = "destroy", delay1 = 300 }
SelfBomb = { type = "bomb", map = "XcX\n", mapaction = "destroy", self = true }
FlipTest = { type = "colorflip", map = "XcX\n", mapaction = "flip", delay1 = 120 }
DrillTest = { type = "drill" }
ShiftLeftTest = { type = "hshift", dir = -1, delay1 = 100, delay2 = 200 }
ShiftRightTest = { type = "hshift", dir = 1 }
WaterTest = { type = "water" }
OddWord = { type = "odd", map = "c", mapaction = "explode", self = true }
)";

// Stands in for the match in effect tests: requests are written down as numbers or short texts and
// not carried out. States, steps, calls and stones go into separate lists, so the order is kept
// within a list but not between two of them. ScheduleFxStep starts no timer, so a test has to run
// the next step itself.
class FxHost : public TCityFxHost {
 public:
  explicit FxHost(checkertest::TTestGame& game) : mGame(game) {}
  TGame* GetFxGame() override { return &mGame; }
  TCheckerPtr GetCheckerInPlay() override { return inPlay; }
  void SetFxState(int state) override { states.push_back(state); }
  void ScheduleFxStep(int ms) override { steps.push_back(ms); }
  void ReleaseAnimating() override {
    // At a count of zero the release is skipped, so a surplus one does not reach the game.
    if (mGame.GetAnimatingCount() > 0) mGame.Animating(false);
  }
  void StateAfterDrop(TDropMotion*, int state) override { calls.push_back("after-drop " + std::to_string(state)); }
  void AddFlyingSprite(int side, const boost::shared_ptr<TSprite>&) override {
    calls.push_back("flying " + std::to_string(side));
  }
  void PlayFxSound(const str& path) override { calls.push_back(std::string("sound ") + path.c_str()); }
  bool StartFxEffect(const str& script, const TVec3&, const str&) override {
    calls.push_back(std::string("effect ") + script.c_str());
    // The effect is reported as started whatever the script's name.
    return true;
  }
  void PlayCheckerAnims(const str& list, const TCheckerPtr&, const TCheckerPtr&) override {
    calls.push_back(std::string("anims ") + list.c_str());
  }
  void StartBurnAnimation(const str& file, const TVec3&, const TCheckerPtr&) override {
    calls.push_back(std::string("burn ") + file.c_str());
  }
  void StartStorm(const TCheckerPtr&) override { calls.push_back("storm"); }
  void StartDrillAnimation(const str& file, const TVec3& at) override {
    calls.push_back(std::string("drill ") + file.c_str() + " " + std::to_string(int(at.y)));
  }
  void StartStoneResponse(const TVec3& at, float upX, float upY) override {
    // The position is cut to whole numbers but the direction is rounded, since a rotated unit
    // vector can fall just short of one: 0.9999 gives 1, where a cut would give 0. An entry reads
    // like "120,80:0,-1".
    stones.push_back(std::to_string(int(at.x)) + "," + std::to_string(int(at.y)) + ":" +
                     std::to_string(int(std::lround(upX))) + "," + std::to_string(int(std::lround(upY))));
  }
  // With no state recorded yet the result is -1.
  int State() const { return states.empty() ? -1 : states.back(); }

  TCheckerPtr inPlay;
  std::vector<int> states;
  std::vector<int> steps;
  std::vector<std::string> calls;
  std::vector<std::string> stones;

 private:
  checkertest::TTestGame& mGame;
};

class FxTest : public checkertest::CheckerTest {
 public:
  void SetUp() override {
    CheckerTest::SetUp();
    game = new checkertest::TTestGame;
    // The definitions must be in the game's script before Put makes a checker by one of their
    // names.
    game->GetCheckerScript()->DoLuaString(kFxDefinitions);
    game->SetSides(0, 0);
    host = new FxHost(*game);
  }
  void TearDown() override {
    // The host goes before the game, because it keeps a reference to the game and its inPlay may
    // still hold a checker.
    delete host;
    delete game;
    CheckerTest::TearDown();
  }
  TBoard& Board() { return game->GetBoard(); }
  TCheckerPtr Put(int x, int y, int color, const char* definition, int mode = TBoard::kPlaceOld) {
    TCheckerPtr c = game->Make(color, definition);
    Board().PlaceChecker(x, y, c, false, mode);
    return c;
  }
  // A hole is a placed checker of eNoColor, not an empty cell.
  void Hole(int x, int y) { Board().PlaceChecker(x, y, TCheckerPtr(new TChecker(eNoColor)), false, TBoard::kPlaceOld); }
  std::string Bonus(const char* kind, int x, int y) {
    // The expected text takes its place from the board's own layout, cut to whole pixels: a cell
    // at 120.5, 80 gives "kind@120,80".
    TVec2 p = Board().CellToScreen(x, y);
    return std::string(kind) + "@" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
  }
  // The column's colours from the top: '.' empty, 'b' black, 'r' red,
  // 'k' block, 'o' hole.
  std::string Column(int x) {
    std::string s;
    for (int y = 0; y < Board().GetHeight(); ++y) s += Cell(x, y);
    return s;
  }
  std::string Row(int y) {
    std::string s;
    for (int x = 0; x < Board().GetWidth(); ++x) s += Cell(x, y);
    return s;
  }
  char Cell(int x, int y) {
    TCheckerPtr c = Board().GetChecker(x, y);
    if (!c) return '.';
    // The colour's number is the index into the letters: 0 gives 'b', 3 gives 'k', and 2 gives
    // 'x'. It must lie from 0 to 4, so a new colour needs a letter here.
    return "brxko"[c->GetColor()];
  }

  checkertest::TTestGame* game = nullptr;
  FxHost* host = nullptr;
};

}  // namespace fxtest
