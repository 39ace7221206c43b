// The drop and knock-off motions step by step, the checker tasks, the
// random pool and the blended sprite.
#include <cmath>
#include <set>

#include "game/match/blendedsprite.h"
#include "support/checker_fixture.h"
#include "engine/sprite/drawtarget.h"

using namespace checkertest;

namespace {

class MotionTest : public CheckerTest {
 protected:
  // A checker whose sprite sits at (x, y) with velocity (vx, vy) and a
  // drop motion towards its target.
  TCheckerPtr Dropping(TTestGame& game, TVec3 target, TVec3 at, TVec3 v, const char* def = "NormalChecker") {
    TCheckerPtr c = game.Make(eRed, def);
    c->SetTarget(target);
    c->StartDropMotion();
    c->GetSprite()->SetPositionXYZ(at);
    c->GetSprite()->mVelocity = v;
    return c;
  }
};

TEST_F(MotionTest, DropMotionSnapsBouncesAndFollowsItsCheckersTarget) {
  TTestGame game;
  {
    // Two pixels above the target and slow: snapped in one step.
    TCheckerPtr c = Dropping(game, {100, 200, 0}, {100, 198, 0}, {0, 100, 0});
    TDropMotion* m = ForceOf<TDropMotion>(c);
    c->GetSprite()->Update(0.014f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.y, 200.0f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mVelocity.y, 0.0f);
    EXPECT_TRUE(m->IsSettled());
  }
  {
    // Fast: it bounces off the target with three quarters of its speed.
    TCheckerPtr c = Dropping(game, {100, 200, 0}, {100, 198, 0}, {0, 700, 0});
    TVec3 f = ForceOf<TDropMotion>(c)->GetForce(0.014f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.y, 200.0f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mVelocity.y, -525.0f);
    EXPECT_FALSE(ForceOf<TDropMotion>(c)->IsSettled());
    EXPECT_FLOAT_EQ(f.y, 525.0f * 5.0f * 0.014f);
  }
  {
    // Snapped across but not down: not settled.
    TCheckerPtr c = Dropping(game, {100, 200, 0}, {100.5f, 100, 0}, {0, 0, 0});
    c->GetSprite()->Update(0.014f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.x, 100.0f);
    EXPECT_FALSE(ForceOf<TDropMotion>(c)->IsSettled());
  }
  {
    // A checker placed again while travelling heads for its newest cell.
    TCheckerPtr c = Dropping(game, {100, 200, 0}, {100, 100, 0}, {0, 0, 0});
    c->SetTarget(TVec3{170, 270, 0});
    for (int i = 0; i < 300; ++i) c->GetSprite()->Update(0.014f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.x, 170.0f);
    EXPECT_FLOAT_EQ(c->GetSprite()->mPosition.y, 270.0f);
    EXPECT_TRUE(ForceOf<TDropMotion>(c)->IsSettled());
  }
}

TEST_F(MotionTest, LevelCheckersAreDampedByTheirDistance) {
  struct Case {
    float distance, factor;
  } cases[] = {{300.0f, 1.0f}, {30.0f, 10.0f}, {150.0f, 2.0f}};
  TTestGame game;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // Rising towards a level above, at a steady 100 px/s upwards.
    TCheckerPtr level = Dropping(game, {100, 200, 0}, {100, 200 + c.distance, 0}, {0, -100, 0}, "Level3Checker");
    TDropMotion* m = ForceOf<TDropMotion>(level);
    ASSERT_TRUE(m->mLevel);  // set by the checker's own drop motion
    TVec3 f = m->GetForce(0.01f);
    // The pull back up is mass x speed; the damping opposes the velocity.
    float pushBack = -(1.0f * m->mSpeed);
    EXPECT_NEAR(f.y, (pushBack + 100.0f * 5.0f * c.factor) * 0.01f, 0.01f);
  }
}

TEST_F(MotionTest, KnockOffMotionWaitsForItsDelayThenKicks) {
  TTestGame game;
  TCheckerPtr c = game.Make(eRed, "NormalChecker");
  TSpriteRef s = c->GetSprite();
  s->SetPositionXYZ(TVec3{300, 200, 0});
  s->AddForce(new TKnockOffMotion(c, false, false, 500));
  for (int t = 0; t < 490; t += 14) s->Update(0.014f);
  EXPECT_FLOAT_EQ(s->mPosition.y, 200.0f);
  EXPECT_FLOAT_EQ(s->mVelocity.y, 0.0f);
  s->Update(0.014f);
  EXPECT_LT(s->mVelocity.y, -900.0f);
  EXPECT_LT(s->mPosition.y, 200.0f);
}

