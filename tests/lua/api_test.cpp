// The C interface: boxed pointers, registry references, type tables, wide
// strings, stack growth, metatables and the list helpers.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include "lua_fixture.h"

// Exercises the C interface directly on the fixture's state L and checks both the returned values
// and what each call leaves on the stack. Script snippets go through Run, which gives an empty
// string on success and the error message otherwise. Absolute indices such as 1 and 2 count on the
// stack being empty at that point, so a push added before them shifts what they name. Tables are
// compared with lua_rawequal, which tests identity without consulting metamethods.
TEST_F(LuaTest, BoxedPointerGivesBackThePointerNotTheBlock) {
  int object = 7;
  lua_pushboxedpointer(L, &object);
  EXPECT_EQ(lua_type(L, -1), LUA_TUSERDATA);
  // The same accessor serves both kinds of userdata: for a boxed pointer it gives the stored
  // address, for a plain block, as below, the address of the block itself.
  EXPECT_EQ(lua_touserdata(L, -1), &object);
  EXPECT_EQ(lua_topointer(L, -1), &object);
  void* block = lua_newuserdata(L, 4);
  EXPECT_EQ(lua_touserdata(L, -1), block);
  EXPECT_NE(block, static_cast<void*>(&object));
  // A boxed pointer starts with the userdata type table as metatable.
  ASSERT_TRUE(lua_getmetatable(L, -2));
  lua_gettypetable(L, LUA_TUSERDATA);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
}

TEST_F(LuaTest, RegistryReferenceIndicesReadRegistrySlots) {
  lua_pushstring(L, "stored");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  ASSERT_GT(ref, 0);
  // lua_registryref turns the reference into a pseudo-index, so ordinary stack functions read the
  // registry slot without fetching it first.
  lua_pushvalue(L, lua_registryref(ref));
  EXPECT_STREQ(lua_tostring(L, -1), "stored");
  EXPECT_EQ(lua_type(L, lua_registryref(ref)), LUA_TSTRING);
  EXPECT_TRUE(lua_isstring(L, lua_registryref(ref)));
  lua_pop(L, 1);
  // An unused slot reads as nil.
  EXPECT_EQ(lua_type(L, lua_registryref(ref + 100)), LUA_TNIL);
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

TEST_F(LuaTest, TypeTablesServeAsMetatablesOfPlainValues) {
  lua_pushnumber(L, 3);
  ASSERT_EQ(lua_getmetatable(L, -1), 1);
  lua_gettypetable(L, LUA_TNUMBER);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  lua_pushnil(L);
  EXPECT_EQ(lua_getmetatable(L, -1), 0);
  // When there is no metatable nothing is pushed, so only the nil remains. Code that pops after a
  // 0 result would remove one of its own values.
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  // A table's metatable after setmetatable(nil) is the default metatable,
  // which is its own metatable.
  lua_newtable(L);
  lua_pushnil(L);
  lua_setmetatable(L, 1);
  ASSERT_EQ(lua_getmetatable(L, 1), 1);
  ASSERT_EQ(lua_getmetatable(L, 2), 1);
  // Index 1 is the table, 2 its metatable and 3 the metatable of that one, so equality of 2 and 3
  // shows the default table pointing at itself.
  EXPECT_TRUE(lua_rawequal(L, 2, 3));
}

TEST_F(LuaTest, SetTypeTableReplacesOnlyWithATable) {
  lua_newtable(L);
  lua_pushstring(L, "shout");
  lua_pushcfunction(L, [](lua_State* s) {
    lua_pushstring(s, "loud");
    return 1;
  });
  lua_settable(L, -3);
  lua_settypetable(L, LUA_TBOOLEAN);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Run("assert((true):shout() == 'loud')"), "");
  lua_pushnumber(L, 1);
  // The number is popped but not installed: the stack is empty afterwards, and the shout method
  // set earlier still answers on false.
  lua_settypetable(L, LUA_TBOOLEAN);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(Run("assert((false):shout() == 'loud')"), "");
}

TEST_F(LuaTest, RegistryNamesHoldTheStartUpTypeTables) {
  const char* names[] = {"_boolean", "_lightuserdata", "_number", "_string", "_table",
                         "_function", "_userdata", "_thread", "_wstring"};
  // The names stand in the order of the type tags, shifted by one: tag 1 reads names[0] and tag 9
  // reads names[8]. Renumbering the type constants means reordering the list.
  for (int tag = 1; tag <= 9; tag++) {
    lua_pushstring(L, names[tag - 1]);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_gettypetable(L, tag);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << names[tag - 1];
    lua_pop(L, 2);
  }
  // Replacing a type table later leaves the registry entry alone.
  lua_newtable(L);
  lua_settypetable(L, LUA_TSTRING);
  lua_pushstring(L, "_string");
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_gettypetable(L, LUA_TSTRING);
  EXPECT_FALSE(lua_rawequal(L, -1, -2));
}

