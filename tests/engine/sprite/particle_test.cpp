// Particle systems: the pool and layers, quad drawing, every operator with
// its parameters, and systems scripted with the effect library, stepped
// with fixed step lengths.
#include <cmath>
#include <set>

#include "draw_journal.h"
#include "engine/sprite/luaparticlesystem.h"
#include "engine/sprite/particleoperators.h"
#include "engine/sprite/particlesystem.h"
#include "engine/script/script.h"
#include "support/sprite_fixture.h"

using namespace spritetest;

namespace {

// The base alone: births by hand.
class TBareSystem : public TParticleSystem {
 public:
  // Nothing moves or ages in this system, so positions and counts change only through the test's
  // own calls.
  void Update(int) override {}
  bool Load(const str&) override { return true; }
};

// Base for the particle tests. Born places particles by hand and Batches picks out their draws; a
// test that counts draws clears the journal first so that earlier ones don't take part.
class ParticleTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    // Width and height differ so that a mix-up of the two would show in the base size.
    BlankPng("fx/dot.png", 8, 4);
  }
  // Takes a record from the pool, resets it and links it into a layer. The pool must have been set
  // up and the layer added beforehand.
  SParticle* Born(TParticleSystem& s, float x, float y, int layer = 0) {
    SParticle* p = s.NewParticle();
    EXPECT_TRUE(p);
    if (!p) return nullptr;
    *p = SParticle();
    p->mPosition.x = x;
    p->mPosition.y = y;
    p->mScale = 1;
    // Screen y grows downwards, so (0, -1) is upright. The up vector also carries size, so leaving
    // it at zero length would leave the quad without any.
    p->mUp.y = -1;
    p->mColor = 0xFF00FF00u;
    s.AddToLayer(p, layer);
    return p;
  }
  // Particle batches are indexed and plain sprite quads are not, which separates the two. The
  // pointers lead into the journal's own records, so use them before it changes.
  std::vector<const host::dx::TDrawRecord*> Batches() const {
    std::vector<const host::dx::TDrawRecord*> out;
    for (const host::dx::TDrawRecord& d : sim->draws)
      if (!d.indices.empty()) out.push_back(&d);
    return out;
  }
};

}  // namespace

TEST_F(ParticleTest, PoolHandsOutRecordsFromTheLast) {
  TBareSystem s;
  // With no pool the call gives null and a log entry, so callers must check the result.
  EXPECT_EQ(nullptr, s.NewParticle());
  EXPECT_TRUE(Logged("Attempt to call NewParticle before calling InitNumParticles"));
  s.AddTextureLayer(TTextureRef());
  s.InitNumParticles(3);
  std::vector<int> got;
  for (int i = 0; i < 3; i++) {
    SParticle* p = s.NewParticle();
    got.push_back(s.IndexOf(p));
    s.AddToLayer(p, 0);
  }
  EXPECT_EQ((std::vector<int>{2, 1, 0}), got);
  EXPECT_EQ(nullptr, s.NewParticle());
  EXPECT_EQ(3, s.GetParticleCount(0));
  // The list holds the latest birth first; freeing the head returns it to
  // the front of the free list.
  EXPECT_EQ(0, s.IndexOf(s.FirstParticle(0)));
  // The second argument is the particle before the one to free; null stands for the head of the
  // layer's list.
  s.FreeParticle(0, nullptr);
  EXPECT_EQ(0, s.IndexOf(s.NewParticle()));
}

