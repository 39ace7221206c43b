// The hooks a host plugs into the libraries: the random generator behind
// math.random and math.randomseed.
#include <string>
#include <vector>
#include "libhooks.h"
#include "lua_fixture.h"

namespace {

// A host generator that plays back fixed numbers and records its seeds.
std::vector<int> gScript;
size_t gNext = 0;
std::vector<unsigned> gSeeds;

int ScriptedDraw() { return gScript[gNext++ % gScript.size()]; }
void RecordSeed(unsigned seed) { gSeeds.push_back(seed); }

class LuaHookTest : public LuaTest {
 protected:
  void TearDown() override {
    luaL_setrandom(nullptr, nullptr);
    LuaTest::TearDown();
  }
  // Runs code that returns numbers; the numbers, or an empty list on error.
  std::vector<double> Numbers(const char* code) {
    int top = lua_gettop(L);
    std::vector<double> out;
    if (luaL_loadbuffer(L, code, strlen(code), "=hooks") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_settop(L, top);
      return out;
    }
    for (int i = top + 1; i <= lua_gettop(L); i++) out.push_back(lua_tonumber(L, i));
    lua_settop(L, top);
    return out;
  }
};

TEST_F(LuaHookTest, MathRandomDrawsFromTheInstalledGenerator) {
  gScript = {0, 16383, 32766, 32767, 9, 32767};
  gNext = 0;
  gSeeds.clear();
  luaL_setrandom(ScriptedDraw, RecordSeed);
  std::vector<double> got = Numbers(
      "math.randomseed(77) math.randomseed(-1)\n"
      "return math.random(), math.random(), math.random(), math.random(), math.random(10), math.random(3, 5)");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0], 0.0);
  EXPECT_DOUBLE_EQ(got[1], 16383.0 / 32767.0);
  EXPECT_DOUBLE_EQ(got[2], 32766.0 / 32767.0);
  EXPECT_EQ(got[3], 0.0) << "the top number wraps to 0, so the result stays below 1";
  EXPECT_EQ(got[4], 1.0);
  EXPECT_EQ(got[5], 3.0);
  EXPECT_EQ(gSeeds, (std::vector<unsigned>{77u, 4294967295u}));
}

TEST_F(LuaHookTest, OwnGeneratorRepeatsPerSeedAndCoversItsRange) {
  gSeeds.clear();
  luaL_setrandom(ScriptedDraw, nullptr);  // one hook missing: the library's own serves
  const char* code =
      "math.randomseed(%d)\n"
      "local hits, seq = {0, 0, 0, 0}, {}\n"
      "for i = 1, 4000 do local r = math.random(4) hits[r] = hits[r] + 1 if i <= 8 then seq[i] = r end end\n"
      "local lo, hi = 1, 0\n"
      "for i = 1, 4000 do local f = math.random() if f < lo then lo = f end if f > hi then hi = f end end\n"
      "return hits[1], hits[2], hits[3], hits[4], lo, hi, unpack(seq)";
  char buf[512];
  snprintf(buf, sizeof buf, code, 5);
  std::vector<double> a = Numbers(buf);
  std::vector<double> again = Numbers(buf);
  snprintf(buf, sizeof buf, code, 6);
  std::vector<double> other = Numbers(buf);
  ASSERT_EQ(a.size(), 14u);
  EXPECT_EQ(a, again) << "the same seed gives the same sequence";
  EXPECT_NE(std::vector<double>(a.begin() + 6, a.end()), std::vector<double>(other.begin() + 6, other.end()))
      << "neighbouring seeds give different sequences";
  for (int i = 0; i < 4; i++) EXPECT_GT(a[i], 800) << "value " << i + 1 << " drawn too seldom";
  EXPECT_GE(a[4], 0.0);
  EXPECT_LT(a[4], 0.01);
  EXPECT_LT(a[5], 1.0);
  EXPECT_GT(a[5], 0.99);
  EXPECT_TRUE(gSeeds.empty());
}

}  // namespace