TEST_F(LuaTest, HostFunctionMayPushPastItsGuaranteedSlots) {
  lua_pushcfunction(L, [](lua_State* s) {
    // There is no lua_checkstack here, so the pushes themselves have to grow the stack. Counting
    // starts at 0, which puts 199 in t[200].
    for (int i = 0; i < 200; i++) lua_pushnumber(s, i);
    return 200;
  });
  lua_setglobal(L, "many");
  EXPECT_EQ(Run("local t = {many()} assert(table.getn(t) == 200 and t[200] == 199)"), "");
  // From the host level too.
  for (int i = 0; i < 5000; i++) lua_pushnumber(L, i);
  EXPECT_EQ(lua_gettop(L), 5000);
  EXPECT_EQ(lua_tonumber(L, 4000), 3999);
  lua_settop(L, 0);
  // An explicit request is still bounded: it is refused on an emptied stack even though 5000
  // single pushes have just succeeded.
  EXPECT_FALSE(lua_checkstack(L, 5000));
}

TEST_F(LuaTest, WideStringFunctions) {
  // 0x142 does not fit in one byte, so a narrowing conversion anywhere on the way would show up in
  // back[1]. The closing 0 ends the text for lua_pushwstring and is not counted in the length of
  // 5.
  const lua_WChar text[] = {'a', 0x142, 'c', 'd', 'e', 0};
  lua_pushwstring(L, text);
  EXPECT_EQ(lua_type(L, -1), LUA_TWSTRING);
  EXPECT_EQ(lua_strlen(L, -1), 5u);
  EXPECT_TRUE(lua_isstring(L, -1));
  // lua_isstring accepts a wide string but lua_tostring gives null for it, so a true result from
  // the first does not make the second's pointer usable.
  EXPECT_EQ(lua_tostring(L, -1), nullptr);
  const lua_WChar* back = lua_towstring(L, -1);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back[1], 0x142);
  EXPECT_EQ(back[5], 0);
  lua_pushlwstring(L, text, 5);
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_pushwstring(L, nullptr);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, 0);
  // Numbers convert in place; narrow strings do not.
  lua_pushnumber(L, 0.1);
  // The number at index 1 is replaced by its wide text, with '0' at w[0], '.' at w[1], '1' at w[2]
  // and the terminator at w[3].
  const lua_WChar* w = lua_towstring(L, 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(lua_type(L, 1), LUA_TWSTRING);
  EXPECT_EQ(w[0], '0');
  EXPECT_EQ(w[2], '1');
  EXPECT_EQ(w[3], 0);
  lua_pushstring(L, "0.1");
  EXPECT_EQ(lua_towstring(L, 2), nullptr);
  EXPECT_EQ(lua_type(L, 2), LUA_TSTRING);
  // Wide and narrow strings of the same characters differ.
  const lua_WChar ab[] = {'a', 'b'};
  lua_pushlwstring(L, ab, 2);
  lua_pushstring(L, "ab");
  EXPECT_FALSE(lua_rawequal(L, -1, -2));
  EXPECT_FALSE(lua_equal(L, -1, -2));
}

TEST_F(LuaTest, CheckWideStringArgument) {
  lua_pushcfunction(L, [](lua_State* s) {
    size_t n = 0;
    luaL_checklwstring(s, 1, &n);
    lua_pushnumber(s, static_cast<lua_Number>(n));
    return 1;
  });
  lua_setglobal(L, "wlen");
  EXPECT_EQ(Run("assert(wlen(L\"abc\") == 3)"), "");
  // The number 12 becomes the two-character text 12 before it is measured, while the narrow string
  // in the next check is refused.
  EXPECT_EQ(Run("assert(wlen(12) == 2)"), "");
  EXPECT_EQ(Run("wlen('abc')"), "test:1: bad argument #1 to `wlen' (wstring expected, got string)");
}