TEST_F(ParticleTest, PoolsPastSixteenBitIndicesAreCappedAndLayersSurviveAReset) {
  TBareSystem s;
  s.InitNumParticles(20000);
  // Each particle needs four vertices: 16384 * 4 = 65536, so the highest index is 65535, the
  // largest that 16 bits can hold.
  EXPECT_EQ(TParticleSystem::kMaxParticles, s.GetPoolSize());
  EXPECT_TRUE(Logged("Particle pool of 20000 records asked; 16384 is the most"));
  EXPECT_EQ(0, s.AddTextureLayer(TTextureRef()));
  EXPECT_EQ(2, s.GetBlendMode(0));
  s.SetBlendMode(3, 1);
  // Layer 3 does not exist. The call is logged and layer 0 keeps its default mode of 2.
  EXPECT_TRUE(Logged("(int)mBlendMode.size()>layer"));
  EXPECT_EQ(2, s.GetBlendMode(0));
  // Fill the whole pool: the last quad's indices still fit 16 bits.
  int n = 0;
  while (SParticle* p = s.NewParticle()) {
    *p = SParticle();
    s.AddToLayer(p, 0);
    n++;
  }
  EXPECT_EQ(16384, n);
  // A new pool empties the layers' particle lists, whose records belonged to the old pool, but
  // keeps the layers themselves.
  s.InitNumParticles(2);
  EXPECT_EQ(0, s.GetParticleCount(0));
  EXPECT_EQ(2, s.GetFreeCount());
  EXPECT_EQ(1, s.GetLayerCount());
  // A negative size counts as zero.
  s.InitNumParticles(-4);
  EXPECT_EQ(0, s.GetPoolSize());
}

TEST_F(ParticleTest, ClearedLayersSendTheirParticlesToTheEndOfTheFreeList) {
  TBareSystem s;
  s.AddTextureLayer(TTextureRef());
  s.InitNumParticles(3);
  // The two births take records 2 and 1 and leave 0 free. The layer's list is then 1, 2, latest
  // first, and that order is kept when it goes behind record 0.
  Born(s, 0, 0);
  Born(s, 0, 0);
  s.ClearTextureLayers();
  EXPECT_EQ(0, s.GetLayerCount());
  EXPECT_EQ(3, s.GetFreeCount());
  // Record 0 was still free at the front; the cleared ones follow it.
  EXPECT_EQ(0, s.IndexOf(s.NewParticle()));
  EXPECT_EQ(1, s.IndexOf(s.NewParticle()));
  EXPECT_EQ(2, s.IndexOf(s.NewParticle()));
}

TEST_F(ParticleTest, QuadsFaceTheirUpVector) {
  TBareSystem s;
  s.AddTextureLayer(TTextureRef());
  s.mBaseWidth = s.mBaseHeight = 32;
  s.InitNumParticles(4);
  sim->ClearJournal();
  s.Draw(TVec2(10, 20));
  EXPECT_TRUE(sim->draws.empty());
  // A system with no live particles leaves the render states alone as well as drawing nothing.
  EXPECT_EQ(0, sim->CountCalls("SetRenderState"));
  SParticle* p = Born(s, 100, 50);
  // The centre is (100, 50) + (10, 20) less half a pixel, (109.5, 69.5). At scale 1, 16 on either
  // side gives 93.5..125.5 in x. Size is the scale times the length of the up vector, so an up of
  // length 2 gives the same corners as scale 2.
  struct Case {
    float scale, upX, upY;
    float x0, y0, x3, y3;  // the first corner (u, v = 0, 0) and the last
  } cases[] = {
      {1, 0, -1, 93.5f, 53.5f, 125.5f, 85.5f},
      {2, 0, -1, 77.5f, 37.5f, 141.5f, 101.5f},
      {1, 0, -2, 77.5f, 37.5f, 141.5f, 101.5f},
      {1, 1, 0, 125.5f, 53.5f, 93.5f, 85.5f},  // a quarter turn clockwise
  };
  for (const Case& c : cases) {
    p->mScale = c.scale;
    p->mUp.x = c.upX;
    p->mUp.y = c.upY;
    sim->ClearJournal();
    s.Draw(TVec2(10, 20));
    std::vector<const host::dx::TDrawRecord*> b = Batches();
    ASSERT_EQ(1u, b.size());
    const host::dx::TDrawRecord& d = *b[0];
    ASSERT_EQ(4u * 8, d.vertices.size());
    // Two triangles that share the edge between corners 1 and 2.
    EXPECT_EQ((std::vector<WORD>{0, 1, 2, 1, 3, 2}), d.indices);
    EXPECT_FLOAT_EQ(c.x0, d.At(0, 0)) << c.scale << c.upX;
    EXPECT_FLOAT_EQ(c.y0, d.At(0, 1)) << c.scale << c.upX;
    EXPECT_FLOAT_EQ(c.x3, d.At(3, 0)) << c.scale << c.upX;
    EXPECT_FLOAT_EQ(c.y3, d.At(3, 1)) << c.scale << c.upX;
    EXPECT_FLOAT_EQ(0, d.At(0, 6));
    EXPECT_FLOAT_EQ(1, d.At(3, 7));
    EXPECT_EQ(0xFF00FF00u, d.Diffuse(0));
  }
}

