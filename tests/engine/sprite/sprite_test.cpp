// The sprite tree and the sprite manager, drawn on the scripted display.
#include <cmath>

#include "draw_journal.h"
#include "engine/sprite/sprite.h"
#include "support/sprite_fixture.h"
#include "engine/sprite/spritemanager.h"

using namespace spritetest;

namespace {

class SpriteTreeTest : public SpriteTest {
 protected:
  // A texture of that size (every size once, so a quad tells its texture).
  TTextureRef Box(int w, int h) {
    std::string name = "box" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    BlankPng(name, w, h);
    TTextureRef t = TTexture::Get(str(name.c_str()), 0);
    EXPECT_TRUE(t) << name;
    return t;
  }
  std::vector<TQuad> Drawn() { return Quads(*sim); }
};

struct TPush : TSpriteForce {
  TVec3 f;
  int* deleted;
  TPush(float x, int* d = nullptr) : deleted(d) { f.x = x; }
  ~TPush() override {
    if (deleted) ++*deleted;
  }
  TVec3 GetForce(float) override { return f; }
};

// A sprite that takes a sibling (or itself) out of its parent while the
// parent draws.
class TRemover : public TSprite {
 public:
  static boost::shared_ptr<TRemover> Make(int layer) {
    return boost::static_pointer_cast<TRemover>(Adopt(new TRemover(layer)));
  }
  TSpriteRef victim;
  void Draw(const TVec3& o, float s, float r, float a) override {
    if (victim && victim->mParent) victim->mParent->RemoveChild(victim);
    victim.reset();
    TSprite::Draw(o, s, r, a);
  }

 private:
  explicit TRemover(int layer) : TSprite(layer) {}
};

struct TCountTask : TTask {
  int* runs;
  int* deleted;
  TCountTask(int* r, int* d) : runs(r), deleted(d) {}
  ~TCountTask() override { ++*deleted; }
  bool Run() override {
    ++*runs;
    return true;
  }
};

}  // namespace

TEST_F(SpriteTreeTest, ChildrenDrawByLayerAroundTheParentTexture) {
  TSpriteRef parent = TSprite::Create(0, Box(10, 10));
  int widths[] = {12, 15, 11, 14};  // layers -2, 5, -1, 0 in that order
  int layers[] = {-2, 5, -1, 0};
  for (int i = 0; i < 4; i++) parent->AddChild(TSprite::Create(layers[i], Box(widths[i], 4)));
  TSpriteManager m;
  m.AddSprite(parent);
  sim->ClearJournal();
  m.Draw();
  std::vector<TQuad> q = Drawn();
  ASSERT_EQ(5u, q.size());
  int expected[] = {12, 11, 10, 14, 15};
  for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ((float)expected[i], q[(size_t)i].Width()) << i;
  // Equal layers keep their order through re-sorts.
  TSpriteRef a = TSprite::Create(3), b = TSprite::Create(3);
  parent->AddChild(a);
  parent->AddChild(b);
  for (int i = 0; i < 3; i++) parent->ResortChildren();
  const std::vector<TSpriteRef>& kids = parent->GetChildren();
  EXPECT_EQ(a, kids[3]);
  EXPECT_EQ(b, kids[4]);
}

TEST_F(SpriteTreeTest, ChildTransformsFollowTheParent) {
  struct Case {
    const char* what;
    float parentScale, parentZ, parentAlpha, parentRotation;
    int flags;
    float x, y, size;  // the child's drawn centre and side
    unsigned alpha;
  } cases[] = {
      {"plain", 1, 0, 1, 0, 0, 110, 50, 10, 255},
      {"parent scale: position added unscaled, child offset scaled", 2, 0, 1, 0, 0, 120, 50, 20, 255},
      {"depth of the parent is the child's offset", 1, 1, 1, 0, 0, 110, 50, 12.5f, 255},
      {"alpha multiplies", 1, 0, 0.5f, 0, 0, 110, 50, 10, 127},
      {"mirrored", 1, 0, 1, 0, 1, 110, 50, -10, 255},
  };
  TTextureRef tex = Box(10, 10);
  for (const Case& c : cases) {
    TSpriteRef parent = TSprite::Create(0);
    parent->SetPosition(TVec2(100, 50));
    parent->mPosition.z = c.parentZ;
    parent->mScale = c.parentScale;
    parent->mAlpha = c.parentAlpha;
    TSpriteRef child = TSprite::Create(0, tex);
    child->SetPosition(TVec2(10, 0));
    child->mDrawFlags = c.flags;
    child->mAlpha = 1.0f;
    parent->AddChild(child);
    TSpriteManager m;
    m.AddSprite(parent);
    sim->ClearJournal();
    m.Draw();
    std::vector<TQuad> q = Drawn();
    ASSERT_EQ(1u, q.size()) << c.what;
    EXPECT_NEAR(c.x, q[0].CentreX(), 1e-3) << c.what;
    EXPECT_NEAR(c.y, q[0].CentreY(), 1e-3) << c.what;
    EXPECT_NEAR(c.size, q[0].Width(), 1e-3) << c.what;
    EXPECT_EQ(c.alpha, q[0].alpha) << c.what;
  }
}