TEST_F(LuaTest, WideBufferJoinsWidePieces) {
  luaL_Buffer b;
  luaL_wbuffinit(L, &b);
  std::vector<lua_WChar> big(700, 'x');
  luaL_addlwstring(&b, big.data(), big.size());
  const lua_WChar more[] = {'y', 'z'};
  luaL_addlwstring(&b, more, 2);
  luaL_pushresult(&b);
  // The pieces of 700 and 2 characters give 702 in all, so the final 'z' sits at index 701.
  EXPECT_EQ(lua_type(L, -1), LUA_TWSTRING);
  EXPECT_EQ(lua_strlen(L, -1), 702u);
  EXPECT_EQ(lua_towstring(L, -1)[701], 'z');
}

TEST_F(LuaTest, StringLengthAndConversions) {
  lua_pushnumber(L, 12.5);
  // Asking for the length of a number converts the slot to a string first: 12.5 becomes four
  // characters, and the type check that follows sees LUA_TSTRING.
  EXPECT_EQ(lua_strlen(L, 1), 4u);
  EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
  EXPECT_STREQ(lua_tostring(L, 1), "12.5");
  lua_pushstring(L, " 0x10 ");
  // The hexadecimal form is what is refused, since the same surrounding spaces are accepted around
  // 16 below.
  EXPECT_FALSE(lua_isnumber(L, 2));
  lua_pushstring(L, " 16 ");
  EXPECT_TRUE(lua_isnumber(L, 3));
  EXPECT_EQ(lua_tonumber(L, 3), 16);
  EXPECT_STREQ(lua_typename(L, LUA_TWSTRING), "wstring");
  EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
  EXPECT_STREQ(lua_typename(L, LUA_TLIGHTUSERDATA), "userdata");
  EXPECT_EQ(lua_type(L, 10), LUA_TNONE);
}

TEST_F(LuaTest, UserdataTypeTableGivesFinalizerAndIndex) {
  // newproxy is used to reach the metatable that userdata share. The collection runs before the
  // counter is zeroed, so finalizers of the temporary proxies do not count towards the 1 expected
  // below.
  EXPECT_EQ(Run("getmetatable(newproxy()).__gc = function(u) finalized = (finalized or 0) + 1 end\n"
                "collectgarbage() finalized = 0"), "");
  lua_newuserdata(L, 8);
  lua_pop(L, 1);
  // A threshold of 0 is below the memory in use and so forces a collection at once, which
  // finalizes the dropped block.
  lua_setgcthreshold(L, 0);
  lua_getglobal(L, "finalized");
  EXPECT_EQ(lua_tonumber(L, -1), 1);
  lua_pop(L, 1);
  // Reading a field of a userdata without __index reads its metatable;
  // writing one fails.
  lua_newuserdata(L, 2);
  lua_setglobal(L, "u");
  EXPECT_EQ(Run("getmetatable(u).field = 5 assert(u.field == 5)"), "");
  EXPECT_EQ(Run("u.other = 1"), "test:1: attempt to index global `u' (a userdata value)");
}

TEST_F(LuaTest, LoadFileReadsUtf16WithByteOrderMark) {
  std::string path = ::testing::TempDir() + "skv_utf16_source.lua";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  const char* text = "result = L\"\xe9\" .. 1";
  // The bytes FF FE mark UTF-16 in little-endian order, so each source byte is written first and
  // its zero high byte second.
  fputc(0xFF, f);
  fputc(0xFE, f);
  for (const char* p = text; *p; p++) {
    fputc(*p, f);
    fputc(0, f);
  }
  fclose(f);
  ASSERT_EQ(luaL_loadfile(L, path.c_str()), 0) << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
  lua_getglobal(L, "result");
  ASSERT_EQ(lua_type(L, -1), LUA_TWSTRING);
  // Two characters: the wide one read from the file and the '1' made from the number by the
  // concatenation.
  EXPECT_EQ(lua_strlen(L, -1), 2u);
  EXPECT_EQ(lua_towstring(L, -1)[0], 0xE9);
  remove(path.c_str());
  EXPECT_EQ(luaL_loadfile(L, path.c_str()), LUA_ERRFILE);
}

namespace {
// Hands out a chunk one byte per block.
struct ByteReader {
  const char* data;
  size_t size;
  size_t pos;
};
const char* ReadByte(lua_State*, void* ud, size_t* sz) {
  ByteReader* r = static_cast<ByteReader*>(ud);
  // A null return tells lua_load that the chunk has ended.
  if (r->pos >= r->size) return nullptr;
  *sz = 1;
  return r->data + r->pos++;
}
}  // namespace