TEST_F(ParticleTest, OneIndexedDrawPerLayer) {
  TBareSystem s;
  s.AddTextureLayer(TTextureRef());
  s.AddTextureLayer(TTextureRef());
  s.AddTextureLayer(TTextureRef());
  s.InitNumParticles(8);
  for (int i = 0; i < 3; i++) Born(s, (float)i, 0, 0);
  Born(s, 0, 0, 2);
  sim->ClearJournal();
  s.Draw(TVec2(0, 0));
  std::vector<const host::dx::TDrawRecord*> b = Batches();
  ASSERT_EQ(2u, b.size());
  // Six indices per quad: 3 * 6 = 18 for layer 0 and 6 for layer 2. Layer 1 is empty and makes no
  // draw at all.
  EXPECT_EQ(18u, b[0]->indices.size());
  EXPECT_EQ(6u, b[1]->indices.size());
}

namespace {
// One operator applied to a particle, with arguments given as script text.
class OperatorTest : public SpriteTest {
 protected:
  // A cleared record of scale 1 stands in for a live particle; no system or pool is involved.
  void SetUp() override {
    SpriteTest::SetUp();
    p = SParticle();
    p.mScale = 1;
  }
  // Looks the operator up by its script name, has Lua build the argument table and passes that to
  // Init. The name must be a registered one, since callers use the result straight away.
  TParticleOperator* Make(const char* name, const char* args) {
    for (const TOperatorType& t : ParticleOperatorTypes())
      if (str(name) == t.name) {
        TParticleOperator* op = t.make();
        EXPECT_TRUE(script.DoLuaString(str("args = ") + args));
        TLuaTable* table = script.GetGlobalTable("args");
        op->Init(table);
        // The table is deleted right after Init, so an operator has to copy what it needs while
        // Init runs.
        delete table;
        // The list owns the operator, so the returned pointer stays good until the test ends.
        ops.emplace_back(op);
        return op;
      }
    ADD_FAILURE() << name;
    return nullptr;
  }
  TScript script;
  SParticle p;
  std::vector<std::unique_ptr<TParticleOperator>> ops;
};
}  // namespace

TEST_F(OperatorTest, ActionsEndLivesAtTheirLimits) {
  struct Case {
    const char* name;
    const char* args;
    float y;
    int age;
    bool alive;
  } cases[] = {
      {"expire", "{1000}", 0, 1000, true},  {"expire", "{1000}", 0, 1001, false},
      {"clipy", "{600}", 600, 0, true},     {"clipy", "{600}", 600.5f, 0, false},
      {"move", "{}", 0, 0, true},
  };
  for (const Case& c : cases) {
    p.mPosition.y = c.y;
    p.mAge = c.age;
    // Run returns false to end the particle's life. The limits themselves still count as alive:
    // age 1000 passes and 1001 does not.
    EXPECT_EQ(c.alive, Make(c.name, c.args)->Run(&p, 0, 16)) << c.name << " " << c.y << " " << c.age;
  }
  p.mPosition = TVec3{1, 2, 3};
  p.mVelocity = TVec3{100, -50, 10};
  // Velocities are per second and the step is 20 ms: 1 + 100 * 0.02 = 3, 2 - 50 * 0.02 = 1 and 3 +
  // 10 * 0.02 = 3.2.
  Make("move", "{}")->Run(&p, 0, 20);
  EXPECT_FLOAT_EQ(3, p.mPosition.x);
  EXPECT_FLOAT_EQ(1, p.mPosition.y);
  EXPECT_FLOAT_EQ(3.2f, p.mPosition.z);
}