TEST_F(MotionTest, KnockOffMotionFallsToTheFloorLineAndHops) {
  TTestGame game;
  TCheckerPtr c = game.Make(eRed, "NormalChecker");
  TSpriteRef s = c->GetSprite();
  s->SetPositionXYZ(TVec3{300, 200, 0});
  TKnockOffMotion* m = new TKnockOffMotion(c, false, false, -1);
  s->AddForce(m);
  EXPECT_FLOAT_EQ(m->mTarget.y, 580.0f);
  EXPECT_FLOAT_EQ(m->mSpeed, 5144.35f);
  int steps = 0;
  while (!m->IsLanded() && steps < 200) {
    s->Update(0.014f);
    ++steps;
  }
  ASSERT_TRUE(m->IsLanded());
  EXPECT_LT(steps, 60);
  // It hops on the floor line and never sinks below it for long.
  float lowest = 0;
  for (int i = 0; i < 200; ++i) {
    s->Update(0.014f);
    lowest = std::max(lowest, s->mPosition.y);
  }
  EXPECT_LT(lowest, 620.0f);
  EXPECT_FLOAT_EQ(s->mPosition.x, 300.0f);  // no sideways speed asked for
}

TEST_F(MotionTest, KnockOffSideLimitsHoldTheSpriteAtTheTargetX) {
  struct Case {
    float startX, vx;
    bool right, left;
    float endX;  // where it is after a second
  } cases[] = {
      {100, 400, true, false, 250},   // held at the limit moving right
      {400, -400, false, true, 250},  // held at the limit moving left
      {100, 400, false, true, 497.6f},   // the left flag does not stop it going right
  };
  TTestGame game;
  for (const Case& c : cases) {
    TCheckerPtr checker = game.Make(eRed, "NormalChecker");
    TSpriteRef s = checker->GetSprite();
    s->SetPositionXYZ(TVec3{c.startX, 500, 0});
    s->mVelocity.x = c.vx;
    TKnockOffMotion* m = new TKnockOffMotion(checker, false, false, -1);
    m->mTarget = TVec2(250, 580);
    m->mStopMovingRight = c.right;
    m->mStopMovingLeft = c.left;
    s->AddForce(m);
    for (int i = 0; i < 71; ++i) s->Update(0.014f);
    EXPECT_NEAR(s->mPosition.x, c.endX, 2.0f) << c.startX << " " << c.vx;
  }
}

TEST_F(MotionTest, RandomSidewaysSpeedsComeFromTheFifteenBitGenerator) {
  TTestGame game;
  bool left = false, right = false;
  for (int i = 0; i < 400; ++i) {
    TCheckerPtr c = game.Make(eRed, "NormalChecker");
    TKnockOffMotion m(c, true, true, -1);
    float vx = c->GetSprite()->mVelocity.x;
    ASSERT_GE(std::fabs(vx), 100.0f);
    ASSERT_LE(std::fabs(vx), 350.0f);
    (vx < 0 ? left : right) = true;
    EXPECT_FLOAT_EQ(c->GetSprite()->mVelocity.y, -1000.0f);
    EXPECT_EQ(c->GetSprite()->GetLayer(), 300);
  }
  EXPECT_TRUE(left && right);
  // A delayed flight always leaves to the left.
  for (int i = 0; i < 50; ++i) {
    TCheckerPtr c = game.Make(eRed, "NormalChecker");
    TKnockOffMotion m(c, false, true, 200);
    EXPECT_LT(c->GetSprite()->mVelocity.x, 0.0f);
  }
  for (int i = 0; i < 1000; ++i) {
    float u = RandomUnit15();
    ASSERT_GE(u, 0.0f);
    ASSERT_LE(u, 1.0f);
  }
}

TEST_F(MotionTest, AnimatingTasksHoldTheCountAndTakeOffOnlyCheckersOffTheBoard) {
  TTestGame game;
  TCheckerPtr off = game.Make(eRed, "NormalChecker"), on = game.Make(eBlack, "NormalChecker");
  game.AddSprite(off->GetSprite());
  game.GetBoard().PlaceChecker(1, 5, on, false, 0);
  game.tasks.Add(new TAnimatingTask(300, off, &game));
  game.tasks.Add(new TAnimatingTask(600, on, &game));
  EXPECT_EQ(game.GetAnimatingCount(), 2);
  EXPECT_TRUE(Logged("Setting ANIMATING to TRUE"));
  Run(game, 308);
  EXPECT_EQ(game.GetAnimatingCount(), 1);
  EXPECT_FALSE(InLayer(game, off->GetSprite()));
  EXPECT_TRUE(InLayer(game, on->GetSprite()));
  Run(game, 308);
  EXPECT_EQ(game.GetAnimatingCount(), 0);
  EXPECT_TRUE(InLayer(game, on->GetSprite()));
  EXPECT_TRUE(Logged("TRACE:CheckerTask::~CheckerTask"));
  // Never below zero, whoever lowered it first.
  TAnimatingTask* late = new TAnimatingTask(100, off, &game);
  game.Animating(false);
  delete late;
  EXPECT_EQ(game.GetAnimatingCount(), 0);
  // The line tells the count, not the call: lowering one of two holds
  // leaves it TRUE.
  int trues = LogCount("Setting ANIMATING to TRUE"), falses = LogCount("Setting ANIMATING to FALSE");
  game.Animating(true);
  game.Animating(true);
  game.Animating(false);
  EXPECT_EQ(game.GetAnimatingCount(), 1);
  EXPECT_EQ(LogCount("Setting ANIMATING to TRUE"), trues + 3);
  EXPECT_EQ(LogCount("Setting ANIMATING to FALSE"), falses);
  game.Animating(false);
  EXPECT_EQ(LogCount("Setting ANIMATING to FALSE"), falses + 1);
}

