// The match's helper tasks on the game clock.
#include <gtest/gtest.h>

#include "game/city/cityhelpers.h"
#include "fx_fixture.h"
#include "game/match/motion.h"

namespace fxtest {
namespace {

// Checks the sound path and spin speed helpers and the tasks that hold something back until a
// flying checker has landed or an animation has called back. The task tests add a task to the
// game, advance the fake clock in steps, and compare the state before and after the awaited event.
// A shared int stands for the round: once it is 0, a delayed state change of that round does
// nothing.
TEST(SoundPathTest, NamesBecomeMetroSounds) {
  EXPECT_STREQ("", GetSoundPath("").c_str());
  EXPECT_STREQ("audio/metro/sfx_drop.ogg?group=1000", GetSoundPath("sfx_drop").c_str());
}

// The first draw sets the size, from 300 at 0 to 550 at 32767. The second sets the side, even for
// positive and odd for negative, so (32767, 1) gives -550.
TEST(SpinSpeedTest, SideAndSizeComeFromTheDraws) {
  struct Case { int first, second; float speed; };
  for (Case c : {Case{0, 0, 300}, Case{32767, 2, 550}, Case{32767, 1, -550}, Case{0, 7, -300}})
    EXPECT_NEAR(c.speed, RandomSpinSpeed(c.first, c.second), 0.01f) << c.first << "," << c.second;
}

struct MotionTask : TCheckerMotion {
  TVec3 GetForce(float) override { return TVec3{}; }
};

// The game's tasks only, without moving its sprites.
void RunTasks(checkertest::TTestGame& game, int ms) {
  // Time moves in whole steps of 14 ms, so a request for 200 runs 15 steps, or 210 ms.
  for (int t = 0; t < ms; t += 14) {
    host::AdvanceFakeTime(14);
    game.tasks.Run(kPassUpdate);
  }
}

TEST_F(FxTest, SpinWaitsForItsMotionThenSpinsSideways) {
  TCheckerPtr c = Put(1, 1, eRed, "NormalChecker");
  TSpriteRef sprite = c->GetSprite();
  ASSERT_TRUE(sprite);
  auto* motion = new MotionTask;
  sprite->ClearForces();
  sprite->AddForce(motion);
  // A marker value: the spin may set only the sideways speed, so 77 must still be there at the
  // end.
  sprite->mVelocity.y = 77;
  game->tasks.Add(new TRandomSpin(motion, sprite, 250, 50));
  RunTasks(*game, 200);
  EXPECT_EQ(0.0f, sprite->mVelocity.x);  // still waiting
  motion->mArrived = true;
  RunTasks(*game, 200);
  float vx = sprite->mVelocity.x;
  // The task makes its own random draws, so only the range of the size is checked and either side
  // passes.
  EXPECT_GE(std::fabs(vx), 300.0f);
  EXPECT_LE(std::fabs(vx), 550.0f);
  EXPECT_EQ(77.0f, sprite->mVelocity.y);
  EXPECT_EQ(250, sprite->GetLayer());
}

TEST_F(FxTest, ReplacedMotionCountsAsArrived) {
  TCheckerPtr c = Put(2, 2, eRed, "NormalChecker");
  TSpriteRef sprite = c->GetSprite();
  ASSERT_TRUE(sprite);
  auto* motion = new MotionTask;
  sprite->AddForce(motion);
  bool played = false;
  boost::shared_ptr<int> alive(new int(1));
  game->tasks.Add(new TDropAnimator(motion, sprite, [&] { played = true; }, alive));
  Run(*game, 100);
  EXPECT_FALSE(played);
  sprite->ClearForces();  // the motion is gone: nothing reads it again
  Run(*game, 100);
  EXPECT_TRUE(played);
}

TEST_F(FxTest, DelayedStateChangeOnlyWithinItsRound) {
  boost::shared_ptr<int> round(new int(1));
  MotionTask motion;
  game->tasks.Add(new TDelayedStateChange(&motion, [this](int s) { host->SetFxState(s); }, 16, TSpriteRef(), round));
  Run(*game, 300);
  EXPECT_TRUE(host->states.empty());
  motion.mArrived = true;
  Run(*game, 150);
  EXPECT_EQ((std::vector<int>{16}), host->states);
  // A round that ended changes nothing.
  *round = 0;
  // With no motion to wait for, the ended round is the only thing that can hold back state 21.
  game->tasks.Add(new TDelayedStateChange(nullptr, [this](int s) { host->SetFxState(s); }, 21, TSpriteRef(), round));
  Run(*game, 150);
  EXPECT_EQ((std::vector<int>{16}), host->states);
}

TEST_F(FxTest, SilentAnimationTimesOutAndTheMatchGoesOn) {
  int landed = 0;
  auto* watch = new TCallbackWatch("metro/anim/drop.xml", "ToChecker", 3000, [&] { ++landed; });
  std::function<void()> callback = watch->GetCallback([&] { ++landed; });
  game->tasks.Add(watch);
  Run(*game, 2900);
  EXPECT_EQ(0, landed);
  Run(*game, 300);
  EXPECT_EQ(1, landed);
  callback();  // too late: already stood in for
  EXPECT_EQ(1, landed);
  // A call-back in time runs once and the watch stays quiet.
  auto* watch2 = new TCallbackWatch("metro/anim/drop.xml", "ToChecker", 3000, [&] { landed += 10; });
  std::function<void()> callback2 = watch2->GetCallback([&] { ++landed; });
  game->tasks.Add(watch2);
  Run(*game, 500);
  callback2();
  callback2();
  Run(*game, 3000);
  EXPECT_EQ(2, landed);
}

}  // namespace
}  // namespace fxtest