TEST_F(OperatorTest, FieldOperatorsWriteTheirField) {
  // Field positions: position 0, velocity 12, colour 24, age 32, scale 40.
  Make("iConstant", "{2.9}")->Run(&p, 32, 0);
  EXPECT_EQ(2, p.mAge);
  Make("iConstant", "{-2.9}")->Run(&p, 32, 0);
  // Fractions are cut towards zero; rounding down would give -3.
  EXPECT_EQ(-2, p.mAge);
  Make("iAge", "{}")->Run(&p, 32, 16);
  // Adds the step to the age left by the line before: -2 + 16 = 14.
  EXPECT_EQ(14, p.mAge);
  Make("fConstant", "{0.75}")->Run(&p, 40, 0);
  EXPECT_FLOAT_EQ(0.75f, p.mScale);
  Make("vConstant", "{{1, 2}}")->Run(&p, 12, 0);
  EXPECT_FLOAT_EQ(2, p.mVelocity.y);
  // A component left out of the table counts as 0.
  EXPECT_FLOAT_EQ(0, p.mVelocity.z);
  Make("vConstant", "{'not a vector'}")->Run(&p, 12, 0);
  // An argument that is not a vector gives the zero vector, so the 2 written before is
  // overwritten.
  EXPECT_FLOAT_EQ(0, p.mVelocity.y);
  Make("vAdd", "{{0, 98, 0}}")->Run(&p, 0, 16);
  // The amount is per second: 98 * 0.016 = 1.568.
  EXPECT_NEAR(1.568f, p.mPosition.y, 1e-5);
  // Components are not clamped: 1.2 * 255 = 306 = 0x132, of which the low byte 0x32 remains. A
  // missing alpha, a text in place of the table and a component given as text all count as 0.
  struct Colour {
    const char* args;
    uint32_t argb;
  } colours[] = {
      {"{{1, 0, 0, 1}}", 0xFFFF0000u}, {"{{1.2, 0, 0, 1}}", 0xFF320000u},
      {"{{0, 0, 1}}", 0x000000FFu},    {"{'red'}", 0},
      {"{{'1', 0, 0, 1}}", 0xFF000000u},
  };
  for (const Colour& c : colours) {
    Make("cConstant", c.args)->Run(&p, 24, 0);
    EXPECT_EQ(c.argb, p.mColor) << c.args;
  }
}

TEST_F(OperatorTest, RandomOperatorsStayInTheirRanges) {
  TParticleOperator* range = Make("vRange", "{{0, 0, 0}, {10, 20, 30}}");
  TParticleOperator* select = Make("cSelect", "{{1, 0, 0, 1}, {0, 0, 1, 1}, n = 2}");
  // Applied at position 28, the specular colour. 0.2 * 255 = 51 and 0.4 * 255 = 102 are the bounds
  // tested for red.
  TParticleOperator* crange = Make("cRange", "{{0.2, 0, 0, 1}, {0.4, 0, 0, 1}}");
  // The integer range includes its upper end, so 5 must turn up; the float and vector ranges stay
  // below theirs.
  TParticleOperator* irange = Make("iRange", "{3, 5}");
  TParticleOperator* frange = Make("fRange", "{1, 2}");
  TParticleOperator* radius = Make("vRadius", "{5, {10, 20, 7}, {1, 1, 1}}");
  TParticleOperator* empty = Make("cSelect", "{}");
  std::set<uint32_t> selected;
  std::set<int> ints;
  for (int i = 0; i < 300; i++) {
    range->Run(&p, 0, 0);
    ASSERT_TRUE(p.mPosition.x >= 0 && p.mPosition.x < 10);
    ASSERT_TRUE(p.mPosition.y >= 0 && p.mPosition.y < 20);
    ASSERT_TRUE(p.mPosition.z >= 0 && p.mPosition.z < 30);
    select->Run(&p, 24, 0);
    selected.insert(p.mColor);
    crange->Run(&p, 28, 0);
    uint32_t red = (p.mSpecular >> 16) & 0xFF;
    ASSERT_TRUE(red >= 51 && red <= 102 && (p.mSpecular >> 24) == 255 && (p.mSpecular & 0xFFFF) == 0);
    irange->Run(&p, 32, 0);
    ints.insert(p.mAge);
    frange->Run(&p, 40, 0);
    ASSERT_TRUE(p.mScale >= 1 && p.mScale < 2);
    radius->Run(&p, 12, 0);
    // The result lies on a circle of radius 5 around (10, 20) and takes its z from the centre.
    ASSERT_NEAR(5, std::hypot(p.mVelocity.x - 10, p.mVelocity.y - 20), 1e-4);
    ASSERT_FLOAT_EQ(7, p.mVelocity.z);
  }
  EXPECT_EQ((std::set<uint32_t>{0xFFFF0000u, 0xFF0000FFu}), selected);
  EXPECT_EQ((std::set<int>{3, 4, 5}), ints);
  p.mColor = 0x12345678u;
  empty->Run(&p, 24, 0);  // nothing to choose: the colour stays
  EXPECT_EQ(0x12345678u, p.mColor);
}

