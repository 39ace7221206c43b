// The pack's board effects the city match starts: each loads and runs;
// the one-shot ones end by themselves (an effect that never ends stays in
// the match's effect table), the storm's and the embers' run until their
// owner drops them; every texture they name is in the pack. The weather of
// the first two cities fills what the building leaves of the screen.
#include <fstream>
#include <regex>

#include "support/city_fixture.h"
#include "engine/sprite/luaparticlesystem.h"

using namespace citytest;

namespace {

class CityEffects : public CityFixture {};

TEST_F(CityEffects, OneShotEffectsEndAndContinuousOnesKeepRunning) {
  struct Case {
    const char* script;
    bool oneShot;
  } cases[] = {
      {"fx/qrx_checkeractivate.lua", true},        {"fx/qrx_stone_response.lua", true},
      {"fx/qrx_heavydrops_dustcloud.lua", true},   {"fx/qrx_fireextinguished_steam.lua", true},
      {"fx/qrx_waterchecker_cloud.lua", false},    {"fx/qrx_waterchecker_rain.lua", false},
      {"fx/qrx_fire_embers.lua", false},       {"fx/qrx_seattle_rain.lua", false},
      {"fx/qrx_fog.lua", false},               {"fx/qrx_ghost_passthrough.lua", true},
      {"fx/qrx_arrownorthwest_slow.lua", true}, {"fx/qrx_arrownorthwest_fast.lua", true},
      {"fx/qrx_arrowwest_slow.lua", true},      {"fx/qrx_arrowwest_fast.lua", true},
      {"fx/qrx_arrowsouthwest_slow.lua", true}, {"fx/qrx_arrowsouthwest_fast.lua", true},
      {"fx/qrx_arrowsouth_slow.lua", true},     {"fx/qrx_arrowsouth_fast.lua", true},
      {"fx/qrx_arrowsoutheast_slow.lua", true}, {"fx/qrx_arrowsoutheast_fast.lua", true},
      {"fx/qrx_arroweast_slow.lua", true},      {"fx/qrx_arroweast_fast.lua", true},
      {"fx/qrx_arrownortheast_slow.lua", true}, {"fx/qrx_arrownortheast_fast.lua", true},
      {"fx/qrx_arrownorth_slow.lua", true},     {"fx/qrx_arrownorth_fast.lua", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TLuaParticleSystem effect;
    ASSERT_TRUE(effect.Load(str(c.script)));
    // Set by the program after Init, as the stone response reads them.
    effect.mScript->SetGlobalNumber("kUpX", 1.0);
    effect.mScript->SetGlobalNumber("kUpY", 0.0);
    int doneAt = -1;
    for (int t = 0; t < 3000 && doneAt < 0; t += 16) {
      effect.Update(16);
      if (effect.IsDone()) doneAt = t;
    }
    if (c.oneShot) {
      EXPECT_GE(doneAt, 0) << "never ended";
      EXPECT_LE(doneAt, 2000);
    } else {
      EXPECT_EQ(doneAt, -1);
    }
    EXPECT_FALSE(Logged(std::string("failed to initialise")));

    // Every texture the script names is beside it in the pack.
    std::ifstream in(std::string(SKV_BINARY_DIR) + "/assets/" + c.script);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    std::regex texture("SetTexture\\('([^']+)'");
    int named = 0;
    for (auto it = text.cbegin(); std::regex_search(it, text.cend(), m, texture); it = m.suffix().first, ++named)
      EXPECT_TRUE(std::ifstream(std::string(SKV_BINARY_DIR) + "/assets/fx/" + m[1].str()).good()) << m[1].str();
    EXPECT_GT(named, 0);
  }
  EXPECT_FALSE(Logged("Type not found"));
  EXPECT_FALSE(Logged("Lua error"));
}

// The weather of the first two cities is drawn behind the building, so it
// must fill what the building leaves of the screen: the sky above the
// roofs and the streets on both sides of it. Seen once
// it has built up (the board's screen is drawn at the effect's centre).
TEST_F(CityEffects, TheWeatherFillsTheSkyAndTheStreetsBesideTheBuilding) {
  struct Region {
    const char* what;
    float x1, y1, x2, y2;
  } regions[] = {{"the sky above the roofs", 0, 0, 600, 60},
                 {"the street left of the building", 0, 120, 35, 600},
                 {"the street right of the building", 565, 120, 600, 600}};
  const struct {
    const char* script;
    const char* texture;
    int atLeast;  // visible particles in each region
  } weathers[] = {{"fx/qrx_seattle_rain.lua", "fx/rainstreak.png", 12}, {"fx/qrx_fog.lua", "fx/cloud.png", 1}};
  for (const auto& weather : weathers) {
    // A particle covers its picture's size at its scale (read from the
    // picture: the test has no display to load it on).
    std::ifstream png(std::string(SKV_BINARY_DIR) + "/assets/" + weather.texture, std::ios::binary);
    unsigned char header[24] = {};
    ASSERT_TRUE(png.read(reinterpret_cast<char*>(header), sizeof header)) << weather.texture;
    float width = float((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]);
    float height = float((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]);
    TLuaParticleSystem effect;
    ASSERT_TRUE(effect.Load(str(weather.script)));
    for (int t = 0; t < 4000; t += 16) effect.Update(16);
    // The particles are random (seeded anew each run): the count is taken
    // over two seconds of frames, so one thin moment does not decide it.
    const int kSamples = 20;
    int seen[3] = {};
    for (int sample = 0; sample < kSamples; ++sample) {
      for (int t = 0; t < 96; t += 16) effect.Update(16);
      for (int i = 0; i < 3; ++i) {
        const Region& r = regions[i];
        for (int layer = 0; layer < effect.GetLayerCount(); ++layer)
          for (SParticle* p = effect.FirstParticle(layer); p; p = effect.NextParticle(p)) {
            float x = p->mPosition.x + 400.0f, y = p->mPosition.y + 300.0f;
            float halfW = 0.5f * p->mScale * width, halfH = 0.5f * p->mScale * height;
            if (x + halfW >= r.x1 && x - halfW < r.x2 && y + halfH >= r.y1 && y - halfH < r.y2 && (p->mColor >> 24) > 40)
              ++seen[i];
          }
      }
    }
    for (int i = 0; i < 3; ++i)
      EXPECT_GE(double(seen[i]) / kSamples, weather.atLeast) << weather.script << " over " << regions[i].what;
  }
}

}  // namespace
