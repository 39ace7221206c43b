// The auxiliary library: references, list sizes, the string buffer across
// many flushes, named metatables and file loading errors.
#include <string>
#include "lua_fixture.h"

// Checks the auxiliary helpers that keep their own bookkeeping in tables or on the stack:
// references, list sizes, buffers and named metatables. Each test compares the helper's result
// with a value worked out independently, and some also check that no extra stack slots remain.
TEST_F(LuaTest, ReferencesReuseReleasedSlotsAndSkipReservedOnes) {
  lua_newtable(L);
  int t = lua_gettop(L);
  lua_pushnil(L);
  EXPECT_EQ(luaL_ref(L, t), LUA_REFNIL);
  int refs[3];
  for (int i = 0; i < 3; i++) {
    lua_pushnumber(L, 10 + i);
    refs[i] = luaL_ref(L, t);
    EXPECT_GE(refs[i], 3) << "slots 1 and 2 are kept for bookkeeping";
  }
  EXPECT_NE(refs[0], refs[1]);
  EXPECT_NE(refs[1], refs[2]);
  luaL_unref(L, t, refs[1]);
  lua_pushstring(L, "again");
  EXPECT_EQ(luaL_ref(L, t), refs[1]);
  lua_rawgeti(L, t, refs[2]);
  // The third reference was stored with 10 + 2, and releasing and reusing its neighbour must not
  // disturb it.
  EXPECT_EQ(lua_tonumber(L, -1), 12);
  lua_rawgeti(L, t, refs[1]);
  EXPECT_STREQ(lua_tostring(L, -1), "again");
}

TEST_F(LuaTest, ListSizeComesFromFieldThenExplicitSizeThenFirstHole) {
  struct Case {
    const char* code;
    int size;
  } cases[] = {
      {"return {1, 2, 3}", 3},
      {"return {1, 2, nil, 4}", 2},
      {"return {n = 7}", 7},
      {"return {1, 2, n = 1}", 1},
      {"local t = {1, 2, 3} table.setn(t, 1) return t", 1},
      {"return {}", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(luaL_loadbuffer(L, c.code, strlen(c.code), "=size"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    // The field n wins even over real elements: {1, 2, n = 1} has size 1, not 2.
    EXPECT_EQ(luaL_getn(L, -1), c.size) << c.code;
    lua_pop(L, 1);
  }
}

TEST_F(LuaTest, BufferKeepsEveryByteAcrossFlushes) {
  std::string want;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 0; i < 3000; i++) {
    char c = static_cast<char>('a' + i % 26);
    luaL_putchar(&b, c);
    want.push_back(c);
    if (i % 97 == 0) {
      // The length varies with i: it is 0 at i = 0, 97 at i = 97 and 76 at i = 776, so empty
      // pieces are covered too.
      std::string piece(static_cast<size_t>(i % 700), static_cast<char>('A' + i % 26));
      lua_pushlstring(L, piece.data(), piece.size());
      // The piece must be on top of the stack here, since luaL_addvalue takes its string from
      // there.
      luaL_addvalue(&b);
      want += piece;
    }
    if (i % 211 == 0) {
      // The explicit length of 3 carries the embedded zeros, at which a length found by strlen
      // would stop.
      luaL_addlstring(&b, "\0x\0", 3);
      want.append("\0x\0", 3);
    }
  }
  luaL_pushresult(&b);
  ASSERT_EQ(lua_strlen(L, -1), want.size());
  EXPECT_EQ(std::string(lua_tostring(L, -1), lua_strlen(L, -1)), want);
  EXPECT_EQ(lua_gettop(L), 1) << "only the result stays on the stack";
}

TEST_F(LuaTest, CheckUdataMatchesOnlyItsNamedMetatable) {
  EXPECT_EQ(luaL_newmetatable(L, "Thing"), 1);
  lua_pop(L, 1);
  EXPECT_EQ(luaL_newmetatable(L, "Thing"), 0) << "the second call finds the first table";
  lua_pop(L, 1);
  void* block = lua_newuserdata(L, 8);
  luaL_getmetatable(L, "Thing");
  lua_setmetatable(L, -2);
  EXPECT_EQ(luaL_checkudata(L, -1, "Thing"), block);
  EXPECT_EQ(luaL_checkudata(L, -1, "Other"), nullptr);
  lua_newuserdata(L, 8);
  EXPECT_EQ(luaL_checkudata(L, -1, "Thing"), nullptr);
}

TEST_F(LuaTest, LoadFileReportsAMissingFile) {
  EXPECT_EQ(luaL_loadfile(L, "no/such/file.lua"), LUA_ERRFILE);
  std::string msg = lua_tostring(L, -1);
  // rfind from position 0 tests only the prefix, leaving the system's reason after the colon free
  // to vary.
  EXPECT_EQ(msg.rfind("cannot read no/such/file.lua: ", 0), 0u) << msg;
  EXPECT_EQ(lua_gettop(L), 1);
}