TEST_F(LuaTest, ByteOrderMarkFoundAcrossReaderBlocks) {
  // The literal is split before the 4 because \0 followed directly by 4 would be read as one octal
  // escape. Its last \0 is the high byte of the 4, so sizeof less one drops only the terminator
  // the compiler adds.
  const char utf16[] = "\xFF\xFEr\0e\0t\0u\0r\0n\0 \0" "4\0";
  ByteReader r{utf16, sizeof(utf16) - 1, 0};
  ASSERT_EQ(lua_load(L, ReadByte, &r, "=b"), 0) << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_tonumber(L, -1), 4);
  lua_settop(L, 0);
  const char narrow[] = "return 5";
  ByteReader r2{narrow, sizeof(narrow) - 1, 0};
  ASSERT_EQ(lua_load(L, ReadByte, &r2, "=b"), 0) << lua_tostring(L, -1);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_tonumber(L, -1), 5);
}

// Every key and value of the table on top, as "k=v" in key order.
static std::string Entries(lua_State* L) {
  std::vector<std::pair<double, std::string>> items;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // The key is read with lua_tonumber, which leaves it unchanged. lua_tostring would turn a
    // numeric key into a string in place and confuse the next lua_next call.
    items.push_back({lua_tonumber(L, -2), lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"});
    // Only the value is popped; the key stays as the starting point for the next step.
    lua_pop(L, 1);
  }
  std::sort(items.begin(), items.end());
  std::string out;
  for (auto& i : items) out += std::to_string(static_cast<long long>(i.first)) + "=" + i.second + " ";
  return out;
}

TEST_F(LuaTest, RawMoveShiftsListsWhereverTheirSlotsLive) {
  struct Case {
    const char* table;
    // The count slots starting at from land on those starting at to. In the first row slots 1 to 3
    // move to 2 to 4; copying upwards would spread 'a' over all of them, so the expected text also
    // checks the direction of the copy.
    int from, to, count;
    const char* after;
  } cases[] = {
      // within the array part, both directions, overlapping
      {"return {'a','b','c','d'}", 1, 2, 3, "1=a 2=a 3=b 4=c "},
      {"return {'a','b','c','d'}", 2, 1, 3, "1=b 2=c 3=d 4=d "},
      // past the array part: the moved slot takes a new key
      {"return {'a','b','c'}", 1, 2, 3, "1=a 2=a 3=b 4=c "},
      // slots in the hash part (filled backwards), and holes: a nil moved
      // onto an absent key adds none, onto a present one clears it
      {"local t = {} for i = 6, 1, -1 do t[i] = 'h'..i end return t", 3, 2, 4, "1=h1 2=h3 3=h4 4=h5 5=h6 6=h6 "},
      {"return {'a', nil, 'c', [10] = 'x'}", 1, 8, 3, "1=a 3=c 8=a 10=c "},
      {"return {'a', nil, 'c'}", 2, 1, 2, "2=c 3=c "},
      // a range far longer than the table: only the keys present move
      {"return {'a', 'b', [-5] = 'm'}", -100000000, -99999999, 100000003, "-4=m 2=a 3=b "},
      // nothing to do
      {"return {'a', 'b'}", 1, 2, 0, "1=a 2=b "},
      {"return {'a', 'b'}", 2, 2, 5, "1=a 2=b "},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(luaL_loadbuffer(L, c.table, strlen(c.table), "=t"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    // In the row with the huge range the last source slot is -100000000 + 100000003 - 1 = 2. Keys
    // -5, 1 and 2 thus move up by one, and slot 1 is cleared because it receives the nil from slot
    // 0.
    lua_rawmove(L, -1, c.from, c.to, c.count);
    EXPECT_EQ(Entries(L), c.after) << c.table << " move " << c.from << " -> " << c.to << " x" << c.count;
    lua_pop(L, 1);
  }
}

TEST_F(LuaTest, RawCountStopsAtTheFirstNilInEitherPart) {
  struct Case {
    const char* table;
    int count;
  } cases[] = {
      {"return {}", 0},
      {"return {1, 2, 3}", 3},
      {"return {1, 2, nil, 4}", 2},
      {"local t = {1, 2, 3, 4} t[5] = 5 t[6] = 6 return t", 6},
      {"local t = {} for i = 40, 1, -1 do t[i] = i end return t", 40},
      {"local t = {} for i = 40, 1, -1 do t[i] = i end t[17] = nil return t", 16},
      {"return {n = 5}", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(luaL_loadbuffer(L, c.table, strlen(c.table), "=t"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    // The count ignores a field named n, so {n = 5} gives 0, whereas luaL_getn takes its size from
    // that field.
    EXPECT_EQ(lua_rawcount(L, -1), c.count) << c.table;
    lua_pop(L, 1);
  }
}