TEST_F(OperatorTest, VRangeDrawsYThenXThenZ) {
  TRandom* saved = GetParticleGenerator();
  // Two generators with one seed give the same sequence: one feeds the operator, the other
  // predicts what it drew.
  TRandom mine, same;
  mine.Seed(99);
  same.Seed(99);
  SetParticleGenerator(&mine);
  Make("vRange", "{{0, 0, 0}, {10, 20, 30}}")->Run(&p, 0, 0);
  // The generator is global and mine is a local, so the pointer must be put back before the test
  // returns.
  SetParticleGenerator(saved);
  // Declarators in one statement are evaluated from left to right, so r1 is surely the first draw.
  // The operator uses that one for y.
  float r1 = (float)same.RandomFloat(), r2 = (float)same.RandomFloat(), r3 = (float)same.RandomFloat();
  EXPECT_FLOAT_EQ(r2 * 10, p.mPosition.x);
  EXPECT_FLOAT_EQ(r1 * 20, p.mPosition.y);
  EXPECT_FLOAT_EQ(r3 * 30, p.mPosition.z);
}

TEST_F(OperatorTest, KeyframesInterpolateByAge) {
  TParticleOperator* scale = Make("fScale", "{0.5, 1000, 2, n = 3}");
  // The list is value, duration, value: at 500 the scale is 0.5 + 1.5 * 0.5 = 1.25. The scale
  // carries over between the cases; from age 1000 on it stays at what age 999 gave, and the end
  // value 2 itself is not written.
  struct Case {
    int age;
    float scale;
  } cases[] = {{0, 0.5f}, {500, 1.25f}, {999, 1.9985f}, {1000, 1.9985f}, {5000, 1.9985f}};
  for (const Case& c : cases) {
    p.mAge = c.age;
    scale->Run(&p, 40, 16);
    EXPECT_NEAR(c.scale, p.mScale, 1e-4) << c.age;
  }
  TParticleOperator* fade = Make("cFade", "{{1, 1, 1, 1}, 500, {1, 1, 1, 0}}");
  p.mAge = 250;
  fade->Run(&p, 24, 16);
  // Halfway through the 500 ms, alpha is 0.5 and 127.5 is cut to 127.
  EXPECT_EQ(127u, p.mColor >> 24);
  EXPECT_EQ(0xFFFFFFu, p.mColor & 0xFFFFFF);
  // One value alone never writes; a zero duration ends the list.
  p.mScale = 9;
  Make("fScale", "{3}")->Run(&p, 40, 0);
  EXPECT_FLOAT_EQ(9, p.mScale);
  p.mAge = 10;
  Make("fScale", "{1, 0, 5, 100, 7}")->Run(&p, 40, 0);
  // The zero duration comes first, so there is no usable stretch and the 9 stays.
  EXPECT_FLOAT_EQ(9, p.mScale);
  Make("fScale", "{1, 100, 5, 0, 7}")->Run(&p, 40, 0);
  // The stretch before the zero duration still counts: 1 + 4 * 10 / 100 = 1.4.
  EXPECT_FLOAT_EQ(1.4f, p.mScale);
}

