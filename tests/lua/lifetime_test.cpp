// Errors through C++ host functions run destructors; lua_close frees all
// memory; an allocator that fails gives an error status, never a crash.
#include <cstdlib>
#include <string>
#include "lua_fixture.h"

namespace {

int g_destroyed = 0;

struct Tracker {
  ~Tracker() { g_destroyed++; }
};

int RaisingHost(lua_State* L) {
  Tracker t;
  std::string owned = "resources held by the host frame";
  luaL_error(L, "host failed: %s", "reason");
  return 0;
}

int CallingHost(lua_State* L) {
  Tracker t;
  lua_getglobal(L, "scriptfails");
  lua_call(L, 0, 0);
  return 0;
}

// Counts the bytes a state holds and can fail the n-th growing request.
struct CountingAllocator {
  long long inuse = 0;
  long long requests = 0;
  long long failat = -1;
  static void* Alloc(void* ud, void* block, size_t oldsize, size_t newsize) {
    CountingAllocator* a = static_cast<CountingAllocator*>(ud);
    if (newsize == 0) {
      if (block) a->inuse -= static_cast<long long>(oldsize);
      free(block);
      return nullptr;
    }
    if (newsize > oldsize || block == nullptr) {
      a->requests++;
      if (a->failat >= 0 && a->requests == a->failat) return nullptr;
    }
    void* nb = realloc(block, newsize);
    if (nb) a->inuse += static_cast<long long>(newsize) - static_cast<long long>(block ? oldsize : 0);
    return nb;
  }
};

class AllocatorScope {
 public:
  explicit AllocatorScope(CountingAllocator* a) {
    lua_getallocator(&oldf_, &oldud_);
    lua_setallocator(CountingAllocator::Alloc, a);
  }
  ~AllocatorScope() { lua_setallocator(oldf_, oldud_); }

 private:
  lua_Alloc oldf_;
  void* oldud_;
};

const char* kSample =
    "local t = {}\n"
    "for i = 1, 60 do t[i] = {i, tostring(i) .. 'x', L\"w\" .. i} end\n"
    "local s = ''\n"
    "for i = 1, 30 do s = s .. i end\n"
    "local co = coroutine.create(function(a) local b = coroutine.yield(a) return b end)\n"
    "coroutine.resume(co, 1) coroutine.resume(co, 2)\n"
    "local mt = {__index = function(t, k) return k end}\n"
    "local p = setmetatable({}, mt) local v = p.x\n"
    "table.sort(t, function(a, b) return a[1] > b[1] end)\n"
    "local ok = pcall(error, 'e')\n"
    "result = table.getn(t)\n";

// Runs the sample in a fresh state; returns the state's status.
int RunSample(lua_State* L) {
  int status = lua_cpcall(L, [](lua_State* s) { return OpenStandardLibs(s); }, nullptr);
  if (status != 0) return status;
  status = luaL_loadbuffer(L, kSample, strlen(kSample), "=sample");
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  return status;
}

}  // namespace

TEST_F(LuaTest, ErrorThroughHostFunctionRunsDestructors) {
  g_destroyed = 0;
  lua_register(L, "raising", RaisingHost);
  EXPECT_EQ(Run("raising()"), "test:1: host failed: reason");
  EXPECT_EQ(g_destroyed, 1);
  // An error raised by a script called from a host function unwinds the
  // host frame too.
  lua_register(L, "calling", CallingHost);
  EXPECT_EQ(Run("function scriptfails() error('inner') end"), "");
  EXPECT_EQ(Run("calling()"), "test:1: inner");
  EXPECT_EQ(g_destroyed, 2);
  // Inside a coroutine as well.
  EXPECT_EQ(Run("local co = coroutine.create(function() raising() end)\n"
                "local ok, e = coroutine.resume(co)\n"
                "assert(not ok and e == 'test:1: host failed: reason')"),
            "");
  EXPECT_EQ(g_destroyed, 3);
}

