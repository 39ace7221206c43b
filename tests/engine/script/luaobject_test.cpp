// References to script values and the accessors: lifetimes, stack height,
// conversions and the style chain.
#include <cstring>
#include <functional>
#include <memory>

#include "lua/lauxlib.h"
#include "support/script_fixture.h"

using scripttest::ScriptFixture;

namespace {

// Checks the C++ wrappers around script values and the readers of TScript against a live Lua
// state: what keeps a value alive, how it is converted and how high the stack is afterwards. Tests
// set up globals with script code, then build a wrapper from the top of the stack or call a
// reader. Building a wrapper pops the value and keeps it in the registry until the wrapper is
// deleted. Wrappers made by a test or returned by a reader belong to the test, which frees them
// before TearDown closes the state.
class LuaObjectTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    s.reset(new TScript());
    L = s->GetState();
  }
  void TearDown() override {
    s.reset();
    ScriptFixture::TearDown();
  }
  // Clears the whole stack afterwards, so values pushed earlier are gone and must be pushed again.
  // A failed ASSERT leaves only this helper, not the calling test.
  void Run(const char* code) {
    ASSERT_TRUE(s->DoLuaString(code));
    lua_settop(L, 0);
  }
  std::unique_ptr<TScript> s;
  lua_State* L = nullptr;
};

TEST_F(LuaObjectTest, ReferencesKeepValuesAliveAndLeaveNoEntry) {
  // Weak values do not keep their contents alive, so weak[1] shows whether something else still
  // holds the table.
  Run("weak = setmetatable({}, {__mode = 'v'})");
  lua_newtable(L);
  lua_pushstring(L, "kept");
  lua_pushnumber(L, 7);
  lua_settable(L, -3);
  TLuaTable* table = new TLuaTable(L);
  EXPECT_EQ(lua_gettop(L), 0);
  Run("function f() return 'fn' end");
  lua_getglobal(L, "f");
  TLuaFunction* fn = new TLuaFunction(L);
  Run("f = nil");
  // Only the references hold them now; a full collection keeps them.
  table->Push();
  // Run empties the stack, so the table has to travel to the script through a global.
  lua_setglobal(L, "tmp");
  // A threshold of 0 makes this Lua collect at once. With tmp cleared first, only the wrapper's
  // registry entry can keep the table.
  Run("weak[1] = tmp tmp = nil collectgarbage(0) collectgarbage(0)");
  Run("assert(weak[1] ~= nil)");
  EXPECT_EQ(table->GetNumber("kept", 0), 7);
  fn->Push();
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "fn");
  lua_pop(L, 1);
  delete table;
  delete fn;
  // Gone from the registry: a collection frees the table.
  Run("collectgarbage(0) collectgarbage(0) assert(weak[1] == nil)");
}

TEST_F(LuaObjectTest, NilReferenceAndRegistryEntry) {
  lua_pushnil(L);
  TLuaObject* o = new TLuaObject(L);
  o->Push();
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  lua_pushnumber(L, 2.5);
  TLuaObject* n = new TLuaObject(L);
  EXPECT_EQ(n->GetNumber(), 2.5);
  EXPECT_EQ(n->GetString(), "2.5");
  // The registry entry is keyed by the wrapper's own address. After the delete the pointer serves
  // only as a lookup key and is not dereferenced.
  void* key = n;
  delete n;
  lua_pushlightuserdata(L, key);
  lua_rawget(L, LUA_REGISTRYINDEX);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
  delete o;
}

TEST_F(LuaObjectTest, TableOfNonTableAsserts) {
  lua_pushnumber(L, 1);
  // The failed check is logged but does not stop the program: the value is still popped and reads
  // fall back to their default.
  TLuaTable t(L);
  EXPECT_TRUE(Logged("ASSERT(lua_istable(state,-1)) FAILED!! src/core/luatable, 35"));
  EXPECT_EQ(t.GetNumber("x", 3), 3);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaObjectTest, EveryAccessorLeavesTheStackAsItFoundIt) {
  Run("t = {name = 'n', num = 4, yes = 0, sub = {1}, 'first', 2, {3}, col = {1, 0.5}}"
      "gCurrentDefaultStyle = {deep = 9, parent = {deeper = 10}}");
  TLuaTable* t = s->GetGlobalTable("t");
  ASSERT_NE(t, nullptr);
  // Something below, so a restore to the wrong height would show.
  lua_pushstring(L, "below");
  // The TScript readers work on the table at the top of the stack, so t has to stay there for the
  // whole list.
  lua_getglobal(L, "t");
  const int top = lua_gettop(L);
  // Mixes values that are found, missing, of the wrong type and reachable only through the style
  // chain. Table readers may return null, which delete accepts.
  std::vector<std::function<void()>> reads = {
      [&] { t->GetString("name", ""); },       [&] { t->GetString("missing", "d"); },
      [&] { t->GetStringAt(1, ""); },          [&] { t->GetNumber("num", 0); },
      [&] { t->GetNumberAt(2, 0); },           [&] { t->GetBool("yes", false); },
      [&] { delete t->GetTable("sub"); },      [&] { delete t->GetTableAt(3); },
      [&] { delete t->GetTable("name"); },     [&] { t->GetString(); },
      [&] { s->GetString("name", ""); },       [&] { s->GetNumber("deep", 0); },
      [&] { s->GetNumber("deeper", 0); },      [&] { s->GetNumber("nowhere", 0); },
      [&] { s->GetBool("yes", true); },        [&] { s->GetColor("col", TColor()); },
      [&] { delete s->GetTable("sub"); },      [&] { delete s->GetTable("nowhere"); },
      [&] { s->GetGlobalString("t"); },        [&] { s->GetGlobalNumber("t"); },
      [&] { delete s->GetGlobalTable("t"); },  [&] { s->SetGlobalString("g", "v"); },
      [&] { s->SetGlobalNumber("h", 1); },
      [&] {
        // Starts from null and is replaced by GetNext at each step; it is null again after the
        // last pair, so only the values need deleting.
        TLuaObject* key = nullptr;
        while (TLuaObject* v = t->GetNext(key)) delete v;
      },
  };
  for (size_t i = 0; i < reads.size(); i++) {
    reads[i]();
    // The height is compared with the one before the loop, so one leaking accessor makes the later
    // ones fail too; the first index reported is the one to look at.
    EXPECT_EQ(lua_gettop(L), top) << "accessor " << i;
  }
  delete t;
}