TEST_F(OperatorTest, DirectionsWithoutLengthAndOnePeriodStayFinite) {
  p.mVelocity = TVec3{3, 4, 0};
  Make("vNormalizeVelocity", "{{10, 10, 10}}")->Run(&p, 44, 0);
  // (3, 4) has length 5, so the unit vector is (0.6, 0.8); times 10 and with the sign turned it is
  // (-6, -8).
  EXPECT_FLOAT_EQ(-6, p.mUp.x);
  EXPECT_FLOAT_EQ(-8, p.mUp.y);
  p.mVelocity = TVec3();
  Make("vNormalizeVelocity", "{{10, 10, 10}}")->Run(&p, 44, 0);
  // A particle at rest has no direction; the result is zero instead of a division by zero.
  EXPECT_FLOAT_EQ(0, p.mUp.x);
  EXPECT_FLOAT_EQ(0, p.mUp.y);
  // A quarter turn over one second of steps, keeping length 1.
  TParticleOperator* rotate = Make("vRotate", "{0.25, 0}");
  p.mUp = TVec3{1, 0, 0};
  // 50 steps of 20 ms make one second, and 0.25 is in turns per second. Errors that build up over
  // the steps would show in the length.
  for (int i = 0; i < 50; i++) rotate->Run(&p, 44, 20);
  EXPECT_NEAR(0, p.mUp.x, 1e-4);
  EXPECT_NEAR(-1, p.mUp.y, 1e-4);
  p.mUp = TVec3{0, 0, 5};
  rotate->Run(&p, 44, 20);
  EXPECT_FLOAT_EQ(0, p.mUp.x);
  // Only x and y turn. With no length in that plane there is nothing to rotate, and z is left as
  // it was.
  EXPECT_FLOAT_EQ(5, p.mUp.z);
  // Period 0 becomes 1: the start value, never NaN.
  for (const char* args : {"{{1, 2, 3}, {5, 6, 7}, 0}", "{{1, 2, 3}, {5, 6, 7}, 1}", "{{1, 2, 3}, {5, 6, 7}}"}) {
    p.mUp = TVec3{1, 1, 1};
    p.mAge = 37;
    Make("vOscillate", args)->Run(&p, 0, 0);
    EXPECT_FLOAT_EQ(5, p.mPosition.x) << args;
    EXPECT_FLOAT_EQ(4, p.mPosition.z) << args;
  }
  p.mAge = 50;
  Make("vOscillate", "{{0, 0, 0}, {10, 0, 0}, 101}")->Run(&p, 0, 0);
  // The cosine runs over the period less one: 50 / 100 is half a turn. Dividing by 101 would give
  // about -9.995, outside the tolerance.
  EXPECT_NEAR(-10, p.mPosition.x, 1e-4);  // half a period: cos = -1
}

namespace {
class ScriptedParticleTest : public ParticleTest {
 protected:
  // Evaluates a Lua expression by storing it in the global probe and reading that back. Any side
  // effect of the expression happens in the system under test.
  double Number(TLuaParticleSystem& s, const char* code) {
    EXPECT_TRUE(s.mScript->DoLuaString(str("probe = ") + code)) << code;
    return s.mScript->GetGlobalNumber("probe");
  }
};
}  // namespace

TEST_F(ScriptedParticleTest, AnEffectFileStepsToExactPositions) {
  Asset("fx/fountain.lua",
        "function Init()\n"
        "  SetNumParticles(4); SetTexture('dot.png'); SetBlendMode(kBlendNormal)\n"
        "  InitPosition(Vec3(100, 200, 0)); InitVelocity(Vec3(50, -100, 0))\n"
        "  born = false; life = NewTimeout(40)\n"
        "end\n"
        "function Update(ms)\n"
        "  if not born then Spawn(1); born = true end\n"
        "  Gravity(1000); Do('move'); Do('expire', 40); DoAge('iAge')\n"
        "  if life(ms) then SetDone() end\n"
        "end\n"
        "function Create() created = (created or 0) + 1 end\n");
  TLuaParticleSystem s;
  ASSERT_TRUE(s.Load("fx/fountain.lua"));
  EXPECT_EQ(str("fx/"), s.GetScriptFolder());
  EXPECT_EQ(1, s.GetLayerCount());
  EXPECT_EQ(0, s.GetBlendMode(0));
  // The base size is taken from the texture that the script sets, 8 x 4.
  EXPECT_FLOAT_EQ(8, s.mBaseWidth);
  EXPECT_FLOAT_EQ(4, s.mBaseHeight);
  // Gravity acts before the move. It adds 1000 * 0.016 = 16 to the speed each step, so y moves by
  // -84, -68 and -52 times 0.016, giving 198.656, 197.568 and 196.736; x gains 50 * 0.016 = 0.8
  // each time.
  struct Step {
    float x, y;
  } steps[] = {{100.8f, 198.656f}, {101.6f, 197.568f}, {102.4f, 196.736f}};
  for (const Step& st : steps) {
    s.Update(16);
    SParticle* p = s.FirstParticle(0);
    ASSERT_TRUE(p);
    EXPECT_NEAR(st.x, p->mPosition.x, 1e-3);
    EXPECT_NEAR(st.y, p->mPosition.y, 1e-3);
    // After three steps 48 ms have gone by, past the timeout of 40, but the timeout reports its
    // end only on the call after it has run down.
    EXPECT_FALSE(s.IsDone());
  }
  EXPECT_EQ(1, Number(s, "created"));
  // The actions queued in Update are used up by its own step and have to be queued again in the
  // next.
  EXPECT_EQ(0, s.GetQueuedActionCount());
  // Age 48 is past 40: the particle dies; the timeout has run out.
  s.Update(16);
  EXPECT_EQ(0, s.GetParticleCount(0));
  EXPECT_TRUE(s.IsDone());
  sim->ClearJournal();
  s.Draw(TVec2(0, 0));
  EXPECT_TRUE(Batches().empty());
}

