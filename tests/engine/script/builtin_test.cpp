// The built-in chunks compiled at build time run from memory under their
// names.
#include <cstring>

#include "engine/script/builtinchunks.h"
#include "support/script_fixture.h"

using scripttest::ScriptFixture;

namespace {

class BuiltinTest : public ScriptFixture {};

TEST_F(BuiltinTest, SelfTestChunkRunsFromMemory) {
  const TBuiltinChunk* c = FindBuiltinChunk("selftest.lua");
  ASSERT_NE(c, nullptr);
  ASSERT_GT(c->size, 22u);
  EXPECT_EQ(memcmp(c->bytes, "\033Lua\x50\x01\x04\x04\x04\x06\x08\x09\x09\x08", 14), 0);
  // Stripped: the source is "=(none)".
  EXPECT_NE(std::string(reinterpret_cast<const char*>(c->bytes), c->size).find("=(none)"), std::string::npos);
  TScript s;
  ASSERT_TRUE(s.DoLuaBuffer(reinterpret_cast<const char*>(c->bytes), static_cast<int>(c->size), "selftest.lua"));
  EXPECT_TRUE(s.DoLuaString("assert(BuiltinSum(1, 2, 3) == 6)"));
  EXPECT_TRUE(s.DoLuaString("d = BuiltinDescribe('box', 2)"));
  EXPECT_EQ(s.GetGlobalString("d"), "box has 2 items");
  EXPECT_EQ(FindBuiltinChunk("missing.lua"), nullptr);
}

}  // namespace