TEST_F(LuaObjectTest, TableFieldConversions) {
  Run("t = {s = 'text', n = 12.5, zero = 0, empty = '', f = false, numstr = '42', fn = print, [1] = 'a', [2] = 3}");
  std::unique_ptr<TLuaTable> t(s->GetGlobalTable("t"));
  EXPECT_EQ(t->GetString("s", "d"), "text");
  EXPECT_EQ(t->GetString("n", "d"), "12.5");
  // The default stands in only for an absent field. A function is present but has no text form, so
  // the result is empty and not "d".
  EXPECT_EQ(t->GetString("fn", "d"), "");
  EXPECT_EQ(t->GetString("none", "d"), "d");
  EXPECT_EQ(t->GetStringAt(1, ""), "a");
  EXPECT_EQ(t->GetStringAt(2, ""), "3");
  EXPECT_EQ(t->GetNumber("numstr", 0), 42);
  // Present but not numeric, so 0 comes back and not the default 5.
  EXPECT_EQ(t->GetNumber("s", 5), 0);
  EXPECT_EQ(t->GetNumber("none", 5), 5);
  EXPECT_EQ(t->GetNumberAt(2, 0), 3);
  // Script truth: 0 and "" are true; false is false.
  EXPECT_TRUE(t->GetBool("zero", false));
  EXPECT_TRUE(t->GetBool("empty", false));
  EXPECT_FALSE(t->GetBool("f", true));
  EXPECT_TRUE(t->GetBool("none", true));
  EXPECT_EQ(t->GetTable("s"), nullptr);
  // TScript's reader converts by type: 0 is false there.
  t->Push();
  EXPECT_FALSE(s->GetBool("zero", true));
  lua_pop(L, 1);
}

TEST_F(LuaObjectTest, TraversalVisitsEveryPairOnce) {
  // Mixes named and positional entries. Traversal order is not fixed, so the test checks totals: 1
  // + 2 + 10 + 20 + 30 is 63 over five pairs.
  Run("t = {a = 1, b = 2, 10, 20, 30}");
  std::unique_ptr<TLuaTable> t(s->GetGlobalTable("t"));
  TLuaObject* key = nullptr;
  double sum = 0;
  int count = 0;
  while (TLuaObject* v = t->GetNext(key)) {
    ASSERT_NE(key, nullptr);
    sum += v->GetNumber();
    count++;
    delete v;
  }
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(sum, 63);
}

TEST_F(LuaObjectTest, StyleChain) {
  Run("w = {}");
  lua_getglobal(L, "w");
  EXPECT_EQ(s->GetNumber("width", 10), 10);
  // The default style has no width of its own, so 120 can only come from its parent.
  Run("gCurrentDefaultStyle = {parent = {width = 120}}");
  lua_getglobal(L, "w");
  EXPECT_EQ(s->GetNumber("width", 10), 120);
  // The table itself comes first, false counts as found.
  Run("w = {width = 5, shown = false} gCurrentDefaultStyle.shown = true");
  lua_getglobal(L, "w");
  EXPECT_EQ(s->GetNumber("width", 10), 5);
  // The style and the default both say true, so false must have come from w itself.
  EXPECT_FALSE(s->GetBool("shown", true));
  lua_settop(L, 0);
  // A number on top: the globals are read.
  Run("label = 'from globals'");
  lua_pushnumber(L, 1);
  EXPECT_EQ(s->GetString("label", ""), "from globals");
  lua_settop(L, 0);
  // A parent that is not a table ends the chain.
  Run("gCurrentDefaultStyle = {parent = 3}");
  lua_getglobal(L, "w");
  EXPECT_EQ(s->GetNumber("height", 7), 7);
  lua_settop(L, 0);
}