TEST_F(ScriptedParticleTest, CountersAndTimeouts) {
  TLuaParticleSystem s;
  ASSERT_TRUE(s.mScript->DoLuaString(
      "emit = NewParticleGenerator(); out = {}; for i = 1, 9 do out[i] = emit(30, 16) end; "
      "t = NewTimeout(1000); falses = 0; while not t(16) do falses = falses + 1 end; "
      "zero = NewParticleGenerator(); z = zero(0, 16) + zero(0, 1000)"));
  std::vector<double> got;
  for (int i = 1; i <= 9; i++) got.push_back(Number(s, str::Format("out[%d]", i).c_str()));
  // 30 per second over 16 ms is 0.48 of a particle, and the fraction is carried over: 0.48, 0.96,
  // 1.44 gives one birth and leaves 0.44, then 0.92, then 1.40 gives the next.
  EXPECT_EQ((std::vector<double>{0, 0, 1, 0, 1, 0, 1, 0, 1}), got);
  // 63 * 16 = 1008 is the first multiple past 1000, and the call after it is the first to return
  // true.
  EXPECT_EQ(63, Number(s, "falses"));
  EXPECT_EQ(0, Number(s, "z"));
  // The global ParticlesPerSecond is the very function that the latest NewParticleGenerator call
  // returned.
  EXPECT_EQ(1, Number(s, "ParticlesPerSecond == zero and 1 or 0"));
}

TEST_F(ScriptedParticleTest, InitialisersOfTheWrongKindAndUnknownOperators) {
  TLuaParticleSystem s;
  ASSERT_TRUE(s.mScript->DoLuaString(
      "SetNumParticles(5); SetTexture('none'); InitScale('vConstant', Vec3(3, 3, 3)); "
      "InitColor('cConstant', Color(1, 0, 0, 1)); InitAge('nothing'); Do('nothing'); CreateParticles(2)"));
  EXPECT_TRUE(Logged("Type not found: nothing"));
  // An unknown operator is logged and dropped: it neither stops the script nor enters the queue.
  EXPECT_EQ(0, s.GetQueuedActionCount());
  SParticle* p = s.FirstParticle(0);
  ASSERT_TRUE(p);
  // A vector operator does not fit the scale field, so the default of 1 remains, while the colour
  // operator of the right kind is used.
  EXPECT_FLOAT_EQ(1, p->mScale);
  EXPECT_EQ(0xFFFF0000u, p->mColor);
  EXPECT_EQ(0xFF000000u, p->mSpecular);
  EXPECT_FLOAT_EQ(-1, p->mUp.y);
  // Process twice in one step: the second run has no actions.
  ASSERT_TRUE(s.mScript->DoLuaString("DoPosition('vAdd', Vec3(1000, 0, 0)); Process(1); Process(1)"));
  // 1000 per second over 1 ms moves by 1. A result of 2 would mean the queue had outlived the
  // first Process.
  EXPECT_FLOAT_EQ(1, s.FirstParticle(0)->mPosition.x);
}