TEST_F(SpriteTreeTest, RotationAndRegistrationPoint) {
  TSpriteRef s = TSprite::Create(0, Box(20, 10));
  s->SetPosition(TVec2(200, 100));
  s->SetRegistrationPoint(TVec2(0, 0));
  s->mRotation = 0.25f;
  TSpriteRef parent = TSprite::Create(0);
  parent->mRotation = 0.5f;
  parent->AddChild(s);
  sim->ClearJournal();
  TVec3 origin;
  parent->Draw(origin, 1, 0, 1);
  ASSERT_EQ(1u, sim->draws.size());
  const host::dx::TDrawRecord& d = sim->draws[0];
  // The first corner is the registration point, on the position; the next
  // one is 20 pixels along the turned x axis (0.75 rad in all).
  EXPECT_NEAR(199.5f, d.At(0, 0), 1e-3);
  EXPECT_NEAR(99.5f, d.At(0, 1), 1e-3);
  EXPECT_NEAR(199.5f + 20 * std::cos(0.75f), d.At(1, 0), 1e-3);
  EXPECT_NEAR(99.5f + 20 * std::sin(0.75f), d.At(1, 1), 1e-3);
}

TEST_F(SpriteTreeTest, RectanglesAndHits) {
  TTextureRef tex = Box(100, 60);
  TSpriteRef s = TSprite::Create(0, tex);
  s->SetPosition(TVec2(200, 100));
  TRect r;
  s->GetRect(r);
  EXPECT_EQ(TRect(150, 70, 250, 130), r);
  s->mPosition.z = 1;  // depth is not part of the rectangle
  s->GetRect(r);
  EXPECT_EQ(TRect(150, 70, 250, 130), r);
  struct Hit {
    int x, y;
    bool hit;
  } hits[] = {{250, 130, true}, {251, 130, false}, {150, 70, true}, {149, 70, false}};
  for (const Hit& h : hits) EXPECT_EQ(h.hit, s->HitTest(TPoint(h.x, h.y), 0)) << h.x << "," << h.y;
  s->SetRegistrationPoint(TVec2(0, 0));
  s->GetRect(r);
  EXPECT_EQ(TRect(200, 100, 300, 160), r);
  TSpriteRef bare = TSprite::Create(0);
  bare->GetRect(r);
  EXPECT_EQ(TRect(10000000, 10000000, -10000000, -10000000), r);
  // Children are tested in the parent's space, only with flag bit 0.
  bare->SetPosition(TVec2(1000, 1000));
  bare->AddChild(s);
  EXPECT_TRUE(bare->HitTest(TPoint(1250, 1130), 1));
  EXPECT_FALSE(bare->HitTest(TPoint(1250, 1130), 0));
}

TEST_F(SpriteTreeTest, PhysicsStepAndForces) {
  int deleted = 0;
  TSpriteRef s = TSprite::Create(0);
  s->mMass = 2;
  s->AddForce(new TPush(4, &deleted));
  s->Update(0.5f);
  EXPECT_FLOAT_EQ(2, s->mVelocity.x);
  EXPECT_FLOAT_EQ(1, s->mPosition.x);
  s->ClearForces();
  EXPECT_EQ(1, deleted);
  s->AddForce(new TPush(1, &deleted));
  s.reset();
  EXPECT_EQ(2, deleted);
}

TEST_F(SpriteTreeTest, PriorityResortsAmongSiblings) {
  TSpriteRef parent = TSprite::Create(0);
  TSpriteRef a = TSprite::Create(1), b = TSprite::Create(7), c = TSprite::Create(9), d = TSprite::Create(3);
  for (const TSpriteRef& s : {a, b, c, d}) parent->AddChild(s);
  // The list is a, d, b, c; d keeps its place before b among the 7s.
  d->SetPriority(7);
  std::vector<TSpriteRef> want = {a, d, b, c};
  EXPECT_EQ(want, parent->GetChildren());
  a->SetPriority(8);
  want = {d, b, a, c};
  EXPECT_EQ(want, parent->GetChildren());
  TSpriteRef loose = TSprite::Create(0);
  loose->SetPriority(4);
  EXPECT_EQ(4, loose->GetLayer());
  EXPECT_FALSE(parent->RemoveChild(loose));
  EXPECT_TRUE(parent->RemoveChild(a));
  EXPECT_EQ(nullptr, a->mParent);
  parent->RemoveAllChildren();
  EXPECT_EQ(nullptr, b->mParent);
}

