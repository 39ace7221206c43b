// The pack's own menu and city-map effects, run from their sources on the
// scripted display: the key awards end by themselves, the clouds and the
// fountain keep running, and the fountain's jets rise over a hovered button.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/sprite/luaparticlesystem.h"
#include "engine/script/script.h"
#include "support/sprite_fixture.h"

using namespace spritetest;

namespace {

class PackEffectsTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    BlankPng("fx/spark.png", 16, 16);
    BlankPng("fx/cloud.png", 128, 56);
  }
  // Copies an effect from the pack's sources into the test's assets.
  void FromPack(const std::string& name) {
    std::ifstream in(std::string(SKV_SOURCE_DIR) + "/assets/" + name, std::ios::binary);
    ASSERT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    Asset(name, text.str());
  }
  static int Live(const TLuaParticleSystem& s) {
    int n = 0;
    for (int layer = 0; layer < s.GetLayerCount(); ++layer) n += s.GetParticleCount(layer);
    return n;
  }
  // The highest point (smallest y) and the mean x of the live particles.
  static void Spread(const TLuaParticleSystem& s, float* top, float* meanX) {
    *top = 1e9f;
    double sum = 0;
    int n = 0;
    for (const SParticle* p = s.FirstParticle(0); p; p = s.NextParticle(p)) {
      *top = std::min(*top, p->mPosition.y);
      sum += p->mPosition.x;
      ++n;
    }
    *meanX = n ? float(sum / n) : 0;
  }
  static void Run(TLuaParticleSystem& s, int ms) {
    for (int t = 0; t < ms; t += 20) s.Update(20);
  }
};

TEST_F(PackEffectsTest, KeyAwardsShowSparksAndEndByThemselves) {
  for (const char* name : {"fx/qrx_keyactivated.lua", "fx/qrx_citykeyactivated.lua"}) {
    SCOPED_TRACE(name);
    FromPack(name);
    TLuaParticleSystem s;
    ASSERT_TRUE(s.Load(name));
    int most = 0, ms = 0;
    for (; ms < 10000 && !s.IsDone(); ms += 20) {
      s.Update(20);
      most = std::max(most, Live(s));
    }
    EXPECT_GT(most, 20) << "no burst";
    EXPECT_TRUE(s.IsDone()) << "the award would never finish";
    EXPECT_LE(ms, 3000);
  }
  // One long step (a stalled frame) ends them too.
  TLuaParticleSystem s;
  ASSERT_TRUE(s.Load("fx/qrx_keyactivated.lua"));
  s.Update(5000);
  s.Update(5000);
  EXPECT_TRUE(s.IsDone());
}

TEST_F(PackEffectsTest, CloudsAndFountainKeepRunning) {
  for (const char* name : {"fx/qrx_clouds.lua", "fx/qrx_fountain_leftside.lua", "fx/qrx_fountain_rightside.lua"}) {
    SCOPED_TRACE(name);
    FromPack(name);
    TLuaParticleSystem s;
    ASSERT_TRUE(s.Load(name));
    Run(s, 3000);
    int early = Live(s);
    EXPECT_GT(early, 0);
    // A long run: still going, the pool never runs dry.
    Run(s, 120000);
    EXPECT_FALSE(s.IsDone());
    EXPECT_GT(Live(s), 0);
    EXPECT_GT(s.GetFreeCount(), 0);
  }
}

TEST_F(PackEffectsTest, FountainJetsRiseOverTheHoveredButtonAndSettleBack) {
  struct Side {
    const char* name;
    float sign;
  } sides[] = {{"fx/qrx_fountain_leftside.lua", -1}, {"fx/qrx_fountain_rightside.lua", 1}};
  for (const Side& side : sides) {
    SCOPED_TRACE(side.name);
    FromPack(side.name);
    TLuaParticleSystem s;
    ASSERT_TRUE(s.Load(side.name));
    // The menu gives the effect the hovered button's name.
    ASSERT_TRUE(s.mScript->DoLuaString("gHover = ''; function RolloverState() return gHover end"));
    float restTop, hoverTop, backTop, meanX;
    Run(s, 3000);
    Spread(s, &restTop, &meanX);
    EXPECT_GT(meanX * side.sign, 0) << "the jet leans the wrong way";
    ASSERT_TRUE(s.mScript->DoLuaString("gHover = 'city'"));
    Run(s, 3000);
    Spread(s, &hoverTop, &meanX);
    EXPECT_LT(hoverTop, restTop - 30) << "the jet did not rise";
    ASSERT_TRUE(s.mScript->DoLuaString("gHover = ''"));
    Run(s, 3000);
    Spread(s, &backTop, &meanX);
    EXPECT_NEAR(backTop, restTop, 25) << "the jet did not settle back";
  }
  // Without the menu's function the fountain runs at rest.
  TLuaParticleSystem s;
  ASSERT_TRUE(s.Load("fx/qrx_fountain_leftside.lua"));
  Run(s, 1000);
  EXPECT_GT(Live(s), 0);
}

}  // namespace
