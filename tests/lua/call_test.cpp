// Calls from the host, host functions that yield the whole script, and
// coroutines driven by the host.
#include <string>
#include "lua_fixture.h"

namespace {

// Runs scripts and host functions through lua_resume, lua_pcall and lua_call, checking the status,
// the stack and the message each leaves. This function yields one string to whoever resumed the
// script, and the values passed to the next resume become its results. The yield succeeds only
// when a script running under lua_resume makes the call; the tests also cover its refusal under
// lua_pcall and as a coroutine's own body. Both a yield and a normal finish give status 0, so
// lua_issuspended is needed to tell them apart.
int WaitHost(lua_State* L) {
  lua_pushstring(L, "waiting");
  return lua_yield(L, 1);
}

}  // namespace

TEST_F(LuaTest, HostFunctionYieldsTheWholeScriptAndIsResumedLater) {
  lua_register(L, "wait", WaitHost);
  const char* code =
      "local function deeper(x) local a, b = wait() return a + b + x end\n"
      "function main() result = deeper(1) * 2 end";
  ASSERT_EQ(Run(code), "");
  lua_settop(L, 0);
  lua_getglobal(L, "main");
  // The state's own main thread runs as the coroutine.
  ASSERT_EQ(lua_resume(L, 0), 0);
  EXPECT_TRUE(lua_issuspended(L));
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "waiting");
  // The yielded string is removed so that it is not left among the values for the next resume.
  lua_settop(L, 0);
  // While suspended, the host may still make ordinary protected calls.
  EXPECT_EQ(Run("other = 5"), "");
  // These two become a and b in deeper: 10 + 20 + 1 is 31, which main doubles to 62.
  lua_pushnumber(L, 10);
  lua_pushnumber(L, 20);
  ASSERT_EQ(lua_resume(L, 2), 0);
  EXPECT_FALSE(lua_issuspended(L));
  lua_getglobal(L, "result");
  EXPECT_EQ(lua_tonumber(L, -1), 62);
}

TEST_F(LuaTest, YieldFromHostCallWithoutResumeFails) {
  lua_pushcfunction(L, WaitHost);
  ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "attempt to yield across metamethod/C-call boundary");
  lua_pop(L, 1);
  // Code run through pcall while suspended cannot yield either.
  lua_register(L, "wait", WaitHost);
  EXPECT_EQ(Run("wait()"), "attempt to yield across metamethod/C-call boundary");
}

TEST_F(LuaTest, ResumeFreshThreadThenDead) {
  lua_State* co = lua_newthread(L);
  ASSERT_EQ(Run("function add(a, b) return a + b end"), "");
  // Threads of one state share their globals, so a function defined through L can be found from
  // co.
  lua_getglobal(co, "add");
  lua_pushnumber(co, 2);
  lua_pushnumber(co, 3);
  ASSERT_EQ(lua_resume(co, 2), 0);
  ASSERT_EQ(lua_gettop(co), 1);
  EXPECT_EQ(lua_tonumber(co, 1), 5);
  lua_settop(co, 0);
  // The body has returned and the stack holds no new function to start, so the thread counts as
  // dead.
  EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "cannot resume dead coroutine");
}

TEST_F(LuaTest, ErrorInCoroutineLeavesMessageAtBase) {
  lua_State* co = lua_newthread(L);
  ASSERT_EQ(Run("function boom() local t = nil; return t.x end"), "");
  lua_getglobal(co, "boom");
  EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
  EXPECT_EQ(lua_gettop(co), 1);
  EXPECT_STREQ(lua_tostring(co, 1), "test:1: attempt to index local `t' (a nil value)");
}

TEST_F(LuaTest, PcallStatusesAndHandler) {
  EXPECT_EQ(Run("error('x')"), "test:1: x");
  int status = luaL_loadbuffer(L, "x = = 1", 7, "=test");
  EXPECT_EQ(status, LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "test:1: unexpected symbol near `='");
  lua_settop(L, 0);
  lua_pushcfunction(L, [](lua_State* s) {
    lua_pushstring(s, "handled: ");
    // The handler receives the message at index 1. Moving the prefix beneath it makes the
    // concatenation read in the right order.
    lua_insert(s, 1);
    lua_concat(s, 2);
    return 1;
  });
  // Level 0 keeps the position out of the message, so the handler sees bad rather than test:1:
  // bad.
  ASSERT_EQ(luaL_loadbuffer(L, "error('bad', 0)", 15, "=test"), 0);
  // The final 1 is the stack index of the handler, which therefore has to be pushed before the
  // chunk onto an empty stack.
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "handled: bad");
  lua_settop(L, 0);
  // A handler that is not a function gives the error-in-error status.
  lua_pushnumber(L, 1);
  ASSERT_EQ(luaL_loadbuffer(L, "error('bad', 0)", 15, "=test"), 0);
  EXPECT_EQ(lua_pcall(L, 0, 0, 1), LUA_ERRERR);
  EXPECT_STREQ(lua_tostring(L, -1), "error in error handling");
}

TEST_F(LuaTest, CallResultsAndMultipleReturns) {
  ASSERT_EQ(Run("function three() return 1, 2, 3 end"), "");
  lua_settop(L, 0);
  lua_getglobal(L, "three");
  lua_call(L, 0, LUA_MULTRET);
  EXPECT_EQ(lua_gettop(L), 3);
  lua_settop(L, 0);
  lua_getglobal(L, "three");
  // Three values come back for five requested slots, and the remaining two are filled with nil.
  lua_call(L, 0, 5);
  EXPECT_EQ(lua_gettop(L), 5);
  EXPECT_TRUE(lua_isnil(L, 5));
}