TEST_F(SpriteTreeTest, RemovalWhileDrawingLeavesTheRestDrawn) {
  TSpriteRef parent = TSprite::Create(0);
  boost::shared_ptr<TRemover> first = TRemover::Make(0);
  TSpriteRef second = TSprite::Create(1, Box(13, 13));
  TSpriteRef third = TSprite::Create(2, Box(17, 17));
  parent->AddChild(first);
  parent->AddChild(second);
  parent->AddChild(third);
  first->victim = second;
  TSpriteManager m;
  m.AddSprite(parent);
  // The manager's own list: a top-level sprite removes itself.
  boost::shared_ptr<TRemover> self = TRemover::Make(5);
  self->victim = self;
  m.AddSprite(self);
  second.reset();
  self.reset();
  sim->ClearJournal();
  m.Draw();
  // The removed sibling was drawn from the copy taken before; the next
  // draw no longer has it.
  EXPECT_EQ(2u, Drawn().size());
  EXPECT_EQ(2u, parent->GetChildren().size());
  EXPECT_EQ(1u, m.GetSprites().size());
  sim->ClearJournal();
  m.Draw();
  ASSERT_EQ(1u, Drawn().size());
  EXPECT_FLOAT_EQ(17, Drawn()[0].Width());
}

TEST_F(SpriteTreeTest, ManagerListsStepsAndHits) {
  TSpriteManager m;
  TTextureRef tex = Box(20, 20);
  TSpriteRef low = TSprite::Create(1, tex), high = TSprite::Create(2, tex);
  low->SetPosition(TVec2(50, 50));
  high->SetPosition(TVec2(55, 55));
  m.AddSprite(high);
  m.AddSprite(low);
  m.AddSprite(low);
  std::vector<TSpriteRef> order = {low, high};
  EXPECT_EQ(order, m.GetSprites());
  EXPECT_EQ(&m, low->mParent);
  EXPECT_EQ(high, m.HitTest(TPoint(55, 55)));
  high->SetVisible(false);
  EXPECT_EQ(low, m.HitTest(TPoint(55, 55)));
  // A hit on a child answers its top-level ancestor; an invisible child
  // is still hit and drawn.
  TSpriteRef child = TSprite::Create(0, tex);
  child->SetPosition(TVec2(100, 0));
  child->SetVisible(false);
  low->AddChild(child);
  EXPECT_EQ(low, m.HitTest(TPoint(150, 50)));
  sim->ClearJournal();
  m.Draw();
  EXPECT_EQ(2u, Drawn().size());  // low and its child, not high
  EXPECT_TRUE(m.HitTest(TPoint(500, 500)) == nullptr);

  // Long stalls are not applied in full.
  struct Step {
    float elapsed, moved;
  } steps[] = {{150, 16}, {100, 100}, {NAN, 16}};
  for (const Step& s : steps) {
    low->mPosition.x = 0;
    low->mVelocity = TVec3();
    low->mVelocity.x = 1;
    m.Update(s.elapsed);
    EXPECT_FLOAT_EQ(s.moved, low->mPosition.x) << s.elapsed;
  }
  // Manager forces come first and divide by the mass.
  low->mVelocity = TVec3();
  low->mMass = 4;
  int pushes = 0;
  TPush* push = new TPush(8, &pushes);
  m.mManagerForces.push_back(push);
  m.Update(1);
  EXPECT_FLOAT_EQ(2, low->mVelocity.x);

  // Removing a sprite held elsewhere answers false and clears its parent.
  TSpriteRef elsewhere = TSprite::Create(0);
  TSpriteRef holder = TSprite::Create(0);
  holder->AddChild(elsewhere);
  EXPECT_FALSE(m.RemoveSprite(elsewhere));
  EXPECT_EQ(nullptr, elsewhere->mParent);
  EXPECT_TRUE(m.RemoveSprite(low));
  EXPECT_EQ(nullptr, low->mParent);
  m.Clear();
  EXPECT_EQ(nullptr, high->mParent);
  EXPECT_TRUE(m.mManagerForces.empty());
  // Clear lets the forces go without deleting them: they are the caller's.
  EXPECT_EQ(0, pushes);
  delete push;
}

TEST_F(SpriteTreeTest, TasksOfTheTreeRunOnUpdateAndGoWithTheManager) {
  int runs = 0, deleted = 0, forces = 0;
  {
    TSpriteManager m;
    TSpriteRef top = TSprite::Create(0), child = TSprite::Create(0);
    top->AddChild(child);
    EXPECT_EQ(nullptr, child->GetTaskList());
    m.AddSprite(top);
    ASSERT_EQ(m.GetTaskList(), child->GetTaskList());
    child->GetTaskList()->Add(new TCountTask(&runs, &deleted));
    m.mManagerForces.push_back(new TPush(0, &forces));
    m.Update(16);
    EXPECT_EQ(1, runs);
  }
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(1, forces);
}
