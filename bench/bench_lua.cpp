// Interpreter speed on small, typical script workloads.
#include <benchmark/benchmark.h>
#include <cstring>
#include "lua/lauxlib.h"
#include "lua/lua.h"
#include "lua/lualib.h"

namespace {

int OpenLibs(lua_State* L) {
  luaopen_base(L);
  luaopen_table(L);
  luaopen_math(L);
  return 0;
}

void RunScript(benchmark::State& state, const char* code) {
  lua_State* L = lua_open();
  lua_cpcall(L, OpenLibs, nullptr);
  lua_settop(L, 0);
  if (luaL_loadbuffer(L, code, strlen(code), "=bench") != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  lua_close(L);
}

void BM_Fib(benchmark::State& state) {
  RunScript(state, "local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end fib(20)");
}
BENCHMARK(BM_Fib);

void BM_TableFill(benchmark::State& state) {
  RunScript(state, "local t = {} for i = 1, 10000 do t[i] = i * 2 end local s = 0 for i, v in ipairs(t) do s = s + v end");
}
BENCHMARK(BM_TableFill);

void BM_StringKeys(benchmark::State& state) {
  RunScript(state, "local t = {} for i = 1, 2000 do t['k' .. i] = i end for k, v in pairs(t) do t[k] = nil end");
}
BENCHMARK(BM_StringKeys);

void BM_MethodCalls(benchmark::State& state) {
  RunScript(state,
            "local C = {} C.__index = C function C:inc() self.n = self.n + 1 end "
            "local o = setmetatable({n = 0}, C) for i = 1, 10000 do o:inc() end");
}
BENCHMARK(BM_MethodCalls);

void BM_Coroutines(benchmark::State& state) {
  RunScript(state,
            "local co = coroutine.wrap(function() while true do coroutine.yield(1) end end) "
            "for i = 1, 5000 do co() end");
}
BENCHMARK(BM_Coroutines);

// Short-lived records, closures and strings: allocation and the collector.
void BM_ObjectChurn(benchmark::State& state) {
  RunScript(state,
            "local keep for i = 1, 5000 do local p = {x = i, y = i + 1} "
            "local f = function() return p.x end keep = {f, p, 'k' .. i} end");
}
BENCHMARK(BM_ObjectChurn);

// Lists the way the game's scripts keep them: appended to and popped with
// the table library, and shifted by insertions and removals at the front.
void BM_ListInsertRemove(benchmark::State& state) {
  RunScript(state,
            "local l = {} for i = 1, 2000 do table.insert(l, i) end "
            "for i = 1, 200 do table.insert(l, 1, i) table.remove(l, 1) end "
            "for i = 1, 2000 do table.remove(l) end");
}
BENCHMARK(BM_ListInsertRemove);

// Records walked with pairs and lists with ipairs, as styling and updates do.
void BM_PairsAndIpairs(benchmark::State& state) {
  RunScript(state,
            "local r = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6} local l = {1, 2, 3, 4, 5, 6, 7, 8} local s = 0 "
            "for i = 1, 1000 do for k, v in pairs(r) do s = s + v end for j, v in ipairs(l) do s = s + v end end");
}
BENCHMARK(BM_PairsAndIpairs);

}  // namespace