TEST_F(LuaTest, HostClosureUpvalues) {
  lua_pushnumber(L, 40);
  lua_pushcclosure(L, [](lua_State* s) {
    lua_pushnumber(s, lua_tonumber(s, lua_upvalueindex(1)) + lua_tonumber(s, 1));
    return 1;
  }, 1);
  lua_setglobal(L, "add40");
  EXPECT_EQ(Run("assert(add40(2) == 42)"), "");
}

TEST_F(LuaTest, DeepRecursionReportsStackOverflow) {
  // The pending addition keeps this from being a tail call, so every level holds on to its call
  // record until the limit is reached.
  EXPECT_EQ(Run("local function f() return 1 + f() end f()"), "test:1: stack overflow");
  EXPECT_EQ(Run("local function f() return f() end"), "");
  // The grown stack and call records shrink again in later collections.
  int grown = lua_getgccount(L);
  // Each zero threshold forces one collection. The shrinking is spread over several of them, and
  // the check below wants less than a quarter of the earlier memory count.
  for (int i = 0; i < 12; i++) lua_setgcthreshold(L, 0);
  EXPECT_LT(lua_getgccount(L) * 4, grown);
  // The state keeps working after the overflow.
  EXPECT_EQ(Run("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end assert(f(100) == 100)"), "");
}

TEST_F(LuaTest, YieldStraightFromAHostBodyIsRefused) {
  lua_State* co = lua_newthread(L);
  lua_pushcfunction(co, WaitHost);
  // The host function is itself the coroutine's body, so there is no script call beneath it to
  // continue after a yield.
  EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "cannot yield a C function");
}

TEST_F(LuaTest, StackLevelsAndFunctionInfo) {
  lua_register(L, "where", [](lua_State* s) {
    lua_Debug ar;
    // Level 0 is this host function itself; level 1 is the script code that called it.
    EXPECT_TRUE(lua_getstack(s, 1, &ar));
    lua_getinfo(s, "Sln", &ar);
    lua_pushfstring(s, "%s:%d:%s:%s", ar.short_src, ar.currentline, ar.what, ar.name ? ar.name : "?");
    return 1;
  });
  // The call to where is on the chunk's second line, hence test:2, and named stays visible as the
  // caller although the call is in return position.
  EXPECT_EQ(Run("function named()\n  return where()\nend\nlocal r = named()\n"
                "assert(r == 'test:2:Lua:named', r)"),
            "");
  EXPECT_EQ(Run("local r = where() assert(r == 'test:1:main:?', r)"), "");
  lua_Debug ar;
  // No function is running at host level, so even level 0 does not exist.
  EXPECT_EQ(lua_getstack(L, 0, &ar), 0);
}

TEST_F(LuaTest, HostFunctionCanTellWhetherItMayYield) {
  // Yields when allowed, else returns at once: the engine's bound functions.
  lua_register(L, "maybewait", [](lua_State* s) {
    // The count must be tested before yielding: under lua_pcall it is not zero, and a yield there
    // would raise the boundary error.
    if (lua_getccalls(s) == 0) {
      lua_pushstring(s, "yielded");
      return lua_yield(s, 1);
    }
    lua_pushstring(s, "returned");
    return 1;
  });
  ASSERT_EQ(Run("function body() local r = maybewait() last = r end"), "");
  lua_settop(L, 0);
  lua_getglobal(L, "body");
  ASSERT_EQ(lua_resume(L, 0), 0);
  EXPECT_TRUE(lua_issuspended(L));
  lua_settop(L, 0);
  // No values are passed, so maybewait gives nil and last is nil as well. The text checked at the
  // end can therefore only come from the later protected run.
  ASSERT_EQ(lua_resume(L, 0), 0);
  EXPECT_FALSE(lua_issuspended(L));
  // Through pcall the same function returns instead.
  EXPECT_EQ(Run("last = maybewait()"), "");
  lua_getglobal(L, "last");
  EXPECT_STREQ(lua_tostring(L, -1), "returned");
}

TEST_F(LuaTest, UpvaluesThroughTheDebugInterface) {
  ASSERT_EQ(Run("local secret = 1 function peek() return secret end"), "");
  lua_getglobal(L, "peek");
  const char* name = lua_getupvalue(L, -1, 1);
  ASSERT_STREQ(name, "secret");
  EXPECT_EQ(lua_tonumber(L, -1), 1);
  lua_pop(L, 1);
  lua_pushnumber(L, 9);
  // The function is at -2 because the new value lies above it. The call pops that value, so the
  // next line finds the function at -1 again.
  EXPECT_STREQ(lua_setupvalue(L, -2, 1), "secret");
  EXPECT_EQ(lua_getupvalue(L, -1, 2), nullptr);
  EXPECT_EQ(Run("assert(peek() == 9)"), "");
}

namespace {
// A lambda must capture nothing to serve as a host function, so the message reaches the test
// through this global.
std::string g_alert;
}  // namespace

TEST_F(LuaTest, DoStringReportsFailuresThroughAlert) {
  lua_register(L, "_ALERT", [](lua_State* s) {
    g_alert = lua_tostring(s, 1);
    return 0;
  });
  g_alert.clear();
  EXPECT_EQ(lua_dostring(L, "ok = 1"), 0);
  // A successful run does not call _ALERT, so the cleared text stays empty.
  EXPECT_EQ(g_alert, "");
  EXPECT_EQ(lua_dostring(L, "error('x')"), LUA_ERRRUN);
  EXPECT_EQ(g_alert, "[string \"error('x')\"]:1: x");
  EXPECT_EQ(lua_dobuffer(L, "x = = 1", 7, "=buf"), LUA_ERRSYNTAX);
  EXPECT_EQ(g_alert, "buf:1: unexpected symbol near `='");
  EXPECT_EQ(lua_gettop(L), 0);
}