TEST(LuaLifetime, CloseReleasesEverythingAndRunsFinalizers) {
  CountingAllocator alloc;
  {
    AllocatorScope scope(&alloc);
    lua_State* L = lua_open();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(RunSample(L), 0);
    const char* code = "g = newproxy(true) getmetatable(g).__gc = function() _G.ran = 1 end";
    ASSERT_EQ(luaL_loadbuffer(L, code, strlen(code), "=x"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    static int closed_gc = 0;
    closed_gc = 0;
    void* ud = lua_newuserdata(L, 16);
    (void)ud;
    lua_newtable(L);
    lua_pushstring(L, "__gc");
    lua_pushcfunction(L, [](lua_State*) {
      closed_gc++;
      return 0;
    });
    lua_settable(L, -3);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "held");
    EXPECT_GT(alloc.inuse, 0);
    lua_close(L);
    EXPECT_EQ(closed_gc, 1);
  }
  EXPECT_EQ(alloc.inuse, 0);
}

TEST(LuaLifetime, FailingAllocatorGivesErrorStatusNeverCrash) {
  // First count the requests a clean run makes.
  CountingAllocator probe;
  {
    AllocatorScope scope(&probe);
    lua_State* L = lua_open();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(RunSample(L), 0);
    lua_close(L);
  }
  ASSERT_EQ(probe.inuse, 0);
  long long total = probe.requests;
  ASSERT_GT(total, 100);
  int failures = 0;
  for (long long n = 1; n <= total; n++) {
    CountingAllocator alloc;
    alloc.failat = n;
    {
      AllocatorScope scope(&alloc);
      lua_State* L = lua_open();
      if (L != nullptr) {
        int status = RunSample(L);
        if (status != 0) {
          failures++;
          EXPECT_TRUE(status == LUA_ERRMEM || status == LUA_ERRRUN) << "n=" << n << " status " << status;
        }
        lua_close(L);
      }
    }
    EXPECT_EQ(alloc.inuse, 0) << "leak when request " << n << " fails";
  }
  EXPECT_GT(failures, 0);
}

TEST(LuaLifetime, MemoryErrorMessage) {
  CountingAllocator alloc;
  AllocatorScope scope(&alloc);
  lua_State* L = lua_open();
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(lua_cpcall(L, [](lua_State* s) { return OpenStandardLibs(s); }, nullptr), 0);
  const char* grow = "local t = {} for i = 1, 100000 do t[i] = {} end";
  ASSERT_EQ(luaL_loadbuffer(L, grow, strlen(grow), "=g"), 0);
  alloc.failat = alloc.requests + 500;
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
  EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
  alloc.failat = -1;
  lua_close(L);
  EXPECT_EQ(alloc.inuse, 0);
}

// A growth that fails for memory leaves the entries as they were and the
// new key without a value; the next new key grows the table.
TEST(LuaLifetime, FailedGrowthKeepsTheEntries) {
  CountingAllocator alloc;
  AllocatorScope scope(&alloc);
  lua_State* L = lua_open();
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(lua_cpcall(L, [](lua_State* s) { return OpenStandardLibs(s); }, nullptr), 0);
  auto run = [&](const char* src) {
    if (luaL_loadbuffer(L, src, strlen(src), "=t") != 0) return -1;
    return lua_pcall(L, 0, 0, 0);
  };
  ASSERT_EQ(run("t = {} t.a = 1 t.b = 2 t.c = 3"), 0);
  // "d" takes the last free one of the four nodes, so storing it grows the
  // table, and the growth's first request fails.
  const char* store = "t.d = 4";
  ASSERT_EQ(luaL_loadbuffer(L, store, strlen(store), "=t"), 0);
  alloc.failat = alloc.requests + 1;
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRMEM);
  alloc.failat = -1;
  lua_settop(L, 0);
  EXPECT_EQ(run("local seen = '' for k, v in pairs(t) do seen = seen .. k .. v end "
                "assert(seen == 'a1c3b2' and rawget(t, 'd') == nil, seen)"),
            0)
      << lua_tostring(L, -1);
  lua_settop(L, 0);
  // The key's node is reused as a removed entry's would be; the next new
  // key finds no free node and grows the table first.
  EXPECT_EQ(run("t.d = 4 local seen = '' for k, v in pairs(t) do seen = seen .. k .. v end "
                "t.e = 5 local grown = '' for k, v in pairs(t) do grown = grown .. k .. v end "
                "assert(seen == 'a1d4c3b2' and grown == 'a1c3b2e5d4', seen .. ' ' .. grown)"),
            0)
      << lua_tostring(L, -1);
  lua_close(L);
  EXPECT_EQ(alloc.inuse, 0);
}