TEST_F(MotionTest, CrossFadeOfAnOrphanEndsAtOnce) {
  TSpriteRef orphan = TSprite::Create(0);
  TCrossFadeTask fade(orphan);
  EXPECT_FALSE(fade.Animate());
  EXPECT_FLOAT_EQ(orphan->mAlpha, 0.0f);
  TCrossFadeTask none{TSpriteRef()};
  EXPECT_FALSE(none.Animate());
}

TEST_F(MotionTest, RandomPoolTakesRandomlyOrInOrder) {
  TTestGame game;
  TRandomPool pool(&game);
  EXPECT_FALSE(pool.TakeRandom());
  EXPECT_FALSE(pool.TakeFirst());
  TCheckerPtr one = game.Make(eRed, "NormalChecker");
  pool.Add(one);
  EXPECT_EQ(pool.TakeRandom(), one);
  EXPECT_EQ(pool.GetCount(), 0);
  std::vector<TCheckerPtr> all;
  for (int i = 0; i < 5; ++i) {
    all.push_back(game.Make(eRed, "NormalChecker"));
    pool.Add(all.back());
  }
  EXPECT_EQ(pool.TakeFirst(), all[0]);
  EXPECT_EQ(pool.TakeFirst(), all[1]);
  std::set<TChecker*> seen;
  while (TCheckerPtr c = pool.TakeRandom()) seen.insert(c.get());
  EXPECT_EQ(seen, (std::set<TChecker*>{all[2].get(), all[3].get(), all[4].get()}));
  pool.Add(one);
  pool.Clear();
  EXPECT_EQ(pool.GetCount(), 0);
}

// A texture that records the blend mode each draw happens in.
std::vector<std::string>* gDraws = nullptr;
int gMode = 0;
struct TModeHandler : TBatchDrawingHandler {
  void SetBlendMode(int mode) override {
    gMode = mode;
    gDraws->push_back("mode " + std::to_string(mode));
    TBatchDrawingHandler::SetBlendMode(mode);
  }
};
class TNamedTexture : public TTexture {
 public:
  explicit TNamedTexture(const char* name) : mName(name) {}
  void DrawSprite(const TVec2&, float, float, float, float, const TVec2*, const TColor*, int, const TRect*) override { Note(); }
  void DrawSprite(const TVec2&, float, float, float, const TVec2*, int) override { Note(); }
  void DrawSprite(float, float, float, float, float, int) override { Note(); }
  void Draw(float, float, float, float, const TRect*) override { Note(); }

 private:
  void Note() { gDraws->push_back(mName + " in " + std::to_string(gMode)); }
  std::string mName;
};

TEST_F(MotionTest, BlendedSpritesDrawThemselvesAndTheirChildrenInTheirMode) {
  std::vector<std::string> draws;
  gDraws = &draws;
  SetDisplayHandler(nullptr);
  delete handler;
  handler = new TModeHandler;
  SetDisplayHandler(handler);
  Display(false);
  gMode = 0;
  draws.clear();
  TSpriteRef glow = TBlendedSprite::Create(10, 2), plain = TBlendedSprite::Create(20, 0), after = TSprite::Create(30);
  glow->SetTexture(TTextureRef(new TNamedTexture("glow")));
  TSpriteRef child = TSprite::Create(0, TTextureRef(new TNamedTexture("child")));
  glow->AddChild(child);
  plain->SetTexture(TTextureRef(new TNamedTexture("plain")));
  after->SetTexture(TTextureRef(new TNamedTexture("after")));
  TSpriteManager layer;
  layer.AddSprite(glow);
  layer.AddSprite(plain);
  layer.AddSprite(after);
  layer.Draw();
  EXPECT_EQ(draws, (std::vector<std::string>{"mode 2", "glow in 2", "child in 2", "mode 0", "plain in 0", "after in 0"}));
  gDraws = nullptr;
}

}  // namespace