TEST_F(ScriptedParticleTest, BirthsRespectLayersAndThePool) {
  TLuaParticleSystem s;
  ASSERT_TRUE(s.mScript->DoLuaString("CreateParticles(1)"));
  // Creating particles before SetNumParticles is logged but is not a Lua error, so the script goes
  // on.
  EXPECT_TRUE(Logged("mParticles"));
  ASSERT_TRUE(s.mScript->DoLuaString(
      "SetNumParticles(3); SetTexture('dot.png'); SetTexture('dot.png', true); "
      "InitFrame(1); CreateParticles(1); InitFrame(2); CreateParticles(1); InitFrame(-1); CreateParticles(1)"));
  // The second argument true adds a layer instead of replacing those there. InitFrame then chooses
  // the layer of birth, and with two layers only 0 and 1 are valid.
  EXPECT_EQ(2, s.GetLayerCount());
  EXPECT_EQ(2, s.GetBlendMode(1));
  EXPECT_EQ(1, s.GetParticleCount(1));
  EXPECT_EQ(0, s.GetParticleCount(0));
  EXPECT_EQ(2, s.GetFreeCount());  // the two outside the layers were not born
  ASSERT_TRUE(s.mScript->DoLuaString("InitFrame(0); CreateParticles(10)"));
  // Ten are asked for but two records are left, so the births stop at two.
  EXPECT_EQ(2, s.GetParticleCount(0));
  EXPECT_EQ(0, s.GetFreeCount());
  // A plain SetTexture returns every particle and leaves one layer.
  ASSERT_TRUE(s.mScript->DoLuaString("SetTexture('dot.png')"));
  EXPECT_EQ(1, s.GetLayerCount());
  EXPECT_EQ(3, s.GetFreeCount());
  EXPECT_FALSE(s.mScript->DoLuaString("Spawn(1)"));  // no Create
}

TEST_F(ScriptedParticleTest, LoadReportsWhatFails) {
  Asset("fx/noinit.lua", "x = 1");
  Asset("fx/badinit.lua", "function Init() error('no') end");
  Asset("fx/broken.lua", "function (");
  // The rows cover a missing file, a syntax error, no Init and an Init that raises an error. The
  // last two are effect texts instead of file names, and the message repeats the text in the place
  // of the name.
  struct Case {
    const char* name;
    const char* log;
  } cases[] = {
      {"fx/missing.lua", "Particle system fx/missing.lua not found"},
      {"fx/broken.lua", "does not compile"},
      {"fx/noinit.lua", "failed to initialise"},
      {"fx/badinit.lua", "failed to initialise"},
      {"Init = nil; marker = 0", "Particle system Init = nil; marker = 0 failed to initialise"},
      {"function (", "Particle system function ( failed to initialise"},
  };
  {
    // A name without ".lua" is the effect's text, run before its Init.
    TLuaParticleSystem s;
    EXPECT_TRUE(s.Load("function Init() SetNumParticles(2) end"));
    EXPECT_EQ(2, s.GetPoolSize());
  }
  for (const Case& c : cases) {
    // A fresh system for each row, so that an Init defined by one cannot satisfy the next.
    TLuaParticleSystem s;
    EXPECT_FALSE(s.Load(c.name)) << c.name;
    EXPECT_TRUE(Logged(c.log)) << c.name;
    EXPECT_EQ(0, s.mScript->GetGlobalNumber("marker"));
  }
}

TEST_F(ScriptedParticleTest, SystemsShareOneGeneratorWhileAnyLives) {
  TRandom* first;
  {
    TLuaParticleSystem a;
    first = GetParticleGenerator();
    ASSERT_TRUE(first);
    {
      TLuaParticleSystem b;
      EXPECT_EQ(first, GetParticleGenerator());
    }
    // The end of b must not take the generator away while a still uses it.
    EXPECT_EQ(first, GetParticleGenerator());
    std::set<double> seen;
    for (int i = 0; i < 100; i++) seen.insert(Number(a, "RandomRange(-1, 1)"));
    // Both ends can come up, unlike random(a, b) in the animation library. -1 reaches the script
    // as an unsigned 32-bit number, 2^32 - 1 = 4294967295.
    EXPECT_EQ((std::set<double>{0, 1, 4294967295.0}), seen);
    double f = Number(a, "RandomFloat()");
    EXPECT_TRUE(f >= 0 && f < 1);
  }
  // The last system to go takes the generator with it, and the next one to be built makes one
  // again.
  EXPECT_EQ(nullptr, GetParticleGenerator());
  TLuaParticleSystem c;
  EXPECT_TRUE(GetParticleGenerator());
}