TEST_F(LuaObjectTest, CyclicStyleChainEndsWithTheDefault) {
  // The default style a and its parent b point at each other, so the chain never reaches a table
  // without a parent.
  Run("a = {} b = {parent = a} a.parent = b gCurrentDefaultStyle = a");
  Run("selfish = {} selfish.parent = selfish");
  lua_getglobal(L, "selfish");
  EXPECT_EQ(s->GetNumber("missing", 4), 4);
  EXPECT_EQ(lua_gettop(L), 1);
  lua_settop(L, 0);
  Run("w = {}");
  lua_getglobal(L, "w");
  EXPECT_EQ(s->GetString("missing", "dflt"), "dflt");
  // A failed lookup pushes nothing, so the caller must pop only after a true result.
  EXPECT_FALSE(s->PushStyleValue("missing"));
  EXPECT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(Logged("Style chain for missing"));
}

TEST_F(LuaObjectTest, PopConversions) {
  // Short tables are allowed: c has two of four colour parts, and font has no colour at all.
  Run("c = {1, 0.5} font = {'fonts/arial.mvec', 13.7} full = {'f', 9, {0.1, 0.2, 0.3, 0.4}}");
  lua_getglobal(L, "c");
  TColor c = s->PopColor();
  EXPECT_FLOAT_EQ(c.r, 1);
  EXPECT_FLOAT_EQ(c.g, 0.5);
  EXPECT_FLOAT_EQ(c.b, 0);
  // Missing parts become 0, alpha included, so a colour given without alpha is fully transparent.
  EXPECT_FLOAT_EQ(c.a, 0);
  lua_getglobal(L, "font");
  TFontSpec f = s->PopTextFont();
  EXPECT_EQ(f.mFace, "fonts/arial.mvec");
  // The size is an integer, and 13.7 is cut to 13, not rounded to 14.
  EXPECT_EQ(f.mSize, 13);
  EXPECT_FLOAT_EQ(f.mColor.r + f.mColor.g + f.mColor.b + f.mColor.a, 0);
  lua_getglobal(L, "full");
  f = s->PopTextFont();
  EXPECT_FLOAT_EQ(f.mColor.a, 0.4f);
  EXPECT_EQ(lua_gettop(L), 0);

  lua_newtable(L);
  // An unsuitable type gives false and two log entries, yet the value is still popped so the stack
  // stays balanced.
  EXPECT_FALSE(s->PopBool());
  EXPECT_TRUE(Logged("PopBool used on a type that isn't a number, a boolean, or nil. (type: 5)"));
  EXPECT_TRUE(Logged("ASSERT(false && \"PopBool used on an invalid type.\") FAILED!! include/script, 410"));
  EXPECT_EQ(lua_gettop(L), 0);
  // Strings are refused whatever they say, although Lua itself would treat this one as true.
  lua_pushstring(L, "yes");
  EXPECT_FALSE(s->PopBool());
  EXPECT_TRUE(Logged("PopBool used on lua string yes"));
  EXPECT_TRUE(Logged("include/script, 405"));
  struct Case {
    const char* code;
    // Numbers convert by comparison with zero, so 0 is false here, unlike in Lua. 0/0 is NaN,
    // which differs from 0 and so counts as true.
    bool want;
  } cases[] = {{"return nil", false}, {"return true", true}, {"return false", false},
               {"return 0", false},   {"return 2", true},     {"return 0/0", true}};
  for (const Case& k : cases) {
    luaL_loadbuffer(L, k.code, strlen(k.code), "=c");
    lua_pcall(L, 0, 1, 0);
    EXPECT_EQ(s->PopBool(), k.want) << k.code;
    EXPECT_EQ(lua_gettop(L), 0);
  }
  Run("arr = {'x'}");
  lua_getglobal(L, "arr");
  EXPECT_TRUE(s->PushArrayItem(1));
  EXPECT_EQ(s->PopString(), "x");
  // Past the end of the array nothing is pushed, so only arr is left on the stack.
  EXPECT_FALSE(s->PushArrayItem(2));
  EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(LuaObjectTest, GlobalsAndWindowStyle) {
  s->SetGlobalString("name", "value");
  s->SetGlobalNumber("count", 3);
  EXPECT_EQ(s->GetGlobalString("name"), "value");
  EXPECT_EQ(s->GetGlobalNumber("count"), 3);
  EXPECT_EQ(s->GetGlobalString("nothing"), "");
  EXPECT_EQ(s->GetGlobalNumber("nothing"), 0);
  EXPECT_EQ(s->GetGlobalTable("name"), nullptr);
  Run("create = {x = 4} gCurrentDefaultStyle = {y = 8}");
  std::unique_ptr<TLuaTable> t(s->GetGlobalTable("create"));
  // The style borrows the table, and t keeps ownership. Declared after t, the style is destroyed
  // first.
  TWindowStyle style(t.get());
  EXPECT_EQ(style.GetNumber("x", 0), 4);
  // Not in create, so it is found in the default style; z is in neither and gives the caller's
  // default.
  EXPECT_EQ(style.GetNumber("y", 0), 8);
  EXPECT_EQ(style.GetNumber("z", 1), 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
